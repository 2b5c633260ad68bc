/*
 * Turns the command line into ImportOptions and supplies the help text. parseCommandLine lets the
 * shared CommandLine reader walk the arguments, hands the values of --region and --select to
 * parseRegion and parseChoice, and then checks the operands and output names. Mistakes are
 * reported through CommandLine::refuseUsage, and the code after such a call relies on it not
 * returning. The input file is not opened here, so dimension names and slice numbers are checked
 * against it later.
 */
#include "import/options.h"

#include <cmath>
#include <vector>

#include "companion/companion.h"
#include "companion/outputfile.h"
#include "import/atlasfiles.h"
#include "import/refusal.h"

namespace gridharvest::atlasimport {

namespace {

// The same synopsis opens helpText, so a new option has to be added in both places.
constexpr std::string_view USAGE =
    "usage: gridharvest-import [--variable NAME] [--region WEST/EAST/SOUTH/NORTH]\n"
    "                          [--years FIRST/LAST] [--select DIM=INDEX]... [--force]\n"
    "                          INPUT.nc PREFIX\n"
    "       gridharvest-import -h | --help | --version";

// The years a time step may be given: those of a year field of 9 digits.
constexpr int64_t MOST_YEAR = 999'999'999;

using companion::CommandLine;
using companion::readInteger;
using companion::readNumber;

// Gives one part more than there are separators and keeps empty parts, so "1//2" yields "1", ""
// and "2", and an empty text yields one empty part. The parts are views into `text` and last no
// longer than it does.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part, which no separator follows, is
  // stored too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

Region parseRegion(std::string_view text, const CommandLine& line) {
  const std::vector<std::string_view> parts = split(text, '/');
  Region region;
  // In the order in which the option writes the bounds; the loop below fills them by position.
  double* bounds[] = {&region.west, &region.east, &region.south, &region.north};
  // The count is tested first, so the loop never reaches for a part that is not there, and it
  // stops at the first part that is no number.
  bool readable = parts.size() == 4;
  for (std::size_t i = 0; readable && i < 4; ++i) readable = readNumber(parts[i], *bounds[i]);
  if (!readable) {
    line.refuseUsage(
        "--region takes WEST/EAST/SOUTH/NORTH in degrees, such as -130/-60/20/55, not " +
        quoted(text));
  }
  // West may lie east of east: 170/-170 is a box across the 180th meridian and passes, so the two
  // longitudes are checked for range but not for order.
  if (std::fabs(region.west) > 180 || std::fabs(region.east) > 180) {
    line.refuseUsage("--region longitudes run from -180 to 180 (west negative): " + quoted(text));
  }
  // South equal to north is allowed and asks for a single latitude.
  if (std::fabs(region.south) > 90 || std::fabs(region.north) > 90 || region.south > region.north) {
    line.refuseUsage("--region latitudes run from -90 to 90, south not above north: " +
                     quoted(text));
  }
  return region;
}

// `earlier` holds the choices already accepted, against which a repeated dimension is detected.
// Whether the dimension exists and how long it is cannot be known before the file has been
// described; judge in layout.cpp checks both.
DimensionChoice parseChoice(std::string_view text, const std::vector<DimensionChoice>& earlier,
                            const CommandLine& line) {
  // Splits at the last equals sign, so a dimension name may contain one itself: "a=b=2" means
  // slice 2 of "a=b".
  const std::size_t equals = text.rfind('=');
  DimensionChoice choice;
  // The missing sign must be tested first, because npos + 1 wraps to 0 and the whole text would be
  // read as the index.
  if (equals == std::string_view::npos || equals == 0 ||
      !readInteger(text.substr(equals + 1), choice.index) || choice.index < 1) {
    line.refuseUsage("--select takes DIM=INDEX, the index counted from 1, such as member=1, not " +
                     quoted(text));
  }
  choice.dimension = text.substr(0, equals);
  for (const DimensionChoice& other : earlier) {
    if (other.dimension == choice.dimension) {
      line.refuseUsage("--select names the dimension " + quoted(choice.dimension) + " twice");
    }
  }
  return choice;
}

}  // namespace

ImportOptions parseCommandLine(std::span<const char* const> arguments) {
  ImportOptions options;
  CommandLine line(arguments, USAGE, companion::TAKES_FORCE);
  std::vector<std::string> operands;
  std::string value;
  // Each call deals with one option or operand and returns true to go on; what fits no branch is
  // left to endOfOptions, whose answer is passed back.
  options.asked = line.readAll([&] {
    if (line.option("--variable", options.variable)) {
      if (options.variable.empty()) line.refuseUsage("--variable needs a name");
    } else if (line.repeatedOption("--select", value)) {
      options.choices.push_back(parseChoice(value, options.choices, line));
    } else if (line.option("--region", value)) {
      options.region = parseRegion(value, line);
      // Records that the option was given, since the bounds alone could not tell a requested box
      // from the default one.
      options.hasRegion = true;
    } else if (line.option("--years", value)) {
      const companion::YearRange years =
          companion::yearRangeOption("--years", value, -MOST_YEAR, MOST_YEAR, line);
      options.firstYear = years.first;
      options.lastYear = years.last;
      options.hasYears = true;
    } else if (line.word(value)) {
      operands.push_back(value);
    } else {
      return line.endOfOptions();
    }
    return true;
  });
  // A request for help or the version comes without operands, so it has to return before they are
  // counted. runImport answers it from `asked`.
  if (options.asked != companion::Asked::Work) return options;
  options.force = line.shared().force;
  // Must precede the reads of operands[0] and operands[1]. In the message, operands[2] exists
  // because the count is then at least 3.
  if (operands.size() != 2) {
    line.refuseUsage(operands.size() < 2 ? "the input file and the output prefix are both needed"
                                         : "too many arguments: " + quoted(operands[2]));
  }
  options.input = operands[0];
  options.prefix = operands[1];
  if (options.input.empty() || options.prefix.empty()) {
    line.refuseUsage("the input file and the output prefix may not be empty");
  }
  // Checked here so that a clash of output names counts as a command line mistake, before
  // runImport has the input read.
  const OutputNames names = outputNames(options.prefix);
  const companion::NamedOutput outputs[] = {{"the grid file", names.grid},
                                            {"the reconstruction file", names.reconstruction}};
  companion::requireDistinctOutputs(outputs, line);
  return options;
}

std::string_view helpText() {
  return "usage: gridharvest-import [--variable NAME] [--region WEST/EAST/SOUTH/NORTH]\n"
         "                          [--years FIRST/LAST] [--select DIM=INDEX]... [--force]\n"
         "                          INPUT.nc PREFIX\n"
         "       gridharvest-import -h | --help | --version\n"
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
         "                    time, a latitude and a longitude dimension (other dimensions\n"
         "                    or not), all of which are then listed\n"
         "  --region W/E/S/N  only cells inside this box of degrees (west negative); a west\n"
         "                    bound east of the east bound crosses the 180th meridian\n"
         "  --years F/L       only the time steps of the years F to L: 1500/2000, -50/-10\n"
         "  --select DIM=I    the I-th slice (from 1) of the extra dimension DIM, such as an\n"
         "                    ensemble member or a level; repeat for several dimensions.\n"
         "                    Extra dimensions of length 1 are taken without it\n"
         "  --force           replace output files that already exist\n"
         "  -h, --help        this text\n"
         "  --version         the program's name and version\n"
         "\n"
         "Cells without a value in any imported year (oceans) are left out. Each time step\n"
         "becomes the calendar year that holds it; one step a year at most, and years without\n"
         "a step get a record of -99.999. gridharvest holds 12000 cells and 12000 years.\n"
         "Only geographic latitude/longitude grids in the root group are taken: rotated,\n"
         "projected and curvilinear grids are refused, as are classic files cut short.\n"
         "\n"
         "Exit status: 0 when both files were written, 1 when the input was refused or an\n"
         "output could not be written (nothing is then left behind), 2 for a wrong command line.\n";
}

}  // namespace gridharvest::atlasimport
