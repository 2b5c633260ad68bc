// The stored form of the netCDF file's value chunks, inflated by zlib and unshuffled here: every
// cell's whole series in place, missing values and the cells past the table's end as the fill
// value; and a file of several chunks, the last one short, read back by the netCDF library.
#include "export/valuechunks.h"

#include <gtest/gtest.h>
#include <netcdf.h>
#include <zlib.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "export/exporter.h"
#include "export/options.h"
#include "export/runresults.h"
#include "testing/files.h"
#include "testing/runaverage.h"
#include "testing/scratch.h"

namespace gridharvest::runexport {
namespace {

using namespace gridharvest::testing;

void writeRun(const std::string& table, const std::string& average) {
  writeWholeFile("Gridharvest.out", table);
  writeWholeFile("Gridharvest.ave", average);
  const auto tableTime = std::filesystem::last_write_time("Gridharvest.out");
  std::filesystem::last_write_time("Gridharvest.ave", tableTime + std::chrono::seconds(1));
}

// The floats of a stored chunk of `valueCount` values: inflated by zlib, then each value's four
// bytes taken back from the four byte lines, lowest first.
std::vector<float> unpack(const std::vector<uint8_t>& stream, std::size_t length,
                          std::size_t valueCount) {
  std::vector<uint8_t> bytes(valueCount * 4);
  uLongf size = bytes.size();
  EXPECT_EQ(uncompress(bytes.data(), &size, stream.data(), length), Z_OK);
  EXPECT_EQ(size, bytes.size());
  std::vector<float> values(valueCount);
  for (std::size_t j = 0; j < valueCount; ++j) {
    uint32_t bits = 0;
    for (uint32_t b = 0; b < 4; ++b) bits |= uint32_t{bytes[b * valueCount + j]} << (8 * b);
    values[j] = std::bit_cast<float>(bits);
  }
  return values;
}

using ValueChunks = ScratchDirectoryTest;

// Three cells, four years, as rows read back; the second cell has no value in the first two.
constexpr float m = MISSING_VALUE;
const std::vector<float> CELL_VALUES = {0.627f, -1.5f,   -0.068f, 2.0f,   m,      m,
                                        2.25f,  -0.001f, 3.1f,    -4.75f, 123.5f, 0.1f};

// The batch of `rows` rows of CELL_VALUES from row `firstRow` on.
RowBatch batchOf(int32_t firstRow, int32_t rows) {
  RowBatch batch;
  batch.firstRow = firstRow;
  batch.rows = rows;
  batch.yearCount = 4;
  batch.longitudes.assign(static_cast<std::size_t>(rows), 0.0f);
  batch.latitudes.assign(static_cast<std::size_t>(rows), 0.0f);
  batch.values.assign(CELL_VALUES.begin() + (firstRow - 1) * 4,
                      CELL_VALUES.begin() + (firstRow - 1 + rows) * 4);
  return batch;
}

TEST(ValueChunk, HoldsWholeSeriesWithTheFillValueWhereNoValueIs) {
  const struct {
    std::size_t chunkCells;
    int32_t firstRow;
    int32_t rows;
    std::vector<float> values;
  } cases[] = {
      {3, 1, 3, CELL_VALUES},
      {2, 1, 2, {0.627f, -1.5f, -0.068f, 2.0f, m, m, 2.25f, -0.001f}},
      // The last chunk of a table whose cells do not fill it.
      {2, 3, 1, {3.1f, -4.75f, 123.5f, 0.1f, m, m, m, m}},
      {1, 2, 1, {m, m, 2.25f, -0.001f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.chunkCells << " cells from row " << c.firstRow);
    ChunkDeflater deflater(c.chunkCells, 4);
    std::vector<uint8_t> stream;
    const std::size_t length = deflater.deflate(batchOf(c.firstRow, c.rows), stream);
    EXPECT_EQ(unpack(stream, length, c.chunkCells * 4), c.values);
  }
}

TEST(ValueChunk, OneDeflaterMakesChunkAfterChunkAlike) {
  ChunkDeflater reused(2, 4);
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  const std::size_t firstLength = reused.deflate(batchOf(3, 1), first);
  reused.deflate(batchOf(1, 2), second);
  const std::size_t againLength = reused.deflate(batchOf(3, 1), second);
  ASSERT_EQ(againLength, firstLength);
  EXPECT_TRUE(
      std::equal(first.begin(), first.begin() + static_cast<long>(firstLength), second.begin()));
}

TEST(ValueChunkShape, WholeSeriesOfAboutAMegabyte) {
  const struct {
    std::size_t cells, years, chunkCells;
  } cases[] = {
      {11396, 2006, 130}, {100, 2006, 100}, {11396, 1, 11396},
      {5, 300000, 1},     {0, 2006, 1},     {11396, 0, 11396},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunkCellsFor(c.cells, c.years), c.chunkCells) << c.cells << " x " << c.years;
  }
}

// A table of `cells` cells and `years` years, a value missing now and then, and the values as
// they read back from its text.
struct BigRun {
  std::string table;
  std::string average;
  std::vector<float> values;  // cell by cell, year by year
};
BigRun bigRun(int cells, int years) {
  BigRun run;
  char line[64];
  std::snprintf(line, sizeof line, " nrows = %6d\n ncols = %6d\n lon  lat", cells, years + 2);
  run.table = line;
  std::vector<int32_t> yearList;
  for (int k = 0; k < years; ++k) {
    std::snprintf(line, sizeof line, " %5d", 1000 + k);
    run.table += line;
    yearList.push_back(1000 + k);
  }
  std::vector<float> longitudes;
  run.table += "\n";
  for (int r = 0; r < cells; ++r) {
    std::snprintf(line, sizeof line, " %9.3f  45.0000", -120.0 + r * 0.125);
    run.table += line;
    longitudes.push_back(static_cast<float>(-120.0 + r * 0.125));
    for (int k = 0; k < years; ++k) {
      if ((r * 7 + k) % 23 == 0) {
        run.table += " -99.9990";
        run.values.push_back(MISSING_VALUE);
        continue;
      }
      std::snprintf(line, sizeof line, " %.4f", ((r * 31 + k * 17) % 2001 - 1000) / 97.0);
      run.table += line;
      run.values.push_back(std::strtof(line, nullptr));
    }
    run.table += "\n";
  }
  run.average =
      runAverage(longitudes, std::vector<float>(longitudes.size(), 45.0f), yearList, run.values);
  return run;
}

TEST_F(ValueChunks, AFileOfSeveralChunksReadsBackValueForValue) {
  // 1100 years: chunks of 238 cells, so 500 cells make two whole chunks and one of 24.
  const BigRun run = bigRun(500, 1100);
  ASSERT_EQ(chunkCellsFor(500, 1100), 238u);
  writeRun(run.table, run.average);
  try {
    runExport(parseCommandLine("gridharvest-export", std::vector<const char*>{"--netcdf", "r.nc"}));
  } catch (const companion::Refusal& refusal) {
    FAIL() << refusal.message;
  }
  int id = -1;
  ASSERT_EQ(nc_open("r.nc", NC_NOWRITE, &id), NC_NOERR);
  int variable = -1;
  ASSERT_EQ(nc_inq_varid(id, "pdsi", &variable), NC_NOERR);
  std::vector<float> values(run.values.size());
  EXPECT_EQ(nc_get_var_float(id, variable, values.data()), NC_NOERR);
  // One cell's series alone, from the short last chunk.
  std::vector<float> last(1100);
  const std::size_t start[2] = {499, 0};
  const std::size_t count[2] = {1, 1100};
  EXPECT_EQ(nc_get_vara_float(id, variable, start, count, last.data()), NC_NOERR);
  nc_close(id);
  EXPECT_EQ(values, run.values);
  EXPECT_TRUE(std::equal(last.begin(), last.end(), run.values.end() - 1100));
}

}  // namespace
}  // namespace gridharvest::runexport
