// Fixed-length text fields: the value from the first character, cut or followed by blanks, and
// nothing written outside the field.
#include "textio/textfield.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace gridharvest {
namespace {

TEST(WriteIntoText, CutsOrPadsToTheFieldAndStaysInsideIt) {
  struct Case {
    std::string_view value;
    std::size_t length;
    const char* field;
  };
  // clang-format off
  const Case cases[] = {
      {"abc",        8, "abc     "},
      {"01234567",   8, "01234567"},
      {"0123456789", 8, "01234567"},
      {" a ",        5, " a   "},   // the value's own blanks stay where they are
      {"",           4, "    "},
      {{},           4, "    "},   // an empty view without storage
      {"abc",        0, ""},
      {"",           0, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
    // The field sits between guards that must keep their characters.
    std::string memory(c.length + 2, '?');
    memory.front() = '<';
    memory.back() = '>';
    writeIntoText(std::span<char>(memory.data() + 1, c.length), c.value);
    EXPECT_EQ(memory.substr(1, c.length), c.field);
    EXPECT_EQ(memory.front(), '<');
    EXPECT_EQ(memory.back(), '>');
  }
}

}  // namespace
}  // namespace gridharvest
