/// Series extraction and aggregation: loading the reconstruction file, the time window, the
/// anomalies, the extract table "Gridharvest.out" and the regional average "Gridharvest.ave".
/// Fills YearAxis, ValueMatrix, TimeWindow and the yearly sums, counts and means.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"
#include "textio/output.h"

namespace gridharvest {

/// Loads every record of the reconstruction file and opens the extract table, returned open.
TextOutput loadReconstructionFile(WorkingTables& tables);

/// Asks whether to confine the years and sets the time window.
void settleTimeWindow(WorkingTables& tables, Console& console);

/// Writes the extract table into `extractTable` and closes it.
void writeExtractTable(WorkingTables& tables, Console& console, TextOutput& extractTable);

/// Writes the regional average file.
void writeRegionalAverage(WorkingTables& tables);

}  // namespace gridharvest
