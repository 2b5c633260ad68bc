#include "series/reconstruction.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "textio/report.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace gridharvest {

namespace {

// Records are parsed into a block of record rows and then stored cell by cell. Storing a record
// straight into the value matrix would write one slot into each cell series, 48 KB apart,
// touching as many pages as there are cells for every record; storing a block gives each cell
// series a run of BLOCK_RECORDS slots per pass instead. Every return to a cell series costs a
// miss in the address translation cache, so the block is large: 128 records by up to 12000
// cells (6 MB), written once and read once per pass.
constexpr int BLOCK_RECORDS = 128;

constexpr std::uintptr_t PAGE_BYTES = 4096;

// The first write to a fresh page of the value matrix costs a page fault, several microseconds
// under virtualisation, and a cell series of 2000 records spans three pages: for 11000 cells
// that is more than the whole parsing. Asking the system to provide the fresh pages of a run of
// slots in one call costs a fraction of that. Pages already present are left as they are; a
// system that does not know the request leaves the work to the page faults.
void prepareSlots(const float* begin, const float* end, bool seriesStart) {
#ifdef MADV_POPULATE_WRITE
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const auto last = reinterpret_cast<std::uintptr_t>(end);
  // Pages that hold slots of earlier blocks are present already: only those that begin inside
  // the run are fresh, except at the start of the series.
  const std::uintptr_t from =
      seriesStart ? first & ~(PAGE_BYTES - 1) : (first + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1);
  const std::uintptr_t to = (last + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)begin, (void)end, (void)seriesStart;
#endif
}

bool isBlankLine(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

// Records on their way from the text into the cell series: parsed record by record into the
// block (record r of the block holds its values at values(r)), then stored cell by cell.
class RecordBlock {
 public:
  RecordBlock(ValueMatrix& matrix, int cellCount)
      : matrix_(matrix),
        cellCount_(cellCount),
        // Rows a whole number of cache lines plus one apart: the rows read together in store()
        // then fall into different cache sets.
        stride_((static_cast<std::size_t>(cellCount) + 15) / 16 * 16 + 16),
        // One buffer per load, like the file buffer of the input: nothing per record.
        values_(new float[std::size_t{BLOCK_RECORDS} * stride_]) {}

  float* values(int record) { return values_.get() + static_cast<std::size_t>(record) * stride_; }

  // The number of records the file is expected to hold, so that the pages of every cell series
  // are requested in one call per cell instead of one per block.
  void expect(int records) { expected_ = std::min(records, TABLE_CAPACITY); }

  // Stores records [0, count) of the block as records first .. first + count - 1.
  void store(int count, int first);

 private:
  void prepare(int upTo);

  ValueMatrix& matrix_;
  int cellCount_;
  std::size_t stride_;
  std::unique_ptr<float[]> values_;
  int expected_ = 0;
  int prepared_ = 0;  // records whose pages are requested in every cell series
};

// Requests the pages of every cell series up to record `upTo`, or to the expected records.
void RecordBlock::prepare(int upTo) {
  if (upTo <= prepared_) return;
  const int target = std::max(upTo, expected_);
  for (int cell = 1; cell <= cellCount_; ++cell) {
    const float* series = matrix_.series(cell);
    prepareSlots(series + prepared_, series + target, prepared_ == 0);
  }
  prepared_ = target;
}

void RecordBlock::store(int count, int first) {
  prepare(first + count - 1);
  const std::size_t stride = stride_;
  const float* block = values_.get();
  int cell = 1;
#if defined(__SSE2__)
  // Four cells by four records at a time, turned around in registers.
  for (; cell + 3 <= cellCount_; cell += 4) {
    float* target[4];
    for (int k = 0; k < 4; ++k) target[k] = matrix_.series(cell + k) + (first - 1);
    const float* source = block + (cell - 1);
    int r = 0;
    for (; r + 4 <= count; r += 4) {
      const float* row = source + static_cast<std::size_t>(r) * stride;
      __m128 a = _mm_loadu_ps(row);
      __m128 b = _mm_loadu_ps(row + stride);
      __m128 c = _mm_loadu_ps(row + 2 * stride);
      __m128 d = _mm_loadu_ps(row + 3 * stride);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(target[0] + r, a);
      _mm_storeu_ps(target[1] + r, b);
      _mm_storeu_ps(target[2] + r, c);
      _mm_storeu_ps(target[3] + r, d);
    }
    for (; r < count; ++r) {
      const float* row = source + static_cast<std::size_t>(r) * stride;
      for (int k = 0; k < 4; ++k) target[k][r] = row[k];
    }
  }
#endif
  for (; cell <= cellCount_; ++cell) {
    float* target = matrix_.series(cell) + (first - 1);
    const float* source = block + (cell - 1);
    for (int r = 0; r < count; ++r) target[r] = source[static_cast<std::size_t>(r) * stride];
  }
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
    if (++held == BLOCK_RECORDS) {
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
