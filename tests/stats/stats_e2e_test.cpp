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

// A regional average file: the mean position, then a year in 5 columns, a TAB and the mean in
// 10 columns with 4 decimals.
std::string average(const std::vector<int>& years, const std::vector<double>& means,
                    const char* position = "  10.0000  20.0000") {
  std::string text = std::string(position) + "\n";
  for (std::size_t i = 0; i < years.size(); ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%5d\t%10.4f\n", years[i], means[i]);
    text += line;
  }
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
      // Below -2 (a value of -2 counts); weights 1, 0.5, 0 for the cells with a value:
      // 2000: 1, -3, -2 -> 2 of 3; weighted (0.5 + 0) / 1.5. 2002: 3, -4 (pole) -> 1 of 2,
      // weighted 0 / 1. 2005: the pole alone, weight 0 -> no weighted fraction.
      {"area weighted",
       {"area", "--weighted"},
       {"year,cells,below,fraction,weighted_fraction", "2000,3,2,0.666667,0.333333",
        "2001,2,1,0.500000,0.333333", "2002,2,1,0.500000,0.000000", "2003,2,0,0.000000,0.000000",
        "2004,2,1,0.500000,0.333333", "2005,1,0,0.000000,"}},
      {"area below -2.5",
       {"area", "-t", "-2.5"},
       {"year,cells,below,fraction", "2000,3,1,0.333333", "2001,2,0,0.000000", "2002,2,1,0.500000",
        "2003,2,0,0.000000", "2004,2,1,0.500000", "2005,1,0,0.000000"}},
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
      {"area", {"area"}, {"year,cells,below,fraction", "2000,1,0,0.000000", "2001,1,0,0.000000"}},
  };
  ProgramRun folder;
  folder.addFile("Gridharvest.out", table({2000, 2001}, {"10.0 0.0 NaN 2.0", "20.0 0.0 4.0 NaN"}));
  for (const CommandCase& c : cases) {
    const RunResult result = stats(folder, c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << c.what << ": " << result.errors;
    EXPECT_EQ(result.console, csv(c.expected)) << c.what;
  }
}

// 1990 to 1999. The average: a run from the first year, a year exactly at -2, a missing year,
// a run touching the last year. The table's two cells lie either side of the average's values,
// the average of the same run (their mean, at their mean position 2.5, 22.5), one cell at or
// below -2 in every year but 1994 (both missing), 1995 (both) and 1997 (none), so the area
// fraction at -2 is
//   1990 .5, 1991 .5, 1992 .5, 1993 .5, 1994 none, 1995 1, 1996 .5, 1997 0, 1998 .5, 1999 .5.
const std::vector<int> DECADE = {1990, 1991, 1992, 1993, 1994, 1995, 1996, 1997, 1998, 1999};
const std::string DECADE_TABLE =
    table(DECADE, {"0.0 0.0 -1.5 -1.0 4.5 -1.5 -99.999 -3.0 -1.5 1.5 -1.5 -1.5",
                   "5.0 45.0 -3.5 -5.0 -2.5 -2.5 -99.999 -5.0 -2.5 -0.5 -3.5 -5.5"});
const std::string DECADE_AVERAGE = average(
    DECADE, {-2.5, -3.0, 1.0, -2.0, -99.999, -4.0, -2.0, 0.5, -2.5, -3.5}, "  2.50000  22.5000");

TEST(StatsCommands, FindEventsAndRankYearsAsWorkedOutByHand) {
  const CommandCase cases[] = {
      // Runs at or below -2: 1995-1996 (2 + 0) and 1998-1999 (0.5 + 1.5) tie, the earlier
      // first; 1990-1991 (0.5 + 1); 1993 alone at -2 (0).
      {"events of the average",
       {"events"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1995,1996,2,2.0000,1.0000,1995,-4.0000", "1998,1999,2,2.0000,1.0000,1999,-3.5000",
        "1990,1991,2,1.5000,0.7500,1991,-3.0000", "1993,1993,1,0.0000,0.0000,1993,-2.0000"}},
      {"events of two years or more below -3",
       {"events", "--below", "-3", "--min-years", "1"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1995,1995,1,1.0000,1.0000,1995,-4.0000", "1999,1999,1,0.5000,0.5000,1999,-3.5000",
        "1991,1991,1,0.0000,0.0000,1991,-3.0000"}},
      // Area fraction at or above 0.3: 1995-1996 (0.7 + 0.2), 1990-1993 (4 x 0.2),
      // 1998-1999 (2 x 0.2).
      {"events of the area",
       {"events", "--of", "area", "-m", "2"},
       {"start,end,years,severity,intensity,peak_year,peak",
        "1995,1996,2,0.900000,0.450000,1995,1.000000",
        "1990,1993,4,0.800000,0.200000,1990,0.500000",
        "1998,1999,2,0.400000,0.200000,1998,0.500000"}},
      // Driest: -4 (1995), -3.5 (1999), -3 (1991), -2.5 twice (1990 before 1998); wettest:
      // 1 (1992), 0.5 (1997). The missing 1994 is never ranked.
      {"rank",
       {"rank", "--driest", "5", "--wettest", "2"},
       {"rank,year,value,fraction", "1,1995,-4.0000,1.000000", "2,1999,-3.5000,0.500000",
        "3,1991,-3.0000,0.500000", "4,1990,-2.5000,0.500000", "5,1998,-2.5000,0.500000",
        "1,1992,1.0000,0.500000", "2,1997,0.5000,0.000000"}},
      {"rank wettest only",
       {"rank", "--driest", "0", "--wettest", "1"},
       {"rank,year,value,fraction", "1,1992,1.0000,0.500000"}},
  };
  ProgramRun folder;
  folder.addFile("Gridharvest.out", DECADE_TABLE);
  folder.addFile("Gridharvest.ave", DECADE_AVERAGE);
  for (const CommandCase& c : cases) {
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

// The p column of a composite's CSV, by row.
std::vector<std::string> pColumn(const std::string& output) {
  std::vector<std::string> p;
  std::size_t start = output.find("\r\n") + 2;
  while (start < output.size()) {
    const std::size_t end = output.find("\r\n", start);
    const std::string line = output.substr(start, end - start);
    p.push_back(line.substr(line.rfind(',') + 1));
    start = end + 2;
  }
  return p;
}

TEST(StatsComposite, MonteCarloGivesExtremeCompositesSmallPAndMeanOnesOne) {
  ProgramRun folder;
  folder.addFile("Gridharvest.out", twentyYears());
  const RunResult result = stats(folder, {"composite", "1917/1919", "--test", "2000"});
  ASSERT_EQ(result.exitStatus, 0) << result.errors;
  const std::vector<std::string> p = pColumn(result.console);
  ASSERT_EQ(p.size(), 3u);
  // Cell 1: 18, 19, 20 is the highest of C(20,3) = 1140 draws, and 1, 2, 3 as far the other
  // way: p is 2/1140 = 0.0018 in expectation.
  EXPECT_LT(std::stod(p[0]), 0.01) << result.console;
  // Cell 2: the composite is the cell's mean, so every draw is at least as far from it.
  EXPECT_EQ(p[1], "1.000000");
  // Cell 3: 18 and 20 of 19 values, mean 19 against 10.42: few pairs are as far.
  EXPECT_LT(std::stod(p[2]), 0.05);
  EXPECT_NE(result.console.find("\r\n3,1,19.0000,2,"), std::string::npos) << result.console;

  // Two disjoint groups: 1900-1902 against 1917-1919 in cell 1 is the largest difference.
  const RunResult against =
      stats(folder, {"composite", "1900/1902", "--against", "1917/1919", "--test", "1000"});
  ASSERT_EQ(against.exitStatus, 0) << against.errors;
  EXPECT_LT(std::stod(pColumn(against.console)[0]), 0.01);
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
  const std::vector<std::string> arguments = {
      "composite", "1955,1960/1963,1970", "--test", "500", "--seed", "7"};
  folder.setVariable("GRIDHARVEST_THREADS", "1");
  const RunResult one = stats(folder, arguments);
  const RunResult again = stats(folder, arguments);
  folder.setVariable("GRIDHARVEST_THREADS", "2");
  const RunResult two = stats(folder, arguments);
  std::vector<std::string> otherSeed = arguments;
  otherSeed.back() = "8";
  const RunResult other = stats(folder, otherSeed);
  ASSERT_EQ(one.exitStatus, 0) << one.errors;
  EXPECT_EQ(pColumn(one.console).size(), 300u);
  EXPECT_EQ(two.console, one.console);
  EXPECT_EQ(again.console, one.console);
  EXPECT_NE(other.console, one.console);  // the seed does choose the draws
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
       {"composite", "2000/2002", "--against", "2002", "--test", "9"},
       2,
       "share 2002"},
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
      {"no average", {"rank"}, 1, "cannot open 'Gridharvest.ave'"},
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
  EXPECT_EQ(forced.files.at("area.csv").rfind("year,cells,below,fraction\r\n2000,3,2,", 0), 0u);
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
  // SMALL's means: 2000 (1 - 3 - 2) / 3, 2001 (2 - 2) / 2, ... at (25, 22.5).
  folder.addFile("run/Gridharvest.ave",
                 average({2000, 2001, 2002, 2003, 2004, 2005}, {-4.0 / 3, 0, -0.5, 1.5, 1.25, -1},
                         "  25.0000  22.5000"));
  const std::string area =
      csv({"year,cells,below,fraction", "2000,3,2,0.666667", "2001,2,1,0.500000",
           "2002,2,1,0.500000", "2003,2,0,0.000000", "2004,2,1,0.500000", "2005,1,0,0.000000"});
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"area", "-d", "run"},
                                                    {"-d", "run", "area"},
                                                    {"--dir=run", "area"},
                                                    {"area", "--dir", "run/"}}) {
    const RunResult result = stats(folder, arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments[0] << ": " << result.errors;
    EXPECT_EQ(result.console, area) << arguments[0];
  }
  const RunResult ranked = stats(folder, {"rank", "--driest", "1", "--wettest", "0", "-d", "run"});
  EXPECT_EQ(ranked.console, csv({"rank,year,value,fraction", "1,2000,-1.3333,0.666667"}));
}

TEST(StatsOutputs, HelpAndVersion) {
  ProgramRun folder;
  const RunResult help = stats(folder, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* named :
       {"usage: gridharvest-stats composite YEARS", "--against", "--test DRAWS", "--seed",
        "-f, --frame", "area", "-t, --below", "--weighted", "events", "-m, --min-years", "rank",
        "mean", "-d, --dir", "-o, --output", "1934,1950/1956,1988", "Gridharvest.out",
        "Gridharvest.ave", "Exit status"}) {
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
  const RunResult area = stats(folder, {"area", "--weighted"});
  ASSERT_EQ(area.exitStatus, 0) << area.errors;
  const std::string& frame = run.files.at(year + ".xyz");
  const long frameCells = std::count(frame.begin(), frame.end(), '\n') - 1;
  EXPECT_NE(area.console.find("\r\n" + year + "," + std::to_string(frameCells) + ","),
            std::string::npos)
      << area.console.substr(0, 300);

  // The average the run wrote is what rank reads: its lowest mean ranks first.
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
  EXPECT_EQ(
      rank.console.rfind("rank,year,value,fraction\r\n1," + std::to_string(driestYear) + ",", 0),
      0u)
      << rank.console;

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
