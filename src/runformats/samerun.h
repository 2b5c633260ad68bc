/// Whether an extract table and a regional average are of one run, told from what they hold,
/// not from the files' times (a copy keeps neither order nor times): the same years; the
/// average's mean position the mean of the table's coordinates at the average's precision; each
/// year's mean the mean of the table's present values of that year, within what the run's
/// single-precision running sum and the files' printing can make of them. The bound is sound:
/// a pair a run wrote always passes. Reading the files is the readers' business.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runformats/extracttable.h"
#include "runformats/regionalaverage.h"

namespace gridharvest {

/// What a table and an average that are not of one run differ in: the first of years,
/// position, means that differs.
struct SameRunFault {
  enum class Kind {
    YearCount,  // another number of years
    Year,       // another year at a year position
    Position,   // a mean position that is not the table's
    Mean,       // a year's mean that is not the table's
  };
  Kind kind;
  int32_t position = 0;     // the year position (Year, Mean), from 1
  int32_t year = 0;         // the year (Mean)
  double table = 0;         // the table's: year count, year, mean longitude or mean
  double average = 0;       // the average's
  double tableOther = 0;    // the mean latitude (Position)
  double averageOther = 0;  // the average's mean latitude (Position)
  int64_t cells = 0;        // the table's rows (Position) or values of the year (Mean)
};

/// A running sum in table order of one series (a year's present values, or a coordinate), with
/// what bounds the rounding of a single-precision sum made in the same order.
struct RunningSum {
  double sum = 0;          // of the finite terms
  double partials = 0;     // at least the sum of the partial sums' magnitudes
  double magnitudes = 0;   // of the finite terms
  double printing = 0;     // at least how far the terms printed and read back lie from the run's
  int64_t count = 0;       // the terms, finite or not
  bool nonFinite = false;  // a term was an infinity or not a number

  void add(float term);
  /// Appends the terms of `next`, which follow these in table order.
  void append(const RunningSum& next);
};

/// The sums of consecutive rows of a table: the coordinates, and each year's present values.
struct RowSums {
  RunningSum longitude;
  RunningSum latitude;
  std::vector<RunningSum> years;  // year position k at [k - 1]

  /// Sums the rows of `batch` anew.
  void sumBatch(const RowBatch& batch);
  /// Appends `next`, the rows that follow these.
  void append(const RowSums& next);
};

/// The check of one table against one average: the years at once, the rest once every row of
/// the table is added in table order.
class SameRunCheck {
 public:
  /// The average, and the table's years.
  SameRunCheck(const RegionalAverage& average, std::span<const int32_t> tableYears);

  /// The years' fault; nothing when the years agree.
  std::optional<SameRunFault> yearsFault() const { return yearsFault_; }
  /// Adds every row of `table` (threads: as readExtractTable takes them).
  void addTable(const ExtractTable& table, int threads);
  /// Adds the rows summed in `rows`, which follow those added so far.
  void addRows(const RowSums& rows) { sums_.append(rows); }
  /// The first fault of years, position and means; nothing for a table and an average of one
  /// run.
  std::optional<SameRunFault> fault() const;

 private:
  const RegionalAverage& average_;
  std::optional<SameRunFault> yearsFault_;
  RowSums sums_;
};

/// Reads the rows of `rows` as ExtractTableRows::read does, with `make` and `deliver`, and adds
/// them to `check` beside it: a worker's batch is summed where it is made, and its sums added as
/// it is delivered, in table order, so the table is read once for both.
void readCheckingSameRun(ExtractTableRows& rows, int32_t batchRows, int threads,
                         const ExtractTableRows::BatchStep& make,
                         const ExtractTableRows::BatchStep& deliver, SameRunCheck& check);

/// Whether `average` (as read back from its file) can be what a run printed for the mean of the
/// terms summed in `sum`, at `precision`, the greatest error of the printing relative to the
/// printed magnitude, plus `absolute` (half the last decimal of a fixed field).
bool meanAgrees(const RunningSum& sum, float average, double precision, double absolute);

}  // namespace gridharvest
