/*
 * Runs the two ways of choosing cells as fixed sequences over the shared WorkingTables: the region
 * way tests cells while reading the grid file, the proximity way loads sites and grid first.
 */
#include "selection/selection.h"

#include "selection/gridfile.h"
#include "selection/proximity.h"
#include "selection/region.h"
#include "selection/sitefile.h"

namespace gridharvest {

void selectCellsInRegion(WorkingTables& tables, Console& console) {
  Region region = askRegion(console);
  listCellsInRegion(tables, console, region);
  printSelectionSummary(tables, console);
}

void selectNearestCells(WorkingTables& tables, Console& console) {
  readSiteFile(tables, console);
  loadGridTable(tables, console);
  listNearestCells(tables, console);
  printSelectionSummary(tables, console);
}

}  // namespace gridharvest
