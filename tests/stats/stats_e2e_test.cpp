// gridharvest-stats run as a program in a folder holding run files: every command on small
// tables worked out by hand, the Monte Carlo test, the refusals, and a round trip from a real
// gridharvest run of the sample atlas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testing/program_run.h"

namespace gridharvest::testing {
namespace {

// Appends a blank and `item` to `row` (in two steps: GCC 12 misreads "text" + string).
void addItem(std::string& row, const std::string& item) {
  row += ' ';
  row += item;
}

// An extract table as a run writes it (the reader takes list-style items).
std::string table(const std::vector<int>& years, const std::vector<std::string>& rows) {
  char counts[64];
  std::snprintf(counts, sizeof counts, " nrows = %6zu\n ncols = %6zu\n", rows.size(),
                years.size() + 2);
  std::string text = std::string(counts) + " lon  lat";
  for (int year : years) addItem(text, std::to_string(year));
  text += "\n";
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

std::string csv(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

RunResult stats(ProgramRun& folder, const std::vector<std::string>& arguments) {
  return folder.runProgram(GRIDHARVEST_STATS_PROGRAM, "", arguments);
}

// Four cells, 2000 to 2005: one on the equator, one at 60N (weight 0.5), one at the pole
// (weight 0), one at 60S with no value at all. -99.999 is a missing value.
const std::string SMALL =
    table({2000, 2001, 2002, 2003, 2004, 2005},
          {"10.0 0.0 1.0 2.0 3.0 4.0 5.0 -99.999", "20.0 60.0 -3.0 -2.0 -99.999 -1.0 -2.5 -99.999",
           "30.0 90.0 -2.0 -99.999 -4.0 -99.999 -99.999 -1.0",
           "40.0 -60.0 -99.999 -99.999 -99.999 -99.999 -99.999 -99.999"});

struct CommandCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<std::string> expected;
};

TEST(StatsCommands, AnswerSmallTablesAsWorkedOutByHand) {
  const CommandCase cases[] = {
      // 2000 and 2002: cell 1 (1 + 3) / 2; cell 2 has no 2002, so -3 of one year; cell 3
      // (-2 - 4) / 2; cell 4 none.
      {"composite",
       {"composite", "2000,2002"},
       {"lon,lat,mean,years", "10,0,2.0000,2", "20,60,-3.0000,1", "30,90,-3.0000,2", "40,-60,,0"}},
      // Minus 2003-2004: cell 1 2 - 4.5; cell 2 -3 - (-1 - 2.5) / 2 = -1.25; cell 3 has no
      // value in 2003-2004, so no difference.
      {"composite against",
       {"composite", "2000,2002", "--against", "2003/2004"},
       {"lon,lat,mean,years,against_years", "10,0,-2.5000,2,2", "20,60,-1.2500,1,2", "30,90,,2,0",
        "40,-60,,0,0"}},
      // Strictly below -1 (a value of -1 does not count); weights 1, 0.5, 0 for the cells with
      // a value: 2000: 1, -3, -2 -> 2 of 3, weighted (0.5 + 0) / 1.5. 2002: 3, -4 (pole) -> 1
      // of 2, weighted 0 / 1. 2003: 4, -1 -> none. 2005: -1 at the pole alone, weight 0 -> no
      // weighted fraction.
      {"area",
       {"area"},
       {"year,cells,below,fraction,count_fraction", "2000,3,2,0.333333,0.666667",
        "2001,2,1,0.333333,0.500000", "2002,2,1,0.000000,0.500000", "2003,2,0,0.000000,0.000000",
        "2004,2,1,0.333333,0.500000", "2005,1,0,,0.000000"}},
      // -2.5 in 2004 is at the threshold, not below it.
      {"area below -2.5 unweighted",
       {"area", "-t", "-2.5", "--unweighted"},
       {"year,cells,below,count_fraction", "2000,3,1,0.333333", "2001,2,0,0.000000",
        "2002,2,1,0.500000", "2003,2,0,0.000000", "2004,2,0,0.000000", "2005,1,0,0.000000"}},
      {"area with at least 3 cells",
       {"area", "--min-cells", "3"},
       {"year,cells,below,fraction,count_fraction", "2000,3,2,0.333333,0.666667", "2001,2,1,,",
        "2002,2,1,,", "2003,2,0,,", "2004,2,1,,", "2005,1,0,,"}},
      // 2000: (1 - 1.5 + 0) / 1.5; 2001: (2 - 1) / 1.5; 2002: 3 / 1; 2003: (4 - 0.5) / 1.5;
      // 2004: (5 - 1.25) / 1.5; 2005: weight 0, no mean.
      {"mean weighted",
       {"mean", "--weighted"},
       {"year,cells,weight,mean", "2000,3,1.5000,-0.3333", "2001,2,1.5000,0.6667",
        "2002,2,1.0000,3.0000", "2003,2,1.5000,2.3333", "2004,2,1.5000,2.5000", "2005,1,0.0000,"}},
      {"mean with at least 3 cells",
       {"mean", "--weighted", "--min-cells", "3"},
       {"year,cells,weight,mean", "2000,3,1.5000,-0.3333", "2001,2,1.5000,", "2002,2,1.0000,",
        "2003,2,1.5000,", "2004,2,1.5000,", "2005,1,0.0000,"}},
  };
  ProgramRun folder;
  folder.addFile("Gridharvest.out", SMALL);
  for (const CommandCase& c : cases) {
    const RunResult result = stats(folder, c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.errors;
    EXPECT_EQ(result.console, csv(c.expected)) << c.what;
  }
}

// A NaN item of a table is no value to the statistics: two cells on the equator, 2000 and 2001,
// each with a NaN in one year.
TEST(StatsCommands, PassOverNotANumberItemsAsNoValue) {
  const CommandCase cases[] = {
      {"composite",
       {"composite", "2000,2001"},
       {"lon,lat,mean,years", "10,0,2.0000,1", "20,0,4.0000,1"}},
      {"mean weighted",
       {"mean", "--weighted"},
       {"year,cells,weight,mean", "2000,1,1.0000,4.0000", "2001,1,1.0000,2.0000"}},
      {"area",
       {"area"},
       {"year,cells,below,fraction,count_fraction", "2000,1,0,0.000000,0.000000",
        "2001,1,0,0.000000,0.000000"}},
  };
  ProgramRun folder;
  folder.addFile("Gridharvest.out", table({2000, 2001}, {"10.0 0.0 NaN 2.0", "20.0 0.0 4.0 NaN"}));
  for (const CommandCase& c : cases) {
    const RunResult result = stats(folder, c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.errors;
    EXPECT_EQ(result.console, csv(c.expected)) << c.what;
  }
}

// 1990 to 1999. Cell 1 on the equator (weight 1) has a value every year but 1994; cell 2 at
// 60N (weight 0.5) only in 1992 (-3) and 1995 (-5). The regional average, the mean of the
// cells with a value:
//   1990 -1.5, 1991 -2, 1992 -0.5, 1993 -1, 1994 none, 1995 -4, 1996 -1, 1997 1.5, 1998 -1.5,
//   1999 -2.5;
// the drought area index (the weighted share strictly below -1):
//   1990 1, 1991 1, 1992 0.5 / 1.5, 1993 0, 1994 none, 1995 1, 1996 0, 1997 0, 1998 1, 1999 1.
const std::vector<int> DECADE = {1990, 1991, 1992, 1993, 1994, 1995, 1996, 1997, 1998, 1999};
const std::string DECADE_TABLE =
    table(DECADE, {"0.0 0.0 -1.5 -2.0 2.0 -1.0 -99.999 -3.0 -1.0 1.5 -1.5 -2.5",
                   "5.0 60.0 -99.999 -99.999 -3 -99.999 -99.999 -5 -99.999 -99.999 -99.999 "
                   "-99.999"});

TEST(StatsCommands, FindEventsAndRankYearsAsWorkedOutByHand) {
  const CommandCase cases[] = {
      // Runs at or below -1: 1995-1996 (3 + 0), 1998-1999 (0.5 + 1.5), 1990-1991 (0.5 + 1),
      // 1993 alone at -1 (0); 1992's -0.5 ends the first run.
      {"events of the average",
       {"events"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1995,1996,2,3.0000,1.5000,1995,-4.0000", "1998,1999,2,2.0000,1.0000,1999,-2.5000",
        "1990,1991,2,1.5000,0.7500,1991,-2.0000", "1993,1993,1,0.0000,0.0000,1993,-1.0000"}},
      {"events below -2.5",
       {"events", "--below", "-2.5", "--min-years", "1"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1995,1995,1,1.5000,1.5000,1995,-4.0000", "1999,1999,1,0.0000,0.0000,1999,-2.5000"}},
      // Only 1992 and 1995 have both cells.
      {"events of years with 2 cells",
       {"events", "--min-cells", "2"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1995,1995,1,3.0000,3.0000,1995,-4.0000"}},
      // The index at or above 0.3: 1990-1992 (0.7 + 0.7 + 1/30), 1998-1999 (2 x 0.7); 1995
      // is one year.
      {"events of the area",
       {"events", "--of", "area", "-m", "2"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1990,1992,3,1.433333,0.477778,1990,1.000000",
        "1998,1999,2,1.400000,0.700000,1998,1.000000"}},
      // The count share of 1992 is 0.5: 0.7 + 0.7 + 0.2.
      {"events of the count share",
       {"events", "--of", "area", "--unweighted", "-m", "2"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1990,1992,3,1.600000,0.533333,1990,1.000000",
        "1998,1999,2,1.400000,0.700000,1998,1.000000"}},
      // Driest: -4 (1995), -2.5 (1999), -2 (1991), -1.5 twice (1990 before 1998); wettest:
      // 1.5 (1997), -0.5 (1992). The empty 1994 is never ranked.
      {"rank",
       {"rank", "--driest", "5", "--wettest", "2"},
       {"rank,year,value,fraction", "1,1995,-4.0000,1.000000", "2,1999,-2.5000,1.000000",
        "3,1991,-2.0000,1.000000", "4,1990,-1.5000,1.000000", "5,1998,-1.5000,1.000000",
        "1,1997,1.5000,0.000000", "2,1992,-0.5000,0.333333"}},
      {"rank wettest only",
       {"rank", "--driest", "0", "--wettest", "1"},
       {"rank,year,value,fraction", "1,1997,1.5000,0.000000"}},
      {"rank of years with 2 cells",
       {"rank", "--driest", "5", "--wettest", "1", "--min-cells", "2"},
       {"rank,year,value,fraction", "1,1995,-4.0000,1.000000", "2,1992,-0.5000,0.333333",
        "1,1992,-0.5000,0.333333"}},
  };
  ProgramRun folder;
  folder.addFile("Gridharvest.out", DECADE_TABLE);
  for (const CommandCase& c : cases) {
    const RunResult result = stats(folder, c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.errors;
    EXPECT_EQ(result.console, csv(c.expected)) << c.what;
  }
}

// `cells` rows at latitude 0 and one at `latitude`, one year 2000: every value 0 but the
// first row's `first` and the second's `second`.
std::string equatorRows(int cells, const std::string& first, const std::string& second,
                        const std::string& latitude) {
  std::vector<std::string> rows;
  for (int cell = 0; cell < cells; ++cell) {
    rows.push_back("1.0 0.0 " + (cell == 0 ? first : cell == 1 ? second : std::string("0")));
  }
  rows.push_back("2.0 " + latitude + " 0");
  return table({2000}, rows);
}

// Each column at a tie of its decimals or beside one, where a number narrowed to single
// precision, or rounded half to even, or summed in another order, prints another last digit.
TEST(StatsCommands, PrintEachColumnFromItsDoubleAtItsTies) {
  const struct {
    const char* what;
    std::string table;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
  } cases[] = {
      // 1 of 128 cells below: 0.0078125 exactly, away from zero 0.007813 (to even 0.007812).
      {"fractions at a tie",
       equatorRows(127, "-2", "0", "0"),
       {"area"},
       {"year,cells,below,fraction,count_fraction", "2000,128,1,0.007813,0.007813"}},
      // The index of the same year as a series at or above 0: severity, intensity and peak
      // 0.0078125 each.
      {"area events at a tie",
       equatorRows(127, "-2", "0", "0"),
       {"events", "--of", "area", "-t", "0"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "2000,2000,1,0.007813,0.007813,2000,0.007813"}},
      {"composite at a tie",
       table({2000, 2001}, {"1.0 0.0 0.0625 0", "2.0 0.0 -0.0625 0"}),
       {"composite", "2000/2001"},
       {"lon,lat,mean,years", "1,0,0.0313,2", "2,0,-0.0313,2"}},
      // Two years at -1.03125: distances 0.03125, severity 0.0625, intensity 0.03125 -> 0.0313,
      // peak -1.0313 (to even 0.0312 and -1.0312).
      {"events at ties",
       table({2000, 2001}, {"1.0 0.0 -1.03125 -1.03125"}),
       {"events"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "2000,2001,2,0.0625,0.0313,2000,-1.0313"}},
      {"rank at a tie",
       table({2000, 2001}, {"1.0 0.0 -1.03125 -1.03125"}),
       {"rank", "--driest", "2", "--wettest", "0"},
       {"rank,year,value,fraction", "1,2000,-1.0313,1.000000", "2,2001,-1.0313,1.000000"}},
      // 8202 weights of 1 and cos 30 = 0.8660254037844...: 8202.8660; in single precision
      // the sum is 8202.86621094 and would print 8202.8662.
      {"weight beyond single precision",
       equatorRows(8202, "0", "0", "30.0"),
       {"mean", "--weighted"},
       {"year,cells,weight,mean", "2000,8203,8202.8660,0.0000"}},
      // (0.0625 + 0 + 0) / 2 over the equator's weights of 1 and the pole's 0: 0.03125
      // exactly, away from zero 0.0313 (to even 0.0312).
      {"mean at a tie",
       equatorRows(2, "0.0625", "0", "90.0"),
       {"mean", "--weighted"},
       {"year,cells,weight,mean", "2000,3,2.0000,0.0313"}},
      {"negative mean at a tie",
       equatorRows(2, "-0.0625", "0", "90.0"),
       {"mean", "--weighted"},
       {"year,cells,weight,mean", "2000,3,2.0000,-0.0313"}},
      // (-3 + 0.0003) / 2 = -1.49984999999288 in double; single precision makes it
      // -1.49985003 and would print -1.4999.
      {"average beside a tie",
       table({2000}, {"1.0 0.0 -3.0", "2.0 0.0 0.0003"}),
       {"rank", "--wettest", "0"},
       {"rank,year,value,fraction", "1,2000,-1.4998,0.500000"}},
      // (-0.49992 - 0.5) / 2 = -0.49996000528: the average file would hold -0.5000, but the
      // mean is above -0.5 and no year of a run. A mean of values written as -0.5 is at it.
      {"average just above the threshold",
       table({2000, 2001}, {"1.0 0.0 -0.49992 -0.5", "2.0 0.0 -0.5 -0.5"}),
       {"events", "-t", "-0.5"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "2001,2001,1,0.0000,0.0000,2001,-0.5000"}},
      // Two runs of the same three averages in opposite orders (-1.9333, -2.4333, -1.5667,
      // each of three cells): added in the order of their years the distances past -1 sum to
      // 2.933333357175191 and 2.933333357175192, and the later run would come first.
      {"equal severities in another order of years",
       table({1990, 1991, 1992, 1993, 1994, 1995, 1996},
             {"1.0 0.0 -1.2 -2.9 -1.5 0 -1.5 -2.9 -1.2", "2.0 0.0 -2.8 -2.8 -2.0 0 -2.0 -2.8 -2.8",
              "3.0 0.0 -1.8 -1.6 -1.2 0 -1.2 -1.6 -1.8"}),
       {"events"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1990,1992,3,2.9333,0.9778,1991,-2.4333", "1994,1996,3,2.9333,0.9778,1995,-2.4333"}},
  };
  for (const auto& c : cases) {
    ProgramRun folder;
    folder.addFile("Gridharvest.out", c.table);
    const RunResult result = stats(folder, c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.errors;
    EXPECT_EQ(result.console, csv(c.expected)) << c.what;
  }
}

// 1900 to 1919. Cell 1 holds 1 to 20; cell 2 holds 2.5 to 18.5 around 10.5 and 10, 11, 10.5
// in 1917-1919; cell 3 is cell 1 without 1918.
std::string twentyYears() {
  std::vector<int> years;
  std::string one = "1.0 1.0";
  std::string two = "2.0 1.0";
  std::string three = "3.0 1.0";
  const double others[] = {2.5,  3.5,  4.5,  5.5,  6.5,  7.5,  8.5,  9.5, 10.5, 11.5,
                           12.5, 13.5, 14.5, 15.5, 16.5, 17.5, 18.5, 10,  11,   10.5};
  for (int i = 0; i < 20; ++i) {
    years.push_back(1900 + i);
    addItem(one, std::to_string(i + 1));
    addItem(two, std::to_string(others[i]));
    addItem(three, i == 18 ? std::string("-99.999") : std::to_string(i + 1));
  }
  return table(years, {one, two, three});
}

// The column `name` of a composite's CSV, by row.
std::vector<std::string> column(const std::string& output, const std::string& name) {
  std::vector<std::vector<std::string>> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find("\r\n", start);
    std::vector<std::string> fields;
    std::size_t from = start;
    while (true) {
      const std::size_t comma = output.find(',', from);
      if (comma == std::string::npos || comma > end) break;
      fields.push_back(output.substr(from, comma - from));
      from = comma + 1;
    }
    fields.push_back(output.substr(from, end - from));
    lines.push_back(fields);
    start = end + 2;
  }
  std::vector<std::string> values;
  if (lines.empty()) return values;
  const auto at = std::find(lines[0].begin(), lines[0].end(), name);
  if (at == lines[0].end()) return values;
  const std::size_t index = static_cast<std::size_t>(at - lines[0].begin());
  for (std::size_t i = 1; i < lines.size(); ++i) values.push_back(lines[i].at(index));
  return values;
}
std::vector<std::string> pColumn(const std::string& output) { return column(output, "p"); }

TEST(StatsComposite, MonteCarloGivesExtremeCompositesSmallPAndMeanOnesOne) {
  ProgramRun folder;
  folder.addFile("Gridharvest.out", twentyYears());
  const RunResult result =
      stats(folder, {"composite", "1917/1919", "--test", "2000", "--null", "years"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const std::vector<std::string> p = pColumn(result.console);
  ASSERT_EQ(p.size(), 3u);
  // Cell 1: 18, 19, 20 is the highest of C(20,3) = 1140 draws, and 1, 2, 3 as far the other
  // way: p is (2000 * 2/1140 + 1)/2001 = 0.0022 in expectation.
  EXPECT_LT(std::stod(p[0]), 0.01) << result.console;
  // Cell 2: the composite is the cell's mean, so every draw is at least as far from it.
  EXPECT_EQ(p[1], "1.000000");
  // Cell 3: 18 and 20 of 19 values, mean 19 against 10.42: few pairs are as far.
  EXPECT_LT(std::stod(p[2]), 0.05);
  EXPECT_NE(result.console.find("\r\n3,1,19.0000,2,"), std::string::npos) << result.console;

  // Two disjoint groups: the labels of 1, 2, 3 and 18, 19, 20 shared out anew, 2 of the
  // C(6,3) = 20 ways as far apart: p is (1000 * 0.1 + 1)/1001 in expectation, 0.0095 its
  // standard deviation.
  const RunResult against = stats(folder, {"composite", "1900/1902", "--against", "1917/1919",
                                           "--test", "1000", "--null", "years"});
  ASSERT_EQ(against.exitStatus, 0) << against.errors;
  EXPECT_NEAR(std::stod(pColumn(against.console)[0]), 0.1, 0.03) << against.console;
}

// 300 cells over 30 years of made-up values: enough rows for two threads to split them.
std::string manyCells() {
  std::vector<int> years;
  for (int i = 0; i < 30; ++i) years.push_back(1950 + i);
  std::vector<std::string> rows;
  unsigned state = 12345;
  for (int cell = 0; cell < 300; ++cell) {
    std::string row = std::to_string(cell % 20) + " " + std::to_string(cell / 20);
    for (int i = 0; i < 30; ++i) {
      state = state * 1103515245u + 12345u;
      addItem(row, (state >> 16) % 9 == 0 ? std::string("-99.999")
                                          : std::to_string(int((state >> 16) % 800) / 100.0 - 4));
    }
    rows.push_back(row);
  }
  return table(years, rows);
}

TEST(StatsComposite, MonteCarloIsTheSameForAnyThreadCountAndForOneSeed) {
  ProgramRun folder;
  folder.addFile("Gridharvest.out", manyCells());
  // 5 draws of the 15 offsets of the shift null, or of the years: random draws either way.
  for (const char* null : {"shift", "years"}) {
    const std::vector<std::string> arguments = {
        "composite", "1955,1960/1963,1970", "--test", "5", "--seed", "7", "--null", null};
    folder.setVariable("GRIDHARVEST_THREADS", "1");
    const RunResult one = stats(folder, arguments);
    const RunResult again = stats(folder, arguments);
    folder.setVariable("GRIDHARVEST_THREADS", "2");
    const RunResult two = stats(folder, arguments);
    std::vector<std::string> otherSeed = arguments;
    otherSeed[5] = "8";
    const RunResult other = stats(folder, otherSeed);
    ASSERT_EQ(one.exitStatus, 0) << one.errors;
    EXPECT_EQ(pColumn(one.console).size(), 300u) << null;
    EXPECT_EQ(two.console, one.console) << null;
    EXPECT_EQ(again.console, one.console) << null;
    EXPECT_NE(other.console, one.console) << null;  // the seed does choose the draws
  }
}

// A random draw's p is (k + 1)/(N + 1): with 9 draws a multiple of 0.1 from 0.1 (no draw as far
// as the composite) to 1, never 0.
TEST(StatsComposite, RandomDrawsCountTheObservedCompositeAmongThem) {
  ProgramRun folder;
  folder.addFile("Gridharvest.out", manyCells());
  for (const char* null : {"shift", "years"}) {
    const RunResult result =
        stats(folder, {"composite", "1955,1960/1963,1970", "--test", "9", "--null", null});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    std::map<std::string, int> seen;
    for (const std::string& p : pColumn(result.console)) ++seen[p];
    for (const auto& [p, times] : seen) {
      const double tenths = std::stod(p) * 10;
      EXPECT_TRUE(p.empty() ||
                  (tenths >= 1 && tenths <= 10 && p.size() == 8 && p.substr(3) == "00000"))
          << null << ": p " << p;
    }
    EXPECT_GT(seen["0.100000"], 0) << null;
  }
}

// Six years, every offset of the shift null enumerated (1000 draws allowed), p = k/N worked out
// by hand. The rows: a rising record; the same with 2002 missing; the record starting in 2001;
// values out of order; values whose decimals tie where their single-precision sums do not.
const std::string SIX_YEARS =
    table({2000, 2001, 2002, 2003, 2004, 2005},
          {"0 0 1 2 3 4 5 6", "0 1 1 2 -99.999 4 5 6", "0 2 -99.999 1 2 3 4 5", "0 3 1 3 2 6 5 4",
           "0 4 -0.5 1.71 -0.6 1.8 -0.59 -1.8"});

struct ShiftCase {
  std::vector<std::string> arguments;
  std::vector<std::string> p;
  std::vector<std::string> q;
};

TEST(StatsComposite, ShiftNullEnumeratesEveryOffsetOnce) {
  const ShiftCase cases[] = {
      // 2000/2001 at offsets 0 to 4 of row 1: means 1.5 to 5.5 about 3.5, 2 of 5 as far. Row 2:
      // 1.5, 2 (2002 missing), 4, 4.5, 5.5 about 3.6. Row 3: the composite of 2001 alone (1),
      // then 1.5 to 4.5 inside the record, about 3. Row 4: 2, 2.5, 4, 5.5, 4.5 about 3.5.
      // Row 5: 0.605, 0.555, 0.6, 0.605, -1.195 about 0.02/6: offset 3 ties the composite in
      // decimals, not in float sums; a tie tolerance of 1e-9 missed it and gave 0.4.
      {{"2000/2001"},
       {"0.400000", "0.200000", "0.200000", "0.400000", "0.600000"},
       {"0.500000", "0.500000", "0.500000", "0.500000", "0.600000"}},
      // The gap kept: 2000,2002 at offsets 0 to 3. Row 2: 1 (2002 missing), 3, 5, 5 about
      // 3.6. Row 3: 2 (2000 missing), then 2, 3, 4 about 3. Row 5: -0.55, 1.755, -0.595, 0.
      {{"2000,2002"},
       {"0.500000", "0.250000", "0.750000", "0.250000", "0.750000"},
       {"0.750000", "0.625000", "0.750000", "0.625000", "0.750000"}},
      // Both patterns moved together, offsets -1 to 2 (0 to 2 in row 3): rows 1 and 3 differ
      // by 2 at every offset; row 2 has no composite of 2000 or 2002 at -1 and 1. Row 4: 1-2,
      // 3-6, 2-5, 6-4. Row 5: 0.1, -0.09, -0.01, 3.6.
      {{"2001", "--against", "2003"},
       {"1.000000", "1.000000", "1.000000", "0.500000", "0.750000"},
       {"1.000000", "1.000000", "1.000000", "1.000000", "1.000000"}},
  };
  for (const ShiftCase& c : cases) {
    ProgramRun folder;
    folder.addFile("Gridharvest.out", SIX_YEARS);
    std::vector<std::string> arguments = {"composite"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"--test", "1000"});
    const RunResult result = stats(folder, arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(pColumn(result.console), c.p) << c.arguments[0];
    EXPECT_EQ(column(result.console, "q"), c.q) << c.arguments[0];
    EXPECT_EQ(result.errors,
              "gridharvest-stats: 0 of 5 cells significant at false discovery rate 0.10\n");
  }
}

// The count on the error stream is of the cells with q at most --fdr, among those with a p.
TEST(StatsComposite, CountsTheCellsSignificantAtTheFalseDiscoveryRate) {
  ProgramRun folder;
  folder.addFile("Gridharvest.out", SIX_YEARS);
  // q of 2000,2002: 0.625 in rows 2 and 4, 0.75 in the others.
  const struct {
    const char* fdr;
    const char* message;
  } cases[] = {
      {"0.625", "2 of 5 cells significant at false discovery rate 0.625"},
      {"0.62", "0 of 5 cells significant at false discovery rate 0.62"},
      {"0.75", "5 of 5 cells significant at false discovery rate 0.75"},
  };
  for (const auto& c : cases) {
    const RunResult result =
        stats(folder, {"composite", "2000,2002", "--test", "99", "--fdr", c.fdr});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors, std::string("gridharvest-stats: ") + c.message + "\n");
  }
}

struct RefusalCase {
  const char* what;
  std::vector<std::string> arguments;
  int status;
  const char* message;  // a part of the one line on the error stream
};

TEST(StatsRefusals, ReportAndWriteNothing) {
  const RefusalCase cases[] = {
      {"no command", {}, 2, "no command given"},
      {"unknown command", {"median"}, 2, "unknown command 'median'"},
      {"unknown option", {"area", "--threshold", "1"}, 2, "unknown option '--threshold'"},
      {"option of another command", {"area", "--driest", "3"}, 2, "unknown option '--driest'"},
      {"no years", {"composite"}, 2, "composite needs YEARS"},
      {"malformed years", {"composite", "2000,20x1"}, 2, "'20x1' in YEARS: not a year or a range"},
      {"reversed years", {"composite", "2003/2001"}, 2, "'2003/2001' in YEARS: the first year"},
      {"old range",
       {"composite", "1950-1956"},
       2,
       "'1950-1956' in YEARS: a range is written FIRST/LAST: 1950/1956"},
      {"malformed against", {"composite", "2000", "--against", "a"}, 2, "'a' in --against: not"},
      {"years given twice", {"composite", "2000", "2001"}, 2, "unexpected argument '2001'"},
      {"option given twice", {"area", "-t", "-1", "--below", "-2"}, 2, "'--below' given twice"},
      {"output given twice", {"area", "-o", "a.csv", "--output", "b.csv"}, 2, "given twice"},
      {"missing folder", {"area", "-d", "nowhere"}, 1, "cannot open 'nowhere/Gridharvest.out'"},
      {"years not in the table", {"composite", "1999/2001,2007"}, 1, "has no year 1999, 2007"},
      {"against not in the table",
       {"composite", "2000", "--against", "1990"},
       1,
       "--against: 'Gridharvest.out' has no year 1990"},
      {"overlapping groups to test",
       {"composite", "2000/2002", "--against", "2002", "--test", "9", "--null", "years"},
       2,
       "share 2002"},
      {"unknown null",
       {"composite", "2000", "--test", "9", "--null", "blocks"},
       2,
       "--null takes shift or years, not 'blocks'"},
      {"null without draws",
       {"composite", "2000", "--null", "years"},
       2,
       "--null needs --test DRAWS"},
      {"fdr without draws", {"composite", "2000", "--fdr", "0.05"}, 2, "--fdr needs --test DRAWS"},
      {"fdr 0", {"composite", "2000", "--test", "9", "--fdr", "0"}, 2, "--fdr: a false discovery"},
      {"fdr 1", {"composite", "2000", "--test", "9", "--fdr", "1"}, 2, "--fdr: a false discovery"},
      {"fdr not a number", {"composite", "2000", "--test", "9", "--fdr", "tenth"}, 2, "--fdr"},
      {"draws not a count", {"composite", "2000", "--test", "many"}, 2, "--test"},
      {"no draws", {"composite", "2000", "--test", "0"}, 2, "--test"},
      {"negative seed", {"composite", "2000", "--seed", "-1"}, 2, "--seed"},
      {"threshold not a number", {"area", "--below", "dry"}, 2, "--below takes a number"},
      {"threshold infinite", {"area", "--below", "inf"}, 2, "--below"},
      {"area fraction past 1", {"events", "--of", "area", "--below", "1.5"}, 2, "--below"},
      {"series unknown", {"events", "--of", "cells"}, 2, "--of takes average or area"},
      {"min years 0", {"events", "--min-years", "0"}, 2, "--min-years"},
      {"driest negative", {"rank", "--driest", "-2"}, 2, "--driest"},
      {"mean unweighted", {"mean"}, 2, "mean needs --weighted"},
      {"min cells 0", {"mean", "--weighted", "--min-cells", "0"}, 2, "--min-cells"},
      {"frame on the output",
       {"composite", "2000", "-f", "a.csv", "-o", "a.csv"},
       2,
       "--frame needs a file of its own"},
      {"existing output", {"area", "-o", "kept.csv"}, 1, "kept.csv"},
      {"min cells 0", {"area", "--min-cells", "0"}, 2, "--min-cells"},
      {"weighted area", {"area", "--weighted"}, 2, "area is weighted by the cosine of latitude"},
      {"unweighted average",
       {"events", "--unweighted"},
       2,
       "--unweighted is a share of the area: it needs --of area"},
  };
  for (const RefusalCase& c : cases) {
    ProgramRun folder;
    folder.addFile("Gridharvest.out", SMALL);
    folder.addFile("kept.csv", "mine\n");
    const RunResult result = stats(folder, c.arguments);
    EXPECT_EQ(result.exitStatus, c.status) << c.what;
    EXPECT_EQ(result.errors.rfind("gridharvest-stats: ", 0), 0u) << c.what << ": " << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.what << ": " << result.errors;
    EXPECT_EQ(result.console, "") << c.what;
    EXPECT_EQ(result.files.size(), 2u) << c.what;
    EXPECT_EQ(result.files.at("kept.csv"), "mine\n") << c.what;
  }
}

TEST(StatsRefusals, NameTheFileAndLineOfAMissingOrDamagedTable) {
  const struct {
    const char* what;
    const char* table;  // nullptr: no table
    const char* message;
  } cases[] = {
      {"no table", nullptr, "cannot open 'Gridharvest.out'"},
      {"damaged count", " nrows = lots\n", "'Gridharvest.out' line 1"},
      {"damaged item", " nrows =      1\n ncols =      3\n lon lat 2000\n1.0 2.0 x\n",
       "'Gridharvest.out' line 4: an item that is not a number"},
  };
  for (const auto& c : cases) {
    ProgramRun folder;
    if (c.table) folder.addFile("Gridharvest.out", c.table);
    const RunResult result = stats(folder, {"area", "-o", "area.csv"});
    EXPECT_EQ(result.exitStatus, 1) << c.what;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.what << ": " << result.errors;
    EXPECT_EQ(result.files.count("area.csv"), 0u) << c.what;
  }
}

TEST(StatsOutputs, WriteFilesReplacingOnlyWithForce) {
  ProgramRun folder;
  folder.addFile("Gridharvest.out", SMALL);
  folder.addFile("area.csv", "old\n");
  const RunResult forced = stats(folder, {"area", "-o", "area.csv", "--force"});
  EXPECT_EQ(forced.exitStatus, 0) << forced.errors;
  EXPECT_EQ(forced.console, "");
  EXPECT_EQ(
      forced.files.at("area.csv").rfind("year,cells,below,fraction,count_fraction\r\n2000,3,2,", 0),
      0u);
  const RunResult frame =
      stats(folder, {"composite", "2000,2002", "-o", "c.csv", "--frame", "c.xyz"});
  EXPECT_EQ(frame.exitStatus, 0) << frame.errors;
  // The frame as the export writes a year's: the cells with a value, 9 columns a number.
  EXPECT_EQ(frame.files.at("c.xyz"),
            " #Lon\tLat\tPDSI\n"
            "  10.0000\t   0.0000\t   2.0000\n"
            "  20.0000\t  60.0000\t  -3.0000\n"
            "  30.0000\t  90.0000\t  -3.0000\n");
}

TEST(StatsOutputs, ReadTheRunInTheFolderOfDirBeforeOrAfterTheCommand) {
  ProgramRun folder;
  folder.addFile("run/Gridharvest.out", SMALL);
  const std::string area =
      csv({"year,cells,below,count_fraction", "2000,3,2,0.666667", "2001,2,1,0.500000",
           "2002,2,1,0.500000", "2003,2,0,0.000000", "2004,2,1,0.500000", "2005,1,0,0.000000"});
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"area", "-d", "run", "--unweighted"},
        {"-d", "run", "area", "--unweighted"},
        {"--dir=run", "area", "--unweighted"},
        {"area", "--unweighted", "--dir", "run/"}}) {
    const RunResult result = stats(folder, arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments[0] << ": " << result.errors;
    EXPECT_EQ(result.console, area) << arguments[0];
  }
  const RunResult ranked = stats(folder, {"rank", "--driest", "1", "--wettest", "0", "-d", "run"});
  // The mean of 1, -3 and -2, -4 / 3.
  EXPECT_EQ(ranked.console, csv({"rank,year,value,fraction", "1,2000,-1.3333,0.333333"}));
}

TEST(StatsOutputs, HelpAndVersion) {
  ProgramRun folder;
  const RunResult help = stats(folder, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* named : {"usage: gridharvest-stats composite YEARS",
                            "--against",
                            "--test DRAWS",
                            "--seed",
                            "--null shift",
                            "--null years",
                            "Right only for isolated years",
                            "--fdr ALPHA",
                            "-f, --frame",
                            "area",
                            "-t, --below",
                            "--weighted",
                            "--unweighted",
                            "--min-cells",
                            "Cook et al. 2004",
                            "events",
                            "-m, --min-years",
                            "rank",
                            "mean",
                            "-d, --dir",
                            "-o, --output",
                            "1934,1950/1956,1988",
                            "Gridharvest.out",
                            "Gridharvest.ave",
                            "Exit status"}) {
    EXPECT_NE(help.console.find(named), std::string::npos) << named;
  }
  EXPECT_EQ(stats(folder, {"-h"}).console, help.console);
  EXPECT_EQ(stats(folder, {"area", "--help"}).console, help.console);
  const RunResult version = stats(folder, {"--version"});
  EXPECT_EQ(version.console, "gridharvest-stats " GRIDHARVEST_VERSION "\n");
}

// The whole globe of the sample atlas, every year, frames exported without symbol sizes.
constexpr char kWholeRun[] =
    "grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n90.0\n-90.0\n180.0\n-180.0\nt\nn\n1\n2\n\n";

TEST(StatsRoundTrip, ReadsTheFilesOfARealRun) {
  ProgramRun folder;
  folder.addSampleAtlas();
  const RunResult run = folder.run(kWholeRun);
  ASSERT_EQ(run.exitStatus, 0) << run.console;
  const std::string& extract = run.files.at("Gridharvest.out");
  int rows = 0;
  ASSERT_EQ(std::sscanf(extract.c_str(), " nrows = %d", &rows), 1);
  ASSERT_GT(rows, 1);
  // Pick the first year whose frame the run wrote.
  std::string year;
  for (const auto& [name, content] : run.files) {
    if (name.ends_with(".xyz")) {
      year = name.substr(0, name.size() - 4);
      break;
    }
  }
  ASSERT_FALSE(year.empty());

  // A composite of one year is that year: its frame is the export's frame byte for byte.
  const RunResult one = stats(folder, {"composite", year, "--frame", "composite.xyz"});
  ASSERT_EQ(one.exitStatus, 0) << one.errors;
  EXPECT_EQ(one.files.at("composite.xyz"), run.files.at(year + ".xyz"));

  // Every cell is counted once per year: the cells of a year are the frame's lines.
  const RunResult area = stats(folder, {"area"});
  ASSERT_EQ(area.exitStatus, 0) << area.errors;
  const std::string& frame = run.files.at(year + ".xyz");
  const long frameCells = std::count(frame.begin(), frame.end(), '\n') - 1;
  EXPECT_NE(area.console.find("\r\n" + year + "," + std::to_string(frameCells) + ","),
            std::string::npos)
      << area.console.substr(0, 300);

  // The mean rank works out from the table is the run's own average, which holds it to 4
  // decimals: the lowest mean of the average file ranks first, with that value.
  const std::string& averageFile = run.files.at("Gridharvest.ave");
  int driestYear = 0;
  double lowest = 1e9;
  for (std::size_t at = averageFile.find('\n') + 1; at < averageFile.size();
       at = averageFile.find('\n', at) + 1) {
    int lineYear = 0;
    double mean = 0;
    ASSERT_EQ(std::sscanf(averageFile.c_str() + at, "%d %lf", &lineYear, &mean), 2);
    if (mean != -99.999 && mean < lowest) lowest = mean, driestYear = lineYear;
  }
  const RunResult rank = stats(folder, {"rank", "--driest", "1", "--wettest", "0"});
  int rankedYear = 0;
  double rankedValue = 0;
  ASSERT_EQ(std::sscanf(rank.console.c_str(), "rank,year,value,fraction\r\n1,%d,%lf", &rankedYear,
                        &rankedValue),
            2)
      << rank.console;
  EXPECT_EQ(rankedYear, driestYear);
  EXPECT_NEAR(rankedValue, lowest, 1.0001e-4);

  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"events", "-o", "events.csv"},
                                             {"rank", "-o", "rank.csv"},
                                             {"mean", "--weighted", "-o", "mean.csv"}}) {
    const RunResult result = stats(folder, arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments[0] << ": " << result.errors;
    EXPECT_EQ(result.files.count(arguments.back()), 1u) << arguments[0];
  }
}

}  // namespace
}  // namespace gridharvest::testing
