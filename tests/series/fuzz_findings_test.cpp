// Inputs that fuzzing (fuzz/) found to break the reconstruction reader, each kept as the case
// that shows the fault.
#include <gtest/gtest.h>

#include <string_view>

#include "series/reconstruction.h"
#include "series/scratch.h"

namespace gridharvest {
namespace {

// A blank record between two records comes as an empty view without storage; the reader used
// to add the year width to its null pointer (undefined behaviour).
TEST(FuzzFindings, BlankRecordWithoutStorageReadsAsZeros) {
  int32_t year = 7;
  float values[2] = {7.0f, 7.0f};
  EXPECT_EQ(readRecordLine(std::string_view(), 2, year, values), FieldStatus::Ok);
  EXPECT_EQ(year, 0);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 0.0f);

  // The fuzz input itself: two cells, TABs, a CR, blank lines between and after the records.
  WorkingTablesPtr tables = createWorkingTables();
  tables->cellCount = 2;
  TextInput input = TextInput::fromText(
      "h\n 1500  -1.234\t0.500\t  2.000\r\n\n \t \n 1503   2.000\n\n   \n\r\n ", "recon.txt");
  Console console = testing::scriptedConsole("");
  loadRecords(input, *tables, console);
  ASSERT_EQ(tables->recordCount, 4);
  EXPECT_EQ(tables->yearAxis[2], 0);
  EXPECT_EQ(tables->valueMatrix.at(2, 2), 0.0f);
  EXPECT_EQ(tables->yearAxis[4], 1503);
  EXPECT_EQ(tables->valueMatrix.at(4, 1), 2.0f);
}

}  // namespace
}  // namespace gridharvest
