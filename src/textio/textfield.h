/// Text fields of a fixed length, as name fields, text items and text answers are: a value goes
/// in from the field's first character, cut to the field's length, and every character after
/// it becomes a blank. The one place where that rule is written; also the text routines `blank`
/// and `stringclean` that build names in such a field.
#pragma once

#include <span>
#include <string_view>

namespace gridharvest {

/// Writes `value` into `field` from its first character on, cut to the field's length, and
/// blanks the characters of the field beyond it.
void writeIntoText(std::span<char> field, std::string_view value);

/// Sets the first `length` characters of `text` to blanks; nothing when `length` is 0 or less.
void blank(std::span<char> text, int length);

/// Deletes every blank among the first `length` characters of `text`: the other characters keep
/// their order and move to the front, and the positions freed at the end become blanks.
void stringclean(std::span<char> text, int length);

}  // namespace gridharvest
