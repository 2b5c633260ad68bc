#include "exports/rereader.h"

#include <algorithm>
#include <cstdint>

#include "tables/matrixstore.h"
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

int32_t readCount(TextInput& input) {
  std::string_view line;
  if (!input.nextLine(line)) raiseReport(ReportKind::PastEndOfFile, Operation::Read, input.name());
  FieldCursor fields(line);
  fields.skipToColumn(COUNT_COLUMN);
  int32_t count = 0;
  if (parseIntegerField(fields.take(COUNT_WIDTH), count) != FieldStatus::Ok) {
    raiseReport(ReportKind::UnreadableRecord, Operation::Read, input.name());
  }
  return count;
}

// The header record: the two words, then the years.
void readYears(TextInput& input, ExtractTable& table) {
  ListRead read(input);
  char word[WORD_LENGTH];
  requireItem(read.text(word), input);
  requireItem(read.text(word), input);
  for (int32_t position = 1; position <= table.yearCount; ++position) {
    requireItem(read.integer(table.years[position - 1]), input);
  }
}

// One row, in a read of its own: its coordinates into row `row` of the table, its values into
// row `slot` of the block. False when the table ends before the row is complete.
bool readRow(TextInput& input, ExtractTable& table, int32_t row, RowBlock& block, int32_t slot) {
  ListRead read(input);
  auto take = [&input](ListStatus status) {
    if (status == ListStatus::EndOfInput) return false;
    requireItem(status, input);
    return true;
  };
  if (!take(read.real(table.longitudes[row - 1]))) return false;
  if (!take(read.real(table.latitudes[row - 1]))) return false;
  const int32_t yearCount = table.yearCount;
  for (int32_t position = 1; position <= yearCount; ++position) {
    if (!take(read.real(block.value(slot, position)))) return false;
  }
  return true;
}

// The rows of the table whose pages are left to come as the rows are stored: no more than a
// page per year position, which a request would not make cheaper.
constexpr int32_t ROWS_UNREQUESTED = 1024;

}  // namespace

ExtractTable extractTableOver(WorkingTables& tables) {
  // Rows by year positions, the full capacity apart, over what the loaded records left.
  setLeadingDimension(tables.valueMatrix, TABLE_CAPACITY, tables.recordCount, tables.cellCount);
  return ExtractTable{.rowCount = 0,
                      .yearCount = 0,
                      .years = &tables.yearAxis[1],
                      .longitudes = &tables.gridTable.longitude[1],
                      .latitudes = &tables.gridTable.latitude[1],
                      .values = tables.valueMatrix};
}

ExtractTableRefusal readExtractTable(TextInput& input, ExtractTable& table) {
  table.rowCount = 0;
  const int32_t announcedRows = readCount(input);
  table.announcedRows = announcedRows;
  const int32_t columnCount = readCount(input);
  table.yearCount = columnCount - 2;
  if (announcedRows > TABLE_CAPACITY) return ExtractTableRefusal::TooManyRows;
  if (table.yearCount > TABLE_CAPACITY) return ExtractTableRefusal::TooManyYears;
  readYears(input, table);
  RowBlock block(table.yearCount);
  // A table cut short after it was written holds fewer rows than announced: the rows read are
  // the table, so no row goes on with what the slots held before.
  bool complete = true;
  int32_t requested = ROWS_UNREQUESTED;
  while (complete && table.rowCount < announcedRows) {
    const int32_t firstRow = table.rowCount + 1;
    if (firstRow + RowBlock::ROWS > requested && requested < announcedRows) {
      // The pages of the next rows, requested in steps of growing size, each taken only once
      // the rows read so far have reached it: a table that announces more rows than it holds
      // gets no more pages requested than four times the rows it has.
      const int32_t next = std::min(announcedRows, requested * 4);
      populateSeries(table.values, table.yearCount, requested + 1, next);
      requested = next;
    }
    block.clear();
    int32_t rows = 0;
    while (rows < RowBlock::ROWS && firstRow + rows <= announcedRows) {
      complete = readRow(input, table, firstRow + rows, block, rows);
      if (!complete) break;
      ++rows;
    }
    block.store(table.values, firstRow, rows);
    table.rowCount += rows;
  }
  return ExtractTableRefusal::None;
}

std::string_view refusedCount(ExtractTableRefusal refusal) {
  return refusal == ExtractTableRefusal::TooManyRows ? "rows" : "years";
}

}  // namespace gridharvest
