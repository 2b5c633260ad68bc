// The importer's reading of a netCDF file, from memory: the input is the whole file. It is
// described and its values read by the netCDF library under the guard, as gridharvest-import
// reads a file by name, then the atlas variable is chosen and its years and positions worked
// out here. The library is not this program's: a crash or stall of it in the guard's child is a
// refusal, not a finding; a finding is a crash, hang or leak of the importer itself, or a
// broken property of what it read.
//
// On every input the target checks: either a refusal with a message, or an atlas of 1 to 12000
// cells and 1 to 12000 records, its records' rows distinct, ascending and within the steps
// read, its cells in the order of the grid coordinate file (north to south, then west to east)
// at positions in degrees (-180 to 180, -90 to 90), each with a value in some record.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzzing.h"
#include "import/atlas.h"
#include "import/dataset.h"
#include "import/layout.h"
#include "import/options.h"
#include "import/refusal.h"
#include "tables/tables.h"

using namespace gridharvest;
using namespace gridharvest::atlasimport;
using namespace gridharvest::fuzzing;

namespace {

void checkAtlas(const ImportedAtlas& atlas) {
  const int32_t cells = atlas.cellCount();
  check(cells >= 1 && cells <= TABLE_CAPACITY, "1 to 12000 cells");
  check(atlas.recordCount >= 1 && atlas.recordCount <= TABLE_CAPACITY, "1 to 12000 records");
  check(atlas.row.size() == static_cast<std::size_t>(atlas.recordCount), "a row per record");
  check(atlas.latitude.size() == atlas.longitude.size(), "a latitude per longitude");
  int32_t rows = 0;
  for (int32_t row : atlas.row) {
    if (row < 0) continue;
    check(row == rows, "rows ascend one by one");
    ++rows;
  }
  check(atlas.row.front() >= 0 && atlas.row.back() >= 0, "the first and last records have steps");
  for (int32_t cell = 0; cell < cells; ++cell) {
    const std::size_t at = static_cast<std::size_t>(cell);
    const float longitude = atlas.longitude[at];
    const float latitude = atlas.latitude[at];
    check(longitude >= -180 && longitude <= 180, "longitudes in -180..180");
    check(latitude >= -90 && latitude <= 90, "latitudes in -90..90");
    if (cell > 0) {
      const float lastLatitude = atlas.latitude[at - 1];
      check(latitude < lastLatitude ||
                (latitude == lastLatitude && longitude >= atlas.longitude[at - 1]),
            "cells north to south, then west to east");
    }
    bool present = false;
    for (int32_t row = 0; row < rows && !present; ++row) {
      present = isPresent(
          atlas.values.get()[static_cast<std::size_t>(row) * static_cast<std::size_t>(cells) + at]);
    }
    check(present, "every cell has a value");
  }
}

}  // namespace

// Under AddressSanitizer the guard cannot bound a child's address space (the sanitizer reserves
// terabytes of it), and a damaged count made the library ask for gigabytes: the allocation, the
// shadow poisoned for it and libFuzzer's report of going past its memory limit took seconds
// each time, written by the child as an `oom` input that is no finding. A request above 32 MB
// fails at once instead (the library's allocation returns null and it reports no memory, as
// under the guard's own bound), above what any input of a few kilobytes needs: the description
// holds at most 2^20 values per coordinate (8 MB), and the values read are held in a mapping of
// their own, which this bound does not reach. The bound was 256 MB; the library's tables of tens
// of megabytes for a damaged count, zeroed and walked page by page, then held the target to a
// third of the executions a second it reaches now. In the fuzzing process, an allocation of the
// importer's own above the bound is still a finding.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

// The reader server is forked here, before libFuzzer has read the corpus and set up its tables:
// its children, two for each input, copy and fault on a small process rather than a large one.
// The children unpack values on one thread: an input of a few kilobytes that declares a large
// grid of fill values would otherwise start threads in a child under the sanitizer, which halved
// the executions a second; the unpacking's split over threads is the import tests' to check, at
// every thread count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("GRIDHARVEST_THREADS", "1", 0);
  prepareGuardedReads();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const NetcdfSource source{"fuzz.nc", data, size};
  const ImportOptions options;
  try {
    const DatasetInfo info = describeGuarded(source);
    const AtlasLayout layout = chooseAtlasVariable(info, "", source.name);
    checkAtlas(readAtlas(source, info, layout, options));
  } catch (const Refusal& refusal) {
    check(!refusal.message.empty() && refusal.exitStatus == EXIT_REFUSED, "a refusal says why");
  }
  return 0;
}
