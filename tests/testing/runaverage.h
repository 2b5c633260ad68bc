// The regional average a run writes for a table of given rows, worked out as the run's own
// algorithm does (single-precision sums in row order of every row's coordinates and of the
// present values of each year, each divided by its count), for fixtures whose table and
// average must be of one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runformats/regionalaverage.h"
#include "tables/tables.h"
#include "textio/output.h"

namespace gridharvest::testing {

/// The average file of rows r with coordinates longitudes[r], latitudes[r] and, for year k,
/// values[r * years.size() + k].
inline std::string runAverage(const std::vector<float>& longitudes,
                              const std::vector<float>& latitudes,
                              const std::vector<int32_t>& years, const std::vector<float>& values) {
  float longitude = 0.0f;
  float latitude = 0.0f;
  for (std::size_t r = 0; r < longitudes.size(); ++r) {
    longitude += longitudes[r];
    latitude += latitudes[r];
  }
  const auto rows = static_cast<float>(longitudes.size());
  TextOutput out = TextOutput::memory();
  if (longitudes.empty()) {
    writeAveragePosition(out, MISSING_VALUE, MISSING_VALUE);
  } else {
    writeAveragePosition(out, longitude / rows, latitude / rows);
  }
  for (std::size_t k = 0; k < years.size(); ++k) {
    float sum = 0.0f;
    float count = 0.0f;
    for (std::size_t r = 0; r < longitudes.size(); ++r) {
      const float value = values[r * years.size() + k];
      if (value != MISSING_VALUE) {
        sum += value;
        count += 1.0f;
      }
    }
    writeAverageYear(out, years[k], count > 0.0f ? sum / count : MISSING_VALUE);
  }
  return std::string(out.captured());
}

}  // namespace gridharvest::testing
