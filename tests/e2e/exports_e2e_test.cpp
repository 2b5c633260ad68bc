// Whole runs through the exports: the animation frames read back from the extract table, with
// and without symbol sizes, and the cell plot files with their stride; files of earlier runs
// are never overwritten.
#include <gtest/gtest.h>

#include <string>

#include "testing/program_run.h"

namespace gridharvest::testing {
namespace {

// The three cells of the worked symbol-size example at latitude 40, and one more at 50.
const char* const GRID = "-100.00 40.00\n -99.50 40.00\n -99.00 40.00\n -90.00 50.00\n";

// 1851 is missing everywhere; cell 3 is missing in 1850, cell 4 in 1853.
const char* const RECONSTRUCTION =
    " YEAR  cell1   cell2   cell3   cell4\n"
    " 1850  -1.234   0.500 -99.999   2.000\n"
    " 1851 -99.999 -99.999 -99.999 -99.999\n"
    " 1852   1.000   2.000   3.000   4.000\n"
    " 1853   0.125  -0.125   9.996 -99.999\n";

// Region mode; the latitudes choose the cells; then the window answer and the export answers,
// and Return at the end.
std::string answers(const std::string& atlas, const std::string& stride,
                    const std::string& latitudes, const std::string& window,
                    const std::string& exportAnswers) {
  // The pieces join into one input, one answer per line. atlas and stride come bare and get their
  // newline here, while latitudes, window and exportAnswers must bring their own, or two answers
  // would run together. The fixed longitudes 180 and -180 leave the choice of cells to the
  // latitudes, and the last newline is the Return at the closing pause.
  return "grid.txt\n1\nrecon.txt\n" + atlas + "\n" + stride + "\n1\nf\n" + latitudes +
         "180.0\n-180.0\nT\n" + window + exportAnswers + "\n";
}

constexpr const char* ALL_CELLS = "90.0\n-90.0\n";
// Keeps the three cells at latitude 40 and drops the one at 50.
constexpr const char* CELLS_AT_40 = "45.0\n35.0\n";

std::string listed(const std::string& name) {
  // The name is padded to 45 characters, so "1850.xyz" with its 8 gets 37 blanks. A name longer
  // than 45 would make the unsigned subtraction wrap around.
  return name + std::string(45 - name.size(), ' ') + "\n";
}

// Each test gets a fresh fixture, so a file a test adds before calling run() stands for one left
// by an earlier run.
class ExportRun : public ::testing::Test {
 protected:
  ProgramRun program;

  RunResult run(const std::string& answerText) {
    program.addFile("grid.txt", GRID);
    program.addFile("recon.txt", RECONSTRUCTION);
    return program.run(answerText);
  }
};

TEST_F(ExportRun, AnimationWithSymbolSizesSkipsAFrameLeftByAnEarlierRun) {
  program.addFile("1852.xyz", "earlier frame\n");
  RunResult result = run(answers("1", "0", CELLS_AT_40, "n\n", "1\n1\n5.5\n"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  const std::string header = " #Lon\tLat\tPDSI\tWeight\n";
  // Cell 3 is missing in 1850, so its row is left out instead of showing -99.999.
  EXPECT_EQ(result.files["1850.xyz"], header +
                                          "-100.0000\t  40.0000\t  -1.2340\t  23.9970\ts\n"
                                          " -99.5000\t  40.0000\t   0.5000\t  23.9970\ts\n");
  // A year without a single value still gets its frame, holding just the header, and is listed
  // below.
  EXPECT_EQ(result.files["1851.xyz"], header);
  EXPECT_EQ(result.files["1852.xyz"], "earlier frame\n");
  EXPECT_EQ(result.files["1853.xyz"], header +
                                          "-100.0000\t  40.0000\t   0.1250\t  23.9970\ts\n"
                                          " -99.5000\t  40.0000\t  -0.1250\t  23.9970\ts\n"
                                          " -99.0000\t  40.0000\t   9.9960\t  23.9970\ts\n");
  // 1852 is absent because its frame was not written by this run.
  EXPECT_EQ(result.files["Gridharvest.lst"],
            listed("1850.xyz") + listed("1851.xyz") + listed("1853.xyz"));
  const std::string ending =
      "  [3] No Thanks ?  => \n"
      "  Special Order for creating anisotropic, scaled symbol sizes\n"
      "  for plotting with GMT on cylindrical projections.\n"
      "  [1] Yes  [2] No ==> \n"
      "    Enter width of your destination map in inches (e.g.,5.5)\n"
      "    Map width at base ==> \n"
      " Normal termination of Program\n"
      " Hit Return to Quit\n";
  // Without this check, a shorter console would make the subtraction below wrap and substr throw.
  ASSERT_GE(result.console.size(), ending.size());
  EXPECT_EQ(result.console.substr(result.console.size() - ending.size()), ending);
}

TEST_F(ExportRun, AnimationOfAWindowWithoutSizesCoversTheWindowOnly) {
  RunResult result = run(answers("1", "0", ALL_CELLS, "y\n1852,1853\n", "1\n2\n"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.files.count("1850.xyz"), 0u);
  EXPECT_EQ(result.files.count("1851.xyz"), 0u);
  EXPECT_EQ(result.files["1852.xyz"],
            " #Lon\tLat\tPDSI\n"
            "-100.0000\t  40.0000\t   1.0000\n"
            " -99.5000\t  40.0000\t   2.0000\n"
            " -99.0000\t  40.0000\t   3.0000\n"
            " -90.0000\t  50.0000\t   4.0000\n");
  // Three rows, since cell 4 has no value in 1853.
  EXPECT_EQ(result.files["1853.xyz"],
            " #Lon\tLat\tPDSI\n"
            "-100.0000\t  40.0000\t   0.1250\n"
            " -99.5000\t  40.0000\t  -0.1250\n"
            " -99.0000\t  40.0000\t   9.9960\n");
  EXPECT_EQ(result.files["Gridharvest.lst"], listed("1852.xyz") + listed("1853.xyz"));
  // Answering 2 to the symbol sizes skips the question about the map width.
  EXPECT_EQ(result.console.find("Map width"), std::string::npos);
}

TEST_F(ExportRun, CellPlotsOfEverySecondCellHoldEveryYearWhateverTheWindow) {
  program.addFile("MADA-99.00040.000.xyz", "earlier cell plot\n");
  // Stride 2 takes cells 1 and 3 of the four, at longitudes -100 and -99.
  RunResult result = run(answers("2", "2", ALL_CELLS, "y\n1852,1852\n", "2\n"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  // 1850 and 1853 appear although the window is 1852 alone; 1851 is absent because its value is
  // missing. Values are rounded to two decimals with halves away from zero: 0.125 becomes 0.13.
  EXPECT_EQ(result.files["MADA-100.00040.000.xyz"],
            "  -100.000  40.0000 \tTRE\tSUM\tPDSI\n"
            " MADA\tdata\n"
            "1850\t   -1.23\n"
            "1852\t    1.00\n"
            "1853\t    0.13\n");
  // The third cell's file was there before: left alone and not listed.
  EXPECT_EQ(result.files["MADA-99.00040.000.xyz"], "earlier cell plot\n");
  EXPECT_EQ(result.files.count("MADA-99.50040.000.xyz"), 0u);
  // The name fills 45 characters after the leading blank: 22 of its own and 23 blanks.
  EXPECT_EQ(result.files["psdi.lst"], " MADA-100.00040.000.xyz" + std::string(23, ' ') + "\tN\n");
  EXPECT_EQ(result.files.count("Gridharvest.lst"), 0u);
}

TEST_F(ExportRun, CellPlotsOfAnAtlasAnswerOutsideTheMenuAreNamedNone) {
  // The menu ends at 4, so 5 names no atlas, yet the run goes on to a normal end. Stride 0 keeps
  // all three cells at latitude 40.
  RunResult result = run(answers("5", "0", CELLS_AT_40, "n\n", "2\n"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.files["psdi.lst"], " NONE-100.00040.000.xyz" + std::string(23, ' ') + "\tN\n" +
                                          " NONE-99.50040.000.xyz" + std::string(24, ' ') +
                                          "\tN\n" + " NONE-99.00040.000.xyz" +
                                          std::string(24, ' ') + "\tN\n");
  // Cell 3 has no value in 1850 and 1851, so its plot starts at 1852, and 9.996 rounds up to
  // 10.00. The heading carries six significant digits, which gives -99.0000 here but -100.000 for
  // the first cell.
  EXPECT_EQ(result.files["NONE-99.00040.000.xyz"],
            "  -99.0000  40.0000 \tTRE\tSUM\tPDSI\n"
            " NONE\tdata\n"
            "1852\t    3.00\n"
            "1853\t   10.00\n");
}

}  // namespace
}  // namespace gridharvest::testing
