// The extract table: the writer's records, and reading them back: counts, years, rows into
// the table read back, short tables, capacity refusals, the reports for unreadable tables, the
// rows in batches.
#include "runformats/extracttable.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mapping.h"
#include "testing/console.h"
#include "testing/files.h"
#include "testing/scratch.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

using namespace testing;

// An extract table as the run writes it, through the writer's records: the counts, then
// list-style records.
std::string extractTable(int rows, int firstYear, int years, float (*value)(int row, int year)) {
  TextOutput out = TextOutput::memory();
  std::vector<int32_t> header;
  for (int k = 0; k < years; ++k) header.push_back(firstYear + k);
  writeExtractTableCounts(out, rows, years);
  writeExtractTableHeader(out, header);
  std::vector<float> values(static_cast<std::size_t>(years));
  for (int r = 1; r <= rows; ++r) {
    for (int k = 1; k <= years; ++k) values[static_cast<std::size_t>(k - 1)] = value(r, k);
    writeExtractTableRow(out, -100.0f - static_cast<float>(r), 40.0f + 0.5f * static_cast<float>(r),
                         values);
  }
  out.flush();
  return std::string(out.captured());
}

float distinctValue(int row, int year) {
  return static_cast<float>(row) + 0.01f * static_cast<float>(year);
}

class ReadBack : public ::testing::Test {
 protected:
  WorkingTablesPtr tables = createWorkingTables();
  ExtractTable table = extractTableOver(*tables);

  ExtractTableRefusal read(const std::string& text) {
    TextInput input = TextInput::fromText(text, "Gridharvest.out");
    return readExtractTable(input, table);
  }
  // The report that ends the run while reading `text`.
  RunEnd failure(const std::string& text) {
    return runEndOf([&] { read(text); });
  }
};

TEST_F(ReadBack, ThreeRowsOfFiftyOneYearsFillRowsAndYearPositions) {
  EXPECT_EQ(read(extractTable(3, 1900, 51, distinctValue)), ExtractTableRefusal::None);
  EXPECT_EQ(table.rowCount, 3);
  EXPECT_EQ(table.yearCount, 51);
  for (int k = 1; k <= 51; ++k) EXPECT_EQ(table.years[k - 1], 1899 + k);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(table.longitudes[r - 1], -100.0f - static_cast<float>(r));
    EXPECT_EQ(table.latitudes[r - 1], 40.0f + 0.5f * static_cast<float>(r));
    for (int k = 1; k <= 51; ++k) {
      // Six significant digits are written, so the value read back is the rounded one.
      EXPECT_NEAR(table.values.at(r, k), distinctValue(r, k), 5e-5f) << r << " " << k;
    }
  }
  EXPECT_EQ(table.values.at(4, 1), 0.0f);
  EXPECT_EQ(table.years[51], 0);
}

TEST_F(ReadBack, RowsBeyondOneBlockLandInTheirSlots) {
  // Rows are stored in groups; 37 rows cross two group boundaries and end inside a third.
  read(extractTable(37, 1850, 5, distinctValue));
  EXPECT_EQ(table.rowCount, 37);
  for (int r = 1; r <= 37; ++r) {
    for (int k = 1; k <= 5; ++k) {
      EXPECT_NEAR(table.values.at(r, k), distinctValue(r, k), 5e-5f) << r << " " << k;
    }
  }
  EXPECT_EQ(table.values.at(38, 1), 0.0f);
}

TEST_F(ReadBack, NullValuesAndSlashesKeepWhatTheSlotsHeld) {
  for (int r = 1; r <= 2; ++r) {
    for (int k = 1; k <= 3; ++k) table.values.at(r, k) = 40.0f + static_cast<float>(k);
  }
  read(" nrows =      2\n ncols =      5\n lon lat 1 2 3\n 1 2 ,, 5 NaN\n 3 4 6 /\n");
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.values.at(1, 1), 41.0f);
  EXPECT_EQ(table.values.at(1, 2), 5.0f);
  EXPECT_TRUE(std::isnan(table.values.at(1, 3)));
  EXPECT_EQ(table.values.at(2, 1), 6.0f);
  EXPECT_EQ(table.values.at(2, 2), 42.0f);
  EXPECT_EQ(table.values.at(2, 3), 43.0f);
}

TEST_F(ReadBack, MissingValuesComeBackAsTheMissingValue) {
  read(extractTable(2, 1850, 3, [](int, int year) { return year == 2 ? MISSING_VALUE : 1.5f; }));
  EXPECT_EQ(table.values.at(1, 2), MISSING_VALUE);
  EXPECT_EQ(table.values.at(2, 2), MISSING_VALUE);
  EXPECT_EQ(table.values.at(2, 3), 1.5f);
}

TEST_F(ReadBack, EmptyWindowGivesCoordinatesOnly) {
  read(extractTable(2, 0, 0, distinctValue));
  EXPECT_EQ(table.yearCount, 0);
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.longitudes[1], -102.0f);
  EXPECT_EQ(table.latitudes[1], 41.0f);
}

TEST_F(ReadBack, NoRowsReadsTheHeaderOnly) {
  read(extractTable(0, 1850, 2, distinctValue));
  EXPECT_EQ(table.rowCount, 0);
  EXPECT_EQ(table.yearCount, 2);
  EXPECT_EQ(table.years[1], 1851);
}

TEST_F(ReadBack, CountsComeFromColumnsNineToFifteenAlone) {
  // Labels of any kind before column 9; a digit after column 15 is not part of the count.
  read(
      "12345678      2999\nncols  =     3\n lon lat 1850\n"
      " 1 2 3\n 4 5 6\n");
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.yearCount, 1);
  EXPECT_EQ(table.values.at(2, 1), 6.0f);
}

TEST_F(ReadBack, ItemsMayRunOverLinesAndRowsStartOnFreshLines) {
  // The header's years go on over two lines; what follows the last value of a row on its line
  // is dropped, and the next row starts on the next line.
  read(
      " nrows =      2\n ncols =      4\n lon  lat 1850\n 1851\n"
      " -100 40 1.5\n 2.5 99 99\n -99,40.5,3.5,4.5\n");
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.years[1], 1851);
  EXPECT_EQ(table.values.at(1, 2), 2.5f);
  EXPECT_EQ(table.longitudes[1], -99.0f);
  EXPECT_EQ(table.values.at(2, 2), 4.5f);
}

TEST_F(ReadBack, TableCutShortHandsOnTheRowsReadInFull) {
  std::string text = extractTable(3, 1850, 2, distinctValue);
  text.erase(text.rfind('\n', text.size() - 2) + 1);  // drop the last row
  read(text);
  EXPECT_EQ(table.rowCount, 2);
  text += "  -103.000  41.5000  3.01000\n";  // the third row without its last value
  read(text);
  EXPECT_EQ(table.rowCount, 2);
}

TEST_F(ReadBack, CountsAboveCapacityAreRefusedBeforeAnythingIsRead) {
  EXPECT_EQ(read(" nrows =  12001\n ncols =      3\n lon lat 1850\n"),
            ExtractTableRefusal::TooManyRows);
  EXPECT_EQ(read(" nrows =      1\n ncols =  12003\n lon lat 1850\n"),
            ExtractTableRefusal::TooManyYears);
  EXPECT_EQ(table.rowCount, 0);
  EXPECT_EQ(table.years[0], 0);
  // 12000 itself fits: the table below just ends before its first row.
  EXPECT_EQ(read(" nrows =  12000\n ncols =      2\n lon lat\n"), ExtractTableRefusal::None);
  EXPECT_EQ(table.rowCount, 0);
}

TEST_F(ReadBack, TheLineAtFaultIsCountedForMessages) {
  TextInput input = TextInput::fromText(
      " nrows =      2\n ncols =      3\n lon lat 1850\n 1 2 3\n 4 x 6\n", "Gridharvest.out");
  runEndOf([&] { readExtractTable(input, table); });
  EXPECT_EQ(input.lineNumber(), 5);
}

TEST(ExtractTableStorage, ATableOfItsOwnStartsEmptyAndHoldsAFullTable) {
  ExtractTableStorage storage;
  ExtractTable table = storage.table();
  TextInput input = TextInput::fromText(extractTable(2, 1850, 3, distinctValue), "t");
  EXPECT_EQ(readExtractTable(input, table), ExtractTableRefusal::None);
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.years[2], 1852);
  EXPECT_EQ(table.latitudes[1], 41.0f);
  EXPECT_NEAR(table.value(2, 3), 2.03f, 5e-6f);
  EXPECT_EQ(table.yearRows(3)[1], table.value(2, 3));
}

struct FailureCase {
  const char* table;
  ReportKind kind;
};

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

}  // namespace
}  // namespace gridharvest

namespace gridharvest {
namespace {

// The rows of a table read on several threads are those read one by one, whatever the lines
// hold: plain numbers, items that only a list-style read takes, a row over two lines.
TEST(ReadBackInPieces, LinesOfEveryKindReadAsOneByOne) {
  const char* tables[] = {
      " nrows =      4\n ncols =      4\n lon lat 1 2\n 1 2 3 4\n 5,6,,8 9\n 2*7 NaN 1\n 1 2 3 4 "
      "x\n",
      " nrows =      3\n ncols =      4\n lon lat 1 2\n 1 2 3 4\n 5 6\n 7 8\n 9 10 11 12\n",
      " nrows =      3\n ncols =      1\n lon lat\n 1 2\n 3 4\n 5\n",
      " nrows =      3\n ncols =      4\n lon lat 1 2\n 1 2 3 4\n 5 6 7 x\n 9 10 11 12\n",
  };
  // The report a read ends the run with, -1 for none.
  auto endOf = [](TextInput& input, ExtractTable& table, int threads) {
    try {
      readExtractTable(input, table, threads);
    } catch (const RunEnd& end) {
      return static_cast<int>(end.kind);
    }
    return -1;
  };
  for (const char* text : tables) {
    SCOPED_TRACE(text);
    ExtractTableStorage oneByOne;
    ExtractTable expected = oneByOne.table();
    TextInput serial = TextInput::fromText(text, "t");
    const int serialEnd = endOf(serial, expected, 1);
    for (int threads : {2, 3}) {
      ExtractTableStorage storage;
      ExtractTable table = storage.table();
      TextInput input = TextInput::fromText(text, "t");
      EXPECT_EQ(endOf(input, table, threads), serialEnd);
      EXPECT_EQ(input.lineNumber(), serial.lineNumber());
      ASSERT_EQ(table.rowCount, expected.rowCount);
      for (int r = 1; r <= table.rowCount; ++r) {
        EXPECT_EQ(table.longitudes[r - 1], expected.longitudes[r - 1]);
        EXPECT_EQ(table.latitudes[r - 1], expected.latitudes[r - 1]);
        for (int k = 1; k <= table.yearCount; ++k) {
          EXPECT_EQ(std::bit_cast<uint32_t>(table.value(r, k)),
                    std::bit_cast<uint32_t>(expected.value(r, k)));
        }
      }
    }
  }
}

TEST(ReadBackInPieces, ThreadsAndRunsGiveTheRowsOfOneRead) {
  std::string text = " nrows =     40\n ncols =      5\n lon  lat 1 2 3\n";
  for (int r = 1; r <= 40; ++r) {
    const std::string row = std::to_string(r);
    text.append(" ").append(row).append(" -").append(row).append(" 1.5 ").append(row);
    text.append(".25 -2\n");
  }
  for (int threads : {1, 2, 3, 7}) {
    SCOPED_TRACE(threads);
    ExtractTableStorage storage;
    ExtractTable table = storage.table();
    TextInput input = TextInput::fromText(text, "t");
    EXPECT_EQ(readExtractTable(input, table, threads), ExtractTableRefusal::None);
    EXPECT_EQ(table.rowCount, 40);
    for (int r = 1; r <= 40; ++r) {
      EXPECT_EQ(table.latitudes[r - 1], static_cast<float>(-r));
      EXPECT_EQ(table.value(r, 2), static_cast<float>(r) + 0.25f);
      EXPECT_EQ(table.value(r, 3), -2.0f);
    }
  }
}

}  // namespace
}  // namespace gridharvest

namespace gridharvest {
namespace {

// The pages of the rows' year positions that a read brings in, over the first `slots` slots.
std::size_t residentPages(const float* values, std::size_t slots) {
  const std::size_t page = pageBytes();
  const std::size_t pages = (slots * sizeof(float) + page - 1) / page;
  std::vector<unsigned char> resident(pages);
  if (mincore(const_cast<float*>(values), pages * page, resident.data()) != 0) return SIZE_MAX;
  return static_cast<std::size_t>(
      std::count_if(resident.begin(), resident.end(), [](unsigned char bits) { return bits & 1; }));
}

// A table that announces far more rows than it holds touches the pages of the rows it holds,
// one a year position, not those of the rows it announces (12 a year position here).
TEST(ReadBackPages, RowsThatNeverCameTouchNoPage) {
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    ExtractTableStorage storage;
    ExtractTable table = storage.table();
    std::string text = " nrows =  12000\n ncols =   1002\n lon lat";
    for (int year = 1; year <= 1000; ++year) text += " 1";
    text += "\n";
    for (int row = 0; row < 2; ++row) {
      text += " 1 2";
      for (int year = 1; year <= 1000; ++year) text += " 0.5";
      text += "\n";
    }
    TextInput input = TextInput::fromText(text, "t");
    readExtractTable(input, table, threads);
    ASSERT_EQ(table.rowCount, 2);
    const std::size_t pages =
        residentPages(table.values.slots, static_cast<std::size_t>(TABLE_CAPACITY) * 1000);
    EXPECT_LE(pages, 1100u);
    EXPECT_GE(pages, 1000u);
  }
}

}  // namespace
}  // namespace gridharvest

namespace gridharvest {
namespace {

// What a read handed on: the rows read in full, each row's coordinates and values in row
// order, the first row and size of each batch delivered, and how the read ended (the report's
// kind, -1 for none) at which line.
struct HandedOn {
  std::vector<float> rows;
  std::vector<std::pair<int32_t, int32_t>> batches;
  int32_t rowCount = 0;
  int end = -1;
  int64_t line = 0;
};

HandedOn readAtOnce(TextInput& input) {
  HandedOn handed;
  ExtractTableStorage storage;
  ExtractTable table = storage.table();
  try {
    readExtractTable(input, table, 1);
  } catch (const RunEnd& end) {
    handed.end = static_cast<int>(end.kind);
  }
  handed.line = input.lineNumber();
  handed.rowCount = table.rowCount;
  for (int r = 1; r <= table.rowCount; ++r) {
    handed.rows.push_back(table.longitudes[r - 1]);
    handed.rows.push_back(table.latitudes[r - 1]);
    for (int k = 1; k <= table.yearCount; ++k) handed.rows.push_back(table.value(r, k));
  }
  return handed;
}

HandedOn readInBatches(TextInput& input, int32_t batchRows, int threads) {
  HandedOn handed;
  try {
    ExtractTableRows rows(input);
    // Each batch's rows as made, kept by the worker until the batch is delivered.
    std::vector<std::vector<float>> made(static_cast<std::size_t>(threads));
    rows.read(
        batchRows, threads,
        [&](std::size_t worker, const RowBatch& batch) {
          std::vector<float>& own = made[worker];
          own.clear();
          for (int32_t i = 0; i < batch.rows; ++i) {
            own.push_back(batch.longitudes[static_cast<std::size_t>(i)]);
            own.push_back(batch.latitudes[static_cast<std::size_t>(i)]);
            own.insert(own.end(), batch.rowValues(i), batch.rowValues(i) + batch.yearCount);
          }
        },
        [&](std::size_t worker, const RowBatch& batch) {
          handed.batches.emplace_back(batch.firstRow, batch.rows);
          handed.rows.insert(handed.rows.end(), made[worker].begin(), made[worker].end());
        });
    handed.rowCount = rows.rowCount();
  } catch (const RunEnd& end) {
    handed.end = static_cast<int>(end.kind);
  }
  handed.line = input.lineNumber();
  return handed;
}

// Bit for bit, so that a NaN equals itself.
std::vector<uint32_t> bitsOf(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (const float value : values) bits.push_back(std::bit_cast<uint32_t>(value));
  return bits;
}

// Rows of plain numbers, then a row of the given text, then (`after`) more plain rows: the
// batches before the odd line are read side by side, the rest one by one from its batch on.
std::string tableAround(const std::string& odd, int32_t announced, bool after = true) {
  std::string text = " nrows = ";
  text.append(std::to_string(announced)).append("\n ncols =      5\n lon lat 1 2 3\n");
  for (int r = 1; r <= 23; ++r) {
    text.append(" ").append(std::to_string(r)).append(".5 -").append(std::to_string(r));
    text.append(" 1.25 ").append(std::to_string(r * 3)).append(" -0.5\n");
  }
  text.append(odd);
  for (int r = 30; after && r <= 45; ++r)
    text.append(" ").append(std::to_string(r)).append(" 1 2 3 4\n");
  return text;
}

using ReadRowsInBatches = ScratchDirectoryTest;

// The rows handed on batch by batch are those of a read of the whole table one by one, for
// every batch size and thread count, from a text and from a file: lines of every kind, the
// reports and the lines they name.
TEST_F(ReadRowsInBatches, HandOnTheRowsOfAReadOfTheWholeTable) {
  const std::string tables[] = {
      tableAround("", 39),
      tableAround(" 7 8 9 10 11 trailing words\n", 40),
      tableAround(" 7 8\n 9 10 11\n", 40),                            // a row over two lines
      tableAround(" 7,8,,9 2*3\n", 40),                               // null items and repeats
      tableAround(" 7 8 NaN\t-inf 1\r\n", 40),                        // TAB, carriage return, NaN
      tableAround("\n 7 8 9 10 11\n", 40),                            // a blank line
      tableAround(" 7 8 9 x 11\n", 40),                               // an unreadable item
      tableAround("", 60),                                            // cut short after whole rows
      tableAround("", 39).substr(0, tableAround("", 39).size() - 6),  // cut inside a row
      tableAround(" 7 8 9 10 11", 24, false),  // a last line without a line feed
      " nrows =      3\n ncols =      2\n lon lat\n 1 2\n 3 4\n 5 6\n",  // no years
      " nrows =      0\n ncols =      4\n lon lat 1 2\n",
  };
  for (const std::string& text : tables) {
    SCOPED_TRACE(text);
    TextInput whole = TextInput::fromText(text, "t");
    const HandedOn expected = readAtOnce(whole);
    writeWholeFile("t", text);
    for (const bool fromFile : {false, true}) {
      for (const int32_t batchRows : {1, 4, 7, 100}) {
        for (const int threads : {1, 2, 5}) {
          SCOPED_TRACE(::testing::Message() << (fromFile ? "file" : "text") << ", batches of "
                                            << batchRows << " on " << threads << " threads");
          TextInput input = fromFile ? TextInput::openFile("t") : TextInput::fromText(text, "t");
          const HandedOn handed = readInBatches(input, batchRows, threads);
          EXPECT_EQ(handed.end, expected.end);
          EXPECT_EQ(handed.line, expected.line);
          if (expected.end != -1) continue;
          EXPECT_EQ(handed.rowCount, expected.rowCount);
          EXPECT_EQ(bitsOf(handed.rows), bitsOf(expected.rows));
          // Whole batches in row order, the last one cut short where the rows end.
          int32_t next = 1;
          for (const auto& [first, rows] : handed.batches) {
            EXPECT_EQ(first, next);
            EXPECT_TRUE(rows == batchRows || first + rows - 1 == handed.rowCount);
            next = first + rows;
          }
          EXPECT_EQ(next - 1, handed.rowCount);
        }
      }
    }
  }
}

TEST_F(ReadRowsInBatches, NoBatchAtOrAfterAnUnreadableLineIsDelivered) {
  TextInput input = TextInput::fromText(tableAround(" 7 8 9 x 11\n", 40), "t");
  const HandedOn handed = readInBatches(input, 4, 3);
  EXPECT_EQ(handed.end, static_cast<int>(ReportKind::UnreadableRecord));
  EXPECT_EQ(handed.line, 3 + 24);
  ASSERT_FALSE(handed.batches.empty());
  EXPECT_EQ(handed.batches.back().first + handed.batches.back().second - 1, 20);
}

TEST_F(ReadRowsInBatches, RowsCanBeReadAgainAndTheInputGoesOnAfterThem) {
  const std::string text = tableAround("", 23, false) + "after the table\n";
  writeWholeFile("t", text);
  TextInput input = TextInput::openFile("t");
  ExtractTableRows rows(input);
  EXPECT_EQ(rows.announcedRows(), 23);
  EXPECT_EQ(rows.years(), (std::vector<int32_t>{1, 2, 3}));
  int32_t seen = 0;
  const auto count = [&](std::size_t, const RowBatch& batch) { seen += batch.rows; };
  rows.read(
      5, 2, [](std::size_t, const RowBatch&) {}, count);
  EXPECT_EQ(seen, 23);
  EXPECT_EQ(input.lineNumber(), 3 + 23);
  std::string_view line;
  ASSERT_TRUE(input.nextLine(line));
  EXPECT_EQ(line, "after the table");
}

// Regression: a batch that had cut its lines handed the cutting on to the next after the
// reading had stopped, overwriting the stop, and a batch after it waited forever for lines that
// no thread would cut. Batch 1 is held just after its lines are cut until batch 0's delivery
// fails: batch 2 is cut and read meanwhile, and the reading ends with the failure.
TEST_F(ReadRowsInBatches, ABatchHeldAfterItsCutKeepsNoneWaitingWhenTheReadingStops) {
  TextInput input = TextInput::fromText(tableAround("", 23, false), "t");
  ExtractTableRows rows(input);
  constexpr auto PATIENCE = std::chrono::seconds(20);  // against a hang, never reached
  std::mutex lock;
  std::condition_variable changed;
  bool oneHeld = false;
  bool twoCut = false;
  bool failed = false;
  bool heldInVain = false;   // the failure never came
  bool twoNeverCut = false;  // batch 2 waited for the held batch
  rows.setCutHook([&](int32_t batch) {
    std::unique_lock<std::mutex> hold(lock);
    if (batch == 1) {
      oneHeld = true;
      changed.notify_all();
      heldInVain = !changed.wait_for(hold, PATIENCE, [&] { return failed; });
    } else if (batch == 2) {
      twoCut = true;
      changed.notify_all();
    }
  });
  struct DeliveryFailed {};
  std::vector<int32_t> delivered;
  EXPECT_THROW(rows.read(
                   1, 3, [](std::size_t, const RowBatch&) {},
                   [&](std::size_t, const RowBatch& batch) {
                     std::unique_lock<std::mutex> hold(lock);
                     delivered.push_back(batch.firstRow);
                     twoNeverCut =
                         !changed.wait_for(hold, PATIENCE, [&] { return oneHeld && twoCut; });
                     failed = true;
                     changed.notify_all();
                     throw DeliveryFailed{};
                   }),
               DeliveryFailed);
  EXPECT_FALSE(twoNeverCut);
  EXPECT_FALSE(heldInVain);
  EXPECT_EQ(delivered, std::vector<int32_t>{1});
}

TEST(ReadRowsInBatchesCounts, CountsAboveCapacityAreRefusedBeforeTheYears) {
  for (const char* counts :
       {" nrows =  12001\n ncols =      4\n", " nrows =      1\n ncols =  12003\n"}) {
    TextInput input = TextInput::fromText(std::string(counts) + " lon lat x\n", "t");
    const ExtractTableRows rows(input);
    EXPECT_NE(rows.refusal(), ExtractTableRefusal::None);
    EXPECT_EQ(input.lineNumber(), 2);
  }
}

// A file cut below pages that were mapped: asking for them says so, where reading them would
// end the process.
TEST_F(ReadRowsInBatches, PagesOfAFileCutSinceItWasMappedAreRefused) {
  writeWholeFile("t", std::string(std::size_t{3} << 20, 'x'));
  TextInput input = TextInput::openFile("t");
  std::string_view rest;
  ASSERT_TRUE(input.restInPlace(rest));
  ASSERT_EQ(rest.size(), std::size_t{3} << 20);
  EXPECT_TRUE(input.populateRest(0, rest.size()));
  ASSERT_EQ(::truncate("t", 4096), 0);
  EXPECT_TRUE(input.populateRest(0, 4096));
#if defined(MADV_POPULATE_READ)
  EXPECT_FALSE(input.populateRest(0, rest.size()));
#endif
}

}  // namespace
}  // namespace gridharvest

namespace gridharvest {
namespace {

using namespace testing;

// The table as its writer writes it, or refused: each ILLEGAL text raises its fault at its
// line, read into a table on one thread and on three, and row batch by row batch, batches of
// 1 and 16 rows; each LEGAL text reads as list-style input reads it.
TEST(ReadAsWritten, RefusesWhatTheWriterNeverWritesAtItsLine) {
  using Kind = TableFault::Kind;
  const std::string counts = " nrows =      2\n ncols =      4\n";
  const std::string header = " lon  lat   1850  1851\n";
  const std::string row1 = "  -100.000  40.0000  1.50000 -99.9990\n";
  const std::string row2 = "  -99.5000  40.0000 -2.25000  0.100000\n";
  const struct {
    const char* what;
    std::string text;
    Kind kind;
    int64_t line;
    int32_t count;  // the count announced or the items found
  } illegal[] = {
      {"a row count below 0", " nrows =     -1\n ncols =      4\n" + header, Kind::NegativeRows, 1,
       -1},
      {"a column count below 2", " nrows =      2\n ncols =      1\n" + header, Kind::TooFewColumns,
       2, 1},
      {"no rows announced, two there", " nrows =      0\n ncols =      4\n" + header + row1 + row2,
       Kind::RowPastTheCount, 4, 0},
      {"a row past the count", counts + header + row1 + row2 + row1, Kind::RowPastTheCount, 6, 2},
      {"a row past blank lines", counts + header + row1 + row2 + "\n   \n" + row2,
       Kind::RowPastTheCount, 8, 2},
      {"a year fewer in the header", counts + " lon  lat   1850\n" + row1 + row2, Kind::TooFewItems,
       3, 3},
      {"a year more in the header", counts + " lon  lat   1850  1851  1852\n" + row1 + row2,
       Kind::TooManyItems, 3, 5},
      {"a value more", counts + header + row1 + "  -99.5 40.0 1.0 2.0 3.0\n", Kind::TooManyItems, 5,
       5},
      {"a word after the values", counts + header + "  -100.0 40.0 1.0 2.0 x\n" + row2,
       Kind::TooManyItems, 4, 5},
      {"a value fewer", counts + header + row1 + "  -99.5 40.0 1.0\n", Kind::TooFewItems, 5, 3},
      {"a row over two lines", counts + header + "  -100.0 40.0\n 1.0 2.0\n" + row2,
       Kind::TooFewItems, 4, 2},
      {"a blank line for a row", counts + header + "\n" + row1 + row2, Kind::TooFewItems, 4, 0},
  };
  for (const auto& c : illegal) {
    SCOPED_TRACE(c.what);
    auto expectFault = [&](auto read) {
      try {
        read();
        ADD_FAILURE() << "read without a fault";
      } catch (const TableFault& fault) {
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.line, c.line);
        EXPECT_EQ(fault.count, c.count);
      }
    };
    for (const int threads : {1, 3}) {
      WorkingTablesPtr tables = createWorkingTables();
      ExtractTable table = extractTableOver(*tables);
      TextInput input = TextInput::fromText(c.text, "t");
      expectFault([&] { readExtractTable(input, table, threads, TableRules::AsWritten); });
    }
    for (const int32_t batchRows : {1, 16}) {
      TextInput input = TextInput::fromText(c.text, "t");
      expectFault([&] {
        ExtractTableRows rows(input, NullItems::Zero, TableRules::AsWritten);
        rows.read(
            batchRows, 2, [](std::size_t, const RowBatch&) {}, [](std::size_t, const RowBatch&) {});
      });
    }
  }

  const struct {
    const char* what;
    std::string text;
  } legal[] = {
      {"as written", counts + header + row1 + row2},
      {"blank lines after the rows", counts + header + row1 + row2 + "\n  \n"},
      {"commas and a repeat count", counts + header + row1 + "  -99.5,40.0,2*0.5\n"},
      {"no years", " nrows =      1\n ncols =      2\n lon  lat\n  -100.0 40.0\n"},
      {"no rows", " nrows =      0\n ncols =      4\n" + header},
  };
  for (const auto& c : legal) {
    SCOPED_TRACE(c.what);
    for (const int threads : {1, 3}) {
      WorkingTablesPtr strictTables = createWorkingTables();
      WorkingTablesPtr plainTables = createWorkingTables();
      ExtractTable strict = extractTableOver(*strictTables);
      ExtractTable plain = extractTableOver(*plainTables);
      TextInput strictInput = TextInput::fromText(c.text, "t");
      TextInput plainInput = TextInput::fromText(c.text, "t");
      EXPECT_EQ(readExtractTable(strictInput, strict, threads, TableRules::AsWritten),
                ExtractTableRefusal::None);
      readExtractTable(plainInput, plain, threads);
      ASSERT_EQ(strict.rowCount, plain.rowCount);
      ASSERT_EQ(strict.yearCount, plain.yearCount);
      for (int r = 1; r <= strict.rowCount; ++r) {
        EXPECT_EQ(strict.longitudes[r - 1], plain.longitudes[r - 1]);
        for (int k = 1; k <= strict.yearCount; ++k)
          EXPECT_EQ(strict.value(r, k), plain.value(r, k));
      }
    }
  }
}

}  // namespace
}  // namespace gridharvest
