/// The working tables of one run: the dialogue answers, the grid cells, the sites, the selection,
/// the years and values of the reconstruction file, the time window and the yearly aggregates.
/// One instance exists per run; it owns storage only and has no behaviour of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/mapping.h"

namespace gridharvest {

/// Capacity of every table and the leading dimension of the value matrix.
inline constexpr int TABLE_CAPACITY = 12000;

/// The single-precision number nearest to -99.999, the mark of a missing value.
inline constexpr float MISSING_VALUE = -99.999f;

/// Horizontal tab, the column separator of the average, frame and cell plot files.
inline constexpr char TAB = '\t';

/// A value is present unless it equals MISSING_VALUE exactly; not-a-number counts as present.
/// The question of the run's files and of the run's own yearly sums: a NaN (the anomalies of a
/// series holding an infinity) is written as one and carried into its year's sum and mean.
inline bool isPresent(float value) { return !(value == MISSING_VALUE); }

/// A value is a number present: neither MISSING_VALUE nor not-a-number (an infinity is one).
/// The question of the statistics and pictures made from a run's files, where a NaN would turn
/// every sum, rank or scale it met into NaN. Both comparisons are made, without a branch, so that
/// loops over values stay vectorised.
inline bool isPresentNumber(float value) { return !(value == MISSING_VALUE) & (value == value); }

/// Length of every file name field.
inline constexpr int NAME_LENGTH = 45;

/// A file name field: blank-padded on the right; the name is the text without trailing blanks.
using NameText = std::array<char, NAME_LENGTH>;

/// The name held in a blank-padded field, without its trailing blanks.
std::string_view trimmedName(const NameText& field);

/// Fills a name field with `name`, cut to 45 characters, blanks after it.
void setName(NameText& field, std::string_view name);

/// The atlas code: "NADA", "MADA", "OWDA" or "RUDA"; holds no characters while unset.
struct AtlasCode {
  char letters[4];  // all zero while unset

  bool isSet() const { return letters[0] != '\0'; }
  /// The four letters, or an empty text while unset.
  std::string_view text() const {
    return isSet() ? std::string_view(letters, sizeof letters) : std::string_view();
  }
};

/// The atlas answers: 1 to ATLAS_CHOICES, in the order NADAv2, MADA, OWDA, RUDA; any other
/// answer names no atlas.
inline constexpr int32_t ATLAS_CHOICES = 4;

/// The extraction-mode answer that selects the cells nearest to the sites of a coordinate file;
/// any other answer selects the cells within a geographic region.
inline constexpr int32_t EXTRACT_NEAR_SITES = 2;

/// Answers of the opening dialogue. All zero means the initial state (names empty, code unset).
struct RunOptions {
  NameText gridFileName;
  int32_t gridColumnOrder;
  NameText reconstructionFileName;
  int32_t atlasChoice;
  AtlasCode atlasCode;
  int32_t stride;
  int32_t extractionMode;
  bool anomalyRequest;
  int32_t anomalyFirstYear;
  int32_t anomalyLastYear;
};

/// Longitude and latitude per slot, slots 1 to TABLE_CAPACITY (slot 0 unused).
struct CoordinateTable {
  float longitude[TABLE_CAPACITY + 1];
  float latitude[TABLE_CAPACITY + 1];
};
using GridTable = CoordinateTable;
using SiteTable = CoordinateTable;

/// Selected cell numbers, entries 1 to TABLE_CAPACITY (slot 0 unused).
using SelectionList = int32_t[TABLE_CAPACITY + 1];
/// The year of each record, record indices 1 to TABLE_CAPACITY (slot 0 unused).
using YearAxis = int32_t[TABLE_CAPACITY + 1];
/// One real per record index 1 to TABLE_CAPACITY (slot 0 unused).
using YearTable = float[TABLE_CAPACITY + 1];

/// First and last record index, both inclusive; empty when last < first.
struct TimeWindow {
  int32_t first;
  int32_t last;
};

/// TABLE_CAPACITY record slots by TABLE_CAPACITY cell slots; a cell's series is contiguous:
/// element (r, j) lies at slot (r - 1) + leading * (j - 1). The leading dimension is
/// TABLE_CAPACITY, except while the loaded records are held: the loader then packs the series
/// as closely as the record count allows, so that a file of few records touches few pages
/// (see setLeadingDimension). Every access goes through at() and series().
struct ValueMatrix {
  float* slots;
  int32_t leading;  // slots from one cell series to the next, 1 to TABLE_CAPACITY

  float& at(int record, int cell) {
    return slots[static_cast<std::size_t>(record - 1) +
                 static_cast<std::size_t>(leading) * static_cast<std::size_t>(cell - 1)];
  }
  /// The cell's series: element [r - 1] is record r.
  float* series(int cell) {
    return slots + static_cast<std::size_t>(leading) * static_cast<std::size_t>(cell - 1);
  }
};

/// Bytes of the value matrix at full capacity.
inline constexpr std::size_t VALUE_MATRIX_BYTES =
    sizeof(float) * static_cast<std::size_t>(TABLE_CAPACITY) * TABLE_CAPACITY;

/// Every table of the run. Created zeroed by createWorkingTables and never resized.
struct WorkingTables {
  RunOptions options;
  int32_t cellCount;
  int32_t siteCount;
  int32_t selectionCount;
  int32_t recordCount;
  GridTable gridTable;
  SiteTable siteTable;
  SelectionList selectionList;
  YearAxis yearAxis;
  ValueMatrix valueMatrix;
  TimeWindow timeWindow;
  YearTable yearSums;
  YearTable yearCounts;
  YearTable yearMeans;
  NameText outputFileName;
};

/// Owns the storage of a WorkingTables instance: the tables' mapping and the value matrix's,
/// unmapped together.
struct WorkingTablesDeleter {
  ZeroedMapping tables;
  ZeroedMapping matrix;
  void operator()(WorkingTables*) {
    matrix = ZeroedMapping();
    tables = ZeroedMapping();
  }
};
using WorkingTablesPtr = std::unique_ptr<WorkingTables, WorkingTablesDeleter>;

/// Reserves every table at full capacity, all zero. The storage is lazily zeroed memory: pages
/// that are never written cost neither memory nor time, so a small atlas keeps a small footprint.
WorkingTablesPtr createWorkingTables();

}  // namespace gridharvest
