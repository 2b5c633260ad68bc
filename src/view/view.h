/// gridharvest-view: the command that turns a run's files into one self-contained web page of
/// the maps, the regional series and the statistics. Reads the command line, the run's files
/// and the statistics files; writes the page through an OutputFile.
#pragma once

#include <span>

namespace gridharvest::view {

/// Runs the command on `arguments` (after the program name); returns the exit status.
int runView(std::span<const char* const> arguments);

}  // namespace gridharvest::view
