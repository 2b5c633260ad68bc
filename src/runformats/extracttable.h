/// The extract table "Gridharvest.out", the run file that every later step and companion reads:
/// its layout (two count lines, a header record of the window's years, one list-style row per
/// selection entry), the records its writer writes, and its one reader, into an ExtractTable or
/// row batch by row batch. Which cells and years go into the table is the run's business.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/tables.h"
#include "textio/input.h"
#include "textio/output.h"

namespace gridharvest {

/// The table's file name: written by the series steps, read back by the animation export and
/// the companions.
inline constexpr std::string_view EXTRACT_TABLE_NAME = "Gridharvest.out";

/// Lines 1 and 2: a blank, the label, then the count in the 6 columns up to column 15. The
/// reader takes the count from columns 9 to 15, whatever the label.
inline constexpr std::string_view ROW_COUNT_LABEL = "nrows = ";
inline constexpr std::string_view COLUMN_COUNT_LABEL = "ncols = ";
inline constexpr int COUNT_DIGITS = 6;
inline constexpr int COUNT_COLUMN = 9;
inline constexpr int COUNT_WIDTH = 7;
/// Line 2 counts the two coordinates of a row among its columns.
inline constexpr int32_t COORDINATE_COLUMNS = 2;
/// The header record's text item before the years: two words, read back as two items.
inline constexpr std::string_view HEADER_WORDS = "lon  lat ";

/// Writes lines 1 and 2: the row count and the column count of rows of `yearCount` values.
void writeExtractTableCounts(TextOutput& out, int32_t rowCount, int32_t yearCount);
/// Writes the header record: the two words, then the years.
void writeExtractTableHeader(TextOutput& out, std::span<const int32_t> years);
/// Writes one row as a list-style record: the coordinates, then the values.
void writeExtractTableRow(TextOutput& out, float longitude, float latitude,
                          std::span<const float> values);

/// The extract table read back. The values lie year position by year position, the rows of one
/// year position side by side (what a frame, a yearly area or a yearly mean reads at once):
/// row r of year position k is values.at(r, k). Rows and year positions count from 1; for a
/// table read back the arrays hold TABLE_CAPACITY slots each, and so does the matrix per year
/// position.
/// The storage belongs to whoever laid the table out (extractTableOver, ExtractTableStorage).
struct ExtractTable {
  int32_t rowCount;           // rows read in full
  int32_t yearCount;          // the column count of line 2 minus 2
  int32_t* years;             // year position k at years[k - 1]
  float* longitudes;          // row r at longitudes[r - 1]
  float* latitudes;           // row r at latitudes[r - 1]
  ValueMatrix values;         // rows per year position: TABLE_CAPACITY for a table read back
  int32_t announcedRows = 0;  // line 1's row count: above rowCount in a table cut short

  /// The values of rows 1 to the row count in year position `position`.
  const float* yearRows(int position) const {
    return values.slots +
           static_cast<std::size_t>(values.leading) * static_cast<std::size_t>(position - 1);
  }
  float value(int row, int position) const { return yearRows(position)[row - 1]; }
};

/// The animation export's table, laid over the storage of the run's tables that the run no
/// longer reads once the extract table is written: years over YearAxis, coordinates over
/// GridTable, values over the value matrix, laid out again with the full capacity per year
/// position. A slot the table leaves unread (a null item) keeps what that storage held.
ExtractTable extractTableOver(WorkingTables& tables);

/// Storage of a table of its own, for a program that has no working tables: every slot zero at
/// first, lazily, so that a small table touches few pages.
class ExtractTableStorage {
 public:
  ExtractTableStorage() : tables_(createWorkingTables()) {}

  /// The empty table over this storage.
  ExtractTable table() { return extractTableOver(*tables_); }

 private:
  // Working tables nobody else uses: the same lazily zeroed storage at full capacity.
  WorkingTablesPtr tables_;
};

/// How strictly a table is read.
enum class TableRules {
  /// As list-style input reads it: a row over as many lines as it needs, what follows its last
  /// item on its line dropped, rows past the announced count not looked at, a count below zero
  /// reading nothing. The run's own reading back of the table it has just written.
  ListInput,
  /// As its writer writes it, for the programs that read a table made by another process: the
  /// counts not negative, the header record and every row one line holding exactly its items
  /// (two words and the years; two coordinates and the values), and no row past the announced
  /// count (blank lines aside). Anything else raises a TableFault.
  AsWritten,
};

/// A table that breaks the rules of TableRules::AsWritten.
struct TableFault {
  enum class Kind {
    NegativeRows,    // line 1 announces fewer than 0 rows
    TooFewColumns,   // line 2 announces fewer than the 2 columns of the coordinates
    TooFewItems,     // a line ends before its record's items do
    TooManyItems,    // a line goes on past its record's items
    RowPastTheCount  // a row after the rows line 1 announces
  };
  Kind kind;
  int64_t line;      // the line at fault, from 1
  int32_t count;     // the count announced (NegativeRows, TooFewColumns), or the items found
  int32_t expected;  // the items of the record (TooFewItems, TooManyItems)
};

/// Why a table was not read past its counts.
enum class ExtractTableRefusal {
  None,          // read
  TooManyRows,   // the row count of line 1 is above TABLE_CAPACITY
  TooManyYears,  // the column count of line 2 minus 2 is above TABLE_CAPACITY
};

/// Reads the table from `input` into `table`: the row count from columns 9 to 15 of line 1, the
/// column count from columns 9 to 15 of line 2, the header record's two words and years into
/// the years, then row r's longitude, latitude and values. Sets the row and year counts. Stops
/// quietly when the table ends before the announced row count; the rows read in full are
/// counted. A row or year count above TABLE_CAPACITY is refused before anything past line 2 is
/// read (nothing stored). Unreadable counts or items end the run with their reports
/// (raiseReport), while `input.lineNumber()` names the line at fault.
/// The rows are read on `threads` threads (0: the run's thread count; 1: one by one, as the
/// grammar reads them), batch by batch as ExtractTableRows reads them, with the same result for
/// every count.
/// Under TableRules::AsWritten, a table that breaks them raises a TableFault, and the rows are
/// read as ExtractTableRows reads them on one thread too.
/// `hold`, when given, is set as the rows' cut hook (ExtractTableRows::setCutHook).
ExtractTableRefusal readExtractTable(TextInput& input, ExtractTable& table, int threads = 0,
                                     TableRules rules = TableRules::ListInput,
                                     std::function<void(int32_t batch)> hold = {});

/// Consecutive rows of a table, each row's values side by side.
struct RowBatch {
  int32_t firstRow = 0;  // from 1
  int32_t rows = 0;
  int32_t yearCount = 0;
  std::vector<float> longitudes;  // row firstRow + i at [i]
  std::vector<float> latitudes;
  /// Row firstRow + i, year position k (from 1) at [i * yearCount + k - 1].
  std::vector<float> values;
  /// Row firstRow + i at [i]: 1 when it was read as list-style input, where a null item leaves
  /// its slot as it was (zero, or marked untouched for the reading of a whole table).
  std::vector<uint8_t> listed;

  const float* rowValues(int32_t i) const {
    return values.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(yearCount);
  }
};

/// What a null item (or an item after a slash) leaves in a row batch's slot.
enum class NullItems {
  Zero,       // zero, as storage whose every slot is zero at first holds
  Untouched,  // marked RowBlock::UNTOUCHED, for a reader whose slots keep what they held
};

/// The table read back row batch by row batch, each batch handed over once and then let go: for
/// a program that takes the rows once in table order, at the cost of a batch a thread, however
/// large the table. Rows, items and reports are as readExtractTable reads them into storage of
/// its own (a null item leaves what `nullItems` says).
class ExtractTableRows {
 public:
  /// Reads lines 1 and 2 and, unless a count is refused, the header record, as readExtractTable
  /// does (and raising the same reports and faults under `rules`).
  explicit ExtractTableRows(TextInput& input, NullItems nullItems = NullItems::Zero,
                            TableRules rules = TableRules::ListInput);

  /// None unless a count is above TABLE_CAPACITY; the rows are not read then.
  ExtractTableRefusal refusal() const { return refusal_; }
  int32_t announcedRows() const { return announcedRows_; }
  int32_t yearCount() const { return yearCount_; }
  /// Year position k at years()[k - 1].
  const std::vector<int32_t>& years() const { return years_; }
  /// The rows read in full so far.
  int32_t rowCount() const { return rowCount_; }

  /// What becomes of a batch: made on any of the threads, side by side with other batches
  /// (`worker`, 0 to threads - 1, numbers the thread, for state of its own), then delivered in
  /// batch order, one at a time, by the thread that made it.
  using BatchStep = std::function<void(std::size_t worker, const RowBatch& batch)>;

  /// Reads the rows in batches of `batchRows` (at least 1): batch b holds rows b * batchRows + 1
  /// on, as many as that, except a last batch cut short where the table ends before the
  /// announced rows (a batch with no row is never made). Reads on `threads` threads (0: the
  /// run's thread count); the batches are the same for every count. Unreadable items end the
  /// run with their report (raiseReport), the input's lineNumber() naming the line; no batch at
  /// or after the one holding that line is delivered. A row that spans lines, or a table that
  /// ends inside a row, is read as list-style input reads it, from its batch on, on one thread.
  /// A batch that was made may be made again, there, without having been delivered.
  /// Under TableRules::AsWritten, a line that breaks them raises a TableFault, as its report
  /// would end the run, and once the announced rows are read the rest of the input is read to
  /// its end, which a line holding anything but blanks ends with a fault.
  void read(int32_t batchRows, int threads, const BatchStep& make, const BatchStep& deliver);

  /// Called with a batch's number on the thread that reads the batch from the input in place,
  /// once its lines are cut and before they are read: where a test holds a batch, since no
  /// other batch may wait for it there.
  using CutHook = std::function<void(int32_t batch)>;
  void setCutHook(CutHook hook) { cutHook_ = std::move(hook); }

 private:
  // Reads the batches side by side from the rest of the input in place, through its first
  // batch that is not lines of one whole row each; returns that batch's number (the batch
  // count when there is none), the input set to go on at its first line. 0, with nothing read,
  // for an input that cannot be had in place.
  int32_t readInPlace(int32_t batchRows, int threads, const BatchStep& make,
                      const BatchStep& deliver);
  // Reads the batches from `firstBatch` on, on this thread, as list-style input reads rows.
  void readOneByOne(int32_t firstBatch, int32_t batchRows, const BatchStep& make,
                    const BatchStep& deliver);
  int32_t batchCount(int32_t batchRows) const { return (announcedRows_ - 1) / batchRows + 1; }
  // The rows batch `batch` is to hold, the table's end aside.
  int32_t wantedRows(int32_t batch, int32_t batchRows) const {
    return std::min(batchRows, announcedRows_ - batch * batchRows);
  }

  // Under TableRules::AsWritten: the rest of the input holds no further row.
  void requireNoRowPastTheCount();

  TextInput& input_;
  NullItems nullItems_;
  TableRules rules_;
  ExtractTableRefusal refusal_ = ExtractTableRefusal::None;
  int32_t announcedRows_ = 0;
  int32_t yearCount_ = 0;
  std::vector<int32_t> years_;
  int32_t rowCount_ = 0;
  CutHook cutHook_;
};

/// What a refusal names in its notice: "rows" or "years".
std::string_view refusedCount(ExtractTableRefusal refusal);

}  // namespace gridharvest
