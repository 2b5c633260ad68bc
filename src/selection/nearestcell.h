/// The nearest-cell search of proximity selection for many sites over one loaded grid. It
/// chooses, for every site, exactly the cell that nearestCellExhaustive (proximity.h) chooses,
/// but evaluates `gcd` only for the few cells that could still tie or win.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/tables.h"

namespace gridharvest {

/// Cells of one grid as unit vectors sorted by their height above the equatorial plane, with
/// the sine and cosine of every latitude computed once. Built once per search; no allocation
/// per site.
class NearestCellIndex {
 public:
  NearestCellIndex(const GridTable& grid, int32_t cellCount);

  /// The cell that nearestCellExhaustive(grid, cellCount, longitude, latitude) chooses: the
  /// smallest single-precision `gcd` distance, the highest cell number among equal ones, a
  /// not-a-number distance never; 0 when there is none.
  int32_t nearestCell(float longitude, float latitude) const;

 private:
  struct Point {
    double x, y, z;  // the unit vector of a position
  };
  struct Best {
    float distance;
    int32_t cell;
  };
  void consider(Best& best, int32_t cell, float longitude, double cosLatitude,
                double sinLatitude) const;
  int32_t nearestByEveryCell(float longitude, float latitude) const;

  const GridTable& grid_;
  int32_t cellCount_;
  std::vector<double> cosLatitude_;  // by cell number
  std::vector<double> sinLatitude_;  // by cell number
  std::vector<Point> sorted_;        // cells with a well-conditioned position, by ascending z
  std::vector<int32_t> sortedCell_;  // the cell number of each entry of sorted_
  std::vector<int32_t> otherCells_;  // cells whose position is not a number or out of range
};

}  // namespace gridharvest
