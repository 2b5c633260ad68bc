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
// Pruning: the chord between two unit vectors is at least the difference of their heights z,
// and chord^2 = 2 - 2c. Cells are sorted by z and visited outwards from the site's z; once
// dz^2 > 2 - 2 * (best a so far - TIE_MARGIN) + BAND_MARGIN, every cell further out on that
// side has c < best a - TIE_MARGIN - COSINE_ERROR, so a < a* - TIE_MARGIN: none of them
// could tie. BAND_MARGIN covers the computed heights (errors near 1e-16) and COSINE_ERROR.
namespace {

constexpr double COSINE_ERROR = 1.0e-9;
constexpr double TIE_MARGIN = 1.0e-6;
constexpr double BAND_MARGIN = 3.0 * COSINE_ERROR;

// Larger (or not-a-number) coordinates are searched cell by cell with gcd itself.
constexpr float POSITION_LIMIT = 1.0e4f;

bool isWellConditioned(float longitude, float latitude) {
  return std::fabs(longitude) <= POSITION_LIMIT && std::fabs(latitude) <= POSITION_LIMIT;
}

double radians(float degrees) { return static_cast<double>(degrees) * RADIANS_PER_DEGREE; }

}  // namespace

NearestCellIndex::NearestCellIndex(const GridTable& grid, int32_t cellCount)
    : grid_(grid), cellCount_(cellCount) {
  auto slots = static_cast<std::size_t>(cellCount) + 1;
  cosLatitude_.resize(slots);
  sinLatitude_.resize(slots);
  std::vector<int32_t> regular;
  regular.reserve(slots);
  for (int32_t cell = 1; cell <= cellCount; ++cell) {
    float latitude = grid.latitude[cell];
    cosLatitude_[static_cast<std::size_t>(cell)] = std::cos(radians(latitude));
    sinLatitude_[static_cast<std::size_t>(cell)] = std::sin(radians(latitude));
    if (isWellConditioned(grid.longitude[cell], latitude)) {
      regular.push_back(cell);
    } else {
      otherCells_.push_back(cell);
    }
  }
  auto height = [&](int32_t cell) { return sinLatitude_[static_cast<std::size_t>(cell)]; };
  std::stable_sort(regular.begin(), regular.end(),
                   [&](int32_t a, int32_t b) { return height(a) < height(b); });
  sorted_.reserve(regular.size());
  for (int32_t cell : regular) {
    auto slot = static_cast<std::size_t>(cell);
    double longitude = radians(grid.longitude[cell]);
    sorted_.push_back({cosLatitude_[slot] * std::cos(longitude),
                       cosLatitude_[slot] * std::sin(longitude), sinLatitude_[slot]});
  }
  sortedCell_ = std::move(regular);
}

// The exhaustive rule, order-free: the smallest distance wins, the higher cell number on a
// tie, and a not-a-number distance fails both comparisons.
void NearestCellIndex::consider(Best& best, int32_t cell, float longitude, double cosLatitude,
                                double sinLatitude) const {
  auto slot = static_cast<std::size_t>(cell);
  float distance = gcdFromParts(EARTH_RADIUS, cosLatitude_[slot], sinLatitude_[slot],
                                grid_.longitude[cell], cosLatitude, sinLatitude, longitude);
  if (distance < best.distance || (distance == best.distance && cell > best.cell)) {
    best = {distance, cell};
  }
}

int32_t NearestCellIndex::nearestByEveryCell(float longitude, float latitude) const {
  double cosLatitude = std::cos(radians(latitude));
  double sinLatitude = std::sin(radians(latitude));
  Best best{FAR_DISTANCE, 0};
  for (int32_t cell = 1; cell <= cellCount_; ++cell) {
    consider(best, cell, longitude, cosLatitude, sinLatitude);
  }
  return best.cell;
}

int32_t NearestCellIndex::nearestCell(float longitude, float latitude) const {
  if (!isWellConditioned(longitude, latitude)) return nearestByEveryCell(longitude, latitude);
  double cosLatitude = std::cos(radians(latitude));
  double sinLatitude = std::sin(radians(latitude));
  const Point site{cosLatitude * std::cos(radians(longitude)),
                   cosLatitude * std::sin(radians(longitude)), sinLatitude};
  auto cosine = [&](std::size_t i) {
    const Point& p = sorted_[i];
    return p.x * site.x + p.y * site.y + p.z * site.z;
  };

  // Visit outwards from the site's height, always on the nearer side, until both sides are
  // beyond the band that the best cosine so far leaves open. The visited entries are the
  // contiguous range below `high` and above `low`.
  constexpr double INFINITE = std::numeric_limits<double>::infinity();
  const std::size_t count = sorted_.size();
  const std::size_t start =
      static_cast<std::size_t>(std::lower_bound(sorted_.begin(), sorted_.end(), site.z,
                                                [](const Point& p, double z) { return p.z < z; }) -
                               sorted_.begin());
  std::size_t low = start;  // entries below `low` are not visited yet
  std::size_t high = start;
  double bestCosine = -INFINITE;
  double band = INFINITE;  // largest dz^2 that can still hold a tying cell
  while (low > 0 || high < count) {
    double below = low > 0 ? site.z - sorted_[low - 1].z : INFINITE;
    double above = high < count ? sorted_[high].z - site.z : INFINITE;
    bool takeBelow = below <= above;
    double dz = takeBelow ? below : above;
    if (dz * dz > band) break;
    std::size_t i = takeBelow ? --low : high++;
    double c = cosine(i);
    if (c > bestCosine) {
      bestCosine = c;
      band = 2.0 - 2.0 * (bestCosine - TIE_MARGIN) + BAND_MARGIN;
    }
  }

  Best best{FAR_DISTANCE, 0};
  const double threshold = bestCosine - TIE_MARGIN;
  for (std::size_t i = low; i < high; ++i) {
    if (cosine(i) >= threshold) consider(best, sortedCell_[i], longitude, cosLatitude, sinLatitude);
  }
  for (int32_t cell : otherCells_) consider(best, cell, longitude, cosLatitude, sinLatitude);
  return best.cell;
}

}  // namespace gridharvest
