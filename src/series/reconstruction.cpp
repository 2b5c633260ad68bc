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

// The loading of the records after the header line, run after run: each run is surveyed,
// room is laid out for its records, the blank lines held back before it become records, and its
// lines are parsed.
class RecordLoader {
 public:
  RecordLoader(TextInput& input, WorkingTables& tables, Console& console, std::size_t expectedBytes,
               int threads, std::size_t runBytes, std::size_t headerBytes)
      : input_(input),
        tables_(tables),
        console_(console),
        expectedBytes_(expectedBytes),
        threads_(threads),
        runBytes_(runBytes),
        blocks_(static_cast<std::size_t>(threads)),
        consumed_(headerBytes) {}

  // Loads every run; the number of records.
  int loadRuns();

 private:
  bool nextRun(std::string_view& run);
  // Cuts `run` into parts, counts their lines on the threads and numbers each part's first
  // line; the run's last line that is not blank, counted from the header, or 0 when none.
  int survey(std::string_view run, std::vector<LinePart>& parts);
  void layOut(std::string_view run, int lastStored);
  void blankHeldRecords(int firstLine, int lastStored);
  void parse(std::vector<LinePart>& parts, int lastStored);

  TextInput& input_;
  WorkingTables& tables_;
  Console& console_;
  const std::size_t expectedBytes_;
  const int threads_;
  const std::size_t runBytes_;
  std::vector<std::unique_ptr<RecordBlock>> blocks_;  // a part's block, kept from run to run

  // Every line after the header is a record, blank ones too, except the blank lines after the
  // last line that is not blank. A blank line is therefore held back until a later line shows
  // it to be a record.
  int lines_ = 0;    // lines after the header read so far
  int records_ = 0;  // the records among them: up to the last line that is not blank
  bool laidOut_ = false;
  bool packed_ = false;   // the series lie `leading` slots apart, their pages requested at once
  int prepared_ = 0;      // records whose pages are requested, when not packed
  std::size_t consumed_;  // bytes of the input taken so far, the header line's included
};

int RecordLoader::loadRuns() {
  std::string_view run;
  while (nextRun(run)) {
    consumed_ += run.size();
    std::vector<LinePart> parts;
    const int runRecords = survey(run, parts);
    if (runRecords == 0) continue;  // blank lines only: records only if a record line follows
    const int lastStored = std::min(runRecords, TABLE_CAPACITY);
    layOut(run, lastStored);
    blankHeldRecords(parts.front().firstLine, lastStored);
    parse(parts, lastStored);
    if (runRecords > TABLE_CAPACITY) refuseCapacity(console_, input_.name(), "records");
    records_ = runRecords;
  }
  return records_;
}

// A line too long to read is an unreadable record, reported under its record number: the line
// after every line handed over so far.
bool RecordLoader::nextRun(std::string_view& run) {
  try {
    return input_.nextLines(run, runBytes_, threads_);
  } catch (const RunEnd& end) {
    if (end.kind != ReportKind::UnreadableRecord) throw;
    const int record = lines_ + 1;
    if (record > TABLE_CAPACITY) refuseCapacity(console_, input_.name(), "records");
    reportReadError(console_, tables_.options.reconstructionFileName, record);
  }
}

int RecordLoader::survey(std::string_view run, std::vector<LinePart>& parts) {
  for (std::string_view text : cutAtLines(run, threads_, MINIMUM_PART_BYTES)) {
    parts.push_back(LinePart{.text = text});
  }
  runInParts(parts.size(), static_cast<int>(parts.size()), 1,
             [&](std::size_t, std::size_t begin, std::size_t end) {
               for (std::size_t k = begin; k < end; ++k) surveyPart(parts[k]);
             });
  int runRecords = 0;
  for (LinePart& part : parts) {
    part.firstLine = lines_ + 1;
    if (part.lastRecordLine > 0) runRecords = lines_ + part.lastRecordLine;
    lines_ += part.lines;
  }
  return runRecords;
}

// Room for the records of the run up to `lastStored`. The first time the series are packed by
// the record count the file will give: known when the run is its end, else estimated from the
// size.
void RecordLoader::layOut(std::string_view run, int lastStored) {
  ValueMatrix& matrix = tables_.valueMatrix;
  const int cellCount = tables_.cellCount;
  if (!laidOut_) {
    laidOut_ = true;
    int leading = TABLE_CAPACITY;
    if (input_.exhausted()) {
      leading = lastStored;
    } else if (expectedBytes_ > consumed_ && lines_ > 0) {
      const std::size_t lineBytes =
          std::max<std::size_t>(1, run.size() / static_cast<std::size_t>(lines_));
      const std::size_t more = (expectedBytes_ - consumed_) / lineBytes + 2;
      leading = static_cast<int>(
          std::min<std::size_t>(TABLE_CAPACITY, static_cast<std::size_t>(lines_) + more));
    }
    matrix.leading = std::max(leading, lastStored);
    packed_ = matrix.leading < TABLE_CAPACITY;
    if (packed_) {
      populateSlots(matrix, 0,
                    static_cast<std::size_t>(matrix.leading) * static_cast<std::size_t>(cellCount),
                    threads_);
    }
  } else if (packed_ && lastStored > matrix.leading) {
    // More records than expected: the series go back to the full capacity apart.
    setLeadingDimension(matrix, TABLE_CAPACITY, records_, cellCount);
    packed_ = false;
    prepared_ = records_;
  }
  if (!packed_) {
    populateSeries(matrix, cellCount, prepared_ + 1, lastStored);
    prepared_ = std::max(prepared_, lastStored);
  }
}

// Blank lines held back from earlier runs, up to the run's `firstLine`, are records now: year
// 0, every value 0.
void RecordLoader::blankHeldRecords(int firstLine, int lastStored) {
  for (int record = records_ + 1; record < firstLine && record <= lastStored; ++record) {
    tables_.yearAxis[record] = 0;
    for (int cell = 1; cell <= tables_.cellCount; ++cell) {
      tables_.valueMatrix.at(record, cell) = 0.0f;
    }
  }
}

// Reads the parts' lines up to `lastStored` on the threads, then reports the first failure in
// file order: an unreadable record before a record beyond the capacity, an earlier unreadable
// record before a later one.
void RecordLoader::parse(std::vector<LinePart>& parts, int lastStored) {
  runInParts(parts.size(), static_cast<int>(parts.size()), 1,
             [&](std::size_t, std::size_t begin, std::size_t end) {
               for (std::size_t k = begin; k < end; ++k) {
                 // A block as large as the part needs, up to the largest; kept for the runs
                 // after this one unless one of them needs a larger.
                 std::unique_ptr<RecordBlock>& block = blocks_[k];
                 if (!block || block->records() < std::min(parts[k].lines, RecordBlock::RECORDS)) {
                   block = std::make_unique<RecordBlock>(tables_.valueMatrix, tables_.cellCount,
                                                         parts[k].lines);
                 }
                 readPart(parts[k], lastStored, tables_.cellCount, tables_, *block);
               }
             });
  for (const LinePart& part : parts) {
    if (part.failedRecord > 0) {
      reportReadError(console_, tables_.options.reconstructionFileName, part.failedRecord);
    }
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
                 std::size_t expectedBytes, int threads, std::size_t runBytes) {
  std::string_view header;
  if (!input.nextLine(header)) {
    raiseReport(ReportKind::PastEndOfFile, Operation::Read, input.name());
  }
  RecordLoader loader(input, tables, console, expectedBytes, threads > 0 ? threads : threadCount(),
                      runBytes, header.size() + 1);
  tables.recordCount = loader.loadRuns();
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
