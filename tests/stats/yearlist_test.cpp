// Years of the command line found in the table, and how the years the table lacks are named.
// (How a list is read is companion::readYearList's, tested with the command line.)
#include "stats/yearlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace gridharvest::stats {
namespace {

TEST(YearList, FoldsConsecutiveYearsIntoRanges) {
  EXPECT_EQ(yearListText({1700, 1701, 1702, 1900, 2000, 2001}), "1700/1702, 1900, 2000/2001");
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
