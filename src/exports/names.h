/// The names of the files the exports create: the text routines `blank` and `stringclean` that
/// build them in a fixed-length field, and the test that keeps an existing file from being
/// overwritten. Knows nothing of what the files hold.
#pragma once

#include <span>
#include <string_view>

namespace gridharvest {

/// Sets the first `length` characters of `text` to blanks; nothing when `length` is 0 or less.
void blank(std::span<char> text, int length);

/// Deletes every blank among the first `length` characters of `text`: the other characters keep
/// their order and move to the front, and the positions freed at the end become blanks.
void stringclean(std::span<char> text, int length);

/// True when the current directory holds an entry of that name, whatever it is: a file, a
/// folder or a symbolic link, even one that points nowhere. Such a name is never written to.
bool nameIsTaken(std::string_view name);

}  // namespace gridharvest
