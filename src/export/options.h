/// The command line of gridharvest-export: the outputs asked for, the attributes recorded in the
/// netCDF file, the run folder, and the texts of --help and --version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "companion/companion.h"

namespace gridharvest::runexport {

/// What the command line asks for.
struct ExportOptions {
  companion::Asked asked = companion::Asked::Work;
  std::string csv;     // empty: no CSV
  std::string netcdf;  // empty: no netCDF
  std::string title;
  bool hasAnomalies = false;
  int64_t anomalyFirst = 0;
  int64_t anomalyLast = 0;
  std::string atlas;
  bool force = false;
  std::string folder;       // the run folder; empty is the current folder
  std::string commandLine;  // the whole command line, for the netCDF file's history
};

/// Reads the arguments after the program name (`program` is how it was called). Refuses with the
/// usage exit status, naming the option at fault, when they do not follow the usage or ask for
/// no output.
ExportOptions parseCommandLine(std::string_view program, std::span<const char* const> arguments);

/// The path of the CSV file of the regional average beside the CSV file `csv`: "-average"
/// before the extension of the file name ("out/r.csv" -> "out/r-average.csv"), or at the end
/// when the name has none.
std::string averageCsvPath(std::string_view csv);

/// `argument` as a shell word: as it is when it holds only characters a shell leaves alone,
/// otherwise in single quotes. The history attribute records the command line this way.
std::string shellWord(std::string_view argument);

/// The text of --help.
std::string_view helpText();

}  // namespace gridharvest::runexport
