/*
 * Turns counts and reals into the short texts that messages quote. Each number is written into a
 * stack buffer by a textio formatter, and the length it returns cuts the string.
 */
#include "import/refusal.h"

#include <limits>
#include <utility>

#include "textio/format.h"

namespace gridharvest::atlasimport {

std::string countText(int64_t value) {
  // The value is clamped before it is narrowed, so 3000000000 shows as 2147483647 rather than
  // wrapping to a negative number.
  constexpr int64_t LARGEST = std::numeric_limits<int32_t>::max();
  constexpr int64_t SMALLEST = std::numeric_limits<int32_t>::min();
  char digits[INTEGER_MAX];
  const int32_t shown = static_cast<int32_t>(value > LARGEST    ? LARGEST
                                             : value < SMALLEST ? SMALLEST
                                                                : value);
  return std::string(digits, static_cast<std::size_t>(formatDigits(digits, shown)));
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
