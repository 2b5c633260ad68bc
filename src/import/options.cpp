#include "import/options.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "import/refusal.h"

namespace gridharvest::atlasimport {

namespace {

constexpr std::string_view USAGE =
    "usage: gridharvest-import [--variable NAME] [--region WEST/EAST/SOUTH/NORTH]\n"
    "                          [--years FIRST,LAST] [--select DIM=INDEX]... [--force]\n"
    "                          INPUT.nc PREFIX";

[[noreturn]] void usageError(const std::string& message) {
  refuse(message + "\n" + std::string(USAGE), EXIT_USAGE);
}

// A whole text as a finite number.
bool parseNumber(std::string_view text, double& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

bool parseInteger(std::string_view text, int64_t& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

Region parseRegion(std::string_view text) {
  const std::vector<std::string_view> parts = split(text, '/');
  Region region;
  double* bounds[] = {&region.west, &region.east, &region.south, &region.north};
  bool readable = parts.size() == 4;
  for (std::size_t i = 0; readable && i < 4; ++i) readable = parseNumber(parts[i], *bounds[i]);
  if (!readable) {
    usageError("--region takes WEST/EAST/SOUTH/NORTH in degrees, such as -130/-60/20/55, not " +
               quoted(text));
  }
  if (std::fabs(region.west) > 180 || std::fabs(region.east) > 180) {
    usageError("--region longitudes run from -180 to 180 (west negative): " + quoted(text));
  }
  if (std::fabs(region.south) > 90 || std::fabs(region.north) > 90 || region.south > region.north) {
    usageError("--region latitudes run from -90 to 90, south not above north: " + quoted(text));
  }
  return region;
}

void parseYears(std::string_view text, ImportOptions& options) {
  const std::vector<std::string_view> parts = split(text, ',');
  if (parts.size() != 2 || !parseInteger(parts[0], options.firstYear) ||
      !parseInteger(parts[1], options.lastYear)) {
    usageError("--years takes FIRST,LAST, such as 1500,2000, not " + quoted(text));
  }
  if (options.firstYear > options.lastYear) {
    usageError("--years: the first year comes after the last: " + quoted(text));
  }
  options.hasYears = true;
}

DimensionChoice parseChoice(std::string_view text, const std::vector<DimensionChoice>& earlier) {
  const std::size_t equals = text.rfind('=');
  DimensionChoice choice;
  if (equals == std::string_view::npos || equals == 0 ||
      !parseInteger(text.substr(equals + 1), choice.index) || choice.index < 1) {
    usageError("--select takes DIM=INDEX, the index counted from 1, such as member=1, not " +
               quoted(text));
  }
  choice.dimension = text.substr(0, equals);
  for (const DimensionChoice& other : earlier) {
    if (other.dimension == choice.dimension) {
      usageError("--select names the dimension " + quoted(choice.dimension) + " twice");
    }
  }
  return choice;
}

}  // namespace

ImportOptions parseCommandLine(std::span<const char* const> arguments) {
  ImportOptions options;
  std::vector<std::string_view> operands;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      options.action = ImportOptions::Action::Help;
      return options;
    }
    if (argument == "--version") {
      options.action = ImportOptions::Action::Version;
      return options;
    }
    if (argument == "--force") {
      options.force = true;
      continue;
    }
    // Options with a value: "--name VALUE" or "--name=VALUE".
    std::string_view name = argument;
    std::string_view value;
    bool hasValue = false;
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    if (name != "--variable" && name != "--region" && name != "--years" && name != "--select") {
      usageError("unknown option " + quoted(argument));
    }
    if (!hasValue) {
      if (i + 1 == arguments.size()) usageError(std::string(name) + " needs a value");
      value = arguments[++i];
    }
    if (name == "--variable") {
      if (value.empty()) usageError("--variable needs a name");
      options.variable = value;
    } else if (name == "--select") {
      options.choices.push_back(parseChoice(value, options.choices));
    } else if (name == "--region") {
      options.region = parseRegion(value);
      options.hasRegion = true;
    } else {
      parseYears(value, options);
    }
  }
  if (operands.size() != 2) {
    usageError(operands.size() < 2 ? "the input file and the output prefix are both needed"
                                   : "too many arguments: " + quoted(operands[2]));
  }
  options.input = operands[0];
  options.prefix = operands[1];
  if (options.input.empty() || options.prefix.empty()) {
    usageError("the input file and the output prefix may not be empty");
  }
  return options;
}

std::string_view helpText() {
  return "usage: gridharvest-import [--variable NAME] [--region WEST/EAST/SOUTH/NORTH]\n"
         "                          [--years FIRST,LAST] [--select DIM=INDEX]... [--force]\n"
         "                          INPUT.nc PREFIX\n"
         "\n"
         "Converts a yearly gridded atlas in netCDF (classic, 64-bit offset or netCDF-4) into\n"
         "the two text files that gridharvest reads:\n"
         "  PREFIX-grid.txt   the grid coordinate file: longitude and latitude of one cell a\n"
         "                    line, north to south and west to east (answer 1, longitude first)\n"
         "  PREFIX-recon.txt  the reconstruction file: a header line, then one record a year:\n"
         "                    the year in 5 columns and one 8-column value a cell, -99.999 where\n"
         "                    the atlas has no value\n"
         "\n"
         "Options:\n"
         "  --variable NAME   the variable to import; needed when several variables have a\n"
         "                    time, a latitude and a longitude dimension\n"
         "  --region W/E/S/N  only cells inside this box of degrees (west negative); a west\n"
         "                    bound east of the east bound crosses the 180th meridian\n"
         "  --years F,L       only the time steps of the years F to L\n"
         "  --select DIM=I    the I-th slice (from 1) of the extra dimension DIM, such as an\n"
         "                    ensemble member or a level; repeat for several dimensions.\n"
         "                    Extra dimensions of length 1 are taken without it\n"
         "  --force           replace output files that already exist\n"
         "  --help, --version\n"
         "\n"
         "Cells without a value in any imported year (oceans) are left out. Each time step\n"
         "becomes the calendar year that holds it; one step a year at most, and years without\n"
         "a step get a record of -99.999. gridharvest holds 12000 cells and 12000 years.\n"
         "\n"
         "Exit status: 0 when both files were written, 1 when the input was refused or an\n"
         "output could not be written (nothing is then left behind), 2 for a wrong command line.\n";
}

std::string_view versionText() { return "gridharvest-import " GRIDHARVEST_VERSION "\n"; }

}  // namespace gridharvest::atlasimport
