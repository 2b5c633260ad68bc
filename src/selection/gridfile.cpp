#include "selection/gridfile.h"

#include "tables/notices.h"
#include "textio/report.h"

namespace gridharvest {

ListStatus readCoordinatePair(TextInput& input, int32_t columnOrder, float& longitude,
                              float& latitude) {
  ListRead read(input);
  bool longitudeFirst = columnOrder == LONGITUDE_FIRST;
  ListStatus status = read.real(longitudeFirst ? longitude : latitude);
  if (status != ListStatus::Ok) return status;
  return read.real(longitudeFirst ? latitude : longitude);
}

TextInput openGridFile(const RunOptions& options) {
  return TextInput::openFile(trimmedName(options.gridFileName));
}

bool readGridCell(TextInput& gridFile, WorkingTables& tables, Console& console, int32_t cell) {
  const RunOptions& options = tables.options;
  bool inTable = cell <= TABLE_CAPACITY;
  // The pair goes through two scratch values, so that an incomplete last pair leaves the table
  // as it was and a pair beyond the capacity is never stored; a slash or null value keeps the
  // slot's earlier content, as it would when reading into the slot itself.
  float longitude = inTable ? tables.gridTable.longitude[cell] : 0.0f;
  float latitude = inTable ? tables.gridTable.latitude[cell] : 0.0f;
  ListStatus status = ListStatus::Ok;
  try {
    status = readCoordinatePair(gridFile, options.gridColumnOrder, longitude, latitude);
  } catch (const RunEnd& end) {
    // A line too long to read is an unreadable pair, reported like a pair that is no number.
    if (end.kind != ReportKind::UnreadableRecord) throw;
    reportReadError(console, options.gridFileName, cell);
  }
  if (status == ListStatus::EndOfInput) return false;
  if (status != ListStatus::Ok) reportReadError(console, options.gridFileName, cell);
  if (!inTable) refuseCapacity(console, trimmedName(options.gridFileName), "cells");
  tables.gridTable.longitude[cell] = longitude;
  tables.gridTable.latitude[cell] = latitude;
  return true;
}

void loadGridTable(WorkingTables& tables, Console& console) {
  TextInput gridFile = openGridFile(tables.options);
  int32_t cell = 1;
  while (readGridCell(gridFile, tables, console, cell)) ++cell;
  tables.cellCount = cell - 1;
  gridFile.close();
}

void printSelectionSummary(const WorkingTables& tables, Console& console) {
  TextOutput& out = console.output;
  out.newRecord().skip(1).text("Number grids searched = ").integer(tables.cellCount, 5);
  out.newRecord().skip(1).text("Number grids found = ").integer(tables.selectionCount, 5);
  out.newRecord();
}

}  // namespace gridharvest
