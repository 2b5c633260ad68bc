#include "selection/nearestcell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "selection/proximity.h"

namespace gridharvest {

// Why the search gives the exhaustive answer.
//
// For positions of at most POSITION_LIMIT degrees, the cosine of the angle between a cell and
// a site is known three ways: exactly (c), as gcd computes it before its arc cosine (g), and as
// the dot product of the two unit vectors computed here (a). Each of g and a is a handful of
// double operations on angles below 400 radians, so |a - c| and |g - c| stay far below
// 1e-12; COSINE_ERROR bounds both by 1e-9.
//
// Ties: let a* be the largest a of any cell and m that cell. A cell with a < a* - TIE_MARGIN
// has g at least TIE_MARGIN - 2 * COSINE_ERROR below m's. The arc cosine falls at least as
// steeply as its argument rises, so the cell is farther than m by at least radius * 9.98e-7,
// while rounding a distance (at most pi * radius) to single precision moves it by less than
// radius * 3.75e-7 (pi * 2^-23): its single-precision distance is strictly greater than m's,
// and it can neither win nor tie. Only cells with a >= a* - TIE_MARGIN get the exact gcd.
//
// Pruning: the chord between two unit vectors is at least the distance from one of them to
// any box that holds the other, and chord^2 = 2 - 2c. Once the squared distance from the site
// to a node's box exceeds 2 - 2 * (best a so far - TIE_MARGIN) + BAND_MARGIN, every cell of
// the node has c < best a - TIE_MARGIN - COSINE_ERROR, so a < a* - TIE_MARGIN: none of them
// could tie. BAND_MARGIN covers the computed vectors and squares (errors near 1e-15) and
// COSINE_ERROR. The boxes are bounded by the stored vectors themselves, so each stored vector
// lies in the box of every node that holds it.
namespace {

constexpr double COSINE_ERROR = 1.0e-9;
constexpr double TIE_MARGIN = 1.0e-6;
constexpr double BAND_MARGIN = 3.0 * COSINE_ERROR;
constexpr double INFINITE = std::numeric_limits<double>::infinity();

// Larger (or not-a-number) coordinates are searched cell by cell with gcd itself.
constexpr float POSITION_LIMIT = 1.0e4f;

// Cells per leaf of the tree: few enough that a leaf costs little beyond its box test.
constexpr uint32_t LEAF_CELLS = 16;
// Entries that may still tie, noted during the walk; with more (many cells at one position,
// or the cells of a pole) the tree is walked a second time to find them all.
constexpr std::size_t NOTED_ENTRIES = 32;
// Halving from at most 2^32 entries down to LEAF_CELLS leaves fewer levels than this, and a
// depth-first walk holds at most one pending node per level.
constexpr std::size_t WALK_DEPTH = 64;

bool isWellConditioned(float longitude, float latitude) {
  return std::fabs(longitude) <= POSITION_LIMIT && std::fabs(latitude) <= POSITION_LIMIT;
}

double radians(float degrees) { return static_cast<double>(degrees) * RADIANS_PER_DEGREE; }

double along(const auto& point, int axis) {
  return axis == 0 ? point.x : axis == 1 ? point.y : point.z;
}

double gapAlong(double position, double from, double to) {
  return std::max(std::max(from - position, position - to), 0.0);
}

// The squared distance from `site` to the nearest point of the box [low, high].
template <class Point>
[[gnu::always_inline]] inline double squaredGap(const Point& site, const Point& low,
                                                const Point& high) {
  double x = gapAlong(site.x, low.x, high.x);
  double y = gapAlong(site.y, low.y, high.y);
  double z = gapAlong(site.z, low.z, high.z);
  return x * x + y * y + z * z;
}

// The widest square of chords from the site that can still hold a cell able to tie.
double bandFor(double bestCosine) { return 2.0 - 2.0 * (bestCosine - TIE_MARGIN) + BAND_MARGIN; }

}  // namespace

NearestCellIndex::NearestCellIndex(const GridTable& grid, int32_t cellCount)
    : grid_(grid), cellCount_(cellCount) {
  auto slots = static_cast<std::size_t>(std::max(cellCount, 0)) + 1;
  cosLatitude_.resize(slots);
  sinLatitude_.resize(slots);
  std::vector<std::pair<Point, int32_t>> entries;
  entries.reserve(slots);
  for (int32_t cell = 1; cell <= cellCount; ++cell) {
    auto slot = static_cast<std::size_t>(cell);
    float latitude = grid.latitude[cell];
    cosLatitude_[slot] = std::cos(radians(latitude));
    sinLatitude_[slot] = std::sin(radians(latitude));
    if (!isWellConditioned(grid.longitude[cell], latitude)) {
      otherCells_.push_back(cell);
      continue;
    }
    double longitude = radians(grid.longitude[cell]);
    entries.push_back({{cosLatitude_[slot] * std::cos(longitude),
                        cosLatitude_[slot] * std::sin(longitude), sinLatitude_[slot]},
                       cell});
  }
  if (entries.empty()) return;
  nodes_.reserve(2 * entries.size() / LEAF_CELLS + 1);
  build(entries, 0, static_cast<uint32_t>(entries.size()));
  points_.reserve(entries.size());
  pointCell_.reserve(entries.size());
  for (const auto& [point, cell] : entries) {
    points_.push_back(point);
    pointCell_.push_back(cell);
  }
}

// Makes the node of entries [begin, end) and, below it, the nodes of its two halves; returns
// the node's number.
uint32_t NearestCellIndex::build(std::vector<std::pair<Point, int32_t>>& entries, uint32_t begin,
                                 uint32_t end) {
  Point low{INFINITE, INFINITE, INFINITE};
  Point high{-INFINITE, -INFINITE, -INFINITE};
  for (uint32_t i = begin; i < end; ++i) {
    const Point& point = entries[i].first;
    low = {std::min(low.x, point.x), std::min(low.y, point.y), std::min(low.z, point.z)};
    high = {std::max(high.x, point.x), std::max(high.y, point.y), std::max(high.z, point.z)};
  }
  auto node = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back({low, high, begin, end, 0});
  if (end - begin <= LEAF_CELLS) return node;

  int axis = 0;
  for (int candidate : {1, 2}) {
    if (along(high, candidate) - along(low, candidate) > along(high, axis) - along(low, axis)) {
      axis = candidate;
    }
  }
  uint32_t middle = begin + (end - begin) / 2;
  std::nth_element(
      entries.begin() + begin, entries.begin() + middle, entries.begin() + end,
      [axis](const auto& a, const auto& b) { return along(a.first, axis) < along(b.first, axis); });
  build(entries, begin, middle);  // becomes node + 1
  uint32_t right = build(entries, middle, end);
  nodes_[node].right = right;
  return node;
}

// Depth-first over the nodes whose box lies within `band` (squared chord) of the site, the
// nearer half first; leaf(begin, end) gets the entries of each such leaf and may narrow band.
template <class Leaf>
void NearestCellIndex::walk(const Point& site, const double& band, Leaf&& leaf) const {
  struct Pending {
    uint32_t node;
    double gap;
  };
  Pending pending[WALK_DEPTH];
  std::size_t count = 0;
  pending[count++] = {0, squaredGap(site, nodes_[0].low, nodes_[0].high)};
  while (count > 0) {
    const Pending next = pending[--count];
    if (next.gap > band) continue;
    const Node& node = nodes_[next.node];
    if (node.end - node.begin <= LEAF_CELLS) {
      leaf(node.begin, node.end);
      continue;
    }
    uint32_t first = next.node + 1;
    uint32_t second = node.right;
    double firstGap = squaredGap(site, nodes_[first].low, nodes_[first].high);
    double secondGap = squaredGap(site, nodes_[second].low, nodes_[second].high);
    if (secondGap < firstGap) {
      std::swap(first, second);
      std::swap(firstGap, secondGap);
    }
    if (secondGap <= band) pending[count++] = {second, secondGap};
    if (firstGap <= band) pending[count++] = {first, firstGap};
  }
}

// The exhaustive rule, order-free: the smallest distance wins, the higher cell number on a
// tie, and a not-a-number distance fails both comparisons.
void NearestCellIndex::consider(Best& best, int32_t cell, const Site& site) const {
  auto slot = static_cast<std::size_t>(cell);
  float distance =
      gcdFromParts(EARTH_RADIUS, cosLatitude_[slot], sinLatitude_[slot], grid_.longitude[cell],
                   site.cosLatitude, site.sinLatitude, site.longitude);
  if (distance < best.distance || (distance == best.distance && cell > best.cell)) {
    best = {distance, cell};
  }
}

// Finds the largest dot product a* over the tree's cells, then gives gcd every cell with
// a >= a* - TIE_MARGIN. The entries noted during the first walk are those within the margin
// of the best so far when they were met; as the best only grows, they hold every such cell
// unless there were too many to note.
void NearestCellIndex::considerNearEntries(Best& best, const Site& site) const {
  const Point& at = site.vector;
  auto cosine = [&](uint32_t i) {
    const Point& p = points_[i];
    return p.x * at.x + p.y * at.y + p.z * at.z;
  };
  struct Noted {
    double cosine;
    uint32_t entry;
  };
  Noted noted[NOTED_ENTRIES];
  std::size_t notedCount = 0;
  bool overflow = false;
  double bestCosine = -INFINITE;
  double band = INFINITE;
  walk(at, band, [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
      double c = cosine(i);
      if (c > bestCosine) {
        bestCosine = c;
        band = bandFor(bestCosine);
      }
      if (c < bestCosine - TIE_MARGIN) continue;
      if (notedCount < NOTED_ENTRIES) {
        noted[notedCount++] = {c, i};
      } else {
        overflow = true;
      }
    }
  });

  const double threshold = bestCosine - TIE_MARGIN;
  if (!overflow) {
    for (std::size_t k = 0; k < notedCount; ++k) {
      if (noted[k].cosine >= threshold) consider(best, pointCell_[noted[k].entry], site);
    }
    return;
  }
  walk(at, band, [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
      if (cosine(i) >= threshold) consider(best, pointCell_[i], site);
    }
  });
}

int32_t NearestCellIndex::nearestByEveryCell(float longitude, float latitude) const {
  const Site site{longitude, std::cos(radians(latitude)), std::sin(radians(latitude)), {}};
  Best best{FAR_DISTANCE, 0};
  for (int32_t cell = 1; cell <= cellCount_; ++cell) consider(best, cell, site);
  return best.cell;
}

int32_t NearestCellIndex::nearestCell(float longitude, float latitude) const {
  if (!isWellConditioned(longitude, latitude)) return nearestByEveryCell(longitude, latitude);
  const double cosLatitude = std::cos(radians(latitude));
  const double sinLatitude = std::sin(radians(latitude));
  const Site site{longitude,
                  cosLatitude,
                  sinLatitude,
                  {cosLatitude * std::cos(radians(longitude)),
                   cosLatitude * std::sin(radians(longitude)), sinLatitude}};
  Best best{FAR_DISTANCE, 0};
  if (!nodes_.empty()) considerNearEntries(best, site);
  for (int32_t cell : otherCells_) consider(best, cell, site);
  return best.cell;
}

}  // namespace gridharvest
