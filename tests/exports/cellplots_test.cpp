// Cell plot files: their names, their content, the stride walk over the selection, and the
// names that are never written twice or over an existing entry.
#include "runformats/cellplots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "exports/exports.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace gridharvest {
namespace {

using namespace testing;

// Checks the cell plot export from tables to files: the tests fill working tables in memory, call
// writeCellPlotFiles in a scratch directory and compare the plot files and the list psdi.lst with
// literal text. The fixture holds the tables. addCell appends a grid cell and returns its number,
// which select then appends to the selection, so a cell has to be added before it is selected.
// Years are set apart from the cells; records, cells and selection entries all count from 1. The
// first test needs no tables and checks the name builder by itself.
AtlasCode atlas(const char* code) {
  AtlasCode result{};
  // Exactly four letters are copied and no terminator, so a code passed here must have at least
  // four characters.
  if (code != nullptr) std::copy_n(code, 4, result.letters);
  return result;
}

struct NameCase {
  const char* code;  // nullptr: unset
  float longitude;
  float latitude;
  const char* expected;
};

TEST(CellPlotFileName, AtlasAndCoordinatesWithoutBlanks) {
  // clang-format off
  const NameCase cases[] = {
      {"NADA",  -105.25f, 35.75f,   "NADA-105.25035.750.xyz"},
      {"OWDA",  5.25f,    45.5f,    "OWDA5.25045.500.xyz"},
      {"RUDA",  44.75f,   54.25f,   "RUDA44.75054.250.xyz"},
      {"MADA",  0.0625f,  -0.0004f, "MADA0.0630.000.xyz"},      // half away from zero; no -0.000
      {"NADA",  -1000.0f, 40.0f,    "NADA********40.000.xyz"},  // 9 columns needed: overflow
      {nullptr, -100.0f,  40.0f,    "NONE-100.00040.000.xyz"},  // atlas answer outside 1 to 4
  };
  // clang-format on
  for (const NameCase& c : cases) {
    // Filled with a visible character first, so any position the name builder fails to set shows
    // up when the whole field is compared.
    NameText name;
    name.fill('x');
    cellPlotFileName(atlas(c.code), c.longitude, c.latitude, name);
    EXPECT_EQ(std::string(name.data(), name.size()), nameField(c.expected));
  }
}

// A run's working tables for the cell plot export, with the years 1850 onwards.
class CellPlots : public ScratchDirectoryTest {
 protected:
  WorkingTablesPtr tables = createWorkingTables();

  // This override replaces the base SetUp, so the base version has to be called by hand.
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    std::copy_n("NADA", 4, tables->options.atlasCode.letters);
  }
  // setYears(5) gives records 1 to 5 the years 1850 to 1854.
  void setYears(int count) {
    tables->recordCount = count;
    for (int record = 1; record <= count; ++record) tables->yearAxis[record] = 1849 + record;
  }
  // A grid cell; its values for records 1, 2, ... follow.
  int addCell(float longitude, float latitude, std::initializer_list<float> values = {}) {
    // Counting up before use leaves slot 0 unused: the first cell is number 1. The same number
    // indexes both coordinates and the second index of the value matrix.
    int cell = ++tables->cellCount;
    tables->gridTable.longitude[cell] = longitude;
    tables->gridTable.latitude[cell] = latitude;
    int record = 1;
    for (float value : values) tables->valueMatrix.at(record++, cell) = value;
    return cell;
  }
  void select(std::initializer_list<int> cells) {
    // Entries are appended, so repeated calls extend the selection; setting selectionCount to 0
    // starts a new one.
    for (int cell : cells) tables->selectionList[++tables->selectionCount] = cell;
  }
  // The list line of a cell plot file: the 45-character name field, a TAB and N.
  static std::string listLine(const std::string& name) {
    std::string line = " ";
    line += nameField(name);
    line += "\tN\n";
    return line;
  }
};

TEST_F(CellPlots, FileHoldsCoordinatesAtlasAndThePresentValuesOfEveryRecord) {
  setYears(5);
  tables->timeWindow = {2, 3};  // the window does not apply to cell plot files
  // Record 2 is missing and gets no line, so 1851 is absent below, while NaN counts as present.
  // -0.125 is an exact tie and rounds away from zero to -0.13; -99.998 becomes -100.00 only in the
  // text.
  int cell = addCell(-105.25f, 35.75f, {1.234f, MISSING_VALUE, -0.125f, std::nanf(""), -99.998f});
  select({cell});
  writeCellPlotFiles(*tables);
  // The header gives the coordinates with six significant digits (105.250, 35.7500), whereas the
  // file name has three decimals.
  EXPECT_EQ(readWholeFile("NADA-105.25035.750.xyz"),
            "  -105.250  35.7500 \tTRE\tSUM\tPDSI\n"
            " NADA\tdata\n"
            "1850\t    1.23\n"
            "1852\t   -0.13\n"
            "1853\t     NaN\n"
            "1854\t -100.00\n");
  EXPECT_EQ(readWholeFile("psdi.lst"), listLine("NADA-105.25035.750.xyz"));
}

TEST_F(CellPlots, CellMissingInEveryYearGetsTheTwoHeaderRecordsOnly) {
  setYears(3);
  select({addCell(5.25f, 45.5f, {MISSING_VALUE, MISSING_VALUE, MISSING_VALUE})});
  // Replaces the NADA set in SetUp; NONE must then appear both in the file name and in the second
  // header record.
  tables->options.atlasCode = atlas(nullptr);
  writeCellPlotFiles(*tables);
  EXPECT_EQ(readWholeFile("NONE5.25045.500.xyz"),
            "   5.25000  45.5000 \tTRE\tSUM\tPDSI\n NONE\tdata\n");
}

TEST_F(CellPlots, YearsBeyondFourDigitsShowTheOverflowMark) {
  tables->recordCount = 2;
  tables->yearAxis[1] = 9999;
  tables->yearAxis[2] = 10000;
  select({addCell(1.0f, 2.0f, {1.0f, 2.0f})});
  writeCellPlotFiles(*tables);
  EXPECT_EQ(readWholeFile("NADA1.0002.000.xyz"),
            "   1.00000  2.00000 \tTRE\tSUM\tPDSI\n NADA\tdata\n9999\t    1.00\n****\t    2.00\n");
}

struct StrideCase {
  int stride;
  int selected;  // cells selected, at longitudes 1, 2, ...
  // Positions in the selection, which here equal the cell numbers and the longitudes.
  std::vector<int> visited;
};

// The walk starts at entry 1 and adds the stride while it stays within the count: stride 3 over
// five entries takes 1 and 4, as 7 is too far. Stride 0 acts as 1. A negative stride takes entry 1
// of a single entry, but nothing of five entries or of none.
TEST_F(CellPlots, StrideChoosesTheEntriesVisited) {
  // clang-format off
  const StrideCase cases[] = {
      {1,       5, {1, 2, 3, 4, 5}},
      {2,       5, {1, 3, 5}},
      {3,       5, {1, 4}},
      {0,       5, {1, 2, 3, 4, 5}},
      {5,       5, {1}},
      {INT_MAX, 5, {1}},  // the next entry lies beyond any count
      {-1,      5, {}},
      {-1,      1, {1}},
      {-3,      1, {1}},
      {-1,      0, {}},
      {1,       0, {}},
  };
  // clang-format on
  setYears(1);
  for (int cell = 1; cell <= 5; ++cell) addCell(static_cast<float>(cell), 10.0f, {0.5f});
  for (const StrideCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stride " << c.stride << ", " << c.selected << " cells");
    // Files of the previous case must go: an existing name is skipped and not listed, which would
    // falsify the next case.
    clearDirectory();
    tables->selectionCount = 0;
    for (int cell = 1; cell <= c.selected; ++cell) select({cell});
    tables->options.stride = c.stride;
    writeCellPlotFiles(*tables);

    std::string list;
    std::string files;
    for (int entry : c.visited) {
      std::string name = "NADA" + std::to_string(entry) + ".00010.000.xyz";
      list += listLine(name);
      files += name + " ";
    }
    EXPECT_EQ(readWholeFile("psdi.lst"), list);
    // With nothing visited the list file is still expected, but empty.
    EXPECT_EQ(listing(), files + "psdi.lst");
  }
}

TEST_F(CellPlots, SecondVisitToANameIsSkipped) {
  setYears(1);
  int first = addCell(10.0001f, 20.0f, {1.0f});
  int twin = addCell(10.0002f, 20.0f, {2.0f});  // the same name to three decimals
  int other = addCell(11.0f, 20.0f, {3.0f});
  // Two kinds of repeat: the same cell selected again, and another cell whose longitude rounds to
  // the same 10.000.
  select({first, other, first, twin});
  writeCellPlotFiles(*tables);
  EXPECT_EQ(listing(), "NADA10.00020.000.xyz NADA11.00020.000.xyz psdi.lst");
  EXPECT_EQ(readWholeFile("psdi.lst"),
            listLine("NADA10.00020.000.xyz") + listLine("NADA11.00020.000.xyz"));
  // The longitude 10.0001 and the value 1.00 show that the first visit wrote the file and the twin
  // left it alone.
  EXPECT_EQ(readWholeFile("NADA10.00020.000.xyz"),
            "   10.0001  20.0000 \tTRE\tSUM\tPDSI\n NADA\tdata\n1850\t    1.00\n");
}

TEST_F(CellPlots, ExistingEntriesAreLeftAloneAndNotListed) {
  setYears(1);
  // A braced list is evaluated from left to right, so the cells get the numbers 1 to 4 in this
  // order.
  select({addCell(1.0f, 1.0f, {1.0f}), addCell(2.0f, 2.0f, {2.0f}), addCell(3.0f, 3.0f, {3.0f}),
          addCell(4.0f, 4.0f, {4.0f})});
  writeWholeFile("NADA1.0001.000.xyz", "old file\n");
  ASSERT_EQ(mkdir("NADA2.0002.000.xyz", 0755), 0);
  ASSERT_EQ(symlink("missing/target", "NADA3.0003.000.xyz"), 0);
  writeCellPlotFiles(*tables);
  EXPECT_EQ(readWholeFile("NADA1.0001.000.xyz"), "old file\n");
  EXPECT_FALSE(exists("missing"));  // the dangling link was not followed
  EXPECT_EQ(readWholeFile("psdi.lst"), listLine("NADA4.0004.000.xyz"));
}

TEST_F(CellPlots, ListKeepsItsEarlierContentWhenEveryEntryIsSkipped) {
  setYears(1);
  select({addCell(1.0f, 1.0f, {1.0f})});
  writeWholeFile("NADA1.0001.000.xyz", "old file\n");
  writeWholeFile("psdi.lst", "earlier list\nof two lines\n");
  writeCellPlotFiles(*tables);
  EXPECT_EQ(readWholeFile("psdi.lst"), "earlier list\nof two lines\n");
}

TEST_F(CellPlots, ListIsRewrittenFromItsStart) {
  setYears(1);
  select({addCell(1.0f, 1.0f, {1.0f})});
  // Longer than the one line written, so a list overwritten without being cut would keep a tail of
  // x.
  writeWholeFile("psdi.lst", std::string(500, 'x') + "\n");
  writeCellPlotFiles(*tables);
  EXPECT_EQ(readWholeFile("psdi.lst"), listLine("NADA1.0001.000.xyz"));
}

}  // namespace
}  // namespace gridharvest
