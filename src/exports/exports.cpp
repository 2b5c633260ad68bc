#include "exports/exports.h"

namespace gridharvest {

void readBackExtractTable(WorkingTables&, Console&) {}

void writeCellPlotFiles(WorkingTables&) {}

}  // namespace gridharvest
