#include "selection/proximity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/threads.h"
#include "selection/nearestcell.h"
#include "textio/output.h"

namespace gridharvest {

namespace {

// Fewer sites than this are not worth a thread of their own: each takes about a microsecond,
// and starting a thread takes tens.
constexpr std::size_t SITES_PER_THREAD = 512;

}  // namespace

std::optional<AtlasDomain> atlasDomain(int32_t atlasChoice) {
  static constexpr AtlasDomain DOMAINS[ATLAS_CHOICES] = {
      {15.25f, 82.75f, -170.5f, -53.25f},  // 1: NADA
      {-10.0f, 55.0f, 60.0f, 150.0f},      // 2: MADA
      {27.0f, 72.0f, -12.0f, 50.0f},       // 3: OWDA
      {41.25f, 71.25f, 22.25f, 61.75f},    // 4: RUDA
  };
  if (atlasChoice < 1 || atlasChoice > ATLAS_CHOICES) return std::nullopt;
  return DOMAINS[atlasChoice - 1];
}

float gcdFromParts(float radius, double cosLatitude1, double sinLatitude1, float longitude1,
                   double cosLatitude2, double sinLatitude2, float longitude2) {
  double longitudeDifference =
      (static_cast<double>(longitude1) - static_cast<double>(longitude2)) * RADIANS_PER_DEGREE;
  double cosineSum =
      (cosLatitude2 * cosLatitude1) * std::cos(longitudeDifference) + sinLatitude2 * sinLatitude1;
  // Rounding can carry the sum of two identical points just past 1; clamping keeps their
  // distance 0. A not-a-number sum passes through unchanged.
  cosineSum = std::clamp(cosineSum, -1.0, 1.0);
  return static_cast<float>(static_cast<double>(radius) * std::acos(cosineSum));
}

float gcd(float radius, float longitude1, float latitude1, float longitude2, float latitude2) {
  double angle1 = static_cast<double>(latitude1) * RADIANS_PER_DEGREE;
  double angle2 = static_cast<double>(latitude2) * RADIANS_PER_DEGREE;
  return gcdFromParts(radius, std::cos(angle1), std::sin(angle1), longitude1, std::cos(angle2),
                      std::sin(angle2), longitude2);
}

int32_t nearestCellExhaustive(const GridTable& grid, int32_t cellCount, float longitude,
                              float latitude) {
  float bestDistance = FAR_DISTANCE;
  int32_t bestCell = 0;
  for (int32_t cell = 1; cell <= cellCount; ++cell) {
    float distance =
        gcd(EARTH_RADIUS, grid.longitude[cell], grid.latitude[cell], longitude, latitude);
    if (distance <= bestDistance) {
      bestDistance = distance;
      bestCell = cell;
    }
  }
  return bestCell;
}

void listNearestCells(WorkingTables& tables, Console& console) {
  TextOutput& out = console.output;
  out.newRecord().skip(1).text("            aLon     alat    flon   flat").newRecord();
  tables.selectionCount = 0;
  std::optional<AtlasDomain> domain = atlasDomain(tables.options.atlasChoice);
  if (!domain) return;
  const GridTable& grid = tables.gridTable;
  const SiteTable& sites = tables.siteTable;
  // The searches are independent: they run in parts of the site list on the run's threads,
  // each site's cell into its own slot, and the list and the lines follow in site order.
  const NearestCellIndex index(grid, tables.cellCount);
  const auto siteCount = static_cast<std::size_t>(std::max(tables.siteCount, 0));
  std::vector<int32_t> nearest(siteCount + 1, 0);  // 0: outside the domain, or no cell at all
  runInParts(siteCount, threadCount(), SITES_PER_THREAD,
             [&](std::size_t, std::size_t begin, std::size_t end) {
               for (std::size_t slot = begin + 1; slot <= end; ++slot) {
                 auto site = static_cast<int32_t>(slot);
                 float longitude = sites.longitude[site];
                 float latitude = sites.latitude[site];
                 if (!isInsideDomain(*domain, longitude, latitude)) continue;
                 nearest[slot] = index.nearestCell(longitude, latitude);
               }
             });
  for (int32_t site = 1; site <= tables.siteCount; ++site) {
    int32_t cell = nearest[static_cast<std::size_t>(site)];
    if (cell == 0) continue;
    float longitude = sites.longitude[site];
    float latitude = sites.latitude[site];
    tables.selectionList[++tables.selectionCount] = cell;
    out.skip(1).text("FOUND > ");
    out.real(grid.longitude[cell], 8, 3).real(grid.latitude[cell], 8, 3);
    out.real(longitude, 8, 3).real(latitude, 8, 3).newRecord();
  }
}

}  // namespace gridharvest
