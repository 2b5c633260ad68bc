/*
 * Turns an extract table into per-row means and per-year sums, and picks runs and extremes out of
 * plain yearly series. The two table functions walk it one year position at a time and skip values
 * that isPresentNumber rejects. The two series functions see no table: they take doubles in which
 * NaN marks a missing value. No state outlives a call, so the functions can be called in any
 * order.
 */
#include "stats/analyses.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "platform/threads.h"
#include "tables/tables.h"

namespace gridharvest::stats {

double latitudeWeight(float latitude) {
  // The negated comparison also catches a NaN latitude, which gets weight 0 instead of spreading
  // NaN into the weighted sums.
  if (!(std::fabs(latitude) < 90.0f)) return 0.0;
  return std::cos(static_cast<double>(latitude) * std::numbers::pi / 180.0);
}

Composite composite(const ExtractTable& table, const std::vector<int>& positions) {
  const std::size_t rows = static_cast<std::size_t>(std::max(table.rowCount, 0));
  Composite result{std::vector<double>(rows, 0.0), std::vector<int32_t>(rows, 0)};
  // Until the division below, `mean` holds running sums. A position listed twice counts twice, in
  // the sum and in `years`.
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

std::vector<YearSummary> summarizeYears(const ExtractTable& table, float threshold, int threads) {
  const std::size_t years = static_cast<std::size_t>(std::max(table.yearCount, 0));
  const int rows = std::max(table.rowCount, 0);
  std::vector<double> weights(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    weights[static_cast<std::size_t>(r)] = latitudeWeight(table.latitudes[r]);
  std::vector<YearSummary> summaries(years);
  // Each year is summed whole by one thread, which writes only its own slot of `summaries`; the
  // weights are only read. So the split into parts cannot change the rounding of a sum.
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
  // Ends the open run, keeping it only if it is long enough. The distances are cleared either way,
  // or they would leak into the next run's severity.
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
    // Must come before a new run can open: with 1500, 1501 and 1503 all past the threshold, 1503
    // is not 1501 + 1, so 1500-1501 is closed and 1503 starts its own run.
    if (open && (!past || years[i] != event.end + 1)) close();
    if (!past) continue;
    const double distance = above ? value - threshold : threshold - value;
    if (!open) {
      // The year count starts at 0 because the shared step below counts the first year too.
      event = Event{years[i], years[i], 0, 0.0, years[i], value};
      open = true;
    }
    event.end = years[i];
    ++event.years;
    distances.push_back(distance);
    if (above ? value > event.peak : value < event.peak)
      event.peak = value, event.peakYear = years[i];
  }
  // A run that reaches the last year has no later year to end it.
  close();
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.severity > b.severity; });
  return events;
}

std::vector<std::size_t> extremes(const std::vector<double>& values, int64_t count, bool highest) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // NaN must be gone before the sort, since it would break the ordering the comparison has to
    // provide.
    if (!std::isnan(values[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return highest ? values[a] > values[b] : values[a] < values[b];
  });
  if (static_cast<int64_t>(order.size()) > count) order.resize(static_cast<std::size_t>(count));
  return order;
}

}  // namespace gridharvest::stats
