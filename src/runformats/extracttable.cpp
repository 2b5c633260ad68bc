#include "runformats/extracttable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/threads.h"
#include "tables/matrixstore.h"
#include "textio/fixedread.h"
#include "textio/listread.h"
#include "textio/report.h"

namespace gridharvest {

void writeExtractTableCounts(TextOutput& out, int32_t rowCount, int32_t yearCount) {
  out.skip(1).text(ROW_COUNT_LABEL).integer(rowCount, COUNT_DIGITS).newRecord();
  out.skip(1).text(COLUMN_COUNT_LABEL);
  out.integer(yearCount + COORDINATE_COLUMNS, COUNT_DIGITS).newRecord();
}

void writeExtractTableHeader(TextOutput& out, std::span<const int32_t> years) {
  ListRecord header(out);
  header.text(HEADER_WORDS);
  for (const int32_t year : years) header.integer(year);
  header.end();
}

void writeExtractTableRow(TextOutput& out, float longitude, float latitude,
                          std::span<const float> values) {
  ListRecord row(out);
  row.real(longitude).real(latitude);
  if (!values.empty()) row.reals(values);
  row.end();
}

namespace {

// The words of the header record are taken as texts of this length and dropped.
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

// The header record: the two words, then the `yearCount` years.
void readYears(TextInput& input, int32_t* years, int32_t yearCount) {
  ListRead read(input);
  char word[WORD_LENGTH];
  requireItem(read.text(word), input);
  requireItem(read.text(word), input);
  for (int32_t position = 1; position <= yearCount; ++position) {
    requireItem(read.integer(years[position - 1]), input);
  }
}

// Where a row read goes: its coordinates, and its values at values[0], values[stride], ...
struct RowPlace {
  float& longitude;
  float& latitude;
  float* values;
  std::size_t stride;
};

// The row's items from `read`: Ok when the row is complete, else the status of the first item
// that got no value (EndOfInput where the input ends inside it); `found` counts the items that
// got theirs.
ListStatus readRowItemsOf(ListRead& read, int32_t yearCount, const RowPlace& place,
                          int32_t& found) {
  found = 0;
  ListStatus status = read.real(place.longitude);
  if (status == ListStatus::Ok) {
    ++found;
    status = read.real(place.latitude);
  }
  for (int32_t position = 1; status == ListStatus::Ok && position <= yearCount; ++position) {
    ++found;
    status = read.real(place.values[static_cast<std::size_t>(position - 1) * place.stride]);
  }
  if (status == ListStatus::Ok) ++found;
  return status;
}

// One row of `yearCount` values, in a read of its own: Ok when the row is complete, else the
// status of the first item that got no value (EndOfInput where the table ends inside it).
ListStatus readRowItems(TextInput& input, int32_t yearCount, const RowPlace& place) {
  ListRead read(input);
  int32_t found = 0;
  return readRowItemsOf(read, yearCount, place, found);
}

// Whether a read that has taken its record's items finds another: a value of any kind. A null
// item or a slash is none: it holds nothing.
bool itemFollows(ListRead& read) {
  float item = std::bit_cast<float>(RowBlock::UNTOUCHED);
  const ListStatus status = read.real(item);
  if (status == ListStatus::EndOfInput) return false;
  return status != ListStatus::Ok || std::bit_cast<uint32_t>(item) != RowBlock::UNTOUCHED;
}

// The items of a record that `line`, line `input.lineNumber()`, holds under TableRules::AsWritten:
// `read` has taken `found` of the `expected` with `status`; raises the fault or report of a line
// that does not hold them exactly.
void requireExactItems(TextInput& input, ListRead& read, ListStatus status, int32_t found,
                       int32_t expected) {
  if (status == ListStatus::EndOfInput) {
    throw TableFault{TableFault::Kind::TooFewItems, input.lineNumber(), found, expected};
  }
  requireItem(status, input);
  if (itemFollows(read)) {
    throw TableFault{TableFault::Kind::TooManyItems, input.lineNumber(), expected + 1, expected};
  }
}

// The header record under TableRules::AsWritten: the next line, the two words and the
// `yearCount` years.
void readYearsLine(TextInput& input, int32_t* years, int32_t yearCount) {
  std::string_view line;
  if (!input.nextLine(line)) raiseReport(ReportKind::PastEndOfFile, Operation::Read, input.name());
  TextInput one = TextInput::fromText(line, input.name());
  ListRead read(one);
  char word[WORD_LENGTH];
  int32_t found = 0;
  ListStatus status = read.text(word);
  if (status == ListStatus::Ok) {
    ++found;
    status = read.text(word);
  }
  for (int32_t position = 1; status == ListStatus::Ok && position <= yearCount; ++position) {
    ++found;
    status = read.integer(years[position - 1]);
  }
  if (status == ListStatus::Ok) ++found;
  requireExactItems(input, read, status, found, yearCount + 2);
}

// The next line of `input` as one row under TableRules::AsWritten; false at the end of the
// input.
bool readRowLine(TextInput& input, int32_t yearCount, const RowPlace& place) {
  std::string_view line;
  if (!input.nextLine(line)) return false;
  TextInput one = TextInput::fromText(line, input.name());
  ListRead read(one);
  int32_t found = 0;
  const ListStatus status = readRowItemsOf(read, yearCount, place, found);
  requireExactItems(input, read, status, found, yearCount + 2);
  return true;
}

// As readRowItems, an unreadable item ending the run with its report. False when the table
// ends before the row is complete.
bool readRow(TextInput& input, int32_t yearCount, const RowPlace& place) {
  const ListStatus status = readRowItems(input, yearCount, place);
  if (status == ListStatus::EndOfInput) return false;
  requireItem(status, input);
  return true;
}

// The rows of the table whose pages are left to come as the rows are stored: no more than a
// page per year position, which a request would not make cheaper.
constexpr int32_t ROWS_UNREQUESTED = 1024;

// Rows from the next line of `input` on, one read each, until `announcedRows` are read or the
// table ends; the rows read in full are counted.
void readRowsOneByOne(TextInput& input, ExtractTable& table, int32_t announcedRows) {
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
      const int32_t row = firstRow + rows;
      const RowPlace place{table.longitudes[row - 1], table.latitudes[row - 1],
                           block.rowSlots(rows), RowBlock::ROWS};
      complete = readRow(input, table.yearCount, place);
      if (!complete) break;
      ++rows;
    }
    block.store(table.values, firstRow, rows);
    table.rowCount += rows;
  }
}

// The slots a table of `announcedRows` rows fills: the rows announced, and the rows that the
// rest of the file could hold at two characters an item, are both at least half the leading
// dimension. Its pages are requested at once, on every thread and as large pages
// (populateSlots), so that its scattered column writes stay within the address translation
// cache. A table whose file cannot hold the rows it announces is not dense: its pages come as
// its rows are stored, so that what it costs follows the rows it has.
bool isDenseTable(const TextInput& input, const ExtractTable& table, int32_t announcedRows) {
  const std::optional<std::size_t> fileBytes = input.fileSize();
  if (!fileBytes || table.yearCount <= 0) return false;
  const auto dense = static_cast<uint64_t>(table.values.leading) / 2;
  const uint64_t fileRows = *fileBytes / (2 * (static_cast<uint64_t>(table.yearCount) + 2));
  return static_cast<uint64_t>(announcedRows) >= dense && fileRows >= dense;
}

// Stores the batch's rows into the table: every slot, but those of rows read as list-style
// input that a null item left untouched, which keep what the table held.
void storeBatch(const RowBatch& batch, ExtractTable& table) {
  const auto years = static_cast<std::size_t>(batch.yearCount);
  const auto rows = static_cast<std::size_t>(batch.rows);
  const auto first = static_cast<std::size_t>(batch.firstRow - 1);
  auto touched = [](float value) { return std::bit_cast<uint32_t>(value) != RowBlock::UNTOUCHED; };
  bool listed = false;
  for (std::size_t r = 0; r < rows; ++r) {
    listed = listed || batch.listed[r] != 0;
    if (touched(batch.longitudes[r])) table.longitudes[first + r] = batch.longitudes[r];
    if (touched(batch.latitudes[r])) table.latitudes[first + r] = batch.latitudes[r];
  }
  // Year position by year position: the batch's rows of one lie side by side in the table.
  for (std::size_t k = 0; k < years; ++k) {
    float* column = &table.values.at(batch.firstRow, static_cast<int>(k) + 1);
    const float* values = batch.values.data() + k;
    if (!listed) {
      for (std::size_t r = 0; r < rows; ++r) column[r] = values[r * years];
      continue;
    }
    for (std::size_t r = 0; r < rows; ++r) {
      if (touched(values[r * years])) column[r] = values[r * years];
    }
  }
}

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

ExtractTableRefusal readExtractTable(TextInput& input, ExtractTable& table, int threads,
                                     TableRules rules, std::function<void(int32_t batch)> hold) {
  table.rowCount = 0;
  // The batches are stored into slots that keep what they held where a null item leaves them.
  ExtractTableRows rows(input, NullItems::Untouched, rules);
  if (hold) rows.setCutHook(std::move(hold));
  table.announcedRows = rows.announcedRows();
  table.yearCount = rows.yearCount();
  if (rows.refusal() != ExtractTableRefusal::None) return rows.refusal();
  std::copy(rows.years().begin(), rows.years().end(), table.years);
  if (threads == 1 && rules == TableRules::ListInput) {
    readRowsOneByOne(input, table, table.announcedRows);
    return ExtractTableRefusal::None;
  }
  if (threads <= 0) threads = threadCount();
  if (isDenseTable(input, table, table.announcedRows)) {
    const auto leading = static_cast<std::size_t>(table.values.leading);
    const auto announced =
        static_cast<std::size_t>(std::min(table.announcedRows, table.values.leading));
    populateSlots(table.values, 0,
                  (static_cast<std::size_t>(table.yearCount) - 1) * leading + announced, threads);
  }
  // Each batch is stored where it was read, into slots of its own rows.
  rows.read(
      RowBlock::ROWS, threads,
      [&](std::size_t, const RowBatch& batch) { storeBatch(batch, table); },
      [](std::size_t, const RowBatch&) {});
  table.rowCount = rows.rowCount();
  return ExtractTableRefusal::None;
}

std::string_view refusedCount(ExtractTableRefusal refusal) {
  return refusal == ExtractTableRefusal::TooManyRows ? "rows" : "years";
}

namespace {

// The rest of the file is mapped this far ahead of the cutting into lines at a time, and given
// back this far behind the batches delivered.
constexpr std::size_t POPULATE_STEP = std::size_t{4} << 20;
constexpr std::size_t RELEASE_STEP = std::size_t{16} << 20;

// Where a batch's lines lie in the rest of the input.
struct BatchLines {
  std::size_t begin = 0;
  std::size_t end = 0;      // past the last line's line feed
  int64_t linesBefore = 0;  // lines of the input before the batch's first
  int32_t lines = 0;
};

// The rest of the input cut into the batches' lines in batch order. The thread that first asks
// for a batch's lines cuts them, and those of every batch before it not cut yet, under the
// lock: a batch never waits for another thread to cut the lines before its own, so that no
// thread held, stopped or gone can keep another waiting. The bytes ahead of the cut are made
// safe to read a step at a time; a file cut since it was mapped ends where its pages do.
class LineCutter {
 public:
  LineCutter(const TextInput& input, std::string_view rest, int32_t batchCount,
             std::function<int32_t(int32_t)> wantedRows)
      : input_(input),
        rest_(rest),
        wantedRows_(std::move(wantedRows)),
        limit_(rest.size()),
        linesCut_(input.lineNumber()) {
    cut_.reserve(static_cast<std::size_t>(batchCount));
  }

  // Batch `batch`'s lines.
  BatchLines linesOf(int32_t batch) {
    const std::lock_guard<std::mutex> hold(lock_);
    while (static_cast<int32_t>(cut_.size()) <= batch) cutNext();
    return cut_[static_cast<std::size_t>(batch)];
  }

  // Where the rest goes on after the last batch cut; for when no thread cuts any more.
  std::size_t end() const { return at_; }
  int64_t linesCut() const { return linesCut_; }

 private:
  // Cuts the next batch's lines: as many as its rows, fewer where the text ends.
  void cutNext() {
    BatchLines lines{.begin = at_, .end = at_, .linesBefore = linesCut_, .lines = 0};
    const int32_t wanted = wantedRows_(static_cast<int32_t>(cut_.size()));
    std::size_t scanned = at_;  // [lines.end, scanned) holds no line feed
    while (lines.lines < wanted) {
      const void* feed = scanned < populated_
                             ? std::memchr(rest_.data() + scanned, '\n', populated_ - scanned)
                             : nullptr;
      if (feed != nullptr) {
        lines.end = scanned =
            static_cast<std::size_t>(static_cast<const char*>(feed) - rest_.data()) + 1;
        ++lines.lines;
        continue;
      }
      scanned = populated_;
      if (populateMore()) continue;
      // The text ends: a last line without a line feed is a line all the same.
      if (lines.end < limit_) {
        lines.end = limit_;
        ++lines.lines;
      }
      break;
    }
    at_ = lines.end;
    linesCut_ += lines.lines;
    cut_.push_back(lines);
  }

  // The next bytes of the rest made safe to read; false when none are left that the file still
  // holds.
  bool populateMore() {
    if (populated_ >= limit_) return false;
    const std::size_t step = std::min(populated_ + POPULATE_STEP, limit_);
    if (!input_.populateRest(populated_, step)) {
      limit_ = populated_;
      return false;
    }
    populated_ = step;
    return true;
  }

  const TextInput& input_;
  const std::string_view rest_;
  const std::function<int32_t(int32_t)> wantedRows_;
  std::mutex lock_;
  std::vector<BatchLines> cut_;  // batch b's lines at [b]
  std::size_t at_ = 0;           // where the next batch's lines begin
  std::size_t populated_ = 0;
  std::size_t limit_;  // less than the rest's size when the file was cut since it was mapped
  int64_t linesCut_;
};

void sizeBatch(RowBatch& batch, int32_t batchRows) {
  const auto rows = static_cast<std::size_t>(batchRows);
  if (batch.longitudes.size() == rows) return;
  batch.longitudes.resize(rows);
  batch.latitudes.resize(rows);
  batch.listed.resize(rows);
  batch.values.resize(rows * static_cast<std::size_t>(batch.yearCount));
}

// Row i of the batch, ready for a list-style read: throughout what a null item leaves.
RowPlace clearedRow(RowBatch& batch, int32_t i, NullItems nullItems) {
  const auto row = static_cast<std::size_t>(i);
  const auto years = static_cast<std::size_t>(batch.yearCount);
  const float fill =
      nullItems == NullItems::Untouched ? std::bit_cast<float>(RowBlock::UNTOUCHED) : 0.0f;
  batch.longitudes[row] = fill;
  batch.latitudes[row] = fill;
  float* values = batch.values.data() + row * years;
  std::fill_n(values, years, fill);
  batch.listed[row] = 1;
  return {batch.longitudes[row], batch.latitudes[row], values, 1};
}

// Reads `line`, a row's line of numbers, as a list-style read of the row takes it: its words
// are the values, each converted as a real item is. False, with the row's coordinates not
// stored, when the line holds a list item of another kind or fewer words than the row needs;
// the caller then reads it with ListRead.
// Under TableRules::AsWritten, also false for a line that goes on past the row.
bool readPlainRow(std::string_view line, int32_t yearCount, const RowPlace& place,
                  TableRules rules) {
  float coordinates[2];
  std::size_t at = 0;
  for (float& coordinate : coordinates) {
    if (!parseNumberWord(line, at, coordinate)) return false;
  }
  if (yearCount > 0) {
    const auto count = static_cast<std::size_t>(yearCount);
    if (parseNumberWords(line, at, place.values, place.stride, count) != count) return false;
  }
  if (rules == TableRules::AsWritten && line.find_first_not_of(' ', at) != std::string_view::npos) {
    return false;
  }
  // What follows the row's last value is dropped with its line, as a list-style read drops it.
  place.longitude = coordinates[0];
  place.latitude = coordinates[1];
  return true;
}

// A thread's batch, and its scratch line.
struct BatchWork {
  RowBatch batch;
  bool whole = true;  // every line of the batch was one whole row
  std::string scratch;
};

// Reads line i of the batch, a line as the file holds it, as row i, as a list-style read of
// the row in a read of its own takes it. False for a row that goes on past the line, a line
// that ends inside a row, an unreadable item and a line too long to be read from a file: the
// reading one by one meets the same line and ends or reports as the grammar says.
bool readLineAsRow(std::string_view line, int32_t i, BatchWork& work, NullItems nullItems,
                   TableRules rules, std::string_view name) {
  if (line.size() > MAX_LINE_LENGTH) return false;
  line = normaliseLine(line, work.scratch);
  RowBatch& batch = work.batch;
  const auto row = static_cast<std::size_t>(i);
  batch.listed[row] = 0;
  const RowPlace place{batch.longitudes[row], batch.latitudes[row],
                       batch.values.data() + row * static_cast<std::size_t>(batch.yearCount), 1};
  if (readPlainRow(line, batch.yearCount, place, rules)) return true;
  TextInput one = TextInput::fromText(line, name);
  ListRead read(one);
  int32_t found = 0;
  if (readRowItemsOf(read, batch.yearCount, clearedRow(batch, i, nullItems), found) !=
          ListStatus::Ok ||
      one.lineNumber() != 1) {
    return false;
  }
  return rules == TableRules::ListInput || !itemFollows(read);
}

// Reads the lines of a batch as its rows, until a line that is not one whole row.
void readLinesAsRows(std::string_view text, const BatchLines& lines, BatchWork& work,
                     NullItems nullItems, TableRules rules, std::string_view name) {
  work.batch.rows = lines.lines;
  work.whole = true;
  LineSplitter splitter(text);
  for (int32_t i = 0; i < lines.lines && work.whole; ++i) {
    std::string_view line;
    if (!splitter.next(line)) line = {};
    work.whole = readLineAsRow(line, i, work, nullItems, rules, name);
  }
}

}  // namespace

ExtractTableRows::ExtractTableRows(TextInput& input, NullItems nullItems, TableRules rules)
    : input_(input), nullItems_(nullItems), rules_(rules) {
  announcedRows_ = readCount(input);
  if (rules == TableRules::AsWritten && announcedRows_ < 0) {
    throw TableFault{TableFault::Kind::NegativeRows, input.lineNumber(), announcedRows_, 0};
  }
  const int32_t columns = readCount(input);
  if (rules == TableRules::AsWritten && columns < COORDINATE_COLUMNS) {
    throw TableFault{TableFault::Kind::TooFewColumns, input.lineNumber(), columns, 0};
  }
  yearCount_ = columns - COORDINATE_COLUMNS;
  if (announcedRows_ > TABLE_CAPACITY) {
    refusal_ = ExtractTableRefusal::TooManyRows;
    return;
  }
  if (yearCount_ > TABLE_CAPACITY) {
    refusal_ = ExtractTableRefusal::TooManyYears;
    return;
  }
  years_.resize(static_cast<std::size_t>(std::max(yearCount_, 0)));
  if (rules == TableRules::AsWritten) {
    readYearsLine(input, years_.data(), yearCount_);
  } else {
    readYears(input, years_.data(), yearCount_);
  }
}

void ExtractTableRows::read(int32_t batchRows, int threads, const BatchStep& make,
                            const BatchStep& deliver) {
  if (refusal_ != ExtractTableRefusal::None) return;
  if (announcedRows_ > 0) {
    batchRows = std::max(batchRows, 1);
    if (threads <= 0) threads = threadCount();
    const int32_t oneByOneFrom = readInPlace(batchRows, threads, make, deliver);
    readOneByOne(oneByOneFrom, batchRows, make, deliver);
  }
  if (rules_ == TableRules::AsWritten && rowCount_ >= announcedRows_) requireNoRowPastTheCount();
}

void ExtractTableRows::requireNoRowPastTheCount() {
  std::string_view line;
  while (input_.nextLine(line)) {
    if (line.find_first_not_of(' ') != std::string_view::npos) {
      throw TableFault{TableFault::Kind::RowPastTheCount, input_.lineNumber(), announcedRows_, 0};
    }
  }
}

int32_t ExtractTableRows::readInPlace(int32_t batchRows, int threads, const BatchStep& make,
                                      const BatchStep& deliver) {
  std::string_view rest;
  if (!input_.restInPlace(rest)) return 0;
  const int32_t batches = batchCount(batchRows);
  LineCutter cutter(input_, rest, batches,
                    [&](int32_t batch) { return wantedRows(batch, batchRows); });
  std::vector<BatchWork> work(static_cast<std::size_t>(std::max(threads, 1)));
  for (BatchWork& own : work) {
    own.batch.yearCount = std::max(yearCount_, 0);
    sizeBatch(own.batch, batchRows);
  }
  // The first batch that is not whole rows, where the reading goes on one by one: set by its
  // delivery, so that no later batch is delivered, and seen by the threads, which then read no
  // later batch. The batch count while there is none.
  std::atomic<int32_t> oneByOneFrom{batches};
  std::size_t released = 0;  // the rest given back before this byte
  runInOrder(
      static_cast<std::size_t>(batches), threads,
      [&](std::size_t worker, std::size_t item) {
        const auto batch = static_cast<int32_t>(item);
        if (batch >= oneByOneFrom.load()) return;
        const BatchLines lines = cutter.linesOf(batch);
        if (cutHook_) cutHook_(batch);
        BatchWork& own = work[worker];
        own.batch.firstRow = batch * batchRows + 1;
        readLinesAsRows(rest.substr(lines.begin, lines.end - lines.begin), lines, own, nullItems_,
                        rules_, input_.name());
        if (own.whole && own.batch.rows > 0) make(worker, own.batch);
      },
      [&](std::size_t worker, std::size_t item) {
        const auto batch = static_cast<int32_t>(item);
        if (batch >= oneByOneFrom.load()) return;
        const BatchWork& own = work[worker];
        if (!own.whole) {
          oneByOneFrom.store(batch);
          return;
        }
        if (own.batch.rows == 0) return;
        deliver(worker, own.batch);
        rowCount_ += own.batch.rows;
        const std::size_t end = cutter.linesOf(batch).end;
        if (end - released >= RELEASE_STEP) {
          input_.releaseRest(end);
          released = end;
        }
      });
  const int32_t from = oneByOneFrom.load();
  if (from == batches) {
    input_.resumeAt(cutter.end(), cutter.linesCut());
  } else {
    const BatchLines lines = cutter.linesOf(from);
    input_.resumeAt(lines.begin, lines.linesBefore);
  }
  return from;
}

void ExtractTableRows::readOneByOne(int32_t firstBatch, int32_t batchRows, const BatchStep& make,
                                    const BatchStep& deliver) {
  RowBatch batch;
  batch.yearCount = std::max(yearCount_, 0);
  const int32_t batches = batchCount(batchRows);
  if (firstBatch < batches) sizeBatch(batch, batchRows);
  for (int32_t b = firstBatch; b < batches; ++b) {
    batch.firstRow = b * batchRows + 1;
    batch.rows = 0;
    bool complete = true;
    while (batch.rows < wantedRows(b, batchRows)) {
      const RowPlace place = clearedRow(batch, batch.rows, nullItems_);
      complete = rules_ == TableRules::AsWritten ? readRowLine(input_, batch.yearCount, place)
                                                 : readRow(input_, batch.yearCount, place);
      if (!complete) break;
      ++batch.rows;
    }
    if (batch.rows > 0) {
      make(0, batch);
      deliver(0, batch);
      rowCount_ += batch.rows;
    }
    if (!complete) break;
  }
}

}  // namespace gridharvest
