#include "exports/rereader.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tables/matrixstore.h"
#include "textio/fixedread.h"
#include "textio/listread.h"
#include "textio/report.h"
#include "textio/threads.h"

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

// Rows are read on several threads in runs of lines of about this many bytes, each cut into
// pieces of at least MINIMUM_PIECE_BYTES, one per thread.
constexpr std::size_t ROW_RUN_BYTES = std::size_t{16} << 20;
constexpr std::size_t MINIMUM_PIECE_BYTES = std::size_t{256} << 10;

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

// The lines of `text`, the last one perhaps without its line feed.
int64_t lineCount(std::string_view text) {
  if (text.empty()) return 0;
  return std::count(text.begin(), text.end(), '\n') + (text.back() == '\n' ? 0 : 1);
}

// `text` up to the end of its line `lines`.
std::string_view firstLines(std::string_view text, int64_t lines) {
  std::size_t end = 0;
  for (int64_t line = 0; line < lines && end < text.size(); ++line) {
    const std::size_t feed = text.find('\n', end);
    end = feed == std::string_view::npos ? text.size() : feed + 1;
  }
  return text.substr(0, end);
}

// A piece of a run of lines, read on a thread of its own.
struct RowPiece {
  std::string_view text;
  int32_t firstRow;
  int32_t rows;
};

// Reads `line`, a row's line of numbers, as a list-style read of the row takes it: its words
// are the values, each converted as a real item is. False, with the row's coordinates not
// stored, when the line holds a list item of another kind or fewer words than the row needs;
// the caller then reads it with ListRead.
bool readPlainRow(std::string_view line, ExtractTable& table, int32_t row, RowBlock& block,
                  int32_t slot) {
  float coordinates[2];
  std::size_t at = 0;
  for (float& coordinate : coordinates) {
    if (!parseNumberWord(line, at, coordinate)) return false;
  }
  if (table.yearCount > 0) {
    const auto count = static_cast<std::size_t>(table.yearCount);
    if (parseNumberWords(line, at, block.rowSlots(slot), RowBlock::ROWS, count) != count) {
      return false;
    }
  }
  // What follows the row's last value is dropped with its line, as a list-style read drops it.
  table.longitudes[row - 1] = coordinates[0];
  table.latitudes[row - 1] = coordinates[1];
  return true;
}

// Reads every line of the piece as one row, each as readRow reads it in a read of its own.
// False unless every line held a whole row: a row over several lines, a table that ends inside
// a row, an unreadable item.
bool readPiece(const RowPiece& piece, ExtractTable& table, std::string_view name) {
  RowBlock block(table.yearCount);
  std::string scratch;
  std::string_view rest = piece.text;
  try {
    for (int32_t first = 0; first < piece.rows; first += RowBlock::ROWS) {
      // A line of numbers writes every slot of its row. A line for the list-style read may
      // leave slots untouched (null items), which keep what the table held: those rows get
      // their slots marked, and a block with any of them is stored slot by slot.
      const int32_t rows = std::min(RowBlock::ROWS, piece.rows - first);
      bool marked = false;
      for (int32_t slot = 0; slot < rows; ++slot) {
        const std::size_t feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
        // A line too long to read from a file is left for the reading one by one to report.
        if (line.size() > MAX_LINE_LENGTH) return false;
        line = normaliseLine(line, scratch);
        const int32_t row = piece.firstRow + first + slot;
        if (readPlainRow(line, table, row, block, slot)) continue;
        block.clearRow(slot);
        marked = true;
        TextInput one = TextInput::fromText(line, name);
        if (!readRow(one, table, row, block, slot) || one.lineNumber() != 1) return false;
      }
      if (marked) {
        block.store(table.values, piece.firstRow + first, rows);
      } else {
        block.storeWhole(table.values, piece.firstRow + first, rows);
      }
    }
  } catch (const RunEnd&) {
    return false;
  }
  return true;
}

// A table that fills most rows of the matrix: the rows announced, and the rows that the file
// can hold at the length of the first run's rows, are both at least half the leading
// dimension. Its pages are requested at once, on every thread and as large pages
// (populateSlots), so that its scattered column writes stay within the address translation
// cache. A table whose file holds far fewer rows than it announces is not dense: its pages
// are requested as its rows come, so that what it costs follows the rows it has.
bool isDenseTable(const TextInput& input, const ExtractTable& table, std::size_t runBytes,
                  int32_t runRows, int32_t announcedRows) {
  const std::optional<std::size_t> fileBytes = input.fileSize();
  if (!fileBytes || runBytes == 0) return false;
  const auto dense = static_cast<uint64_t>(table.values.leading) / 2;
  const uint64_t fileRows = *fileBytes / runBytes * static_cast<uint64_t>(runRows);
  return static_cast<uint64_t>(announcedRows) >= dense && fileRows >= dense;
}

// The table written by the program holds each row on a line of its own. Its rows are read on
// `threads` threads, run by run of lines, each run cut into pieces at line feeds and each piece
// read as readRowsOneByOne would read it. False, with some rows stored, at the first line that
// is not one whole row: the caller then reads the rows again one by one, which meets the same
// line and ends or reports as the grammar says.
bool readRowsInPieces(TextInput& input, ExtractTable& table, int32_t announcedRows, int threads,
                      std::size_t minimumPieceBytes) {
  std::string_view run;
  bool populated = false;  // the pages of every row requested at once
  while (table.rowCount < announcedRows && input.nextLines(run, ROW_RUN_BYTES, threads)) {
    run = firstLines(run, announcedRows - table.rowCount);
    std::vector<RowPiece> pieces;
    for (std::string_view text : cutAtLines(run, threads, minimumPieceBytes)) {
      pieces.push_back(RowPiece{.text = text, .firstRow = 0, .rows = 0});
    }
    runInParts(pieces.size(), threads, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        pieces[k].rows = static_cast<int32_t>(lineCount(pieces[k].text));
      }
    });
    int32_t row = table.rowCount + 1;
    for (RowPiece& piece : pieces) {
      piece.firstRow = row;
      row += piece.rows;
    }
    if (table.rowCount == 0 && table.yearCount > 0 &&
        isDenseTable(input, table, run.size(), row - 1, announcedRows)) {
      const auto leading = static_cast<std::size_t>(table.values.leading);
      const auto rows = static_cast<std::size_t>(std::min(announcedRows, table.values.leading));
      populateSlots(table.values, 0,
                    (static_cast<std::size_t>(table.yearCount) - 1) * leading + rows, threads);
      populated = true;
    }
    if (!populated) populateSeries(table.values, table.yearCount, table.rowCount + 1, row - 1);
    std::atomic<bool> whole = true;
    runInParts(pieces.size(), threads, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end && whole; ++k) {
        if (!readPiece(pieces[k], table, input.name())) whole = false;
      }
    });
    if (!whole) return false;
    input.countLines(row - 1 - table.rowCount);
    table.rowCount = row - 1;
  }
  return true;
}

}  // namespace

ExtractTableRefusal readExtractTable(TextInput& input, ExtractTable& table, int threads) {
  const bool inPieces = threads != 1;
  const std::size_t minimumPieceBytes = threads <= 0 ? MINIMUM_PIECE_BYTES : 0;
  if (threads <= 0) threads = threadCount();
  for (bool oneByOne : {!inPieces, true}) {
    table.rowCount = 0;
    const int32_t announcedRows = readCount(input);
    table.announcedRows = announcedRows;
    const int32_t columnCount = readCount(input);
    table.yearCount = columnCount - 2;
    if (announcedRows > TABLE_CAPACITY) return ExtractTableRefusal::TooManyRows;
    if (table.yearCount > TABLE_CAPACITY) return ExtractTableRefusal::TooManyYears;
    readYears(input, table);
    if (oneByOne) {
      readRowsOneByOne(input, table, announcedRows);
      break;
    }
    if (readRowsInPieces(input, table, announcedRows, threads, minimumPieceBytes)) break;
    input.rewind();
  }
  return ExtractTableRefusal::None;
}

std::string_view refusedCount(ExtractTableRefusal refusal) {
  return refusal == ExtractTableRefusal::TooManyRows ? "rows" : "years";
}

}  // namespace gridharvest
