#include "stats/analyses.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "platform/threads.h"
#include "tables/tables.h"

namespace gridharvest::stats {

namespace {

// Rows gathered at once for the test: their values of every year position are copied year by
// year (contiguous reads), then each row is drawn from on its own.
constexpr std::size_t TEST_BLOCK = 64;

// The generator of one row's draws: SplitMix64, started from the seed and the row alone.
class RowGenerator {
 public:
  RowGenerator(uint64_t seed, uint64_t row) : state_(mix(seed ^ mix(row + 0x632be59bd9b4e019))) {}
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

// The mean of `row`'s values over `positions`, and how many it has.
double rowComposite(const ExtractTable& table, const std::vector<int>& positions, int row,
                    int32_t& count) {
  double sum = 0;
  count = 0;
  for (int position : positions) {
    const float value = table.value(row, position);
    if (isPresentNumber(value)) sum += value, ++count;
  }
  return count > 0 ? sum / count : std::nan("");
}

// The p-value of one row: `pool` holds its values over all years (reordered by the draws).
double testRow(std::vector<double>& pool, int32_t first, int32_t second, double observed,
               double center, int64_t draws, RowGenerator& generator) {
  const std::size_t n = pool.size();
  const std::size_t taken = static_cast<std::size_t>(first) + static_cast<std::size_t>(second);
  double largest = 0;
  for (double value : pool) largest = std::max(largest, std::fabs(value));
  // Sums of the same values in another order differ in their last bits: a draw within this of
  // the composite ties it.
  const double tie = 1e-9 * (largest + 1);
  int64_t counted = 0;
  for (int64_t draw = 0; draw < draws; ++draw) {
    // A partial Fisher-Yates shuffle: the first `taken` places become a draw without
    // replacement. The pool stays a permutation of the values, so the next draw starts from it.
    double sumFirst = 0;
    double sumSecond = 0;
    for (std::size_t i = 0; i < taken; ++i) {
      const std::size_t j = i + static_cast<std::size_t>(generator.below(n - i));
      std::swap(pool[i], pool[j]);
      (i < static_cast<std::size_t>(first) ? sumFirst : sumSecond) += pool[i];
    }
    const double distance = second > 0 ? std::fabs(sumFirst / first - sumSecond / second)
                                       : std::fabs(sumFirst / first - center);
    if (distance >= observed - tie) ++counted;
  }
  return static_cast<double>(counted) / static_cast<double>(draws);
}

}  // namespace

double latitudeWeight(float latitude) {
  if (!(std::fabs(latitude) < 90.0f)) return 0.0;
  return std::cos(static_cast<double>(latitude) * std::numbers::pi / 180.0);
}

Composite composite(const ExtractTable& table, const std::vector<int>& positions) {
  const std::size_t rows = static_cast<std::size_t>(std::max(table.rowCount, 0));
  Composite result{std::vector<double>(rows, 0.0), std::vector<int32_t>(rows, 0)};
  for (int position : positions) {
    const float* values = table.yearRows(position);
    for (std::size_t r = 0; r < rows; ++r) {
      if (isPresentNumber(values[r])) result.mean[r] += values[r], ++result.years[r];
    }
  }
  for (std::size_t r = 0; r < rows; ++r) {
    result.mean[r] = result.years[r] > 0 ? result.mean[r] / result.years[r] : std::nan("");
  }
  return result;
}

std::vector<double> compositeTest(const ExtractTable& table, const std::vector<int>& positions,
                                  const std::vector<int>& against, int64_t draws, uint64_t seed,
                                  int threads) {
  const std::size_t rows = static_cast<std::size_t>(std::max(table.rowCount, 0));
  const std::size_t years = static_cast<std::size_t>(std::max(table.yearCount, 0));
  std::vector<double> p(rows, std::nan(""));
  runInParts(rows, threads, TEST_BLOCK, [&](std::size_t, std::size_t begin, std::size_t end) {
    std::vector<float> gathered(TEST_BLOCK * years);
    std::vector<std::size_t> counts(TEST_BLOCK);
    std::vector<double> pool;
    for (std::size_t block = begin; block < end; block += TEST_BLOCK) {
      const std::size_t size = std::min(TEST_BLOCK, end - block);
      std::fill(counts.begin(), counts.end(), 0);
      for (std::size_t k = 1; k <= years; ++k) {
        const float* values = table.yearRows(static_cast<int>(k)) + block;
        for (std::size_t c = 0; c < size; ++c) {
          if (isPresentNumber(values[c])) gathered[c * years + counts[c]++] = values[c];
        }
      }
      for (std::size_t c = 0; c < size; ++c) {
        const int row = static_cast<int>(block + c) + 1;
        int32_t first = 0;
        int32_t second = 0;
        const double mean = rowComposite(table, positions, row, first);
        const double other = against.empty() ? 0.0 : rowComposite(table, against, row, second);
        if (first == 0 || (!against.empty() && second == 0)) continue;
        pool.assign(gathered.begin() + static_cast<std::ptrdiff_t>(c * years),
                    gathered.begin() + static_cast<std::ptrdiff_t>(c * years + counts[c]));
        double center = 0;
        for (double value : pool) center += value;
        center /= static_cast<double>(pool.size());
        const double observed =
            against.empty() ? std::fabs(mean - center) : std::fabs(mean - other);
        RowGenerator generator(seed, static_cast<uint64_t>(row));
        p[block + c] = testRow(pool, first, second, observed, center, draws, generator);
      }
    }
  });
  return p;
}

std::vector<YearSummary> summarizeYears(const ExtractTable& table, float threshold, int threads) {
  const std::size_t years = static_cast<std::size_t>(std::max(table.yearCount, 0));
  const int rows = std::max(table.rowCount, 0);
  std::vector<double> weights(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    weights[static_cast<std::size_t>(r)] = latitudeWeight(table.latitudes[r]);
  std::vector<YearSummary> summaries(years);
  runInParts(years, threads, 16, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const float* values = table.yearRows(static_cast<int>(k) + 1);
      YearSummary summary{table.years[k], 0, 0, 0.0, 0.0, 0.0, 0.0};
      for (int r = 0; r < rows; ++r) {
        const float value = values[r];
        if (!isPresentNumber(value)) continue;
        const double weight = weights[static_cast<std::size_t>(r)];
        ++summary.cells;
        summary.weight += weight;
        summary.sum += value;
        summary.weightedSum += weight * value;
        if (value < threshold) ++summary.below, summary.weightBelow += weight;
      }
      summaries[k] = summary;
    }
  });
  return summaries;
}

std::vector<Event> findEvents(const std::vector<int32_t>& years, const std::vector<double>& series,
                              double threshold, bool above, int64_t minYears) {
  std::vector<Event> events;
  bool open = false;
  Event event{};
  std::vector<double> distances;
  auto close = [&] {
    if (open && event.years >= minYears) {
      // Every distance is at least 0, so the smallest first is also the order of magnitudes.
      std::sort(distances.begin(), distances.end());
      event.severity = std::accumulate(distances.begin(), distances.end(), 0.0);
      events.push_back(event);
    }
    open = false;
    distances.clear();
  };
  for (std::size_t i = 0; i < years.size(); ++i) {
    const double value = series[i];
    const bool past = !std::isnan(value) && (above ? value >= threshold : value <= threshold);
    if (open && (!past || years[i] != event.end + 1)) close();
    if (!past) continue;
    const double distance = above ? value - threshold : threshold - value;
    if (!open) {
      event = Event{years[i], years[i], 0, 0.0, years[i], value};
      open = true;
    }
    event.end = years[i];
    ++event.years;
    distances.push_back(distance);
    if (above ? value > event.peak : value < event.peak)
      event.peak = value, event.peakYear = years[i];
  }
  close();
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.severity > b.severity; });
  return events;
}

std::vector<std::size_t> extremes(const std::vector<double>& values, int64_t count, bool highest) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isnan(values[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return highest ? values[a] > values[b] : values[a] < values[b];
  });
  if (static_cast<int64_t>(order.size()) > count) order.resize(static_cast<std::size_t>(count));
  return order;
}

}  // namespace gridharvest::stats
