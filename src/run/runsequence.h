/// The run from start to end: start-up, the opening dialogue into RunOptions, the steps of
/// selection, extraction and export in their fixed order, and the closing message and pause.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// Clears the screen and lists the directory, with the single-blank line between.
void startUp(Console& console);

/// The opening questions, from the grid coordinate file to the anomaly period.
void askOpeningQuestions(RunOptions& options, Console& console);

/// The export question and the export it chooses.
void askExport(WorkingTables& tables, Console& console);

/// The closing message and the pause.
void closeRun(Console& console);

/// One whole run on `tables`; ends by returning or by a RunEnd.
void runExtraction(WorkingTables& tables, Console& console);

}  // namespace gridharvest
