/// Cell selection: the grid coordinate file, the choice of cells inside a latitude/longitude
/// box or nearest to the sites of a site file, and the selection summary. Fills GridTable,
/// SiteTable and SelectionList; knows nothing of years or values.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// Region mode: the box dialogue, then every cell inside the box, then the summary.
void selectCellsInRegion(WorkingTables& tables, Console& console);

/// Proximity mode: the site file dialogue, then the nearest cell to every site inside the
/// atlas domain, then the summary.
void selectNearestCells(WorkingTables& tables, Console& console);

}  // namespace gridharvest
