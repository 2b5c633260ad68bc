/// The grid coordinate file: one cell per list-style pair of numbers, its cell number being its
/// position in the file; reading it into GridTable, its read-error report and capacity refusal,
/// and the selection summary with which both selection modes end. Chooses no cells itself.
#pragma once

#include <cstdint>

#include "tables/tables.h"
#include "textio/console.h"
#include "textio/input.h"
#include "textio/listread.h"

namespace gridharvest {

/// The column-order answer of a grid coordinate or site file that gives the longitude first;
/// any other answer means the latitude first.
inline constexpr int32_t LONGITUDE_FIRST = 1;

/// Reads one list-style pair, longitude first when `columnOrder` is LONGITUDE_FIRST and latitude
/// first for any other answer. Both values are read into `longitude` and `latitude` as they stand,
/// so an item left by a slash or a null value keeps what the caller put there. Returns the status
/// of the first item that failed, Ok when both were read (or kept).
ListStatus readCoordinatePair(TextInput& input, int32_t columnOrder, float& longitude,
                              float& latitude);

/// Opens the grid coordinate file named in `options`; a failure ends the run with the report
/// for an unchecked file operation.
TextInput openGridFile(const RunOptions& options);

/// Reads the next pair of `gridFile` as the position of `cell` into the grid table: true when
/// a pair was read, false at the end of the file (an incomplete last pair included). A pair
/// that cannot be read ends the run with the grid read-error report; a pair after the 12000th
/// ends it with the capacity refusal, storing nothing.
bool readGridCell(TextInput& gridFile, WorkingTables& tables, Console& console, int32_t cell);

/// Reads the whole grid coordinate file into the grid table, sets the cell count, and closes
/// the file.
void loadGridTable(WorkingTables& tables, Console& console);

/// The selection summary: an empty line, then the cell count as searched and the selection
/// count as found, each right-aligned in 5 columns.
void printSelectionSummary(const WorkingTables& tables, Console& console);

}  // namespace gridharvest
