/// Storing values into the value matrix fast: the pages of cell series requested from the
/// system before they are written, record blocks turned around into cell series, and row blocks
/// whose untouched slots keep the matrix's earlier content. Knows no file or grammar; the
/// loaders parse into these blocks and hand them over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tables/tables.h"

namespace gridharvest {

/// Asks the system to provide, ready for writing, the pages that hold records `firstRecord` to
/// `lastRecord` of cells 1 to `cellCount`, one request per cell. The first write to a fresh page
/// costs a page fault, several microseconds under virtualisation, which for a large atlas is
/// more than the whole parsing; one request per run of slots costs a fraction of that. Records
/// before `firstRecord` count as written or requested already. Does nothing where the system
/// does not know the request, and in the portable build.
void populateSeries(ValueMatrix& matrix, int cellCount, int firstRecord, int lastRecord);

/// The same request for the pages of slots [first, last) as one run, cut into parts on up to
/// `threads` threads: for series packed one after the other, or a matrix about to be filled
/// densely.
void populateSlots(ValueMatrix& matrix, std::size_t first, std::size_t last, int threads);

/// Lays the matrix out again with `leading` slots from one cell series to the next: records 1 to
/// `records` of cells 1 to `cellCount` keep their values, and every other slot of the part
/// written before (the first old-leading times `cellCount` slots) reads zero again, as in a
/// matrix those records alone were ever stored into. The loader packs the series by the records
/// it expects; the table re-read of the animation export needs the full capacity again.
void setLeadingDimension(ValueMatrix& matrix, int leading, int records, int cellCount);

/// Records on their way from text into the cell series: parsed record by record into the block
/// (record r of the block holds its values at values(r)), then stored cell by cell. Storing a
/// record straight into the matrix would write one slot into each cell series, 48 KB apart,
/// touching as many pages as there are cells for every record; a block gives each cell series a
/// run of RECORDS slots per pass instead. Every return to a cell series costs a miss in the
/// address translation cache, so the block is large: up to 128 records by up to 12000 cells
/// (6 MB), written once and read once per pass. A part of few records gets a block of no more
/// records than it has.
class RecordBlock {
 public:
  static constexpr int RECORDS = 128;

  /// A block of min(`records`, RECORDS) records, at least one.
  RecordBlock(ValueMatrix& matrix, int cellCount, int records = RECORDS);

  /// The records the block holds.
  int records() const { return records_; }
  /// Where record `record` of the block (0 to records() - 1) holds the values of cells 1 to the
  /// cell count.
  float* values(int record) { return values_.get() + static_cast<std::size_t>(record) * stride_; }

  /// Stores records [0, count) of the block as records first .. first + count - 1. The pages
  /// are the caller's to request. Blocks of different threads may store different records at
  /// the same time.
  void store(int count, int first);

 private:
  ValueMatrix& matrix_;
  int cellCount_;
  int records_;
  std::size_t stride_;
  std::unique_ptr<float[]> values_;
};

/// Rows of a table on their way into the value matrix, where row r of year position k is
/// element (r, k), next to row r + 1. A block of ROWS rows fills one cache line per year
/// position, where row by row every value would land on a page of its own and miss the address
/// translation cache. The block is laid out as the matrix is, ROWS rows per year position.
///
/// Invariant: a slot the read leaves alone (a null item, or one after a slash) keeps what the
/// matrix held before. clear() marks every slot untouched and store() skips the marked ones.
class RowBlock {
 public:
  static constexpr int ROWS = 16;

  explicit RowBlock(int yearCount);

  /// Marks every slot untouched; done before each block of rows is read.
  void clear();
  /// The slot of row `row` of the block (0 to ROWS - 1) and year position `position` (1 on).
  float& value(int row, int position) {
    return slots_[static_cast<std::size_t>(position - 1) * ROWS + static_cast<std::size_t>(row)];
  }
  /// The slots of row `row` of the block, position 1 first and each next one ROWS floats on.
  float* rowSlots(int row) { return slots_.get() + row; }
  /// Stores rows [0, rows) of the block as table rows first .. first + rows - 1, all but the
  /// untouched slots.
  void store(ValueMatrix& matrix, int first, int rows) const;

  /// The mark of an untouched slot: a NaN with a payload that no read produces, since "NaN"
  /// reads as the plain one.
  static constexpr uint32_t UNTOUCHED = 0x7fc0beefu;

 private:
  int yearCount_;
  std::unique_ptr<float[]> slots_;
};

}  // namespace gridharvest
