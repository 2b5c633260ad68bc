// The fast nearest-cell search against the exhaustive rule it must reproduce, site by site:
// random, clustered and lattice grids up to full capacity, sites on cells, halfway between cells
// (exact ties), near the poles and on the dateline, many cells at one position, and grids
// holding cells with positions out of range or not a number.
#include "selection/nearestcell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "selection/proximity.h"
#include "selection/selection_testing.h"

namespace gridharvest {
namespace {

using namespace testing;

struct Site {
  float longitude, latitude;
};

// Every site must get the exhaustive search's cell; reports the first few that do not.
void expectSameCells(const Grid& grid, const std::vector<Site>& sites) {
  NearestCellIndex index(*grid.table, grid.count);
  int mismatches = 0;
  for (const Site& site : sites) {
    int32_t expected =
        nearestCellExhaustive(*grid.table, grid.count, site.longitude, site.latitude);
    int32_t found = index.nearestCell(site.longitude, site.latitude);
    if (found != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "site " << site.longitude << " " << site.latitude << ": exhaustive "
                    << expected << ", fast " << found;
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << sites.size() << " sites";
}

// A half-degree lattice over part of the NADA domain with a random third of its cells missing,
// in rows from north to south as atlas grid files come.
Grid halfDegreeLattice(std::mt19937& random) {
  Grid grid;
  std::bernoulli_distribution kept(0.67);
  for (float latitude = 60.25f; latitude >= 35.25f; latitude -= 0.5f) {
    for (float longitude = -120.25f; longitude <= -95.25f; longitude += 0.5f) {
      if (kept(random)) grid.add(longitude, latitude);
    }
  }
  return grid;
}

std::vector<Site> onAndBetweenCells(const Grid& grid) {
  std::vector<Site> sites;
  for (int32_t cell = 1; cell <= grid.count; ++cell) {
    float longitude = grid.table->longitude[cell];
    float latitude = grid.table->latitude[cell];
    sites.push_back({longitude, latitude});
    sites.push_back({longitude + 0.25f, latitude});  // halfway to the eastern neighbour
    sites.push_back({longitude, latitude + 0.25f});  // halfway to the northern neighbour
    sites.push_back({longitude + 0.25f, latitude + 0.25f});
  }
  return sites;
}

std::vector<Site> randomSites(std::mt19937& random, int count, float south, float north, float west,
                              float east) {
  std::uniform_real_distribution<float> latitude(south, north);
  std::uniform_real_distribution<float> longitude(west, east);
  std::vector<Site> sites;
  for (int i = 0; i < count; ++i) sites.push_back({longitude(random), latitude(random)});
  return sites;
}

TEST(NearestCellIndex, LatticeGridSitesOnAndHalfwayBetweenCells) {
  std::mt19937 random(1);
  Grid grid = halfDegreeLattice(random);
  expectSameCells(grid, onAndBetweenCells(grid));
}

TEST(NearestCellIndex, LatticeGridRandomSitesInsideAndAroundIt) {
  std::mt19937 random(2);
  Grid grid = halfDegreeLattice(random);
  expectSameCells(grid, randomSites(random, 3000, 34.0f, 62.0f, -122.0f, -94.0f));
  expectSameCells(grid, randomSites(random, 300, 15.25f, 82.75f, -170.5f, -53.25f));
}

TEST(NearestCellIndex, RandomCellsOverTheGlobe) {
  std::mt19937 random(3);
  for (int cells : {1, 2, 7, 300, 3000}) {
    SCOPED_TRACE(cells);
    Grid grid;
    for (const Site& site : randomSites(random, cells, -90.0f, 90.0f, -180.0f, 180.0f)) {
      grid.add(site.longitude, site.latitude);
    }
    std::vector<Site> sites = randomSites(random, 1000, -90.0f, 90.0f, -180.0f, 180.0f);
    for (int32_t cell = 1; cell <= grid.count && cell <= 300; ++cell) {
      sites.push_back({grid.table->longitude[cell], grid.table->latitude[cell]});
    }
    expectSameCells(grid, sites);
  }
}

// Cells at a pole differ only by longitude: their distances to a site may tie or may differ in
// the last bit, and both must be settled as the exhaustive search settles them.
TEST(NearestCellIndex, PolesAndRepeatedPositions) {
  Grid grid;
  for (float longitude = -180.0f; longitude <= 180.0f; longitude += 22.5f) {
    grid.add(longitude, 90.0f);
    grid.add(longitude, -90.0f);
    grid.add(longitude, 89.75f);
  }
  for (int i = 0; i < 5; ++i) grid.add(-100.0f, 40.0f);  // the same cell five times
  std::vector<Site> sites = {{0.0f, 90.0f},    {45.0f, 90.0f},   {-100.0f, 40.0f},
                             {-100.0f, 40.1f}, {10.0f, -89.9f},  {33.3f, 89.875f},
                             {80.0f, 0.0f},    {-180.0f, 90.0f}, {180.0f, -90.0f}};
  std::mt19937 random(4);
  for (const Site& site : randomSites(random, 500, 80.0f, 90.0f, -180.0f, 180.0f)) {
    sites.push_back(site);
  }
  expectSameCells(grid, sites);
}

// Columns read in the wrong order put latitudes beyond 90; a word like NaN or INF reads as a
// number; such cells are still compared by gcd exactly as the exhaustive search compares them.
TEST(NearestCellIndex, CellsOutOfRangeOrNotANumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::mt19937 random(5);
  Grid grid;
  for (const Site& site : randomSites(random, 200, -90.0f, 90.0f, -180.0f, 180.0f)) {
    grid.add(site.longitude, site.latitude);
  }
  grid.add(nan, 40.0f);
  grid.add(-100.0f, nan);
  grid.add(inf, 40.0f);
  grid.add(40.0f, -100.25f);  // latitude and longitude swapped
  grid.add(35.75f, -100.0f);
  grid.add(-100.0f, 1.0e6f);
  grid.add(1.0e7f, 40.0f);
  grid.add(260.0f, 40.0f);  // east of Greenwich all the way round
  std::vector<Site> sites = randomSites(random, 1000, -90.0f, 90.0f, -180.0f, 180.0f);
  sites.push_back({-100.0f, 40.0f});
  sites.push_back({-100.25f, 40.0f});
  sites.push_back({nan, 40.0f});
  sites.push_back({-100.0f, 100.0f});
  expectSameCells(grid, sites);

  Grid onlyNotANumber;
  onlyNotANumber.add(nan, nan);
  expectSameCells(onlyNotANumber, {{-100.0f, 40.0f}});
  EXPECT_EQ(NearestCellIndex(*onlyNotANumber.table, 1).nearestCell(-100.0f, 40.0f), 0);
}

double distanceInDouble(float longitude1, float latitude1, float longitude2, float latitude2) {
  const double k = RADIANS_PER_DEGREE;
  double sum = std::cos(latitude2 * k) * std::cos(latitude1 * k) *
                   std::cos((static_cast<double>(longitude1) - longitude2) * k) +
               std::sin(latitude2 * k) * std::sin(latitude1 * k);
  return EARTH_RADIUS * std::acos(std::clamp(sum, -1.0, 1.0));
}

// Far from a site a single-precision distance spans a wider range of cosines: two cells whose
// distances differ in double can round to the same float, and then the higher cell number
// must win even though it is the farther one.
TEST(NearestCellIndex, CellsThatTieOnlyAfterRoundingFarFromTheSite) {
  std::mt19937 random(8);
  std::uniform_real_distribution<float> latitude(-70.0f, 70.0f);
  std::uniform_real_distribution<float> longitude(-180.0f, 180.0f);
  int ties = 0;
  for (int attempt = 0; attempt < 20000 && ties < 200; ++attempt) {
    Site site{longitude(random), latitude(random)};
    Site near{longitude(random), latitude(random)};
    float distance =
        gcd(EARTH_RADIUS, near.longitude, near.latitude, site.longitude, site.latitude);
    if (distance < 2000.0f) continue;
    // The mirror image across the site's meridian is exactly as far; nudge it a few floats.
    Site far{2.0f * site.longitude - near.longitude, near.latitude};
    for (int step = 0; step < 6; ++step) {
      far.latitude = std::nextafter(far.latitude, 100.0f);
      if (gcd(EARTH_RADIUS, far.longitude, far.latitude, site.longitude, site.latitude) !=
          distance) {
        continue;
      }
      double nearExact =
          distanceInDouble(near.longitude, near.latitude, site.longitude, site.latitude);
      double farExact =
          distanceInDouble(far.longitude, far.latitude, site.longitude, site.latitude);
      if (nearExact == farExact) continue;
      Grid grid;
      if (nearExact < farExact) {
        grid.add(near.longitude, near.latitude);
        grid.add(far.longitude, far.latitude);
      } else {
        grid.add(far.longitude, far.latitude);
        grid.add(near.longitude, near.latitude);
      }
      ASSERT_EQ(nearestCellExhaustive(*grid.table, 2, site.longitude, site.latitude), 2);
      ASSERT_EQ(NearestCellIndex(*grid.table, 2).nearestCell(site.longitude, site.latitude), 2)
          << "site " << site.longitude << " " << site.latitude;
      ++ties;
      break;
    }
  }
  EXPECT_GE(ties, 100) << "too few ties after rounding were found to tell";
}

// A full grid of TABLE_CAPACITY random cells and random sites, as the largest search of a run.
TEST(NearestCellIndex, AFullGridOfRandomCells) {
  std::mt19937 random(9);
  Grid grid;
  for (const Site& site : randomSites(random, TABLE_CAPACITY, -90.0f, 90.0f, -180.0f, 180.0f)) {
    grid.add(site.longitude, site.latitude);
  }
  expectSameCells(grid, randomSites(random, 1000, -90.0f, 90.0f, -180.0f, 180.0f));
}

// Irregular density: tight clusters of cells, a sparse scatter between them and a gap of ocean;
// sites in the clusters, between them and far from any cell.
TEST(NearestCellIndex, ClusteredCellsWithWideGaps) {
  std::mt19937 random(10);
  Grid grid;
  std::normal_distribution<float> spread(0.0f, 0.05f);
  for (Site centre : randomSites(random, 40, -60.0f, 70.0f, -170.0f, 60.0f)) {
    for (int i = 0; i < 60; ++i) {
      grid.add(centre.longitude + spread(random), centre.latitude + spread(random));
    }
  }
  for (const Site& site : randomSites(random, 200, -60.0f, 70.0f, -170.0f, 60.0f)) {
    grid.add(site.longitude, site.latitude);
  }
  std::vector<Site> sites = randomSites(random, 2000, -90.0f, 90.0f, -180.0f, 180.0f);
  for (int32_t cell = 1; cell <= grid.count; cell += 7) {
    sites.push_back({grid.table->longitude[cell] + 0.01f, grid.table->latitude[cell]});
  }
  expectSameCells(grid, sites);
}

// A regular lattice over the whole globe: sites on cells, halfway between two and in the middle
// of four, where distances tie exactly and the highest cell number must win.
TEST(NearestCellIndex, GlobalLatticeWithExactTies) {
  Grid grid;
  for (float latitude = -87.0f; latitude <= 87.0f; latitude += 6.0f) {
    for (float longitude = -177.0f; longitude <= 177.0f; longitude += 6.0f) {
      grid.add(longitude, latitude);
    }
  }
  std::vector<Site> sites;
  for (int32_t cell = 1; cell <= grid.count; ++cell) {
    float longitude = grid.table->longitude[cell];
    float latitude = grid.table->latitude[cell];
    sites.push_back({longitude, latitude});
    sites.push_back({longitude + 3.0f, latitude});  // halfway to the eastern neighbour
    sites.push_back({longitude, latitude + 3.0f});  // halfway to the northern neighbour
    sites.push_back({longitude + 3.0f, latitude + 3.0f});
    sites.push_back({longitude + 1.5f, latitude - 1.0f});
  }
  expectSameCells(grid, sites);
}

// Cells on both sides of the 180th meridian, some given east of it as 181 to 190 degrees; sites
// on the meridian itself, written as 180 and as -180, and around it.
TEST(NearestCellIndex, AcrossTheDateline) {
  std::mt19937 random(11);
  Grid grid;
  for (float latitude = -20.25f; latitude <= 20.25f; latitude += 0.5f) {
    for (float longitude = 170.25f; longitude <= 189.75f; longitude += 0.5f) {
      bool east = longitude > 180.0f;
      bool writtenEast = std::bernoulli_distribution(0.3)(random);
      grid.add(east && !writtenEast ? longitude - 360.0f : longitude, latitude);
    }
  }
  std::vector<Site> sites = randomSites(random, 800, -22.0f, 22.0f, 168.0f, 180.0f);
  for (const Site& site : randomSites(random, 800, -22.0f, 22.0f, -180.0f, -168.0f)) {
    sites.push_back(site);
  }
  for (float latitude = -21.0f; latitude <= 21.0f; latitude += 0.25f) {
    sites.push_back({180.0f, latitude});
    sites.push_back({-180.0f, latitude});
    sites.push_back({179.75f, latitude});
    sites.push_back({-179.75f, latitude});
  }
  expectSameCells(grid, sites);
}

// More cells within the tie margin than the walk notes: one position repeated, and a pole
// given at many longitudes, with the cells of the rest of the grid between the copies.
TEST(NearestCellIndex, ManyCellsAtOnePosition) {
  std::mt19937 random(12);
  Grid grid;
  std::vector<Site> scatter = randomSites(random, 400, -90.0f, 90.0f, -180.0f, 180.0f);
  for (int i = 0; i < 100; ++i) {
    grid.add(-100.0f, 40.0f);
    grid.add(-180.0f + 3.6f * static_cast<float>(i), 90.0f);
    grid.add(scatter[static_cast<std::size_t>(i)].longitude,
             scatter[static_cast<std::size_t>(i)].latitude);
  }
  std::vector<Site> sites = {{-100.0f, 40.0f},  {-100.0f, 40.001f}, {-99.0f, 41.0f},
                             {0.0f, 90.0f},     {17.0f, 89.99f},    {-150.0f, 88.0f},
                             {-100.0f, -40.0f}, {80.0f, -90.0f}};
  for (const Site& site : randomSites(random, 500, -90.0f, 90.0f, -180.0f, 180.0f)) {
    sites.push_back(site);
  }
  expectSameCells(grid, sites);
  NearestCellIndex index(*grid.table, grid.count);
  EXPECT_EQ(index.nearestCell(-100.0f, 40.0f), 298) << "the last copy of the repeated cell";
}

TEST(NearestCellIndex, NoCellsNoNearestCell) {
  Grid grid;
  EXPECT_EQ(NearestCellIndex(*grid.table, 0).nearestCell(-100.0f, 40.0f), 0);
}

TEST(NearestCellIndex, ASiteOnACellGetsThatCell) {
  std::mt19937 random(6);
  Grid grid = halfDegreeLattice(random);
  NearestCellIndex index(*grid.table, grid.count);
  for (int32_t cell = 1; cell <= grid.count; ++cell) {
    ASSERT_EQ(index.nearestCell(grid.table->longitude[cell], grid.table->latitude[cell]), cell);
  }
}

}  // namespace
}  // namespace gridharvest
