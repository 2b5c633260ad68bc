#include "export/netcdfexport.h"

#include <netcdf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "companion/companion.h"

namespace gridharvest::runexport {

using companion::integerText;
using companion::quoted;

namespace {

// The values' chunks hold every year of this many bytes' worth of cells: a chunk is compressed
// whole, and a cell's series is read in one piece.
constexpr std::size_t CHUNK_BYTES = 1 << 20;
// zlib's fastest level, with the byte shuffle. Compression is most of the writing time and runs
// on one thread inside the library. On a 11396-cell x 2006-year run (nccopy, a loaded machine)
// levels 1 and 2, with and without the shuffle, all took 5.4 to 6.3 s and gave 57.8 to 58.9 MB
// (92 MB of values): within the noise of the machine, so the lowest level.
constexpr int DEFLATE_LEVEL = 1;

// An open file that a failure closes without keeping anything.
class Dataset {
 public:
  Dataset(const std::string& path, const std::string& outputName) : outputName_(outputName) {
    check(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4 | NC_CLASSIC_MODEL, &id_));
    open_ = true;
  }
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;
  ~Dataset() {
    if (open_) nc_abort(id_);
  }

  int id() const { return id_; }

  void check(int status) const {
    if (status != NC_NOERR) {
      companion::refuse("cannot write " + quoted(outputName_) + ": " + nc_strerror(status));
    }
  }
  void text(int variable, const char* name, const std::string& value) const {
    check(nc_put_att_text(id_, variable, name, value.size(), value.c_str()));
  }
  int define(const char* name, nc_type type, std::initializer_list<int> dimensions) const {
    int variable = 0;
    check(nc_def_var(id_, name, type, static_cast<int>(dimensions.size()), dimensions.begin(),
                     &variable));
    return variable;
  }
  void close() {
    open_ = false;
    check(nc_close(id_));
  }

 private:
  std::string outputName_;
  int id_ = 0;
  bool open_ = false;
};

}  // namespace

std::string anomaliesStatement(int64_t first, int64_t last) {
  return "The values are standardised anomalies over the reference years " + integerText(first) +
         " to " + integerText(last) + ".";
}

void writeNetcdf(const RunResults& results, const NetcdfDescription& description,
                 const std::string& path, const std::string& outputName) {
  const ExtractTable& table = results.table();
  const auto cellCount = static_cast<std::size_t>(table.rowCount);
  const auto yearCount = static_cast<std::size_t>(table.yearCount);
  Dataset file(path, outputName);
  const int id = file.id();
  int oldMode = 0;
  file.check(nc_set_fill(id, NC_NOFILL, &oldMode));

  int cellDimension = 0;
  int timeDimension = 0;
  file.check(nc_def_dim(id, "cell", cellCount, &cellDimension));
  file.check(nc_def_dim(id, "time", yearCount, &timeDimension));

  const int cell = file.define("cell", NC_INT, {cellDimension});
  file.text(cell, "long_name", "cell number in table order");
  file.text(cell, "cf_role", "timeseries_id");
  const int lon = file.define("lon", NC_FLOAT, {cellDimension});
  file.text(lon, "standard_name", "longitude");
  file.text(lon, "long_name", "longitude of the cell");
  file.text(lon, "units", "degrees_east");
  const int lat = file.define("lat", NC_FLOAT, {cellDimension});
  file.text(lat, "standard_name", "latitude");
  file.text(lat, "long_name", "latitude of the cell");
  file.text(lat, "units", "degrees_north");
  const int time = file.define("time", NC_DOUBLE, {timeDimension});
  file.text(time, "standard_name", "time");
  file.text(time, "long_name", "1 January of the year");
  file.text(time, "units", TIME_UNITS);
  file.text(time, "calendar", TIME_CALENDAR);
  file.text(time, "axis", "T");
  const int year = file.define("year", NC_INT, {timeDimension});
  file.text(year, "long_name", "year");

  const float fill = MISSING_VALUE;
  const int pdsi = file.define("pdsi", NC_FLOAT, {cellDimension, timeDimension});
  file.check(nc_put_att_float(id, pdsi, "_FillValue", NC_FLOAT, 1, &fill));
  file.text(pdsi, "long_name", "Palmer Drought Severity Index");
  file.text(pdsi, "units", "1");
  file.text(pdsi, "coordinates", "lat lon");
  // Chunks of whole series; a file without cells or years has nothing to chunk.
  const std::size_t chunkCells =
      std::clamp<std::size_t>(CHUNK_BYTES / sizeof(float) / std::max<std::size_t>(yearCount, 1), 1,
                              std::max<std::size_t>(cellCount, 1));
  if (cellCount > 0 && yearCount > 0) {
    const std::size_t chunks[2] = {chunkCells, yearCount};
    file.check(nc_def_var_chunking(id, pdsi, NC_CHUNKED, chunks));
    file.check(nc_def_var_deflate(id, pdsi, 1, 1, DEFLATE_LEVEL));
  }
  const int pdsiAverage = file.define("pdsi_average", NC_FLOAT, {timeDimension});
  file.check(nc_put_att_float(id, pdsiAverage, "_FillValue", NC_FLOAT, 1, &fill));
  file.text(pdsiAverage, "long_name", "Palmer Drought Severity Index, regional average");
  file.text(pdsiAverage, "units", "1");
  file.text(pdsiAverage, "cell_methods",
            "area: mean (unweighted mean of the values of the cells that have one that year)");

  file.text(NC_GLOBAL, "Conventions", "CF-1.8");
  file.text(NC_GLOBAL, "featureType", "timeSeries");
  file.text(NC_GLOBAL, "title",
            description.title.empty() ? "Palmer Drought Severity Index series of a gridharvest run"
                                      : description.title);
  file.text(NC_GLOBAL, "source",
            "gridharvest run files " + results.tablePath() + " (cell series) and " +
                results.averagePath() + " (regional average)");
  file.text(NC_GLOBAL, "history", description.history);
  if (description.hasAnomalies) {
    file.text(NC_GLOBAL, "comment",
              anomaliesStatement(description.anomalyFirst, description.anomalyLast));
  }
  if (!description.atlas.empty()) file.text(NC_GLOBAL, "atlas", description.atlas);
  file.check(nc_enddef(id));

  // The coordinates.
  std::vector<int32_t> numbers(cellCount);
  for (std::size_t c = 0; c < cellCount; ++c) numbers[c] = static_cast<int32_t>(c + 1);
  file.check(nc_put_var_int(id, cell, numbers.data()));
  file.check(nc_put_var_float(id, lon, table.longitudes));
  file.check(nc_put_var_float(id, lat, table.latitudes));
  std::vector<double> times(yearCount);
  for (std::size_t k = 0; k < yearCount; ++k) times[k] = timeOfYear(table.years[k]);
  file.check(nc_put_var_double(id, time, times.data()));
  file.check(nc_put_var_int(id, year, table.years));

  // The series chunk by chunk, cell by cell: the table lies year position by year position.
  // Every value that is not present is the fill value, whatever its bits.
  std::vector<float> slab(chunkCells * yearCount);
  for (std::size_t first = 0; first < cellCount; first += chunkCells) {
    const std::size_t cells = std::min(chunkCells, cellCount - first);
    for (std::size_t k = 0; k < yearCount; ++k) {
      const float* rows = table.yearRows(static_cast<int>(k) + 1) + first;
      for (std::size_t c = 0; c < cells; ++c) {
        slab[c * yearCount + k] = isPresent(rows[c]) ? rows[c] : MISSING_VALUE;
      }
    }
    const std::size_t start[2] = {first, 0};
    const std::size_t count[2] = {cells, yearCount};
    file.check(nc_put_vara_float(id, pdsi, start, count, slab.data()));
  }
  file.check(nc_put_var_float(id, pdsiAverage, results.average().means.data()));
  file.close();
}

}  // namespace gridharvest::runexport
