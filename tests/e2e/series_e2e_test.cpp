// Whole runs through the series steps: the extract table and the regional average for a window,
// an empty window, anomalies, missing values, duplicate cells and an empty selection, and the
// two ways the reconstruction file stops a run.
#include <gtest/gtest.h>

#include <string>

#include "testing/program_run.h"

namespace gridharvest::testing {
namespace {

const char* const GRID = "-105.25 35.75\n-100.00 40.00\n -95.50 45.25\n";

// Three cells, 1850 to 1854; cell 3 is missing in 1851 and 1852 and holds implied decimals in
// 1853; cell 1 is missing in 1854. Blank lines at the end of the file are no records.
const char* const RECONSTRUCTION =
    " YEAR  cell1   cell2   cell3\n"
    " 1850   1.000   2.000   0.500\n"
    " 1851   2.000   4.000 -99.999\n"
    " 1852   3.000   6.000 -99.999\n"
    " 1853   5.000  10.000    1234\n"
    " 1854 -99.999   0.000  -2.250\n"
    "\n"
    "   \n";

const char* const WINDOW_QUESTION =
    "\n Do you want to confine the time span of \n"
    " extracted gridcell data to a specific interval?\n"
    " (eg.,1492-2000)? [y]es   [n]o :> ";

// Region mode over the whole globe (or the given latitudes), no export.
std::string regionRun(const std::string& anomalies, const std::string& window,
                      const std::string& latitudes = "90.0\n-90.0\n") {
  return "grid.txt\n1\nrecon.txt\n1\n0\n1\n" + anomalies + latitudes + "180.0\n-180.0\nT\n" +
         window + "3\n\n";
}

RunResult runOn(const std::string& reconstruction, const std::string& answers) {
  ProgramRun run;
  run.addFile("grid.txt", GRID);
  run.addFile("recon.txt", reconstruction);
  return run.run(answers);
}

struct OutputCase {
  const char* what;
  std::string answers;
  const char* table;
  const char* average;
};

TEST(SeriesRun, WritesTheExtractTableAndTheRegionalAverage) {
  const OutputCase cases[] = {
      {"window 1851 to 1853", regionRun("f\n", "y\n1851,1853\n"),
       " nrows =      3\n ncols =      5\n lon  lat   1851  1852  1853\n"
       "  -105.250  35.7500  2.00000  3.00000  5.00000\n"
       "  -100.000  40.0000  4.00000  6.00000  10.0000\n"
       "  -95.5000  45.2500 -99.9990 -99.9990  1.23400\n",
       "  -100.250  40.3333\n"
       " 1851\t    3.0000\n"
       " 1852\t    4.5000\n"
       " 1853\t    5.4113\n"},
      {"empty window", regionRun("f\n", "Y\n1900,1800\n"),
       " nrows =      3\n ncols =      2\n lon  lat \n"
       "  -105.250  35.7500\n  -100.000  40.0000\n  -95.5000  45.2500\n",
       "  -100.250  40.3333\n"},
      // Cells 1 and 2 have the means 2 and 4 and the deviations 1 and 2 over 1850 to 1852;
      // cell 3 has a single value there and keeps its values after the pause.
      {"anomalies over 1850 to 1852", regionRun("t\n1850\n1852\n", "n\n\n"),
       " nrows =      3\n ncols =      7\n lon  lat   1850  1851  1852  1853  1854\n"
       "  -105.250  35.7500 -1.00000  0.000000  1.00000  3.00000 -99.9990\n"
       "  -100.000  40.0000 -1.00000  0.000000  1.00000  3.00000 -2.00000\n"
       "  -95.5000  45.2500  0.500000 -99.9990 -99.9990  1.23400 -2.25000\n",
       "  -100.250  40.3333\n"
       " 1850\t   -0.5000\n"
       " 1851\t    0.0000\n"
       " 1852\t    1.0000\n"
       " 1853\t    2.4113\n"
       " 1854\t   -2.1250\n"},
      {"empty selection", regionRun("f\n", "n\n", "10.0\n5.0\n"),
       " nrows =      0\n ncols =      7\n lon  lat   1850  1851  1852  1853  1854\n",
       "  -99.9990 -99.9990\n"
       " 1850\t  -99.9990\n"
       " 1851\t  -99.9990\n"
       " 1852\t  -99.9990\n"
       " 1853\t  -99.9990\n"
       " 1854\t  -99.9990\n"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult result = runOn(RECONSTRUCTION, c.answers);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.files["Gridharvest.out"], c.table);
    EXPECT_EQ(result.files["Gridharvest.ave"], c.average);
    EXPECT_NE(result.console.find(WINDOW_QUESTION), std::string::npos);
  }
}

TEST(SeriesRun, ACellNearestToTwoSitesIsConvertedOnceAndCountsTwice) {
  ProgramRun run;
  run.addFile("grid.txt", GRID);
  run.addFile("recon.txt", RECONSTRUCTION);
  // The preview shows four lines of the site file, so it needs at least four.
  run.addFile("sites.txt", "longitude latitude\n----\n-105.0 35.5\n-105.5 36.0\n");
  // Proximity mode, NADA; the anomaly period 1850 holds a single value of cell 1: one pause,
  // and the values stay as read. A second conversion would pause again and take the export
  // answer as its Return.
  RunResult result =
      run.run("grid.txt\n1\nrecon.txt\n1\n0\n2\nt\n1850\n1850\nsites.txt\n2\n1\nn\n\n3\n\n");
  EXPECT_EQ(result.exitStatus, 0);
  const std::string pause = " N MUST BE AT LEAST 2\n";
  const std::size_t at = result.console.find(pause);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(result.console.find(pause, at + 1), std::string::npos);
  const std::string row = "  -105.250  35.7500  1.00000  2.00000  3.00000  5.00000 -99.9990\n";
  EXPECT_EQ(
      result.files["Gridharvest.out"],
      " nrows =      2\n ncols =      7\n lon  lat   1850  1851  1852  1853  1854\n" + row + row);
  EXPECT_EQ(result.files["Gridharvest.ave"],
            "  -105.250  35.7500\n 1850\t    1.0000\n 1851\t    2.0000\n 1852\t    3.0000\n"
            " 1853\t    5.0000\n 1854\t  -99.9990\n");
}

TEST(SeriesRun, ABlankLineBetweenRecordsIsAYearZeroOfZeros) {
  RunResult result =
      runOn(" YEAR\n 1850   1.000   2.000   3.000\n\n 1852   4.000\n\n", regionRun("f\n", "n\n"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.files["Gridharvest.out"],
            " nrows =      3\n ncols =      5\n lon  lat   1850  0  1852\n"
            "  -105.250  35.7500  1.00000  0.000000  4.00000\n"
            "  -100.000  40.0000  2.00000  0.000000  0.000000\n"
            "  -95.5000  45.2500  3.00000  0.000000  0.000000\n");
}

TEST(SeriesRun, AnUnreadableRecordStopsTheRunWithStatus1) {
  RunResult result = runOn(" YEAR\n 1850   1.000   2.000   3.000\n 1851   1.000   2.0x0   3.000\n",
                           regionRun("f\n", "n\n"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "");
  const std::string report =
      "\n\n Error reading recon.txt" + std::string(36, ' ') + "\n On or about line :     2\n";
  ASSERT_GE(result.console.size(), report.size());
  EXPECT_EQ(result.console.substr(result.console.size() - report.size()), report);
  EXPECT_EQ(result.files["Gridharvest.out"], "");
  EXPECT_EQ(result.files.count("Gridharvest.ave"), 0u);
}

TEST(SeriesRun, MoreThan12000RecordsAreRefusedWithStatus1) {
  std::string reconstruction = " YEAR\n";
  for (int year = 1; year <= 12001; ++year) {
    std::string digits = std::to_string(year);
    reconstruction += std::string(5 - digits.size(), ' ') + digits + "   1.000\n";
  }
  RunResult result = runOn(reconstruction, regionRun("f\n", "n\n"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "");
  const std::size_t at = result.console.find("\n *** Capacity exceeded");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(result.console.substr(at),
            "\n *** Capacity exceeded: recon.txt holds more than 12000 records; nothing beyond the"
            " first 12000 is kept.\n");
  EXPECT_EQ(result.console.find(WINDOW_QUESTION), std::string::npos);
  EXPECT_EQ(result.files.count("Gridharvest.ave"), 0u);
}

}  // namespace
}  // namespace gridharvest::testing
