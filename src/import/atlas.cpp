#include "import/atlas.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "import/guard.h"
#include "import/progress.h"
#include "import/refusal.h"
#include "import/timeaxis.h"
#include "import/values.h"
#include "platform/threads.h"
#include "series/reconstruction.h"
#include "tables/tables.h"
#include "textio/format.h"

namespace gridharvest::atlasimport {

ValueStore::ValueStore(std::size_t count)
    : mapping_(std::max<std::size_t>(count, 1) * sizeof(float), PageSize::Large) {
  // Every value will be written.
  mapping_.populate();
}

ValueStore ValueStore::ofFile(int descriptor, std::size_t count, bool writeThrough) {
  ValueStore store;
  const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(float);
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      writeThrough ? MAP_SHARED : MAP_PRIVATE, descriptor, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_POPULATE_WRITE) && !defined(GRIDHARVEST_PORTABLE)
  // Every value will be written.
  if (writeThrough) ::madvise(data, bytes, MADV_POPULATE_WRITE);
#endif
  store.file_.data = static_cast<float*>(data);
  store.file_.bytes = bytes;
  return store;
}

ValueStore::FileMapping::FileMapping(FileMapping&& other) noexcept
    : data(std::exchange(other.data, nullptr)), bytes(std::exchange(other.bytes, 0)) {}

ValueStore::FileMapping& ValueStore::FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    if (data != nullptr) ::munmap(data, bytes);
    data = std::exchange(other.data, nullptr);
    bytes = std::exchange(other.bytes, 0);
  }
  return *this;
}

ValueStore::FileMapping::~FileMapping() {
  if (data != nullptr) ::munmap(data, bytes);
}

namespace {

// The file in memory that the child of the value read fills and this process then maps: the
// values cross over once, instead of through the pipe into a second copy. Sealed against
// shrinking, so that no child can cut a page from under the mapping; -1 where the system has no
// such files (the values then come through the pipe).
class SharedValues {
 public:
  explicit SharedValues(std::size_t bytes) {
#if defined(MFD_ALLOW_SEALING) && !defined(GRIDHARVEST_PORTABLE)
    descriptor_ = ::memfd_create("gridharvest-values", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor_ >= 0 &&
        (::ftruncate(descriptor_, static_cast<off_t>(bytes)) != 0 ||
         ::fcntl(descriptor_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)) {
      ::close(descriptor_);
      descriptor_ = -1;
    }
#else
    static_cast<void>(bytes);
#endif
  }
  SharedValues(const SharedValues&) = delete;
  SharedValues& operator=(const SharedValues&) = delete;
  ~SharedValues() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// Values held at most while reading, the size of gridharvest's own value table: a grid beyond
// it cannot come down to 12000 cells by 12000 years without a cut.
constexpr int64_t VALUE_LIMIT = int64_t{TABLE_CAPACITY} * TABLE_CAPACITY;
// Stored numbers read per block (8 bytes each), unless one chunk slab is larger.
constexpr std::size_t BLOCK_VALUES = std::size_t{1} << 20;
// Stored numbers a thread unpacks at least: fewer are not worth a thread.
constexpr std::size_t UNPACK_PART_VALUES = std::size_t{1} << 16;
// Marks an index that a cut leaves out; three of them still sum to a negative int64.
constexpr int64_t CUT = -(int64_t{1} << 60);
// The bounds of the child that reads the values: the library's own needs (its code, buffers and
// chunk cache) besides the values, and time for a slow disk or decompression besides a fixed
// allowance.
constexpr std::size_t LIBRARY_ROOM = std::size_t{1} << 30;
constexpr int READ_SECONDS = 20;
constexpr std::size_t BYTES_PER_SECOND = std::size_t{4} << 20;

// The three axes of the variable in its storage order: their positions among its dimensions
// (ascending) and lengths. The other dimensions are taken at one index each, so a block read of
// the variable is laid out as a block of these three.
struct Axes {
  int at[3];
  std::size_t length[3];
};

Axes axesOf(const DatasetInfo& info, const AtlasLayout& layout) {
  Axes axes{};
  int positions[3] = {layout.timeAt, layout.latitudeAt, layout.longitudeAt};
  std::sort(positions, positions + 3);
  for (int k = 0; k < 3; ++k) {
    axes.at[k] = positions[k];
    axes.length[k] =
        info.dimensions[static_cast<std::size_t>(
                            layout.variable->dimensions[static_cast<std::size_t>(positions[k])])]
            .length;
  }
  return axes;
}

bool fitsYearField(int64_t year) {
  if (year < INT32_MIN || year > INT32_MAX) return false;
  char field[YEAR_WIDTH];
  formatFixedInteger(field, static_cast<int32_t>(year), YEAR_WIDTH);
  return field[0] != '*';
}

// The values of a coordinate variable, which the description holds unless it is very long.
const std::vector<double>& coordinateValues(const DatasetInfo& info, const VariableInfo& variable) {
  if (!variable.hasValues) {
    refuse("the coordinate variable " + quoted(variable.name) + " holds " +
           counted(static_cast<int64_t>(
                       info.dimensions[static_cast<std::size_t>(variable.dimensions[0])].length),
                   "value") +
           ", more than any atlas this program can import");
  }
  return variable.values;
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

// A longitude of -360..360 degrees moved into -180..180. Callers check the range first: the
// shift is bounded only for longitudes within it.
double normalisedLongitude(double longitude) {
  if (longitude > 180) longitude -= 360;
  if (longitude < -180) longitude += 360;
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

// A column that repeats another's meridian 360 degrees on (a grid from 0 to 360 both, or from
// -180 to 180 both, as cyclic grids are written): its values are read beside the other's, and
// the column is taken once if they are the same and refused otherwise. Positions are output
// columns; indices and longitudes as the coordinate holds them, for the refusal.
struct TwinColumn {
  int64_t kept = 0;
  int64_t twin = 0;
  int64_t keptIndex = 0;
  int64_t twinIndex = 0;
  double keptLongitude = 0;
  double twinLongitude = 0;
};

// Grid rows (north to south) or columns (west to east) inside the region: the coordinate's
// indices in output order and each one's position in the output (-1 when cut). Twin columns
// come after every other, so that each row's cells stay in their order without them.
struct AxisOrder {
  std::vector<std::size_t> indices;
  std::vector<int64_t> position;
  std::vector<float> coordinate;  // per output position
  std::vector<TwinColumn> twins;
};

// Whether a longitude coordinate says that its values repeat every 360 degrees, as Ferret's
// `modulo` attribute does (a text, or 360): then any finite longitude names a meridian.
bool isModulo(const VariableInfo& coordinate) {
  const Attribute* modulo = coordinate.attribute("modulo");
  if (modulo == nullptr) return false;
  if (!modulo->isText && (modulo->numbers.size() != 1 || modulo->numbers[0] != 360)) {
    refuse("the longitude coordinate " + quoted(coordinate.name) + " has a modulo of " +
           (modulo->numbers.empty() ? std::string("no number") : realText(modulo->numbers[0])) +
           ", and longitudes repeat every 360 degrees");
  }
  return true;
}

// The meridian of an output longitude: -180 and 180 are one.
float meridianOf(float longitude) { return longitude == 180 ? -180.0f : longitude; }

AxisOrder orderAxis(const std::vector<double>& raw, bool latitude, const ImportOptions& options,
                    const VariableInfo& coordinate) {
  const std::string& name = coordinate.name;
  const bool modulo = !latitude && isModulo(coordinate);
  AxisOrder order;
  order.position.assign(raw.size(), -1);
  std::vector<std::pair<float, std::size_t>> kept;
  const double reach = latitude ? 90 : modulo ? INFINITY : 360;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Checked before the longitude is shifted: an infinite one would never come into range.
    if (!(std::fabs(raw[i]) <= reach)) {
      refuse("the " + std::string(latitude ? "latitude" : "longitude") + " coordinate " +
             quoted(name) + " holds " + realText(raw[i]) + " at position " +
             countText(static_cast<int64_t>(i) + 1) + ", which is no " +
             (latitude ? "latitude (-90 to 90 degrees)" : "longitude (-360 to 360 degrees)"));
    }
    // Adding 0 turns the -0 of fmod into the 0 that the unshifted meridian gives.
    const double longitude = std::fabs(raw[i]) > 360 ? std::fmod(raw[i], 360.0) + 0.0 : raw[i];
    const float position = static_cast<float>(latitude ? raw[i] : normalisedLongitude(longitude));
    const bool inside =
        latitude ? latitudeInRegion(position, options) : longitudeInRegion(position, options);
    if (inside) kept.emplace_back(position, i);
  }
  std::stable_sort(kept.begin(), kept.end(), [latitude](const auto& a, const auto& b) {
    return latitude ? a.first > b.first : a.first < b.first;
  });
  // Two rows or columns at one position (in the single precision gridharvest reads) would make
  // cells that cannot be told apart; the conventions want a coordinate's values all different.
  // Longitudes a whole turn apart are one meridian written twice instead.
  auto refuseSame = [&](std::size_t a, std::size_t b, float position) {
    const auto [first, second] = std::minmax(a, b);
    refuse("the " + std::string(latitude ? "latitude" : "longitude") + " coordinate " +
           quoted(name) + " gives the positions " + countText(static_cast<int64_t>(first) + 1) +
           " and " + countText(static_cast<int64_t>(second) + 1) + " the same " +
           (latitude ? "latitude" : "longitude") + " (" + realText(position) + ")");
  };
  std::vector<std::pair<std::size_t, std::size_t>> twinOf;  // (kept k, its twin's k)
  std::vector<bool> isTwin(kept.size(), false);
  std::unordered_map<float, std::size_t> firstAt;  // meridian: the first k there
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (latitude) {
      if (k > 0 && kept[k].first == kept[k - 1].first) {
        refuseSame(kept[k - 1].second, kept[k].second, kept[k].first);
      }
      continue;
    }
    const auto [first, added] = firstAt.emplace(meridianOf(kept[k].first), k);
    if (added) continue;
    const std::size_t j = first->second;
    const double turn = raw[kept[k].second] - raw[kept[j].second];
    if (turn == 0 || std::fmod(turn, 360.0) != 0) {
      refuseSame(kept[j].second, kept[k].second, kept[k].first);
    }
    twinOf.emplace_back(k, j);
    isTwin[k] = true;
  }
  std::vector<int64_t> outputOf(kept.size(), -1);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (isTwin[k] != (pass == 1)) continue;
      outputOf[k] = static_cast<int64_t>(order.indices.size());
      order.indices.push_back(kept[k].second);
      order.position[kept[k].second] = outputOf[k];
      order.coordinate.push_back(kept[k].first);
    }
  }
  for (const auto& [k, j] : twinOf) {
    order.twins.push_back({outputOf[j], outputOf[k], static_cast<int64_t>(kept[j].second),
                           static_cast<int64_t>(kept[k].second), raw[kept[j].second],
                           raw[kept[k].second]});
  }
  return order;
}

// The axis (0 to 2 of Axes) along which the variable is read in blocks, and how many of its
// indices make one block: whole chunks along it, the full length of the other two, so that every
// chunk is decompressed once; for contiguous storage the outermost axis, as it lies in the file.
std::pair<int, std::size_t> planBlocks(const AtlasLayout& layout, const Axes& axes) {
  const std::vector<std::size_t>& chunks = layout.variable->chunks;
  int along = 0;
  std::size_t chunk = 1;
  if (!chunks.empty()) {
    // The fewest values per chunk slab.
    double best = INFINITY;
    for (int k = 0; k < 3; ++k) {
      const std::size_t length = std::max<std::size_t>(axes.length[k], 1);
      const double share =
          static_cast<double>(std::min(chunks[static_cast<std::size_t>(axes.at[k])], length)) /
          static_cast<double>(length);
      if (share < best) {
        best = share;
        along = k;
      }
    }
    chunk = std::max<std::size_t>(
        1, std::min(chunks[static_cast<std::size_t>(axes.at[along])], axes.length[along]));
  }
  const std::size_t across = axes.length[(along + 1) % 3] * axes.length[(along + 2) % 3];
  const std::size_t slabs =
      std::max<std::size_t>(1, BLOCK_VALUES / std::max<std::size_t>(1, chunk * across));
  return {along, std::max<std::size_t>(1, std::min(axes.length[along], chunk * slabs))};
}

}  // namespace

std::vector<int64_t> yearsOfSteps(const AtlasLayout& layout) {
  const VariableInfo& time = *layout.time;
  Calendar calendar{};
  const std::string_view calendarText = time.text("calendar");
  if (!parseCalendar(calendarText, calendar)) {
    refuse("the calendar " + quoted(calendarText) + " of the time coordinate " + quoted(time.name) +
           " is none of standard, gregorian, proleptic_gregorian, julian, noleap, 365_day, 365, "
           "all_leap, 366_day, 366, 360_day, 360");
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
  if (!time.hasValues) {
    refuse("the time coordinate " + quoted(time.name) +
           " has more steps than any atlas this program can import");
  }
  const std::vector<double>& values = time.values;
  if (values.empty()) refuse("the time coordinate " + quoted(time.name) + " has no steps");
  std::vector<int64_t> years(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A step left unwritten would otherwise become whatever year its fill number gives.
    if (const char* mark = absentMarkOf(time, values[i]); mark != nullptr) {
      refuse("time step " + countText(static_cast<int64_t>(i) + 1) + " of the time coordinate " +
             quoted(time.name) + " is missing (" + mark + ", " + realText(values[i]) +
             "): every step of a yearly atlas needs its time");
    }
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
           "; cut them with --years FIRST/LAST");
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

// Where the values of each index along each axis (in storage order) go: the offset in the value
// store (row * slots + slot) and among the region's cell slots, split by axis so that an
// element's place is the sum of three lookups; CUT for an index that a cut leaves out.
struct Placement {
  std::vector<int64_t> valueOffset[3];
  std::vector<int64_t> cellOffset[3];
};

Placement placeIndices(const AtlasLayout& layout, const Axes& axes,
                       const std::vector<int64_t>& rowOfStep, const AxisOrder& rows,
                       const AxisOrder& columns, int64_t slots) {
  Placement placement;
  const int64_t rowWidth = static_cast<int64_t>(columns.indices.size());
  for (int k = 0; k < 3; ++k) {
    const int at = axes.at[k];
    const std::size_t length = axes.length[k];
    placement.valueOffset[k].assign(length, CUT);
    placement.cellOffset[k].assign(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
      int64_t cell = 0;
      if (at == layout.timeAt) {
        if (rowOfStep[i] >= 0) placement.valueOffset[k][i] = rowOfStep[i] * slots;
        continue;
      }
      if (at == layout.latitudeAt) {
        if (rows.position[i] < 0) continue;
        cell = rows.position[i] * rowWidth;
      } else {
        if (columns.position[i] < 0) continue;
        cell = columns.position[i];
      }
      placement.valueOffset[k][i] = cell;
      placement.cellOffset[k][i] = cell;
    }
  }
  return placement;
}

// What the child that reads the values needs, worked out here and packed for it: the variable,
// its value rules, the blocks and where each value goes.
struct ValuePlan {
  int variableId = -1;
  std::string variableName;
  ValueRules rules;
  Axes axes{};
  int along = 0;
  std::size_t blockLength = 1;
  int timeAt = -1;
  std::vector<std::size_t> fixedIndex;
  Placement placement;
  std::vector<int64_t> rowOfStep;
  int64_t slots = 0;
  int64_t stepCount = 0;
  // For the refusals of slotsWithValues.
  bool hasRegion = false;
  int32_t firstYear = 0;
  int32_t recordCount = 0;
  // Twin columns (takeTwinsOnce), their row width, and what their refusal names.
  std::vector<TwinColumn> twins;
  int64_t rowWidth = 0;
  std::string longitudeName;
  std::vector<float> rowLatitude;  // per grid row
  std::vector<int64_t> yearOfRow;  // per row of values
};

// The plan both ways: packed by this process (`Plan` const) and taken back in the child, in
// one order of items.
template <class Channel, class Plan>
void carryPlan(Channel& channel, Plan& plan) {
  channel.carry(plan.variableId, plan.variableName, plan.rules.scale, plan.rules.offset,
                plan.rules.absentMarks, plan.rules.validMin, plan.rules.validMax, plan.axes,
                plan.along, plan.blockLength, plan.timeAt, plan.fixedIndex);
  for (int k = 0; k < 3; ++k) {
    channel.carry(plan.placement.valueOffset[k], plan.placement.cellOffset[k]);
  }
  channel.carry(plan.rowOfStep, plan.slots, plan.stepCount, plan.hasRegion, plan.firstYear,
                plan.recordCount, plan.twins, plan.rowWidth, plan.longitudeName, plan.rowLatitude,
                plan.yearOfRow);
}

// Reads the variable block by block into `values`, unpacked and with absent values marked, and
// notes each cell slot that receives a value. Runs in the guard's child.
void readValues(const NetcdfFile& file, const ValuePlan& plan, float* values,
                std::vector<unsigned char>& present) {
  const ValueRules& rules = plan.rules;
  const Axes& axes = plan.axes;
  const Placement& placement = plan.placement;
  const std::vector<int64_t>& rowOfStep = plan.rowOfStep;
  VariableInfo variable;
  variable.id = plan.variableId;
  variable.name = plan.variableName;
  const int along = plan.along;
  const std::size_t blockLength = plan.blockLength;
  const std::size_t across = axes.length[(along + 1) % 3] * axes.length[(along + 2) % 3];
  // Every element is written by the library before it is read.
  const std::unique_ptr<double[]> block(new double[std::max<std::size_t>(blockLength * across, 1)]);
  // Every other dimension at its one index; the three axes whole but along the block axis.
  std::vector<std::size_t> start(plan.fixedIndex);
  std::vector<std::size_t> count(start.size(), 1);
  for (int k = 0; k < 3; ++k) count[static_cast<std::size_t>(axes.at[k])] = axes.length[k];
  const std::size_t alongAt = static_cast<std::size_t>(axes.at[along]);
  const bool alongTime = axes.at[along] == plan.timeAt;
  Progress progress("reading values", static_cast<int64_t>(axes.length[along]));
  for (std::size_t first = 0; first < axes.length[along]; first += blockLength) {
    start[alongAt] = first;
    count[alongAt] = std::min(blockLength, axes.length[along] - first);
    // Blocks of time steps that the year cut leaves out are not read.
    if (alongTime &&
        std::all_of(rowOfStep.begin() + static_cast<std::ptrdiff_t>(first),
                    rowOfStep.begin() + static_cast<std::ptrdiff_t>(first + count[alongAt]),
                    [](int64_t row) { return row < 0; })) {
      continue;
    }
    file.readBlock(variable, start.data(), count.data(), block.get());
    std::size_t from[3] = {0, 0, 0};
    std::size_t size[3] = {axes.length[0], axes.length[1], axes.length[2]};
    from[along] = first;
    size[along] = count[alongAt];
    // The block is unpacked on every thread, each taking its own slabs along the outermost
    // axis: every value has one place, so no two threads write the same one; a cell's presence
    // may be marked by several, each marking it the same.
    const std::size_t slab = size[1] * size[2];
    runInParts(size[0], threadCount(),
               std::max<std::size_t>(1, UNPACK_PART_VALUES / std::max<std::size_t>(slab, 1)),
               [&](std::size_t, std::size_t begin, std::size_t end) {
                 const double* stored = block.get() + begin * slab;
                 for (std::size_t i0 = begin; i0 < end; ++i0) {
                   const int64_t value0 = placement.valueOffset[0][from[0] + i0];
                   const int64_t cell0 = placement.cellOffset[0][from[0] + i0];
                   for (std::size_t i1 = 0; i1 < size[1]; ++i1, stored += size[2]) {
                     const int64_t value01 = value0 + placement.valueOffset[1][from[1] + i1];
                     if (value01 < 0) continue;
                     const int64_t cell01 = cell0 + placement.cellOffset[1][from[1] + i1];
                     const int64_t* value2 = placement.valueOffset[2].data() + from[2];
                     const int64_t* cell2 = placement.cellOffset[2].data() + from[2];
                     for (std::size_t i2 = 0; i2 < size[2]; ++i2) {
                       if (value2[i2] < 0) continue;
                       const float value = atlasValue(stored[i2], rules);
                       values[value01 + value2[i2]] = value;
                       if (isPresent(value)) {
                         std::atomic_ref<unsigned char>(
                             present[static_cast<std::size_t>(cell01 + cell2[i2])])
                             .store(1, std::memory_order_relaxed);
                       }
                     }
                   }
                 }
               });
    progress.update(static_cast<int64_t>(first + count[alongAt]));
  }
}

// Refuses twin columns whose values differ anywhere; otherwise leaves the twins' slots without
// values, so that each meridian's cells are taken once. Runs in the guard's child.
void takeTwinsOnce(const ValuePlan& plan, const float* values,
                   std::vector<unsigned char>& present) {
  if (plan.twins.empty()) return;
  const int64_t rows = plan.slots / plan.rowWidth;
  for (const TwinColumn& twin : plan.twins) {
    for (int64_t row = 0; row < rows; ++row) {
      const int64_t kept = row * plan.rowWidth + twin.kept;
      const int64_t repeated = row * plan.rowWidth + twin.twin;
      for (int64_t step = 0; step < plan.stepCount; ++step) {
        const float a = values[step * plan.slots + kept];
        const float b = values[step * plan.slots + repeated];
        if (a == b) continue;  // absent values are one number, and never NaN
        auto shown = [](float value) {
          return isPresent(value) ? realText(value) : std::string("no value");
        };
        refuse("the longitude coordinate " + quoted(plan.longitudeName) + " gives the positions " +
               countText(twin.keptIndex + 1) + " and " + countText(twin.twinIndex + 1) +
               " one meridian (" + realText(twin.keptLongitude) + " and " +
               realText(twin.twinLongitude) + " degrees), and their values differ: " + shown(a) +
               " and " + shown(b) + " at latitude " +
               realText(plan.rowLatitude[static_cast<std::size_t>(row)]) + " in the year " +
               countText(plan.yearOfRow[static_cast<std::size_t>(step)]));
      }
      present[static_cast<std::size_t>(repeated)] = 0;
    }
  }
}

// The cell slots with any value, in order; refuses none and more than gridharvest holds.
std::vector<int64_t> slotsWithValues(const std::vector<unsigned char>& present,
                                     const ValuePlan& plan) {
  std::vector<int64_t> kept;
  for (std::size_t slot = 0; slot < present.size(); ++slot) {
    if (present[slot] != 0) kept.push_back(static_cast<int64_t>(slot));
  }
  const int64_t cellCount = static_cast<int64_t>(kept.size());
  if (cellCount == 0) {
    refuse("no cell of the variable " + quoted(plan.variableName) +
           " has a value in the years imported (" + countText(plan.firstYear) + " to " +
           countText(plan.firstYear + plan.recordCount - 1) + ")");
  }
  if (cellCount > TABLE_CAPACITY) {
    refuse("the import would hold " + counted(cellCount, "cell") + " with values over " +
           counted(plan.recordCount, "year") + ", and gridharvest holds at most " +
           countText(TABLE_CAPACITY) + " cells; cut them with --region WEST/EAST/SOUTH/NORTH" +
           (plan.hasRegion ? " (a smaller box)" : ""));
  }
  return kept;
}

// Moves each row of values down in place onto the cells kept, in their order (a kept value
// never lands after where it was).
void keepCells(const std::vector<int64_t>& kept, int64_t slots, int64_t stepCount, float* values) {
  const int64_t cellCount = static_cast<int64_t>(kept.size());
  if (cellCount == slots) return;  // every slot kept: each value is where it stays
  for (int64_t step = 0; step < stepCount; ++step) {
    for (int64_t k = 0; k < cellCount; ++k) {
      values[step * cellCount + k] = values[step * slots + kept[static_cast<std::size_t>(k)]];
    }
  }
}

std::size_t fileSize(const NetcdfSource& source) {
  if (source.data != nullptr) return source.size;
  struct stat status;
  return ::stat(source.name.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

// The cell slots of the import: the grid's rows and columns inside the region, in output order.
// Refuses a region without cells, and more slots over `stepCount` steps than can be held.
struct CellSlots {
  AxisOrder rows;
  AxisOrder columns;
  int64_t count = 0;
};

CellSlots chooseCellSlots(const DatasetInfo& info, const AtlasLayout& layout,
                          const ImportOptions& options, int64_t stepCount) {
  CellSlots slots;
  slots.rows = orderAxis(coordinateValues(info, *layout.latitude), true, options, *layout.latitude);
  slots.columns =
      orderAxis(coordinateValues(info, *layout.longitude), false, options, *layout.longitude);
  slots.count = static_cast<int64_t>(slots.rows.indices.size() * slots.columns.indices.size());
  if (slots.count == 0) {
    refuse(options.hasRegion ? "no cell of the grid lies inside the region of --region"
                             : "the grid has no cells");
  }
  if (slots.count * stepCount > VALUE_LIMIT) {
    refuse("the grid holds " + counted(slots.count, "cell") + " over " +
           counted(stepCount, "time step") +
           ", more values than can be held to find the cells with values; cut the cells with "
           "--region WEST/EAST/SOUTH/NORTH or the years with --years FIRST/LAST");
  }
  return slots;
}

// What the child needs to read the values of `layout` into the cell slots, each step's values
// into its row.
ValuePlan planValues(const AtlasLayout& layout, const Axes& axes,
                     const std::vector<int64_t>& rowOfStep, const CellSlots& slots,
                     int64_t stepCount, const ImportOptions& options, const ImportedAtlas& atlas) {
  ValuePlan plan;
  plan.variableId = layout.variable->id;
  plan.variableName = layout.variable->name;
  plan.rules = valueRulesOf(*layout.variable);
  plan.axes = axes;
  std::tie(plan.along, plan.blockLength) = planBlocks(layout, axes);
  plan.timeAt = layout.timeAt;
  plan.fixedIndex = layout.fixedIndex;
  plan.placement = placeIndices(layout, axes, rowOfStep, slots.rows, slots.columns, slots.count);
  plan.rowOfStep = rowOfStep;
  plan.slots = slots.count;
  plan.stepCount = stepCount;
  plan.hasRegion = options.hasRegion;
  plan.firstYear = atlas.firstYear;
  plan.recordCount = atlas.recordCount;
  plan.twins = slots.columns.twins;
  plan.rowWidth = static_cast<int64_t>(slots.columns.indices.size());
  plan.longitudeName = layout.longitude->name;
  plan.rowLatitude = slots.rows.coordinate;
  for (std::size_t record = 0; record < atlas.row.size(); ++record) {
    if (atlas.row[record] >= 0)
      plan.yearOfRow.push_back(atlas.firstYear + static_cast<int64_t>(record));
  }
  return plan;
}

// The request of the value read: the source and the plan, in one allocation of their size.
Packet packRequest(const NetcdfSource& source, const ValuePlan& plan) {
  Packet request;
  std::size_t planBytes = source.name.size() + source.size + plan.variableName.size() + 4096 +
                          (plan.rowOfStep.size() + plan.fixedIndex.size() +
                           plan.rules.absentMarks.size() + plan.yearOfRow.size()) *
                              8 +
                          plan.rowLatitude.size() * 4 + plan.twins.size() * sizeof(TwinColumn);
  for (int k = 0; k < 3; ++k) planBytes += plan.placement.valueOffset[k].size() * 16;
  request.reserve(planBytes);
  packSource(request, source);
  carryPlan(request, plan);
  return request;
}

// The value read as the guard's child runs it: the values into the shared file when there is
// one, else into memory of its own and through the pipe after the cells kept.
void answerValueRead(PacketReader& packed, ChildChannel& channel) {
  std::string bytes;
  const NetcdfFile file(unpackSource(packed, bytes));
  ValuePlan wanted;
  carryPlan(packed, wanted);
  const std::size_t count = static_cast<std::size_t>(wanted.slots * wanted.stepCount);
  const ValueStore store =
      channel.shared() >= 0 ? ValueStore::ofFile(channel.shared(), count, true) : ValueStore(count);
  float* const values = store.get();
  std::vector<unsigned char> present(static_cast<std::size_t>(wanted.slots), 0);
  readValues(file, wanted, values, present);
  takeTwinsOnce(wanted, values, present);
  const std::vector<int64_t> cells = slotsWithValues(present, wanted);
  keepCells(cells, wanted.slots, wanted.stepCount, values);
  channel.values(cells);
  if (channel.shared() < 0) {
    channel.bytes(values,
                  cells.size() * static_cast<std::size_t>(wanted.stepCount) * sizeof(float));
  }
}

// The slots kept come from the child, whose memory is the library's to damage: refused unless
// they are slots of the grid, in order.
void checkSlotsKept(const std::vector<int64_t>& kept, int64_t slots, const NetcdfSource& source) {
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (kept[k] < 0 || kept[k] >= slots || (k > 0 && kept[k] <= kept[k - 1])) {
      refuse(quoted(source.name) +
             " is damaged: the netCDF library gave back cells that are none of the grid's");
    }
  }
}

// The values the child left in the shared file, `keptBytes` of its `storeBytes`, mapped as the
// atlas's values.
void adoptSharedValues(const SharedValues& shared, std::size_t keptBytes, std::size_t storeBytes,
                       ImportedAtlas& atlas) {
  atlas.values = ValueStore::ofFile(shared.descriptor(), keptBytes / sizeof(float));
#if defined(FALLOC_FL_PUNCH_HOLE) && !defined(GRIDHARVEST_PORTABLE)
  // The slots without values, behind the kept ones, are given back.
  const std::size_t page = pageBytes();
  const std::size_t keptPages = (keptBytes + page - 1) / page * page;
  if (keptPages < storeBytes) {
    ::fallocate(shared.descriptor(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                static_cast<off_t>(keptPages), static_cast<off_t>(storeBytes - keptPages));
  }
#else
  static_cast<void>(storeBytes);
#endif
}

// Reads the values of `plan` under the guard into the atlas, kept cells only; the slots kept,
// checked.
std::vector<int64_t> readPlannedValues(const NetcdfSource& source, const ValuePlan& plan,
                                       ImportedAtlas& atlas) {
  const std::size_t slotValues = static_cast<std::size_t>(plan.slots * plan.stepCount);
  const GuardBounds bounds{
      LIBRARY_ROOM + slotValues * sizeof(float) + BLOCK_VALUES * sizeof(double),
      READ_SECONDS +
          static_cast<int>(std::min<std::size_t>(fileSize(source) / BYTES_PER_SECOND, 1 << 20))};
  const std::size_t storeBytes = std::max<std::size_t>(slotValues, 1) * sizeof(float);
  const SharedValues shared(storeBytes);
  const std::size_t stepCount = static_cast<std::size_t>(plan.stepCount);
  std::vector<int64_t> kept;
  readGuarded(
      source.name, bounds, answerValueRead, packRequest(source, plan),
      [&](ParentChannel& channel) {
        kept = channel.values<int64_t>();
        if (shared.descriptor() >= 0) return;
        atlas.values = ValueStore(kept.size() * stepCount);
        channel.bytes(atlas.values.get(), kept.size() * stepCount * sizeof(float));
      },
      shared.descriptor());
  checkSlotsKept(kept, plan.slots, source);
  if (shared.descriptor() >= 0) {
    adoptSharedValues(shared, kept.size() * stepCount * sizeof(float), storeBytes, atlas);
  }
  return kept;
}

// The positions of the cells kept, from their slots.
void positionCells(const std::vector<int64_t>& kept, const CellSlots& slots, ImportedAtlas& atlas) {
  const std::size_t rowWidth = slots.columns.indices.size();
  for (int64_t slot : kept) {
    atlas.longitude.push_back(slots.columns.coordinate[static_cast<std::size_t>(slot) % rowWidth]);
    atlas.latitude.push_back(slots.rows.coordinate[static_cast<std::size_t>(slot) / rowWidth]);
  }
}

}  // namespace

ImportedAtlas readAtlas(const NetcdfSource& source, const DatasetInfo& info,
                        const AtlasLayout& layout, const ImportOptions& options) {
  ImportedAtlas atlas;
  atlas.variable = layout.variable->name;
  const Axes axes = axesOf(info, layout);
  const std::vector<Step> steps = chooseSteps(yearsOfSteps(layout), options);
  const std::size_t timeLength =
      info.dimensions[static_cast<std::size_t>(
                          layout.variable->dimensions[static_cast<std::size_t>(layout.timeAt)])]
          .length;
  const std::vector<int64_t> rowOfStep = setRecords(steps, timeLength, atlas);
  const int64_t stepCount = static_cast<int64_t>(steps.size());
  const CellSlots slots = chooseCellSlots(info, layout, options, stepCount);
  const ValuePlan plan = planValues(layout, axes, rowOfStep, slots, stepCount, options, atlas);
  positionCells(readPlannedValues(source, plan, atlas), slots, atlas);
  return atlas;
}

}  // namespace gridharvest::atlasimport
