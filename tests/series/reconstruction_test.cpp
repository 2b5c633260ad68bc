// The reconstruction file reader: the record layout, the block-wise storing into the cell
// series, blank lines, and the three ways a load ends the run.
#include "series/reconstruction.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/console.h"
#include "testing/scratch.h"

namespace gridharvest {
namespace {

using namespace testing;

constexpr float UNTOUCHED = 777.0f;

// Regression (found by fuzzing): a blank line held back until a record line follows is read
// as an empty view without storage, and the reader used to add the year width to its null
// pointer. BlankLinesAreRecordsOnlyBeforeAFurtherRecordLine goes through the same path.
TEST(ReadRecordLine, EmptyViewWithoutStorageReadsAsZeros) {
  int32_t year = 7;
  float values[2] = {7.0f, 7.0f};
  EXPECT_EQ(readRecordLine(std::string_view(), 2, year, values), FieldStatus::Ok);
  EXPECT_EQ(year, 0);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 0.0f);
}

struct LineCase {
  const char* line;
  int cells;
  FieldStatus status;
  int32_t year;
  std::vector<float> values;  // expected for cells 1 to `cells`
};

TEST(ReadRecordLine, TakesTheYearAndOneEightColumnFieldPerCell) {
  const LineCase cases[] = {
      {" 1500  -1.234   0.500 -99.999", 3, FieldStatus::Ok, 1500, {-1.234f, 0.5f, MISSING_VALUE}},
      {" 1500  -1.234   0.500 -99.999", 2, FieldStatus::Ok, 1500, {-1.234f, 0.5f}},
      {" 1500    1234   -1234", 2, FieldStatus::Ok, 1500, {1.234f, -1.234f}},
      {" 1500     5.5   1 234", 2, FieldStatus::Ok, 1500, {5.5f, 1.234f}},
      {" 1500", 3, FieldStatus::Ok, 1500, {0.0f, 0.0f, 0.0f}},
      {"", 2, FieldStatus::Ok, 0, {0.0f, 0.0f}},
      {"  -12  -2.5", 3, FieldStatus::Ok, -12, {-2.5f, 0.0f, 0.0f}},
      // The line ends inside the second field: what is there, then blanks.
      {" 1500   1.000  2.5", 3, FieldStatus::Ok, 1500, {1.0f, 2.5f, 0.0f}},
      {" 1500   1.000    25", 2, FieldStatus::Ok, 1500, {1.0f, 0.025f}},
      // A comma ends a field early; the next field starts right after it.
      {" 1500   1.5,   2.250   3.000", 3, FieldStatus::Ok, 1500, {1.5f, 2.25f, 3.0f}},
      {"  12,  -1.000", 1, FieldStatus::Ok, 12, {-1.0f}},
      {" 1500  -1.234   0.500 abcdefgh", 2, FieldStatus::Ok, 1500, {-1.234f, 0.5f}},
      {" 1500   1.000   x.000", 2, FieldStatus::BadReal, 1500, {}},
      {" 1500   1.000  --1.00", 2, FieldStatus::BadReal, 1500, {}},
      {" 15a0   1.000", 1, FieldStatus::BadInteger, 0, {}},
      {" 1500", 0, FieldStatus::Ok, 1500, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    int32_t year = 0;
    std::vector<float> values(4, UNTOUCHED);
    EXPECT_EQ(readRecordLine(c.line, c.cells, year, values.data()), c.status);
    if (c.status == FieldStatus::BadInteger) continue;
    EXPECT_EQ(year, c.year);
    if (c.status != FieldStatus::Ok) continue;
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(values[i], c.values[i]) << i;
    EXPECT_EQ(values[static_cast<std::size_t>(c.cells)], UNTOUCHED);
  }
}

// Record r of cell j holds (100 r + j) thousandths, so that every misplaced slot shows.
std::string numberedRecords(int records, int fields) {
  std::string text = " YEAR  1 2 3 header\n";
  for (int r = 1; r <= records; ++r) {
    char field[16];
    std::snprintf(field, sizeof field, "%5d", 1700 + r);
    text += field;
    for (int j = 1; j <= fields; ++j) {
      std::snprintf(field, sizeof field, "%8.3f", (100 * r + j) / 1000.0);
      text += field;
    }
    text += '\n';
  }
  return text;
}

TEST(LoadRecords, StoresEveryRecordOfEveryCellAcrossBlocks) {
  // 300 records fill two blocks of 128 and part of a third; 7 cells are a group of four and
  // three single ones. The size of the text, right or wrong, only prepares memory.
  const int records = 300, cells = 7;
  const std::string text = numberedRecords(records, cells + 1);
  for (std::size_t expectedBytes :
       {std::size_t{0}, text.size(), text.size() / 3, text.size() * 9}) {
    SCOPED_TRACE(expectedBytes);
    WorkingTablesPtr tables = createWorkingTables();
    tables->cellCount = cells;
    TextInput input = TextInput::fromText(text, "recon.txt");
    Console console = scriptedConsole("");
    loadRecords(input, *tables, console, expectedBytes);

    ASSERT_EQ(tables->recordCount, records);
    for (int r = 1; r <= records; ++r) {
      ASSERT_EQ(tables->yearAxis[r], 1700 + r);
      for (int j = 1; j <= cells; ++j) {
        ASSERT_EQ(tables->valueMatrix.at(r, j), static_cast<float>((100 * r + j) / 1000.0))
            << r << " " << j;
      }
    }
    // The last field of each line is beyond the cell count: not stored; nor is anything after
    // the last record of the last cell.
    EXPECT_EQ(tables->valueMatrix.at(1, cells + 1), 0.0f);
    EXPECT_EQ(tables->valueMatrix.at(records + 1, cells), 0.0f);
    EXPECT_GE(tables->valueMatrix.leading, records);
    EXPECT_EQ(consoleText(console), "");
  }
}

TEST(LoadRecords, HeaderOnlyGivesNoRecordAndTheHeaderIsNeverRead) {
  for (const char* text : {" 1500   1.000   2.000\n", "x\n\n   \n", "header"}) {
    SCOPED_TRACE(text);
    WorkingTablesPtr tables = createWorkingTables();
    tables->cellCount = 2;
    TextInput input = TextInput::fromText(text, "recon.txt");
    Console console = scriptedConsole("");
    loadRecords(input, *tables, console);
    EXPECT_EQ(tables->recordCount, 0);
    EXPECT_EQ(tables->yearAxis[1], 0);
  }
}

TEST(LoadRecords, BlankLinesAreRecordsOnlyBeforeAFurtherRecordLine) {
  WorkingTablesPtr tables = createWorkingTables();
  tables->cellCount = 1;
  for (int r = 1; r <= 5; ++r) tables->valueMatrix.at(r, 1) = UNTOUCHED;
  // The second line after the first record holds a TAB and blanks only; the file ends in blank
  // lines, a CR line and no final line feed.
  TextInput input =
      TextInput::fromText("h\n 1500   1.000\n\n \t \n 1503   2.000\n\n   \n\r\n ", "recon.txt");
  Console console = scriptedConsole("");
  loadRecords(input, *tables, console);
  ASSERT_EQ(tables->recordCount, 4);
  const int32_t years[] = {1500, 0, 0, 1503};
  const float values[] = {1.0f, 0.0f, 0.0f, 2.0f};
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(tables->yearAxis[r], years[r - 1]) << r;
    EXPECT_EQ(tables->valueMatrix.at(r, 1), values[r - 1]) << r;
  }
  EXPECT_EQ(tables->valueMatrix.at(5, 1), UNTOUCHED);
}

TEST(LoadRecords, ColumnsCountAfterTabsAreExpanded) {
  WorkingTablesPtr tables = createWorkingTables();
  tables->cellCount = 3;
  // The TAB in column 14 stands for the three blanks up to column 17.
  TextInput input = TextInput::fromText("h\n 1500  -1.234\t0.500\t  2.000\r\n", "recon.txt");
  Console console = scriptedConsole("");
  loadRecords(input, *tables, console);
  ASSERT_EQ(tables->recordCount, 1);
  EXPECT_EQ(tables->valueMatrix.at(1, 1), -1.234f);
  EXPECT_EQ(tables->valueMatrix.at(1, 2), 0.5f);
  EXPECT_EQ(tables->valueMatrix.at(1, 3), 2.0f);
}

struct ErrorCase {
  const char* text;
  const char* lineShown;  // the last console line of the report
};

TEST(LoadRecords, AnUnreadableRecordStopsTheRunWithItsRecordNumber) {
  const ErrorCase cases[] = {
      {"h\n 1500   1.000   2.000\n 1501   1.000   2.000\n 1502   1.000   x.000\n", "    3"},
      {"h\n 1500   1.000\n\n 1502   1.0.0\n", "    3"},
      {"1 2 3\n  1y0   1.000\n", "    1"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    WorkingTablesPtr tables = createWorkingTables();
    tables->cellCount = 2;
    setName(tables->options.reconstructionFileName, "recon.txt");
    TextInput input = TextInput::fromText(c.text, "recon.txt");
    Console console = scriptedConsole("");
    RunEnd end = runEndOf([&] { loadRecords(input, *tables, console); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Stopped);
    EXPECT_FALSE(end.hasReport);
    EXPECT_EQ(consoleText(console), "\n Error reading recon.txt" + std::string(36, ' ') +
                                        "\n On or about line : " + c.lineShown + "\n");
  }
}

TEST(LoadRecords, FillsAllTwelveThousandRecordSlotsAndRefusesOneMore) {
  std::string text = numberedRecords(TABLE_CAPACITY, 1);
  {
    WorkingTablesPtr tables = createWorkingTables();
    tables->cellCount = 1;
    TextInput input = TextInput::fromText(text + "\n  \n", "recon.txt");
    Console console = scriptedConsole("");
    loadRecords(input, *tables, console);
    EXPECT_EQ(tables->recordCount, TABLE_CAPACITY);
    EXPECT_EQ(tables->yearAxis[TABLE_CAPACITY], 1700 + TABLE_CAPACITY);
    EXPECT_EQ(tables->valueMatrix.at(TABLE_CAPACITY, 1),
              static_cast<float>((100 * TABLE_CAPACITY + 1) / 1000.0));
  }
  // One record more, even after blank lines, is refused before anything of it is stored: the
  // slot after record 12000 of cell 1 is record 1 of cell 2.
  for (const char* extra : {"99999   5.000\n", "\n\n99999   5.000\n"}) {
    SCOPED_TRACE(extra);
    WorkingTablesPtr tables = createWorkingTables();
    tables->cellCount = 1;
    TextInput input = TextInput::fromText(text + extra, "recon.txt");
    Console console = scriptedConsole("");
    RunEnd end = runEndOf([&] { loadRecords(input, *tables, console); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Stopped);
    EXPECT_FALSE(end.hasReport);
    EXPECT_NE(consoleText(console).find("recon.txt"), std::string::npos);
    EXPECT_NE(consoleText(console).find("12000 records"), std::string::npos);
    EXPECT_EQ(tables->valueMatrix.at(1, 2), 0.0f);
    EXPECT_EQ(tables->yearAxis[0], 0);
  }
}

TEST(LoadRecords, AFileWithoutAnyLineIsReadPastItsEnd) {
  WorkingTablesPtr tables = createWorkingTables();
  TextInput input = TextInput::fromText("", "recon.txt");
  Console console = scriptedConsole("");
  RunEnd end = runEndOf([&] { loadRecords(input, *tables, console); });
  EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
  EXPECT_EQ(end.kind, ReportKind::PastEndOfFile);
  EXPECT_EQ(end.subject, "recon.txt");
}

// The run sequence opens the extract table between these two steps; the whole-run fault tests
// check that a reconstruction file that cannot be opened leaves an earlier table as it was.
TEST(LoadReconstructionFile, OpensTheNamedFileAndLoadsEveryRecord) {
  ScratchDirectory directory;
  WorkingTablesPtr tables = createWorkingTables();
  tables->cellCount = 2;
  Console console = scriptedConsole("");
  setName(tables->options.reconstructionFileName, "missing.txt");
  RunEnd end = runEndOf([&] { openReconstructionFile(*tables); });
  EXPECT_EQ(end.kind, ReportKind::SystemError);
  EXPECT_EQ(end.operation, Operation::Open);
  EXPECT_EQ(end.subject, "missing.txt");

  setName(tables->options.reconstructionFileName, "recon file.txt");
  writeWholeFile("recon file.txt", "h\n 1500   1.000   2.000\n 1501   3.000   4.000\n");
  TextInput input = openReconstructionFile(*tables);
  loadReconstructionFile(input, *tables, console);
  EXPECT_EQ(tables->recordCount, 2);
  EXPECT_EQ(tables->yearAxis[2], 1501);
  EXPECT_EQ(tables->valueMatrix.at(2, 2), 4.0f);
  std::string_view line;
  EXPECT_FALSE(input.nextLine(line));  // closed
}

}  // namespace
}  // namespace gridharvest

namespace gridharvest {
namespace {

using namespace testing;

// The pieces of a cut make up the text in order, each of whole lines, none empty.
TEST(CutAtLines, PiecesAreWholeLinesInOrder) {
  const std::string_view texts[] = {
      "",
      "one line without a feed",
      "a\n",
      "a\nb\n",
      "\n\n\n\n\n\n",
      " 1500   1.000\r\n\r\n 1501   2.000\r\n 1502\t3.000\r\n",
      " 1500   1.000\n\n   \n 1501   2.000\n 1502   3.000",
      "a much longer first line than the others\nb\nc\nd\n",
  };
  for (std::string_view text : texts) {
    for (int parts = 1; parts <= 5; ++parts) {
      for (std::size_t minimum : {std::size_t{0}, std::size_t{4}, std::size_t{1000}}) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << text << "\" in " << parts << " parts, minimum " << minimum);
        const std::vector<std::string_view> pieces = cutAtLines(text, parts, minimum);
        ASSERT_LE(pieces.size(), static_cast<std::size_t>(parts));
        if (minimum > 0 && text.size() < 2 * minimum) {
          EXPECT_LE(pieces.size(), 1u);
        }
        std::string joined;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
          EXPECT_FALSE(pieces[k].empty());
          if (k > 0) {
            EXPECT_EQ(pieces[k].data(), pieces[k - 1].data() + pieces[k - 1].size());
          }
          if (k + 1 < pieces.size()) {
            EXPECT_EQ(pieces[k].back(), '\n');
          }
          joined += pieces[k];
        }
        EXPECT_EQ(joined, text);
      }
    }
  }
  EXPECT_EQ(cutAtLines("a\nb\nc\nd\n", 2).size(), 2u) << "a text of several lines is cut";
}

// Record r holds the year 1700 + r and in cell j the value (100 r + j) thousandths; every
// fifth line ends in a carriage return, every seventh holds a TAB for the blanks before its
// first value, and blank lines (empty, blanks, a lone carriage return) stand between some.
struct VariedFile {
  std::string text;
  std::vector<int32_t> years;              // per record
  std::vector<std::vector<float>> values;  // per record, per cell
};

VariedFile variedFile(int lines, int cells, bool finalFeed) {
  VariedFile file;
  file.text = " YEAR header\n";
  for (int r = 1; r <= lines; ++r) {
    std::vector<float> values(static_cast<std::size_t>(cells), 0.0f);
    if (r % 11 == 4) {
      file.text += r % 2 == 0 ? "" : (r % 3 == 0 ? "   " : "\r");
      file.years.push_back(0);
    } else {
      char field[32];
      std::snprintf(field, sizeof field, "%5d", 1700 + r);
      file.text += field;
      for (int j = 1; j <= cells; ++j) {
        const int thousandths = 100 * r + j;
        if (j == 1 && r % 7 == 0) {
          // Columns 6 and 7 are blanks, the TAB stands for column 8.
          std::snprintf(field, sizeof field, "  \t%5.3f", thousandths / 1000.0);
          if (thousandths >= 10000)
            std::snprintf(field, sizeof field, "%8.3f", thousandths / 1000.0);
        } else {
          std::snprintf(field, sizeof field, "%8.3f", thousandths / 1000.0);
        }
        file.text += field;
        values[static_cast<std::size_t>(j - 1)] = static_cast<float>(thousandths / 1000.0);
      }
      if (r % 5 == 0) file.text += '\r';
      file.years.push_back(1700 + r);
    }
    file.values.push_back(values);
    if (r < lines || finalFeed) file.text += '\n';
  }
  return file;
}

// The same records whatever the threads, the size of the runs the lines are read in (lines
// longer than a run among them), the size given for the file, and the last line feed.
TEST(LoadRecords, ThreadsAndRunsGiveTheSameRecords) {
  ScratchDirectory directory;
  const int cells = 9;
  for (const bool finalFeed : {true, false}) {
    const VariedFile file = variedFile(700, cells, finalFeed);
    writeWholeFile("recon.txt", file.text + (finalFeed ? "\n  \n" : ""));
    for (const int threads : {1, 2, 3}) {
      for (const std::size_t runBytes : {std::size_t{50}, std::size_t{4000}, RECORD_RUN_BYTES}) {
        for (const std::size_t expected :
             {std::size_t{0}, file.text.size(), file.text.size() / 5, file.text.size() * 9}) {
          SCOPED_TRACE(::testing::Message()
                       << threads << " threads, runs of " << runBytes << ", expecting " << expected
                       << ", final feed " << finalFeed);
          WorkingTablesPtr tables = createWorkingTables();
          tables->cellCount = cells;
          TextInput input = TextInput::openFile("recon.txt");
          Console console = scriptedConsole("");
          loadRecords(input, *tables, console, expected, threads, runBytes);
          ASSERT_EQ(tables->recordCount, 700);
          for (int r = 1; r <= 700; ++r) {
            const auto row = static_cast<std::size_t>(r - 1);
            ASSERT_EQ(tables->yearAxis[r], file.years[row]) << r;
            for (int j = 1; j <= cells; ++j) {
              ASSERT_EQ(tables->valueMatrix.at(r, j),
                        file.values[row][static_cast<std::size_t>(j - 1)])
                  << r << " " << j;
            }
          }
          EXPECT_EQ(tables->yearAxis[701], 0);
          EXPECT_EQ(consoleText(console), "");
        }
      }
    }
  }
}

std::string readErrorText(int record) {
  char line[8];
  std::snprintf(line, sizeof line, "%5d", record);
  return "\n Error reading recon.txt" + std::string(36, ' ') + "\n On or about line : " + line +
         "\n";
}

// Unreadable records in different parts and runs: the first in file order is reported, as a
// record beyond the capacity after it is not.
TEST(LoadRecords, TheFirstUnreadableRecordInFileOrderIsReported) {
  ScratchDirectory directory;
  struct Case {
    std::vector<int> bad;  // record numbers made unreadable
    int lines;
    int reported;
  };
  const Case cases[] = {
      {{650}, 700, 650},     // in a late part only
      {{12, 650}, 700, 12},  // an early one and a late one
      {{340, 341, 699}, 700, 340},
      {{1}, 700, 1},
      {{700}, 700, 700},                     // the last line
      {{11999}, TABLE_CAPACITY + 5, 11999},  // before a record beyond the capacity
  };
  for (const Case& c : cases) {
    std::string text = numberedRecords(c.lines, 2);
    for (int record : c.bad) {
      // Line `record` of the records starts after the header and record - 1 lines of 21 bytes.
      const std::size_t at = text.find('\n') + 1 + static_cast<std::size_t>(record - 1) * 22 + 9;
      text[at] = 'x';
    }
    writeWholeFile("recon.txt", text);
    for (const int threads : {1, 2, 3}) {
      for (const std::size_t runBytes : {std::size_t{3000}, RECORD_RUN_BYTES}) {
        SCOPED_TRACE(::testing::Message() << "first bad " << c.bad.front() << ", " << threads
                                          << " threads, runs of " << runBytes);
        WorkingTablesPtr tables = createWorkingTables();
        tables->cellCount = 2;
        setName(tables->options.reconstructionFileName, "recon.txt");
        TextInput input = TextInput::openFile("recon.txt");
        Console console = scriptedConsole("");
        RunEnd end =
            runEndOf([&] { loadRecords(input, *tables, console, text.size(), threads, runBytes); });
        EXPECT_EQ(end.exitStatus, ExitStatus::Stopped);
        EXPECT_FALSE(end.hasReport);
        EXPECT_EQ(consoleText(console), readErrorText(c.reported));
      }
    }
  }
}

// More records than the capacity are refused with the same notice on any number of threads, a
// blank line 12001 followed by a record included, and nothing is stored past the capacity.
TEST(LoadRecords, TheCapacityRefusalDoesNotDependOnThreads) {
  ScratchDirectory directory;
  const std::string records = numberedRecords(TABLE_CAPACITY, 1);
  std::string expectedConsole;
  for (const char* extra : {"99999   5.000\n", "\n\n99999   5.000\n"}) {
    writeWholeFile("recon.txt", records + extra);
    for (const int threads : {1, 2, 3}) {
      for (const std::size_t runBytes : {std::size_t{20000}, RECORD_RUN_BYTES}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads, runs of " << runBytes);
        WorkingTablesPtr tables = createWorkingTables();
        tables->cellCount = 1;
        TextInput input = TextInput::openFile("recon.txt");
        Console console = scriptedConsole("");
        RunEnd end = runEndOf([&] { loadRecords(input, *tables, console, 0, threads, runBytes); });
        EXPECT_EQ(end.exitStatus, ExitStatus::Stopped);
        EXPECT_FALSE(end.hasReport);
        if (expectedConsole.empty()) expectedConsole = consoleText(console);
        EXPECT_EQ(consoleText(console), expectedConsole);
        EXPECT_NE(expectedConsole.find("12000 records"), std::string::npos);
        EXPECT_EQ(tables->valueMatrix.at(1, 2), 0.0f);
      }
    }
  }
}

// A file of one record touches a page or two of the value matrix, not one per cell.
TEST(LoadRecords, FewRecordsTouchFewPages) {
  ScratchDirectory directory;
  const int cells = 11396;
  std::string text = "header\n 1500";
  for (int j = 1; j <= cells; ++j) text += "   1.500";
  writeWholeFile("recon.txt", text + "\n");
  WorkingTablesPtr tables = createWorkingTables();
  tables->cellCount = cells;
  TextInput input = TextInput::openFile("recon.txt");
  Console console = scriptedConsole("");
  loadRecords(input, *tables, console, text.size() + 1);
  ASSERT_EQ(tables->recordCount, 1);
  EXPECT_EQ(tables->valueMatrix.at(1, cells), 1.5f);
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(VALUE_MATRIX_BYTES / pageSize + 1);
  ASSERT_EQ(mincore(tables->valueMatrix.slots, VALUE_MATRIX_BYTES, resident.data()), 0);
  std::size_t residentPages = 0;
  for (unsigned char page : resident) residentPages += page & 1u;
  EXPECT_LE(residentPages, cells * sizeof(float) / pageSize + 2);
}

}  // namespace
}  // namespace gridharvest
