#include "series/reconstruction.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "textio/report.h"

namespace gridharvest {

namespace {

// Records are parsed into a small row-per-record block and then stored cell by cell. Storing a
// record straight into the value matrix would write one slot into each cell series, 48 KB
// apart, touching as many pages as there are cells for every record; storing a block gives each
// cell series a run of BLOCK_RECORDS slots (two cache lines) per pass instead. The block of
// 32 records by up to 12000 cells (1.5 MB) stays in the second-level cache.
constexpr int BLOCK_RECORDS = 32;

// The general walk of a record: the field cursor applies the comma rule (a comma inside a
// numeric field ends it, and the next field starts after it).
FieldStatus readRecordFields(std::string_view line, int cellCount, int32_t& year, float* values) {
  FieldCursor fields(line);
  FieldStatus status = parseIntegerField(fields.take(YEAR_WIDTH), year);
  for (int cell = 0; cell < cellCount && status == FieldStatus::Ok; ++cell) {
    status = parseRealField(fields.take(VALUE_WIDTH), VALUE_DECIMALS, values[cell]);
  }
  return status;
}

bool isBlankLine(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

// Copies records [0, count) of the block (record r's values at block[r * cellCount]) into the
// cell series of the value matrix, starting at record index `firstRecord`.
void storeBlock(const float* block, int count, int cellCount, int firstRecord,
                ValueMatrix& matrix) {
  const auto stride = static_cast<std::size_t>(cellCount);
  const auto records = static_cast<std::size_t>(count);
  for (int cell = 1; cell <= cellCount; ++cell) {
    float* target = matrix.series(cell) + (firstRecord - 1);
    const float* source = block + (cell - 1);
    for (std::size_t r = 0; r < records; ++r) target[r] = source[r * stride];
  }
}

}  // namespace

FieldStatus readRecordLine(std::string_view line, int cellCount, int32_t& year, float* values) {
  if (line.find(',') != std::string_view::npos) {
    return readRecordFields(line, cellCount, year, values);
  }
  // Without a comma every field lies at its fixed columns: cell j at 8j - 2 to 8j + 5.
  FieldStatus status = parseIntegerField(line.substr(0, YEAR_WIDTH), year);
  if (status != FieldStatus::Ok) return status;
  const std::size_t rest = line.size() > YEAR_WIDTH ? line.size() - YEAR_WIDTH : 0;
  const int whole = std::min(cellCount, static_cast<int>(rest / VALUE_WIDTH));
  const char* field = line.data() + YEAR_WIDTH;
  for (int cell = 0; cell < whole; ++cell, field += VALUE_WIDTH) {
    status = parseRealField(std::string_view(field, VALUE_WIDTH), VALUE_DECIMALS, values[cell]);
    if (status != FieldStatus::Ok) return status;
  }
  // The line ends inside or before the remaining fields: what is left of it, then blanks.
  std::string_view tail = line.substr(
      std::min(line.size(), YEAR_WIDTH + static_cast<std::size_t>(whole) * VALUE_WIDTH));
  for (int cell = whole; cell < cellCount; ++cell) {
    status = parseRealField(tail, VALUE_DECIMALS, values[cell]);
    if (status != FieldStatus::Ok) return status;
    tail = {};
  }
  return status;
}

void loadRecords(TextInput& input, WorkingTables& tables, Console& console) {
  std::string_view line;
  if (!input.nextLine(line)) raiseReport(ReportKind::PastEndOfFile, Operation::Read, input.name());

  const int cellCount = tables.cellCount;
  const auto recordSize = static_cast<std::size_t>(std::max(cellCount, 1));
  // One block buffer per load, like the file buffer of the input: nothing is allocated per record.
  std::unique_ptr<float[]> block(new float[BLOCK_RECORDS * recordSize]);
  int stored = 0;        // records already in the value matrix
  int held = 0;          // records parsed into the block, not stored yet
  int pendingBlank = 0;  // blank lines that are records only if a record line follows them

  auto takeRecord = [&](std::string_view text) {
    const int record = stored + held + 1;
    if (record > TABLE_CAPACITY) refuseCapacity(console, input.name(), "records");
    float* values = block.get() + static_cast<std::size_t>(held) * recordSize;
    if (readRecordLine(text, cellCount, tables.yearAxis[record], values) != FieldStatus::Ok) {
      reportReadError(console, tables.options.reconstructionFileName, record);
    }
    if (++held == BLOCK_RECORDS) {
      storeBlock(block.get(), held, cellCount, stored + 1, tables.valueMatrix);
      stored += held;
      held = 0;
    }
  };

  while (input.nextLine(line)) {
    if (isBlankLine(line)) {
      ++pendingBlank;
      continue;
    }
    // A blank line followed by a record line is a record of year 0 with every value 0.
    for (; pendingBlank > 0; --pendingBlank) takeRecord({});
    takeRecord(line);
  }
  storeBlock(block.get(), held, cellCount, stored + 1, tables.valueMatrix);
  tables.recordCount = stored + held;
}

TextOutput loadReconstructionFile(WorkingTables& tables, Console& console) {
  TextInput input = TextInput::openFile(trimmedName(tables.options.reconstructionFileName));
  setName(tables.outputFileName, "Gridharvest.out");
  TextOutput extractTable = TextOutput::openFile(trimmedName(tables.outputFileName));
  loadRecords(input, tables, console);
  input.close();
  return extractTable;
}

}  // namespace gridharvest
