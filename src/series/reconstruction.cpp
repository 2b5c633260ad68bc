#include "series/reconstruction.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "tables/matrixstore.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

bool isBlankLine(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

FieldStatus readRecordLine(std::string_view line, int cellCount, int32_t& year, float* values) {
  FieldCursor fields(line);
  FieldStatus status = parseIntegerField(fields.take(YEAR_WIDTH), year);
  if (status != FieldStatus::Ok) return status;
  return fields.takeReals(VALUE_WIDTH, VALUE_DECIMALS,
                          std::span<float>(values, static_cast<std::size_t>(cellCount)));
}

void loadRecords(TextInput& input, WorkingTables& tables, Console& console,
                 std::size_t expectedBytes) {
  std::string_view line;
  if (!input.nextLine(line)) raiseReport(ReportKind::PastEndOfFile, Operation::Read, input.name());

  const int cellCount = tables.cellCount;
  const std::size_t completeRecord = YEAR_WIDTH + VALUE_WIDTH * static_cast<std::size_t>(cellCount);
  RecordBlock block(tables.valueMatrix, cellCount);
  int stored = 0;        // records already in the value matrix
  int held = 0;          // records parsed into the block, not stored yet
  int pendingBlank = 0;  // blank lines that are records only if a record line follows them

  auto takeRecord = [&](std::string_view text) {
    const int record = stored + held + 1;
    if (record > TABLE_CAPACITY) refuseCapacity(console, input.name(), "records");
    if (readRecordLine(text, cellCount, tables.yearAxis[record], block.values(held)) !=
        FieldStatus::Ok) {
      reportReadError(console, tables.options.reconstructionFileName, record);
    }
    if (++held == RecordBlock::RECORDS) {
      block.store(held, stored + 1);
      stored += held;
      held = 0;
    }
  };

  // A line too long to read is an unreadable record, reported under its record number.
  auto nextRecordLine = [&]() {
    try {
      return input.nextLine(line);
    } catch (const RunEnd& end) {
      if (end.kind != ReportKind::UnreadableRecord) throw;
      const int record = stored + held + pendingBlank + 1;
      if (record > TABLE_CAPACITY) refuseCapacity(console, input.name(), "records");
      reportReadError(console, tables.options.reconstructionFileName, record);
    }
  };
  while (nextRecordLine()) {
    if (isBlankLine(line)) {
      ++pendingBlank;
      continue;
    }
    // Records of one atlas are lines of one length: a first complete record tells how many
    // the file holds. A wrong guess costs memory or time, never values.
    if (stored + held == 0 && line.size() >= completeRecord && expectedBytes > 0) {
      block.expect(static_cast<int>(
          std::min<std::size_t>(expectedBytes / (line.size() + 1), TABLE_CAPACITY)));
    }
    // A blank line followed by a record line is a record of year 0 with every value 0.
    for (; pendingBlank > 0; --pendingBlank) takeRecord({});
    takeRecord(line);
  }
  if (held > 0) block.store(held, stored + 1);
  tables.recordCount = stored + held;
}

TextOutput loadReconstructionFile(WorkingTables& tables, Console& console) {
  const std::string_view name = trimmedName(tables.options.reconstructionFileName);
  TextInput input = TextInput::openFile(name);
  setName(tables.outputFileName, EXTRACT_TABLE_NAME);
  TextOutput extractTable = TextOutput::openFile(trimmedName(tables.outputFileName));
  std::error_code unknownSize;
  const std::uintmax_t bytes = std::filesystem::file_size(std::string(name), unknownSize);
  loadRecords(input, tables, console, unknownSize ? 0 : static_cast<std::size_t>(bytes));
  input.close();
  return extractTable;
}

}  // namespace gridharvest
