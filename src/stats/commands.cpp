#include "stats/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "companion/outputfile.h"
#include "companion/runfiles.h"
#include "platform/threads.h"
#include "runformats/frames.h"
#include "runformats/runrecord.h"
#include "stats/analyses.h"
#include "stats/composite.h"
#include "stats/significance.h"
#include "stats/yearlist.h"
#include "tables/tables.h"

namespace gridharvest::stats {

namespace {

using companion::CommandLine;
using companion::CsvRecord;
using companion::OutputFile;
using companion::quoted;
using companion::refuse;

constexpr std::string_view PROGRAM = "gridharvest-stats";

// Decimals of the CSV columns: values on the table's scale (means, differences, severities,
// peaks, weights) keep 4, as the table's own items do; shares (fractions, p-values) keep 6, so
// that one cell in ten thousand still shows.
constexpr int VALUE_DECIMALS = 4;
constexpr int SHARE_DECIMALS = 6;

// The drought area index of Cook et al. (2004): the share of the area below -1 on the Palmer
// scale (mild drought or worse).
constexpr float DEFAULT_BELOW = -1.0f;
constexpr double DEFAULT_AREA_EVENT = 0.3;  // a run of the area fraction: at or above this
constexpr int64_t DEFAULT_RANKED = 10;
constexpr int64_t DEFAULT_DRAWS_SEED = 20260101;
constexpr int64_t MOST_DRAWS = 100'000'000;
// Wilks' level of the false discovery rate for spatially correlated fields, twice the global
// level of 0.05 it stands for.
constexpr std::string_view DEFAULT_FDR = "0.10";

constexpr std::string_view USAGE =
    "usage: gridharvest-stats composite YEARS [--against YEARS] [--test DRAWS]\n"
    "                         [--null shift|years] [--seed N] [--fdr ALPHA] [-f FILE]\n"
    "                         [-d DIR] [-o FILE] [--force]\n"
    "       gridharvest-stats area [-t T] [--unweighted] [--min-cells N] [-d DIR] [-o FILE]\n"
    "                         [--force]\n"
    "       gridharvest-stats events [-t T] [-m N] [--of average|area] [--unweighted]\n"
    "                         [--min-cells N] [-d DIR] [-o FILE] [--force]\n"
    "       gridharvest-stats rank [--driest N] [--wettest N] [--min-cells N] [-d DIR]\n"
    "                         [-o FILE] [--force]\n"
    "       gridharvest-stats mean --weighted [--min-cells N] [-d DIR] [-o FILE] [--force]\n"
    "       gridharvest-stats -h | --help | --version\n";

constexpr std::string_view HELP_BODY = R"(
Answers questions about a gridharvest run from its extract table Gridharvest.out, in the
run's folder DIR. Writes CSV (a header row, comma-separated fields, CRLF line ends, "." as the
decimal point, an empty field where there is no value) on the standard output, or into FILE
with -o. Every number is worked out in double precision and rounded half away from zero, on
its exact value, to 4 decimals (values on the table's scale) or 6 (fractions and p-values).

The regional average of a year (events of the average, rank) is the plain mean of the table's
values of the cells with a value that year, summed in double in table order: the mean that
Gridharvest.ave holds to 4 decimals, here not rounded, so a mean of -0.49996 is not at or
below -0.5. Gridharvest.ave is not read.

YEARS is a list of years and inclusive ranges FIRST/LAST separated by commas:
1934,1950/1956,1988 (negative years as -50,-10/-5). A year named twice counts once.

composite YEARS
    Per cell, in table order: lon,lat,mean,years - the mean of the cell's values over YEARS and
    how many of YEARS have a value there (a cell without any has an empty mean).
    --against YEARS2  mean becomes the composite of YEARS minus that of YEARS2 (empty unless
                      both have a value); adds the column against_years.
    --test DRAWS      adds the columns p and q: p is the share of draws whose composite
                      lies at least as far from the cell's mean over all its years with a
                      value as the composite does (two-sided); with --against, whose
                      difference is at least as large either way. A draw as far as the
                      composite, to the rounding of the table's values, counts. p is empty
                      where mean is. q is the Benjamini-Hochberg adjusted p over the cells
                      with a p; the count of cells with q <= ALPHA goes to the error stream.
    --null shift      (the default) a draw moves the whole pattern of YEARS, its gaps kept,
                      by an offset that keeps it between the cell's first and last year with
                      a value; a shifted year without a value counts as missing. With
                      --against both patterns move by the same offset. When there are at most
                      DRAWS offsets, each is taken once and p = k/N is exact; else DRAWS
                      random offsets give p = (k+1)/(DRAWS+1). It keeps the persistence of
                      the cell's record, so it holds for runs of consecutive years.
    --null years      a draw takes as many of the cell's years with a value as the composite
                      has, without replacement; with --against, it shares the two labels out
                      anew among the years of YEARS and YEARS2 with a value (which must then
                      share no year). p = (k+1)/(DRAWS+1). Right only for isolated years far
                      apart: on a persistent record it finds runs of years far too often.
    --fdr ALPHA       the false discovery rate of the count, above 0 and below 1 (default
                      0.10: twice a global level of 0.05, for a field of correlated cells).
    --seed N          the seed of the draws (default 20260101). Each cell's draws come from
                      the seed, the null and its row alone: the same table, seed, null and
                      years give the same p-values with any number of threads
                      (GRIDHARVEST_THREADS).
    -f, --frame FILE  also writes the composite as a frame file as the animation export writes
                      a year's frames (#Lon TAB Lat TAB PDSI, then one line per cell with a
                      value), for gmt-frames.sh -f FILE.
area
    The drought area index (Cook et al. 2004, Science 306:1015) per year:
    year,cells,below,fraction,count_fraction - the cells with a value, those strictly below T,
    the share of their area below T (each cell weighted by the cosine of its latitude; a cell
    at a pole weighs 0, so a year whose cells with a value are all at the poles has it empty)
    and the share of their count (below/cells).
    -t, --below T     the threshold, default -1.0; a value written as T is not below it.
    --unweighted      the count share only: year,cells,below,count_fraction.
    --min-cells N     the fractions are empty for a year with fewer than N cells with a value
                      (default 1).
events
    Runs of consecutive years of a series past a threshold, worst first:
    start,end,years,severity,intensity,peak_year,peak. severity is the sum of the distances
    past T, intensity severity/years, peak the most extreme value (peak_year its first year).
    A year without a value, or a year missing from the table's sequence, ends a run; runs
    may start at the first year and end at the last. Equal severities (the distances of a run
    are added from the smallest up, so the order of its years does not change the sum): the
    earlier run first.
    --of average|area the series: the regional average, runs at or below T (default -1.0,
                      a mean of values written as T is at T), or the drought area index
                      (area's fraction at -1.0), runs at or above T (default 0.3, from 0 to 1).
    --unweighted      with --of area: the count share (area's count_fraction).
    -t, --below T     the threshold T.
    -m, --min-years N leaves out runs shorter than N years (default 1).
    --min-cells N     a year with fewer than N cells with a value has no value of the series
                      and ends a run (default 1).
rank
    The driest and the wettest years of the regional average: rank,year,value,fraction,
    driest first (lowest value first), then wettest (highest first), fraction being the
    drought area index (area's fraction at -1.0). Years without a mean are not ranked; equal
    values rank the earlier year first. A year may be in both lists when there are few years.
    --driest N        how many driest years (default 10; 0 for none).
    --wettest N       how many wettest years (default 10; 0 for none).
    --min-cells N     a year with fewer than N cells with a value is not ranked (default 1).
mean --weighted
    Per year: year,cells,weight,mean - the cells with a value, the sum of their weights (the
    cosine of their latitude) and the mean weighted by them, renormalised over the cells with
    a value. The mean is empty for a year with fewer than N cells with a value, or whose
    weight is 0 (every cell with a value at a pole). Gridharvest.ave stays the unweighted mean.
    --min-cells N     default 1.

Every command: -d, --dir DIR reads the run's files in DIR (default: the current folder);
-o, --output FILE writes FILE through a temporary file renamed into place; an existing FILE is
refused unless --force is given. -h, --help prints this text; --version the program's name and
version. An item of the table that is not a number counts as no value.

Exit status: 0 when everything asked was written; 1 when a file of the run is missing or
damaged, YEARS name years the table lacks, or an output cannot be written (nothing is left
behind); 2 for a command line that cannot be understood (an unknown command or option, a
malformed YEARS, a threshold or count that is not a number or is out of range).
)";

// The options every command shares, and those of each command.
struct Request {
  std::string command;
  std::optional<std::string> years;
  std::optional<std::string> against;
  std::optional<int64_t> draws;
  int64_t seed = DEFAULT_DRAWS_SEED;
  std::optional<CompositeNull> null;
  std::optional<double> fdr;
  std::string fdrText{DEFAULT_FDR};
  std::string frame;
  std::optional<double> below;
  std::string belowText;
  bool weighted = false;
  bool unweighted = false;
  int64_t minYears = 1;
  std::string of = "average";
  int64_t driest = DEFAULT_RANKED;
  int64_t wettest = DEFAULT_RANKED;
  int64_t minCells = 1;
  std::string folder;  // empty: the current folder
  std::string output;
  bool force = false;
};

// The options with a whole number for a value: the command that takes each, the range of the
// number and the request's field it sets.
struct CountOption {
  std::string_view command;
  std::string_view shortName;
  std::string_view name;
  int64_t least;
  int64_t most;
  int64_t Request::*field;
};
constexpr CountOption COUNT_OPTIONS[] = {
    {"composite", "", "--seed", 0, INT64_MAX, &Request::seed},
    {"events", "-m", "--min-years", 1, TABLE_CAPACITY, &Request::minYears},
    {"rank", "", "--driest", 0, TABLE_CAPACITY, &Request::driest},
    {"rank", "", "--wettest", 0, TABLE_CAPACITY, &Request::wettest},
    {"area", "", "--min-cells", 1, TABLE_CAPACITY, &Request::minCells},
    {"events", "", "--min-cells", 1, TABLE_CAPACITY, &Request::minCells},
    {"rank", "", "--min-cells", 1, TABLE_CAPACITY, &Request::minCells},
    {"mean", "", "--min-cells", 1, TABLE_CAPACITY, &Request::minCells},
};

// Takes the next argument when it is a whole-number option of the request's command.
bool takeCountOption(CommandLine& line, Request& request) {
  std::string value;
  for (const CountOption& count : COUNT_OPTIONS) {
    if (request.command == count.command && line.option(count.shortName, count.name, value)) {
      request.*count.field =
          companion::integerOption(count.name, value, count.least, count.most, line);
      return true;
    }
  }
  return false;
}

constexpr std::string_view COMMANDS[] = {"composite", "area", "events", "rank", "mean"};

// Takes the next argument when it is an option of the request's command, or its YEARS.
bool takeCommandOption(CommandLine& line, Request& request) {
  const std::string& command = request.command;
  std::string value;
  if (command == "composite" && line.option("--against", value)) {
    request.against = value;
  } else if (command == "composite" && line.option("--test", value)) {
    request.draws = companion::integerOption("--test", value, 1, MOST_DRAWS, line);
  } else if (command == "composite" && line.option("--null", value)) {
    if (value != "shift" && value != "years") {
      line.refuseUsage("--null takes shift or years, not " + quoted(value));
    }
    request.null = value == "shift" ? CompositeNull::Shift : CompositeNull::Years;
  } else if (command == "composite" && line.option("--fdr", value)) {
    request.fdr = companion::numberOption("--fdr", value, line);
    if (!(*request.fdr > 0 && *request.fdr < 1)) {
      line.refuseUsage("--fdr: a false discovery rate lies between 0 and 1, not " + quoted(value));
    }
    request.fdrText = value;
  } else if (command == "composite" && line.option("-f", "--frame", value)) {
    request.frame = value;
  } else if (command == "composite" && !request.years && line.word(value)) {
    request.years = value;
  } else if ((command == "area" || command == "events") && line.option("-t", "--below", value)) {
    request.below = companion::numberOption("--below", value, line);
    request.belowText = value;
  } else if ((command == "mean" || command == "area") && line.flag("--weighted")) {
    request.weighted = true;
  } else if ((command == "area" || command == "events") && line.flag("--unweighted")) {
    request.unweighted = true;
  } else if (command == "events" && line.option("--of", value)) {
    if (value != "average" && value != "area") {
      line.refuseUsage("--of takes average or area, not " + quoted(value));
    }
    request.of = value;
  } else {
    return takeCountOption(line, request);
  }
  return true;
}

// Reads the command line; the shared options may come before the command as after it. False
// when the help or the version was asked for and answered.
bool readRequest(CommandLine& line, Request& request) {
  const companion::Asked asked = line.readAll([&] {
    if (!request.command.empty()) return takeCommandOption(line, request);
    if (!line.word(request.command)) return false;
    if (std::find(std::begin(COMMANDS), std::end(COMMANDS), request.command) ==
        std::end(COMMANDS)) {
      line.refuseUsage("unknown command " + quoted(request.command));
    }
    return true;
  });
  if (companion::answered(asked, PROGRAM, std::string(USAGE) + std::string(HELP_BODY))) {
    return false;
  }
  const std::string& command = request.command;
  if (command.empty()) line.refuseUsage("no command given");
  if (command == "composite" && !request.years) line.refuseUsage("composite needs YEARS");
  if (command == "composite" && !request.draws && (request.null || request.fdr)) {
    line.refuseUsage(std::string(request.null ? "--null" : "--fdr") + " needs --test DRAWS");
  }
  if (command == "mean" && !request.weighted) {
    line.refuseUsage("mean needs --weighted (the unweighted mean is Gridharvest.ave)");
  }
  if (command == "events" && request.of == "area" && request.below &&
      !(*request.below >= 0 && *request.below <= 1)) {
    line.refuseUsage("--below: an area fraction lies from 0 to 1, not " +
                     quoted(request.belowText));
  }
  if (command == "area" && request.weighted) {
    line.refuseUsage(
        "area is weighted by the cosine of latitude without --weighted "
        "(--unweighted gives the count share)");
  }
  if (command == "events" && request.unweighted && request.of != "area") {
    line.refuseUsage("--unweighted is a share of the area: it needs --of area");
  }
  const companion::SharedValues& shared = line.shared();
  request.folder = shared.folder;
  request.output = shared.output;
  request.force = shared.force;
  if (request.frame == "-" || (!request.frame.empty() && request.frame == request.output)) {
    line.refuseUsage("--frame needs a file of its own, apart from -o");
  }
  const companion::NamedOutput outputs[] = {{"-o", request.output}, {"--frame", request.frame}};
  companion::requireDistinctOutputs(outputs, line);
  return true;
}

// The positions of `years` (named by `option` in a refusal) in the table.
std::vector<int> positionsOf(std::string_view option, const std::vector<int32_t>& years,
                             const companion::RunTable& run) {
  std::vector<int32_t> missing;
  std::vector<int> positions = yearPositions(run.table(), years, missing);
  if (!missing.empty()) {
    refuse(std::string(option) + ": " + quoted(run.path()) + " has no year " +
           yearListText(missing));
  }
  return positions;
}

// A share, or an empty field for NaN.
void shareField(CsvRecord& record, double value) {
  if (std::isnan(value)) {
    record.empty();
  } else {
    record.real(value, SHARE_DECIMALS);
  }
}
void valueField(CsvRecord& record, double value) {
  if (std::isnan(value)) {
    record.empty();
  } else {
    record.real(value, VALUE_DECIMALS);
  }
}

void header(TextOutput& out, std::initializer_list<std::string_view> names) {
  CsvRecord record(out);
  for (std::string_view name : names) record.text(name);
  record.end();
}

double share(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : std::nan("");
}
double share(double part, double whole) { return whole > 0 ? part / whole : std::nan(""); }

// The drought area index of a year: the weighted share below the threshold, or the count share
// when `unweighted`; NaN for a year with fewer than `minCells` cells with a value.
double areaShare(const YearSummary& year, bool unweighted, int64_t minCells) {
  if (year.cells < minCells) return std::nan("");
  return unweighted ? share(year.below, year.cells) : share(year.weightBelow, year.weight);
}

// The regional average of a year from the table (the plain mean of its cells with a value),
// NaN for a year with fewer than `minCells` of them.
double yearMean(const YearSummary& year, int64_t minCells) {
  return year.cells >= minCells ? share(year.sum, static_cast<double>(year.cells)) : std::nan("");
}

// The threshold of the table's values: the float nearest T, as a value written as T is read.
float tableThreshold(const Request& request) {
  return request.below ? static_cast<float>(*request.below) : DEFAULT_BELOW;
}

int runComposite(const Request& request, const CommandLine& line) {
  // The YEARS lists are read before the table so that a malformed one is a usage refusal.
  const std::vector<int32_t> years = companion::yearListOption("YEARS", *request.years, line);
  std::vector<int32_t> other;
  if (request.against) {
    other = companion::yearListOption("--against", *request.against, line);
    std::vector<int32_t> shared;
    for (int32_t year : other) {
      if (std::binary_search(years.begin(), years.end(), year)) shared.push_back(year);
    }
    if (request.null == CompositeNull::Years && !shared.empty()) {
      line.refuseUsage(
          "--null years with --against shares out the labels of two disjoint groups, but "
          "YEARS and --against share " +
          yearListText(shared));
    }
  }
  // The outputs before the work: an existing one is refused at once, not after the draws.
  OutputFile out(request.output, request.force);
  std::optional<OutputFile> frame;
  if (!request.frame.empty()) frame.emplace(request.frame, request.force);
  const companion::RunTable run(request.folder);
  const ExtractTable& table = run.table();
  const std::vector<int> positions = positionsOf("YEARS", years, run);
  std::vector<int> against;
  if (request.against) against = positionsOf("--against", other, run);

  const Composite first = composite(table, positions);
  Composite second;
  if (request.against) second = composite(table, against);
  std::vector<double> p;
  std::vector<double> q;
  if (request.draws) {
    if (yearSpan(table) > MOST_SHIFT_SPAN) {
      refuse(quoted(run.path()) + ": its years span " + std::to_string(yearSpan(table)) +
             " years; the test lays out at most " + std::to_string(MOST_SHIFT_SPAN));
    }
    p = compositeTest(table, positions, against, request.null.value_or(CompositeNull::Shift),
                      *request.draws, static_cast<uint64_t>(request.seed), threadCount());
    q = benjaminiHochberg(p);
  }
  const std::size_t rows = first.mean.size();
  std::vector<double> mean = first.mean;
  if (request.against) {
    for (std::size_t r = 0; r < rows; ++r) mean[r] -= second.mean[r];  // NaN stays NaN
  }

  {
    CsvRecord record(out.out());
    record.text("lon").text("lat").text("mean").text("years");
    if (request.against) record.text("against_years");
    if (request.draws) record.text("p").text("q");
    record.end();
  }
  for (std::size_t r = 0; r < rows; ++r) {
    CsvRecord record(out.out());
    record.shortest(table.longitudes[r]).shortest(table.latitudes[r]);
    valueField(record, mean[r]);
    record.integer(first.years[r]);
    if (request.against) record.integer(second.years[r]);
    if (request.draws) shareField(record, p[r]), shareField(record, q[r]);
    record.end();
  }
  if (frame) {
    std::vector<float> values(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      values[r] = std::isnan(mean[r]) ? MISSING_VALUE : static_cast<float>(mean[r]);
    }
    writeValueFrame(frame->out(), values.data(), MISSING_VALUE, table.rowCount, table.longitudes,
                    table.latitudes);
    // Never a frame without its composite, nor a composite without the frame asked for.
    OutputFile::commitTogether({&out, &*frame});
  } else {
    out.commit();
  }
  if (request.draws) {
    const auto tested = std::count_if(p.begin(), p.end(), [](double v) { return !std::isnan(v); });
    companion::note(PROGRAM, std::to_string(countSignificant(q, request.fdr.value_or(0.10))) +
                                 " of " + std::to_string(tested) +
                                 " cells significant at false discovery rate " + request.fdrText);
  }
  return 0;
}

// A threshold means something else on standardised anomalies than on PDSI values: when the
// run's record says its values are anomalies, stderr says so. Without a record (the dialogue's
// runs), or with one that cannot be read, nothing is said.
void noteAnomalyThreshold(const Request& request, double threshold) {
  std::ifstream file((request.folder.empty() ? std::string() : request.folder + "/") +
                     std::string(RUN_RECORD_NAME));
  if (!file) return;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string error;
  const std::optional<RunRecord> record = readRunRecord(text, error);
  if (!record || !record->anomalies) return;
  char value[32];
  std::snprintf(value, sizeof value, "%g", threshold);
  const std::string note = std::string(PROGRAM) + ": the threshold " +
                           (request.below ? request.belowText : std::string(value)) +
                           " applies to standardised anomalies over " +
                           std::to_string(record->anomalies->first) + "/" +
                           std::to_string(record->anomalies->last) + " (" +
                           std::string(RUN_RECORD_NAME) + "), not to PDSI values\n";
  std::fputs(note.c_str(), stderr);
}

int runArea(const Request& request) {
  OutputFile out(request.output, request.force);
  const companion::RunTable run(request.folder);
  noteAnomalyThreshold(request, DEFAULT_BELOW);
  const std::vector<YearSummary> years =
      summarizeYears(run.table(), tableThreshold(request), threadCount());
  if (request.unweighted) {
    header(out.out(), {"year", "cells", "below", "count_fraction"});
  } else {
    header(out.out(), {"year", "cells", "below", "fraction", "count_fraction"});
  }
  for (const YearSummary& year : years) {
    CsvRecord record(out.out());
    record.integer(year.year).integer(year.cells).integer(year.below);
    if (!request.unweighted) shareField(record, areaShare(year, false, request.minCells));
    shareField(record, areaShare(year, true, request.minCells));
    record.end();
  }
  out.commit();
  return 0;
}

int runEvents(const Request& request) {
  OutputFile out(request.output, request.force);
  const companion::RunTable run(request.folder);
  const bool ofArea = request.of == "area";
  const std::vector<YearSummary> summaries =
      summarizeYears(run.table(), DEFAULT_BELOW, threadCount());
  std::vector<int32_t> years;
  std::vector<double> series;
  for (const YearSummary& year : summaries) {
    years.push_back(year.year);
    series.push_back(ofArea ? areaShare(year, request.unweighted, request.minCells)
                            : yearMean(year, request.minCells));
  }
  // A mean of values written as T is exactly the float nearest T, and is at T.
  const double threshold =
      ofArea ? request.below.value_or(DEFAULT_AREA_EVENT) : double{tableThreshold(request)};
  if (!ofArea) noteAnomalyThreshold(request, DEFAULT_BELOW);
  const std::vector<Event> events = findEvents(years, series, threshold, ofArea, request.minYears);
  header(out.out(), {"start", "end", "years", "severity", "intensity", "peak_year", "peak"});
  const int decimals = ofArea ? SHARE_DECIMALS : VALUE_DECIMALS;
  for (const Event& event : events) {
    CsvRecord record(out.out());
    record.integer(event.start).integer(event.end).integer(event.years);
    record.real(event.severity, decimals);
    record.real(event.severity / event.years, decimals);
    record.integer(event.peakYear).real(event.peak, decimals);
    record.end();
  }
  out.commit();
  return 0;
}

int runRank(const Request& request) {
  OutputFile out(request.output, request.force);
  const companion::RunTable run(request.folder);
  const std::vector<YearSummary> summaries =
      summarizeYears(run.table(), DEFAULT_BELOW, threadCount());
  std::vector<double> means;
  for (const YearSummary& year : summaries) means.push_back(yearMean(year, request.minCells));
  header(out.out(), {"rank", "year", "value", "fraction"});
  for (bool wettest : {false, true}) {
    const std::vector<std::size_t> order =
        extremes(means, wettest ? request.wettest : request.driest, wettest);
    int64_t rank = 0;
    for (std::size_t i : order) {
      CsvRecord record(out.out());
      record.integer(++rank).integer(summaries[i].year);
      valueField(record, means[i]);
      shareField(record, areaShare(summaries[i], false, request.minCells));
      record.end();
    }
  }
  out.commit();
  return 0;
}

int runMean(const Request& request) {
  OutputFile out(request.output, request.force);
  const companion::RunTable run(request.folder);
  const std::vector<YearSummary> years = summarizeYears(run.table(), DEFAULT_BELOW, threadCount());
  header(out.out(), {"year", "cells", "weight", "mean"});
  for (const YearSummary& year : years) {
    CsvRecord record(out.out());
    record.integer(year.year).integer(year.cells);
    record.real(year.weight, VALUE_DECIMALS);
    valueField(record, year.cells >= request.minCells ? share(year.weightedSum, year.weight)
                                                      : std::nan(""));
    record.end();
  }
  out.commit();
  return 0;
}

}  // namespace

int runStats(std::span<const char* const> arguments) {
  return companion::runCompanion(PROGRAM, [&] {
    CommandLine line(arguments, USAGE,
                     companion::TAKES_DIR | companion::TAKES_OUTPUT | companion::TAKES_FORCE);
    Request request;
    if (!readRequest(line, request)) return 0;
    if (request.command == "composite") return runComposite(request, line);
    if (request.command == "area") return runArea(request);
    if (request.command == "events") return runEvents(request);
    if (request.command == "rank") return runRank(request);
    return runMean(request);
  });
}

}  // namespace gridharvest::stats
