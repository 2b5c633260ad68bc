// Reading the extract table back: counts, years, rows into the working tables, short tables,
// capacity refusals, the reports for unreadable tables, and the handover to the frames.
#include "exports/rereader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "exports/exports.h"
#include "testing/console.h"
#include "testing/files.h"
#include "testing/scratch.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

using namespace testing;

// An extract table as the writer lays it out: the counts, then list-style records.
std::string extractTable(int rows, int firstYear, int years, float (*value)(int row, int year)) {
  TextOutput out = TextOutput::memory();
  // One blank and eight characters of label, then six columns for the number: the count ends in
  // column 15, within the columns the reader takes it from.
  out.skip(1).text("nrows = ").integer(rows, 6).newRecord();
  // The two extra columns are longitude and latitude.
  out.skip(1).text("ncols = ").integer(years + 2, 6).newRecord();
  ListRecord header(out);
  header.text("lon  lat ");
  for (int k = 0; k < years; ++k) header.integer(firstYear + k);
  header.end();
  for (int r = 1; r <= rows; ++r) {
    ListRecord row(out);
    // Row 2 stands at -102 and 41, so each row can be told from the others by its coordinates.
    row.real(-100.0f - static_cast<float>(r)).real(40.0f + 0.5f * static_cast<float>(r));
    // Counted from 1 like the year positions in the tables, whereas the header loop above counts
    // from 0 as an offset to the first year.
    for (int k = 1; k <= years; ++k) row.real(value(r, k));
    row.end();
  }
  // Flushed before the text is taken, and copied into a string because the writer ends with this
  // function.
  out.flush();
  return std::string(out.captured());
}

float distinctValue(int row, int year) {
  // Row 3 in year position 51 gives 3.51. Below 100 years no two slots share a value, so a row or
  // year stored in the wrong place shows.
  return static_cast<float>(row) + 0.01f * static_cast<float>(year);
}

class ReadBack : public ::testing::Test {
 protected:
  // Shared by all reads within one test, so a later read finds what an earlier one left in the
  // slots.
  WorkingTablesPtr tables = createWorkingTables();
  Console console = scriptedConsole("");

  ExtractTableContent read(const std::string& text) {
    // The name given with the text is the one that messages and reports use for the table.
    TextInput table = TextInput::fromText(text, "Gridharvest.out");
    // Rows and years go into the working tables; the result carries only the counts and whether
    // the table was refused.
    return readExtractTable(table, *tables, console);
  }
  // The report that ends the run while reading `text`.
  RunEnd failure(const std::string& text) {
    // For texts that are expected to end the run; the content returned by read is dropped.
    return runEndOf([&] { read(text); });
  }
};

TEST_F(ReadBack, ThreeRowsOfFiftyOneYearsFillRowsAndYearPositions) {
  ExtractTableContent content = read(extractTable(3, 1900, 51, distinctValue));
  EXPECT_FALSE(content.refused);
  EXPECT_EQ(content.rowCount, 3);
  EXPECT_EQ(content.yearCount, 51);
  for (int k = 1; k <= 51; ++k) EXPECT_EQ(tables->yearAxis[k], 1899 + k);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(tables->gridTable.longitude[r], -100.0f - static_cast<float>(r));
    EXPECT_EQ(tables->gridTable.latitude[r], 40.0f + 0.5f * static_cast<float>(r));
    for (int k = 1; k <= 51; ++k) {
      // Six significant digits are written, so the value read back is the rounded one.
      EXPECT_NEAR(tables->valueMatrix.at(r, k), distinctValue(r, k), 5e-5f) << r << " " << k;
    }
  }
  // The slots just after the last row and the last year still hold their initial 0, so nothing was
  // stored beyond the counts.
  EXPECT_EQ(tables->valueMatrix.at(4, 1), 0.0f);
  EXPECT_EQ(tables->yearAxis[52], 0);
}

TEST_F(ReadBack, RowsBeyondOneBlockLandInTheirSlots) {
  // Rows are stored in groups; 37 rows cross two group boundaries and end inside a third.
  ExtractTableContent content = read(extractTable(37, 1850, 5, distinctValue));
  EXPECT_EQ(content.rowCount, 37);
  for (int r = 1; r <= 37; ++r) {
    for (int k = 1; k <= 5; ++k) {
      // From row 10 on two digits stand before the point, so six significant digits leave four
      // decimals and a rounding of at most 0.00005, the tolerance used.
      EXPECT_NEAR(tables->valueMatrix.at(r, k), distinctValue(r, k), 5e-5f) << r << " " << k;
    }
  }
  // The last group is only partly filled; the slot after row 37 must stay as it was.
  EXPECT_EQ(tables->valueMatrix.at(38, 1), 0.0f);
}

TEST_F(ReadBack, NullValuesAndSlashesKeepWhatTheSlotsHeld) {
  for (int r = 1; r <= 2; ++r) {
    // Year positions 1 to 3 are preset to 41, 42 and 43 in both rows, so a slot that is skipped
    // can be recognised.
    for (int k = 1; k <= 3; ++k) tables->valueMatrix.at(r, k) = 40.0f + static_cast<float>(k);
  }
  // In the first row ",," is a null value: position 1 keeps 41 and reading goes on with 5 and NaN.
  // In the second, "/" ends the row after 6, so positions 2 and 3 keep 42 and 43.
  ExtractTableContent content =
      read(" nrows =      2\n ncols =      5\n lon lat 1 2 3\n 1 2 ,, 5 NaN\n 3 4 6 /\n");
  EXPECT_EQ(content.rowCount, 2);
  EXPECT_EQ(tables->valueMatrix.at(1, 1), 41.0f);
  EXPECT_EQ(tables->valueMatrix.at(1, 2), 5.0f);
  EXPECT_TRUE(std::isnan(tables->valueMatrix.at(1, 3)));
  EXPECT_EQ(tables->valueMatrix.at(2, 1), 6.0f);
  EXPECT_EQ(tables->valueMatrix.at(2, 2), 42.0f);
  EXPECT_EQ(tables->valueMatrix.at(2, 3), 43.0f);
}

TEST_F(ReadBack, MissingValuesComeBackAsTheMissingValue) {
  // The lambda captures nothing, which is what lets it pass as the plain function pointer that
  // extractTable takes.
  read(extractTable(2, 1850, 3, [](int, int year) { return year == 2 ? MISSING_VALUE : 1.5f; }));
  // Exact equality matters here: a missing value that changed slightly on its way through the text
  // would later be drawn as data.
  EXPECT_EQ(tables->valueMatrix.at(1, 2), MISSING_VALUE);
  EXPECT_EQ(tables->valueMatrix.at(2, 2), MISSING_VALUE);
  EXPECT_EQ(tables->valueMatrix.at(2, 3), 1.5f);
}

TEST_F(ReadBack, EmptyWindowGivesCoordinatesOnly) {
  // No years give ncols = 2, a header without years and rows of two coordinates.
  ExtractTableContent content = read(extractTable(2, 0, 0, distinctValue));
  EXPECT_EQ(content.yearCount, 0);
  EXPECT_EQ(content.rowCount, 2);
  EXPECT_EQ(tables->gridTable.longitude[2], -102.0f);
  EXPECT_EQ(tables->gridTable.latitude[2], 41.0f);
}

TEST_F(ReadBack, NoRowsReadsTheHeaderOnly) {
  ExtractTableContent content = read(extractTable(0, 1850, 2, distinctValue));
  EXPECT_EQ(content.rowCount, 0);
  EXPECT_EQ(content.yearCount, 2);
  // The years are stored even when no row follows.
  EXPECT_EQ(tables->yearAxis[2], 1851);
}

TEST_F(ReadBack, CountsComeFromColumnsNineToFifteenAlone) {
  // Labels of any kind before column 9; a digit after column 15 is not part of the count.
  ExtractTableContent content = read(
      "12345678      2999\nncols  =     3\n lon lat 1850\n"
      " 1 2 3\n 4 5 6\n");
  // Six blanks follow the eight digits of the first line, so its 2 stands in column 15 and 999
  // lies beyond: two rows. The second line has its 3 in column 14, which leaves one year after the
  // two coordinates.
  EXPECT_EQ(content.rowCount, 2);
  EXPECT_EQ(content.yearCount, 1);
  EXPECT_EQ(tables->valueMatrix.at(2, 1), 6.0f);
}

TEST_F(ReadBack, ItemsMayRunOverLinesAndRowsStartOnFreshLines) {
  // The header's years go on over two lines; what follows the last value of a row on its line
  // is dropped, and the next row starts on the next line.
  ExtractTableContent content = read(
      " nrows =      2\n ncols =      4\n lon  lat 1850\n 1851\n"
      " -100 40 1.5\n 2.5 99 99\n -99,40.5,3.5,4.5\n");
  EXPECT_EQ(content.rowCount, 2);
  EXPECT_EQ(tables->yearAxis[2], 1851);
  // The row needs four items and finds three on its first line, so 2.5 comes from the next one;
  // the 99 99 after it must not become the start of row 2.
  EXPECT_EQ(tables->valueMatrix.at(1, 2), 2.5f);
  EXPECT_EQ(tables->gridTable.longitude[2], -99.0f);
  EXPECT_EQ(tables->valueMatrix.at(2, 2), 4.5f);
}

TEST_F(ReadBack, TableCutShortHandsOnTheRowsReadInFull) {
  std::string table = extractTable(3, 1850, 2, distinctValue);
  // The text ends in a line feed. Searching back from size - 2 passes over it and finds the one
  // before the last row, and + 1 keeps that one.
  table.erase(table.rfind('\n', table.size() - 2) + 1);  // drop the last row
  EXPECT_EQ(read(table).rowCount, 2);
  table += "  -103.000  41.5000  3.01000\n";  // the third row without its last value
  // The unfinished row has its coordinates and one of two values; it is not counted, although
  // nrows still says 3.
  EXPECT_EQ(read(table).rowCount, 2);
}

TEST_F(ReadBack, CountsAboveCapacityAreRefusedWithAMessage) {
  // The text stops after the counts. A reader that went on to the header would report the end of
  // the file, so the refusal has to come first.
  ExtractTableContent rows = read(" nrows =  12001\n ncols =      3\n");
  EXPECT_TRUE(rows.refused);
  // 12003 columns less the two coordinates are 12001 years.
  ExtractTableContent years = read(" nrows =      1\n ncols =  12003\n");
  EXPECT_TRUE(years.refused);
  console.output.flush();
  // Both notices are here because the two reads share one console.
  EXPECT_EQ(console.output.captured(),
            "\n *** Capacity exceeded: Gridharvest.out holds more than 12000 rows;"
            " no animation frames are written.\n"
            "\n *** Capacity exceeded: Gridharvest.out holds more than 12000 years;"
            " no animation frames are written.\n");
  // 12000 itself fits: the table below just ends before its first row.
  ExtractTableContent full = read(" nrows =  12000\n ncols =      2\n lon lat\n");
  EXPECT_FALSE(full.refused);
  EXPECT_EQ(full.rowCount, 0);
}

struct FailureCase {
  const char* table;
  ReportKind kind;
};

// A table that ends within the counts or the header is reported, unlike one that ends within the
// rows, which just yields fewer rows. Items of the wrong form are reported anywhere: 1.0 and
// 1850.5 are no integers, and x is no number. With ncols = 4 the header needs two years, so the
// search for the second runs into the end.
TEST_F(ReadBack, UnreadableTablesEndTheRunWithTheirReport) {
  // clang-format off
  const FailureCase cases[] = {
      {"",                                                          ReportKind::PastEndOfFile},
      {" nrows =      1\n",                                         ReportKind::PastEndOfFile},
      {" nrows =    1.0\n ncols =      3\n",                        ReportKind::UnreadableRecord},
      {" nrows =      1\n ncols =     x3\n",                        ReportKind::UnreadableRecord},
      {" nrows =      1\n ncols =      3\n",                        ReportKind::PastEndOfFile},
      {" nrows =      1\n ncols =      4\n lon lat 1850\n",         ReportKind::PastEndOfFile},
      {" nrows =      1\n ncols =      3\n lon lat 1850.5\n",       ReportKind::UnreadableRecord},
      {" nrows =      1\n ncols =      3\n lon lat 1850\n 1 2 x\n", ReportKind::UnreadableRecord},
  };
  // clang-format on
  for (const FailureCase& c : cases) {
    RunEnd end = failure(c.table);
    EXPECT_EQ(end.kind, c.kind) << c.table;
    EXPECT_EQ(end.exitStatus, ExitStatus::Reported) << c.table;
    EXPECT_EQ(end.subject, "Gridharvest.out") << c.table;
  }
}

using ReadBackExport = ScratchDirectoryTest;

TEST_F(ReadBackExport, FramesComeFromTheTableAndTheNameFieldIsUsed) {
  WorkingTablesPtr tables = createWorkingTables();
  setName(tables->outputFileName, "Gridharvest.ave");
  // The second year of row 1 is 1.02, which the frame of 1851 shows as 1.0200.
  writeWholeFile("Gridharvest.out", extractTable(2, 1850, 2, distinctValue));
  Console console = scriptedConsole("2\n");
  writeAnimationFrames(*tables, console);
  EXPECT_EQ(listing(), "1850.xyz 1851.xyz Gridharvest.lst Gridharvest.out");
  EXPECT_EQ(readWholeFile("1851.xyz"),
            " #Lon\tLat\tPDSI\n"
            "-101.0000\t  40.5000\t   1.0200\n"
            "-102.0000\t  41.0000\t   2.0200\n");
  EXPECT_EQ(trimmedName(tables->outputFileName), "1851.xyz");
  // The rows read back land in the run's own grid table, so whatever stood in these slots is gone
  // after this export.
  EXPECT_EQ(tables->gridTable.longitude[1], -101.0f);
}

TEST_F(ReadBackExport, RefusedTableWritesNoFrameAndAsksNothing) {
  WorkingTablesPtr tables = createWorkingTables();
  writeWholeFile("Gridharvest.out", " nrows =  99999\n ncols =      3\n");
  Console console = scriptedConsole("");
  writeAnimationFrames(*tables, console);
  EXPECT_EQ(listing(), "Gridharvest.out");
  EXPECT_NE(consoleText(console).find("Capacity exceeded"), std::string::npos);
  // The size question is not asked once the table is refused, so the empty script is enough.
  EXPECT_EQ(consoleText(console).find("Special Order"), std::string::npos);
}

TEST_F(ReadBackExport, MissingTableEndsTheRunWithASystemError) {
  WorkingTablesPtr tables = createWorkingTables();
  Console console = scriptedConsole("2\n");
  // The table was never written, so the open fails; the subject of the report is its fixed name.
  RunEnd end = runEndOf([&] { writeAnimationFrames(*tables, console); });
  EXPECT_EQ(end.kind, ReportKind::SystemError);
  EXPECT_EQ(end.operation, Operation::Open);
  EXPECT_EQ(end.subject, "Gridharvest.out");
}

}  // namespace
}  // namespace gridharvest
