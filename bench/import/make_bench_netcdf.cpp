// Makes a synthetic yearly atlas in netCDF of a given size for the import benchmark: a float
// variable pdsi(time, lat, lon) on a 0.5-degree grid over North America, values with three
// decimals between -6 and 6, about one in twenty absent (_FillValue), time in "years since
// 0000-01-01" at mid-year. Written as netCDF-3 (classic, uncompressed, time unlimited) or as
// netCDF-4 deflated at level 4 with one chunk per year.
//
//   make_bench_netcdf OUTPUT.nc CELLS YEARS classic|deflate

#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(int status, const char* doing) {
  if (status != NC_NOERR) {
    std::fprintf(stderr, "make_bench_netcdf: %s: %s\n", doing, nc_strerror(status));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_bench_netcdf OUTPUT.nc CELLS YEARS classic|deflate\n");
    return 2;
  }
  const std::size_t cells = std::strtoul(argv[2], nullptr, 10);
  const std::size_t years = std::strtoul(argv[3], nullptr, 10);
  const bool deflate = std::string(argv[4]) == "deflate";
  // Rows by columns of the grid: the divisor of CELLS nearest below sqrt(CELLS / 2) rows, so
  // that the box is about twice as wide as high (11396 cells: 77 x 148).
  std::size_t rows = 1;
  for (std::size_t r = 1; r * r * 2 <= cells; ++r) {
    if (cells % r == 0) rows = r;
  }
  const std::size_t columns = cells / rows;

  int file = 0;
  check(nc_create(argv[1], deflate ? (NC_CLOBBER | NC_NETCDF4) : (NC_CLOBBER | NC_CLASSIC_MODEL),
                  &file),
        "creating the file");
  int timeDim = 0, latDim = 0, lonDim = 0;
  check(nc_def_dim(file, "time", deflate ? years : NC_UNLIMITED, &timeDim), "time dimension");
  check(nc_def_dim(file, "lat", rows, &latDim), "lat dimension");
  check(nc_def_dim(file, "lon", columns, &lonDim), "lon dimension");
  int timeVar = 0, latVar = 0, lonVar = 0, pdsiVar = 0;
  check(nc_def_var(file, "time", NC_DOUBLE, 1, &timeDim, &timeVar), "time variable");
  check(nc_def_var(file, "lat", NC_FLOAT, 1, &latDim, &latVar), "lat variable");
  check(nc_def_var(file, "lon", NC_FLOAT, 1, &lonDim, &lonVar), "lon variable");
  const int dims[3] = {timeDim, latDim, lonDim};
  check(nc_def_var(file, "pdsi", NC_FLOAT, 3, dims, &pdsiVar), "pdsi variable");
  auto text = [&](int var, const char* name, const std::string& value) {
    check(nc_put_att_text(file, var, name, value.size(), value.c_str()), name);
  };
  text(timeVar, "units", "years since 0000-01-01 00:00:00");
  text(timeVar, "calendar", "proleptic_gregorian");
  text(latVar, "units", "degrees_north");
  text(lonVar, "units", "degrees_east");
  text(pdsiVar, "units", "1");
  text(pdsiVar, "long_name", "Palmer Drought Severity Index");
  const float fill = -9999.0f;
  check(nc_put_att_float(file, pdsiVar, "_FillValue", NC_FLOAT, 1, &fill), "_FillValue");
  if (deflate) {
    const std::size_t chunks[3] = {1, rows, columns};
    check(nc_def_var_chunking(file, pdsiVar, NC_CHUNKED, chunks), "chunking");
    check(nc_def_var_deflate(file, pdsiVar, 1, 1, 4), "deflate");
  }
  check(nc_enddef(file), "ending the definitions");

  std::vector<double> time(years);
  for (std::size_t y = 0; y < years; ++y) time[y] = static_cast<double>(y) + 0.5;
  std::vector<float> lat(rows), lon(columns);
  for (std::size_t r = 0; r < rows; ++r) lat[r] = 15.25f + 0.5f * static_cast<float>(r);
  for (std::size_t c = 0; c < columns; ++c) lon[c] = 230.25f + 0.5f * static_cast<float>(c);
  const std::size_t timeStart = 0;
  check(nc_put_vara_double(file, timeVar, &timeStart, &years, time.data()), "time values");
  check(nc_put_var_float(file, latVar, lat.data()), "lat values");
  check(nc_put_var_float(file, lonVar, lon.data()), "lon values");

  std::vector<float> grid(cells);
  uint64_t state = 12345;
  for (std::size_t y = 0; y < years; ++y) {
    for (std::size_t i = 0; i < cells; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const uint32_t draw = static_cast<uint32_t>(state >> 33);
      grid[i] = draw % 20 == 0
                    ? fill
                    : static_cast<float>(static_cast<int>(draw % 12001) - 6000) / 1000.0f;
    }
    const std::size_t start[3] = {y, 0, 0};
    const std::size_t count[3] = {1, rows, columns};
    check(nc_put_vara_float(file, pdsiVar, start, count, grid.data()), "pdsi values");
  }
  check(nc_close(file), "closing the file");
  return 0;
}
