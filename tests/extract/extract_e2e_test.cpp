// gridharvest-extract against the dialogue itself: for a table of settings, the answers it
// prints drive build/gridharvest to the very files extract writes; the checks before the work,
// --force replacing an earlier run's frames, and nothing left in the folder on refusal.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program_run.h"

namespace gridharvest::testing {
namespace {

// The sample atlas with its columns swapped, for the latitude-first column orders.
std::string swapColumns(const std::string& text, int headerLines) {
  std::istringstream in(text);
  std::string line;
  std::string out;
  for (int number = 0; std::getline(in, line); ++number) {
    // Header lines go through unchanged: the site list is passed with 1, the grid with 0 because
    // its first line is already data.
    if (number < headerLines) {
      out += line + "\n";
      continue;
    }
    std::istringstream fields(line);
    std::string first;
    std::string second;
    std::string rest;
    // Extraction skips blanks, so the padding before and between the two numbers is lost. What
    // follows the second number goes into rest with its own leading blank, and for two columns
    // rest is empty: "-99.5 40.0" becomes "40.0 -99.5".
    fields >> first >> second;
    std::getline(fields, rest);
    out += second + " " + first + rest + "\n";
  }
  return out;
}

// Reads from the source tree rather than from a run's folder, so that a changed copy can be handed
// to addFile before any program has run.
std::string sampleFile(const std::string& name) {
  return readWholeFile(std::string(GRIDHARVEST_SOURCE_DIR) + "/examples/" + name);
}

// One row of the table: name labels the failures of its pass, and options holds only what differs
// from the defaults that withDefaults appends.
struct Setting {
  const char* name;
  std::vector<std::string> options;
};

// Both selection modes, the stride, the window, anomalies, both exports, symbol sizes and both
// column orders of the grid and of the site file.
const Setting SETTINGS[] = {
    {"every_cell", {"--region", "-180/180/-90/90"}},
    {"box_anomalies_window_frames_sizes",
     {"--region", "-109/-101/36/41", "--anomalies", "1900/1950", "--years", "1990/1995", "--frames",
      "--sizes", "5.5"}},
    {"box_frames_no_sizes_stride", {"--region", "-120.5/-90/30/45.25", "--every", "2", "--frames"}},
    {"box_cellplots_stride", {"--region", "-110/-100/30/40", "--every", "3", "--cellplots"}},
    {"sites_anomalies_cellplots",
     {"--sites", "sites.txt", "--sites-header", "1", "--anomalies", "1850/1900", "--cellplots"}},
    {"sites_window_frames",
     {"--sites", "sites.txt", "--sites-header", "1", "--years", "1900/1910", "--frames", "--sizes",
      "7"}},
    {"latitude_first_grid_and_sites",
     {"--grid", "gridlat.txt", "--lat-first", "--sites", "siteslat.txt", "--sites-lat-first",
      "--sites-header", "1", "--anomalies", "1950/2000"}},
    {"other_atlas_code", {"--code", "OWDA", "--region", "-100/-80/30/40", "--cellplots"}},
};

// The options a setting leaves to the defaults: the sample's grid, reconstruction and code.
std::vector<std::string> withDefaults(const std::vector<std::string>& options) {
  std::vector<std::string> all = options;
  // Looks for the exact word among the options given, not in the growing copy. A setting with
  // "--code", "OWDA" therefore gets the default grid and reconstruction but no second --code.
  auto has = [&](const char* option) {
    for (const std::string& given : options) {
      if (given == option) return true;
    }
    return false;
  };
  if (!has("--grid")) all.insert(all.end(), {"--grid", "grid.txt"});
  if (!has("--recon")) all.insert(all.end(), {"--recon", "recon.txt"});
  if (!has("--code")) all.insert(all.end(), {"--code", "NADA"});
  return all;
}

// The files of a run under `prefix` ("out/" or the top), by name, inputs, answers and extract's
// own run record left out.
std::map<std::string, std::string> outputsUnder(const RunResult& result,
                                                const std::string& prefix) {
  // Keyed by the name without the prefix, so that "out/Gridharvest.out" of one program and
  // "Gridharvest.out" of the other meet under the same key.
  std::map<std::string, std::string> outputs;
  for (const auto& [path, content] : result.files) {
    if (!path.starts_with(prefix)) continue;
    const std::string name = path.substr(prefix.size());
    // Needed above all for the empty prefix, which every path starts with: "out/Gridharvest.out"
    // still holds a slash there and is skipped, so extract's files are not taken for the
    // dialogue's.
    if (name.find('/') != std::string::npos) continue;
    if (name.ends_with(".txt") || name == "answers" || name == "Gridharvest.json") continue;
    outputs[name] = content;
  }
  return outputs;
}

// Each setting takes three runs in one ProgramRun: extract prints the answers, extract writes its
// files under out, and the dialogue reads the printed answers as its input and writes at the top
// of the folder. The two sets of files must then be equal byte for byte.
TEST(ExtractOracle, FilesEqualTheDialoguesOnThePrintedAnswers) {
  for (const Setting& setting : SETTINGS) {
    SCOPED_TRACE(setting.name);
    ProgramRun program;
    program.addSampleAtlas();
    // Both swapped files are there for every setting, though only the latitude-first one names
    // them; ending in .txt, they stay out of the comparison.
    program.addFile("gridlat.txt", swapColumns(sampleFile("grid.txt"), 0));
    program.addFile("siteslat.txt", swapColumns(sampleFile("sites.txt"), 1));
    const std::vector<std::string> options = withDefaults(setting.options);

    program.setProgram(GRIDHARVEST_EXTRACT_PROGRAM);
    std::vector<std::string> printing = options;
    printing.push_back("--print-answers");
    const RunResult printed = program.run("", printing);
    ASSERT_EQ(printed.exitStatus, 0) << printed.errors;

    // Starts again from options, not from printing, so that this run does not carry
    // --print-answers and does the work.
    std::vector<std::string> extracting = options;
    extracting.insert(extracting.end(), {"-d", "out"});
    const RunResult extracted = program.run("", extracting);
    ASSERT_EQ(extracted.exitStatus, 0) << extracted.errors;
    EXPECT_EQ(extracted.console, "");

    program.setProgram(GRIDHARVEST_PROGRAM);
    const RunResult dialogue = program.run(printed.console);
    ASSERT_EQ(dialogue.exitStatus, 0) << dialogue.errors;
    // The closing message is asked for besides the exit status: it shows that the answers carried
    // the dialogue through to its end.
    EXPECT_NE(dialogue.console.find("Normal termination of Program"), std::string::npos);

    const auto expected = outputsUnder(dialogue, "");
    const auto got = outputsUnder(extracted, "out/");
    // Guards against an empty comparison: two runs that wrote nothing would otherwise agree.
    ASSERT_GE(expected.size(), 2u);
    // With equal counts and every expected name found below, the two sets of names are the same;
    // the loop alone would miss a surplus file of extract.
    ASSERT_EQ(expected.size(), got.size());
    for (const auto& [name, content] : expected) {
      ASSERT_TRUE(got.count(name)) << name;
      // Compares inside EXPECT_TRUE so that a difference reports the file's name and not the whole
      // of two large contents.
      EXPECT_TRUE(got.at(name) == content) << name << " differs";
    }
  }
}

// A small atlas whose cell 2 has a single value in 1850/1851 (the conversion pauses for it) and
// cell 3 none; the site list names cell 2 twice, so the selection lists it twice.
const char* const GRID = "-100.00 40.00\n -99.50 40.00\n -99.00 40.00\n";
// In 1850/1851 cell 1 has two values, cell 2 only 0.500 and cell 3 none, -99.999 standing for a
// missing value. The years 1852 and 1853 are complete, so that values outside the period are seen
// as well.
const char* const RECONSTRUCTION =
    " YEAR  cell1   cell2   cell3\n"
    " 1850  -1.234   0.500 -99.999\n"
    " 1851   0.750 -99.999 -99.999\n"
    " 1852   1.000   2.000   3.000\n"
    " 1853   0.125  -0.125   9.996\n";
// The third site, at 40.01, lies on no grid point and falls to cell 2 at 40.00; with its one
// header line the list gives four selected cells from three of the grid.
const char* const SITES = "lon lat\n-100.0 40.0\n-99.5 40.0\n-99.5 40.01\n-99.0 40.0\n";

TEST(ExtractOracle, PausesOfCellsWithOneValueAreAnswered) {
  for (const char* mode : {"--region", "--sites"}) {
    SCOPED_TRACE(mode);
    ProgramRun program;
    program.addFile("grid.txt", GRID);
    program.addFile("recon.txt", RECONSTRUCTION);
    program.addFile("sites.txt", SITES);
    std::vector<std::string> options = {"--grid",      "grid.txt",  "--recon",
                                        "recon.txt",   "--code",    "NADA",
                                        "--anomalies", "1850/1851", "--cellplots"};
    // Wrapped in a string because comparing two char pointers with == would compare addresses, not
    // text.
    if (std::string(mode) == "--region") {
      // The box holds all three grid cells, from -100 to -99 at latitude 40.
      options.insert(options.end(), {"--region", "-101/-98/39/41"});
    } else {
      options.insert(options.end(), {"--sites", "sites.txt", "--sites-header", "1"});
    }
    program.setProgram(GRIDHARVEST_EXTRACT_PROGRAM);
    std::vector<std::string> printing = options;
    printing.push_back("--print-answers");
    const RunResult printed = program.run("", printing);
    ASSERT_EQ(printed.exitStatus, 0) << printed.errors;
    options.insert(options.end(), {"-d", "out"});
    const RunResult extracted = program.run("", options);
    ASSERT_EQ(extracted.exitStatus, 0) << extracted.errors;
    // Cell 2 has one value in the period and cell 3 none: both keep their values.
    const std::string cells = std::string(mode) == "--region" ? "3 cells" : "4 cells";
    // The second count is 2 in both modes: in the site mode cell 2 is among the four cells twice,
    // but is counted once among those with too few values.
    EXPECT_NE(extracted.errors.find(cells + " found; 2 cells have fewer than 2 values in "
                                            "1850/1851 and keep their values"),
              std::string::npos)
        << extracted.errors;
    program.setProgram(GRIDHARVEST_PROGRAM);
    const RunResult dialogue = program.run(printed.console);
    ASSERT_EQ(dialogue.exitStatus, 0) << dialogue.errors;
    // Shows that the dialogue did meet a cell it could not convert. Without this check the test
    // could pass with no pause reached and none answered.
    EXPECT_NE(dialogue.console.find("N MUST BE AT LEAST 2"), std::string::npos);
    const auto expected = outputsUnder(dialogue, "");
    const auto got = outputsUnder(extracted, "out/");
    ASSERT_EQ(expected.size(), got.size());
    for (const auto& [name, content] : expected) {
      ASSERT_TRUE(got.count(name)) << name;
      EXPECT_EQ(got.at(name), content) << name;
    }
    // By hand: cell 1 over 1850/1851 has mean -0.242 and sample deviation 0.992 * sqrt(2) =
    // 1.402900, so its two period values become -+1/sqrt(2), 1852 (1 + 0.242) / 1.4029 and
    // 1853 (0.125 + 0.242) / 1.4029; cells 2 and 3 keep what the file holds.
    const std::string& table = got.at("Gridharvest.out");
    // A row is longitude, latitude and one value a year from 1850 to 1853; the line end in the
    // text looked for rules out further columns.
    EXPECT_NE(table.find("  -100.000  40.0000 -0.707107  0.707107  0.885309  0.261601\n"),
              std::string::npos)
        << table;
    // The missing 1851 comes out as -99.9990, and 2.00000 and -0.125000 are the file's values for
    // 1852 and 1853, not scaled.
    EXPECT_NE(table.find("  -99.5000  40.0000  0.500000 -99.9990  2.00000 -0.125000\n"),
              std::string::npos)
        << table;
  }
}

// GoogleTest builds a new fixture for each test, so tests share no files, while the runs within
// one test work in the same folder and find what earlier runs left there.
class ExtractFolder : public ::testing::Test {
 protected:
  ProgramRun program;

  void SetUp() override {
    program.addSampleAtlas();
    program.setProgram(GRIDHARVEST_EXTRACT_PROGRAM);
  }

  // Takes the options by value and puts the common ones in front of them, so a test passes only
  // what it adds. A test that needs another reconstruction or region calls program.run itself.
  RunResult extract(std::vector<std::string> options) {
    const std::vector<std::string> base = {"--grid", "grid.txt", "--recon",  "recon.txt",
                                           "--code", "NADA",     "--region", "-110/-100/30/40",
                                           "-d",     "out"};
    options.insert(options.begin(), base.begin(), base.end());
    return program.run("", options);
  }
};

TEST_F(ExtractFolder, ForceReplacesEveryFrameOfTheEarlierRun) {
  ASSERT_EQ(extract({"--years", "1990/1995", "--frames"}).exitStatus, 0);
  // A narrower window without --force: it must fail on the existing output, and 1995.xyz, which
  // only the first run wrote, must still be there.
  const RunResult kept = extract({"--years", "1990/1992", "--frames"});
  EXPECT_EQ(kept.exitStatus, 1);
  EXPECT_NE(kept.errors.find("'out/Gridharvest.out' exists; it was kept (use --force"),
            std::string::npos)
      << kept.errors;
  EXPECT_TRUE(kept.files.count("out/1995.xyz"));

  const RunResult replaced = extract({"--years", "1990/1992", "--frames", "--force"});
  ASSERT_EQ(replaced.exitStatus, 0) << replaced.errors;
  std::vector<std::string> names;
  for (const auto& [path, content] : replaced.files) {
    // Drops the four characters of "out/".
    if (path.starts_with("out/")) names.push_back(path.substr(4));
  }
  // The vectors are compared in order as well: the names stand sorted, with digits before
  // capitals. The frames 1993 to 1995 of the first run must be gone, not merely the three
  // rewritten ones replaced.
  EXPECT_EQ(names,
            (std::vector<std::string>{"1990.xyz", "1991.xyz", "1992.xyz", "Gridharvest.ave",
                                      "Gridharvest.json", "Gridharvest.lst", "Gridharvest.out"}));
  const std::string list = replaced.files.at("out/Gridharvest.lst");
  // 1993 lies in the first window but not in the second, so its name here would mean a list
  // carried over from the earlier run.
  EXPECT_EQ(list.find("1993.xyz"), std::string::npos);
}

TEST_F(ExtractFolder, ARefusedRunLeavesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* message;
  };
  const Case cases[] = {
      {"anomalies outside", {"--anomalies", "1700/1900"}, "--anomalies 1700/1900 lies outside"},
      {"window outside", {"--years", "2000/2010"}, "--years 2000/2010 lies outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = extract(c.options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    // Tested without the slash, so that a file beside the folder whose name begins with "out"
    // counts as a leftover too.
    for (const auto& [path, content] : result.files) EXPECT_FALSE(path.starts_with("out")) << path;
  }
}

TEST_F(ExtractFolder, AFailureInTheRunNamesTheFileAndLeavesNothing) {
  // The header and the record of 1850 can be read; the failure comes only at 1851, whose value is
  // no number.
  program.addFile("bad.txt", " YEAR  a\n 1850  -1.234\n 1851  x.000\n");
  const RunResult result = program.run("", {"--grid", "grid.txt", "--recon", "bad.txt", "--code",
                                            "NADA", "--region", "-180/180/-90/90", "-d", "out"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.errors.find("bad.txt"), std::string::npos) << result.errors;
  // The message must name the file as it was given on the command line, not by a descriptor path
  // that means nothing to the user.
  EXPECT_EQ(result.errors.find("/proc/self/fd"), std::string::npos) << result.errors;
  for (const auto& [path, content] : result.files) EXPECT_FALSE(path.starts_with("out")) << path;
}

TEST_F(ExtractFolder, StatsSaysAThresholdAppliesToTheRecordedAnomalies) {
  struct Case {
    std::vector<std::string> extractOptions;
    std::vector<std::string> statsArguments;
    const char* note;  // empty: no note at all
  };
  // The first case gives no -t, so its note shows the default threshold of -1. No note is due when
  // events are sought in the area series, nor when extract made no anomalies.
  const Case cases[] = {
      {{"--anomalies", "1900/1950"},
       {"area", "-d", "out"},
       "gridharvest-stats: the threshold -1 applies to standardised anomalies over 1900/1950 "
       "(Gridharvest.json), not to PDSI values\n"},
      {{"--anomalies", "1900/1950"},
       {"events", "-t", "-1.5", "-d", "out"},
       "gridharvest-stats: the threshold -1.5 applies to standardised anomalies over 1900/1950 "
       "(Gridharvest.json), not to PDSI values\n"},
      {{"--anomalies", "1900/1950"}, {"events", "--of", "area", "-d", "out"}, ""},
      {{}, {"area", "-d", "out"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statsArguments[0] + (c.extractOptions.empty() ? " without anomalies" : ""));
    std::vector<std::string> options = c.extractOptions;
    // All cases write to the same out folder, so from the second on extract would refuse without
    // --force.
    options.push_back("--force");
    // Set anew in each pass, because the pass before ended with the stats program selected.
    program.setProgram(GRIDHARVEST_EXTRACT_PROGRAM);
    ASSERT_EQ(extract(options).exitStatus, 0);
    program.setProgram(GRIDHARVEST_STATS_PROGRAM);
    const RunResult stats = program.run("", c.statsArguments);
    EXPECT_EQ(stats.exitStatus, 0) << stats.errors;
    // Compares all of the error output, so an empty note demands complete silence and not just the
    // absence of this message.
    EXPECT_EQ(stats.errors, c.note);
  }
}

}  // namespace
}  // namespace gridharvest::testing
