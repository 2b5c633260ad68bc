/*
 * Gives four steps of the run empty bodies; only loadReconstructionFile returns something, a
 * memory-backed TextOutput.
 */
#include "series/series.h"

namespace gridharvest {

TextOutput loadReconstructionFile(WorkingTables&) { return TextOutput::memory(); }

void settleTimeWindow(WorkingTables&, Console&) {}

void writeExtractTable(WorkingTables&, Console&, TextOutput&) {}

void writeRegionalAverage(WorkingTables&) {}

}  // namespace gridharvest
