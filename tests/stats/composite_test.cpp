// The composite test and field significance on tables made in memory: Benjamini-Hochberg on
// small lists worked out by hand (and checked with R's p.adjust), and the calibration of both
// nulls on generated series, white and persistent.
#include "stats/composite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "stats/significance.h"

namespace gridharvest::stats {
namespace {

const double NONE = std::nan("");

struct AdjustCase {
  const char* what;
  std::vector<double> p;
  std::vector<double> q;
};

TEST(BenjaminiHochberg, AdjustsSmallListsAsWorkedOutByHand) {
  // clang-format off
  const AdjustCase cases[] = {
      {"step-up",      {0.01, 0.04, 0.03, 0.2}, {0.04, 0.16 / 3, 0.16 / 3, 0.2}},
      {"ties of p",    {0.02, 0.02, 0.5},       {0.03, 0.03, 0.5}},
      {"a single p",   {0.3},                   {0.3}},
      {"all p 1",      {1, 1, 1},               {1, 1, 1}},
      {"largest only", {0.6, 0.9},              {0.9, 0.9}},
      {"no p",         {NONE, 0.01, 0.04},      {NONE, 0.02, 0.04}},
      {"none at all",  {NONE, NONE},            {NONE, NONE}},
      {"empty",        {},                      {}},
  };
  // clang-format on
  for (const AdjustCase& c : cases) {
    const std::vector<double> q = benjaminiHochberg(c.p);
    ASSERT_EQ(q.size(), c.q.size()) << c.what;
    for (std::size_t i = 0; i < q.size(); ++i) {
      if (std::isnan(c.q[i])) {
        EXPECT_TRUE(std::isnan(q[i])) << c.what << " " << i;
      } else {
        EXPECT_NEAR(q[i], c.q[i], 1e-15) << c.what << " " << i;
      }
    }
  }
}

TEST(BenjaminiHochberg, CountsTheCellsAtOrBelowTheLevel) {
  const std::vector<double> q = {0.1, NONE, 0.05, 0.100001, 0.0};
  EXPECT_EQ(countSignificant(q, 0.1), 3);
  EXPECT_EQ(countSignificant(q, 0.01), 1);
}

// A table of `cells` rows over `years` consecutive years, each row's values from `series`.
struct MadeTable {
  std::vector<int32_t> years;
  std::vector<float> longitudes;
  std::vector<float> latitudes;
  std::vector<float> values;  // year position by year position, the rows side by side
  ExtractTable table;

  MadeTable(int cells, int yearCount)
      : years(static_cast<std::size_t>(yearCount)),
        longitudes(static_cast<std::size_t>(cells)),
        latitudes(static_cast<std::size_t>(cells)),
        values(static_cast<std::size_t>(cells) * static_cast<std::size_t>(yearCount)) {
    std::iota(years.begin(), years.end(), 1000);
    table = ExtractTable{cells,
                         yearCount,
                         years.data(),
                         longitudes.data(),
                         latitudes.data(),
                         ValueMatrix{values.data(), cells}};
  }
  float& at(int cell, int position) {
    return values[static_cast<std::size_t>(position) * longitudes.size() +
                  static_cast<std::size_t>(cell)];
  }
};

// SplitMix64 and the Box-Muller transform: the same normal deviates on every platform.
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed) {}
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  double normal() {
    const double u = 1.0 - uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * uniform());
  }

 private:
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

// The share of cells with p <= 0.05 over `windows` random windows of 8 consecutive years, on
// AR(1) series with coefficient `phi` (0: white noise), started from their stationary law.
double shareSignificant(double phi, CompositeNull null, int windows, uint64_t seed) {
  constexpr int CELLS = 600;
  constexpr int YEARS = 150;
  constexpr int WINDOW = 8;
  Noise noise(seed);
  int64_t significant = 0;
  int64_t tested = 0;
  for (int w = 0; w < windows; ++w) {
    MadeTable made(CELLS, YEARS);
    for (int cell = 0; cell < CELLS; ++cell) {
      double value = noise.normal() / std::sqrt(1 - phi * phi);
      for (int k = 0; k < YEARS; ++k) {
        made.at(cell, k) = static_cast<float>(value);
        value = phi * value + noise.normal();
      }
    }
    const int first = 1 + static_cast<int>(noise.uniform() * (YEARS - WINDOW + 1));
    std::vector<int> positions(WINDOW);
    std::iota(positions.begin(), positions.end(), first);
    const std::vector<double> p =
        compositeTest(made.table, positions, {}, null, 999, static_cast<uint64_t>(w), 2);
    for (double value : p) significant += value <= 0.05, ++tested;
  }
  return static_cast<double>(significant) / static_cast<double>(tested);
}

// With 6000 cells over 10 windows the share's standard deviation is under 0.3 % at 5 %, but
// cells of one window share its place in the record; the 2-9 % band still lies several
// deviations away. The years null on persistent series is shown far off, as it is.
TEST(CompositeCalibration, ShiftNullHoldsUnderPersistenceAndBothHoldOnWhiteNoise) {
  const struct {
    const char* what;
    double phi;
    CompositeNull null;
  } cases[] = {
      {"AR(1) 0.5, shift", 0.5, CompositeNull::Shift},
      {"AR(1) 0.875, shift", 0.875, CompositeNull::Shift},
      {"white noise, shift", 0.0, CompositeNull::Shift},
      {"white noise, years", 0.0, CompositeNull::Years},
  };
  uint64_t seed = 11;
  for (const auto& c : cases) {
    const double share = shareSignificant(c.phi, c.null, 10, ++seed);
    EXPECT_GE(share, 0.02) << c.what;
    EXPECT_LE(share, 0.09) << c.what;
  }
  EXPECT_GT(shareSignificant(0.875, CompositeNull::Years, 4, 99), 0.2);
}

}  // namespace
}  // namespace gridharvest::stats
