// The pure parts of the analyses: latitude weights, runs of years past a threshold and the
// ranking of years, on series worked out by hand.
#include "stats/analyses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gridharvest::stats {
namespace {

const double NONE = std::nan("");

TEST(Analyses, LatitudeWeightsAreOneAtTheEquatorAndZeroAtThePoles) {
  EXPECT_EQ(latitudeWeight(0.0f), 1.0);
  EXPECT_NEAR(latitudeWeight(60.0f), 0.5, 1e-12);
  EXPECT_NEAR(latitudeWeight(-60.0f), 0.5, 1e-12);
  EXPECT_EQ(latitudeWeight(90.0f), 0.0);  // not cos's 6e-17
  EXPECT_EQ(latitudeWeight(-90.0f), 0.0);
  EXPECT_EQ(latitudeWeight(95.0f), 0.0);
}

// 1990 to 1999 with T = -2: a run from the first year, a run of one year exactly at T, a year
// without a value ending a run, and a run that touches the last year.
//   1990-1991: 0.5 + 1.0 = 1.5      1993: 0 (at T)
//   1995-1996: 2.0 + 0 = 2.0        1998-1999: 0.5 + 1.5 = 2.0 (ties 1995-1996, starts later)
const std::vector<int32_t> YEARS = {1990, 1991, 1992, 1993, 1994, 1995, 1996, 1997, 1998, 1999};
const std::vector<double> SERIES = {-2.5, -3.0, 1.0, -2.0, NONE, -4.0, -2.0, 0.5, -2.5, -3.5};

TEST(Analyses, FindsRunsAtOrBelowTheThresholdWorstFirst) {
  const std::vector<Event> events = findEvents(YEARS, SERIES, -2.0, false, 1);
  ASSERT_EQ(events.size(), 4u);
  const Event expected[] = {{1995, 1996, 2, 2.0, 1995, -4.0},
                            {1998, 1999, 2, 2.0, 1999, -3.5},
                            {1990, 1991, 2, 1.5, 1991, -3.0},
                            {1993, 1993, 1, 0.0, 1993, -2.0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].start, expected[i].start) << i;
    EXPECT_EQ(events[i].end, expected[i].end) << i;
    EXPECT_EQ(events[i].years, expected[i].years) << i;
    EXPECT_DOUBLE_EQ(events[i].severity, expected[i].severity) << i;
    EXPECT_EQ(events[i].peakYear, expected[i].peakYear) << i;
    EXPECT_EQ(events[i].peak, expected[i].peak) << i;
  }
  // --min-years 2 leaves out the one-year run.
  EXPECT_EQ(findEvents(YEARS, SERIES, -2.0, false, 2).size(), 3u);
  EXPECT_TRUE(findEvents(YEARS, SERIES, -2.0, false, 3).empty());
}

TEST(Analyses, RunsAboveAThresholdPeakAtTheirFirstHighestValueAndStopAtAGapInTheYears) {
  // 1990-1991 and 1993: 1992 is not in the years, so 1991 and 1993 are not consecutive.
  const std::vector<Event> events = findEvents({1990, 1991, 1993}, {0.5, 0.5, 0.4}, 0.3, true, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].start, 1990);
  EXPECT_EQ(events[0].end, 1991);
  EXPECT_NEAR(events[0].severity, 0.4, 1e-12);
  EXPECT_EQ(events[0].peakYear, 1990);  // the earlier of two equal peaks
  EXPECT_EQ(events[1].start, 1993);
  EXPECT_NEAR(events[1].severity, 0.1, 1e-12);
}

// Regression: severities summed in the order of their years parted runs of the same three
// distances; -1 - m for these means adds up to 2.933333357175191 in the order of 1990-1992 and
// to 2.933333357175192 in the reverse order of 1994-1996, so the later run came first.
TEST(Analyses, RunsOfTheSameDistancesInAnotherOrderTieAndTheEarlierComesFirst) {
  const double a = -1.9333333174387615;
  const double b = -2.4333333571751914;
  const double c = -1.5666666825612385;
  const std::vector<Event> events = findEvents({1990, 1991, 1992, 1993, 1994, 1995, 1996},
                                               {a, b, c, NONE, c, b, a}, -1.0, false, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].start, 1990);
  EXPECT_EQ(events[1].start, 1994);
  EXPECT_EQ(events[0].severity, events[1].severity);  // bit for bit
  EXPECT_NEAR(events[0].severity, 2.9333333571751914, 1e-15);
}

TEST(Analyses, AllMissingSeriesHasNoRunsAndNoRankedYears) {
  EXPECT_TRUE(findEvents({1, 2, 3}, {NONE, NONE, NONE}, -2.0, false, 1).empty());
  EXPECT_TRUE(extremes({NONE, NONE}, 10, false).empty());
}

TEST(Analyses, RanksLowestAndHighestWithTiesInYearOrder) {
  // Driest: -4.0 (1995), -3.5 (1999), -3.0 (1991), then -2.5 twice: 1990 before 1998.
  EXPECT_EQ(extremes(SERIES, 5, false), (std::vector<std::size_t>{5, 9, 1, 0, 8}));
  EXPECT_EQ(extremes(SERIES, 2, true), (std::vector<std::size_t>{2, 7}));
  EXPECT_EQ(extremes(SERIES, 0, true), (std::vector<std::size_t>{}));
  EXPECT_EQ(extremes(SERIES, 100, true).size(), 9u);  // every year with a value, no more
}

}  // namespace
}  // namespace gridharvest::stats
