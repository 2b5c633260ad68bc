#include "exports/names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "tables/tables.h"

namespace gridharvest {

namespace {

// The part of `text` that a routine given `length` may touch: `length` characters, none when
// it is not positive, never more than the text holds.
std::size_t clampedLength(std::span<char> text, int length) {
  return length <= 0 ? 0 : std::min(text.size(), static_cast<std::size_t>(length));
}

}  // namespace

void blank(std::span<char> text, int length) {
  std::fill_n(text.begin(), clampedLength(text, length), ' ');
}

void stringclean(std::span<char> text, int length) {
  std::span<char> part = text.first(clampedLength(text, length));
  auto kept = std::remove(part.begin(), part.end(), ' ');
  std::fill(kept, part.end(), ' ');
}

bool nameIsTaken(std::string_view name) {
  // The names built here are at most one name field long; lstat needs them NUL-terminated.
  char path[NAME_LENGTH + 1];
  std::size_t size = std::min(name.size(), static_cast<std::size_t>(NAME_LENGTH));
  std::memcpy(path, name.data(), size);
  path[size] = '\0';
  // lstat, not stat: a symbolic link counts by itself, so that a link pointing nowhere is not
  // followed and its target created.
  struct stat status;
  return lstat(path, &status) == 0;
}

}  // namespace gridharvest
