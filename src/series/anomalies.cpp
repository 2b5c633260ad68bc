#include "series/anomalies.h"

#include <cmath>

namespace gridharvest {

Moments moment(const float* series, int count, Console& console) {
  if (count < 2) pause(console, "N MUST BE AT LEAST 2");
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

void convertCellToAnomalies(WorkingTables& tables, Console& console, int cell,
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
  if (period.count == 0) return;

  const Moments moments = moment(period.values, period.count, console);
  // One value or all values equal leave no spread to divide by: the values stay as read, so
  // that every value of the cell remains a number or the missing mark.
  if (period.count < 2 || moments.standardDeviation == 0.0f) return;
  for (int record = 1; record <= tables.recordCount; ++record) {
    float& value = series[record - 1];
    if (isPresent(value)) value = (value - moments.mean) / moments.standardDeviation;
  }
}

}  // namespace gridharvest
