#include "selection/selection.h"

namespace gridharvest {

void selectCellsInRegion(WorkingTables&, Console&) {}

void selectNearestCells(WorkingTables&, Console&) {}

}  // namespace gridharvest
