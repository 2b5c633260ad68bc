// The text routines that build export file names, the test that keeps existing entries, and
// the writing of files in batches when one of them fails.
#include "exports/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

using WriteNewFiles = ScratchDirectoryTest;

// The name of file i of a batch writing: f00, f01, ...
std::string fileName(std::size_t i) {
  char name[24];
  std::snprintf(name, sizeof name, "f%02zu", i);
  return name;
}

// A file that cannot be written ends the batch writing as it would end writing one file after
// another: its failure is the one reported (the first in file order, whatever the threads met
// first), the files before it are kept and listed, and every file after it that a thread had
// written already is removed again.
TEST_F(WriteNewFiles, AFailureReportsTheFirstFailingFileAndRemovesTheFilesAfterIt) {
  struct Case {
    const char* what;
    std::size_t count;
    std::size_t perThread;
    std::vector<std::size_t> failing;
    const char* kept;  // the folder afterwards, which the list also names in this order
  };
  // clang-format off
  const Case cases[] = {
      {"no failure",                    6,  4, {},       "f00 f01 f02 f03 f04 f05"},
      {"two failures in one batch",     16, 8, {5, 10},  "f00 f01 f02 f03 f04"},
      {"a failure in a later batch",    12, 2, {9},      "f00 f01 f02 f03 f04 f05 f06 f07 f08"},
      {"the first file fails",          10, 1, {0, 7},   ""},
      {"the last file fails",           10, 5, {9},      "f00 f01 f02 f03 f04 f05 f06 f07 f08"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDirectory();
    NameText current;
    setName(current, "");
    std::string listed;
    std::string reported = "nothing";
    try {
      writeNewFiles(
          c.count, c.perThread, current,
          [](std::size_t i, NameText& field) { setName(field, fileName(i)); },
          [&](std::size_t i, std::string_view name) {
            if (std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end()) {
              throw std::runtime_error("cannot write " + fileName(i));
            }
            writeWholeFile(std::string(name), fileName(i));
          },
          [&](const NameText& name) {
            if (!listed.empty()) listed += ' ';
            listed += trimmedName(name);
          });
    } catch (const std::runtime_error& failure) {
      reported = failure.what();
    }
    EXPECT_EQ(reported, c.failing.empty() ? "nothing" : "cannot write " + fileName(c.failing[0]));
    EXPECT_EQ(listing(), c.kept);
    EXPECT_EQ(listed, c.kept);
    // The name field holds the file the writing stopped at, or the last file.
    const std::size_t last = c.failing.empty() ? c.count - 1 : c.failing[0];
    EXPECT_EQ(trimmedName(current), fileName(last));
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
