#include "view/view.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "companion/companion.h"
#include "companion/outputfile.h"
#include "companion/runfiles.h"
#include "platform/threads.h"
#include "tables/tables.h"
#include "view/coast.h"
#include "view/frametimes.h"
#include "view/page.h"
#include "view/pagedata.h"
#include "view/statsfiles.h"

namespace gridharvest::view {

namespace {

using namespace companion;

constexpr std::string_view PROGRAM = "gridharvest-view";

constexpr std::string_view USAGE =
    "usage: gridharvest-view [-d DIR] [-o FILE.html] [-T TEXT] [-z LOW/HIGH] [--force]\n"
    "       gridharvest-view -h | --help | --version\n";

constexpr std::string_view HELP =
    "\n"
    "Makes one web page of a gridharvest run that works offline in any current browser: the map\n"
    "of each year (a slider, play/pause, the arrow keys, #year=YEAR in the address), the regional\n"
    "average by year, each cell's series on a click, and the statistics files of the run folder.\n"
    "\n"
    "  -d, --dir DIR     the run's folder (default: the current folder)\n"
    "  -o, --output FILE.html\n"
    "                    the page (default: Gridharvest.html in the run folder; - for the\n"
    "                    standard output)\n"
    "  -T, --title TEXT  shown after \"gridharvest YEAR\" in the page's title and heading\n"
    "  -z, --range LOW/HIGH\n"
    "                    the colour range of the map (default: -6/6, as the GMT scripts)\n"
    "  --force           replace an existing page\n"
    "  -h, --help        this text\n"
    "  --version         the program's name and version\n"
    "\n"
    "Reads Gridharvest.out and Gridharvest.ave, and the CSV files of gridharvest-stats it\n"
    "recognises by their header (area fraction, events, composites). Coastlines and borders come\n"
    "from GMT's GSHHG data (Debian: gmt, gmt-gshhg-low) when installed; without them the page is\n"
    "made without, and a note says so on the error stream.\n"
    "\n"
    "Values are stored to steps of 0.001 (each within 0.0005 of the table's) where the page\n"
    "stays within 40 MB, else 0.002 (within 0.001), else the finest of 0.005, 0.01, 0.02 ...\n"
    "that does, which the page and the error stream then say. Values more than the colour\n"
    "range's width beyond it (below -18 or above 18 for -6/6) are stored as beyond it: drawn in\n"
    "the end colours and said to be so when pointed at, they do not coarsen the others' steps.\n"
    "\n"
    "Refused: a cell that no map can show (a coordinate that is no number, a latitude beyond a\n"
    "pole); frames or cell plots older than the table (Gridharvest.lst, psdi.lst or a file\n"
    "either names), which are an earlier run's.\n"
    "\n"
    "Exit status: 0 the page was written; 1 a run file was missing or damaged, or the page could\n"
    "not be written (nothing is left behind); 2 the command line was wrong.\n";

struct Options {
  Asked asked = Asked::Work;
  std::string folder;
  std::string output;
  std::string title;
  double low = -6;
  double high = 6;
  bool force = false;
};

Options readOptions(std::span<const char* const> arguments) {
  CommandLine line(arguments, USAGE, TAKES_DIR | TAKES_OUTPUT | TAKES_FORCE);
  Options options;
  std::string range;
  options.asked = line.readAll([&] {
    if (line.option("-z", "--range", range)) {
      const NumberRange colours = numberRangeOption("--range", range, line);
      options.low = colours.low;
      options.high = colours.high;
      return true;
    }
    return line.option("-T", "--title", options.title);
  });
  const SharedValues& shared = line.shared();
  options.folder = shared.folder;
  options.force = shared.force;
  options.output =
      shared.outputGiven ? shared.output : runFilePath(options.folder, "Gridharvest.html");
  return options;
}

// The map's region: the cells' tiles and a degree beyond, as the page shows them, within the
// poles and 360 degrees of longitude, beyond which GMT's coast module takes no region.
Region regionOf(const GridExtent& extent) {
  Region region{extent.west - 1, extent.east + 1, std::max(extent.south - 1, -90.0),
                std::min(extent.north + 1, 90.0)};
  if (region.east - region.west > 360) {
    region.west = std::round((region.west + region.east) / 2) - 180;
    region.east = region.west + 360;
  }
  return region;
}

// The colour range and as much again on either side: the values stored as they are.
StoredRange storedRangeOf(double low, double high) {
  const double width = high - low;
  return {static_cast<int64_t>(std::floor((low - width) * 1000)),
          static_cast<int64_t>(std::ceil((high + width) * 1000))};
}

void note(const std::string& text) {
  const std::string line = std::string(PROGRAM) + ": " + text + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

// With GRIDHARVEST_VIEW_TIMES=1 in the environment, the seconds each stage took (for the
// benchmark) on the error stream: on the clock, and in processor time of all threads, which a
// busy machine does not stretch.
class StageTimes {
 public:
  StageTimes() : on_(std::getenv("GRIDHARVEST_VIEW_TIMES") != nullptr) {}
  void stage(std::string_view name) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    const int64_t cpu = processorMicroseconds();
    note(std::string(name) + " " + integerText(ms) + " ms (processor " +
         integerText((cpu - cpuStart_) / 1000) + " ms)");
    start_ = now;
    cpuStart_ = cpu;
  }

 private:
  static int64_t processorMicroseconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return int64_t{time.tv_sec} * 1'000'000 + time.tv_nsec / 1000;
  }
  bool on_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int64_t cpuStart_ = processorMicroseconds();
};

// Bytes a page's coastlines and borders are allowed before GMT has dumped them: GSHHG's low
// resolution over a continent takes about a tenth of this.
constexpr int64_t COAST_ALLOWANCE = 1'000'000;

int view(std::span<const char* const> arguments) {
  StageTimes times;
  const Options options = readOptions(arguments);
  if (answered(options.asked, PROGRAM, std::string(USAGE) + std::string(HELP))) return 0;
  // An existing page is refused before anything is read or worked out.
  requireOutputAllowed(options.output, options.force);
  // Forked before the table's threads start; GMT loads in its child while the table is read.
  CoastDump coast;
  const RunTable run(options.folder);
  const ExtractTable& table = run.table();
  times.stage("table read");
  checkCellPositions(table, run.path());
  checkFrameTimes(options.folder);
  const RegionalAverage average = readRunAverageOf(run, options.folder);
  const StatsFiles stats = readStatsFiles(options.folder);
  for (const Composite& composite : stats.composites) {
    checkCompositeCells(composite, table, runFilePath(options.folder, composite.name));
  }
  // The run's files first, so that a missing run is named as such, not as a page that cannot
  // be made in a missing folder.
  OutputFile output(options.output, options.force);

  if (table.rowCount > 0) coast.start(regionOf(gridExtent(table)));
  PageParts parts{options.title, "PDSI", options.low, options.high, &table, &average,
                  nullptr,       &stats, {}};
  if (table.rowCount == 0) parts.notes.push_back("The table holds no cells.");
  if (table.rowCount == 1) parts.notes.push_back("The table holds one cell.");
  if (table.yearCount == 0) parts.notes.push_back("The table holds no years.");
  if (table.yearCount == 1) parts.notes.push_back("The table holds one year.");
  times.stage("average and statistics read");
  // The coastlines are dumped by GMT while the values are measured and coded. While GMT is
  // still at work, a step that fits the page without them and an allowance for them is taken
  // without waiting; any other is weighed against the page itself, so that the step chosen
  // never hangs on how fast GMT was.
  CoastLines lines;
  std::optional<Page> page;
  std::optional<Page> bare;
  // `done`: the stage that ends as the wait for the coastlines starts.
  const auto pageMade = [&](std::string_view done) {
    times.stage(done);
    if (page) return;
    if (table.rowCount > 0) lines = coast.lines();
    times.stage("coastlines waited for");
    parts.coast = &lines;
    page.emplace(parts);
  };
  const auto room = [&](const Quantised& candidate) {
    const auto rest = [&](const Page& made) { return made.size(candidate) - candidate.characters; };
    if (!page && table.rowCount > 0 && !coast.done()) {
      if (!bare) {
        parts.coast = &lines;  // still empty
        bare.emplace(parts);
      }
      const int64_t allowed = PAGE_LIMIT - COAST_ALLOWANCE - rest(*bare);
      if (candidate.characters <= allowed) return allowed;
    }
    pageMade("values measured");
    return PAGE_LIMIT - rest(*page);
  };
  const StoredRange stored = storedRangeOf(options.low, options.high);
  Quantised values = quantise(table, threadCount(), room, stored);
  pageMade("values coded");
  // Coastlines beyond their allowance: the steps weighed again against the page itself.
  if (page->size(values) > PAGE_LIMIT) values = quantise(table, threadCount(), room, stored);
  if (!lines.missing.empty()) note(lines.missing);
  if (values.stepThousandths > FAITHFUL_STEP) note(coarseStepNote(values));
  output.reserve(page->size(values));
  page->write(output.out(), values);
  output.commit();
  times.stage("page written");
  return 0;
}

}  // namespace

int runView(std::span<const char* const> arguments) {
  return runCompanion(PROGRAM, [&] { return view(arguments); });
}

}  // namespace gridharvest::view
