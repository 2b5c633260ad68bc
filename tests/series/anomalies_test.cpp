// Standardised anomalies: `moment`, and the conversion of one cell over its anomaly period.
#include "series/anomalies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "testing/console.h"

namespace gridharvest {
namespace {

using namespace testing;

TEST(Moment, MeanAndSampleStandardDeviationInSinglePrecision) {
  const float series[] = {1.0f, 2.0f, 3.0f, 4.0f};
  Console console = scriptedConsole("");
  Moments m = moment(series, 4, console);
  EXPECT_EQ(m.mean, 2.5f);
  EXPECT_EQ(m.standardDeviation, std::sqrt(5.0f / 3.0f));
  EXPECT_NEAR(m.standardDeviation, 1.2910, 1e-4);
  EXPECT_EQ(consoleText(console), "");
}

TEST(Moment, SumsInOrderInSinglePrecision) {
  // 1e8 + 1 + ... is lost in single precision; summing in double would keep the ones.
  const float series[] = {1.0e8f, 1.0f, 1.0f, 1.0f, -1.0e8f};
  Console console = scriptedConsole("");
  EXPECT_EQ(moment(series, 5, console).mean, 0.0f);
}

TEST(Moment, FewerThanTwoValuesPauseAndGoOn) {
  const float series[] = {3.5f};
  Console console = scriptedConsole("\nnext\n");
  Moments m = moment(series, 1, console);
  EXPECT_EQ(m.mean, 3.5f);
  EXPECT_TRUE(std::isnan(m.standardDeviation));
  EXPECT_EQ(consoleText(console), " N MUST BE AT LEAST 2\n");
  // The pause took exactly one line.
  std::string_view line;
  ASSERT_TRUE(console.input.nextLine(line));
  EXPECT_EQ(line, "next");
}

class ConvertCell : public ::testing::Test {
 protected:
  // Cell 1 over the years 1950 to 1950 + n - 1, with the anomaly period 1951 to 1954.
  void load(const std::vector<float>& values) {
    tables_->recordCount = static_cast<int>(values.size());
    for (int r = 1; r <= tables_->recordCount; ++r) {
      tables_->yearAxis[r] = 1949 + r;
      tables_->valueMatrix.at(r, 1) = values[static_cast<std::size_t>(r - 1)];
    }
    tables_->options.anomalyRequest = true;
    tables_->options.anomalyFirstYear = 1951;
    tables_->options.anomalyLastYear = 1954;
  }
  std::vector<float> convert(Console& console) {
    convertCellToAnomalies(*tables_, console, 1, *period_);
    const float* series = tables_->valueMatrix.series(1);
    return std::vector<float>(series, series + tables_->recordCount);
  }

  WorkingTablesPtr tables_ = createWorkingTables();
  std::unique_ptr<PeriodSeries> period_ = std::make_unique<PeriodSeries>();
};

TEST_F(ConvertCell, StatisticsComeFromThePeriodAndEveryPresentValueIsConverted) {
  // 1950 and 1955 lie outside the period, but are converted; the missing value in it is
  // neither counted nor changed.
  load({10.0f, 1.0f, 2.0f, MISSING_VALUE, 3.0f, 4.0f, -2.0f});
  Console console = scriptedConsole("");
  std::vector<float> values = convert(console);
  const float mean = 2.0f, deviation = 1.0f;
  EXPECT_EQ(values[0], (10.0f - mean) / deviation);
  EXPECT_EQ(values[1], -1.0f);
  EXPECT_EQ(values[3], MISSING_VALUE);
  EXPECT_EQ(values[4], 1.0f);
  EXPECT_EQ(values[6], -2.0f - mean);
  EXPECT_EQ(consoleText(console), "");
}

TEST_F(ConvertCell, MatchesTheWorkedExample) {
  load({MISSING_VALUE, 1.0f, 2.0f, 3.0f, 4.0f});
  Console console = scriptedConsole("");
  std::vector<float> values = convert(console);
  const float expected[] = {-1.1619f, -0.3873f, 0.3873f, 1.1619f};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(values[static_cast<std::size_t>(i) + 1], expected[i], 1e-4);
  const float sd = std::sqrt(5.0f / 3.0f);
  EXPECT_EQ(values[1], (1.0f - 2.5f) / sd);
}

struct KeptCase {
  const char* why;
  std::vector<float> values;
  int32_t firstYear, lastYear;
  const char* console;
};

TEST_F(ConvertCell, KeepsItsValuesWhenThePeriodGivesNoSpread) {
  const KeptCase cases[] = {
      {"period outside the file", {1.0f, 2.0f, 3.0f}, 1800, 1900, ""},
      {"period reversed", {1.0f, 2.0f, 3.0f}, 1952, 1951, ""},
      {"only missing values", {1.0f, MISSING_VALUE, MISSING_VALUE}, 1951, 1952, ""},
      {"one present value", {1.0f, 2.0f, MISSING_VALUE}, 1951, 1954, " N MUST BE AT LEAST 2\n"},
      {"all values equal", {1.0f, 2.0f, 2.0f, 2.0f}, 1951, 1954, ""},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.why);
    load(c.values);
    tables_->options.anomalyFirstYear = c.firstYear;
    tables_->options.anomalyLastYear = c.lastYear;
    Console console = scriptedConsole("\n");
    EXPECT_EQ(convert(console), c.values);
    EXPECT_EQ(consoleText(console), c.console);
  }
}

}  // namespace
}  // namespace gridharvest
