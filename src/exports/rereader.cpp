#include "exports/rereader.h"

#include <algorithm>
#include <cstdint>

#include "tables/matrixstore.h"
#include "tables/notices.h"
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

// One row, in a read of its own: its coordinates into GridTable slot `row`, its values into
// row `slot` of the block. False when the table ends before the row is complete.
bool readRow(TextInput& table, WorkingTables& tables, int32_t row, int32_t yearCount,
             RowBlock& block, int32_t slot) {
  ListRead read(table);
  auto take = [&table](ListStatus status) {
    if (status == ListStatus::EndOfInput) return false;
    requireItem(status, table);
    return true;
  };
  if (!take(read.real(tables.gridTable.longitude[row]))) return false;
  if (!take(read.real(tables.gridTable.latitude[row]))) return false;
  for (int32_t position = 1; position <= yearCount; ++position) {
    if (!take(read.real(block.value(slot, position)))) return false;
  }
  return true;
}

// The rows of the table whose pages are left to come as the rows are stored: no more than a
// page per year position, which a request would not make cheaper.
constexpr int32_t ROWS_UNREQUESTED = 1024;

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
  // Rows by year positions, the full capacity apart, over what the loaded records left.
  setLeadingDimension(tables.valueMatrix, TABLE_CAPACITY, tables.recordCount, tables.cellCount);
  readYears(table, tables, content.yearCount);
  RowBlock block(content.yearCount);
  // A table cut short after it was written holds fewer rows than announced: the rows read are
  // the table, so no row goes on with what the slots held before.
  bool complete = true;
  int32_t requested = ROWS_UNREQUESTED;
  while (complete && content.rowCount < announcedRows) {
    const int32_t firstRow = content.rowCount + 1;
    if (firstRow + RowBlock::ROWS > requested && requested < announcedRows) {
      // The pages of the next rows, requested in steps of growing size, each taken only once
      // the rows read so far have reached it: a table that announces more rows than it holds
      // gets no more pages requested than four times the rows it has.
      const int32_t next = std::min(announcedRows, requested * 4);
      populateSeries(tables.valueMatrix, content.yearCount, requested + 1, next);
      requested = next;
    }
    block.clear();
    int32_t rows = 0;
    while (rows < RowBlock::ROWS && firstRow + rows <= announcedRows) {
      complete = readRow(table, tables, firstRow + rows, content.yearCount, block, rows);
      if (!complete) break;
      ++rows;
    }
    block.store(tables.valueMatrix, firstRow, rows);
    content.rowCount += rows;
  }
  return content;
}

}  // namespace gridharvest
