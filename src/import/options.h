/// The command line of gridharvest-import: the options, the input file and the output prefix,
/// and the texts of --help and --version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/companion.h"
#include "import/layout.h"

namespace gridharvest::atlasimport {

/// A box of longitudes and latitudes in degrees; a west bound east of the east bound wraps
/// across the 180th meridian.
struct Region {
  double west = -180;
  double east = 180;
  double south = -90;
  double north = 90;
};

/// What the command line asks for.
struct ImportOptions {
  companion::Asked asked = companion::Asked::Work;
  std::string variable;  // empty: the only variable of yearly grids
  bool hasRegion = false;
  Region region;
  bool hasYears = false;
  int64_t firstYear = 0;
  int64_t lastYear = 0;
  bool force = false;
  std::vector<DimensionChoice> choices;  // --select DIM=INDEX, in command-line order
  std::string input;
  std::string prefix;
};

/// Reads the arguments after the program name. Refuses with the usage exit status, naming the
/// argument at fault, when they do not follow the usage.
ImportOptions parseCommandLine(std::span<const char* const> arguments);

/// The text of --help.
std::string_view helpText();

}  // namespace gridharvest::atlasimport
