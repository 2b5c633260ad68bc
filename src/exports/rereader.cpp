#include "exports/rereader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/threads.h"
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

// One row of `yearCount` values, in a read of its own. False when the table ends before the
// row is complete.
bool readRow(TextInput& input, int32_t yearCount, const RowPlace& place) {
  ListRead read(input);
  auto take = [&input](ListStatus status) {
    if (status == ListStatus::EndOfInput) return false;
    requireItem(status, input);
    return true;
  };
  if (!take(read.real(place.longitude))) return false;
  if (!take(read.real(place.latitude))) return false;
  for (int32_t position = 1; position <= yearCount; ++position) {
    if (!take(read.real(place.values[static_cast<std::size_t>(position - 1) * place.stride]))) {
      return false;
    }
  }
  return true;
}

// Row `row` of the table: its values into row `slot` of the block.
RowPlace blockPlace(ExtractTable& table, int32_t row, RowBlock& block, int32_t slot) {
  return {table.longitudes[row - 1], table.latitudes[row - 1], block.rowSlots(slot),
          RowBlock::ROWS};
}

bool readRow(TextInput& input, ExtractTable& table, int32_t row, RowBlock& block, int32_t slot) {
  return readRow(input, table.yearCount, blockPlace(table, row, block, slot));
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

namespace {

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
      complete = readRow(input, table, firstRow + rows, block, rows);
      if (!complete) break;
      ++rows;
    }
    block.store(table.values, firstRow, rows);
    table.rowCount += rows;
  }
}

// Reads `line`, a row's line of numbers, as a list-style read of the row takes it: its words
// are the values, each converted as a real item is. False, with the row's coordinates not
// stored, when the line holds a list item of another kind or fewer words than the row needs;
// the caller then reads it with ListRead.
bool readPlainRow(std::string_view line, int32_t yearCount, const RowPlace& place) {
  float coordinates[2];
  std::size_t at = 0;
  for (float& coordinate : coordinates) {
    if (!parseNumberWord(line, at, coordinate)) return false;
  }
  if (yearCount > 0) {
    const auto count = static_cast<std::size_t>(yearCount);
    if (parseNumberWords(line, at, place.values, place.stride, count) != count) return false;
  }
  // What follows the row's last value is dropped with its line, as a list-style read drops it.
  place.longitude = coordinates[0];
  place.latitude = coordinates[1];
  return true;
}

// How a line was read as one row.
enum class LineRead {
  Plain,     // a line of numbers: every slot of the row written
  Listed,    // read as list-style input, where null items leave their slots as they were
  NotWhole,  // not one whole row: the rows are to be read one by one from here
};

// Reads `line`, a line as the file holds it, as one whole row into `place`, as a list-style
// read of the row in a read of its own takes it. `beforeListed()` readies the row's slots for a
// read that may leave some of them as they are. NotWhole for a row that goes on past the line,
// a line that ends inside a row, an unreadable item and a line too long to be read from a file:
// the reading one by one meets the same line and ends or reports as the grammar says.
template <class BeforeListed>
LineRead readLineAsRow(std::string_view line, int32_t yearCount, const RowPlace& place,
                       std::string_view name, std::string& scratch, BeforeListed beforeListed) {
  if (line.size() > MAX_LINE_LENGTH) return LineRead::NotWhole;
  line = normaliseLine(line, scratch);
  if (readPlainRow(line, yearCount, place)) return LineRead::Plain;
  beforeListed();
  try {
    TextInput one = TextInput::fromText(line, name);
    if (!readRow(one, yearCount, place) || one.lineNumber() != 1) return LineRead::NotWhole;
  } catch (const RunEnd&) {
    return LineRead::NotWhole;
  }
  return LineRead::Listed;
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

ExtractTableRefusal readExtractTable(TextInput& input, ExtractTable& table, int threads) {
  table.rowCount = 0;
  ExtractTableRows rows(input);
  table.announcedRows = rows.announcedRows();
  table.yearCount = rows.yearCount();
  if (rows.refusal() != ExtractTableRefusal::None) return rows.refusal();
  std::copy(rows.years().begin(), rows.years().end(), table.years);
  if (threads == 1) {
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
  // The batches are stored as they are read, each into slots of its own rows.
  rows.marksUntouched_ = true;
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

constexpr int32_t CUTS_STOPPED = -1;

// Where a batch's lines lie in the rest of the input.
struct BatchLines {
  std::size_t begin = 0;
  std::size_t end = 0;      // past the last line's line feed
  int64_t linesBefore = 0;  // lines of the input before the batch's first
  int32_t lines = 0;
};

// The delivery of a batch that holds a line that is not one whole row: the rows are read again
// one by one from the batch's first line on.
struct ReadAgainFrom {
  int32_t batch;
};

// A thread's batch and how its lines were read.
struct BatchWork {
  RowBatch batch;
  bool whole = true;
  std::string scratch;
};

void sizeBatch(RowBatch& batch, int32_t batchRows) {
  const auto rows = static_cast<std::size_t>(batchRows);
  if (batch.longitudes.size() == rows) return;
  batch.longitudes.resize(rows);
  batch.latitudes.resize(rows);
  batch.listed.resize(rows);
  batch.values.resize(rows * static_cast<std::size_t>(batch.yearCount));
}

// Row i of the batch, ready for a list-style read: zero throughout, what a null item leaves in
// storage of its own, or marked untouched throughout.
RowPlace clearedRow(RowBatch& batch, int32_t i, bool marked) {
  const auto row = static_cast<std::size_t>(i);
  const auto years = static_cast<std::size_t>(batch.yearCount);
  const float fill = marked ? std::bit_cast<float>(RowBlock::UNTOUCHED) : 0.0f;
  batch.longitudes[row] = fill;
  batch.latitudes[row] = fill;
  float* values = batch.values.data() + row * years;
  std::fill_n(values, years, fill);
  batch.listed[row] = 1;
  return {batch.longitudes[row], batch.latitudes[row], values, 1};
}

}  // namespace

ExtractTableRows::ExtractTableRows(TextInput& input) : input_(input) {
  announcedRows_ = readCount(input);
  yearCount_ = readCount(input) - 2;
  if (announcedRows_ > TABLE_CAPACITY) {
    refusal_ = ExtractTableRefusal::TooManyRows;
    return;
  }
  if (yearCount_ > TABLE_CAPACITY) {
    refusal_ = ExtractTableRefusal::TooManyYears;
    return;
  }
  years_.resize(static_cast<std::size_t>(std::max(yearCount_, 0)));
  readYears(input, years_.data(), yearCount_);
}

void ExtractTableRows::read(int32_t batchRows, int threads, const BatchStep& make,
                            const BatchStep& deliver) {
  if (refusal_ != ExtractTableRefusal::None || announcedRows_ <= 0) return;
  batchRows = std::max(batchRows, 1);
  if (threads <= 0) threads = threadCount();
  const int32_t batchCount = (announcedRows_ - 1) / batchRows + 1;
  const int32_t yearCount = std::max(yearCount_, 0);
  std::vector<BatchWork> work(static_cast<std::size_t>(std::max(threads, 1)));
  for (BatchWork& own : work) own.batch.yearCount = yearCount;
  auto wanted = [&](int32_t b) { return std::min(batchRows, announcedRows_ - b * batchRows); };

  // The rows as one text in place: each batch's lines are cut from it in batch order, on the
  // thread that takes the batch, and read there as rows side by side with the other batches.
  int32_t oneByOneFrom = 0;
  std::string_view rest;
  if (input_.restInPlace(rest)) {
    std::vector<BatchLines> lines(static_cast<std::size_t>(batchCount));
    // The batch whose lines are cut next; CUTS_STOPPED once the reading stops, when a batch
    // taken may never be cut and no later one waits for it.
    std::atomic<int32_t> cutTurn{0};
    const auto stopCuts = [&] {
      cutTurn.store(CUTS_STOPPED);
      cutTurn.notify_all();
    };
    std::size_t cutAt = 0;
    std::size_t populated = 0;
    std::size_t limit = rest.size();  // less when the file was cut since it was mapped
    int64_t linesCut = input_.lineNumber();
    std::size_t released = 0;
    // The next bytes of the rest made safe to read; false when none are left that the file
    // still holds.
    auto populateMore = [&] {
      if (populated >= limit) return false;
      const std::size_t step = std::min(populated + POPULATE_STEP, limit);
      if (!input_.populateRest(populated, step)) {
        limit = populated;
        return false;
      }
      populated = step;
      return true;
    };
    auto cut = [&](int32_t b) {
      BatchLines& own = lines[static_cast<std::size_t>(b)];
      own.begin = own.end = cutAt;
      own.linesBefore = linesCut;
      std::size_t scanned = cutAt;  // [own.end, scanned) holds no line feed
      while (own.lines < wanted(b)) {
        const void* feed = scanned < populated
                               ? std::memchr(rest.data() + scanned, '\n', populated - scanned)
                               : nullptr;
        if (feed != nullptr) {
          own.end = scanned =
              static_cast<std::size_t>(static_cast<const char*>(feed) - rest.data()) + 1;
          ++own.lines;
          continue;
        }
        scanned = populated;
        if (populateMore()) continue;
        // The text ends: a last line without a line feed is a line all the same.
        if (own.end < limit) {
          own.end = limit;
          ++own.lines;
        }
        break;
      }
      cutAt = own.end;
      linesCut += own.lines;
    };
    auto readLines = [&](BatchWork& own, const BatchLines& at, int32_t b) {
      RowBatch& batch = own.batch;
      sizeBatch(batch, batchRows);
      batch.firstRow = b * batchRows + 1;
      batch.rows = at.lines;
      own.whole = true;
      std::string_view text = rest.substr(at.begin, at.end - at.begin);
      for (int32_t i = 0; i < at.lines && own.whole; ++i) {
        const std::size_t feed = text.find('\n');
        const std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        const auto row = static_cast<std::size_t>(i);
        const RowPlace place{batch.longitudes[row], batch.latitudes[row],
                             batch.values.data() + row * static_cast<std::size_t>(yearCount), 1};
        batch.listed[row] = 0;
        own.whole = readLineAsRow(line, yearCount, place, input_.name(), own.scratch, [&] {
                      clearedRow(batch, i, marksUntouched_);
                    }) != LineRead::NotWhole;
      }
    };
    try {
      runInOrder(
          static_cast<std::size_t>(batchCount), threads,
          [&](std::size_t worker, std::size_t item) {
            const auto b = static_cast<int32_t>(item);
            int32_t turn = cutTurn.load();
            for (; turn != b && turn != CUTS_STOPPED; turn = cutTurn.load()) cutTurn.wait(turn);
            if (turn == CUTS_STOPPED) return;
            cut(b);
            // The next batch's turn, unless the reading stopped meanwhile: then it stays
            // stopped, for a batch after an abandoned one would wait for its turn forever.
            int32_t cutting = b;
            cutTurn.compare_exchange_strong(cutting, b + 1);
            cutTurn.notify_all();
            BatchWork& own = work[worker];
            readLines(own, lines[item], b);
            if (own.whole && own.batch.rows > 0) make(worker, own.batch);
          },
          [&](std::size_t worker, std::size_t item) {
            BatchWork& own = work[worker];
            if (!own.whole) throw ReadAgainFrom{static_cast<int32_t>(item)};
            if (own.batch.rows == 0) return;
            deliver(worker, own.batch);
            rowCount_ += own.batch.rows;
            const std::size_t end = lines[item].end;
            if (end - released >= RELEASE_STEP) {
              input_.releaseRest(end);
              released = end;
            }
          },
          stopCuts);
      input_.resumeAt(cutAt, linesCut);
      return;
    } catch (const ReadAgainFrom& again) {
      oneByOneFrom = again.batch;
      const BatchLines& at = lines[static_cast<std::size_t>(again.batch)];
      input_.resumeAt(at.begin, at.linesBefore);
    }
  }

  // One by one, as list-style input reads the rows, on this thread.
  RowBatch& batch = work[0].batch;
  sizeBatch(batch, batchRows);
  for (int32_t b = oneByOneFrom; b < batchCount; ++b) {
    batch.firstRow = b * batchRows + 1;
    batch.rows = 0;
    bool complete = true;
    while (batch.rows < wanted(b)) {
      complete = readRow(input_, yearCount, clearedRow(batch, batch.rows, marksUntouched_));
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
