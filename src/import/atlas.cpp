#include "import/atlas.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <utility>

#include "import/progress.h"
#include "import/refusal.h"
#include "import/timeaxis.h"
#include "import/values.h"
#include "tables/tables.h"
#include "textio/format.h"

namespace gridharvest::atlasimport {

ValueStore::ValueStore(std::size_t count)
    : bytes_(std::max<std::size_t>(count, 1) * sizeof(float)) {
  void* memory =
      ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  values_ = static_cast<float*>(memory);
#ifdef MADV_HUGEPAGE
  ::madvise(memory, bytes_, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // Every value will be written; a system that does not know the request leaves it to faults.
  ::madvise(memory, bytes_, MADV_POPULATE_WRITE);
#endif
}

ValueStore::~ValueStore() {
  if (values_ != nullptr) ::munmap(values_, bytes_);
}

ValueStore::ValueStore(ValueStore&& other) noexcept { *this = std::move(other); }

ValueStore& ValueStore::operator=(ValueStore&& other) noexcept {
  if (this != &other) {
    if (values_ != nullptr) ::munmap(values_, bytes_);
    values_ = std::exchange(other.values_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

namespace {

// Values held at most while reading, the size of gridharvest's own value table: a grid beyond
// it cannot come down to 12000 cells by 12000 years without a cut.
constexpr int64_t VALUE_LIMIT = int64_t{TABLE_CAPACITY} * TABLE_CAPACITY;
// Stored numbers read per block (8 bytes each), unless one chunk slab is larger.
constexpr std::size_t BLOCK_VALUES = std::size_t{1} << 20;
// Marks an index that a cut leaves out; three of them still sum to a negative int64.
constexpr int64_t CUT = -(int64_t{1} << 60);

std::size_t lengthAt(const NetcdfFile& file, const AtlasLayout& layout, int at) {
  return file.info()
      .dimensions[static_cast<std::size_t>(
          layout.variable->dimensions[static_cast<std::size_t>(at)])]
      .length;
}

bool fitsYearField(int64_t year) {
  if (year < INT32_MIN || year > INT32_MAX) return false;
  char field[5];
  formatFixedInteger(field, static_cast<int32_t>(year), 5);
  return field[0] != '*';
}

// A time step and the calendar year that holds it.
struct Step {
  int64_t year;
  std::size_t index;
};

// The steps in year order, checked to hold one step a year, cut to the years asked for.
std::vector<Step> chooseSteps(const std::vector<int64_t>& years, const ImportOptions& options) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < years.size(); ++i) steps.push_back({years[i], i});
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step& a, const Step& b) { return a.year < b.year; });
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (steps[i].year == steps[i - 1].year) {
      refuse("time steps " + countText(static_cast<int64_t>(steps[i - 1].index) + 1) + " and " +
             countText(static_cast<int64_t>(steps[i].index) + 1) + " both fall in the year " +
             countText(steps[i].year) +
             ": the atlas is sub-annual (for example monthly), and only yearly data with one "
             "time step a year can be imported");
    }
  }
  if (!options.hasYears) return steps;
  std::vector<Step> kept;
  for (const Step& step : steps) {
    if (step.year >= options.firstYear && step.year <= options.lastYear) kept.push_back(step);
  }
  if (kept.empty()) {
    refuse("no time step lies in the years " + countText(options.firstYear) + " to " +
           countText(options.lastYear) + " of --years; the atlas covers " +
           countText(steps.front().year) + " to " + countText(steps.back().year));
  }
  return kept;
}

double normalisedLongitude(double longitude) {
  while (longitude > 180) longitude -= 360;
  while (longitude < -180) longitude += 360;
  return longitude;
}

// The region test of each coordinate, on the single-precision value that gridharvest reads.
bool latitudeInRegion(float latitude, const ImportOptions& options) {
  return !options.hasRegion ||
         (latitude >= options.region.south && latitude <= options.region.north);
}

bool longitudeInRegion(float longitude, const ImportOptions& options) {
  if (!options.hasRegion) return true;
  const Region& region = options.region;
  if (region.west <= region.east) return longitude >= region.west && longitude <= region.east;
  return longitude >= region.west || longitude <= region.east;  // across the 180th meridian
}

// Grid rows (north to south) or columns (west to east) inside the region: the coordinate's
// indices in output order and each one's position in the output (-1 when cut).
struct AxisOrder {
  std::vector<std::size_t> indices;
  std::vector<int64_t> position;
  std::vector<float> coordinate;  // per output position
};

AxisOrder orderAxis(const std::vector<double>& raw, bool latitude, const ImportOptions& options,
                    const std::string& name) {
  AxisOrder order;
  order.position.assign(raw.size(), -1);
  std::vector<std::pair<float, std::size_t>> kept;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const double degrees = latitude ? raw[i] : normalisedLongitude(raw[i]);
    if (!std::isfinite(degrees) || (latitude && std::fabs(degrees) > 90)) {
      refuse("the " + std::string(latitude ? "latitude" : "longitude") + " coordinate " +
             quoted(name) + " holds " + realText(raw[i]) + " at position " +
             countText(static_cast<int64_t>(i) + 1) + ", which is no position in degrees");
    }
    const float position = static_cast<float>(degrees);
    const bool inside =
        latitude ? latitudeInRegion(position, options) : longitudeInRegion(position, options);
    if (inside) kept.emplace_back(position, i);
  }
  std::stable_sort(kept.begin(), kept.end(), [latitude](const auto& a, const auto& b) {
    return latitude ? a.first > b.first : a.first < b.first;
  });
  for (std::size_t k = 0; k < kept.size(); ++k) {
    order.indices.push_back(kept[k].second);
    order.position[kept[k].second] = static_cast<int64_t>(k);
    order.coordinate.push_back(kept[k].first);
  }
  return order;
}

// The dimension along which the variable is read in blocks, and how many of its indices make
// one block: whole chunks along it, the full length of the other two, so that every chunk is
// decompressed once; for contiguous storage the outermost dimension, as it lies in the file.
std::pair<int, std::size_t> planBlocks(const NetcdfFile& file, const AtlasLayout& layout) {
  const std::vector<std::size_t> chunks = file.chunkLengths(*layout.variable);
  std::size_t lengths[3];
  for (int at = 0; at < 3; ++at) lengths[at] = lengthAt(file, layout, at);
  int along = 0;
  std::size_t chunk = 1;
  if (!chunks.empty()) {
    // The fewest values per chunk slab.
    double best = INFINITY;
    for (int at = 0; at < 3; ++at) {
      const double share =
          static_cast<double>(std::min(chunks[static_cast<std::size_t>(at)], lengths[at])) /
          static_cast<double>(lengths[at]);
      if (share < best) {
        best = share;
        along = at;
      }
    }
    chunk = std::min(chunks[static_cast<std::size_t>(along)], lengths[along]);
  }
  const std::size_t across = lengths[(along + 1) % 3] * lengths[(along + 2) % 3];
  const std::size_t slabs =
      std::max<std::size_t>(1, BLOCK_VALUES / std::max<std::size_t>(1, chunk * across));
  return {along, std::min(lengths[along], chunk * slabs)};
}

}  // namespace

std::vector<int64_t> yearsOfSteps(const NetcdfFile& file, const AtlasLayout& layout) {
  const VariableInfo& time = *layout.time;
  Calendar calendar{};
  const std::string_view calendarText = time.text("calendar");
  if (!parseCalendar(calendarText, calendar)) {
    refuse("the calendar " + quoted(calendarText) + " of the time coordinate " + quoted(time.name) +
           " is none of standard, gregorian, proleptic_gregorian, julian, noleap, 365_day, "
           "all_leap, 366_day, 360_day");
  }
  const std::string_view unitsText = time.text("units");
  TimeUnits units;
  switch (parseTimeUnits(unitsText, calendar, units)) {
    case UnitsStatus::Ok:
      break;
    case UnitsStatus::UnknownUnit:
      refuse("the units " + quoted(unitsText) + " of the time coordinate " + quoted(time.name) +
             " are neither years nor \"UNIT since DATE\" with UNIT years, months, days, hours, "
             "minutes or seconds");
    case UnitsStatus::BadDate:
      refuse("the reference date in the units " + quoted(unitsText) + " of the time coordinate " +
             quoted(time.name) + " is no date of its calendar");
  }
  const std::vector<double> values = file.readAll(time);
  if (values.empty()) refuse("the time coordinate " + quoted(time.name) + " has no steps");
  std::vector<int64_t> years(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!yearOfStep(values[i], units, calendar, years[i]) || !fitsYearField(years[i])) {
      refuse("time step " + countText(static_cast<int64_t>(i) + 1) + " (" + realText(values[i]) +
             " " + std::string(unitsText) +
             ") gives no year that fits the reconstruction "
             "file's 5-column year field");
    }
  }
  return years;
}

namespace {

// The records of the atlas: one per year from the first step kept to the last; the row of
// values of each kept step, by its index along the time dimension (-1 for a step cut).
std::vector<int64_t> setRecords(const std::vector<Step>& steps, std::size_t timeLength,
                                ImportedAtlas& atlas) {
  const int64_t recordCount = steps.back().year - steps.front().year + 1;
  if (recordCount > TABLE_CAPACITY) {
    refuse("the import would hold " + counted(recordCount, "year") + " (" +
           countText(steps.front().year) + " to " + countText(steps.back().year) +
           "), and gridharvest holds at most " + countText(TABLE_CAPACITY) +
           "; cut them with --years FIRST,LAST");
  }
  atlas.firstYear = static_cast<int32_t>(steps.front().year);
  atlas.recordCount = static_cast<int32_t>(recordCount);
  atlas.row.assign(static_cast<std::size_t>(recordCount), -1);
  std::vector<int64_t> rowOfStep(timeLength, -1);
  for (std::size_t r = 0; r < steps.size(); ++r) {
    atlas.row[static_cast<std::size_t>(steps[r].year - steps.front().year)] =
        static_cast<int32_t>(r);
    rowOfStep[steps[r].index] = static_cast<int64_t>(r);
  }
  return rowOfStep;
}

// Where the values of each index along each dimension of the variable go: the offset in the
// value store (row * slots + slot) and among the region's cell slots, split by dimension so that
// an element's place is the sum of three lookups; CUT for an index that a cut leaves out.
struct Placement {
  std::vector<int64_t> valueOffset[3];
  std::vector<int64_t> cellOffset[3];
};

Placement placeIndices(const NetcdfFile& file, const AtlasLayout& layout,
                       const std::vector<int64_t>& rowOfStep, const AxisOrder& rows,
                       const AxisOrder& columns, int64_t slots) {
  Placement placement;
  const int64_t rowWidth = static_cast<int64_t>(columns.indices.size());
  for (int at = 0; at < 3; ++at) {
    const std::size_t length = lengthAt(file, layout, at);
    placement.valueOffset[at].assign(length, CUT);
    placement.cellOffset[at].assign(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
      int64_t cell = 0;
      if (at == layout.timeAt) {
        if (rowOfStep[i] >= 0) placement.valueOffset[at][i] = rowOfStep[i] * slots;
        continue;
      }
      if (at == layout.latitudeAt) {
        if (rows.position[i] < 0) continue;
        cell = rows.position[i] * rowWidth;
      } else {
        if (columns.position[i] < 0) continue;
        cell = columns.position[i];
      }
      placement.valueOffset[at][i] = cell;
      placement.cellOffset[at][i] = cell;
    }
  }
  return placement;
}

// Reads the variable block by block into `values`, unpacked and with absent values marked, and
// notes each cell slot that receives a value.
void readValues(const NetcdfFile& file, const AtlasLayout& layout, const Placement& placement,
                const std::vector<int64_t>& rowOfStep, float* values,
                std::vector<unsigned char>& present) {
  const ValueRules rules = valueRulesOf(*layout.variable);
  const auto [along, blockLength] = planBlocks(file, layout);
  const std::size_t lengths[3] = {lengthAt(file, layout, 0), lengthAt(file, layout, 1),
                                  lengthAt(file, layout, 2)};
  const std::size_t across = lengths[(along + 1) % 3] * lengths[(along + 2) % 3];
  std::vector<double> block(blockLength * across);
  Progress progress("reading values", static_cast<int64_t>(lengths[along]));
  for (std::size_t first = 0; first < lengths[along]; first += blockLength) {
    std::size_t start[3] = {0, 0, 0};
    std::size_t count[3] = {lengths[0], lengths[1], lengths[2]};
    start[along] = first;
    count[along] = std::min(blockLength, lengths[along] - first);
    // Blocks of time steps that the year cut leaves out are not read.
    if (along == layout.timeAt &&
        std::all_of(rowOfStep.begin() + static_cast<std::ptrdiff_t>(first),
                    rowOfStep.begin() + static_cast<std::ptrdiff_t>(first + count[along]),
                    [](int64_t row) { return row < 0; })) {
      continue;
    }
    file.readBlock(*layout.variable, start, count, block.data());
    const double* stored = block.data();
    for (std::size_t i0 = 0; i0 < count[0]; ++i0) {
      const int64_t value0 = placement.valueOffset[0][start[0] + i0];
      const int64_t cell0 = placement.cellOffset[0][start[0] + i0];
      for (std::size_t i1 = 0; i1 < count[1]; ++i1, stored += count[2]) {
        const int64_t value01 = value0 + placement.valueOffset[1][start[1] + i1];
        if (value01 < 0) continue;
        const int64_t cell01 = cell0 + placement.cellOffset[1][start[1] + i1];
        const int64_t* value2 = placement.valueOffset[2].data() + start[2];
        const int64_t* cell2 = placement.cellOffset[2].data() + start[2];
        for (std::size_t i2 = 0; i2 < count[2]; ++i2) {
          if (value2[i2] < 0) continue;
          const float value = atlasValue(stored[i2], rules);
          values[value01 + value2[i2]] = value;
          if (isPresent(value)) present[static_cast<std::size_t>(cell01 + cell2[i2])] = 1;
        }
      }
    }
    progress.update(static_cast<int64_t>(first + count[along]));
  }
}

// Leaves out the cell slots without any value, keeping the order of the others: their positions
// go to the atlas, and each row of values moves down in place (a kept value never lands after
// where it was).
void keepCellsWithValues(const std::vector<unsigned char>& present, const AxisOrder& rows,
                         const AxisOrder& columns, int64_t stepCount, const ImportOptions& options,
                         ImportedAtlas& atlas) {
  const int64_t slots = static_cast<int64_t>(present.size());
  std::vector<int64_t> kept;
  for (int64_t slot = 0; slot < slots; ++slot) {
    if (present[static_cast<std::size_t>(slot)] != 0) kept.push_back(slot);
  }
  const int64_t cellCount = static_cast<int64_t>(kept.size());
  if (cellCount == 0) {
    refuse("no cell has a value in the years imported (" + countText(atlas.firstYear) + " to " +
           countText(atlas.firstYear + atlas.recordCount - 1) + ")");
  }
  if (cellCount > TABLE_CAPACITY) {
    refuse("the import would hold " + counted(cellCount, "cell") + " with values over " +
           counted(atlas.recordCount, "year") + ", and gridharvest holds at most " +
           countText(TABLE_CAPACITY) + " cells; cut them with --region WEST/EAST/SOUTH/NORTH" +
           (options.hasRegion ? " (a smaller box)" : ""));
  }
  const std::size_t rowWidth = columns.indices.size();
  for (int64_t slot : kept) {
    atlas.longitude.push_back(columns.coordinate[static_cast<std::size_t>(slot) % rowWidth]);
    atlas.latitude.push_back(rows.coordinate[static_cast<std::size_t>(slot) / rowWidth]);
  }
  float* values = atlas.values.get();
  for (int64_t step = 0; step < stepCount; ++step) {
    for (int64_t k = 0; k < cellCount; ++k) {
      values[step * cellCount + k] = values[step * slots + kept[static_cast<std::size_t>(k)]];
    }
  }
}

}  // namespace

ImportedAtlas readAtlas(const NetcdfFile& file, const AtlasLayout& layout,
                        const ImportOptions& options) {
  ImportedAtlas atlas;
  const std::vector<Step> steps = chooseSteps(yearsOfSteps(file, layout), options);
  const std::vector<int64_t> rowOfStep =
      setRecords(steps, lengthAt(file, layout, layout.timeAt), atlas);

  // Cell slots: the grid's rows and columns inside the region, in output order.
  const AxisOrder rows =
      orderAxis(file.readAll(*layout.latitude), true, options, layout.latitude->name);
  const AxisOrder columns =
      orderAxis(file.readAll(*layout.longitude), false, options, layout.longitude->name);
  const int64_t slots = static_cast<int64_t>(rows.indices.size() * columns.indices.size());
  if (slots == 0) {
    refuse(options.hasRegion ? "no cell of the grid lies inside the region of --region"
                             : "the grid has no cells");
  }
  const int64_t stepCount = static_cast<int64_t>(steps.size());
  if (slots * stepCount > VALUE_LIMIT) {
    refuse("the grid holds " + counted(slots, "cell") + " over " + counted(stepCount, "time step") +
           ", more values than can be held to find the cells with values; cut the cells with "
           "--region WEST/EAST/SOUTH/NORTH or the years with --years FIRST,LAST");
  }

  atlas.values = ValueStore(static_cast<std::size_t>(slots * stepCount));
  std::vector<unsigned char> present(static_cast<std::size_t>(slots), 0);
  readValues(file, layout, placeIndices(file, layout, rowOfStep, rows, columns, slots), rowOfStep,
             atlas.values.get(), present);
  keepCellsWithValues(present, rows, columns, stepCount, options, atlas);
  return atlas;
}

}  // namespace gridharvest::atlasimport
