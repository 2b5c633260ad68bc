#include "textio/textfield.h"

#include <algorithm>
#include <cstring>

namespace gridharvest {

void writeIntoText(std::span<char> field, std::string_view value) {
  const std::size_t count = std::min(field.size(), value.size());
  // An empty view may have no storage at all, and memcpy and memset must not be given a null
  // pointer, even for no bytes.
  if (count > 0) std::memcpy(field.data(), value.data(), count);
  if (count < field.size()) std::memset(field.data() + count, ' ', field.size() - count);
}

}  // namespace gridharvest
