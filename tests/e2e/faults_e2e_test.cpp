// Whole runs under the faults of real use: an output file that cannot be written, input files
// that are folders, missing or too short, the console input ending at every question, files of
// an earlier run in the directory, reconstruction lines and grids at the limits of the tables,
// input files without end and memory the system refuses. Every run is checked for its exact report,
// its exit status and the files it leaves: no file of the user's may be lost or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/program_run.h"
#include "textio/input.h"

namespace gridharvest::testing {
namespace {

using Files = std::map<std::string, std::string>;

// The sample atlas as shipped: what every run on it must leave untouched.
const Files& sampleAtlas() {
  static const Files files = [] {
    Files atlas;
    for (const char* name : {"grid.txt", "recon.txt", "sites.txt"}) {
      atlas[name] = readWholeFile(std::string(GRIDHARVEST_SOURCE_DIR) + "/examples/" + name);
    }
    return atlas;
  }();
  return files;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string systemReport(const std::string& reason, const std::string& operation) {
  return "? System Error:\n? " + reason + "\n? while " + operation + "\n";
}

std::string inputReport(const std::string& reason, const std::string& operation) {
  return "? Run-time input/output error:\n? " + reason + "\n? while " + operation + "\n";
}

// The files of a run that are not part of the sample atlas.
Files outputsOf(const RunResult& result) {
  Files outputs = result.files;
  for (const auto& [name, content] : sampleAtlas()) outputs.erase(name);
  return outputs;
}

void expectAtlasUntouched(const RunResult& result) {
  for (const auto& [name, content] : sampleAtlas()) {
    auto found = result.files.find(name);
    ASSERT_NE(found, result.files.end()) << name << " was lost";
    EXPECT_TRUE(found->second == content) << name << " was changed";
  }
}

// The opening answers of the two whole runs: region selection with anomalies, a confined span
// and the cell plot export; proximity selection with the animation export and symbol sizes.
const std::string REGION_ANSWERS =
    "grid.txt\n1\nrecon.txt\n1\n2\n1\nt\n1900\n1950\n45.0\n35.0\n-100.0\n-110.0\nt\ny\n1900,1950\n2"
    "\n\n";
const std::string PROXIMITY_ANSWERS =
    "grid.txt\n1\nrecon.txt\n1\n0\n2\nf\nsites.txt\n1\n1\nn\n1\n1\n5.5\n\n";

RunResult sampleRun(const std::string& answers) {
  ProgramRun run;
  run.addSampleAtlas();
  return run.run(answers);
}

// ---------------------------------------------------------------------------------------------
// An output file that cannot be written: a symbolic link to /dev/full, where every write fails
// with "No space left on device". The run ends at that write with the system error report; the
// files written before it are complete, and nothing else is written.

struct FullDiskCase {
  const char* link;  // the output file that is a link to /dev/full
  const std::string* answers;
  const char* consoleEnd;            // the last thing on the console before the report
  std::vector<std::string> written;  // outputs of the whole run that are still written
};

TEST(FaultRun, AnOutputFileOnAFullDiskEndsTheRunAtItsWrite) {
  const RunResult region = sampleRun(REGION_ANSWERS);
  const RunResult proximity = sampleRun(PROXIMITY_ANSWERS);
  ASSERT_EQ(region.exitStatus, 0);
  ASSERT_EQ(proximity.exitStatus, 0);
  std::vector<std::string> regionCellPlots, frames;
  for (const auto& [name, content] : outputsOf(region)) {
    if (endsWith(name, ".xyz")) regionCellPlots.push_back(name);
  }
  for (const auto& [name, content] : outputsOf(proximity)) {
    if (endsWith(name, ".xyz")) frames.push_back(name);
  }
  ASSERT_FALSE(regionCellPlots.empty());
  ASSERT_FALSE(frames.empty());
  auto with = [](std::vector<std::string> names, std::vector<std::string> more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
  };

  const FullDiskCase cases[] = {
      {"Gridharvest.out", &REGION_ANSWERS, "(eg.,1493,2000) :> ", {}},
      {"Gridharvest.ave", &REGION_ANSWERS, "(eg.,1493,2000) :> ", {"Gridharvest.out"}},
      {"psdi.lst", &REGION_ANSWERS, "[3] No Thanks ?  => ",
       with(regionCellPlots, {"Gridharvest.out", "Gridharvest.ave"})},
      {"Gridharvest.lst", &PROXIMITY_ANSWERS, "Map width at base ==> ",
       with(frames, {"Gridharvest.out", "Gridharvest.ave"})},
  };
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.link);
    const RunResult& whole = c.answers == &REGION_ANSWERS ? region : proximity;
    ProgramRun run;
    run.addSampleAtlas();
    run.addSymlink(c.link, "/dev/full");
    RunResult result = run.run(*c.answers);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.errors, systemReport("No space left on device",
                                          "writing file '" + std::string(c.link) + "'"));
    EXPECT_TRUE(endsWith(result.console, c.consoleEnd)) << result.console;
    expectAtlasUntouched(result);
    Files expected;
    for (const std::string& name : c.written) expected[name] = whole.files.at(name);
    EXPECT_TRUE(outputsOf(result) == expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Input files that are folders or do not exist: the open or the first read fails in the
// operating system. An extract table of an earlier run stays as it was, even when the run has
// opened it (a file opened but never written keeps its content).

struct InputFaultCase {
  const char* what;
  std::string answers;
  const char* consoleEnd;
  std::string report;
};

TEST(FaultRun, AnInputFileThatIsAFolderOrMissingEndsTheRunWithTheSystemReport) {
  auto region = [](const std::string& grid, const std::string& reconstruction) {
    return grid + "\n1\n" + reconstruction +
           "\n1\n0\n1\nf\n45.0\n35.0\n-100.0\n-110.0\nt\nn\n3\n\n";
  };
  auto proximity = [](const std::string& grid, const std::string& sites) {
    return grid + "\n1\nrecon.txt\n1\n0\n2\nf\n" + sites + "\n1\n1\nn\n3\n\n";
  };
  const std::string isFolder = "Is a directory";
  const std::string isMissing = "No such file or directory";
  const InputFaultCase cases[] = {
      {"grid folder, region", region("folder", "recon.txt"), "LAT.   Fyr   lyr\n",
       systemReport(isFolder, "reading file 'folder'")},
      {"grid missing, region", region("nosuch", "recon.txt"), "[T]rue or [F]alse ==> ",
       systemReport(isMissing, "opening file 'nosuch'")},
      {"grid missing, proximity", proximity("nosuch", "sites.txt"), "Latitude  and Longitude  :> ",
       systemReport(isMissing, "opening file 'nosuch'")},
      {"reconstruction folder", region("grid.txt", "folder"), "Number grids found =    25\n",
       systemReport(isFolder, "reading file 'folder'")},
      {"reconstruction missing", region("grid.txt", "nosuch"), "Number grids found =    25\n",
       systemReport(isMissing, "opening file 'nosuch'")},
      {"site file folder", proximity("grid.txt", "folder"),
       "---- first 4 lines ---- : folder                                       \n\n",
       systemReport(isFolder, "reading file 'folder'")},
      {"site file missing", proximity("grid.txt", "nosuch"), "coordinate file :> ",
       systemReport(isMissing, "opening file 'nosuch'")},
      // An unquoted name that starts with a slash reads as an empty name: still a file, never
      // the console, in the report.
      {"grid name empty", region("/dev/zero", "recon.txt"), "[T]rue or [F]alse ==> ",
       systemReport(isMissing, "opening file ''")},
      {"reconstruction name empty", region("grid.txt", "/dev/zero"), "Number grids found =    25\n",
       systemReport(isMissing, "opening file ''")},
  };
  for (const InputFaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.addSampleAtlas();
    run.addDirectory("folder");
    run.addFile("Gridharvest.out", "extract table of an earlier run\n");
    RunResult result = run.run(c.answers);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.errors, c.report);
    EXPECT_TRUE(endsWith(result.console, c.consoleEnd)) << result.console;
    expectAtlasUntouched(result);
    EXPECT_TRUE(outputsOf(result) ==
                Files({{"Gridharvest.out", "extract table of an earlier run\n"}}));
  }
}

// A site file shorter than the four lines of its preview, or than the header lines to skip, is
// read past its end.
TEST(FaultRun, ASiteFileShorterThanItsPreviewOrHeaderIsReadPastItsEnd) {
  const std::string start = "grid.txt\n1\nrecon.txt\n1\n0\n2\nf\nshort.txt\n";
  const struct {
    const char* what;
    const char* siteFile;
    const char* answers;
    const char* consoleEnd;
  } cases[] = {
      {"three lines", "lon lat\n-105.27 40.01\n-111.65 35.20\n", "1\n1\n",
       "-111.65 35.20                      \n"},
      {"five lines, seven to skip", "a\nb\nc\nd\ne\n", "7\n1\n",
       "[2] Latitude  and Longitude  :> "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.addSampleAtlas();
    run.addFile("short.txt", c.siteFile);
    RunResult result = run.run(start + c.answers);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.errors,
              inputReport("Attempt to read past end of file", "reading file 'short.txt'"));
    EXPECT_TRUE(endsWith(result.console, c.consoleEnd)) << result.console;
    expectAtlasUntouched(result);
    EXPECT_EQ(result.files.at("short.txt"), c.siteFile);
    EXPECT_TRUE(outputsOf(result) == Files({{"short.txt", c.siteFile}}));
  }
}

// ---------------------------------------------------------------------------------------------
// The console input ending at every question of the two whole runs, the closing pause
// included: the run ends at that question with the report for reading past the end of a file.
// The console is the whole run's up to that prompt; each output file is absent, empty (opened,
// not yet written) or complete, as far as the run got.

struct Question {
  const char* prompt;   // what the console ends with when the input ends here
  const char* outputs;  // the outputs then: "table=" empty, "table" complete, "all": every one
};

void expectEndAtEveryQuestion(const std::string& answers, const std::vector<Question>& questions) {
  const RunResult whole = sampleRun(answers);
  ASSERT_EQ(whole.exitStatus, 0);
  std::vector<std::string> lines;
  std::istringstream split(answers);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), questions.size());
  const std::map<std::string, std::string> names = {
      {"table", "Gridharvest.out"}, {"average", "Gridharvest.ave"}, {"frames", "Gridharvest.lst"}};

  std::string given;
  std::size_t shown = 0;  // how much of the whole run's console precedes this question
  for (std::size_t k = 0; k < questions.size(); ++k) {
    const Question& q = questions[k];
    SCOPED_TRACE(q.prompt);
    shown = whole.console.find(q.prompt, shown);
    ASSERT_NE(shown, std::string::npos);
    shown += std::string(q.prompt).size();

    RunResult result = sampleRun(given);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.errors,
              inputReport("Attempt to read past end of file", "reading from the console"));
    EXPECT_TRUE(result.console == whole.console.substr(0, shown)) << result.console;
    expectAtlasUntouched(result);

    Files expected;
    std::istringstream outputs(q.outputs);
    for (std::string word; outputs >> word;) {
      if (word == "all") {
        expected = outputsOf(whole);
      } else if (word.back() == '=') {
        expected[names.at(word.substr(0, word.size() - 1))] = "";
      } else {
        expected[names.at(word)] = whole.files.at(names.at(word));
      }
    }
    EXPECT_TRUE(outputsOf(result) == expected);
    given += lines[k] + "\n";
  }
}

// clang-format off
const std::vector<Question> REGION_QUESTIONS = {
    {"(XY) file :> ",                ""},
    {"Latitude  and Longitude  :> ", ""},
    {"Reconstruction file  :> ",     ""},
    {"[4] RUDA  :> ",                ""},
    {"(Enter 0 for all) :> ",        ""},
    {"from an XY file :> ",          ""},
    {"[f]alse :> ",                  ""},
    {"period start year :> ",        ""},
    {"period end year :> ",          ""},
    {"[TOP]   ==> ",                 ""},
    {"[BOTTOM]==> ",                 ""},
    {"[RIGHT] ==> ",                 ""},
    {"[LEFT]  ==> ",                 ""},
    {"[T]rue or [F]alse ==> ",       ""},
    {"[y]es   [n]o :> ",             "table="},  // the reconstruction step opened the table
    {"(eg.,1493,2000) :> ",          "table="},
    {"[3] No Thanks ?  => ",         "table average"},
    {"Hit Return to Quit\n",         "all"},
};

const std::vector<Question> PROXIMITY_QUESTIONS = {
    {"(XY) file :> ",                ""},
    {"Latitude  and Longitude  :> ", ""},
    {"Reconstruction file  :> ",     ""},
    {"[4] RUDA  :> ",                ""},
    {"(Enter 0 for all) :> ",        ""},
    {"from an XY file :> ",          ""},
    {"[f]alse :> ",                  ""},
    {"coordinate file :> ",          ""},
    {"title lines to skip :> ",      ""},
    {"Latitude  and Longitude  :> ", ""},
    {"[y]es   [n]o :> ",             "table="},
    {"[3] No Thanks ?  => ",         "table average"},
    {"[1] Yes  [2] No ==> ",         "table average frames="},  // the frame list is open
    {"Map width at base ==> ",       "table average frames="},
    {"Hit Return to Quit\n",         "all"},
};
// clang-format on

TEST(FaultRun, InputEndingAtEveryQuestionOfARegionRunEndsItThere) {
  expectEndAtEveryQuestion(REGION_ANSWERS, REGION_QUESTIONS);
}

TEST(FaultRun, InputEndingAtEveryQuestionOfAProximityRunEndsItThere) {
  expectEndAtEveryQuestion(PROXIMITY_ANSWERS, PROXIMITY_QUESTIONS);
}

// ---------------------------------------------------------------------------------------------
// Cell plot files and frame files of an earlier run are never overwritten: they keep every byte,
// their cells and years are skipped, and the new lists do not name them. A list file of the
// earlier run is rewritten whole.

TEST(FaultRun, FilesOfAnEarlierRunAreLeftAloneSkippedAndNotListed) {
  const struct {
    const char* what;
    const std::string* answers;
    const char* list;
    std::vector<std::string> earlier;
  } cases[] = {
      {"cell plot files",
       &REGION_ANSWERS,
       "psdi.lst",
       {"NADA-105.00040.000.xyz", "NADA-110.00035.000.xyz"}},
      {"frame files", &PROXIMITY_ANSWERS, "Gridharvest.lst", {"1850.xyz", "1851.xyz", "2005.xyz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult clean = sampleRun(*c.answers);
    ASSERT_EQ(clean.exitStatus, 0);

    ProgramRun run;
    run.addSampleAtlas();
    std::string oldList;
    for (int line = 0; line < 100; ++line) oldList += "line of an earlier list\n";
    run.addFile(c.list, oldList);
    for (const std::string& name : c.earlier) {
      ASSERT_EQ(clean.files.count(name), 1u) << name << " is no output of the run";
      run.addFile(name, "earlier run: " + name + "\n\xff\x01 binary tail");
    }
    RunResult result = run.run(*c.answers);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    expectAtlasUntouched(result);

    // The list of the clean run without the lines of the skipped files.
    std::string list;
    std::istringstream lines(clean.files.at(c.list));
    for (std::string line; std::getline(lines, line);) {
      bool skipped = false;
      for (const std::string& name : c.earlier)
        skipped |= line.find(name + " ") != std::string::npos;
      if (!skipped) list += line + "\n";
    }
    ASSERT_LT(list.size(), clean.files.at(c.list).size());

    Files expected = outputsOf(clean);
    for (const std::string& name : c.earlier)
      expected[name] = "earlier run: " + name + "\n\xff\x01 binary tail";
    expected[c.list] = list;
    EXPECT_TRUE(outputsOf(result) == expected);
    EXPECT_EQ(result.files.at(c.list), list);
  }
}

// ---------------------------------------------------------------------------------------------
// The limits of the tables: a grid of exactly 12000 cells with reconstruction lines of 12000
// values each, written with blanks, with TABs, with CR line ends and without a last line feed;
// and a grid of 12001 cells, which is refused.

// Cell 1 and cell 12000 lie at latitude 50, all others at latitude 0, so that a box from 49 to
// 51 selects the two cells at the ends of each record.
std::string limitGrid(int cells) {
  std::string grid;
  for (int cell = 1; cell <= cells; ++cell) {
    char line[32];
    if (cell == 1 || cell == 12000) {
      std::snprintf(line, sizeof line, "%8.2f %6.2f\n", cell == 1 ? -100.0 : 100.0, 50.0);
    } else {
      std::snprintf(line, sizeof line, "%8.2f %6.2f\n", -170.0 + cell % 340, 0.0);
    }
    grid += line;
  }
  return grid;
}

// Every value has the form d.ddd, so that it fits the five columns after a TAB too.
std::string limitValue(int cell, int record) {
  if (cell == 1) return record == 1 ? "1.250" : record == 2 ? "2.500" : "3.750";
  if (cell == 12000) return record == 1 ? "4.125" : record == 2 ? "5.000" : "6.875";
  char value[8];
  std::snprintf(value, sizeof value, "%d.%03d", (cell + record) % 10, (cell * 7 + record) % 1000);
  return value;
}

enum class Layout { Blanks, Tabs, CarriageReturns, NoLastLineFeed };

// A header line, then the years 1850 to 1852 with 12000 values each.
std::string limitReconstruction(Layout layout) {
  std::string text = " YEAR  12000 cells\n";
  for (int record = 1; record <= 3; ++record) {
    char year[8];
    std::snprintf(year, sizeof year, "%5d", 1849 + record);
    text += year;
    for (int cell = 1; cell <= 12000; ++cell) {
      // A value field spans columns 8j - 2 to 8j + 5: a TAB in its first column expands to the
      // blanks up to column 8j, and the five characters fill the rest.
      text += layout == Layout::Tabs ? "\t" : "   ";
      text += limitValue(cell, record);
    }
    text += layout == Layout::CarriageReturns ? "\r\n" : "\n";
  }
  if (layout == Layout::NoLastLineFeed) text.pop_back();
  return text;
}

const char* const LIMIT_ANSWERS =
    "grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n51.0\n49.0\n180.0\n-180.0\nt\nn\n3\n\n";

TEST(FaultRun, RecordsOf12000ValuesReadAlikeWithBlanksTabsCarriageReturnsAndNoLastLineFeed) {
  const std::string grid = limitGrid(12000);
  const char* const table =
      " nrows =      2\n"
      " ncols =      5\n"
      " lon  lat   1850  1851  1852\n"
      "  -100.000  50.0000  1.25000  2.50000  3.75000\n"
      "   100.000  50.0000  4.12500  5.00000  6.87500\n";
  const char* const average =
      "   0.000000  50.0000\n"
      " 1850\t    2.6875\n"
      " 1851\t    3.7500\n"
      " 1852\t    5.3125\n";
  for (Layout layout :
       {Layout::Blanks, Layout::Tabs, Layout::CarriageReturns, Layout::NoLastLineFeed}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const std::string reconstruction = limitReconstruction(layout);
    ProgramRun run;
    run.addFile("grid.txt", grid);
    run.addFile("recon.txt", reconstruction);
    RunResult result = run.run(LIMIT_ANSWERS);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_NE(result.console.find(" Number grids searched = 12000\n Number grids found =     2\n"),
              std::string::npos);
    EXPECT_EQ(result.files["Gridharvest.out"], table);
    EXPECT_EQ(result.files["Gridharvest.ave"], average);
    EXPECT_TRUE(result.files["grid.txt"] == grid);
    EXPECT_TRUE(result.files["recon.txt"] == reconstruction);
  }
}

TEST(FaultRun, AGridOf12001CellsIsRefusedInRegionMode) {
  ProgramRun run;
  const std::string grid = limitGrid(12001);
  run.addFile("grid.txt", grid);
  run.addFile("recon.txt", limitReconstruction(Layout::Blanks));
  RunResult result = run.run(LIMIT_ANSWERS);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "");
  EXPECT_NE(result.console.find(" *** Capacity exceeded: grid.txt"), std::string::npos);
  EXPECT_EQ(result.console.find("Number grids searched"), std::string::npos);
  EXPECT_EQ(result.files.size(), 2u);  // the two input files, nothing written
  EXPECT_TRUE(result.files["grid.txt"] == grid);
}

// ---------------------------------------------------------------------------------------------
// Input without end: /dev/zero, or a file whose line never ends, named as an input file. Such a
// line used to grow the line buffer until memory ran out; past 64 MiB (MAX_LINE_LENGTH) it is
// now unreadable. The grid coordinate file and the reconstruction file report it as the read
// error of its cell or record; the reconstruction file's header line and the site file end the
// run with the report for an unreadable record.

struct EndlessInputCase {
  const char* what;
  std::string answers;
  std::string head;  // endless.txt: these lines, then NUL bytes without a line feed
  int exitStatus;
  std::string consoleEnd;
  std::string report;
};

std::string regionAnswers(const std::string& grid, const std::string& reconstruction) {
  return grid + "\n1\n" + reconstruction + "\n1\n0\n1\nf\n45.0\n35.0\n-100.0\n-110.0\nt\nn\n3\n\n";
}

std::string readErrorReport(const std::string& name, const char* line) {
  return "\n Error reading " + nameField(name) + "\n On or about line : " + line + "\n";
}

TEST(FaultRun, InputWithoutEndIsAnUnreadableLine) {
  auto proximity = [](const std::string& sites) {
    return "grid.txt\n1\nrecon.txt\n1\n0\n2\nf\n" + sites + "\n1\n1\nn\n3\n\n";
  };
  const std::string unreadable = "Illegal character in numeric input";
  const EndlessInputCase cases[] = {
      {"grid /dev/zero", regionAnswers("'/dev/zero'", "recon.txt"), "", 1,
       readErrorReport("/dev/zero", "    1"), ""},
      {"grid, line 3 without end", regionAnswers("endless.txt", "recon.txt"),
       "-105.0 40.0\n-104.0 40.0\n", 1, readErrorReport("endless.txt", "    3"), ""},
      {"reconstruction /dev/zero", regionAnswers("grid.txt", "'/dev/zero'"), "", 255,
       "Number grids found =    25\n", inputReport(unreadable, "reading file '/dev/zero'")},
      {"reconstruction, record 2 without end", regionAnswers("grid.txt", "endless.txt"),
       " YEAR\n 1850\n", 1, readErrorReport("endless.txt", "    2"), ""},
      {"site file /dev/zero", proximity("'/dev/zero'"), "", 255,
       "---- first 4 lines ---- : " + nameField("/dev/zero") + "\n\n",
       inputReport(unreadable, "reading file '/dev/zero'")},
  };
  for (const EndlessInputCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.addSampleAtlas();
    run.addHoledFile("endless.txt", c.head, MAX_LINE_LENGTH + 1);
    RunResult result = run.run(c.answers);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.errors, c.report);
    EXPECT_TRUE(endsWith(result.console, c.consoleEnd)) << result.console.substr(
        result.console.size() - std::min<std::size_t>(result.console.size(), 300));
    expectAtlasUntouched(result);
  }
}

// Memory the system refuses ends the run with a system error report, never an abort. The
// address space is limited so that the working tables fit but the line buffer cannot grow to
// 48 MiB: /dev/zero as the grid coordinate file then runs out of memory while its first line
// grows, long before the bound; below the size of the tables the run ends before its first
// question.
TEST(FaultRun, MemoryRefusedEndsTheRunWithASystemErrorReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit leaves";
#endif
#endif
  const std::size_t tables = VALUE_MATRIX_BYTES + sizeof(WorkingTables);
  const struct {
    const char* what;
    std::size_t limit;
    const char* consoleEnd;
  } cases[] = {
      {"the line buffer", tables + (std::size_t{40} << 20), "LAT.   Fyr   lyr\n"},
      {"the working tables", tables / 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.addSampleAtlas();
    run.limitAddressSpace(c.limit);
    RunResult result = run.run(regionAnswers("'/dev/zero'", "recon.txt"));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.errors, systemReport("Cannot allocate memory", "allocating memory"));
    EXPECT_TRUE(endsWith(result.console, c.consoleEnd)) << result.console;
    if (*c.consoleEnd == '\0') {
      EXPECT_EQ(result.console, "");
    }
    expectAtlasUntouched(result);
  }
}

}  // namespace
}  // namespace gridharvest::testing
