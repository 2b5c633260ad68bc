/// Per-cell exports: the cell plot files with their list "psdi.lst", and the animation export,
/// which reads the extract table back and writes one frame file per year with "Gridharvest.lst".
/// Never overwrites an existing cell plot or frame file.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// Export answer 1: reads the extract table "Gridharvest.out" back and has `mkpltfl2` write the
/// animation frames from its rows.
void writeAnimationFrames(WorkingTables& tables, Console& console);

/// Export answer 2: one cell plot file per stride-th selected cell, and their list.
void writeCellPlotFiles(WorkingTables& tables);

}  // namespace gridharvest
