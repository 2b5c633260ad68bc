/// Reading the extract table back: the row and column counts of its first two lines, then its
/// header record and rows as list-style input, into an ExtractTable: the table's years, one row
/// per selected cell with its coordinates, and the values. Used by the animation export and by
/// the companion programs that work on a run's files; writes no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tables/tables.h"
#include "textio/input.h"

namespace gridharvest {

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
  int32_t announcedRows = 0;  // the row count of line 1, for a table read back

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
ExtractTableRefusal readExtractTable(TextInput& input, ExtractTable& table);

/// What a refusal names in its notice: "rows" or "years".
std::string_view refusedCount(ExtractTableRefusal refusal);

}  // namespace gridharvest
