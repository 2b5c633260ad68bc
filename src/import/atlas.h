/// Reading the yearly grids of an atlas variable into memory: each time step's calendar year,
/// the cells in the order of the grid coordinate file (north to south, west to east, longitudes
/// in -180..180), the region and year cuts, the capacity of gridharvest, and every value
/// unpacked, with absent values as MISSING_VALUE and cells without any value left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/dataset.h"
#include "import/layout.h"
#include "import/options.h"
#include "platform/mapping.h"

namespace gridharvest::atlasimport {

/// Memory for the values, mapped at once and filled with pages before it is written: the first
/// write to each fresh page would otherwise cost a page fault.
class ValueStore {
 public:
  ValueStore() = default;
  explicit ValueStore(std::size_t count);
  /// The first `count` values held in the file `descriptor`, mapped: `writeThrough`, its pages
  /// asked for at once and what is written going to the file; otherwise privately, the pages
  /// shared with whoever wrote them until this store writes one. Throws std::bad_alloc when the
  /// system refuses the mapping.
  static ValueStore ofFile(int descriptor, std::size_t count, bool writeThrough = false);

  float* get() const {
    return file_.data != nullptr ? file_.data : static_cast<float*>(mapping_.data());
  }

 private:
  // A mapping of a file, unmapped when it goes.
  struct FileMapping {
    float* data = nullptr;
    std::size_t bytes = 0;
    FileMapping() = default;
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    ~FileMapping();
  };

  ZeroedMapping mapping_;
  FileMapping file_;
};

/// The atlas as it will be written: consecutive years, cells in file order, values by record.
struct ImportedAtlas {
  std::string variable;  // the variable the values come from, for messages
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
