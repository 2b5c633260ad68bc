// The animation export: symbol sizes, frame names, the questions, the frame files and their list,
// from the extract table read back.
#include "exports/frames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "exports/exports.h"
#include "runformats/frames.h"
#include "testing/console.h"
#include "testing/files.h"
#include "testing/scratch.h"
#include "textio/format.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

using namespace testing;

// Checks the animation export on two levels. The scale, size and name functions are called
// directly with worked numbers. The frame writer runs on a small table kept in the fixture's
// arrays, with scripted console answers, and its frames, its list and its console text are
// compared. A test changes those arrays before it calls run, which hands them over by pointer. The
// last tests start from a Gridharvest.out on disk instead and go through writeAnimationFrames, so
// reading the table and writing the frames are checked together.
std::string fixed(float value) {
  char field[9];
  formatFixedReal(field, value, 9, 4);
  // The length is given because the nine characters carry no terminator.
  return std::string(field, 9);
}

TEST(SymbolSizes, WorkedExampleOfThreeRowsHalfADegreeApart) {
  const float longitudes[] = {-100.0f, -99.5f, -99.0f};
  const float latitudes[] = {40.0f, 40.0f, 40.0f};
  // The span of 1 degree holds two steps of 0.5, so the scale is 5.5 / 2 * 10 * 0.95 = 26.125.
  float scale = symbolSizeScale(5.5f, 3, longitudes, latitudes);
  EXPECT_EQ(scale, 26.125f);
  EXPECT_EQ(fixed(symbolSize(40.0f, scale)), "  23.9970");
  // The sign of the latitude does not matter. For one scale the size falls from 26.0626 at the
  // equator to 23.9970 at 40 and 20.8891 at 60.
  EXPECT_EQ(fixed(symbolSize(-40.0f, scale)), "  23.9970");
  EXPECT_EQ(fixed(symbolSize(0.0f, scale)), "  26.0626");
  EXPECT_EQ(fixed(symbolSize(60.0f, scale)), "  20.8891");
}

struct ScaleCase {
  // Printed with a failed comparison to tell which case it was.
  const char* about;
  float mapWidth;
  std::vector<float> longitudes;
  std::vector<float> latitudes;
  float scale;
  float firstSize;  // the symbol size of the first row, in single precision step by step
};

TEST(SymbolSizes, StepIsMeasuredBetweenNeighboursOnOneLatitude) {
  // The scale is width / (span / step) * 10 * 0.95. The span covers all rows, even where the step
  // is taken within one latitude: "bands" spans -100 to -95, so 5 / (5 / 2) * 9.5 = 19. "smallest"
  // spans 3.5 with step 0.5, so 3 / 7 * 9.5 = 4.0714283.
  const ScaleCase cases[] = {
      // Step 2 within the band at 40; the jump of 1 from -96 at 40 to -95 at 41 is no step.
      {"bands",
       5.0f,
       {-100.0f, -98.0f, -96.0f, -95.0f},
       {40.0f, 40.0f, 40.0f, 41.0f},
       19.0f,
       17.452343f},
      // Steps below 0.5 never count, the step stays 999: 5.5 / (0.5 / 999) * 10 * 0.95.
      {"fine", 5.5f, {-100.0f, -99.75f, -99.5f}, {40.0f, 40.0f, 40.0f}, 104395.5f, 95891.906f},
      // The smallest of several steps of 0.5 or more.
      {"smallest",
       3.0f,
       {0.0f, 1.0f, 1.5f, 3.5f},
       {10.0f, 10.0f, 10.0f, 10.0f},
       4.0714283f,
       4.0620666f},
      // A span of 0 counts as one step: width * 10 * 0.95.
      {"one row", 5.5f, {-100.0f}, {40.0f}, 52.25f, 47.993946f},
      {"one meridian", 2.0f, {7.0f, 7.0f, 7.0f}, {40.0f, 40.5f, 41.0f}, 19.0f, 17.452343f},
      {"width 0", 0.0f, {0.0f, 1.0f}, {0.0f, 0.0f}, 0.0f, 0.0f},
  };
  for (const ScaleCase& c : cases) {
    float scale = symbolSizeScale(c.mapWidth, static_cast<int>(c.longitudes.size()),
                                  c.longitudes.data(), c.latitudes.data());
    // Compared for exact equality, so reordering the single precision arithmetic in the scale or
    // size function can fail this test through the last bit alone.
    EXPECT_EQ(scale, c.scale) << c.about;
    EXPECT_EQ(symbolSize(c.latitudes[0], scale), c.firstSize) << c.about;
  }
}

TEST(FrameFileName, TheYearsOwnDigits) {
  // No padding and no fixed width: 5 gives "5.xyz", and five digits or a minus sign simply
  // lengthen the name.
  const std::pair<int32_t, const char*> cases[] = {
      {1850, "1850.xyz"}, {950, "950.xyz"},     {5, "5.xyz"},   {0, "0.xyz"},
      {9999, "9999.xyz"}, {10000, "10000.xyz"}, {-5, "-5.xyz"}, {-1850, "-1850.xyz"},
  };
  for (const auto& [year, expected] : cases) {
    NameText field;
    field.fill('x');
    frameFileName(year, field);
    EXPECT_EQ(std::string(field.data(), field.size()), nameField(expected));
  }
}

// Three rows of the worked example over the years 1850 to 1852, as the re-reader leaves them:
// row r of year position k at (r - 1) + 4 (k - 1), a leading dimension of 4 with one spare slot.
class Frames : public ScratchDirectoryTest {
 protected:
  static constexpr int LEADING = 4;
  // Row 2 of 1852 is at 1 + 4 * 2 = 9, the 12345.6. A 77 in a frame would mean that the loop ran
  // past the rows or that the leading dimension was taken as 3.
  float values[LEADING * 3] = {
      -1.234f,       MISSING_VALUE, std::nanf(""), 77.0f,  // 1850; 77 lies beyond the rows
      MISSING_VALUE, MISSING_VALUE, MISSING_VALUE, 77.0f,  // 1851: all missing
      0.5f,          12345.6f,      -0.00004f,     77.0f,  // 1852
  };
  int32_t years[3] = {1850, 1851, 1852};
  float longitudes[3] = {-100.0f, -99.5f, -99.0f};
  float latitudes[3] = {40.0f, 40.0f, 40.0f};
  // Kept in the fixture so that a test can look at the name left in it after the run.
  NameText nameText;

  // Runs the export with `answers` typed at the console; returns what it wrote there.
  std::string run(const std::string& answers, int yearCount = 3, int rowCount = 3) {
    Console console = scriptedConsole(answers);
    // The table only points at the fixture's arrays. Smaller counts make the export see fewer
    // years or rows while the arrays stay as they are.
    const ExtractTable table{.rowCount = rowCount,
                             .yearCount = yearCount,
                             .years = years,
                             .longitudes = longitudes,
                             .latitudes = latitudes,
                             .values = ValueMatrix{values, LEADING}};
    mkpltfl2(table, "Gridharvest.lst", nameText, MISSING_VALUE, console);
    // Holds what the export wrote; the scripted answers are not part of it.
    return consoleText(console);
  }
  static std::string listLine(const std::string& name) { return nameField(name) + "\n"; }
};

constexpr const char* SIZE_QUESTION =
    "\n  Special Order for creating anisotropic, scaled symbol sizes\n"
    "  for plotting with GMT on cylindrical projections.\n"
    "  [1] Yes  [2] No ==> ";
constexpr const char* WIDTH_QUESTION =
    "\n    Enter width of your destination map in inches (e.g.,5.5)\n"
    "    Map width at base ==> ";

struct SizeAnswerCase {
  const char* answers;
  // The map width is asked for only after answer 1, the one that adds the weight column.
  bool widthAsked;
  const char* header;  // of every frame
  const char* year1850;
  const char* year1852;
};

TEST_F(Frames, SizeAnswersChooseHeaderAndColumns) {
  // The missing second row drops out of 1850, while NaN is written. 12345.6 with four decimals
  // needs ten columns and fills its nine with asterisks; -0.00004 rounds to 0.0000 without a sign.
  // Answers other than 1 and 2 give the columns of answer 2 but no header.
  const SizeAnswerCase cases[] = {
      {"1\n5.5\n", true, " #Lon\tLat\tPDSI\tWeight\n",
       "-100.0000\t  40.0000\t  -1.2340\t  23.9970\ts\n"
       " -99.0000\t  40.0000\t      NaN\t  23.9970\ts\n",
       "-100.0000\t  40.0000\t   0.5000\t  23.9970\ts\n"
       " -99.5000\t  40.0000\t*********\t  23.9970\ts\n"
       " -99.0000\t  40.0000\t   0.0000\t  23.9970\ts\n"},
      {"2\n", false, " #Lon\tLat\tPDSI\n",
       "-100.0000\t  40.0000\t  -1.2340\n"
       " -99.0000\t  40.0000\t      NaN\n",
       "-100.0000\t  40.0000\t   0.5000\n"
       " -99.5000\t  40.0000\t*********\n"
       " -99.0000\t  40.0000\t   0.0000\n"},
      {"3\n", false, "",
       "-100.0000\t  40.0000\t  -1.2340\n"
       " -99.0000\t  40.0000\t      NaN\n",
       "-100.0000\t  40.0000\t   0.5000\n"
       " -99.5000\t  40.0000\t*********\n"
       " -99.0000\t  40.0000\t   0.0000\n"},
      {"0\n", false, "",
       "-100.0000\t  40.0000\t  -1.2340\n"
       " -99.0000\t  40.0000\t      NaN\n",
       "-100.0000\t  40.0000\t   0.5000\n"
       " -99.5000\t  40.0000\t*********\n"
       " -99.0000\t  40.0000\t   0.0000\n"},
  };
  for (const SizeAnswerCase& c : cases) {
    SCOPED_TRACE(c.answers);
    // Frames left by the previous answer would be kept and not listed, so they are removed. The
    // list may stay, as each run rewrites it.
    for (const char* name : {"1850.xyz", "1851.xyz", "1852.xyz"}) std::remove(name);
    std::string console = run(c.answers);
    EXPECT_EQ(console, std::string(SIZE_QUESTION) + (c.widthAsked ? WIDTH_QUESTION : ""));
    EXPECT_EQ(readWholeFile("1850.xyz"), std::string(c.header) + c.year1850);
    EXPECT_EQ(readWholeFile("1851.xyz"), c.header);  // every row missing: the header alone
    EXPECT_EQ(readWholeFile("1852.xyz"), std::string(c.header) + c.year1852);
    // 1851 is listed although all its rows are missing: a year is listed because its file was
    // created, not because it holds data.
    EXPECT_EQ(readWholeFile("Gridharvest.lst"),
              listLine("1850.xyz") + listLine("1851.xyz") + listLine("1852.xyz"));
    EXPECT_EQ(std::string(nameText.data(), 8), "1852.xyz");
  }
}

TEST_F(Frames, ExistingEntriesKeepTheirYearsOutOfTheList) {
  writeWholeFile("1850.xyz", "old frame\n");
  // A directory blocks the name just as a file does.
  ASSERT_EQ(mkdir("1852.xyz", 0755), 0);
  run("2\n");
  EXPECT_EQ(readWholeFile("1850.xyz"), "old frame\n");
  EXPECT_EQ(readWholeFile("1851.xyz"), " #Lon\tLat\tPDSI\n");
  EXPECT_EQ(readWholeFile("Gridharvest.lst"), listLine("1851.xyz"));
  // The name field holds the last name built, whether its year was written or not.
  EXPECT_EQ(std::string(nameText.data(), 8), "1852.xyz");
}

TEST_F(Frames, NoYearsMeansQuestionsButNoFrameAndAnUntouchedList) {
  writeWholeFile("Gridharvest.lst", "from an earlier run\n");
  // The questions come before any look at the number of years, so both are asked even when there
  // is nothing to write.
  EXPECT_EQ(run("1\n5.5\n", 0), std::string(SIZE_QUESTION) + WIDTH_QUESTION);
  EXPECT_EQ(listing(), "Gridharvest.lst");
  EXPECT_EQ(readWholeFile("Gridharvest.lst"), "from an earlier run\n");
}

TEST_F(Frames, NoRowsGivesFramesWithTheirHeaderOnly) {
  // Two years and no rows: the header does not depend on there being data.
  run("1\n5.5\n", 2, 0);
  EXPECT_EQ(readWholeFile("1850.xyz"), " #Lon\tLat\tPDSI\tWeight\n");
  EXPECT_EQ(readWholeFile("1851.xyz"), " #Lon\tLat\tPDSI\tWeight\n");
}

TEST_F(Frames, YearsOutsideFourDigitsGetNamesOfTheirOwn) {
  // The year only makes the name. The values are found by position, so 10001 in third place still
  // gets the column that held 1852.
  years[0] = -5;
  years[1] = 10000;
  years[2] = 10001;
  run("3\n");
  EXPECT_EQ(readWholeFile("Gridharvest.lst"),
            listLine("-5.xyz") + listLine("10000.xyz") + listLine("10001.xyz"));
  EXPECT_EQ(readWholeFile("10001.xyz"),
            "-100.0000\t  40.0000\t   0.5000\n"
            " -99.5000\t  40.0000\t*********\n"
            " -99.0000\t  40.0000\t   0.0000\n");
}

TEST_F(Frames, UnreadableMapWidthEndsTheRun) {
  // Answer 1 leads to the width question, where "wide" cannot be read as a number; the run then
  // ends with a report about the console.
  RunEnd end = runEndOf([&] { run("1\nwide\n"); });
  EXPECT_EQ(end.kind, ReportKind::UnreadableConsole);
  EXPECT_TRUE(end.aboutConsole);
  EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
}

using ReadBackExport = ScratchDirectoryTest;

TEST_F(ReadBackExport, FramesComeFromTheTableAndTheirNamesAreBuiltApart) {
  WorkingTablesPtr tables = createWorkingTables();
  setName(tables->outputFileName, "Gridharvest.ave");
  // ncols counts the two coordinate columns as well, so 4 stands for two years.
  writeWholeFile("Gridharvest.out",
                 " nrows =      2\n ncols =      4\n lon  lat  1850  1851\n"
                 "  -101.000  40.5000  1.01000  1.02000\n  -102.000  41.0000  2.01000  2.02000\n");
  Console console = scriptedConsole("2\n");
  writeAnimationFrames(*tables, console);
  EXPECT_EQ(listing(), "1850.xyz 1851.xyz Gridharvest.lst Gridharvest.out");
  EXPECT_EQ(readWholeFile("1851.xyz"),
            " #Lon\tLat\tPDSI\n"
            "-101.0000\t  40.5000\t   1.0200\n"
            "-102.0000\t  41.0000\t   2.0200\n");
  // Each name has 8 characters, and blanks fill the field up to its full length even at the end of
  // a line.
  const std::string blanks(NAME_LENGTH - 8, ' ');
  EXPECT_EQ(readWholeFile("Gridharvest.lst"), "1850.xyz" + blanks + "\n1851.xyz" + blanks + "\n");
  // The name field of the run is not where the frame names are built.
  EXPECT_EQ(trimmedName(tables->outputFileName), "Gridharvest.ave");
}

TEST_F(ReadBackExport, RefusedTableWritesNoFrameAndAsksNothing) {
  // The limit of 12000 applies to years, not columns: 12003 columns less two coordinates are 12001
  // years, one too many.
  const struct {
    const char* table;
    const char* notice;
  } cases[] = {
      {" nrows =  99999\n ncols =      3\n",
       "\n *** Capacity exceeded: Gridharvest.out holds more than 12000 rows;"
       " no animation frames are written.\n"},
      {" nrows =      1\n ncols =  12003\n",
       "\n *** Capacity exceeded: Gridharvest.out holds more than 12000 years;"
       " no animation frames are written.\n"},
  };
  for (const auto& c : cases) {
    WorkingTablesPtr tables = createWorkingTables();
    writeWholeFile("Gridharvest.out", c.table);
    Console console = scriptedConsole("");
    writeAnimationFrames(*tables, console);
    // A refusal leaves no list file behind either.
    EXPECT_EQ(listing(), "Gridharvest.out");
    EXPECT_EQ(consoleText(console), c.notice);
  }
}

TEST_F(ReadBackExport, MissingTableEndsTheRunWithASystemError) {
  WorkingTablesPtr tables = createWorkingTables();
  Console console = scriptedConsole("2\n");
  // Nothing has put a table in the scratch directory, so opening it fails and the run ends there.
  RunEnd end = runEndOf([&] { writeAnimationFrames(*tables, console); });
  EXPECT_EQ(end.kind, ReportKind::SystemError);
  EXPECT_EQ(end.operation, Operation::Open);
  EXPECT_EQ(end.subject, "Gridharvest.out");
}

}  // namespace
}  // namespace gridharvest
