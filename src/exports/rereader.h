/// Reading the extract table back for the animation export: the row and column counts of its
/// first two lines, then its header record and rows as list-style input, into the working
/// tables, where slots then mean table rows and year positions. Writes no file.
#pragma once

#include <cstdint>

#include "tables/tables.h"
#include "textio/console.h"
#include "textio/input.h"

namespace gridharvest {

/// What was read back.
struct ExtractTableContent {
  bool refused;       // a count above TABLE_CAPACITY: nothing read past line 2
  int32_t rowCount;   // rows read in full
  int32_t yearCount;  // the column count of line 2 minus 2
};

/// Reads the table from `table`: the row count from columns 9 to 15 of line 1, the column count
/// from columns 9 to 15 of line 2, the header record's two words and years into YearAxis slots
/// 1 to the year count, then row r's longitude and latitude into GridTable slot r and its values
/// into ValueMatrix element (r, year position). Stops quietly when the table ends before the
/// announced row count; the rows read are counted. Refuses, with a console message, a row or
/// year count above TABLE_CAPACITY. Unreadable counts or items end the run with their reports.
ExtractTableContent readExtractTable(TextInput& table, WorkingTables& tables, Console& console);

}  // namespace gridharvest
