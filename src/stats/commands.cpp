/*
 * Turns one command line into one CSV report computed from a run's extract table and, where
 * needed, its regional average. The arguments are first parsed into a single request, whose
 * command, series and limits are checked before a run file is opened; the command's function then
 * loads the run, computes, and writes rows. Absent values travel as NaN through the calculations
 * and become empty fields only at the CSV writers. Outputs are opened after the calculations that
 * can refuse the input, and are committed as the last step, once every row has been written.
 */
#include "stats/commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "companion/outputfile.h"
#include "companion/runfiles.h"
#include "platform/threads.h"
#include "runformats/frames.h"
#include "stats/analyses.h"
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

// A float, like the table's values it is compared with. It also fixes the area fraction shown by
// rank and the one behind the area series of events, whatever --below says there.
constexpr float DEFAULT_BELOW = -2.0f;      // moderate drought on the Palmer scale
constexpr double DEFAULT_AREA_EVENT = 0.3;  // a run of the area fraction: at or above this
constexpr int64_t DEFAULT_RANKED = 10;
constexpr int64_t DEFAULT_DRAWS_SEED = 20260101;
// Upper limit of --test. The draws are repeated for each row of the table, so this bounds the work
// per cell, not the work of the whole run.
constexpr int64_t MOST_DRAWS = 100'000'000;

// Serves twice: it is handed to the command line reader, and it is put in front of HELP_BODY to
// make the help text. That is why HELP_BODY does not list the synopsis again; a new option needs
// an entry in both.
constexpr std::string_view USAGE =
    "usage: gridharvest-stats composite YEARS [--against YEARS] [--test DRAWS] [--seed N]\n"
    "                         [-f FILE] [-d DIR] [-o FILE] [--force]\n"
    "       gridharvest-stats area [-t T] [--weighted] [-d DIR] [-o FILE] [--force]\n"
    "       gridharvest-stats events [-t T] [-m N] [--of average|area] [-d DIR] [-o FILE]\n"
    "                         [--force]\n"
    "       gridharvest-stats rank [--driest N] [--wettest N] [-d DIR] [-o FILE] [--force]\n"
    "       gridharvest-stats mean --weighted [--min-cells N] [-d DIR] [-o FILE] [--force]\n"
    "       gridharvest-stats -h | --help | --version\n";

constexpr std::string_view HELP_BODY = R"(
Answers questions about a gridharvest run from its files, in the run's folder DIR: the extract
table Gridharvest.out (every command) and the regional average Gridharvest.ave (events of the
average, rank). Writes CSV (a header row, comma-separated fields, CRLF line ends, "." as the
decimal point, an empty field where there is no value) on the standard output, or into FILE
with -o. Values keep 4 decimals; fractions and p-values 6.

YEARS is a list of years and inclusive ranges FIRST/LAST separated by commas:
1934,1950/1956,1988 (negative years as -50,-10/-5). A year named twice counts once.

composite YEARS
    Per cell, in table order: lon,lat,mean,years - the mean of the cell's values over YEARS and
    how many of YEARS have a value there (a cell without any has an empty mean).
    --against YEARS2  mean becomes the composite of YEARS minus that of YEARS2 (empty unless
                      both have a value); adds the column against_years.
    --test DRAWS      adds the column p: the share of DRAWS random draws, without replacement,
                      from the cell's years with a value (all the table's years), of as many
                      years as the composite has there, whose mean lies at least as far from
                      the cell's mean over all those years as the composite does (two-sided).
                      With --against, a draw is two disjoint groups of the two composites'
                      sizes, counted when their difference is at least as large either way;
                      YEARS and YEARS2 must then share no year. A draw as far as the composite,
                      to rounding, counts, so a composite of every year has p 1. p is empty
                      where mean is.
    --seed N          the seed of the draws (default 20260101). Each cell's draws come from
                      the seed and its row alone: the same table, seed and years give the same
                      p-values with any number of threads (GRIDHARVEST_THREADS).
    -f, --frame FILE  also writes the composite as a frame file as the animation export writes
                      a year's frames (#Lon TAB Lat TAB PDSI, then one line per cell with a
                      value), for gmt-frames.sh -f FILE.
area
    Per year: year,cells,below,fraction - the cells with a value, those at or below T, and
    below/cells (empty when no cell has a value).
    -t, --below T     the threshold, default -2.0. A value written as T counts as at T.
    --weighted        adds weighted_fraction: each cell weighted by the cosine of its
                      latitude; a cell at a pole weighs 0, so a year whose cells with a value
                      are all at the poles has it empty.
events
    Runs of consecutive years of a series past a threshold, worst first:
    start,end,years,severity,intensity,peak_year,peak. severity is the sum of the distances
    past T, intensity severity/years, peak the most extreme value (peak_year its first year).
    A year without a value, or a year missing from the table's sequence, ends a run; runs
    may start at the first year and end at the last. Equal severities: the earlier run first.
    --of average|area the series: the regional average of Gridharvest.ave, runs at or below T
                      (default -2.0), or the area fraction at -2.0, runs at or above T
                      (default 0.3, from 0 to 1).
    -t, --below T     the threshold T.
    -m, --min-years N leaves out runs shorter than N years (default 1).
rank
    The driest and the wettest years of the regional average: rank,year,value,fraction,
    driest first (lowest value first), then wettest (highest first), fraction being the area
    fraction at -2.0. Years without a mean are not ranked; equal values rank the earlier year
    first. A year may be in both lists when there are few years.
    --driest N        how many driest years (default 10; 0 for none).
    --wettest N       how many wettest years (default 10; 0 for none).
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
  // Unset until the first plain word after composite. Being set is also what stops a second plain
  // word from being taken as YEARS.
  std::optional<std::string> years;
  std::optional<std::string> against;
  // Being set is what switches the test on: without it no p-values are computed and the column p
  // is left out of the header and the rows alike.
  std::optional<int64_t> draws;
  int64_t seed = DEFAULT_DRAWS_SEED;
  // Empty means that no frame file is asked for.
  std::string frame;
  // Left unset when the option is absent, because the default depends on the use: -2.0 for area
  // and for events of the average, 0.3 for events of the area fraction.
  std::optional<double> below;
  // The threshold as typed, kept so that a refusal can quote the user's own text and not a
  // reformatted number.
  std::string belowText;
  bool weighted = false;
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
  // A pointer to member, so one loop can store any of these options. A field listed in the table
  // must therefore be an int64_t of Request.
  int64_t Request::*field;
};
constexpr CountOption COUNT_OPTIONS[] = {
    {"composite", "", "--seed", 0, INT64_MAX, &Request::seed},
    {"events", "-m", "--min-years", 1, TABLE_CAPACITY, &Request::minYears},
    {"rank", "", "--driest", 0, TABLE_CAPACITY, &Request::driest},
    {"rank", "", "--wettest", 0, TABLE_CAPACITY, &Request::wettest},
    {"mean", "", "--min-cells", 1, TABLE_CAPACITY, &Request::minCells},
};

// Takes the next argument when it is a whole-number option of the request's command.
bool takeCountOption(CommandLine& line, Request& request) {
  std::string value;
  for (const CountOption& count : COUNT_OPTIONS) {
    // The command is compared first, so an option belonging to another command is not consumed:
    // with rank, --min-cells matches no row and the function returns false.
    if (request.command == count.command && line.option(count.shortName, count.name, value)) {
      // The member access binds tighter than the pointer-to-member operator, so this reads as
      // request.*(count.field). A repeated option overwrites the earlier value.
      request.*count.field =
          companion::integerOption(count.name, value, count.least, count.most, line);
      return true;
    }
  }
  // Tells the caller that the argument was not taken, neither here nor by the branches of
  // takeCommandOption that ran before.
  return false;
}

// The first plain word must be one of these. A name added here also needs its own branch in
// runStats, where whatever is left over runs as mean.
constexpr std::string_view COMMANDS[] = {"composite", "area", "events", "rank", "mean"};

// Takes the next argument when it is an option of the request's command, or its YEARS.
bool takeCommandOption(CommandLine& line, Request& request) {
  // Each branch tests the command before it asks the line for an option, so the same spelling can
  // be valid for one command and unknown to another. --below and --weighted are shared by two
  // commands each and set the same field for both.
  const std::string& command = request.command;
  std::string value;
  if (command == "composite" && line.option("--against", value)) {
    // Kept as text for now; runComposite parses it together with YEARS, before the run is opened.
    request.against = value;
  } else if (command == "composite" && line.option("--test", value)) {
    request.draws = companion::integerOption("--test", value, 1, MOST_DRAWS, line);
  } else if (command == "composite" && line.option("-f", "--frame", value)) {
    request.frame = value;
  } else if (command == "composite" && !request.years && line.word(value)) {
    request.years = value;
  } else if ((command == "area" || command == "events") && line.option("-t", "--below", value)) {
    // Stored without a range check, since the series it applies to may be chosen by a later --of.
    // readRequest checks it once all the arguments are in.
    request.below = companion::numberOption("--below", value, line);
    request.belowText = value;
  } else if ((command == "area" || command == "mean") && line.flag("--weighted")) {
    request.weighted = true;
  } else if (command == "events" && line.option("--of", value)) {
    if (value != "average" && value != "area") {
      // Refusing other words here lets the later code test for "area" alone and treat the rest as
      // the average.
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
  // The callback runs per argument and changes role midway: until a command is known it accepts
  // only a plain word as the command, afterwards it passes the argument on to that command's
  // options. Options specific to a command must therefore follow it.
  const companion::Asked asked = line.readAll([&] {
    if (!request.command.empty()) return takeCommandOption(line, request);
    if (!line.word(request.command)) return false;
    if (std::find(std::begin(COMMANDS), std::end(COMMANDS), request.command) ==
        std::end(COMMANDS)) {
      line.refuseUsage("unknown command " + quoted(request.command));
    }
    return true;
  });
  // Comes before the checks for missing parts, so that asking for help or the version works
  // without a command or YEARS.
  if (companion::answered(asked, PROGRAM, std::string(USAGE) + std::string(HELP_BODY))) {
    return false;
  }
  const std::string& command = request.command;
  // These requirements can be judged only after the whole line has been read, because options and
  // YEARS may come in any order after the command.
  if (command.empty()) line.refuseUsage("no command given");
  if (command == "composite" && !request.years) line.refuseUsage("composite needs YEARS");
  if (command == "mean" && !request.weighted) {
    line.refuseUsage("mean needs --weighted (the unweighted mean is Gridharvest.ave)");
  }
  // Written as a negated "inside the range" so that NaN, which fails both comparisons, is refused
  // as well. The limit holds for the area series only; a threshold for the average may be any
  // number, such as -3.
  if (command == "events" && request.of == "area" && request.below &&
      !(*request.below >= 0 && *request.below <= 1)) {
    line.refuseUsage("--below: an area fraction lies from 0 to 1, not " +
                     quoted(request.belowText));
  }
  const companion::SharedValues& shared = line.shared();
  request.folder = shared.folder;
  request.output = shared.output;
  request.force = shared.force;
  // The frame and the CSV are two separate outputs that are both open at once, so they may not
  // share a name, and "-" is not accepted for the frame.
  if (!request.frame.empty() && (request.frame == "-" || request.frame == request.output)) {
    line.refuseUsage("--frame needs a file of its own, apart from -o");
  }
  return true;
}

// The positions of `years` (named by `option` in a refusal) in the table.
std::vector<int> positionsOf(std::string_view option, const std::vector<int32_t>& years,
                             const companion::RunTable& run) {
  // Collects all the absent years before refusing, so that one message names every one of them.
  // Positions count from 1, as the lookup in runRank shows by subtracting 1.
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
  // NaN is the one marker for "no value" in the calculations, and it must not reach the number
  // formatting. A share of 1/3 is written as 0.333333.
  if (std::isnan(value)) {
    record.empty();
  } else {
    record.real(static_cast<float>(value), SHARE_DECIMALS);
  }
}
// The counterpart of shareField for numbers on the table's scale: same treatment of NaN, but 4
// decimals.
void valueField(CsvRecord& record, double value) {
  if (std::isnan(value)) {
    record.empty();
  } else {
    record.real(static_cast<float>(value), VALUE_DECIMALS);
  }
}

// The names must stand in the order in which the caller's rows add their fields; nothing ties the
// two together but that order.
void header(TextOutput& out, std::initializer_list<std::string_view> names) {
  CsvRecord record(out);
  for (std::string_view name : names) record.text(name);
  record.end();
}

double share(int64_t part, int64_t whole) {
  // A year without a single cell has whole 0 and gives NaN, which ends up as an empty field and
  // not as 0. With 3 of 8 cells the share is 0.375; the casts keep the division from being a
  // whole-number one.
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : std::nan("");
}
// The overload for weights. A weight of 0 gives NaN in place of a division by zero, which is how a
// year with cells only at the poles gets an empty field.
double share(double part, double whole) { return whole > 0 ? part / whole : std::nan(""); }

int runComposite(const Request& request, const CommandLine& line) {
  // The YEARS lists are read before the table so that a malformed one is a usage refusal.
  const std::vector<int32_t> years = companion::yearListOption("YEARS", *request.years, line);
  // Stays empty without --against, as does the list of positions made from it; the test is then
  // called with an empty second group.
  std::vector<int32_t> other;
  if (request.against) {
    other = companion::yearListOption("--against", *request.against, line);
    std::vector<int32_t> shared;
    for (int32_t year : other) {
      // The binary search relies on the parsed YEARS being in ascending order.
      if (std::binary_search(years.begin(), years.end(), year)) shared.push_back(year);
    }
    // Shared years are refused only when a test is asked for. A plain difference of two
    // overlapping composites is allowed.
    if (request.draws && !shared.empty()) {
      line.refuseUsage(
          "--test with --against draws two disjoint groups, but YEARS and "
          "--against share " +
          yearListText(shared));
    }
  }
  const companion::RunTable run(request.folder);
  const ExtractTable& table = run.table();
  const std::vector<int> positions = positionsOf("YEARS", years, run);
  std::vector<int> against;
  if (request.against) against = positionsOf("--against", other, run);

  // Both composites have one entry per table row, in table order, so the same index r addresses
  // the means, the counts, the p-values and the coordinates below.
  const Composite first = composite(table, positions);
  Composite second;
  if (request.against) second = composite(table, against);
  std::vector<double> p;
  if (request.draws) {
    // The seed option accepts 0 to INT64_MAX, so the cast to unsigned keeps its value. The test
    // gets the positions and not the finished means, since it has to draw groups of years itself.
    p = compositeTest(table, positions, against, *request.draws,
                      static_cast<uint64_t>(request.seed), threadCount());
  }
  const std::size_t rows = first.mean.size();
  // A copy, so that the subtraction leaves the first composite untouched. With means of 1.5 and
  // -0.5 the difference written is 2.0.
  std::vector<double> mean = first.mean;
  if (request.against) {
    for (std::size_t r = 0; r < rows; ++r) mean[r] -= second.mean[r];  // NaN stays NaN
  }

  // Opened only after the years have been found and the calculations are done, so a refusal there
  // happens before an output is touched.
  OutputFile out(request.output, request.force);
  std::optional<OutputFile> frame;
  if (!request.frame.empty()) frame.emplace(request.frame, request.force);
  {
    // The extra columns are added under the same conditions and in the same order as in the row
    // loop below; a change to one must be made in both.
    CsvRecord record(out.out());
    record.text("lon").text("lat").text("mean").text("years");
    if (request.against) record.text("against_years");
    if (request.draws) record.text("p");
    record.end();
  }
  for (std::size_t r = 0; r < rows; ++r) {
    CsvRecord record(out.out());
    record.shortest(table.longitudes[r]).shortest(table.latitudes[r]);
    valueField(record, mean[r]);
    // The counts stay those of each composite on its own, even when the mean column holds a
    // difference. They can be above 0 where that difference is empty, because the other composite
    // has no value in the cell.
    record.integer(first.years[r]);
    if (request.against) record.integer(second.years[r]);
    if (request.draws) shareField(record, p[r]);
    record.end();
  }
  if (frame) {
    std::vector<float> values(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      // The frame writer is told of absent cells by MISSING_VALUE, not by NaN, so the marker is
      // translated here. The frame carries the same numbers as the mean column, hence the
      // difference when --against is given.
      values[r] = std::isnan(mean[r]) ? MISSING_VALUE : static_cast<float>(mean[r]);
    }
    writeValueFrame(frame->out(), values.data(), MISSING_VALUE, table.rowCount, table.longitudes,
                    table.latitudes);
    frame->commit();
  }
  out.commit();
  return 0;
}

int runArea(const Request& request) {
  const companion::RunTable run(request.folder);
  // Narrowed to float so that it rounds as the table's values do. A cell written as -2.1 is held
  // as about -2.0999999; against the double -2.1 it would lie just above the threshold and be
  // missed, while against the float it is equal and counts.
  const float threshold = request.below ? static_cast<float>(*request.below) : DEFAULT_BELOW;
  const std::vector<YearSummary> years = summarizeYears(run.table(), threshold, threadCount());
  OutputFile out(request.output, request.force);
  if (request.weighted) {
    header(out.out(), {"year", "cells", "below", "fraction", "weighted_fraction"});
  } else {
    header(out.out(), {"year", "cells", "below", "fraction"});
  }
  for (const YearSummary& year : years) {
    CsvRecord record(out.out());
    record.integer(year.year).integer(year.cells).integer(year.below);
    shareField(record, share(year.below, year.cells));
    // Uses the same cells and threshold as the plain fraction, but divides sums of weights. It can
    // be empty while the plain fraction is not, when the weights add up to 0.
    if (request.weighted) shareField(record, share(year.weightBelow, year.weight));
    record.end();
  }
  out.commit();
  return 0;
}

int runEvents(const Request& request) {
  const companion::RunTable run(request.folder);
  std::vector<int32_t> years;
  std::vector<double> series;
  double threshold = 0;
  const bool ofArea = request.of == "area";
  if (ofArea) {
    // The cells are counted at the fixed -2.0. With --of area the user's threshold applies to the
    // resulting fraction, not to the cells.
    for (const YearSummary& year : summarizeYears(run.table(), DEFAULT_BELOW, threadCount())) {
      years.push_back(year.year);
      // A year without cells still gets an entry, as NaN, so that years and series keep the same
      // length and the gap can end a run.
      series.push_back(share(year.below, year.cells));
    }
    // Kept as a double, unlike the average's threshold, because the fractions are doubles. 3 cells
    // of 10 give exactly the double 0.3 and so reach the default; the float 0.3 is slightly larger
    // and would leave that year out.
    threshold = request.below ? *request.below : DEFAULT_AREA_EVENT;
  } else {
    const RegionalAverage average = companion::readRunAverageOf(run, request.folder);
    years = average.years;
    // Means that are not present numbers become NaN in their place and are not dropped, which
    // keeps the series aligned with the years.
    for (float mean : average.means) series.push_back(isPresentNumber(mean) ? mean : std::nan(""));
    // Compared at the precision of the means, so that a mean written as T is at T.
    threshold = static_cast<float>(request.below ? *request.below : DEFAULT_BELOW);
  }
  // The flag ofArea also gives the direction: true looks for runs at or above the threshold, false
  // for runs at or below it.
  const std::vector<Event> events = findEvents(years, series, threshold, ofArea, request.minYears);
  OutputFile out(request.output, request.force);
  header(out.out(), {"start", "end", "years", "severity", "intensity", "peak_year", "peak"});
  // Severity and intensity are distances on the scale of the series, so they take the same number
  // of decimals as the peak.
  const int peakDecimals = ofArea ? SHARE_DECIMALS : VALUE_DECIMALS;
  for (const Event& event : events) {
    CsvRecord record(out.out());
    record.integer(event.start).integer(event.end).integer(event.years);
    record.real(static_cast<float>(event.severity), peakDecimals);
    // For the average at -2.0, means of -3, -2.5 and -4 give a severity of 1 + 0.5 + 2 = 3.5 over
    // 3 years and an intensity of 1.1667, with a peak of -4. The division needs at least one year
    // in a run, which the lower limit of --min-years matches.
    record.real(static_cast<float>(event.severity / event.years), peakDecimals);
    record.integer(event.peakYear).real(static_cast<float>(event.peak), peakDecimals);
    record.end();
  }
  out.commit();
  return 0;
}

int runRank(const Request& request) {
  const companion::RunTable run(request.folder);
  const RegionalAverage average = companion::readRunAverageOf(run, request.folder);
  std::vector<double> means;
  // The index of a mean is also the index of its year in the average, and the order returned by
  // extremes is used to look up both; absent means therefore keep their place as NaN.
  for (float mean : average.means) means.push_back(isPresentNumber(mean) ? mean : std::nan(""));
  std::vector<int32_t> missing;
  const std::vector<YearSummary> summaries =
      summarizeYears(run.table(), DEFAULT_BELOW, threadCount());
  OutputFile out(request.output, request.force);
  header(out.out(), {"rank", "year", "value", "fraction"});
  // False comes first, so the driest years precede the wettest. Both lists go under one header,
  // and the rank starts again at 1 for the second.
  for (bool wettest : {false, true}) {
    const std::vector<std::size_t> order =
        extremes(means, wettest ? request.wettest : request.driest, wettest);
    int64_t rank = 0;
    for (std::size_t i : order) {
      const int32_t year = average.years[i];
      // The average and the table are separate files, so the year is looked up by its number; an
      // index into one is not assumed to fit the other.
      std::vector<int> position = yearPositions(run.table(), {year}, missing);
      CsvRecord record(out.out());
      record.integer(++rank).integer(year);
      valueField(record, means[i]);
      // The summaries follow the table's years from index 0 while positions start at 1, so
      // position 1 is summaries[0]. A year that the table lacks gives a null pointer and an empty
      // fraction, and the row is still written.
      const YearSummary* summary =
          position.empty() ? nullptr : &summaries[static_cast<std::size_t>(position[0] - 1)];
      shareField(record, summary ? share(summary->below, summary->cells) : std::nan(""));
      record.end();
    }
  }
  out.commit();
  return 0;
}

int runMean(const Request& request) {
  const companion::RunTable run(request.folder);
  // A threshold has to be passed, but the rows below read only the cells, the weight and the
  // weighted sum, so its value does not show in the output.
  const std::vector<YearSummary> years = summarizeYears(run.table(), DEFAULT_BELOW, threadCount());
  OutputFile out(request.output, request.force);
  header(out.out(), {"year", "cells", "weight", "mean"});
  for (const YearSummary& year : years) {
    CsvRecord record(out.out());
    record.integer(year.year).integer(year.cells);
    record.real(static_cast<float>(year.weight), VALUE_DECIMALS);
    // Too few cells or a weight of 0 empties only the mean; the year keeps its row with its cells
    // and weight. A cell of -2 at the equator (weight 1) and one of -4 at latitude 60 (weight 0.5)
    // give -4 / 1.5, written as -2.6667.
    valueField(record, year.cells >= request.minCells ? share(year.weightedSum, year.weight)
                                                      : std::nan(""));
    record.end();
  }
  out.commit();
  return 0;
}

}  // namespace

int runStats(std::span<const char* const> arguments) {
  // The whole command runs inside this wrapper, parsing included, so refusals raised at any depth
  // end here and its result is the exit status. The callback itself returns 0 on each path that
  // completes.
  return companion::runCompanion(PROGRAM, [&] {
    CommandLine line(arguments, USAGE,
                     companion::TAKES_DIR | companion::TAKES_OUTPUT | companion::TAKES_FORCE);
    Request request;
    // The help or the version has been printed, so the run's files are not needed and the status
    // is 0.
    if (!readRequest(line, request)) return 0;
    if (request.command == "composite") return runComposite(request, line);
    if (request.command == "area") return runArea(request);
    if (request.command == "events") return runEvents(request);
    if (request.command == "rank") return runRank(request);
    // No test is needed: readRequest has refused unknown commands, and the other four have
    // returned above.
    return runMean(request);
  });
}

}  // namespace gridharvest::stats
