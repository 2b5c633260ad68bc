// The text routines that build export file names, and the test that keeps existing entries.
#include "exports/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/files.h"
#include "testing/scratch.h"

namespace gridharvest {
namespace {

using namespace testing;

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

using NameIsTaken = ScratchDirectoryTest;

TEST_F(NameIsTaken, AnyDirectoryEntryCountsAbsentNamesDoNot) {
  writeWholeFile("1850.xyz", "old");
  ASSERT_EQ(mkdir("1851.xyz", 0755), 0);
  ASSERT_EQ(symlink("nowhere/target", "1852.xyz"), 0);  // points nowhere
  EXPECT_TRUE(nameIsTaken("1850.xyz"));
  EXPECT_TRUE(nameIsTaken("1851.xyz"));
  EXPECT_TRUE(nameIsTaken("1852.xyz"));
  EXPECT_FALSE(nameIsTaken("1853.xyz"));
  EXPECT_FALSE(nameIsTaken("1850.xy"));
}

}  // namespace
}  // namespace gridharvest
