/// The netCDF output of the export: a CF-1.8 station time series file (orthogonal
/// multidimensional layout) in the netCDF-4 classic model, deflated, written by the netCDF C
/// library: the cells' series, their positions, the years as a time coordinate, the regional
/// average, and attributes saying what the values are and where they came from.
#pragma once

#include <cstdint>
#include <string>

#include "export/runresults.h"

namespace gridharvest::runexport {

/// The time coordinate: days since 0001-01-01 in the 365-day calendar, each year at its
/// 1 January. Every year has the same length, so a year's offset is plain arithmetic for any
/// year (year 0 and years before it included) and no calendar reform lies between two years.
inline constexpr const char* TIME_UNITS = "days since 0001-01-01 00:00:00";
inline constexpr const char* TIME_CALENDAR = "noleap";
inline constexpr int32_t DAYS_PER_YEAR = 365;

/// The time coordinate's value of `year`.
inline double timeOfYear(int32_t year) {
  return static_cast<double>(static_cast<int64_t>(year - 1) * DAYS_PER_YEAR);
}

/// What the file's attributes record beside the values.
struct NetcdfDescription {
  std::string title;
  bool hasAnomalies = false;
  int64_t anomalyFirst = 0;
  int64_t anomalyLast = 0;
  std::string atlas;
  std::string history;  // the date and command line of this export
};

/// The statement of the file's comment that the values are standardised anomalies over the
/// reference years `first` to `last`.
std::string anomaliesStatement(int64_t first, int64_t last);

/// Writes `results` as a netCDF file at `path` (an existing file there is replaced), reading the
/// table's rows as it goes. Refuses, naming `outputName`, when the library fails.
void writeNetcdf(RunResults& results, const NetcdfDescription& description, const std::string& path,
                 const std::string& outputName);

/// True once writeNetcdf failed: the HDF5 library cannot close a file whose writes failed, and
/// its exit handler would crash on it, so the program must end by _exit once its temporary
/// files are removed and its message written.
bool netcdfLeftOpen();

}  // namespace gridharvest::runexport
