// Region selection: the box dialogue with its checks, messages and confirmation, the inside
// test, and the listing of the cells inside the box as the grid file is read.
#include "selection/region.h"

#include <gtest/gtest.h>

#include <string>

#include "selection/selection.h"
#include "selection/selection_testing.h"

namespace gridharvest {
namespace {

using namespace testing;

// The expected transcripts are built from these pieces. Each prompt ends without a newline and the
// typed answers are not part of the transcript, so in the expected text the next prompt or message
// follows directly on the same line.
const std::string HEADING =
    "\n    Select the Geographical Range of data to extract\n"
    "    Enter values as DECIMAL.0 degrees\n";
const std::string MAX_LATITUDE = "        Enter Max Latitude  [TOP]   ==> ";
const std::string MIN_LATITUDE = "        Enter Min Latitude  [BOTTOM]==> ";
const std::string MAX_LONGITUDE = "        Enter Max Longitude [RIGHT] ==> ";
const std::string MIN_LONGITUDE = "        Enter Min Longitude [LEFT]  ==> ";
// The box drawing is split where the numbers go: the line with the maximum latitude stands between
// BOX_TOP and BOX_MIDDLE, and the one with the minimum latitude between BOX_MIDDLE and BOX_BOTTOM.
// On both lines the minimum longitude is on the left.
const std::string BOX_TOP =
    "\n Area defined is :\n"
    "\n     Lon.    Lat                                     Lon.     Lat.\n";
const std::string BOX_MIDDLE =
    "                  :                              :\n"
    "                  :                              :\n"
    "                  :                              :\n"
    "                  :        Your Selection        :\n"
    "                  :                              :\n"
    "                  :                              :\n"
    "                  :                              :\n";
const std::string BOX_BOTTOM =
    "     Lon.    Lat                                     Lon.     Lat.\n"
    "\n Is this ok? [T]rue or [F]alse ==> ";
// Must stay below the four prompts it joins: strings at namespace scope are initialised in order
// of definition, so placed higher it would read strings not yet constructed.
const std::string ALL_FOUR = MAX_LATITUDE + MIN_LATITUDE + MAX_LONGITUDE + MIN_LONGITUDE;

TEST(RegionDialogue, TranscriptOfEveryCheckAndARefusedBox) {
  // A rejected answer repeats only its own question. 95.0 fails and 40.0 becomes the maximum
  // latitude; 50.0 lies above that maximum and -90.5 below the pole, so 10.0 is the first minimum
  // accepted; 180.5 gives way to 20.0 and -200.0 to -20.0. After the first maximum is accepted,
  // the latitude range in the messages runs from 40.00 instead of 90.0.
  ScriptedRun run(
      "95.0\n40.0\n50.0\n-90.5\n10.0\n180.5\n20.0\n-200.0\n-20.0\nyes\n"
      "40.0\n40.0\n-170.0\n170.0\nT\n");
  Region region = askRegion(run.console);
  std::string expected =
      HEADING + MAX_LATITUDE +
      " Invalid latitude:  95.00\n"
      "\n        Valid range is 90.0 <-> -90.0\n" +
      MAX_LATITUDE + MIN_LATITUDE +
      "\n        Your Min. Lat is greater than your Max.Lat\n"
      "         MAX. LAT =>   40.00\n"
      "        Valid range is 40.00 -> -90.0\n" +
      MIN_LATITUDE +
      " Invalid latitude: -90.50\n"
      "\n        Valid range is 40.00 -> -90.0\n" +
      MIN_LATITUDE + MAX_LONGITUDE +
      " Invalid longitude:  180.50\n"
      "\n        Valid range is 180.0 <-> -180.0\n" +
      MAX_LONGITUDE + MIN_LONGITUDE +
      " Invalid longitude: -200.00\n"
      "\n        Valid range is 180.0 <-> -180.0\n" +
      MIN_LONGITUDE + BOX_TOP +
      "   -20.00/   40.00:------------------------------:   20.00/   40.00\n" + BOX_MIDDLE +
      "   -20.00/   10.00:------------------------------:   20.00/   10.00\n" + BOX_BOTTOM +
      // "yes" is false: the whole dialogue again, where a box across the 180th meridian and a
      // minimum latitude equal to the maximum are accepted.
      HEADING + ALL_FOUR + BOX_TOP +
      "   170.00/   40.00:------------------------------: -170.00/   40.00\n" + BOX_MIDDLE +
      "   170.00/   40.00:------------------------------: -170.00/   40.00\n" + BOX_BOTTOM;
  EXPECT_EQ(run.transcript(), expected);
  // These values come from the second round; nothing of the refused box (10, 20 and -20) may
  // remain. Whole numbers of this size are exact in a float, so they can be compared for equality.
  EXPECT_EQ(region.maxLatitude, 40.0f);
  EXPECT_EQ(region.minLatitude, 40.0f);
  EXPECT_EQ(region.maxLongitude, -170.0f);
  EXPECT_EQ(region.minLongitude, 170.0f);
}

// The region's values stand in the order of the questions: maximum latitude, minimum latitude,
// maximum longitude, minimum longitude.
struct AnswerCase {
  const char* answers;
  Region region;
};

// Without a decimal point the last two digits are hundredths: 5425 reads as 54.25, 45 as 0.45 and
// 100 as 1.00. A typed point overrides this, so 54.75 stays as it is. Text after the field is
// ignored: in "  5100 N" the first six columns hold only 5100, so the N does no harm.
TEST(RegionDialogue, AnswersAreFixedFieldsWithTwoImpliedDecimals) {
  // clang-format off
  const AnswerCase cases[] = {
      // Latitudes from the first 6 columns, longitudes from the first 7.
      {"54.75\n5425\n  45.25  degrees\n44.75   N\nt\n",   {54.75f, 54.25f, 45.25f, 44.75f}},
      {"45\n-45\n100\n-100\n.true.\n",                     {0.45f, -0.45f, 1.0f, -1.0f}},
      {"90.0\n-90.0\n180.0\n-180.0\nT\n",                  {90.0f, -90.0f, 180.0f, -180.0f}},
      {"  5100 N\n-4550\n -145.0\n -15300\nt\n",           {51.0f, -45.5f, -145.0f, -153.0f}},
      // An empty answer is 0.00, and a minimum equal to the maximum passes.
      {"\n\n\n\nt\n",                                      {0.0f, 0.0f, 0.0f, 0.0f}},
      // Any answer but one beginning with t or T (after a point) asks the box again.
      {"2.0\n1.0\n3.0\n4.0\ny\n10.0\n5.0\n3.0\n2.0\nt\n",  {10.0f, 5.0f, 3.0f, 2.0f}},
      {"2.0\n1.0\n3.0\n4.0\nF\n6.0\n5.0\n3.0\n2.0\n.T\n",  {6.0f, 5.0f, 3.0f, 2.0f}},
  };
  // clang-format on
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answers);
    ScriptedRun run(c.answers);
    Region region = askRegion(run.console);
    EXPECT_EQ(region.maxLatitude, c.region.maxLatitude);
    EXPECT_EQ(region.minLatitude, c.region.minLatitude);
    EXPECT_EQ(region.maxLongitude, c.region.maxLongitude);
    EXPECT_EQ(region.minLongitude, c.region.minLongitude);
  }
}

// A letter is an error only inside the field, as in 4x.0 or in -2o.0, which has the letter o for a
// zero. Input that runs out is a different kind of end from an unreadable answer, and also differs
// from an empty line, which reads as 0.00.
TEST(RegionDialogue, ALetterInTheFieldOrTheEndOfInputEndsTheRun) {
  const struct {
    const char* answers;
    ReportKind kind;
    // clang-format off
  } cases[] = {
      {"4x.0\n",                     ReportKind::UnreadableConsole},
      {"40.0\n10.0\n20.0\n-2o.0\n",  ReportKind::UnreadableConsole},
      {"40.0\n10.0\n",               ReportKind::PastEndOfFile},
      {"40.0\n10.0\n20.0\n-20.0\n",  ReportKind::PastEndOfFile},  // no confirmation
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    ScriptedRun run(c.answers);
    // The region is not used here: askRegion is expected to end the run instead of returning, and
    // runEndOf hands back how it ended.
    RunEnd end = runEndOf([&] { askRegion(run.console); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
    EXPECT_EQ(end.kind, c.kind);
  }
}

// Across the 180th meridian the minimum longitude, 170, is greater than the maximum, -170. No
// longitude is both at least 170 and at most -170, so such a box holds nothing, not even 175 or
// 180, although the dialogue accepts it. The latitude 40.00001 is still distinct from 40 in a
// float, whose steps there are about 0.000004.
TEST(RegionInsideTest, EveryEdgeBelongsToTheBox) {
  const Region box{40.0f, 30.0f, -100.0f, -110.0f};
  const Region acrossTheMeridian{40.0f, 30.0f, -170.0f, 170.0f};
  const struct {
    // A reference, so the regions declared above must outlive the table of cases.
    const Region& region;
    float longitude;
    float latitude;
    bool inside;
    // clang-format off
  } cases[] = {
      {box,               -105.0f,  35.0f,      true},
      {box,               -110.0f,  30.0f,      true},   // corners
      {box,               -100.0f,  40.0f,      true},
      {box,               -100.0f,  40.00001f,  false},
      {box,               -99.99f,  35.0f,      false},
      {box,               -110.01f, 35.0f,      false},
      {box,               -105.0f,  29.99f,     false},
      {acrossTheMeridian, 175.0f,   35.0f,      false},
      {acrossTheMeridian, -175.0f,  35.0f,      false},
      {acrossTheMeridian, 180.0f,   35.0f,      false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.longitude << " " << c.latitude);
    EXPECT_EQ(isInside(c.region, c.longitude, c.latitude), c.inside);
  }
}

// Lat first, as column-order answer 3 reads it; extra columns are ignored.
const char* const GRID =
    "54.750,44.750 1\n"
    "54.750,45.250 2\n"
    "54.250,44.750 3\n"
    "54.250,45.250  cell_4\n"
    "53.750,45.250\n"
    "\n";

// The box runs from 54.25 to 54.75 in latitude and from 44.75 to 45.25 in longitude, so cells 1 to
// 4 lie exactly on its corners and are found. Cell 5, at latitude 53.75, is searched but not
// found, and the blank last line does not count as a cell.
TEST(RegionSelection, WholeTranscriptUpToTheSummary) {
  ScratchDirectory directory;
  writeWholeFile("Grid_0.5deg.txt", GRID);
  ScriptedRun run("54.75\n5425\n  45.25  degrees\n44.75   N\nt\n");
  setName(run.options().gridFileName, "Grid_0.5deg.txt");
  run.options().gridColumnOrder = 3;
  selectCellsInRegion(*run.tables, run.console);
  EXPECT_EQ(
      run.transcript(),
      HEADING + ALL_FOUR + BOX_TOP +
          "    44.75/   54.75:------------------------------:   45.25/   54.75\n" + BOX_MIDDLE +
          "    44.75/   54.25:------------------------------:   45.25/   54.25\n" + BOX_BOTTOM +
          "\n          GRID#   LON.     LAT.   Fyr   lyr\n"
          "  FOUND>   1  44.7500  54.7500\n"
          "  FOUND>   2  45.2500  54.7500\n"
          "  FOUND>   3  44.7500  54.2500\n"
          "  FOUND>   4  45.2500  54.2500\n"
          "\n Number grids searched =     5\n Number grids found =     4\n");
  const WorkingTables& tables = *run.tables;
  // The grid table keeps the cells outside the box too, so cell 5 has its position stored though
  // it is missing from the selection. Both tables are filled from index 1.
  EXPECT_EQ(tables.cellCount, 5);
  ASSERT_EQ(tables.selectionCount, 4);
  for (int entry = 1; entry <= 4; ++entry) EXPECT_EQ(tables.selectionList[entry], entry);
  EXPECT_EQ(tables.gridTable.longitude[5], 45.25f);
  EXPECT_EQ(tables.gridTable.latitude[5], 53.75f);
}

struct ListingCase {
  Region region;
  // Coordinates are printed with six significant digits, so the number of decimals varies: -99.75
  // gives -99.7500 but -100 gives -100.000.
  const char* found;  // the FOUND lines
  std::vector<int32_t> selection;
};

// The first box is a single point, with each minimum equal to its maximum, and still finds the two
// cells lying on it. The third is a strip 0.01 degree wide whose eastern edge passes through cell
// 3. The last has its minimum longitude above its maximum and finds nothing.
TEST(RegionSelection, CellsInsideAreListedInFileOrder) {
  // Longitude first; cells 2 and 5 share a position and are both selected.
  const char* const grid =
      "-100.25 35.75\n-100.00 35.75\n-99.75 35.75\n-100.00 36.25\n-100.00 35.75\n";
  // clang-format off
  const ListingCase cases[] = {
      {{35.75f, 35.75f, -100.0f, -100.0f},
       "  FOUND>   2 -100.000  35.7500\n  FOUND>   5 -100.000  35.7500\n", {2, 5}},
      {{90.0f, -90.0f, 180.0f, -180.0f},
       "  FOUND>   1 -100.250  35.7500\n  FOUND>   2 -100.000  35.7500\n"
       "  FOUND>   3 -99.7500  35.7500\n  FOUND>   4 -100.000  36.2500\n"
       "  FOUND>   5 -100.000  35.7500\n", {1, 2, 3, 4, 5}},
      {{36.0f, 35.0f, -99.75f, -99.76f}, "  FOUND>   3 -99.7500  35.7500\n", {3}},
      {{40.0f, 30.0f, -170.0f, 170.0f},  "", {}},
  };
  // clang-format on
  for (const ListingCase& c : cases) {
    ScratchDirectory directory;
    writeWholeFile("grid.txt", grid);
    ScriptedRun run;
    setName(run.options().gridFileName, "grid.txt");
    run.options().gridColumnOrder = 1;
    // Called with the region given, so no answers are scripted and the transcript starts at the
    // column heading. The closing counts are absent as well; they appear only when the selection
    // runs through selectCellsInRegion.
    listCellsInRegion(*run.tables, run.console, c.region);
    EXPECT_EQ(run.transcript(),
              "\n          GRID#   LON.     LAT.   Fyr   lyr\n" + std::string(c.found));
    EXPECT_EQ(run.tables->cellCount, 5);
    // Stops the test on a wrong count, before the loop compares entries that were not listed. The
    // list starts at 1 and the expected vector at 0, hence the i + 1 below.
    ASSERT_EQ(run.tables->selectionCount, static_cast<int32_t>(c.selection.size()));
    for (std::size_t i = 0; i < c.selection.size(); ++i) {
      EXPECT_EQ(run.tables->selectionList[i + 1], c.selection[i]);
    }
  }
}

TEST(RegionSelection, EmptyGridFileFindsNothing) {
  ScratchDirectory directory;
  writeWholeFile("grid.txt", "");
  ScriptedRun run("90.0\n-90.0\n180.0\n-180.0\nt\n");
  setName(run.options().gridFileName, "grid.txt");
  run.options().gridColumnOrder = 1;
  selectCellsInRegion(*run.tables, run.console);
  std::string transcript = run.transcript();
  // Cuts off the dialogue by searching for the heading from the end. Were the heading missing,
  // rfind would return npos and substr would throw, which also fails the test.
  EXPECT_EQ(transcript.substr(transcript.rfind("\n          GRID#")),
            "\n          GRID#   LON.     LAT.   Fyr   lyr\n"
            "\n Number grids searched =     0\n Number grids found =     0\n");
}

TEST(RegionSelection, AReadErrorStopsAfterTheCellsAlreadyListed) {
  ScratchDirectory directory;
  writeWholeFile("coords.xy", "10 20\n11 21\n12 2l\n13 23\n");
  ScriptedRun run;
  setName(run.options().gridFileName, "coords.xy");
  run.options().gridColumnOrder = 1;
  RunEnd end = runEndOf([&] {
    listCellsInRegion(*run.tables, run.console, Region{90.0f, -90.0f, 180.0f, -180.0f});
  });
  EXPECT_EQ(end.exitStatus, ExitStatus::Stopped);
  EXPECT_EQ(run.transcript(),
            "\n          GRID#   LON.     LAT.   Fyr   lyr\n"
            "  FOUND>   1  10.0000  20.0000\n"
            "  FOUND>   2  11.0000  21.0000\n"
            "\n Error reading " +
                nameField("coords.xy") + "\n On or about line :     3\n");
}

// The grid file does not exist, so opening it ends the run. Opened any earlier, it would cut the
// dialogue short before the second box was confirmed.
TEST(RegionSelection, TheGridFileIsOpenedOnlyAfterTheConfirmation) {
  ScratchDirectory directory;
  ScriptedRun run("40.0\n10.0\n20.0\n-20.0\nf\n40.0\n10.0\n20.0\n-20.0\nt\n");
  setName(run.options().gridFileName, "nosuch_grid.txt");
  RunEnd end = runEndOf([&] { selectCellsInRegion(*run.tables, run.console); });
  EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
  EXPECT_EQ(end.kind, ReportKind::SystemError);
  std::string transcript = run.transcript();
  // Nothing follows the last confirmation prompt, not even the column heading, so the file is
  // opened before the listing starts to write.
  EXPECT_EQ(transcript.substr(transcript.size() - BOX_BOTTOM.size()), BOX_BOTTOM);
  // The first heading is at position 0; searching from 1 passes over it and can match only a
  // second one.
  EXPECT_NE(transcript.find(HEADING, 1), std::string::npos) << "the box was asked twice";
}

}  // namespace
}  // namespace gridharvest
