#include "series/reconstruction.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/threads.h"
#include "tables/matrixstore.h"
#include "tables/notices.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

// A raw line is blank when nothing but blanks, TABs and carriage returns make it up: blank
// once the TABs are expanded and the carriage returns dropped.
bool isBlankRaw(std::string_view line) {
  for (const char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// Parts of a run smaller than this are not worth a thread of their own.
constexpr std::size_t MINIMUM_PART_BYTES = std::size_t{64} << 10;

// One part of a run of record lines, handled on one thread.
struct LinePart {
  std::string_view text;
  int lines = 0;           // lines in the part
  int lastRecordLine = 0;  // its last line that is not blank, counted from 1; 0 when none
  int firstLine = 0;       // the record number of its first line
  int failedRecord = 0;    // the first record of the part that could not be read; 0 when none
};

// Counts the part's lines and finds its last line that is not blank.
void surveyPart(LinePart& part) {
  LineSplitter lines(part.text);
  for (std::string_view line; lines.next(line);) {
    ++part.lines;
    if (!isBlankRaw(line)) part.lastRecordLine = part.lines;
  }
}

// Reads the lines of the part numbered up to `lastRecord` into the year axis and, through the
// part's own block, into the value matrix. Stops at the first line that cannot be read.
void readPart(LinePart& part, int lastRecord, int cellCount, WorkingTables& tables,
              RecordBlock& block) {
  std::string scratch;
  LineSplitter lines(part.text);
  int held = 0;
  int record = part.firstLine;
  for (std::string_view raw; record <= lastRecord && lines.next(raw); ++record) {
    const std::string_view line = normaliseLine(raw, scratch);
    if (readRecordLine(line, cellCount, tables.yearAxis[record], block.values(held)) !=
        FieldStatus::Ok) {
      part.failedRecord = record;
      break;
    }
    if (++held == block.records()) {
      block.store(held, record - held + 1);
      held = 0;
    }
  }
  if (held > 0) block.store(held, record - held);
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
                 std::size_t expectedBytes, int threads, std::size_t runBytes) {
  std::string_view header;
  if (!input.nextLine(header)) {
    raiseReport(ReportKind::PastEndOfFile, Operation::Read, input.name());
  }
  if (threads <= 0) threads = threadCount();
  const int cellCount = tables.cellCount;
  ValueMatrix& matrix = tables.valueMatrix;
  std::vector<std::unique_ptr<RecordBlock>> blocks(static_cast<std::size_t>(threads));

  // Every line after the header is a record, blank ones too, except the blank lines after the
  // last line that is not blank. A blank line is therefore held back until a later line shows
  // it to be a record.
  int lines = 0;    // lines after the header read so far
  int records = 0;  // the records among them: up to the last line that is not blank
  bool laidOut = false;
  bool packed = false;  // the series lie `leading` slots apart, their pages requested at once
  int prepared = 0;     // records whose pages are requested, when not packed
  std::size_t consumed = header.size() + 1;
  std::string_view run;
  // A line too long to read is an unreadable record, reported under its record number: the
  // line after every line handed over so far.
  auto nextRun = [&]() {
    try {
      return input.nextLines(run, runBytes, threads);
    } catch (const RunEnd& end) {
      if (end.kind != ReportKind::UnreadableRecord) throw;
      const int record = lines + 1;
      if (record > TABLE_CAPACITY) refuseCapacity(console, input.name(), "records");
      reportReadError(console, tables.options.reconstructionFileName, record);
    }
  };
  while (nextRun()) {
    consumed += run.size();
    std::vector<LinePart> parts;
    for (std::string_view text : cutAtLines(run, threads, MINIMUM_PART_BYTES)) {
      parts.push_back(LinePart{.text = text});
    }
    runInParts(parts.size(), static_cast<int>(parts.size()), 1,
               [&](std::size_t, std::size_t begin, std::size_t end) {
                 for (std::size_t k = begin; k < end; ++k) surveyPart(parts[k]);
               });
    int runRecords = 0;  // the last line of the run that is not blank; 0 when none
    for (LinePart& part : parts) {
      part.firstLine = lines + 1;
      if (part.lastRecordLine > 0) runRecords = lines + part.lastRecordLine;
      lines += part.lines;
    }
    if (runRecords == 0) continue;  // blank lines only: records only if a record line follows
    const int lastStored = std::min(runRecords, TABLE_CAPACITY);

    // Room for the records of the run. The first time the series are packed by the record
    // count the file will give: known when the run is its end, else estimated from the size.
    if (!laidOut) {
      laidOut = true;
      int leading = TABLE_CAPACITY;
      if (input.exhausted()) {
        leading = lastStored;
      } else if (expectedBytes > consumed && lines > 0) {
        const std::size_t lineBytes =
            std::max<std::size_t>(1, run.size() / static_cast<std::size_t>(lines));
        const std::size_t more = (expectedBytes - consumed) / lineBytes + 2;
        leading = static_cast<int>(
            std::min<std::size_t>(TABLE_CAPACITY, static_cast<std::size_t>(lines) + more));
      }
      matrix.leading = std::max(leading, lastStored);
      packed = matrix.leading < TABLE_CAPACITY;
      if (packed) {
        populateSlots(
            matrix, 0,
            static_cast<std::size_t>(matrix.leading) * static_cast<std::size_t>(cellCount),
            threads);
      }
    } else if (packed && lastStored > matrix.leading) {
      // More records than expected: the series go back to the full capacity apart.
      setLeadingDimension(matrix, TABLE_CAPACITY, records, cellCount);
      packed = false;
      prepared = records;
    }
    if (!packed) {
      populateSeries(matrix, cellCount, prepared + 1, lastStored);
      prepared = std::max(prepared, lastStored);
    }

    // Blank lines held back from earlier runs are records now: year 0, every value 0.
    for (int record = records + 1; record < parts.front().firstLine && record <= lastStored;
         ++record) {
      tables.yearAxis[record] = 0;
      for (int cell = 1; cell <= cellCount; ++cell) matrix.at(record, cell) = 0.0f;
    }

    runInParts(
        parts.size(), static_cast<int>(parts.size()), 1,
        [&](std::size_t, std::size_t begin, std::size_t end) {
          for (std::size_t k = begin; k < end; ++k) {
            // A block as large as the part needs, up to the largest; kept for the
            // runs after this one unless one of them needs a larger.
            std::unique_ptr<RecordBlock>& block = blocks[k];
            if (!block || block->records() < std::min(parts[k].lines, RecordBlock::RECORDS)) {
              block = std::make_unique<RecordBlock>(matrix, cellCount, parts[k].lines);
            }
            readPart(parts[k], lastStored, cellCount, tables, *block);
          }
        });
    // The first failure in file order is the one reported: an unreadable record before a
    // record beyond the capacity, an earlier unreadable record before a later one.
    for (const LinePart& part : parts) {
      if (part.failedRecord > 0) {
        reportReadError(console, tables.options.reconstructionFileName, part.failedRecord);
      }
    }
    if (runRecords > TABLE_CAPACITY) refuseCapacity(console, input.name(), "records");
    records = runRecords;
  }
  tables.recordCount = records;
}

TextInput openReconstructionFile(const WorkingTables& tables) {
  return TextInput::openFile(trimmedName(tables.options.reconstructionFileName));
}

void loadReconstructionFile(TextInput& input, WorkingTables& tables, Console& console) {
  std::error_code unknownSize;
  const std::uintmax_t bytes = std::filesystem::file_size(input.name(), unknownSize);
  loadRecords(input, tables, console, unknownSize ? 0 : static_cast<std::size_t>(bytes));
  input.close();
}

}  // namespace gridharvest
