// The nearest-cell search of proximity selection: 12000 sites against an 11396-cell half-degree
// grid shaped like the North American atlas, by the exhaustive search (gcd for every site and
// cell) and by NearestCellIndex. Both must choose the same cell for every site; the speedup
// benchmark times them on the same sites in one run and reports both times and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "selection/nearestcell.h"
#include "selection/proximity.h"
#include "tables/tables.h"

namespace gridharvest {
namespace {

constexpr int32_t GRID_CELLS = 11396;
constexpr int SITE_COUNT = 12000;

struct Site {
  float longitude, latitude;
};

// The cells of the NADA domain's half-degree lattice (cell centres on .25 and .75) inside an
// irregular blob centred on the continent, listed in rows from north to south as the atlas
// lists them. The blob's size is chosen so that exactly GRID_CELLS cells fall inside.
struct Atlas {
  std::unique_ptr<GridTable> grid = std::make_unique<GridTable>();
  int32_t cellCount = 0;
};

double blobScore(double longitude, double latitude) {
  double x = (longitude + 108.0) / 38.0;
  double y = (latitude - 50.0) / 24.0;
  double coast = 0.15 * std::sin(3.0 * std::atan2(y, x)) + 0.08 * std::sin(7.0 * x + 2.0 * y);
  return std::sqrt(x * x + y * y) + coast;
}

const Atlas& northAmerica() {
  static const Atlas atlas = [] {
    std::vector<double> scores;
    for (int row = 0; row < 136; ++row) {
      for (int column = 0; column < 235; ++column) {
        scores.push_back(blobScore(-170.25 + 0.5 * column, 82.75 - 0.5 * row));
      }
    }
    std::vector<double> sorted = scores;
    std::nth_element(sorted.begin(), sorted.begin() + GRID_CELLS - 1, sorted.end());
    double limit = sorted[GRID_CELLS - 1];
    Atlas made;
    for (int row = 0; row < 136; ++row) {
      for (int column = 0; column < 235; ++column) {
        if (scores[static_cast<std::size_t>(row * 235 + column)] > limit) continue;
        ++made.cellCount;
        made.grid->longitude[made.cellCount] = -170.25f + 0.5f * static_cast<float>(column);
        made.grid->latitude[made.cellCount] = 82.75f - 0.5f * static_cast<float>(row);
      }
    }
    return made;
  }();
  return atlas;
}

// Sites as a tree-ring network has them: near the grid's cells, within a degree of one, a few
// off the coast; three decimals, as site files give them.
const std::vector<Site>& landSites() {
  static const std::vector<Site> sites = [] {
    const Atlas& atlas = northAmerica();
    std::mt19937 random(2024);
    std::uniform_int_distribution<int32_t> cell(1, atlas.cellCount);
    std::uniform_int_distribution<int> offset(-1000, 1000);
    std::vector<Site> made;
    for (int i = 0; i < SITE_COUNT; ++i) {
      int32_t n = cell(random);
      made.push_back({atlas.grid->longitude[n] + static_cast<float>(offset(random)) / 1000.0f,
                      atlas.grid->latitude[n] + static_cast<float>(offset(random)) / 1000.0f});
    }
    return made;
  }();
  return sites;
}

// Sites spread evenly over the whole domain box, many far from any cell: the pruning's worst
// realistic case.
const std::vector<Site>& domainSites() {
  static const std::vector<Site> sites = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> latitude(15.25f, 82.75f);
    std::uniform_real_distribution<float> longitude(-170.5f, -53.25f);
    std::vector<Site> made;
    for (int i = 0; i < SITE_COUNT; ++i) made.push_back({longitude(random), latitude(random)});
    return made;
  }();
  return sites;
}

void exhaustive(const std::vector<Site>& sites, std::vector<int32_t>& cells) {
  const Atlas& atlas = northAmerica();
  for (std::size_t i = 0; i < sites.size(); ++i) {
    cells[i] =
        nearestCellExhaustive(*atlas.grid, atlas.cellCount, sites[i].longitude, sites[i].latitude);
  }
}

// The index is built inside the timing: a run builds it once for its sites.
void indexed(const std::vector<Site>& sites, std::vector<int32_t>& cells) {
  const Atlas& atlas = northAmerica();
  NearestCellIndex index(*atlas.grid, atlas.cellCount);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    cells[i] = index.nearestCell(sites[i].longitude, sites[i].latitude);
  }
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both searches on the same sites: milliseconds of each and the ratio; an error when any site
// gets a different cell.
template <const std::vector<Site>& (*Sites)()>
void BM_Speedup(benchmark::State& state) {
  const std::vector<Site>& sites = Sites();
  std::vector<int32_t> slow(sites.size());
  std::vector<int32_t> fast(sites.size());
  double slowSeconds = 0.0;
  double fastSeconds = 0.0;
  for (auto _ : state) {
    double start = threadSeconds();
    exhaustive(sites, slow);
    double middle = threadSeconds();
    indexed(sites, fast);
    fastSeconds += threadSeconds() - middle;
    slowSeconds += middle - start;
  }
  if (slow != fast) {
    state.SkipWithError("the indexed search chose a different cell for some site");
    return;
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["cells"] = northAmerica().cellCount;
  state.counters["sites"] = static_cast<double>(sites.size());
  state.counters["ms_exhaustive"] = slowSeconds * 1e3 / runs;
  state.counters["ms_indexed"] = fastSeconds * 1e3 / runs;
  state.counters["speedup"] = slowSeconds / fastSeconds;
}

template <const std::vector<Site>& (*Sites)()>
void BM_Indexed(benchmark::State& state) {
  const std::vector<Site>& sites = Sites();
  std::vector<int32_t> cells(sites.size());
  for (auto _ : state) {
    indexed(sites, cells);
    benchmark::DoNotOptimize(cells.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sites.size()));
}

BENCHMARK(BM_Speedup<landSites>)
    ->Name("Nearest/speedup_land_sites")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Speedup<domainSites>)
    ->Name("Nearest/speedup_domain_sites")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Indexed<landSites>)->Name("Nearest/indexed_land_sites")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Indexed<domainSites>)
    ->Name("Nearest/indexed_domain_sites")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridharvest

BENCHMARK_MAIN();
