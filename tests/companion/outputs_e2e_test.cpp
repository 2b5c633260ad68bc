// The companions' outputs, all or none, on the files of a real run of the sample atlas: an
// interrupt held at the commit, interrupts ignored at the start, a file-size limit, a full disk,
// two names of one file, an existing output met before the work, and the view's temporary
// folder. Each interrupt meets the program at a point it stops itself at (GRIDHARVEST_STOP_AT).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/program_run.h"

namespace gridharvest::testing {
namespace {

namespace fs = std::filesystem;

constexpr char WHOLE_RUN[] =
    "grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n90.0\n-90.0\n180.0\n-180.0\nt\nn\n1\n2\n\n";

// The table and the average of one run of the sample atlas, made once for every case.
const std::map<std::string, std::string>& sampleRun() {
  static const std::map<std::string, std::string> files = [] {
    ProgramRun folder;
    folder.addSampleAtlas();
    const RunResult run = folder.run(WHOLE_RUN);
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    std::map<std::string, std::string> made;
    for (const char* name : {"Gridharvest.out", "Gridharvest.ave"}) made[name] = run.files.at(name);
    return made;
  }();
  return files;
}

// Adds the sample run's files, the table first as a run writes them.
void addSampleRun(ProgramRun& folder) {
  for (const char* name : {"Gridharvest.out", "Gridharvest.ave"}) {
    folder.addFile(name, sampleRun().at(name));
  }
}

// A folder holding the sample run's files, `outputs` already there holding "old", and an empty
// temporary directory of its own for the runs' TMPDIR.
struct RunFolder {
  ProgramRun folder;
  std::string temporary;

  explicit RunFolder(const std::vector<std::string>& outputs) {
    addSampleRun(folder);
    for (const std::string& output : outputs) folder.addFile(output, "old");
    temporary = folder.directory() + "/tmp";
    fs::create_directory(temporary);
    folder.setVariable("TMPDIR", temporary);
  }
  std::set<std::string> temporaryEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
};

std::set<std::string> namesOf(const RunResult& result) {
  std::set<std::string> names;
  for (const auto& [name, text] : result.files) names.insert(name);
  return names;
}

// The names a run leaves: the sample run's files and `outputs`, nothing half made beside them.
std::set<std::string> expectedNames(const std::vector<std::string>& outputs) {
  std::set<std::string> names(outputs.begin(), outputs.end());
  for (const auto& [name, text] : sampleRun()) names.insert(name);
  return names;
}

bool gmtInstalled() { return std::system("command -v gmt >/dev/null 2>&1") == 0; }

// A companion of the build and the outputs one command line of it makes.
struct Companion {
  const char* program;
  std::vector<std::string> arguments;  // --force is added where the outputs exist
  std::vector<std::string> outputs;
};

std::vector<Companion> companionsWithOutputs() {
  std::vector<Companion> companions = {
      {GRIDHARVEST_STATS_PROGRAM,
       {"composite", "1850/1860", "-o", "c.csv", "--frame", "c.xyz"},
       {"c.csv", "c.xyz"}},
      {GRIDHARVEST_VIEW_PROGRAM, {"-o", "p.html"}, {"p.html"}},
  };
#ifdef GRIDHARVEST_EXPORT_PROGRAM
  companions.push_back({GRIDHARVEST_EXPORT_PROGRAM,
                        {"--csv", "e.csv", "--netcdf", "e.nc"},
                        {"e.csv", "e-average.csv", "e.nc"}});
#endif
  return companions;
}

std::vector<std::string> withForce(std::vector<std::string> arguments) {
  arguments.push_back("--force");
  return arguments;
}

// A TERM that comes before the outputs take their names leaves every old file; one that comes
// once the first is in place waits for the others and leaves every new one. Either way nothing
// half made is left. Before the commit, 15 of 18 interrupted exports left a new CSV beside the
// old average and netCDF file. An abort, as a fault ends the program, leaves its temporaries
// no more than an interrupt.
TEST(CompanionOutputs, AnInterruptAtTheCommitLeavesAllOldOrAllNew) {
  const struct {
    const char* point;
    int signal;
    bool newKept;
  } points[] = {{"commit", SIGTERM, false}, {"placing", SIGTERM, true}, {"commit", SIGABRT, false}};
  for (const Companion& companion : companionsWithOutputs()) {
    for (const auto& point : points) {
      SCOPED_TRACE(std::string(companion.program) + " at " + point.point + ", signal " +
                   std::to_string(point.signal));
      RunFolder run(companion.outputs);
      run.folder.signalAtStop(point.point, point.signal);
      const RunResult result =
          run.folder.runProgram(companion.program, "", withForce(companion.arguments));
      EXPECT_TRUE(result.stopped);
      EXPECT_EQ(result.signal, point.signal) << result.errors;
      EXPECT_EQ(namesOf(result), expectedNames(companion.outputs));
      for (const std::string& output : companion.outputs) {
        SCOPED_TRACE(output);
        if (point.newKept) {
          EXPECT_GT(result.files.at(output).size(), 3u);
        } else {
          EXPECT_EQ(result.files.at(output), "old");
        }
      }
      EXPECT_TRUE(run.temporaryEntries().empty());
    }
  }
}

// Started under nohup (HUP ignored) or in the background of a shell without job control (INT
// ignored), a companion is not ended by them: before, its own handler replaced the ignoring.
TEST(CompanionOutputs, InterruptsIgnoredAtTheStartStayIgnored) {
  const struct {
    int ignored;  // 0: none
    int sent;
  } cases[] = {
      {SIGHUP, SIGHUP},
      {SIGINT, SIGINT},
      {0, SIGHUP},  // the same signal not ignored ends the run and keeps the old files
  };
  for (const Companion& companion : companionsWithOutputs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(companion.program) + " sent " + std::to_string(c.sent) +
                   (c.ignored != 0 ? " ignored" : ""));
      RunFolder run(companion.outputs);
      if (c.ignored != 0) run.folder.ignoreSignal(c.ignored);
      run.folder.signalAtStop("commit", c.sent);
      const RunResult result =
          run.folder.runProgram(companion.program, "", withForce(companion.arguments));
      EXPECT_TRUE(result.stopped);
      EXPECT_EQ(namesOf(result), expectedNames(companion.outputs));
      if (c.ignored != 0) {
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        for (const std::string& output : companion.outputs) {
          EXPECT_NE(result.files.at(output), "old") << output;
        }
      } else {
        EXPECT_EQ(result.signal, c.sent);
        for (const std::string& output : companion.outputs) {
          EXPECT_EQ(result.files.at(output), "old") << output;
        }
      }
    }
  }
}

// A write beyond the file-size limit (ulimit -f) is a refusal naming the file, with SIGXFSZ at
// its default: before, the signal ended the companion (status 153) and left its temporaries.
TEST(CompanionOutputs, AFileSizeLimitIsARefusalThatLeavesTheOldFiles) {
  const std::map<std::string, std::string> message = {
      {"c.csv", "gridharvest-stats: cannot write 'c.csv': File too large\n"},
      {"p.html", "gridharvest-view: cannot write 'p.html': File too large\n"},
      // The netCDF file is written before the CSV's buffer is.
      {"e.csv", "gridharvest-export: cannot write 'e.nc': NetCDF: HDF error\n"},
  };
  for (const Companion& companion : companionsWithOutputs()) {
    SCOPED_TRACE(companion.program);
    RunFolder run(companion.outputs);
    run.folder.limitFileSize(1024, false);
    const RunResult result =
        run.folder.runProgram(companion.program, "", withForce(companion.arguments));
    EXPECT_EQ(result.exitStatus, 1) << result.signal;
    EXPECT_EQ(result.errors, message.at(companion.outputs[0]));
    EXPECT_EQ(namesOf(result), expectedNames(companion.outputs));
    for (const std::string& output : companion.outputs) {
      EXPECT_EQ(result.files.at(output), "old") << output;
    }
  }
}

// Every output of a file system that fills up is refused, the old files kept: before, the
// composite's frame was put in place before its CSV failed. The full disk is a small tmpfs
// mounted in a namespace of the test's own, where the system allows one.
TEST(CompanionOutputs, AFullDiskIsARefusalThatLeavesTheOldFiles) {
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs out || exit 77\n"
      "printf old > out/c.csv; printf old > out/c.xyz\n"
      "head -c 1000000 /dev/zero > out/filler 2>/dev/null || :\n"
      "status=0; \"$@\" || status=$?\n"
      "rm out/filler; echo \"status $status\"; ls out; cat out/c.csv out/c.xyz; exit 0\n";
  ProgramRun folder;
  addSampleRun(folder);
  folder.addDirectory("out");
  folder.setProgram("/usr/bin/unshare");
  const RunResult result =
      folder.run("", {"-rm", "sh", "-c", script, "sh", GRIDHARVEST_STATS_PROGRAM, "composite",
                      "1850/1860", "-o", "out/c.csv", "--frame", "out/c.xyz", "--force"});
  if (result.exitStatus == 77 || result.errors.rfind("unshare:", 0) == 0) {
    GTEST_SKIP() << "no tmpfs of the test's own: " << result.errors;
  }
  EXPECT_EQ(result.console, "status 1\nc.csv\nc.xyz\noldold");
  EXPECT_NE(result.errors.find("gridharvest-stats: cannot write 'out/c."), std::string::npos);
  EXPECT_NE(result.errors.find("': No space left on device\n"), std::string::npos) << result.errors;
}

// The view's folder of GMT's dump, in TMPDIR, goes whatever ends the view: a TERM while it is
// there, or a refusal of the table read after it was made.
TEST(CompanionOutputs, TheViewLeavesNoTemporaryFolder) {
  if (!gmtInstalled()) GTEST_SKIP() << "gmt is not installed: the view makes no folder";
  {
    RunFolder run({});
    run.folder.signalAtStop("temporary-folder", SIGTERM);
    const RunResult result = run.folder.runProgram(GRIDHARVEST_VIEW_PROGRAM, "", {"-o", "p.html"});
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_TRUE(run.temporaryEntries().empty());
    EXPECT_EQ(namesOf(result), expectedNames({}));
  }
  {
    RunFolder run({});
    run.folder.addFile("Gridharvest.out", " nrows =      1\n ncols =      3\n lon  lat  1850\n");
    const RunResult result = run.folder.runProgram(GRIDHARVEST_VIEW_PROGRAM, "", {"-o", "p.html"});
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    EXPECT_TRUE(run.temporaryEntries().empty());
    EXPECT_EQ(result.files.count("p.html"), 0u);
  }
}

// Two outputs that would be one file are a usage refusal before anything is read or written:
// the same path written two ways, a link (to a file or to where one would be), a second name.
// Before, the netCDF file replaced the average CSV, and the composite's CSV its frame.
TEST(CompanionOutputs, TwoOutputsThatAreOneFileAreRefusedBeforeTheWork) {
  const struct {
    const char* about;
    const char* program;
    std::vector<std::string> arguments;
    const char* symlink;  // a link made before the run, "NAME>TARGET"; "NAME=TARGET" a hard link
    const char* message;  // the first line of the refusal; empty: no refusal
  } cases[] = {
      {"one path written two ways",
       GRIDHARVEST_STATS_PROGRAM,
       {"composite", "1850", "-o", "c.csv", "--frame", "./c.csv", "--force"},
       "",
       "gridharvest-stats: -o 'c.csv' and --frame './c.csv' are one file: each output needs a "
       "file of its own"},
      {"a link to the other, which exists",
       GRIDHARVEST_STATS_PROGRAM,
       {"composite", "1850", "-o", "c.csv", "--frame", "f.xyz", "--force"},
       "f.xyz>c.csv",
       "gridharvest-stats: -o 'c.csv' and --frame 'f.xyz' are one file: each output needs a "
       "file of its own"},
      {"a link to where the other will be",
       GRIDHARVEST_STATS_PROGRAM,
       {"composite", "1850", "-o", "n.csv", "--frame", "f.xyz", "--force"},
       "f.xyz>sub/../n.csv",
       "gridharvest-stats: -o 'n.csv' and --frame 'f.xyz' are one file: each output needs a "
       "file of its own"},
      {"a second name of the other",
       GRIDHARVEST_STATS_PROGRAM,
       {"composite", "1850", "-o", "c.csv", "--frame", "h.xyz", "--force"},
       "h.xyz=c.csv",
       "gridharvest-stats: -o 'c.csv' and --frame 'h.xyz' are one file: each output needs a "
       "file of its own"},
      {"two files",
       GRIDHARVEST_STATS_PROGRAM,
       {"composite", "1850", "-o", "n.csv", "--frame", "n.xyz"},
       "",
       ""},
#ifdef GRIDHARVEST_EXPORT_PROGRAM
      {"the netCDF file named as the average CSV",
       GRIDHARVEST_EXPORT_PROGRAM,
       {"--csv", "same.csv", "--netcdf", "same-average.csv", "--force"},
       "",
       "gridharvest-export: its average CSV 'same-average.csv' and --netcdf 'same-average.csv' "
       "are one file: each output needs a file of its own"},
      {"the netCDF file a link to the average CSV",
       GRIDHARVEST_EXPORT_PROGRAM,
       {"--csv", "sub/../c.csv", "--netcdf", "l.nc", "--force"},
       "l.nc>c-average.csv",
       "gridharvest-export: its average CSV 'sub/../c-average.csv' and --netcdf 'l.nc' are one "
       "file: each output needs a file of its own"},
      {"three files", GRIDHARVEST_EXPORT_PROGRAM, {"--csv", "n.csv", "--netcdf", "n.nc"}, "", ""},
#endif
#ifdef GRIDHARVEST_IMPORT_PROGRAM
      // Refused before the input is looked at: there is none.
      {"the grid file a link to the reconstruction file",
       GRIDHARVEST_IMPORT_PROGRAM,
       {"--force", "none.nc", "a"},
       "a-grid.txt>a-recon.txt",
       "gridharvest-import: the grid file 'a-grid.txt' and the reconstruction file 'a-recon.txt' "
       "are one file: each output needs a file of its own"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    RunFolder run({"c.csv", "c-average.csv"});
    run.folder.addDirectory("sub");
    const std::string link = c.symlink;
    if (const std::size_t at = link.find('>'); at != std::string::npos) {
      run.folder.addSymlink(link.substr(0, at), link.substr(at + 1));
    } else if (const std::size_t equal = link.find('='); equal != std::string::npos) {
      fs::create_hard_link(run.folder.runDirectory() + "/" + link.substr(equal + 1),
                           run.folder.runDirectory() + "/" + link.substr(0, equal));
    }
    const RunResult result = run.folder.runProgram(c.program, "", c.arguments);
    const std::string first = result.errors.substr(0, result.errors.find('\n'));
    EXPECT_EQ(first, c.message);
    if (*c.message == '\0') {
      EXPECT_EQ(result.exitStatus, 0);
      continue;
    }
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.files.at("c.csv"), "old");
    EXPECT_EQ(result.files.at("c-average.csv"), "old");
    EXPECT_EQ(result.files.size(), sampleRun().size() + 2 + (link.find('=') != link.npos));
  }
}

// An existing output is refused before the run's files are read, so before any of the work:
// with no run files at all, the refusal names the output. Before, a composite with 200000
// draws computed for seconds before it refused its existing output.
TEST(CompanionOutputs, AnExistingOutputIsRefusedBeforeTheRunIsRead) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    const char* message;
  };
  std::vector<Case> cases = {
      {GRIDHARVEST_STATS_PROGRAM,
       {"composite", "1850", "--test", "200000", "-o", "taken.csv"},
       "gridharvest-stats: 'taken.csv' exists; it was kept (use --force to replace it)\n"},
      {GRIDHARVEST_STATS_PROGRAM,
       {"composite", "1850", "-o", "new.csv", "--frame", "taken.xyz"},
       "gridharvest-stats: 'taken.xyz' exists; it was kept (use --force to replace it)\n"},
      {GRIDHARVEST_STATS_PROGRAM,
       {"area", "-o", "taken.csv"},
       "gridharvest-stats: 'taken.csv' exists; it was kept (use --force to replace it)\n"},
      {GRIDHARVEST_STATS_PROGRAM,
       {"events", "-o", "taken.csv"},
       "gridharvest-stats: 'taken.csv' exists; it was kept (use --force to replace it)\n"},
      {GRIDHARVEST_STATS_PROGRAM,
       {"rank", "-o", "taken.csv"},
       "gridharvest-stats: 'taken.csv' exists; it was kept (use --force to replace it)\n"},
      {GRIDHARVEST_STATS_PROGRAM,
       {"mean", "--weighted", "-o", "taken.csv"},
       "gridharvest-stats: 'taken.csv' exists; it was kept (use --force to replace it)\n"},
      {GRIDHARVEST_VIEW_PROGRAM,
       {"-o", "taken.html"},
       "gridharvest-view: 'taken.html' exists; it was kept (use --force to replace it)\n"},
      {GRIDHARVEST_VIEW_PROGRAM,
       {"-o", "folder", "--force"},
       "gridharvest-view: 'folder' is not a regular file; it was kept (an output replaces only "
       "files)\n"},
#ifdef GRIDHARVEST_EXPORT_PROGRAM
      {GRIDHARVEST_EXPORT_PROGRAM,
       {"--netcdf", "taken.nc"},
       "gridharvest-export: 'taken.nc' exists; it was kept (use --force to replace it)\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProgramRun folder;
    for (const char* name : {"taken.csv", "taken.xyz", "taken.html", "taken.nc"}) {
      folder.addFile(name, "old");
    }
    folder.addDirectory("folder");
    const RunResult result = folder.runProgram(c.program, "", c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, c.message);
    EXPECT_EQ(result.files.size(), 4u);
  }
}

}  // namespace
}  // namespace gridharvest::testing
