#include "series/anomalies.h"

#include <cmath>

namespace gridharvest {

namespace {

// The pause rule of `moment`: fewer values than a sample standard deviation needs.
bool momentPauses(int count) { return count < 2; }

// `moment` without its pause.
Moments momentsOf(const float* series, int count) {
  const auto n = static_cast<float>(count);
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) sum += series[i];
  const float mean = sum / n;
  float squares = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float deviation = series[i] - mean;
    squares += deviation * deviation;
  }
  return Moments{mean, std::sqrt(squares / (n - 1.0f))};
}

}  // namespace

Moments moment(const float* series, int count, Console& console) {
  if (momentPauses(count)) pause(console, "N MUST BE AT LEAST 2");
  return momentsOf(series, count);
}

bool convertCellToAnomalies(WorkingTables& tables, Console* console, int cell,
                            PeriodSeries& period) {
  const RunOptions& options = tables.options;
  float* series = tables.valueMatrix.series(cell);
  period.count = 0;
  for (int record = 1; record <= tables.recordCount; ++record) {
    const int32_t year = tables.yearAxis[record];
    const float value = series[record - 1];
    if (year >= options.anomalyFirstYear && year <= options.anomalyLastYear && isPresent(value)) {
      period.values[period.count++] = value;
    }
  }
  if (period.count == 0) return true;
  // One value leaves no spread to divide by, and its `moment` pauses: the pause is all that
  // happens, and it needs the console.
  if (momentPauses(period.count)) {
    if (console == nullptr) return false;
    moment(period.values, period.count, *console);
    return true;
  }
  const Moments moments = momentsOf(period.values, period.count);
  // All values equal leave no spread either: the values stay as read, so that every value of
  // the cell remains a number or the missing mark.
  if (moments.standardDeviation == 0.0f) return true;
  for (int record = 1; record <= tables.recordCount; ++record) {
    float& value = series[record - 1];
    if (isPresent(value)) value = (value - moments.mean) / moments.standardDeviation;
  }
  return true;
}

}  // namespace gridharvest
