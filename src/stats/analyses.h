/// The answers gridharvest-stats works out from a run's extract table and regional average:
/// composites over years (their test is composite.h's), the yearly drought area and
/// latitude-weighted mean, runs of drought years, and the ranking of years. Reads and writes
/// no file; every result is the same for any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "runformats/extracttable.h"

namespace gridharvest::stats {

/// The area weight of a cell at `latitude` degrees: its cosine; exactly 0 at and beyond the
/// poles (|latitude| >= 90), where the cosine in floating point would leave a trace.
double latitudeWeight(float latitude);

/// Each row's composite over the year positions `positions` (from 1): the mean of its values
/// there (`mean`, NaN where it has none) and how many it has (`years`).
struct Composite {
  std::vector<double> mean;
  std::vector<int32_t> years;
};
Composite composite(const ExtractTable& table, const std::vector<int>& positions);

/// What a year position holds over all rows: cells with a value, those strictly below the
/// threshold, their latitude weights, and the plain and weighted sums of the values, each sum
/// formed in double in table order.
struct YearSummary {
  int32_t year;
  int64_t cells;
  int64_t below;
  double weight;
  double weightBelow;
  double sum;
  double weightedSum;
};
/// One summary per year position of `table`, in table order; a value counts as below when it
/// is strictly below `threshold` (compared as floats, the table's precision, so that a value
/// written as the threshold is at it).
std::vector<YearSummary> summarizeYears(const ExtractTable& table, float threshold, int threads);

/// A run of consecutive years past a threshold.
struct Event {
  int32_t start;
  int32_t end;
  int32_t years;
  double severity;   // the sum of the distances past the threshold
  int32_t peakYear;  // the earliest year of the most extreme value
  double peak;
};
/// The runs of `series` (one value per year of `years`, NaN for a year without one) at or
/// below `threshold` (at or above with `above`). A year without a value ends a run, and so does
/// a gap in the years. Runs shorter than `minYears` are left out; the rest are ranked by
/// severity, worst first, equal severities by start year. A severity adds its distances from
/// the smallest up, an order of the values alone, so that runs of the same distances in another
/// order of years have the same sum, bit for bit, and tie.
std::vector<Event> findEvents(const std::vector<int32_t>& years, const std::vector<double>& series,
                              double threshold, bool above, int64_t minYears);

/// The indices of the `count` lowest values of `values` (NaN ones never), lowest first, or with
/// `highest` the highest first; equal values in index order.
std::vector<std::size_t> extremes(const std::vector<double>& values, int64_t count, bool highest);

}  // namespace gridharvest::stats
