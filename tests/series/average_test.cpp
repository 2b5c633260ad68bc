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

struct AverageCase {
  const char* what;
  std::vector<int> selection;
  // First and last record number, both included; a last below the first, as in {1, 0}, is an empty
  // window.
  TimeWindow window;
  const char* text;
};

// Positions are averaged over the entries, not the distinct cells: for {1, 2, 2} the longitude is
// (-105.25 - 100 - 100) / 3 = -101.75 and the latitude (35.75 + 40 + 40) / 3 = 38.5833. With no
// entry both are the missing value, and an empty window still leaves the position line.
TEST(WriteRegionalAverage, WritesMeanPositionAndTheYearlyMeansOfTheWindow) {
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
    // The old file is longer than the expected texts, so x's would remain at its end if the writer
    // did not replace the whole file.
    writeWholeFile("Gridharvest.ave", std::string(500, 'x'));
    WorkingTablesPtr tables = createWorkingTables();
    tables->gridTable.longitude[1] = -105.25f;
    tables->gridTable.latitude[1] = 35.75f;
    tables->gridTable.longitude[2] = -100.0f;
    tables->gridTable.latitude[2] = 40.0f;
    for (int cell : c.selection) tables->selectionList[++tables->selectionCount] = cell;
    // A yearly mean is sum over count: -2.5 / 3 gives -0.8333 and 12 / 3 gives 4.0000. A count of
    // 0 gives the missing value instead of a division.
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
    // Records 1 and 4 would also come to 3 / 2 = 1.5, so a mean of 0 there shows that the writer
    // kept to the window.
    tables->yearCounts[r] = r == 3 ? 0.0f : 2.0f;
  }
  tables->timeWindow = {2, 3};
  writeRegionalAverage(*tables);
  EXPECT_EQ(tables->yearMeans[1], 0.0f);
  EXPECT_EQ(tables->yearMeans[2], 1.5f);
  EXPECT_EQ(tables->yearMeans[3], MISSING_VALUE);
  EXPECT_EQ(tables->yearMeans[4], 0.0f);
}

TEST(ReadRegionalAverage, ReadsBackWhatTheWriterWrote) {
  TextInput input = TextInput::fromText(
      "  -101.750  38.5833\n 1850\t   -1.2346\n -400\t  -99.9990\n12345\t   12.5000\n",
      "Gridharvest.ave");
  const RegionalAverage average = readRegionalAverage(input);
  EXPECT_EQ(average.meanLongitude, -101.75f);
  EXPECT_EQ(average.meanLatitude, 38.5833f);
  EXPECT_EQ(average.years, (std::vector<int32_t>{1850, -400, 12345}));
  EXPECT_EQ(average.means, (std::vector<float>{-1.2346f, MISSING_VALUE, 12.5f}));

  // The position line alone is a complete file, the form an empty window gives.
  TextInput positionOnly = TextInput::fromText("  -99.9990 -99.9990\n", "Gridharvest.ave");
  EXPECT_TRUE(readRegionalAverage(positionOnly).years.empty());
}

// After the position, a second number, a blank line or a value as short as 1.0 is unreadable,
// although 1.0 is a number: the line has to keep the writer's layout. The line expected is the
// last one read, so it is 0 for an empty file and 1 where the latitude is missing.
TEST(ReadRegionalAverage, ALineThatIsNoYearLineIsReportedWithItsNumber) {
  const struct {
    const char* text;
    ReportKind kind;
    int64_t line;
  } cases[] = {
      {"", ReportKind::PastEndOfFile, 0},
      {" -100.0\n", ReportKind::PastEndOfFile, 1},
      {" -100.0 x\n", ReportKind::UnreadableRecord, 1},
      {" -100 40\n 1850\t    1.0000\n 185x\t    1.0000\n", ReportKind::UnreadableRecord, 3},
      {" -100 40\n 1850\t    1.00x0\n", ReportKind::UnreadableRecord, 2},
      {" -100 40\n 1850\t    1.0000 2\n", ReportKind::UnreadableRecord, 2},
      {" -100 40\n 1850  1  1.0000\n", ReportKind::UnreadableRecord, 2},
      {" -100 40\n 1850\t  1.0\n", ReportKind::UnreadableRecord, 2},
      {" -100 40\n\n", ReportKind::UnreadableRecord, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The input stays outside the lambda because its line number is asked for after the run has
    // ended.
    TextInput input = TextInput::fromText(c.text, "Gridharvest.ave");
    const RunEnd end = runEndOf([&] { readRegionalAverage(input); });
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.subject, "Gridharvest.ave");
    EXPECT_EQ(input.lineNumber(), c.line);
  }
}

}  // namespace
}  // namespace gridharvest
