/// The reconstruction file: one header line, then one yearly record per line (the year in 5
/// columns, then one 8-column value field with 3 implied decimals per grid cell). Loads every
/// record for every cell of the grid into YearAxis and ValueMatrix, whatever cells were selected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

/// Skips the header line of `input` and loads every record after it into YearAxis, ValueMatrix
/// and the record count, for cells 1 to the cell count. Blank lines at the very end are no
/// records. An unreadable record ends the run with the read-error report, more than
/// TABLE_CAPACITY records with the capacity refusal, a missing header line with the report for
/// reading past the end of a file. `expectedBytes`, the size of the input when known, only
/// helps to prepare the value matrix.
void loadRecords(TextInput& input, WorkingTables& tables, Console& console,
                 std::size_t expectedBytes = 0);

/// Opens the reconstruction file, then the extract table "Gridharvest.out", and loads every
/// record. Returns the extract table, open and still empty.
TextOutput loadReconstructionFile(WorkingTables& tables, Console& console);

}  // namespace gridharvest
