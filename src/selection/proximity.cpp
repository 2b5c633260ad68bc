#include "selection/proximity.h"

#include <algorithm>
#include <cmath>

#include "selection/nearestcell.h"
#include "textio/output.h"

namespace gridharvest {

std::optional<AtlasDomain> atlasDomain(int32_t atlasChoice) {
  static constexpr AtlasDomain DOMAINS[] = {
      {15.25f, 82.75f, -170.5f, -53.25f},  // 1: NADA
      {-10.0f, 55.0f, 60.0f, 150.0f},      // 2: MADA
      {27.0f, 72.0f, -12.0f, 50.0f},       // 3: OWDA
      {41.25f, 71.25f, 22.25f, 61.75f},    // 4: RUDA
  };
  if (atlasChoice < 1 || atlasChoice > 4) return std::nullopt;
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
  NearestCellIndex index(grid, tables.cellCount);
  for (int32_t site = 1; site <= tables.siteCount; ++site) {
    float longitude = sites.longitude[site];
    float latitude = sites.latitude[site];
    if (!isInsideDomain(*domain, longitude, latitude)) continue;
    int32_t cell = index.nearestCell(longitude, latitude);
    if (cell == 0) continue;
    tables.selectionList[++tables.selectionCount] = cell;
    out.skip(1).text("FOUND > ");
    out.real(grid.longitude[cell], 8, 3).real(grid.latitude[cell], 8, 3);
    out.real(longitude, 8, 3).real(latitude, 8, 3).newRecord();
  }
}

}  // namespace gridharvest
