// Year lists on the command line: what they name, which items are faults, and how years the
// table lacks are found and named.
#include "stats/yearlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace gridharvest::stats {
namespace {

TEST(YearList, ReadsYearsAndRanges) {
  struct Case {
    const char* text;
    std::vector<int32_t> years;
    const char* faults;
  };
  const Case cases[] = {
      {"1934,1950-1953,1988", {1934, 1950, 1951, 1952, 1953, 1988}, ""},
      {"1988,1934", {1934, 1988}, ""},                             // sorted
      {"1950-1952,1951,1952-1953", {1950, 1951, 1952, 1953}, ""},  // each once
      {"1950-1950", {1950}, ""},
      {"-3--1,2", {-3, -2, -1, 2}, ""},
      {"1956-1950", {}, "'1956-1950'"},    // reversed
      {"1950,,1952", {1950, 1952}, "''"},  // empty item
      {"19x0,1950-,-", {}, "'19x0', '1950-', '-'"},
      {"1950 ", {}, "'1950 '"},
      {"1234567890", {}, "'1234567890'"},  // more digits than a year has
      {"", {}, "''"},
  };
  for (const Case& c : cases) {
    std::string faults;
    const std::vector<int32_t> years = parseYearList(c.text, faults);
    EXPECT_EQ(faults, c.faults) << c.text;
    if (faults.empty()) {
      EXPECT_EQ(years, c.years) << c.text;
    }
  }
}

TEST(YearList, RefusesAListNamingMoreYearsThanAnyTableHolds) {
  std::string faults;
  parseYearList("1-999999999", faults);
  EXPECT_EQ(faults, "'1-999999999'");
}

TEST(YearList, FoldsConsecutiveYearsIntoRanges) {
  EXPECT_EQ(yearListText({1700, 1701, 1702, 1900, 2000, 2001}), "1700-1702, 1900, 2000-2001");
  EXPECT_EQ(yearListText({5}), "5");
}

TEST(YearList, FindsPositionsAndNamesTheYearsTheTableLacks) {
  int32_t years[] = {1850, 1851, 1852, 1854};
  ExtractTable table{};
  table.yearCount = 4;
  table.years = years;
  std::vector<int32_t> missing;
  EXPECT_EQ(yearPositions(table, {1850, 1852, 1854}, missing), (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(missing.empty());
  EXPECT_EQ(yearPositions(table, {1849, 1851, 1853}, missing), (std::vector<int>{2}));
  EXPECT_EQ(missing, (std::vector<int32_t>{1849, 1853}));
}

}  // namespace
}  // namespace gridharvest::stats
