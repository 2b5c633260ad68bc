/// The run from start to end: start-up, the opening dialogue into RunOptions, the steps of
/// selection, extraction and export in their fixed order, and the closing message and pause.
#pragma once

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// Runs one command line through the system shell, once the console has written out what it
/// holds (the command's output goes straight to the terminal); its status plays no part.
void runShellCommand(Console& console, const char* command);

/// What runs the shell commands of the start-up: runShellCommand for the program; a runner that
/// runs nothing where the run is driven in-process (fuzzing).
using ShellCommandRunner = void (*)(Console& console, const char* command);

/// Clears the screen and lists the directory, with the single-blank line between.
void startUp(Console& console, ShellCommandRunner runShell = runShellCommand);

/// The opening questions, from the grid coordinate file to the anomaly period.
void askOpeningQuestions(RunOptions& options, Console& console);

/// The export question and the export it chooses.
void askExport(WorkingTables& tables, Console& console);

/// The closing message and the pause.
void closeRun(Console& console);

/// One whole run on `tables`; ends by returning or by a RunEnd.
void runExtraction(WorkingTables& tables, Console& console,
                   ShellCommandRunner runShell = runShellCommand);

}  // namespace gridharvest
