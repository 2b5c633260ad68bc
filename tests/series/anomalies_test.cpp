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

// Worked in single precision, each operation rounded: 10 / 4 = 2.5; the squared deviations add
// up to 5; 5 / 3 rounds to 1.66666663, whose square root rounds to 1.29099441.
TEST(Moment, MeanAndSampleStandardDeviationInSinglePrecision) {
  const float series[] = {1.0f, 2.0f, 3.0f, 4.0f};
  Console console = scriptedConsole("");
  Moments m = moment(series, 4, console);
  EXPECT_EQ(m.mean, 2.5f);
  EXPECT_EQ(m.standardDeviation, 1.29099441f);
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
  bool convert(Console& console) { return convertCellToAnomalies(*tables_, &console, 1, *period_); }
  // Converted on a worker thread, which has no console.
  bool convertWithoutConsole() { return convertCellToAnomalies(*tables_, nullptr, 1, *period_); }
  std::vector<float> values() const {
    const float* series = tables_->valueMatrix.series(1);
    return std::vector<float>(series, series + tables_->recordCount);
  }

  WorkingTablesPtr tables_ = createWorkingTables();
  std::unique_ptr<PeriodSeries> period_ = std::make_unique<PeriodSeries>();
};

TEST_F(ConvertCell, StatisticsComeFromThePeriodAndEveryPresentValueIsConverted) {
  // The period holds 1, 2 and 3 (mean 2, standard deviation 1) and a missing value, which is
  // neither counted nor changed; 1950 and 1955 lie outside the period, but are converted.
  load({10.0f, 1.0f, 2.0f, MISSING_VALUE, 3.0f, 4.0f, -2.0f});
  Console console = scriptedConsole("");
  EXPECT_TRUE(convert(console));
  EXPECT_EQ(values(), (std::vector<float>{8.0f, -1.0f, 0.0f, MISSING_VALUE, 1.0f, 2.0f, -4.0f}));
  EXPECT_EQ(consoleText(console), "");
}

TEST_F(ConvertCell, MatchesTheWorkedExample) {
  // Mean 2.5 and standard deviation 1.29099441 (see Moment above); each anomaly is the
  // deviation divided by it, rounded once.
  load({MISSING_VALUE, 1.0f, 2.0f, 3.0f, 4.0f});
  Console console = scriptedConsole("");
  EXPECT_TRUE(convert(console));
  EXPECT_EQ(values(), (std::vector<float>{MISSING_VALUE, -1.16189504f, -0.387298346f, 0.387298346f,
                                          1.16189504f}));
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
    EXPECT_TRUE(convert(console));
    EXPECT_EQ(values(), c.values);
    EXPECT_EQ(consoleText(console), c.console);
  }
}

// A worker thread never reaches the console: the one conversion that would pause is handed
// back undone, and every other is done as with the console.
TEST_F(ConvertCell, WithoutAConsoleOnlyTheConversionThatPausesIsHandedBack) {
  load({1.0f, 2.0f, MISSING_VALUE, MISSING_VALUE});  // one present value in the period
  EXPECT_FALSE(convertWithoutConsole());
  EXPECT_EQ(values(), (std::vector<float>{1.0f, 2.0f, MISSING_VALUE, MISSING_VALUE}));

  load({1.0f, 0.0f, 2.0f, 4.0f});  // 0, 2 and 4: mean 2, standard deviation 2
  EXPECT_TRUE(convertWithoutConsole());
  EXPECT_EQ(values(), (std::vector<float>{-0.5f, -1.0f, 0.0f, 1.0f}));

  load({1.0f, MISSING_VALUE, MISSING_VALUE, MISSING_VALUE});  // nothing in the period
  EXPECT_TRUE(convertWithoutConsole());
  EXPECT_EQ(values(), (std::vector<float>{1.0f, MISSING_VALUE, MISSING_VALUE, MISSING_VALUE}));
}

}  // namespace
}  // namespace gridharvest
