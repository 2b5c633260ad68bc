// The same-run check of a table and an average: a worked example and each kind of fault, and a
// sweep of random tables whose averages are worked out as a run works them out (single-precision
// running sums in row order): every such pair passes, whole or batch by batch, and a mean moved
// by a thousandth does not.
#include "runformats/samerun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testing/runaverage.h"
#include "textio/output.h"

namespace gridharvest {
namespace {

using Kind = SameRunFault::Kind;

// A table read back from the text its writer writes for these rows.
struct Table {
  WorkingTablesPtr tables = createWorkingTables();
  ExtractTable table = extractTableOver(*tables);
  std::string text;
};

void readTable(Table& read, const std::vector<float>& longitudes,
               const std::vector<float>& latitudes, const std::vector<int32_t>& years,
               const std::vector<float>& values) {
  TextOutput out = TextOutput::memory();
  writeExtractTableCounts(out, static_cast<int32_t>(longitudes.size()),
                          static_cast<int32_t>(years.size()));
  writeExtractTableHeader(out, years);
  for (std::size_t r = 0; r < longitudes.size(); ++r) {
    writeExtractTableRow(out, longitudes[r], latitudes[r],
                         std::span<const float>(values.data() + r * years.size(), years.size()));
  }
  out.flush();
  read.text = std::string(out.captured());
  TextInput input = TextInput::fromText(read.text, "t");
  ASSERT_EQ(readExtractTable(input, read.table, 1, TableRules::AsWritten),
            ExtractTableRefusal::None);
}

RegionalAverage readAverage(const std::string& text) {
  TextInput input = TextInput::fromText(text, "a");
  return readRegionalAverage(input);
}

// The verdict on the whole table, and on its rows in batches of `batchRows`.
std::optional<SameRunFault> verdict(const ExtractTable& table, const RegionalAverage& average,
                                    int threads) {
  SameRunCheck check(
      average, std::span<const int32_t>(table.years, static_cast<std::size_t>(table.yearCount)));
  check.addTable(table, threads);
  return check.fault();
}

std::optional<SameRunFault> batchVerdict(const std::string& text, const RegionalAverage& average,
                                         int32_t batchRows) {
  TextInput input = TextInput::fromText(text, "t");
  ExtractTableRows rows(input, NullItems::Zero, TableRules::AsWritten);
  SameRunCheck check(average, rows.years());
  const auto nothing = [](std::size_t, const RowBatch&) {};
  readCheckingSameRun(rows, batchRows, 2, nothing, nothing, check);
  return check.fault();
}

// Three cells, three years. 1850: (1.5 + 2.5 - 1) / 3 = 1; 1851: 0.25 alone (two missing);
// 1852: none; the position (-100 - 99.5 - 99) / 3, (40 + 41 + 42) / 3.
TEST(SameRun, AWorkedExampleAndEachKindOfFault) {
  const std::vector<float> longitudes = {-100.0f, -99.5f, -99.0f};
  const std::vector<float> latitudes = {40.0f, 41.0f, 42.0f};
  const std::vector<int32_t> years = {1850, 1851, 1852};
  const float M = MISSING_VALUE;
  Table table;
  readTable(table, longitudes, latitudes, years, {1.5f, M, M, 2.5f, 0.25f, M, -1.0f, M, M});
  const std::string same =
      "  -99.5000  41.0000\n 1850\t    1.0000\n 1851\t    0.2500\n"
      " 1852\t  -99.9990\n";
  const struct {
    const char* what;
    std::string average;
    std::optional<Kind> kind;
    int32_t position;
  } cases[] = {
      {"the same run", same, std::nullopt, 0},
      {"another year count", "  -99.5000  41.0000\n 1850\t    1.0000\n 1851\t    0.2500\n",
       Kind::YearCount, 0},
      {"another year",
       "  -99.5000  41.0000\n 1850\t    1.0000\n 1861\t    0.2500\n"
       " 1852\t  -99.9990\n",
       Kind::Year, 2},
      {"another longitude",
       "  -99.4000  41.0000\n 1850\t    1.0000\n 1851\t    0.2500\n"
       " 1852\t  -99.9990\n",
       Kind::Position, 0},
      // The table's latitudes, printed to four decimals, may each be half a decimal off: a
      // mean of 41.0001 could be theirs, 41.0002 cannot.
      {"another latitude",
       "  -99.5000  41.0002\n 1850\t    1.0000\n 1851\t    0.2500\n"
       " 1852\t  -99.9990\n",
       Kind::Position, 0},
      {"a mean by a ten-thousandth and a half",
       "  -99.5000  41.0000\n 1850\t    1.0002\n"
       " 1851\t    0.2500\n 1852\t  -99.9990\n",
       Kind::Mean, 1},
      {"a value where no cell has one",
       "  -99.5000  41.0000\n 1850\t    1.0000\n"
       " 1851\t    0.2500\n 1852\t    0.0000\n",
       Kind::Mean, 3},
      {"missing where a cell has a value",
       "  -99.5000  41.0000\n 1850\t    1.0000\n"
       " 1851\t  -99.9990\n 1852\t  -99.9990\n",
       Kind::Mean, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RegionalAverage average = readAverage(c.average);
    for (const std::optional<SameRunFault>& fault :
         {verdict(table.table, average, 1), batchVerdict(table.text, average, 1),
          batchVerdict(table.text, average, 2)}) {
      ASSERT_EQ(fault.has_value(), c.kind.has_value());
      if (!fault) continue;
      EXPECT_EQ(fault->kind, *c.kind);
      EXPECT_EQ(fault->position, c.position);
    }
  }
}

// NaN and infinite values go into a run's sum: their year's mean is not a number, or infinite;
// a finite mean there is no mean of that run.
TEST(SameRun, AYearWithAValueThatIsNoNumberHasNoNumberForItsMean) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Table table;
  readTable(table, {10.0f, 20.0f}, {0.0f, 0.0f}, {2000, 2001}, {nan, 1.0f, 2.0f, inf});
  RegionalAverage average{15.0f, 0.0f, {2000, 2001}, {nan, inf}};
  EXPECT_EQ(verdict(table.table, average, 1), std::nullopt);
  average.means = {2.0f, 1.0f};
  const std::optional<SameRunFault> fault = verdict(table.table, average, 1);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->kind, Kind::Mean);
  EXPECT_EQ(fault->position, 1);
}

// Random tables of up to 400 cells, values of several magnitudes and missing ones, the average
// made as a run makes it: every pair passes, the whole table on 1 and 3 threads and in batches;
// a mean of values of a few units moved by a thousandth is refused.
TEST(SameRun, EveryPairARunWritesPassesAndAMovedMeanDoesNot) {
  std::mt19937 random(1934);
  // Means of up to 4 integer digits and a sign fit the average's 10 columns.
  const double scales[] = {0.001, 5, 1000, 5000};
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int rows = 1 + static_cast<int>(random() % 400);
    const int yearCount = 1 + static_cast<int>(random() % 12);
    const double scale = scales[trial % 4];
    std::uniform_real_distribution<double> value(-scale, scale);
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::uniform_real_distribution<double> latitude(-90, 90);
    std::vector<float> longitudes;
    std::vector<float> latitudes;
    std::vector<int32_t> years;
    std::vector<float> values;
    for (int k = 0; k < yearCount; ++k) years.push_back(1800 + k);
    for (int r = 0; r < rows; ++r) {
      longitudes.push_back(static_cast<float>(longitude(random)));
      latitudes.push_back(static_cast<float>(latitude(random)));
      for (int k = 0; k < yearCount; ++k) {
        // The run sums the values as they are computed, which the table holds rounded to six
        // digits: the sums here are of the unrounded values.
        values.push_back(random() % 10 == 0 ? MISSING_VALUE : static_cast<float>(value(random)));
      }
    }
    Table table;
    readTable(table, longitudes, latitudes, years, values);
    const RegionalAverage average =
        readAverage(testing::runAverage(longitudes, latitudes, years, values));
    EXPECT_EQ(verdict(table.table, average, 1), std::nullopt);
    EXPECT_EQ(verdict(table.table, average, 3), std::nullopt);
    EXPECT_EQ(batchVerdict(table.text, average, 1), std::nullopt);
    EXPECT_EQ(batchVerdict(table.text, average, 16), std::nullopt);
    if (scale != 5) continue;
    for (std::size_t k = 0; k < average.means.size(); ++k) {
      if (average.means[k] == MISSING_VALUE) continue;
      RegionalAverage moved = average;
      moved.means[k] += 0.001f;
      const std::optional<SameRunFault> fault = verdict(table.table, moved, 1);
      ASSERT_TRUE(fault.has_value()) << "year position " << k + 1;
      EXPECT_EQ(fault->kind, Kind::Mean);
      EXPECT_EQ(fault->position, static_cast<int32_t>(k + 1));
    }
  }
}

}  // namespace
}  // namespace gridharvest
