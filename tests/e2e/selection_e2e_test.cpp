// The real program through cell selection: the region and proximity transcripts up to the
// selection summary, and the runs that the grid coordinate file stops with status 1.
#include <gtest/gtest.h>

#include <string>

#include "testing/files.h"
#include "testing/program_run.h"
#include "testing/transcripts.h"

namespace gridharvest::testing {
namespace {

// What follows the selection comes from other steps; only the transcript up to the summary is
// checked.
void expectTranscriptStartsWith(const RunResult& result, const std::string& expected) {
  // substr stops at the end of a shorter console text, so a run that ends early shows up as a
  // mismatch and not as an exception.
  EXPECT_EQ(result.console.substr(0, expected.size()), expected);
}

// The numbers in the box are those of REGION_ANSWERS as the program read them, so the two
// constants must change together.
const std::string REGION_DIALOGUE =
    "\n    Select the Geographical Range of data to extract\n"
    "    Enter values as DECIMAL.0 degrees\n"
    "        Enter Max Latitude  [TOP]   ==> "
    "        Enter Min Latitude  [BOTTOM]==> "
    "        Enter Max Longitude [RIGHT] ==> "
    "        Enter Min Longitude [LEFT]  ==> "
    "\n Area defined is :\n"
    "\n     Lon.    Lat                                     Lon.     Lat.\n"
    "    44.75/   54.75:------------------------------:   45.25/   54.75\n"
    "                  :                              :\n"
    "                  :                              :\n"
    "                  :                              :\n"
    "                  :        Your Selection        :\n"
    "                  :                              :\n"
    "                  :                              :\n"
    "                  :                              :\n"
    "    44.75/   54.25:------------------------------:   45.25/   54.25\n"
    "     Lon.    Lat                                     Lon.     Lat.\n"
    "\n Is this ok? [T]rue or [F]alse ==> "
    "\n          GRID#   LON.     LAT.   Fyr   lyr\n";
// In the order of the prompts: top, bottom, right, left, then the confirmation. The forms differ
// on purpose of the check: 5425 has no decimal point and reads as 54.25, and the blanks and words
// around the other numbers are ignored, as the box in REGION_DIALOGUE shows.
const char* const REGION_ANSWERS = "54.75\n5425\n  45.25  degrees\n44.75   N\nt\n";

TEST(RegionSelectionRun, TranscriptUpToTheSummary) {
  ProgramRun run;
  // The four cells are the corners of the selected box, so finding all of them proves that its
  // limits are inclusive. The last line has no third column, which the program does not need.
  run.addFile("grid.txt", "54.750,44.750 1\n54.750,45.250 2\n54.250,44.750 3\n54.250,45.250\n");
  run.addFile("recon.txt", "header\n");
  // The answer "3," to the column question is taken as latitude first: 54.750,44.750 is listed as
  // longitude 44.7500, latitude 54.7500. The 0 before the f leads to the region dialogue, although
  // the menu offers only 1 and 2.
  RunResult result = run.run(std::string("grid.txt\n3,\nrecon.txt\n4\n1\n0\nf\n") + REGION_ANSWERS);
  expectTranscriptStartsWith(result, " \ngrid.txt\nrecon.txt\n" + openingDialogueTranscript(false) +
                                         REGION_DIALOGUE +
                                         "  FOUND>   1  44.7500  54.7500\n"
                                         "  FOUND>   2  45.2500  54.7500\n"
                                         "  FOUND>   3  44.7500  54.2500\n"
                                         "  FOUND>   4  45.2500  54.2500\n"
                                         "\n Number grids searched =     4\n"
                                         " Number grids found =     4\n");
}

TEST(RegionSelectionRun, AnUnreadableGridLineStopsWithStatus1) {
  ProgramRun run;
  run.addFile("my grid.txt", "54.750,44.750\n54.750,45.250\n54.25O,44.750\n");
  // The quotes keep the blank inside the file name. No recon.txt is added, because the run stops
  // before it would be needed.
  RunResult result =
      run.run(std::string("'my grid.txt'\n3\nrecon.txt\n1\n0\n1\nf\n") + REGION_ANSWERS);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "");
  const std::string end = REGION_DIALOGUE +
                          "  FOUND>   1  44.7500  54.7500\n"
                          "  FOUND>   2  45.2500  54.7500\n"
                          "\n Error reading " +
                          nameField("my grid.txt") + "\n On or about line :     3\n";
  // Without this check, a console text shorter than the expected end would make the subtraction
  // below wrap around.
  ASSERT_GE(result.console.size(), end.size());
  EXPECT_EQ(result.console.substr(result.console.size() - end.size()), end);
}

// nameField gives the name as the program prints it, padded with blanks to a fixed width.
const std::string SITE_DIALOGUE_TOP =
    "\n Enter name of coordinate file :>  \n"
    "\n ---- first 4 lines ---- : " +
    nameField("data/sites.txt") + "\n\n";
const std::string SITE_DIALOGUE_BOTTOM =
    "\n Enter number of Header/Column title lines to skip :> "
    "\n Are first two columns  \n"
    " [1] Longitude and Latitude  \n"
    " [2] Latitude  and Longitude  :> ";
// One title line and four sites, the first separated by a TAB. The preview shows four lines in
// all, so the last site is seen only in the search results. The TAB after the seven characters of
// -89.500 expands to a single blank there.
const char* const SITES =
    "Site name        Lon      Lat\n"
    "-89.500\t58.000\n"
    "-156.170 54.380\n"
    "-10.0 58.0\n"
    "-88.557 60.186\n";

TEST(ProximitySelectionRun, TranscriptUpToTheSummary) {
  ProgramRun run;
  run.addFile("grid.txt", "-90 60\n-89 58\n-88 56\n-89 60\n-81 58\n");
  run.addFile("data/sites.txt", SITES);
  // The name of the site file is quoted because of its slash; unquoted, the name would end there.
  RunResult result = run.run("grid.txt\n1\nrecon.txt\n1\n0\n2\nf\n'data/sites.txt'\n1\n1\n");
  // The listing at the top names the folder data but not the file in it. Three cells are expected
  // for four sites: the one at -10.0 58.0 gets no line. The coordinates are printed in columns of
  // eight characters, so -156.170 touches the number before it.
  expectTranscriptStartsWith(result, " \ndata\ngrid.txt\n" + openingDialogueTranscript(false) +
                                         SITE_DIALOGUE_TOP +
                                         "Site name        Lon      Lat      \n"
                                         "-89.500 58.000                     \n"
                                         "-156.170 54.380                    \n"
                                         "-10.0 58.0                         \n" +
                                         SITE_DIALOGUE_BOTTOM +
                                         "\n             aLon     alat    flon   flat\n"
                                         " FOUND >  -89.000  58.000 -89.500  58.000\n"
                                         " FOUND >  -90.000  60.000-156.170  54.380\n"
                                         " FOUND >  -89.000  60.000 -88.557  60.186\n"
                                         "\n Number grids searched =     5\n"
                                         " Number grids found =     3\n");
}

// Rows of 120 cells one degree apart from -170, rows half a degree apart from 15 north.
std::string gridOfCells(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The integer division gives the row. Cell index 9494, for example, is row 79, column 14:
    // longitude -156, latitude 54.5. A count of 12000 fills 100 rows, up to latitude 64.5.
    text += std::to_string(-170 + i % 120) + " " + std::to_string(15.0 + 0.5 * (i / 120)) + "\n";
  }
  return text;
}

TEST(ProximitySelectionRun, AGridOfMoreThan12000CellsIsRefusedWithStatus1) {
  ProgramRun run;
  // One cell more than the limit, the smallest grid that must be refused.
  run.addFile("grid.txt", gridOfCells(12001));
  run.addFile("data/sites.txt", SITES);
  RunResult result = run.run("grid.txt\n1\nrecon.txt\n1\n0\n2\nf\n'data/sites.txt'\n1\n1\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "");
  // Only the text after the last site question is examined, so that the checks below concern what
  // the program did once it had all its answers.
  std::string refusal = result.console.substr(result.console.find(SITE_DIALOGUE_BOTTOM) +
                                              SITE_DIALOGUE_BOTTOM.size());
  EXPECT_NE(refusal.find("\n *** Capacity exceeded: grid.txt holds more than 12000 cells; nothing"
                         " beyond the first 12000 is kept.\n"),
            std::string::npos)
      << refusal;
  EXPECT_EQ(refusal.find("FOUND"), std::string::npos) << "no search after the refusal";
}

TEST(ProximitySelectionRun, ExactlyTwelveThousandCellsAreSearched) {
  ProgramRun run;
  run.addFile("grid.txt", gridOfCells(12000));
  run.addFile("data/sites.txt", SITES);
  RunResult result = run.run("grid.txt\n1\nrecon.txt\n1\n0\n2\nf\n'data/sites.txt'\n1\n1\n");
  // The site at -89.500 lies midway between the cells at -90 and -89, and the later one in the
  // file is expected. The second site now gets the close cell -156.000 54.500, which the small
  // grid of the first test does not have. The exit status is not checked, since no reconstruction
  // file is supplied for the steps that follow.
  EXPECT_NE(result.console.find(" FOUND >  -89.000  58.000 -89.500  58.000\n"
                                " FOUND > -156.000  54.500-156.170  54.380\n"
                                " FOUND >  -89.000  60.000 -88.557  60.186\n"
                                "\n Number grids searched = 12000\n"
                                " Number grids found =     3\n"),
            std::string::npos)
      << result.console;
}

TEST(ProximitySelectionRun, AnUnreadableGridLineStopsWithStatus1AfterTheSiteDialogue) {
  ProgramRun run;
  run.addFile("grid.txt", "-90 60\n-89 58\nWest 56\n");
  run.addFile("data/sites.txt", SITES);
  RunResult result = run.run("grid.txt\n1\nrecon.txt\n1\n0\n2\nf\n'data/sites.txt'\n1\n1\n");
  EXPECT_EQ(result.exitStatus, 1);
  // The error follows the last question directly, with no search heading and no FOUND line for the
  // two good cells. Unlike region mode, proximity mode reads the whole grid before it searches.
  const std::string end = SITE_DIALOGUE_BOTTOM + "\n Error reading " + nameField("grid.txt") +
                          "\n On or about line :     3\n";
  ASSERT_GE(result.console.size(), end.size());
  EXPECT_EQ(result.console.substr(result.console.size() - end.size()), end);
}

}  // namespace
}  // namespace gridharvest::testing
