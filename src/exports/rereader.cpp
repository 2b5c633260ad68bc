#include "exports/rereader.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "textio/fixedread.h"
#include "textio/listread.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

// Lines 1 and 2 hold their count within columns 9 to 15; the writer puts it in 10 to 15.
constexpr int COUNT_COLUMN = 9;
constexpr int COUNT_WIDTH = 7;
// The words lon and lat of the header record are taken as texts of this length and dropped.
constexpr int WORD_LENGTH = 4;

int32_t readCount(TextInput& table) {
  std::string_view line;
  if (!table.nextLine(line)) raiseReport(ReportKind::PastEndOfFile, Operation::Read, table.name());
  FieldCursor fields(line);
  fields.skipToColumn(COUNT_COLUMN);
  int32_t count = 0;
  if (parseIntegerField(fields.take(COUNT_WIDTH), count) != FieldStatus::Ok) {
    raiseReport(ReportKind::UnreadableRecord, Operation::Read, table.name());
  }
  return count;
}

void reportNoFrames(Console& console, const TextInput& table, std::string_view what) {
  announceCapacityExceeded(console, table.name(), what);
  console.output.text("; no animation frames are written.").newRecord();
}

// The header record: the two words, then the years.
void readYears(TextInput& table, WorkingTables& tables, int32_t yearCount) {
  ListRead read(table);
  char word[WORD_LENGTH];
  requireItem(read.text(word), table);
  requireItem(read.text(word), table);
  for (int32_t position = 1; position <= yearCount; ++position) {
    requireItem(read.integer(tables.yearAxis[position]), table);
  }
}

// Rows go to the value matrix in blocks: row r of year position k lies next to row r + 1, so a
// block of 16 rows fills one cache line per year position, where row by row every value would
// land on a page of its own and miss the address translation cache. A block is read into a
// buffer laid out as the matrix is, 16 rows per year position, and then copied line by line.
constexpr int32_t BLOCK_ROWS = 16;

// Marks a value the read left alone (a null value, or one after a slash), which keeps what the
// matrix held before. A NaN with this payload is never read: "NaN" reads as the plain one.
constexpr uint32_t UNTOUCHED = 0x7fc0beefu;

// One row, in a read of its own: its coordinates into GridTable slot `row`, its values into
// column `slot` of the block. False when the table ends before the row is complete.
bool readRow(TextInput& table, WorkingTables& tables, int32_t row, int32_t yearCount, float* block,
             int32_t slot) {
  ListRead read(table);
  auto take = [&table](ListStatus status) {
    if (status == ListStatus::EndOfInput) return false;
    requireItem(status, table);
    return true;
  };
  if (!take(read.real(tables.gridTable.longitude[row]))) return false;
  if (!take(read.real(tables.gridTable.latitude[row]))) return false;
  float* value = block + slot;
  for (int32_t position = 0; position < yearCount; ++position, value += BLOCK_ROWS) {
    if (!take(read.real(*value))) return false;
  }
  return true;
}

void storeBlock(const float* block, int32_t firstRow, int32_t rows, int32_t yearCount,
                ValueMatrix& matrix) {
  for (int32_t position = 1; position <= yearCount; ++position, block += BLOCK_ROWS) {
    float* column = &matrix.at(firstRow, position);
    for (int32_t row = 0; row < rows; ++row) {
      if (std::bit_cast<uint32_t>(block[row]) != UNTOUCHED) column[row] = block[row];
    }
  }
}

// The first write to a fresh page of the matrix costs a page fault; asking for the pages of each
// year position's rows in one call is much cheaper. A system that does not know the request
// leaves the work to the page faults.
void prepareColumns(ValueMatrix& matrix, int32_t rows, int32_t yearCount) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t PAGE = 4096;
  for (int32_t position = 1; position <= yearCount && rows > 0; ++position) {
    const auto first = reinterpret_cast<std::uintptr_t>(&matrix.at(1, position));
    const auto last = reinterpret_cast<std::uintptr_t>(&matrix.at(rows, position) + 1);
    const std::uintptr_t from = first & ~(PAGE - 1);
    madvise(reinterpret_cast<void*>(from), last - from, MADV_POPULATE_WRITE);
  }
#else
  (void)matrix, (void)rows, (void)yearCount;
#endif
}

}  // namespace

ExtractTableContent readExtractTable(TextInput& table, WorkingTables& tables, Console& console) {
  ExtractTableContent content{false, 0, 0};
  int32_t announcedRows = readCount(table);
  int32_t columnCount = readCount(table);
  content.yearCount = columnCount - 2;
  if (announcedRows > TABLE_CAPACITY || content.yearCount > TABLE_CAPACITY) {
    reportNoFrames(console, table, announcedRows > TABLE_CAPACITY ? "rows" : "years");
    content.refused = true;
    return content;
  }
  readYears(table, tables, content.yearCount);
  const auto blockSlots = static_cast<std::size_t>(std::max(content.yearCount, 0)) * BLOCK_ROWS;
  auto block = std::make_unique_for_overwrite<float[]>(blockSlots);
  prepareColumns(tables.valueMatrix, announcedRows, content.yearCount);
  // A table cut short after it was written holds fewer rows than announced: the rows read are
  // the table, so no row goes on with what the slots held before.
  bool complete = true;
  while (complete && content.rowCount < announcedRows) {
    const int32_t firstRow = content.rowCount + 1;
    std::fill_n(block.get(), blockSlots, std::bit_cast<float>(UNTOUCHED));
    int32_t rows = 0;
    while (rows < BLOCK_ROWS && firstRow + rows <= announcedRows) {
      complete = readRow(table, tables, firstRow + rows, content.yearCount, block.get(), rows);
      if (!complete) break;
      ++rows;
    }
    storeBlock(block.get(), firstRow, rows, content.yearCount, tables.valueMatrix);
    content.rowCount += rows;
  }
  return content;
}

}  // namespace gridharvest
