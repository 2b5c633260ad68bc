#include "export/netcdfexport.h"

#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "companion/companion.h"
#include "export/valuechunks.h"
#include "platform/threads.h"

namespace gridharvest::runexport {

using companion::integerText;
using companion::quoted;

namespace {

// The deflate level the file records for the values (readers do not use it): the fastest, which
// is what the chunks are. They are shuffled and then deflated as literals alone, each byte line
// with a Huffman code of its own (export/literaldeflate.h). Measured on a 11396-cell x 2006-year
// run (91.5 MB of values, two threads, a loaded machine): zlib level 1 on one thread inside the
// library took 43% of the export's time; libdeflate level 1 on two threads gave 57.2 MB (levels
// 2 to 6: 56.9 to 56.5 MB, up to 1.8 times slower; without the shuffle 58.3 MB at any level);
// the literal coding gives 65.7 MB in about a sixth of libdeflate's processor time (perf samples
// at a like load). The values' low bytes are near noise: repeated strings are rare there, and
// searching for them is most of a compressor's time.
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
    // After a failed call (a write refused for EFBIG or ENOSPC among them) the HDF5 library's
    // state of the file is torn, and aborting it reads freed objects (netCDF 4.9, HDF5 1.10):
    // the file is left open, and the program ends without the library's exit handler.
    if (open_ && !failed_) nc_abort(id_);
  }

  int id() const { return id_; }

  void check(int status) const {
    if (status != NC_NOERR) {
      failed_ = true;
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
  mutable bool failed_ = false;
};

// An identifier of the HDF5 library, closed when it goes out of scope.
class Hdf5Handle {
 public:
  Hdf5Handle(hid_t id, herr_t (*closer)(hid_t)) : id_(id), close_(closer) {}
  Hdf5Handle(const Hdf5Handle&) = delete;
  Hdf5Handle& operator=(const Hdf5Handle&) = delete;
  ~Hdf5Handle() {
    if (id_ >= 0) close_(id_);
  }
  hid_t id() const { return id_; }
  bool valid() const { return id_ >= 0; }
  /// Closes now; false when the library fails to (a file's last writes happen here).
  bool close() { return close_(std::exchange(id_, H5I_INVALID_HID)) >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// True when the values' variable `dataset` is stored as writeValueChunks makes its chunks: chunks
// of `chunkCells` whole series of `yearCount` years, the shuffle and then deflate, little-endian
// floats. Anything else (another library's choice) would make the chunks unreadable.
bool storedAsDefined(hid_t dataset, std::size_t chunkCells, std::size_t yearCount) {
  const Hdf5Handle creation(H5Dget_create_plist(dataset), H5Pclose);
  const Hdf5Handle type(H5Dget_type(dataset), H5Tclose);
  if (!creation.valid() || !type.valid()) return false;
  hsize_t chunk[2] = {};
  if (H5Pget_chunk(creation.id(), 2, chunk) != 2 || chunk[0] != chunkCells ||
      chunk[1] != yearCount) {
    return false;
  }
  if (H5Pget_nfilters(creation.id()) != 2) return false;
  const H5Z_filter_t expected[2] = {H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE};
  for (unsigned f = 0; f < 2; ++f) {
    unsigned flags = 0;
    std::size_t valueCount = 0;
    if (H5Pget_filter2(creation.id(), f, &flags, &valueCount, nullptr, 0, nullptr, nullptr) !=
        expected[f]) {
      return false;
    }
  }
  return H5Tget_class(type.id()) == H5T_FLOAT && H5Tget_size(type.id()) == sizeof(float) &&
         H5Tget_order(type.id()) == H5T_ORDER_LE;
}

// Writes the cells' series and positions into the closed netCDF file at `path` as the table's
// rows are read: the series chunk by chunk in their stored form, through the HDF5 library
// beneath netCDF-4, then the positions. The chunks are compressed on every thread and written
// in order, so the file is the same for any thread count.
void writeCells(RunResults& results, std::size_t chunkCells, const std::string& path,
                const std::string& outputName) {
  auto fail = [&outputName](const std::string& why) {
    companion::refuse("cannot write " + quoted(outputName) + ": " + why);
  };
  // The library's failures are reported here, not printed on the standard error as well.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  Hdf5Handle file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose);
  if (!file.valid()) fail("the HDF5 library cannot open it again to write the values");
  const auto cellCount = static_cast<std::size_t>(results.cellCount());
  const auto yearCount = static_cast<std::size_t>(results.yearCount());
  const bool hasValues = cellCount > 0 && yearCount > 0;
  std::optional<Hdf5Handle> dataset;
  if (hasValues) {
    dataset.emplace(H5Dopen2(file.id(), "pdsi", H5P_DEFAULT), H5Dclose);
    if (!dataset->valid() || !storedAsDefined(dataset->id(), chunkCells, yearCount)) {
      fail("the values' variable is not stored as it was defined");
    }
  }

  std::vector<float> longitudes(cellCount);
  std::vector<float> latitudes(cellCount);
  const int threads = std::max(threadCount(), 1);
  // Each thread compresses the chunk of the batch it read with its own deflater and, once the
  // chunks before it are written, writes it: the library is called by one thread at a time,
  // in chunk order.
  struct Worker {
    std::optional<ChunkDeflater> deflater;
    std::vector<uint8_t> deflated;
    std::size_t length = 0;
  };
  std::vector<Worker> workers(static_cast<std::size_t>(threads));
  results.readRows(
      static_cast<int32_t>(chunkCells), threads,
      [&](std::size_t worker, const RowBatch& batch) {
        if (!hasValues) return;
        Worker& own = workers[worker];
        if (!own.deflater) own.deflater.emplace(chunkCells, yearCount);
        own.length = own.deflater->deflate(batch, own.deflated);
      },
      [&](std::size_t worker, const RowBatch& batch) {
        const auto first = static_cast<std::size_t>(batch.firstRow - 1);
        std::copy_n(batch.longitudes.data(), batch.rows, longitudes.data() + first);
        std::copy_n(batch.latitudes.data(), batch.rows, latitudes.data() + first);
        if (!hasValues) return;
        const hsize_t offset[2] = {first, 0};
        if (H5Dwrite_chunk(dataset->id(), H5P_DEFAULT, 0, offset, workers[worker].length,
                           workers[worker].deflated.data()) < 0) {
          fail("the HDF5 library did not write a chunk of the values");
        }
      });
  // The positions, known once every row is read; a variable without cells has nothing to hold.
  if (cellCount > 0) {
    for (const auto& [name, values] : {std::pair{"lon", &longitudes}, {"lat", &latitudes}}) {
      const Hdf5Handle variable(H5Dopen2(file.id(), name, H5P_DEFAULT), H5Dclose);
      if (!variable.valid() || H5Dwrite(variable.id(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL,
                                        H5P_DEFAULT, values->data()) < 0) {
        fail("the HDF5 library did not write the cells' positions");
      }
    }
  }
  if ((dataset && !dataset->close()) || !file.close()) {
    fail("the HDF5 library did not finish the file");
  }
}

// The variables the netCDF library writes; the series and the positions are written beneath it
// (writeCells).
struct Variables {
  int cell = 0;
  int time = 0;
  int year = 0;
  int average = 0;
};

// Defines the dimensions and the variables with their attributes: the cells' numbers and
// positions, the years as a time coordinate, the series in chunks of `chunkCells` whole series,
// and the regional average.
Variables defineVariables(const Dataset& file, std::size_t cellCount, std::size_t yearCount,
                          std::size_t chunkCells) {
  const int id = file.id();
  int cellDimension = 0;
  int timeDimension = 0;
  file.check(nc_def_dim(id, "cell", cellCount, &cellDimension));
  file.check(nc_def_dim(id, "time", yearCount, &timeDimension));

  Variables variables;
  variables.cell = file.define("cell", NC_INT, {cellDimension});
  file.text(variables.cell, "long_name", "cell number in table order");
  file.text(variables.cell, "cf_role", "timeseries_id");
  const int lon = file.define("lon", NC_FLOAT, {cellDimension});
  file.text(lon, "standard_name", "longitude");
  file.text(lon, "long_name", "longitude of the cell");
  file.text(lon, "units", "degrees_east");
  const int lat = file.define("lat", NC_FLOAT, {cellDimension});
  file.text(lat, "standard_name", "latitude");
  file.text(lat, "long_name", "latitude of the cell");
  file.text(lat, "units", "degrees_north");
  variables.time = file.define("time", NC_DOUBLE, {timeDimension});
  file.text(variables.time, "standard_name", "time");
  file.text(variables.time, "long_name", "1 January of the year");
  file.text(variables.time, "units", TIME_UNITS);
  file.text(variables.time, "calendar", TIME_CALENDAR);
  file.text(variables.time, "axis", "T");
  variables.year = file.define("year", NC_INT, {timeDimension});
  file.text(variables.year, "long_name", "year");

  const float fill = MISSING_VALUE;
  const int pdsi = file.define("pdsi", NC_FLOAT, {cellDimension, timeDimension});
  file.check(nc_put_att_float(id, pdsi, "_FillValue", NC_FLOAT, 1, &fill));
  file.text(pdsi, "long_name", "Palmer Drought Severity Index");
  file.text(pdsi, "units", "1");
  file.text(pdsi, "coordinates", "lat lon");
  // A file without cells or years has nothing to chunk.
  if (cellCount > 0 && yearCount > 0) {
    const std::size_t chunks[2] = {chunkCells, yearCount};
    file.check(nc_def_var_chunking(id, pdsi, NC_CHUNKED, chunks));
    file.check(nc_def_var_deflate(id, pdsi, 1, 1, DEFLATE_LEVEL));
  }
  variables.average = file.define("pdsi_average", NC_FLOAT, {timeDimension});
  file.check(nc_put_att_float(id, variables.average, "_FillValue", NC_FLOAT, 1, &fill));
  file.text(variables.average, "long_name", "Palmer Drought Severity Index, regional average");
  file.text(variables.average, "units", "1");
  file.text(variables.average, "cell_methods",
            "area: mean (unweighted mean of the values of the cells that have one that year)");
  return variables;
}

// The file's own attributes: its conventions, what it is and where it came from.
void describeFile(const Dataset& file, const RunResults& results,
                  const NetcdfDescription& description) {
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
}

// The cell numbers, the years and the regional average; the positions come with the rows.
void writeCoordinates(const Dataset& file, const Variables& variables, const RunResults& results) {
  const auto cellCount = static_cast<std::size_t>(results.cellCount());
  const auto yearCount = static_cast<std::size_t>(results.yearCount());
  const std::vector<int32_t>& years = results.years();
  std::vector<int32_t> numbers(cellCount);
  for (std::size_t c = 0; c < cellCount; ++c) numbers[c] = static_cast<int32_t>(c + 1);
  file.check(nc_put_var_int(file.id(), variables.cell, numbers.data()));
  std::vector<double> times(yearCount);
  for (std::size_t k = 0; k < yearCount; ++k) times[k] = timeOfYear(years[k]);
  file.check(nc_put_var_double(file.id(), variables.time, times.data()));
  file.check(nc_put_var_int(file.id(), variables.year, years.data()));
  file.check(nc_put_var_float(file.id(), variables.average, results.average().means.data()));
}

// Set once the writing of a file failed: its HDF5 file cannot be closed.
bool leftOpen = false;

void writeNetcdfFile(RunResults& results, const NetcdfDescription& description,
                     const std::string& path, const std::string& outputName) {
  const auto cellCount = static_cast<std::size_t>(results.cellCount());
  const auto yearCount = static_cast<std::size_t>(results.yearCount());
  Dataset file(path, outputName);
  int oldMode = 0;
  file.check(nc_set_fill(file.id(), NC_NOFILL, &oldMode));
  const std::size_t chunkCells = chunkCellsFor(cellCount, yearCount);
  const Variables variables = defineVariables(file, cellCount, yearCount, chunkCells);
  describeFile(file, results, description);
  file.check(nc_enddef(file.id()));
  writeCoordinates(file, variables, results);
  file.close();
  // The series go in last, chunk by chunk as their filters store them, compressed on every
  // thread as the rows are read: the netCDF library would compress them one after another on
  // this one, and only once the whole table was held.
  writeCells(results, chunkCells, path, outputName);
}

}  // namespace

std::string anomaliesStatement(int64_t first, int64_t last) {
  return "The values are standardised anomalies over the reference years " + integerText(first) +
         " to " + integerText(last) + ".";
}

bool netcdfLeftOpen() { return leftOpen; }

void writeNetcdf(RunResults& results, const NetcdfDescription& description, const std::string& path,
                 const std::string& outputName) {
  try {
    writeNetcdfFile(results, description, path, outputName);
  } catch (...) {
    leftOpen = true;
    throw;
  }
}

}  // namespace gridharvest::runexport
