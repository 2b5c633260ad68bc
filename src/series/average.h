/// The regional average file "Gridharvest.ave": the mean position of the selected cells and,
/// for each year of the time window, the mean of the selected cells' present values, turned
/// from the sums and counts that the extract table left into YearMeans; and its reader, for the
/// programs that work on a run's files.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/tables.h"
#include "textio/input.h"

namespace gridharvest {

/// Sets YearMeans for the records of the window and writes the regional average file. An empty
/// selection gives MISSING_VALUE for both mean coordinates.
void writeRegionalAverage(WorkingTables& tables);

/// Columns of a year line: the year in 5, a TAB, the mean in 10 with 4 decimals.
inline constexpr int AVERAGE_YEAR_WIDTH = 5;
inline constexpr int AVERAGE_MEAN_WIDTH = 10;
inline constexpr int AVERAGE_MEAN_DECIMALS = 4;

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
