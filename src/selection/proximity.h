/// Proximity selection: the atlas domains, the great-circle distance `gcd`, the nearest cell to
/// each site inside the domain, and its FOUND lines. The rule of "nearest" is the exhaustive
/// search below; nearestcell.h finds the same cells faster. The site file is sitefile.h's.
#pragma once

#include <cstdint>
#include <optional>

#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {

/// The latitude and longitude bounds of an atlas, in degrees, each bound inclusive.
struct AtlasDomain {
  float latitudeFrom;
  float latitudeTo;
  float longitudeFrom;
  float longitudeTo;
};

/// The domain of atlas choice 1 (NADA), 2 (MADA), 3 (OWDA) or 4 (RUDA); none for other choices.
std::optional<AtlasDomain> atlasDomain(int32_t atlasChoice);

/// Whether a site lies inside the domain; every bound belongs to it.
inline bool isInsideDomain(const AtlasDomain& domain, float longitude, float latitude) {
  return latitude >= domain.latitudeFrom && latitude <= domain.latitudeTo &&
         longitude >= domain.longitudeFrom && longitude <= domain.longitudeTo;
}

/// The sphere on which sites and cells are compared: 6387.1953 km in single precision.
inline constexpr float EARTH_RADIUS = 6387.1953125f;

/// The best distance a nearest-cell search starts from: beyond every distance on that sphere (at
/// most half its circumference, about 20066 km), so the first cell with a distance becomes best.
inline constexpr float FAR_DISTANCE = 1.0e6f;

/// Degrees to radians in double precision.
inline constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;

/// Great-circle distance between point 1 and point 2 on a sphere of `radius`, angles in
/// degrees, computed in double precision and rounded to single. The cosine of the angle is
/// clamped to -1 to 1, so that two identical points are 0 apart rather than not-a-number.
float gcd(float radius, float longitude1, float latitude1, float longitude2, float latitude2);

/// `gcd` from the sine and cosine of both latitudes (of the angle in radians, in double), as
/// gcd computes them. A search that computes them once per cell and per site gets the very
/// same distances as gcd.
float gcdFromParts(float radius, double cosLatitude1, double sinLatitude1, float longitude1,
                   double cosLatitude2, double sinLatitude2, float longitude2);

/// The cell of cells 1 to `cellCount` nearest to the point by `gcd`, every cell compared in
/// cell order: a distance no greater than the best so far wins, so among equal distances the
/// highest cell number is chosen, and a not-a-number distance never wins. 0 when no cell has a
/// distance (no cell at all).
int32_t nearestCellExhaustive(const GridTable& grid, int32_t cellCount, float longitude,
                              float latitude);

/// Writes the heading, then for every site inside the domain of the atlas choice appends its
/// nearest cell to the selection list with a FOUND line. A site with no nearest cell (the grid
/// holds none) gets neither.
void listNearestCells(WorkingTables& tables, Console& console);

}  // namespace gridharvest
