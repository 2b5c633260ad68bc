// The grid coordinate file: cells in either column order, how pairs are found across and within
// lines, the read-error report, the capacity refusal, and the selection summary.
#include "selection/gridfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "selection/selection_testing.h"

namespace gridharvest {
namespace {

using namespace testing;

struct Position {
  float longitude;
  float latitude;
};

// One file content with the cells it must give; the length of `cells` is also the expected cell
// count.
struct LoadCase {
  const char* content;
  int columnOrder;
  std::vector<Position> cells;
};

// Column order 1 reads longitude first; the other values tried, 2, 3 and 0, all read latitude
// first. Each cell takes two numbers, going on to further lines if needed, and the rest of the
// line where the pair is completed is dropped. So "1 2 junk 9" gives (1, 2) without an error, and
// "3,4,5" gives (3, 4).
TEST(GridFile, CellsAreTheNumbersOfEachPairInTheColumnOrder) {
  // Quarters are exact in binary, so the loaded floats can be compared for equality.
  const char* const row = "-100.25 35.75\n-100.00 35.75\n-99.75 35.75\n";
  // clang-format off
  const LoadCase cases[] = {
      {row,                          1, {{-100.25f, 35.75f}, {-100.0f, 35.75f}, {-99.75f, 35.75f}}},
      {row,                          2, {{35.75f, -100.25f}, {35.75f, -100.0f}, {35.75f, -99.75f}}},
      {row,                          3, {{35.75f, -100.25f}, {35.75f, -100.0f}, {35.75f, -99.75f}}},
      {row,                          0, {{35.75f, -100.25f}, {35.75f, -100.0f}, {35.75f, -99.75f}}},
      // A lone number takes its partner from the next line; every later cell shifts.
      {"1 2\n3\n4\n5 6\n",           1, {{1, 2}, {3, 4}, {5, 6}}},
      {"1 2 junk 9\n3,4,5\n",        1, {{1, 2}, {3, 4}}},
      {"\n  \n1 2\n\n3 4",           1, {{1, 2}, {3, 4}}},
      {"1 2\r\n3\t4\r\n",            1, {{1, 2}, {3, 4}}},
      // An incomplete last pair is not a cell.
      {"1 2\n3\n",                   1, {{1, 2}}},
      // A slash leaves the rest of the pair as the table held it (zero in a fresh table).
      {"1 2\n7 /\n",                 1, {{1, 2}, {7, 0}}},
      {"",                           1, {}},
      {"\n\n",                       2, {}},
  };
  // clang-format on
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << c.columnOrder << ": " << c.content);
    // Made before the write, because the relative name grid.txt serves both to write the file and
    // to load it.
    ScratchDirectory directory;
    writeWholeFile("grid.txt", c.content);
    // A new run for each case, because the slash case relies on a table that no earlier load has
    // filled.
    ScriptedRun run;
    setName(run.options().gridFileName, "grid.txt");
    run.options().gridColumnOrder = c.columnOrder;
    loadGridTable(*run.tables, run.console);
    // Stops here on a wrong count, as the loop below indexes the table by the expected cells.
    ASSERT_EQ(run.tables->cellCount, static_cast<int32_t>(c.cells.size()));
    for (std::size_t i = 0; i < c.cells.size(); ++i) {
      // The table counts cells from 1, so expected cell i is stored at i + 1.
      EXPECT_EQ(run.tables->gridTable.longitude[i + 1], c.cells[i].longitude) << "cell " << i + 1;
      EXPECT_EQ(run.tables->gridTable.latitude[i + 1], c.cells[i].latitude) << "cell " << i + 1;
    }
    // A successful load prints nothing.
    EXPECT_EQ(run.transcript(), "");
  }
}

struct ReadErrorCase {
  const char* content;
  int line;  // the number of the cell whose read failed
};

TEST(GridFile, AnUnreadablePairStopsTheRunWithTheReportAndStatus1) {
  // clang-format off
  const ReadErrorCase cases[] = {
      {"1 2\n3 4\n5 6\n7 8\nwest 9\n10 11\n", 5},
      {"x 2\n",                              1},
      {"1 2\n3 4\n5\nsix\n",                 3},  // the pair of cell 3 fails on line 4
      {"1 2\n3 4.5.6\n",                     2},
  };
  // clang-format on
  for (const ReadErrorCase& c : cases) {
    SCOPED_TRACE(c.content);
    ScratchDirectory directory;
    writeWholeFile("my grid.txt", c.content);
    ScriptedRun run;
    setName(run.options().gridFileName, "my grid.txt");
    run.options().gridColumnOrder = 1;
    RunEnd end = runEndOf([&] { loadGridTable(*run.tables, run.console); });
    // An unreadable pair ends the run as Stopped with no attached report, the message having gone
    // to the console. A missing file, tested below, ends it as Reported instead.
    EXPECT_EQ(end.exitStatus, ExitStatus::Stopped);
    EXPECT_FALSE(end.hasReport);
    // Room for five columns and the terminating zero. Cell 5 becomes four blanks and a 5.
    char line[6];
    std::snprintf(line, sizeof line, "%5d", c.line);
    EXPECT_EQ(run.transcript(), "\n Error reading " + nameField("my grid.txt") +
                                    "\n On or about line : " + line + "\n");
  }
}

TEST(GridFile, AMissingFileEndsTheRunWithTheSystemReport) {
  ScratchDirectory directory;
  ScriptedRun run;
  setName(run.options().gridFileName, "absent.txt");
  RunEnd end = runEndOf([&] { loadGridTable(*run.tables, run.console); });
  EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
  EXPECT_TRUE(end.hasReport);
  EXPECT_EQ(end.kind, ReportKind::SystemError);
  EXPECT_EQ(end.subject, "absent.txt");
}

// Line i holds i and -i, so a cell's values tell its own number: the third line is "3 -3". Whole
// numbers of this size are exact as floats.
std::string lattice(int cells) {
  std::string text;
  for (int i = 1; i <= cells; ++i) text += std::to_string(i) + " " + std::to_string(-i) + "\n";
  return text;
}

TEST(GridFile, TwelveThousandCellsFitAndOneMoreIsRefused) {
  ScratchDirectory directory;
  {
    // The lone 5 follows a table that is already full. It never becomes a cell, so it must not set
    // off the refusal.
    writeWholeFile("grid.txt", lattice(TABLE_CAPACITY) + "5\n");  // an incomplete pair after
    ScriptedRun run;
    setName(run.options().gridFileName, "grid.txt");
    run.options().gridColumnOrder = 1;
    loadGridTable(*run.tables, run.console);
    EXPECT_EQ(run.tables->cellCount, TABLE_CAPACITY);
    // The last valid index is TABLE_CAPACITY itself, since cells count from 1.
    EXPECT_EQ(run.tables->gridTable.longitude[TABLE_CAPACITY], 12000.0f);
    EXPECT_EQ(run.tables->gridTable.latitude[TABLE_CAPACITY], -12000.0f);
  }
  {
    // One complete pair too many, which is what the refusal depends on.
    writeWholeFile("grid.txt", lattice(TABLE_CAPACITY + 1));
    ScriptedRun run;
    setName(run.options().gridFileName, "grid.txt");
    run.options().gridColumnOrder = 1;
    RunEnd end = runEndOf([&] { loadGridTable(*run.tables, run.console); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Stopped);
    EXPECT_FALSE(end.hasReport);
    std::string transcript = run.transcript();
    // Only the file name and the limit are looked for, so the rest of the wording may change
    // without breaking this test.
    EXPECT_NE(transcript.find("grid.txt"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("12000 cells"), std::string::npos) << transcript;
  }
}

TEST(SelectionSummary, CountsRightAlignedInFiveColumns) {
  ScriptedRun run;
  // The summary is tested on the two counts alone, with no cells loaded. 11396 fills the five
  // columns, and 7 gets four blanks in front.
  run.tables->cellCount = 11396;
  run.tables->selectionCount = 7;
  printSelectionSummary(*run.tables, run.console);
  EXPECT_EQ(run.transcript(), "\n Number grids searched = 11396\n Number grids found =     7\n");
}

}  // namespace
}  // namespace gridharvest
