/// The extract table "Gridharvest.out": two count lines, a header record of the window's years
/// and one list-style row per selection entry (longitude, latitude, the values of the window).
/// On the way it has each selected cell converted to anomalies when asked and accumulates
/// YearSums and YearCounts for the regional average.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"
#include "textio/output.h"

namespace gridharvest {

/// Writes the extract table into `extractTable` (opened by the loader) and closes it. With
/// anomalies requested, each cell is converted before its first row; a cell that occurs again
/// in the selection writes the same converted values and adds them to the sums again.
void writeExtractTable(WorkingTables& tables, Console& console, TextOutput& extractTable);

}  // namespace gridharvest
