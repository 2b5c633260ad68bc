// Storing into the value matrix: record blocks turned into cell series for every cell count the
// four-by-four turning leaves a remainder of, row blocks whose untouched slots keep the matrix's
// content, and page requests that bring in the pages asked for and leave every value as it was.
#include "tables/matrixstore.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "platform/mapping.h"

namespace gridharvest {
namespace {

// Record r of cell j holds 1000 r + j, so that a value in the wrong slot shows.
float numbered(int record, int cell) { return static_cast<float>(1000 * record + cell); }

constexpr float BEFORE = -5.0f;  // what the matrix held before a store

TEST(RecordBlock, StoresEveryRecordIntoItsCellSeriesAndNothingElse) {
  struct Case {
    int cells;
    int count;
    int first;
  };
  // clang-format off
  const Case cases[] = {
      {1, 1, 1}, {3, 3, 1}, {4, 4, 1}, {5, 7, 2}, {8, 128, 1}, {9, 5, 129}, {7, 128, 11873},
  };
  // clang-format on
  WorkingTablesPtr tables = createWorkingTables();
  ValueMatrix& matrix = tables->valueMatrix;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.cells << " cells, " << c.count << " records from " << c.first);
    const int last = c.first + c.count - 1;
    for (int cell = 1; cell <= c.cells + 1; ++cell) {
      for (int record = std::max(c.first - 1, 1); record <= std::min(last + 1, TABLE_CAPACITY);
           ++record) {
        matrix.at(record, cell) = BEFORE;
      }
    }
    RecordBlock block(matrix, c.cells);
    for (int r = 0; r < c.count; ++r) {
      for (int cell = 1; cell <= c.cells; ++cell) block.values(r)[cell - 1] = numbered(r, cell);
    }
    block.store(c.count, c.first);
    for (int cell = 1; cell <= c.cells; ++cell) {
      for (int r = 0; r < c.count; ++r) {
        ASSERT_EQ(matrix.at(c.first + r, cell), numbered(r, cell)) << "cell " << cell;
      }
      if (c.first > 1) {
        EXPECT_EQ(matrix.at(c.first - 1, cell), BEFORE) << "cell " << cell;
      }
      if (last < TABLE_CAPACITY) {
        EXPECT_EQ(matrix.at(last + 1, cell), BEFORE) << "cell " << cell;
      }
    }
    EXPECT_EQ(matrix.at(c.first, c.cells + 1), BEFORE) << "the cell after the last";
  }
}

// A slot the read leaves alone keeps the earlier content, in the block being stored and in the
// next one after clear(); a slot that was read is stored whatever it holds, NaN and -0 included.
TEST(RowBlock, UntouchedSlotsKeepTheMatrixContent) {
  WorkingTablesPtr tables = createWorkingTables();
  ValueMatrix& matrix = tables->valueMatrix;
  constexpr int YEARS = 3;
  for (int row = 1; row <= 4; ++row) {
    for (int position = 1; position <= YEARS + 1; ++position) matrix.at(row, position) = BEFORE;
  }
  RowBlock block(YEARS);
  block.clear();
  block.value(0, 1) = 1.0f;
  block.value(0, 3) = std::numeric_limits<float>::quiet_NaN();
  block.value(1, 2) = -0.0f;
  block.value(2, 1) = 7.0f;  // a row beyond those stored
  block.store(matrix, 2, 2);
  EXPECT_EQ(matrix.at(2, 1), 1.0f);
  EXPECT_EQ(matrix.at(2, 2), BEFORE);
  EXPECT_TRUE(std::isnan(matrix.at(2, 3)));
  EXPECT_EQ(matrix.at(3, 1), BEFORE);
  EXPECT_TRUE(matrix.at(3, 2) == 0.0f && std::signbit(matrix.at(3, 2)));
  EXPECT_EQ(matrix.at(3, 3), BEFORE);
  EXPECT_EQ(matrix.at(4, 1), BEFORE);
  EXPECT_EQ(matrix.at(1, 1), BEFORE);
  EXPECT_EQ(matrix.at(2, YEARS + 1), BEFORE);

  block.clear();
  block.value(0, 2) = 5.0f;
  block.store(matrix, 2, 1);
  EXPECT_EQ(matrix.at(2, 1), 1.0f) << "cleared slots keep what the first block stored";
  EXPECT_EQ(matrix.at(2, 2), 5.0f);
}

// Whether the system knows the request for pages ready for writing; without it, and in the
// portable build, population does nothing and only the values are checked.
bool populationRuns() {
#if defined(MADV_POPULATE_WRITE) && !defined(GRIDHARVEST_PORTABLE)
  ZeroedMapping probe(pageBytes());
  return madvise(probe.data(), pageBytes(), MADV_POPULATE_WRITE) == 0;
#else
  return false;
#endif
}

// Whether the page holding `slot` is in memory.
bool resident(const float* slot) {
  const std::size_t page = pageBytes();
  const auto at = reinterpret_cast<std::uintptr_t>(slot) & ~(page - 1);
  unsigned char in = 0;
  EXPECT_EQ(mincore(reinterpret_cast<void*>(at), page, &in), 0);
  return (in & 1u) != 0;
}

// The pages of the records asked for, of every cell asked for, are in memory afterwards, and
// none of the cells not asked for; every value stays as it was.
TEST(PopulateSeries, BringsInThePagesOfTheRecordsAskedForAndChangesNoValue) {
  WorkingTablesPtr tables = createWorkingTables();
  ValueMatrix& matrix = tables->valueMatrix;
  const int records[] = {1, 2, 1024, 1025, 2000, 2001, TABLE_CAPACITY};
  for (int cell = 1; cell <= 3; ++cell) {
    for (const int record : records) matrix.at(record, cell) = numbered(record, cell);
  }
  // Far from the written cells: a cell whose pages nothing has touched.
  constexpr int FAR_CELL = 6000;
  populateSeries(matrix, 3, 2, 2000);
  populateSeries(matrix, 3, 1500, 1400);  // an empty range
  if (populationRuns()) {
    for (int cell = 1; cell <= 3; ++cell) {
      for (int record = 2; record <= 2000; record += 100) {
        EXPECT_TRUE(resident(&matrix.at(record, cell)))
            << "record " << record << " of cell " << cell;
      }
    }
    EXPECT_FALSE(resident(&matrix.at(1000, FAR_CELL))) << "a cell not asked for";
  }
  for (int cell = 1; cell <= 4; ++cell) {
    for (int record = 1; record <= TABLE_CAPACITY; ++record) {
      const bool written = cell <= 3 && std::find(std::begin(records), std::end(records), record) !=
                                            std::end(records);
      ASSERT_EQ(matrix.at(record, cell), written ? numbered(record, cell) : 0.0f)
          << "record " << record << " of cell " << cell;
    }
  }
}

// The same for one run of slots cut into parts on several threads.
TEST(PopulateSlots, BringsInEveryPageOfTheRunOnAnyNumberOfThreads) {
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    WorkingTablesPtr tables = createWorkingTables();
    ValueMatrix& matrix = tables->valueMatrix;
    // 20 MB of slots, from the middle of a page: parts of 4 MB, large pages advised.
    const std::size_t first = 1000;
    const std::size_t last = first + (std::size_t{20} << 20) / sizeof(float);
    matrix.slots[first] = 1.5f;
    populateSlots(matrix, first, last, threads);
    if (populationRuns()) {
      for (std::size_t slot = first; slot < last; slot += pageBytes() / sizeof(float)) {
        ASSERT_TRUE(resident(matrix.slots + slot)) << "slot " << slot;
      }
      ASSERT_TRUE(resident(matrix.slots + last - 1));
      EXPECT_FALSE(resident(matrix.slots + last + (std::size_t{64} << 20) / sizeof(float)));
    }
    EXPECT_EQ(matrix.slots[first], 1.5f);
    EXPECT_EQ(std::count(matrix.slots, matrix.slots + last, 0.0f),
              static_cast<std::ptrdiff_t>(last) - 1);
  }
}

// Laid out again, wider or narrower, the kept records of every cell keep their values and every
// other slot of the part written before reads zero, as if those records alone were stored.
TEST(SetLeadingDimension, KeepsTheRecordsAndZeroesTheRest) {
  struct Case {
    int from, to, records, cells;
  };
  const Case cases[] = {
      {5, TABLE_CAPACITY, 3, 4},
      {5, 6, 5, 300},
      {TABLE_CAPACITY, 7, 4, 3},
      {9, 4, 4, 5},
      {1, 2, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << ", " << c.records
                                    << " records of " << c.cells << " cells");
    WorkingTablesPtr tables = createWorkingTables();
    ValueMatrix& matrix = tables->valueMatrix;
    matrix.leading = c.from;
    // Every slot of the written part holds something; the kept records their own numbers.
    const auto written = static_cast<std::size_t>(c.from) * static_cast<std::size_t>(c.cells);
    std::fill(matrix.slots, matrix.slots + written, BEFORE);
    for (int cell = 1; cell <= c.cells; ++cell) {
      for (int record = 1; record <= c.records; ++record) {
        matrix.at(record, cell) = numbered(record, cell);
      }
    }
    setLeadingDimension(matrix, c.to, c.records, c.cells);
    ASSERT_EQ(matrix.leading, c.to);
    for (int cell = 1; cell <= c.cells; ++cell) {
      for (int record = 1; record <= c.to; ++record) {
        ASSERT_EQ(matrix.at(record, cell), record <= c.records ? numbered(record, cell) : 0.0f)
            << "record " << record << " of cell " << cell;
      }
    }
    const std::size_t end =
        std::max(written, static_cast<std::size_t>(c.to) * static_cast<std::size_t>(c.cells + 1));
    for (std::size_t slot = static_cast<std::size_t>(c.to) * static_cast<std::size_t>(c.cells);
         slot < end; ++slot) {
      ASSERT_EQ(matrix.slots[slot], 0.0f) << "slot " << slot << " after the last cell";
    }
  }
}

}  // namespace
}  // namespace gridharvest
