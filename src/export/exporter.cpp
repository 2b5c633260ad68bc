/*
 * Turns a run's folder into a pair of CSV files, a NetCDF file or both; an empty option path
 * leaves its output out. One RunResults object feeds the writers in turn. Writing the tidy table
 * also yields the cell counts that the average's CSV needs, so those two go in that order. The
 * time stamp opens the NetCDF history, ahead of the command line.
 */
#include "export/exporter.h"

#include <ctime>
#include <optional>
#include <vector>

#include "companion/outputfile.h"
#include "export/csvexport.h"
#include "export/netcdfexport.h"
#include "export/runresults.h"
#include "platform/threads.h"
#include "textio/format.h"

namespace gridharvest::runexport {

namespace {

// Pads with zeros on the left up to `width`: 7 with width 2 and '-' gives "07-". A longer value
// keeps all its digits, and an `after` of '\0' adds nothing.
void appendPadded(std::string& text, int value, int width, char after) {
  char digits[INTEGER_MAX];
  const int length = formatDigits(digits, value);
  text.append(static_cast<std::size_t>(std::max(width - length, 0)), '0');
  text.append(digits, static_cast<std::size_t>(length));
  if (after != '\0') text.push_back(after);
}

}  // namespace

std::string utcTimestamp(int64_t secondsSinceEpoch) {
  const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  std::string text;
  // tm_year counts from 1900 and tm_mon from 0, so 0 seconds, with 70 and 0 in them, gives
  // 1970-01-01T00:00:00Z.
  appendPadded(text, utc.tm_year + 1900, 4, '-');
  appendPadded(text, utc.tm_mon + 1, 2, '-');
  appendPadded(text, utc.tm_mday, 2, 'T');
  appendPadded(text, utc.tm_hour, 2, ':');
  appendPadded(text, utc.tm_min, 2, ':');
  appendPadded(text, utc.tm_sec, 2, 'Z');
  return text;
}

void runExport(const ExportOptions& options) {
  // The outputs first: an existing one is refused before the run's files are read.
  std::optional<companion::OutputFile> csv;
  std::optional<companion::OutputFile> averageCsv;
  std::optional<companion::OutputFile> netcdf;
  if (!options.csv.empty()) {
    csv.emplace(options.csv, options.force);
    averageCsv.emplace(averageCsvPath(options.csv), options.force);
  }
  if (!options.netcdf.empty()) netcdf.emplace(options.netcdf, options.force);

  RunResults results(options.folder);
  if (csv) {
    const std::vector<int32_t> cellsWithValue = writeTidyCsv(results, csv->out(), threadCount());
    writeAverageCsv(results, cellsWithValue, averageCsv->out());
  }
  if (netcdf) {
    NetcdfDescription description;
    description.title = options.title;
    description.hasAnomalies = options.hasAnomalies;
    description.anomalyFirst = options.anomalyFirst;
    description.anomalyLast = options.anomalyLast;
    description.atlas = options.atlas;
    description.history = utcTimestamp(std::time(nullptr)) + ": " + options.commandLine;
    writeNetcdf(results, description, netcdf->temporaryPath(), netcdf->path());
  }
  // Every output is complete: only now do they take their names, all of them or none.
  std::vector<companion::OutputFile*> outputs;
  // The list points into the optionals above, which must stay alive and in place until the commit
  // returns.
  for (std::optional<companion::OutputFile>* output : {&csv, &averageCsv, &netcdf}) {
    if (*output) outputs.push_back(&**output);
  }
  companion::OutputFile::commitTogether(outputs);
}

}  // namespace gridharvest::runexport
