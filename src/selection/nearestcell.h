/// The nearest-cell search of proximity selection for many sites over one loaded grid. It
/// chooses, for every site, exactly the cell that nearestCellExhaustive (proximity.h) chooses,
/// but evaluates `gcd` only for the few cells that could still tie or win.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tables/tables.h"

namespace gridharvest {

/// Cells of one grid as unit vectors in a tree of boxes (each node's box holds its cells, each
/// inner node's cells are split in two halves across the box's widest side), with the sine and
/// cosine of every latitude computed once. Built once per search; read-only afterwards, so that
/// any number of threads may search it at once; no allocation per site.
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
  struct Node {
    Point low, high;      // the box that holds the node's cells
    uint32_t begin, end;  // its cells: entries [begin, end) of points_
    uint32_t right;       // an inner node's second half; its first half is the next node
  };
  struct Best {
    float distance;
    int32_t cell;
  };
  struct Site {
    float longitude;
    double cosLatitude, sinLatitude;
    Point vector;
  };

  uint32_t build(std::vector<std::pair<Point, int32_t>>& entries, uint32_t begin, uint32_t end);
  template <class Leaf>
  void walk(const Point& site, const double& band, Leaf&& leaf) const;
  void consider(Best& best, int32_t cell, const Site& site) const;
  void considerNearEntries(Best& best, const Site& site) const;
  int32_t nearestByEveryCell(float longitude, float latitude) const;

  const GridTable& grid_;
  int32_t cellCount_;
  std::vector<double> cosLatitude_;  // by cell number
  std::vector<double> sinLatitude_;  // by cell number
  std::vector<Point> points_;        // cells with a well-conditioned position, in tree order
  std::vector<int32_t> pointCell_;   // the cell number of each entry of points_
  std::vector<Node> nodes_;          // the tree; node 0 is its root
  std::vector<int32_t> otherCells_;  // cells whose position is not a number or out of range
};

}  // namespace gridharvest
