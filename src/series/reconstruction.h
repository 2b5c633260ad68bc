/// The reconstruction file: one header line, then one yearly record per line (the year in 5
/// columns, then one 8-column value field with 3 implied decimals per grid cell). Loads every
/// record for every cell of the grid into YearAxis and ValueMatrix, whatever cells were selected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tables/tables.h"
#include "textio/console.h"
#include "textio/fixedread.h"
#include "textio/input.h"
#include "textio/output.h"

namespace gridharvest {

/// Columns of the year field, columns and implied decimals of each value field.
inline constexpr int YEAR_WIDTH = 5;
inline constexpr int VALUE_WIDTH = 8;
inline constexpr int VALUE_DECIMALS = 3;

/// Reads one record line: its year, and the values of cells 1 to `cellCount` into
/// values[0 .. cellCount - 1]. Columns past the line's end are blanks; characters after the last
/// field taken are ignored. Returns the first field status that is not Ok.
FieldStatus readRecordLine(std::string_view line, int cellCount, int32_t& year, float* values);

/// Record lines are read in runs of about this many bytes, each cut into parts for the threads.
inline constexpr std::size_t RECORD_RUN_BYTES = std::size_t{16} << 20;

/// Skips the header line of `input` and loads every record after it into YearAxis, ValueMatrix
/// and the record count, for cells 1 to the cell count. Blank lines at the very end are no
/// records. An unreadable record ends the run with the read-error report, more than
/// TABLE_CAPACITY records with the capacity refusal, a missing header line with the report for
/// reading past the end of a file; when several do, the first in file order. `expectedBytes`,
/// the size of the input when known, only helps to lay out the value matrix: its series are
/// packed by the record count expected, so that few records touch few pages. The lines are read
/// on `threads` threads (0: the run's thread count) in runs of `runBytes` bytes; neither changes
/// what is loaded or reported. Expects a value matrix that nothing has been stored into.
void loadRecords(TextInput& input, WorkingTables& tables, Console& console,
                 std::size_t expectedBytes = 0, int threads = 0,
                 std::size_t runBytes = RECORD_RUN_BYTES);

/// Opens the reconstruction file named in the opening answers.
TextInput openReconstructionFile(const WorkingTables& tables);

/// Loads every record of the open reconstruction file `input` (loadRecords), then closes it.
void loadReconstructionFile(TextInput& input, WorkingTables& tables, Console& console);

}  // namespace gridharvest
