/// Text fields of a fixed length, as name fields, text items and text answers are: a value goes
/// in from the field's first character, cut to the field's length, and every character after
/// it becomes a blank. The one place where that rule is written.
#pragma once

#include <span>
#include <string_view>

namespace gridharvest {

/// Writes `value` into `field` from its first character on, cut to the field's length, and
/// blanks the characters of the field beyond it.
void writeIntoText(std::span<char> field, std::string_view value);

}  // namespace gridharvest
