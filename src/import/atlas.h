/// Reading the yearly grids of an atlas variable into memory: each time step's calendar year,
/// the cells in the order of the grid coordinate file (north to south, west to east, longitudes
/// in -180..180), the region and year cuts, the capacity of gridharvest, and every value
/// unpacked, with absent values as MISSING_VALUE and cells without any value left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/dataset.h"
#include "import/layout.h"
#include "import/options.h"

namespace gridharvest::atlasimport {

/// Memory for the values: one anonymous mapping shared with the child processes forked after it
/// is made, so that the guard's child that reads the values writes them where this process
/// takes them, instead of sending them through its pipe into a second copy. Unmapped when its
/// owner goes.
class ValueStore {
 public:
  ValueStore() = default;
  /// Maps room for `count` values (at least one), zero-filled. Throws std::bad_alloc when the
  /// system refuses.
  explicit ValueStore(std::size_t count);
  ValueStore(ValueStore&& other) noexcept;
  ValueStore& operator=(ValueStore&& other) noexcept;
  ~ValueStore();

  float* get() const { return static_cast<float*>(data_); }

  /// Asks the system for every page now, ready for writing, for a store that will be written
  /// whole: one request costs a fraction of the faults of a first write page by page.
  void populate();
  /// Keeps the first `count` values, gives the pages past them back to the system, and maps the
  /// pages kept into this process at once for reading.
  void keepFirst(std::size_t count);

 private:
  void unmap() noexcept;

  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

/// The atlas as it will be written: consecutive years, cells in file order, values by record.
struct ImportedAtlas {
  int32_t firstYear = 0;
  int32_t recordCount = 0;       // consecutive years from firstYear
  std::vector<int32_t> row;      // per record: its row of values, or -1 for a year without a step
  std::vector<float> longitude;  // per cell, in the order of the grid coordinate file
  std::vector<float> latitude;
  ValueStore values;  // row r, cell c at r * cellCount() + c

  int32_t cellCount() const { return static_cast<int32_t>(longitude.size()); }
};

/// The calendar year of every time step of `layout`'s time coordinate, in storage order.
/// Refuses units, calendars or steps that give no year, and years that do not fit the
/// reconstruction file's year field.
std::vector<int64_t> yearsOfSteps(const AtlasLayout& layout);

/// Reads the atlas of `layout` (chosen from `info`, the description of `source`) under the cuts
/// of `options`: the positions and years here, the values by the netCDF library under the guard
/// (guard.h). Refuses coordinates that are no positions in degrees, sub-annual time steps, cuts
/// that leave nothing, and more cells or years than gridharvest holds.
ImportedAtlas readAtlas(const NetcdfSource& source, const DatasetInfo& info,
                        const AtlasLayout& layout, const ImportOptions& options);

}  // namespace gridharvest::atlasimport
