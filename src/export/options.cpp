/*
 * Turns the command line into an ExportOptions and derives the name of the second CSV file from
 * the first. parseCommandLine first records the whole command line as text a shell could read
 * back, then has CommandLine hand over the options one by one, and checks the outputs as a set
 * only at the end, since their order on the line is free. A request for help or the version
 * returns before those checks. Wrong usage is reported through CommandLine, which is why the
 * helpers here take it as a parameter.
 */
#include "export/options.h"

#include <vector>

#include "companion/companion.h"
#include "companion/outputfile.h"

namespace gridharvest::runexport {

using companion::CommandLine;

namespace {

// The same three lines open helpText's literal, so a changed option has to be edited in both
// places.
constexpr std::string_view USAGE =
    "usage: gridharvest-export [-d DIR] [--csv FILE] [--netcdf FILE] [-T TEXT]\n"
    "                          [--anomalies FIRST/LAST] [--atlas NAME] [--force]\n"
    "       gridharvest-export -h | --help | --version";

// Years a run's table can hold: the year fields of the regional average are 5 columns wide.
constexpr int64_t EARLIEST_YEAR = -9999;
constexpr int64_t LATEST_YEAR = 99999;

// A value that names a file: an empty one would be taken for the standard output, which a
// netCDF file or a pair of CSV files cannot go to.
void needFileName(std::string_view option, const std::string& value, const CommandLine& line) {
  if (value.empty() || value == "-") {
    line.refuseUsage(std::string(option) + " takes a file name, not " + companion::quoted(value));
  }
}

}  // namespace

// Quotes an argument only where it needs it: run.csv stays as it is, while it's becomes 'it'\''s'.
// An empty argument counts as not plain and becomes '', as it would otherwise vanish from the
// recorded line.
std::string shellWord(std::string_view argument) {
  const bool plain = !argument.empty() && argument.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_./,=:+-@%") == std::string_view::npos;
  if (plain) return std::string(argument);
  std::string word = "'";
  for (const char c : argument) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped
      // quote added and a new quoted part opened.
      word += "'\\''";
    } else {
      word.push_back(c);
    }
  }
  return word + "'";
}

ExportOptions parseCommandLine(std::string_view program, std::span<const char* const> arguments) {
  ExportOptions options;
  options.commandLine = std::string(program);
  // Taken from the raw arguments before any is interpreted, so the record keeps their order and
  // spelling.
  for (const char* argument : arguments)
    options.commandLine.append(" ").append(shellWord(argument));
  CommandLine line(arguments, USAGE, companion::TAKES_DIR | companion::TAKES_FORCE);
  std::string value;
  // The lambda returns true for an option it took; for the last two, the result of line.option
  // itself tells whether either matched.
  options.asked = line.readAll([&] {
    if (line.option("--csv", options.csv)) {
      needFileName("--csv", options.csv, line);
    } else if (line.option("--netcdf", options.netcdf)) {
      needFileName("--netcdf", options.netcdf, line);
    } else if (line.option("--anomalies", value)) {
      const companion::YearRange years =
          companion::yearRangeOption("--anomalies", value, EARLIEST_YEAR, LATEST_YEAR, line);
      options.anomalyFirst = years.first;
      options.anomalyLast = years.last;
      // A flag of its own is needed because 0 lies within the accepted years and cannot stand for
      // "not given".
      options.hasAnomalies = true;
    } else {
      return line.option("-T", "--title", options.title) || line.option("--atlas", options.atlas);
    }
    return true;
  });
  // Without this early return, --help alone would be refused below for naming no output.
  if (options.asked != companion::Asked::Work) return options;
  options.force = line.shared().force;
  options.folder = line.shared().folder;
  if (options.csv.empty() && options.netcdf.empty()) {
    line.refuseUsage("nothing to write: give --csv FILE, --netcdf FILE or both");
  }
  std::vector<companion::NamedOutput> outputs;
  if (!options.csv.empty()) {
    outputs.push_back({"--csv", options.csv});
    // The user never typed this name, yet it can collide: --csv run.csv with --netcdf
    // run-average.csv would aim two outputs at one file.
    outputs.push_back({"its average CSV", averageCsvPath(options.csv)});
  }
  if (!options.netcdf.empty()) outputs.push_back({"--netcdf", options.netcdf});
  companion::requireDistinctOutputs(outputs, line);
  return options;
}

// Puts "-average" before the last extension of the file name: out/run.csv has its slash at 3 and
// its dot at 7, giving out/run-average.csv. Only the last dot counts, so a.tar.gz gives
// a.tar-average.gz; a name without an extension gets the suffix at its end.
std::string averageCsvPath(std::string_view csv) {
  const std::size_t slash = csv.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  // Searches the whole path, so the dot found may belong to a folder: in out.d/run it is at 3,
  // before the name's start at 6, and the comparison below rejects it.
  const std::size_t dot = csv.rfind('.');
  // A dot that opens the name (".csv", a hidden file) is no extension.
  const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
  const std::size_t cut = hasExtension ? dot : csv.size();
  return std::string(csv.substr(0, cut)) + "-average" + std::string(csv.substr(cut));
}

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view helpText() {
  return "usage: gridharvest-export [-d DIR] [--csv FILE] [--netcdf FILE] [-T TEXT]\n"
         "                          [--anomalies FIRST/LAST] [--atlas NAME] [--force]\n"
         "       gridharvest-export -h | --help | --version\n"
         "\n"
         "Puts a gridharvest run's results into files that R, Python and spreadsheets read\n"
         "without a parser of their own. Reads, in DIR (default: the current folder),\n"
         "the run's extract table Gridharvest.out and regional average Gridharvest.ave.\n"
         "\n"
         "  --csv FILE        tidy CSV, one row per cell and year: cell,lon,lat,year,value\n"
         "                    (cells numbered from 1 in table order, an empty value where the\n"
         "                    table has no value); beside it FILE with -average before the\n"
         "                    extension: year,cells,value of the regional average\n"
         "  --netcdf FILE     netCDF-4 (classic model, deflated), CF-1.8 station time series:\n"
         "                    pdsi(cell,time), pdsi_average(time), lon, lat, time, year\n"
         "  -T, --title TEXT  the netCDF file's title\n"
         "  --anomalies F/L   record that the values are standardised anomalies over the\n"
         "                    reference years F to L, such as 1901/1980\n"
         "  --atlas NAME      record the atlas's name\n"
         "  --force           replace outputs that exist\n"
         "  -d, --dir DIR     the folder of the run's files\n"
         "  -h, --help        this text\n"
         "  --version         the program's name and version\n"
         "\n"
         "Each output appears under its name only when complete; on any failure nothing is\n"
         "left. An existing output is kept unless --force is given.\n"
         "\n"
         "Exit status: 0 every output written, 1 an input refused or an output not written,\n"
         "2 a wrong command line.\n";
}

}  // namespace gridharvest::runexport
