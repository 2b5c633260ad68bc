#include "textio/textfield.h"

#include <algorithm>
#include <cstring>

namespace gridharvest {

namespace {

// The part of `text` that a routine given `length` may touch: `length` characters, none when
// it is not positive, never more than the text holds.
std::size_t clampedLength(std::span<char> text, int length) {
  return length <= 0 ? 0 : std::min(text.size(), static_cast<std::size_t>(length));
}

}  // namespace

void writeIntoText(std::span<char> field, std::string_view value) {
  const std::size_t count = std::min(field.size(), value.size());
  // An empty view may have no storage at all, and memcpy and memset must not be given a null
  // pointer, even for no bytes.
  if (count > 0) std::memcpy(field.data(), value.data(), count);
  if (count < field.size()) std::memset(field.data() + count, ' ', field.size() - count);
}

void blank(std::span<char> text, int length) {
  std::fill_n(text.begin(), clampedLength(text, length), ' ');
}

void stringclean(std::span<char> text, int length) {
  std::span<char> part = text.first(clampedLength(text, length));
  auto kept = std::remove(part.begin(), part.end(), ' ');
  std::fill(kept, part.end(), ' ');
}

}  // namespace gridharvest
