// Fixed-length text fields: the value from the first character, cut or followed by blanks, and
// nothing written outside the field; blank and stringclean on such a field.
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

struct TextCase {
  const char* text;
  int length;
  const char* expected;
};

TEST(Blank, ClearsOnlyTheFirstCharacters) {
  // clang-format off
  const TextCase cases[] = {
      {"abcdef", 3,  "   def"},
      {"abcdef", 6,  "      "},
      {"abcdef", 0,  "abcdef"},
      {"abcdef", -2, "abcdef"},
  };
  // clang-format on
  for (const TextCase& c : cases) {
    std::string text = c.text;
    blank(text, c.length);
    EXPECT_EQ(text, c.expected) << c.text << " " << c.length;
  }
}

TEST(Stringclean, MovesTheOtherCharactersToTheFrontAndBlanksTheEnd) {
  // clang-format off
  const TextCase cases[] = {
      {"NADA-105.250  35.750.xyz  ", 26, "NADA-105.25035.750.xyz    "},
      {"OWDA   5.250  45.500.xyz  ", 26, "OWDA5.25045.500.xyz       "},
      {" a b c ",                    7,  "abc    "},
      {"a b c d",                    3,  "ab  c d"},  // beyond the length nothing moves
      {"       ",                    7,  "       "},
      {"ab cd ",                     0,  "ab cd "},
  };
  // clang-format on
  for (const TextCase& c : cases) {
    std::string text = c.text;
    stringclean(text, c.length);
    EXPECT_EQ(text, c.expected) << c.text << " " << c.length;
  }
}

}  // namespace
}  // namespace gridharvest
