#include "import/refusal.h"

#include <charconv>
#include <utility>

#include "textio/format.h"

namespace gridharvest::atlasimport {

std::string countText(int64_t value) {
  // Counts are exact integers: the shortest decimal digits are the only ones.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

std::string counted(int64_t count, std::string_view noun) {
  return countText(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string realText(double value) {
  char text[LIST_REAL_MAX];
  return std::string(text,
                     static_cast<std::size_t>(formatListReal(text, static_cast<float>(value))));
}

}  // namespace gridharvest::atlasimport
