#include "stats/composite.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/threads.h"
#include "tables/tables.h"

namespace gridharvest::stats {

namespace {

// Rows gathered at once: their values of every year are copied year by year (contiguous
// reads), then each row is tested on its own.
constexpr std::size_t TEST_BLOCK = 64;

// A value of the table stands for its decimal to within half a unit in the last place of a
// float, at most |value| * 2^-24. A mean is then off by at most the largest |value| times that,
// and a comparison of two distances, each between two means, by four times: two draws closer
// than twice that (for the sums' own rounding in double) are one tie.
constexpr double TIE_PER_MAGNITUDE = 0x1p-21;

// The generator of one row's draws: SplitMix64, started from the seed, the null and the row.
class RowGenerator {
 public:
  RowGenerator(uint64_t seed, CompositeNull null, uint64_t row)
      : state_(mix(seed ^ mix(row + 0x632be59bd9b4e019)) ^
               (null == CompositeNull::Shift ? 0x5851f42d4c957f2d : 0)) {}
  uint64_t next() { return mix(state_ += 0x9e3779b97f4a7c15); }
  // A whole number in [0, bound): the high half of a 64 by 64 bit product (the bias, at most
  // bound / 2^64, is far below anything a p-value shows).
  uint64_t below(uint64_t bound) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * bound) >> 64);
  }

 private:
  static uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

// A pattern of years as index ranges [first, last] into a row's span of years: a shifted
// pattern's sum is then a difference of prefix sums per range, whatever its length.
using Ranges = std::vector<std::pair<int64_t, int64_t>>;

Ranges rangesOf(const std::vector<int64_t>& indices) {
  Ranges ranges;
  for (int64_t index : indices) {
    if (!ranges.empty() && ranges.back().second + 1 == index) {
      ranges.back().second = index;
    } else {
      ranges.emplace_back(index, index);
    }
  }
  return ranges;
}

// One row's values over the span of years (NaN where none) and what the test reads of them.
struct RowRecord {
  const float* values;
  int64_t span;
  std::vector<double> sums;     // sums[i]: the values with a value before index i
  std::vector<int64_t> counts;  // counts[i]: how many they are
  double largest = 0;           // the largest magnitude of a value

  void lay(const float* rowValues) {
    values = rowValues;
    sums.assign(static_cast<std::size_t>(span) + 1, 0.0);
    counts.assign(static_cast<std::size_t>(span) + 1, 0);
    largest = 0;
    for (int64_t i = 0; i < span; ++i) {
      const float value = values[i];
      const bool present = !std::isnan(value);
      const std::size_t at = static_cast<std::size_t>(i);
      sums[at + 1] = sums[at] + (present ? value : 0.0);
      counts[at + 1] = counts[at] + (present ? 1 : 0);
      if (present) largest = std::max(largest, std::fabs(static_cast<double>(value)));
    }
  }
  // The sum and count of the values over `ranges` moved by `offset`.
  void over(const Ranges& ranges, int64_t offset, double& sum, int64_t& count) const {
    sum = 0;
    count = 0;
    for (const auto& [first, last] : ranges) {
      const std::size_t begin = static_cast<std::size_t>(first + offset);
      const std::size_t end = static_cast<std::size_t>(last + offset) + 1;
      sum += sums[end] - sums[begin];
      count += counts[end] - counts[begin];
    }
  }
};

// The composites' distance at `offset`: from the centre, or between the two patterns; false
// when a composite has no value there.
bool distanceAt(const RowRecord& record, const Ranges& first, const Ranges& second, double center,
                int64_t offset, double& distance) {
  double sumFirst = 0;
  int64_t countFirst = 0;
  record.over(first, offset, sumFirst, countFirst);
  if (countFirst == 0) return false;
  const double meanFirst = sumFirst / static_cast<double>(countFirst);
  if (second.empty()) {
    distance = std::fabs(meanFirst - center);
    return true;
  }
  double sumSecond = 0;
  int64_t countSecond = 0;
  record.over(second, offset, sumSecond, countSecond);
  if (countSecond == 0) return false;
  distance = std::fabs(meanFirst - sumSecond / static_cast<double>(countSecond));
  return true;
}

// The p of one row under the shift null; `distances` is room for the draws' distances.
double shiftTest(const RowRecord& record, const Ranges& first, const Ranges& second, int64_t lowest,
                 int64_t highest, int64_t draws, RowGenerator& generator,
                 std::vector<double>& distances) {
  const int64_t cells = record.counts.back();
  if (cells == 0) return std::nan("");
  const double center = record.sums.back() / static_cast<double>(cells);
  double observed = 0;
  if (!distanceAt(record, first, second, center, 0, observed)) return std::nan("");
  const double tie = TIE_PER_MAGNITUDE * record.largest;
  // The record runs from the row's first value to its last.
  int64_t start = 0;
  while (std::isnan(record.values[start])) ++start;
  int64_t end = record.span - 1;
  while (std::isnan(record.values[end])) --end;
  distances.clear();
  // Offset 0, the observed composite, is always a draw, even with YEARS beyond the record.
  if (start - lowest > 0 || end - highest < 0) distances.push_back(observed);
  for (int64_t offset = start - lowest; offset <= end - highest; ++offset) {
    double distance = 0;
    if (distanceAt(record, first, second, center, offset, distance)) distances.push_back(distance);
  }
  auto counts = [&](double distance) { return distance >= observed - tie; };
  if (static_cast<int64_t>(distances.size()) <= draws) {
    const auto counted = std::count_if(distances.begin(), distances.end(), counts);
    return static_cast<double>(counted) / static_cast<double>(distances.size());
  }
  int64_t counted = 0;
  for (int64_t draw = 0; draw < draws; ++draw) {
    counted += counts(distances[static_cast<std::size_t>(generator.below(distances.size()))]);
  }
  return static_cast<double>(counted + 1) / static_cast<double>(draws + 1);
}

// The p of one row under the years null. Without `second`, the pool is every year with a value
// and a draw is `first`'s count of them; with it, the pool is both patterns' years with a value
// and a draw gives `first`'s count of them its label, the others the second's. `pool` is room.
double yearsTest(const RowRecord& record, const std::vector<int64_t>& first,
                 const std::vector<int64_t>& second, int64_t draws, RowGenerator& generator,
                 std::vector<double>& pool) {
  pool.clear();
  double sumFirst = 0;
  double sumSecond = 0;
  std::size_t countFirst = 0;
  for (int64_t index : first) {
    const float value = record.values[index];
    if (!std::isnan(value)) sumFirst += value, ++countFirst, pool.push_back(value);
  }
  for (int64_t index : second) {
    const float value = record.values[index];
    if (!std::isnan(value)) sumSecond += value, pool.push_back(value);
  }
  const std::size_t countSecond = pool.size() - countFirst;
  if (countFirst == 0 || (!second.empty() && countSecond == 0)) return std::nan("");
  if (second.empty()) {
    pool.clear();
    for (int64_t i = 0; i < record.span; ++i) {
      if (!std::isnan(record.values[i])) pool.push_back(record.values[i]);
    }
  }
  double total = 0;
  double largest = 0;
  for (double value : pool) total += value, largest = std::max(largest, std::fabs(value));
  const std::size_t n = pool.size();
  const double center = total / static_cast<double>(n);
  auto distanceOf = [&](double sum) {
    const double mean = sum / static_cast<double>(countFirst);
    return second.empty() ? std::fabs(mean - center)
                          : std::fabs(mean - (total - sum) / static_cast<double>(countSecond));
  };
  const double observed = second.empty() ? distanceOf(sumFirst)
                                         : std::fabs(sumFirst / static_cast<double>(countFirst) -
                                                     sumSecond / static_cast<double>(countSecond));
  const double tie = TIE_PER_MAGNITUDE * largest;
  int64_t counted = 0;
  for (int64_t draw = 0; draw < draws; ++draw) {
    // A partial Fisher-Yates shuffle: the first places become a draw without replacement. The
    // pool stays a permutation of the values, so the next draw starts from it.
    double sum = 0;
    for (std::size_t i = 0; i < countFirst; ++i) {
      const std::size_t j = i + static_cast<std::size_t>(generator.below(n - i));
      std::swap(pool[i], pool[j]);
      sum += pool[i];
    }
    if (distanceOf(sum) >= observed - tie) ++counted;
  }
  return static_cast<double>(counted + 1) / static_cast<double>(draws + 1);
}

}  // namespace

int64_t yearSpan(const ExtractTable& table) {
  if (table.yearCount <= 0) return 0;
  const auto [lowest, highest] = std::minmax_element(table.years, table.years + table.yearCount);
  return static_cast<int64_t>(*highest) - *lowest + 1;
}

std::vector<double> compositeTest(const ExtractTable& table, const std::vector<int>& positions,
                                  const std::vector<int>& against, CompositeNull null,
                                  int64_t draws, uint64_t seed, int threads) {
  const std::size_t rows = static_cast<std::size_t>(std::max(table.rowCount, 0));
  std::vector<double> p(rows, std::nan(""));
  const int64_t span = yearSpan(table);
  if (span == 0) return p;
  // The span index of each year position, or -1 for a year named again later in the table,
  // whose first position is the one a composite takes.
  const int32_t firstYear = *std::min_element(table.years, table.years + table.yearCount);
  std::vector<int64_t> indexOf(static_cast<std::size_t>(table.yearCount));
  std::vector<bool> taken(static_cast<std::size_t>(span), false);
  for (std::size_t k = 0; k < indexOf.size(); ++k) {
    const int64_t index = static_cast<int64_t>(table.years[k]) - firstYear;
    indexOf[k] = taken[static_cast<std::size_t>(index)] ? -1 : index;
    taken[static_cast<std::size_t>(index)] = true;
  }
  auto indicesOf = [&](const std::vector<int>& list) {
    std::vector<int64_t> indices;
    for (int position : list) indices.push_back(indexOf[static_cast<std::size_t>(position - 1)]);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
  };
  const std::vector<int64_t> first = indicesOf(positions);
  const std::vector<int64_t> second = indicesOf(against);
  if (first.empty()) return p;
  const Ranges firstRanges = rangesOf(first);
  const Ranges secondRanges = rangesOf(second);
  const int64_t lowest = std::min(first.front(), second.empty() ? first.front() : second.front());
  const int64_t highest = std::max(first.back(), second.empty() ? first.back() : second.back());

  runInParts(rows, threads, TEST_BLOCK, [&](std::size_t, std::size_t begin, std::size_t end) {
    const std::size_t width = static_cast<std::size_t>(span);
    std::vector<float> gathered(TEST_BLOCK * width);
    RowRecord record;
    record.span = span;
    std::vector<double> room;
    for (std::size_t block = begin; block < end; block += TEST_BLOCK) {
      const std::size_t size = std::min(TEST_BLOCK, end - block);
      std::fill(gathered.begin(), gathered.end(), std::numeric_limits<float>::quiet_NaN());
      for (std::size_t k = 0; k < indexOf.size(); ++k) {
        if (indexOf[k] < 0) continue;
        const float* values = table.yearRows(static_cast<int>(k) + 1) + block;
        const std::size_t index = static_cast<std::size_t>(indexOf[k]);
        for (std::size_t c = 0; c < size; ++c) {
          if (isPresentNumber(values[c])) gathered[c * width + index] = values[c];
        }
      }
      for (std::size_t c = 0; c < size; ++c) {
        const uint64_t row = block + c + 1;
        RowGenerator generator(seed, null, row);
        const float* values = gathered.data() + c * width;
        if (null == CompositeNull::Years) {
          record.values = values;
          p[block + c] = yearsTest(record, first, second, draws, generator, room);
        } else {
          record.lay(values);
          p[block + c] =
              shiftTest(record, firstRanges, secondRanges, lowest, highest, draws, generator, room);
        }
      }
    }
  });
  return p;
}

}  // namespace gridharvest::stats
