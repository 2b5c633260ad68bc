#include "run/runsequence.h"

#include <cstdlib>

#include "exports/exports.h"
#include "runformats/extracttable.h"
#include "selection/selection.h"
#include "series/series.h"
#include "textio/input.h"
#include "textio/output.h"

namespace gridharvest {

namespace {

// The export answers that ask for the animation's frames and for the cell plot files; any other
// answer exports nothing.
constexpr int32_t EXPORT_ANIMATION = 1;
constexpr int32_t EXPORT_CELL_PLOTS = 2;

void setAtlasCode(RunOptions& options) {
  static constexpr const char* CODES[ATLAS_CHOICES] = {"NADA", "MADA", "OWDA", "RUDA"};
  if (options.atlasChoice < 1 || options.atlasChoice > ATLAS_CHOICES) return;
  const char* code = CODES[options.atlasChoice - 1];
  for (int i = 0; i < 4; ++i) options.atlasCode.letters[i] = code[i];
}

}  // namespace

// The shell's output goes straight to the terminal, so what the program has written must be
// out first; the command's status plays no part in the run.
void runShellCommand(Console& console, const char* command) {
  console.output.flush();
  int ignored = std::system(command);
  (void)ignored;
}

void startUp(Console& console, ShellCommandRunner runShell) {
  runShell(console, "clear");
  ListRecord(console.output).end();
  // With runShellCommand as the runner, its flush puts the blank line on the terminal ahead of the
  // listing.
  runShell(console, "ls");
}

// Answers are consumed in the order of the questions, so moving, adding or dropping one shifts
// every later answer of a prepared input.
void askOpeningQuestions(RunOptions& options, Console& console) {
  TextOutput& out = console.output;

  out.newRecord().skip(1).text("Enter name of Coordinate (XY) file :> ").promptEnd();
  readTextAnswer(console, options.gridFileName);

  out.newRecord().skip(1).text("Are first two columns  ").newRecord();
  out.skip(1).text("[1] Longitude and Latitude  ").newRecord();
  out.skip(1).text("[2] Latitude  and Longitude  :> ").promptEnd();
  // readCoordinatePair takes 1 as longitude first and every other number as latitude first, so an
  // answer of 7 acts like 2.
  options.gridColumnOrder = readIntegerAnswer(console, options.gridColumnOrder);

  out.newRecord().skip(1).text("Enter name of Reconstruction file  :> ").promptEnd();
  readTextAnswer(console, options.reconstructionFileName);

  out.newRecord().skip(1).text("Select Atlas  :> ").newRecord();
  out.skip(1).text("[1] NADAv2").newRecord();
  out.skip(1).text("[2] MADA").newRecord();
  out.skip(1).text("[3] OWDA").newRecord();
  out.skip(1).text("[4] RUDA  :> ").promptEnd();
  options.atlasChoice = readIntegerAnswer(console, options.atlasChoice);
  // Needs the answer just read, since the letters are derived from atlasChoice.
  setAtlasCode(options);

  out.newRecord().skip(1).text("Save every nth cell found (Enter 0 for all) :> ").promptEnd();
  options.stride = readIntegerAnswer(console, options.stride);

  out.newRecord().skip(1).text("Extract cells from.. ").newRecord();
  out.skip(1).text(" [1] within a Geographic Region, ").newRecord();
  out.skip(1).text(" [2] proximity to coordinates from an XY file :> ").promptEnd();
  options.extractionMode = readIntegerAnswer(console, options.extractionMode);

  out.newRecord().skip(1).text("Convert to anomalies (u/sd)?").newRecord();
  out.skip(1).text(" [t]rue ").newRecord();
  out.skip(1).text(" [f]alse :> ").promptEnd();
  options.anomalyRequest = readLogicalAnswer(console, options.anomalyRequest);

  // On a false answer neither year is read, so the input holds two answers fewer and both year
  // fields keep their values.
  if (options.anomalyRequest) {
    out.newRecord().skip(1).text(" Enter anomaly period start year :> ").promptEnd();
    options.anomalyFirstYear = readIntegerAnswer(console, options.anomalyFirstYear);
    out.skip(1).text(" Enter anomaly period end year :> ").promptEnd();
    options.anomalyLastYear = readIntegerAnswer(console, options.anomalyLastYear);
  }
}

void askExport(WorkingTables& tables, Console& console) {
  TextOutput& out = console.output;
  out.newRecord().skip(2).text("Do you want to save all the individual grd point data for:");
  out.newRecord().skip(2).text("[1] creating an animation?").newRecord();
  out.skip(2).text("[2] for plotting").newRecord();
  out.skip(2).text("[3] No Thanks ?  => ").promptEnd();
  int32_t answer = readIntegerAnswer(console);
  if (answer == EXPORT_ANIMATION) {
    writeAnimationFrames(tables, console);
  } else if (answer == EXPORT_CELL_PLOTS) {
    writeCellPlotFiles(tables);
  }
}

void closeRun(Console& console) {
  console.output.newRecord().skip(1).text("Normal termination of Program").newRecord();
  pause(console, "Hit Return to Quit");
}

void runExtraction(WorkingTables& tables, Console& console, ShellCommandRunner runShell) {
  startUp(console, runShell);
  askOpeningQuestions(tables.options, console);
  if (tables.options.extractionMode == EXTRACT_NEAR_SITES) {
    selectNearestCells(tables, console);
  } else {
    selectCellsInRegion(tables, console);
  }
  TextInput reconstruction = openReconstructionFile(tables);
  // The extract table is made once the reconstruction file is open and before its first record
  // is read: a reconstruction file that cannot be opened leaves no table behind, and a record
  // that cannot be read stops the run with the table there and empty.
  setName(tables.outputFileName, EXTRACT_TABLE_NAME);
  TextOutput extractTable = TextOutput::openFile(EXTRACT_TABLE_NAME);
  loadReconstructionFile(reconstruction, tables, console);
  settleTimeWindow(tables, console);
  writeExtractTable(tables, console, extractTable);
  writeRegionalAverage(tables);
  askExport(tables, console);
  closeRun(console);
}

}  // namespace gridharvest
