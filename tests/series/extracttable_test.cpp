// The extract table: its exact text for windows, missing values, duplicates and an empty
// selection, the sums and counts it leaves, and the conversion to anomalies on the way.
#include "series/extracttable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/console.h"

namespace gridharvest {
namespace {

using namespace testing;

// Three cells over the years 1850 to 1854.
void loadSmallAtlas(WorkingTables& tables) {
  const float longitude[] = {-105.25f, -100.0f, -90.5f};
  const float latitude[] = {35.75f, 40.0f, 30.25f};
  // One row per cell, one column per year. Other tests lean on the gaps: cells 1 and 2 both lack
  // 1852, which gives a year with count 0, and cell 2 has only 1.5 in 1850 to 1852, too few for a
  // standard deviation.
  const std::vector<std::vector<float>> values = {
      {0.5f, -1.234f, MISSING_VALUE, 2.0f, 0.0f},
      {1.5f, MISSING_VALUE, MISSING_VALUE, -2.25f, 0.25f},
      {3.0f, 4.0f, 5.0f, 7.0f, 6.0f},
  };
  tables.cellCount = 3;
  tables.recordCount = 5;
  for (int cell = 1; cell <= 3; ++cell) {
    tables.gridTable.longitude[cell] = longitude[cell - 1];
    tables.gridTable.latitude[cell] = latitude[cell - 1];
    for (int r = 1; r <= 5; ++r) {
      tables.valueMatrix.at(r, cell) =
          values[static_cast<std::size_t>(cell - 1)][static_cast<std::size_t>(r - 1)];
    }
  }
  for (int r = 1; r <= 5; ++r) tables.yearAxis[r] = 1849 + r;
}

void select(WorkingTables& tables, std::initializer_list<int> cells) {
  // Starting from 0 lets a new selection replace an old one; entries are stored from slot 1, in
  // the order given and with their duplicates.
  tables.selectionCount = 0;
  for (int cell : cells) tables.selectionList[++tables.selectionCount] = cell;
}

std::string writeTable(WorkingTables& tables, Console& console) {
  TextOutput table = TextOutput::memory();
  writeExtractTable(tables, console, table);
  // The flush comes first so that the captured text is complete; the copy is needed because the
  // output ends with this function.
  table.flush();
  return std::string(table.captured());
}

struct TableCase {
  const char* what;
  std::vector<int> selection;
  TimeWindow window;
  const char* text;
};

// Rows count selection entries, duplicates included, and columns are the years of the window plus
// two for the position: {2, 4} gives 3 + 2 = 5, an empty window 2. An empty selection still gets
// its heading with the years.
TEST(WriteExtractTable, WritesCountsYearsAndOneRowPerSelectionEntry) {
  const TableCase cases[] = {
      {"window inside, missing values, a duplicate",
       {2, 1, 2},
       {2, 4},
       " nrows =      3\n ncols =      5\n lon  lat   1851  1852  1853\n"
       "  -100.000  40.0000 -99.9990 -99.9990 -2.25000\n"
       "  -105.250  35.7500 -1.23400 -99.9990  2.00000\n"
       "  -100.000  40.0000 -99.9990 -99.9990 -2.25000\n"},
      {"whole file",
       {3},
       {1, 5},
       " nrows =      1\n ncols =      7\n lon  lat   1850  1851  1852  1853  1854\n"
       "  -90.5000  30.2500  3.00000  4.00000  5.00000  7.00000  6.00000\n"},
      {"empty window",
       {1, 3},
       {1, 0},
       " nrows =      2\n ncols =      2\n lon  lat \n"
       "  -105.250  35.7500\n  -90.5000  30.2500\n"},
      {"empty selection",
       {},
       {1, 5},
       " nrows =      0\n ncols =      7\n lon  lat   1850  1851  1852  1853  1854\n"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    // New tables for each case, since the writer leaves sums and counts in them.
    WorkingTablesPtr tables = createWorkingTables();
    loadSmallAtlas(*tables);
    tables->selectionCount = 0;
    for (int cell : c.selection) tables->selectionList[++tables->selectionCount] = cell;
    tables->timeWindow = c.window;
    Console console = scriptedConsole("");
    EXPECT_EQ(writeTable(*tables, console), c.text);
    EXPECT_EQ(consoleText(console), "");
  }
}

TEST(WriteExtractTable, SumsAndCountsThePresentValuesOfTheWindowPerEntry) {
  WorkingTablesPtr tables = createWorkingTables();
  loadSmallAtlas(*tables);
  select(*tables, {2, 1, 2});
  tables->timeWindow = {2, 4};
  // The slots start at 9 so that one the writer fails to clear shows, even outside the window or
  // beyond the last record.
  for (int slot = 0; slot <= TABLE_CAPACITY; ++slot) {
    tables->yearMeans[slot] = 9.0f;
    tables->yearSums[slot] = 9.0f;
    tables->yearCounts[slot] = 9.0f;
  }
  Console console = scriptedConsole("");
  writeTable(*tables, console);
  // 1853 adds up in row order, cells 2, 1 and 2: -2.25 + 2 - 2.25 = -2.5 with count 3. 1851 has
  // only the value of cell 1; 1850 and 1854 have values but lie outside the window and stay 0.
  const float sums[] = {0.0f, -1.234f, 0.0f, -2.25f + 2.0f + -2.25f, 0.0f};
  const float counts[] = {0.0f, 1.0f, 0.0f, 3.0f, 0.0f};
  for (int r = 1; r <= 5; ++r) {
    EXPECT_EQ(tables->yearSums[r], sums[r - 1]) << r;
    EXPECT_EQ(tables->yearCounts[r], counts[r - 1]) << r;
  }
  // The means are only cleared here; the regional average fills them from the sums and counts.
  for (int slot : {1, 3, 4, TABLE_CAPACITY}) EXPECT_EQ(tables->yearMeans[slot], 0.0f);
  EXPECT_EQ(tables->yearSums[TABLE_CAPACITY], 0.0f);
}

// A NaN, as the anomalies of a cell holding an infinity leave, is a value present to the run:
// counted, and its year's sum NaN, where the statistics of the run's files pass it over.
TEST(WriteExtractTable, CountsANotANumberAsPresentIntoItsYearsSum) {
  WorkingTablesPtr tables = createWorkingTables();
  loadSmallAtlas(*tables);
  tables->valueMatrix.at(2, 3) = std::nanf("");
  select(*tables, {3, 1});
  tables->timeWindow = {1, 5};
  Console console = scriptedConsole("");
  writeTable(*tables, console);
  EXPECT_TRUE(std::isnan(tables->yearSums[2]));
  EXPECT_EQ(tables->yearCounts[2], 2.0f);
  EXPECT_EQ(tables->yearSums[1], 3.5f);
  EXPECT_EQ(tables->yearCounts[1], 2.0f);
  EXPECT_EQ(tables->yearSums[3], 5.0f);  // cell 1's value is missing
  EXPECT_EQ(tables->yearCounts[3], 1.0f);
}

TEST(WriteExtractTable, ConvertsEachSelectedCellOnceBeforeItsFirstRow) {
  WorkingTablesPtr tables = createWorkingTables();
  loadSmallAtlas(*tables);
  // Cell 1 holds 0, 2 and 4 in the period 1850 to 1852 (mean 2, standard deviation 2), cell 3
  // holds 3, 4 and 5 (mean 4, standard deviation 1).
  const float cell1[] = {0.0f, 2.0f, 4.0f, MISSING_VALUE, 8.0f};
  for (int r = 1; r <= 5; ++r) tables->valueMatrix.at(r, 1) = cell1[r - 1];
  select(*tables, {1, 3, 1});
  tables->timeWindow = {1, 5};
  tables->options.anomalyRequest = true;
  tables->options.anomalyFirstYear = 1850;
  tables->options.anomalyLastYear = 1852;

  Console console = scriptedConsole("");
  // An anomaly is the value less the period mean, over the standard deviation: for 1854, cell 1
  // gives (8 - 2) / 2 = 3 and cell 3 gives (6 - 4) / 1 = 2. Years outside the period are converted
  // too, and missing values stay.
  EXPECT_EQ(writeTable(*tables, console),
            " nrows =      3\n ncols =      7\n lon  lat   1850  1851  1852  1853  1854\n"
            "  -105.250  35.7500 -1.00000  0.000000  1.00000 -99.9990  3.00000\n"
            "  -90.5000  30.2500 -1.00000  0.000000  1.00000  3.00000  2.00000\n"
            "  -105.250  35.7500 -1.00000  0.000000  1.00000 -99.9990  3.00000\n");
  EXPECT_EQ(consoleText(console), "");
  // Cell 2 is not selected and keeps its values.
  EXPECT_EQ(tables->valueMatrix.at(1, 2), 1.5f);
  // The sums add the converted values of every row, cell 1 twice.
  const float sums[] = {-3.0f, 0.0f, 3.0f, 3.0f, 8.0f};
  // 1853 is missing in cell 1, so only cell 3 counts there; 1854 has three values, 3 + 2 + 3 = 8.
  const float counts[] = {3.0f, 3.0f, 3.0f, 1.0f, 3.0f};
  for (int r = 1; r <= 5; ++r) {
    EXPECT_EQ(tables->yearSums[r], sums[r - 1]) << r;
    EXPECT_EQ(tables->yearCounts[r], counts[r - 1]) << r;
  }
}

TEST(WriteExtractTable, ASingleValuePeriodPausesOnceForACellListedTwice) {
  WorkingTablesPtr tables = createWorkingTables();
  loadSmallAtlas(*tables);
  select(*tables, {2, 2});
  tables->timeWindow = {1, 5};
  tables->options.anomalyRequest = true;
  tables->options.anomalyFirstYear = 1850;
  tables->options.anomalyLastYear = 1852;  // cell 2 has one present value there
  // One answer line only: a second pause would read past the end of the console input.
  Console console = scriptedConsole("\n");
  std::string text = writeTable(*tables, console);
  EXPECT_EQ(consoleText(console), " N MUST BE AT LEAST 2\n");
  const std::string row = "  -100.000  40.0000  1.50000 -99.9990 -99.9990 -2.25000  0.250000\n";
  // Only the last two rows are compared, not the heading. Both hold the loaded values, because a
  // period with one present value gives no standard deviation and the cell is not converted.
  EXPECT_EQ(text.substr(text.size() - 2 * row.size()), row + row);
}

}  // namespace
}  // namespace gridharvest
