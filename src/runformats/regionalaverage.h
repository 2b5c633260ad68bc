/// The regional average file "Gridharvest.ave": its layout (a list-style record of the mean
/// position, then one line per year of the window: the year, a TAB, the mean), the records its
/// writer writes, and its reader, for the programs that work on a run's files. What the means
/// are is the run's business.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tables/tables.h"
#include "textio/input.h"
#include "textio/output.h"

namespace gridharvest {

inline constexpr std::string_view REGIONAL_AVERAGE_NAME = "Gridharvest.ave";

/// Columns of a year line: the year in 5, a TAB, the mean in 10 with 4 decimals.
inline constexpr int AVERAGE_YEAR_WIDTH = 5;
inline constexpr int AVERAGE_MEAN_WIDTH = 10;
inline constexpr int AVERAGE_MEAN_DECIMALS = 4;

/// Writes the first record: the mean longitude and latitude.
void writeAveragePosition(TextOutput& out, float longitude, float latitude);
/// Writes the year line of `year`.
void writeAverageYear(TextOutput& out, int32_t year, float mean);

/// A regional average file read back.
struct RegionalAverage {
  float meanLongitude;
  float meanLatitude;
  std::vector<int32_t> years;  // one per year line, in file order
  std::vector<float> means;    // MISSING_VALUE for a year without any value
};

/// Reads a regional average file from `input`: the first record as list-style input (the mean
/// longitude and latitude), then every line after it as a year line. A line that is not one
/// (a year field or a mean field that is no number, characters past the mean) ends the run
/// with the report for an unreadable record, and a file without its first record with the
/// report for reading past its end; `input.lineNumber()` then names the line at fault.
RegionalAverage readRegionalAverage(TextInput& input);

}  // namespace gridharvest
