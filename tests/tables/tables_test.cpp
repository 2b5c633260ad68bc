// The working tables: initial state, the value matrix layout, the missing-value test, and the
// lazily zeroed storage that keeps untouched capacity out of memory.
#include "tables/tables.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace gridharvest {
namespace {

TEST(WorkingTables, StartZeroedWithEmptyNamesAndUnsetAtlas) {
  WorkingTablesPtr tables = createWorkingTables();
  EXPECT_EQ(tables->cellCount + tables->siteCount + tables->selectionCount + tables->recordCount,
            0);
  EXPECT_EQ(trimmedName(tables->options.gridFileName), "");
  EXPECT_EQ(trimmedName(tables->outputFileName), "");
  EXPECT_FALSE(tables->options.atlasCode.isSet());
  EXPECT_EQ(tables->options.atlasCode.text(), "");
  EXPECT_FALSE(tables->options.anomalyRequest);
  EXPECT_EQ(tables->timeWindow.first, 0);
  EXPECT_EQ(tables->timeWindow.last, 0);
  // The samples take the first slot, one in the middle and the last, with TABLE_CAPACITY itself as
  // subscript because these tables count from 1. The matrix is read along its diagonal, so the
  // final pass reaches its very last slot.
  for (int slot : {1, 6000, TABLE_CAPACITY}) {
    EXPECT_EQ(tables->selectionList[slot], 0);
    EXPECT_EQ(tables->yearAxis[slot], 0);
    EXPECT_EQ(tables->gridTable.longitude[slot], 0.0f);
    EXPECT_EQ(tables->yearSums[slot], 0.0f);
    EXPECT_EQ(tables->valueMatrix.at(slot, slot), 0.0f);
  }
}

// Record r of cell j lies in slot (j - 1) * 12000 + (r - 1). Record 1 of cell 2 is therefore slot
// 12000, and the last record of the last cell is 11999 * 12000 + 11999 = 143999999.
TEST(ValueMatrix, CellSeriesAreContiguousWithLeadingDimension12000) {
  WorkingTablesPtr tables = createWorkingTables();
  ValueMatrix& matrix = tables->valueMatrix;
  matrix.at(1, 1) = 1.0f;
  matrix.at(2, 1) = 2.0f;
  matrix.at(1, 2) = 3.0f;
  matrix.at(TABLE_CAPACITY, TABLE_CAPACITY) = 4.0f;
  EXPECT_EQ(matrix.slots[0], 1.0f);
  EXPECT_EQ(matrix.slots[1], 2.0f);
  EXPECT_EQ(matrix.slots[12000], 3.0f);
  EXPECT_EQ(matrix.slots[143999999], 4.0f);
  // The cell number given to series() counts from 1, but the series it returns is indexed from 0.
  EXPECT_EQ(matrix.series(2)[0], 3.0f);
  EXPECT_EQ(&matrix.series(TABLE_CAPACITY)[TABLE_CAPACITY - 1], &matrix.slots[143999999]);
}

TEST(MissingValue, IsTheFloatNearestMinus99_999AndOnlyThatIsMissing) {
  // Widening a float to double is exact, so this pins the constant to one bit pattern instead of a
  // rounded decimal.
  EXPECT_EQ(static_cast<double>(MISSING_VALUE), -99.99900054931640625);
  EXPECT_EQ(MISSING_VALUE, std::strtof("-99.999", nullptr));
  struct Case {
    const char* text;  // read with strtof, as a file's reader would
    bool present;
    bool presentNumber;
  };
  // clang-format off
  const Case cases[] = {
      {"-99.999",    false, false},
      {"-99.99900",  false, false},
      {"-99.999008", true,  true},   // the float next to the mark, below
      {"-99.998992", true,  true},   // and above
      {"-99.998",    true,  true},
      {"-100",       true,  true},
      {"0",          true,  true},
      {"-0",         true,  true},
      {"99.999",     true,  true},
      {"nan",        true,  false},  // present in the run's files, no number to the statistics
      {"-nan",       true,  false},
      {"inf",        true,  true},
      {"-inf",       true,  true},
  };
  // clang-format on
  for (const Case& c : cases) {
    const float value = std::strtof(c.text, nullptr);
    // Floats of this size lie about 0.0000076 apart, so a comparison with even that much tolerance
    // would fail the two neighbour rows.
    EXPECT_EQ(isPresent(value), c.present) << c.text;
    // Infinities pass here too, so this test is not the same as asking for a finite value.
    EXPECT_EQ(isPresentNumber(value), c.presentNumber) << c.text;
  }
}

TEST(Names, AreBlankPaddedFieldsOf45Characters) {
  NameText field;
  setName(field, "Gridharvest.out");
  // The view spans the whole field, so the 30 blanks after the 15 characters are compared as well.
  EXPECT_EQ(std::string_view(field.data(), field.size()),
            "Gridharvest.out                              ");
  EXPECT_EQ(trimmedName(field), "Gridharvest.out");
  // A name of 50 characters is cut to 45 and fills the field, leaving no blank to mark its end.
  setName(field, std::string(50, 'x'));
  EXPECT_EQ(trimmedName(field), std::string(45, 'x'));
}

// The capacity is reserved up front, but pages stay out of memory until written.
TEST(WorkingTables, UntouchedCapacityIsNotResident) {
  WorkingTablesPtr tables = createWorkingTables();
  tables->valueMatrix.at(1, 1) = 1.0f;
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // One byte for each page, with one more to cover a partial last page.
  std::vector<unsigned char> resident(VALUE_MATRIX_BYTES / pageSize + 1);
  // mincore accepts only an address on a page boundary, so the slots must start on one.
  ASSERT_EQ(mincore(tables->valueMatrix.slots, VALUE_MATRIX_BYTES, resident.data()), 0);
  std::size_t residentPages = 0;
  for (unsigned char page : resident) residentPages += page & 1u;
  EXPECT_GE(residentPages, 1u);
  // A few pages of slack are allowed, but a 2 MiB large page brought in by the single write would
  // count as 512 pages of 4 KiB and fail.
  EXPECT_LE(residentPages, 16u) << "creating the tables must not touch the value matrix";
}

}  // namespace
}  // namespace gridharvest
