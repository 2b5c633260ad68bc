#include "runformats/samerun.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "platform/threads.h"

namespace gridharvest {

namespace {

// The unit roundoff of single precision: a sum, a quotient or a number read back as a float is
// within this much of its exact value, relative to it.
constexpr double FLOAT_ROUNDOFF = 0x1p-24;
// Half the last decimal of an average's mean field (4 decimals, rounded half away from zero).
constexpr double MEAN_FIELD_PRECISION = 0.00005;

// Half the last digit of `printed`, a list-style item as read back (formatListReal): fixed form
// with six significant digits from 0.1 to below 1000000, scientific form with seven otherwise.
// Taken from what was printed, whose magnitude is at least that of the float printed, so that
// it is never below the half digit the printing dropped.
double halfLastListDigit(float printed) {
  // The fixed form's decades, 0.1 to 1000000: its last digit is 10^-6 in the first.
  static constexpr double DECADES[] = {1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  const double magnitude = std::fabs(double{printed});
  if (magnitude == 0) return 0;
  if (magnitude >= DECADES[0] && magnitude < DECADES[7]) {
    int decade = 0;
    while (magnitude >= DECADES[decade + 1]) ++decade;
    return 0.5e-6 * DECADES[decade + 1];
  }
  return 0.5 * std::pow(10.0, std::floor(std::log10(magnitude)) - 6);
}

}  // namespace

void RunningSum::add(float term) {
  ++count;
  if (!std::isfinite(term)) {
    nonFinite = true;
    return;
  }
  sum += term;
  magnitudes += std::fabs(double{term});
  partials += std::fabs(sum);
  // The run's value lies within the printing's half digit of the table's, and the table's text
  // within the reading's roundoff of the float read.
  printing += halfLastListDigit(term) + FLOAT_ROUNDOFF * std::fabs(double{term});
}

void RunningSum::append(const RunningSum& next) {
  // Each partial sum of `next` starts from this sum: its magnitude is at most this sum's plus
  // its own.
  partials += next.partials + static_cast<double>(next.count) * std::fabs(sum);
  sum += next.sum;
  magnitudes += next.magnitudes;
  printing += next.printing;
  count += next.count;
  nonFinite = nonFinite || next.nonFinite;
}

void RowSums::sumBatch(const RowBatch& batch) {
  longitude = {};
  latitude = {};
  years.assign(static_cast<std::size_t>(batch.yearCount), RunningSum{});
  for (int32_t i = 0; i < batch.rows; ++i) {
    const auto row = static_cast<std::size_t>(i);
    // The run sums every row's coordinates, and the values that are present.
    longitude.add(batch.longitudes[row]);
    latitude.add(batch.latitudes[row]);
    const float* values = batch.rowValues(i);
    for (std::size_t k = 0; k < years.size(); ++k) {
      if (isPresent(values[k])) years[k].add(values[k]);
    }
  }
}

void RowSums::append(const RowSums& next) {
  longitude.append(next.longitude);
  latitude.append(next.latitude);
  if (years.size() < next.years.size()) years.resize(next.years.size());
  for (std::size_t k = 0; k < next.years.size(); ++k) years[k].append(next.years[k]);
}

bool meanAgrees(const RunningSum& sum, float average, double precision, double absolute) {
  // No term: the run writes MISSING_VALUE (for the mean position of no cell too).
  if (sum.count == 0)
    return std::bit_cast<uint32_t>(average) == std::bit_cast<uint32_t>(MISSING_VALUE);
  // An infinity or a NaN among the terms makes the run's sum one of them.
  if (sum.nonFinite) return !std::isfinite(average);
  if (!std::isfinite(average)) return sum.magnitudes > FLT_MAX;  // the float sum may overflow
  const auto n = static_cast<double>(sum.count);
  if (n * FLOAT_ROUNDOFF >= 0.5) return true;  // more terms than a bound can be had for
  const double mean = sum.sum / n;
  // The run summed its values, which the table holds printed.
  const double printed = sum.printing;
  // Each addition of the run's running sum rounds by at most the roundoff of the partial sum
  // it makes; those partial sums lie within `printed` of the table's, whose magnitudes add up
  // to at most `partials`; the rounding itself is taken into the bound by the division.
  const double summing = FLOAT_ROUNDOFF * (sum.partials + n * printed) / (1 - n * FLOAT_ROUNDOFF);
  const double runMean = (printed + summing) / n;
  // The division rounds once; the mean is then printed and read back.
  const double bound = runMean + FLOAT_ROUNDOFF * (std::fabs(mean) + runMean) + absolute +
                       (precision + FLOAT_ROUNDOFF) * std::fabs(double{average});
  // Room for this check's own double-precision sums.
  const double slack = 1e-12 * (1 + sum.magnitudes + sum.partials);
  return std::fabs(double{average} - mean) <= bound * 1.0001 + slack;
}

SameRunCheck::SameRunCheck(const RegionalAverage& average, std::span<const int32_t> tableYears)
    : average_(average) {
  sums_.years.resize(tableYears.size());
  if (tableYears.size() != average.years.size()) {
    yearsFault_ = SameRunFault{.kind = SameRunFault::Kind::YearCount,
                               .table = static_cast<double>(tableYears.size()),
                               .average = static_cast<double>(average.years.size())};
    return;
  }
  for (std::size_t k = 0; k < tableYears.size(); ++k) {
    if (tableYears[k] != average.years[k]) {
      yearsFault_ = SameRunFault{.kind = SameRunFault::Kind::Year,
                                 .position = static_cast<int32_t>(k + 1),
                                 .table = static_cast<double>(tableYears[k]),
                                 .average = static_cast<double>(average.years[k])};
      return;
    }
  }
}

void SameRunCheck::addTable(const ExtractTable& table, int threads) {
  RowSums sums;
  for (int row = 1; row <= table.rowCount; ++row) {
    sums.longitude.add(table.longitudes[row - 1]);
    sums.latitude.add(table.latitudes[row - 1]);
  }
  sums.years.resize(static_cast<std::size_t>(std::max(table.yearCount, 0)));
  // Year position by year position, each in table order: a year's rows lie side by side.
  runInParts(sums.years.size(), threads <= 0 ? threadCount() : threads, 64,
             [&](std::size_t, std::size_t begin, std::size_t end) {
               for (std::size_t k = begin; k < end; ++k) {
                 const float* values = table.yearRows(static_cast<int>(k) + 1);
                 RunningSum& year = sums.years[k];
                 for (int32_t row = 0; row < table.rowCount; ++row) {
                   if (isPresent(values[row])) year.add(values[row]);
                 }
               }
             });
  sums_.append(sums);
}

std::optional<SameRunFault> SameRunCheck::fault() const {
  if (yearsFault_) return yearsFault_;
  if (!meanAgrees(sums_.longitude, average_.meanLongitude, 0,
                  halfLastListDigit(average_.meanLongitude)) ||
      !meanAgrees(sums_.latitude, average_.meanLatitude, 0,
                  halfLastListDigit(average_.meanLatitude))) {
    const auto rows = static_cast<double>(std::max<int64_t>(sums_.longitude.count, 1));
    return SameRunFault{.kind = SameRunFault::Kind::Position,
                        .table = sums_.longitude.sum / rows,
                        .average = average_.meanLongitude,
                        .tableOther = sums_.latitude.sum / rows,
                        .averageOther = average_.meanLatitude,
                        .cells = sums_.longitude.count};
  }
  for (std::size_t k = 0; k < average_.means.size() && k < sums_.years.size(); ++k) {
    const RunningSum& year = sums_.years[k];
    if (meanAgrees(year, average_.means[k], 0, MEAN_FIELD_PRECISION)) continue;
    return SameRunFault{
        .kind = SameRunFault::Kind::Mean,
        .position = static_cast<int32_t>(k + 1),
        .year = average_.years[k],
        .table = year.count > 0 ? year.sum / static_cast<double>(year.count) : MISSING_VALUE,
        .average = average_.means[k],
        .cells = year.count};
  }
  return std::nullopt;
}

void readCheckingSameRun(ExtractTableRows& rows, int32_t batchRows, int threads,
                         const ExtractTableRows::BatchStep& make,
                         const ExtractTableRows::BatchStep& deliver, SameRunCheck& check) {
  std::vector<RowSums> sums(static_cast<std::size_t>(std::max(threads, 1)));
  rows.read(
      batchRows, threads,
      [&](std::size_t worker, const RowBatch& batch) {
        make(worker, batch);
        sums[worker].sumBatch(batch);
      },
      [&](std::size_t worker, const RowBatch& batch) {
        deliver(worker, batch);
        check.addRows(sums[worker]);
      });
}

}  // namespace gridharvest
