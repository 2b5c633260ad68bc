// The regional average file: the mean position and one line per year of the window, from the
// sums and counts that the extract table left.
#include "series/average.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/console.h"
#include "testing/scratch.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

using namespace testing;

// The window holds the first and last record number, counted from 1 and both inclusive, so {2, 3}
// gives 1851 and 1852, and {1, 0} gives no year line.
struct AverageCase {
  const char* what;
  std::vector<int> selection;
  TimeWindow window;
  const char* text;
};

TEST(WriteRegionalAverage, WritesMeanPositionAndTheYearlyMeansOfTheWindow) {
  // In the first case the mean longitude is (-105.25 - 100 - 100) / 3 = -101.75, and 1851 gives
  // -2.5 / 3 = -0.8333; 1852 has a count of zero and so shows the missing value.
  const AverageCase cases[] = {
      {"a cell listed twice weighs twice",
       {1, 2, 2},
       {1, 4},
       "  -101.750  38.5833\n"
       " 1850\t   -1.2346\n"
       " 1851\t   -0.8333\n"
       " 1852\t  -99.9990\n"
       " 1853\t    4.0000\n"},
      {"window inside", {1}, {2, 3}, "  -105.250  35.7500\n 1851\t   -0.8333\n 1852\t  -99.9990\n"},
      {"empty window", {2}, {1, 0}, "  -100.000  40.0000\n"},
      {"empty selection", {}, {1, 1}, "  -99.9990 -99.9990\n 1850\t  -99.9990\n"},
  };
  for (const AverageCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory directory;
    // The longer old content would show after the expected text if the file were not cut to its
    // new length.
    writeWholeFile("Gridharvest.ave", std::string(500, 'x'));
    WorkingTablesPtr tables = createWorkingTables();
    tables->gridTable.longitude[1] = -105.25f;
    tables->gridTable.latitude[1] = 35.75f;
    tables->gridTable.longitude[2] = -100.0f;
    tables->gridTable.latitude[2] = 40.0f;
    // The list is filled from slot 1, hence the increment before the store.
    for (int cell : c.selection) tables->selectionList[++tables->selectionCount] = cell;
    // These sums are set by hand, so the selection affects only the position line.
    const float sums[] = {-1.23456f, -2.5f, 0.0f, 12.0f};
    const float counts[] = {1.0f, 3.0f, 0.0f, 3.0f};
    if (!c.selection.empty()) {
      for (int r = 1; r <= 4; ++r) {
        tables->yearAxis[r] = 1849 + r;
        tables->yearSums[r] = sums[r - 1];
        tables->yearCounts[r] = counts[r - 1];
      }
    } else {
      tables->yearAxis[1] = 1850;
    }
    tables->timeWindow = c.window;
    writeRegionalAverage(*tables);
    EXPECT_EQ(readWholeFile("Gridharvest.ave"), c.text);
    EXPECT_EQ(trimmedName(tables->outputFileName), "Gridharvest.ave");
  }
}

TEST(WriteRegionalAverage, SetsTheMeansOfTheWindowOnly) {
  ScratchDirectory directory;
  WorkingTablesPtr tables = createWorkingTables();
  for (int r = 1; r <= 4; ++r) {
    tables->yearSums[r] = 3.0f;
    // Record 3 keeps a sum of 3 with a count of zero, so its mean must come from the count check,
    // not a division.
    tables->yearCounts[r] = r == 3 ? 0.0f : 2.0f;
  }
  tables->timeWindow = {2, 3};
  writeRegionalAverage(*tables);
  // Records 1 and 4 would give 3 / 2 = 1.5 if computed; zero shows they were left alone.
  EXPECT_EQ(tables->yearMeans[1], 0.0f);
  EXPECT_EQ(tables->yearMeans[2], 1.5f);
  EXPECT_EQ(tables->yearMeans[3], MISSING_VALUE);
  EXPECT_EQ(tables->yearMeans[4], 0.0f);
}
}  // namespace
}  // namespace gridharvest
