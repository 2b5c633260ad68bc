// The command line: without arguments the program runs its dialogue; --help and --version print
// and end at once with status 0, before the screen is cleared or the folder listed; any other
// argument is refused with one line naming it on the error stream and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/program_run.h"
#include "testing/transcripts.h"

namespace gridharvest::testing {
namespace {

// Answers that would make a whole region run, to show that they are left unread.
constexpr char kAnswers[] =
    "grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n41.0\n39.0\n-104.0\n-106.0\nt\nn\n3\n\n";

// The files every argument run must leave as they were: the sample atlas and nothing more.
void expectFolderUntouched(const RunResult& result) {
  std::vector<std::string> names;
  for (const auto& [name, content] : result.files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"grid.txt", "recon.txt", "sites.txt"}));
}

TEST(CommandLine, HelpDescribesTheRunAndItsFilesWithoutStartingIt) {
  ProgramRun program;
  program.addSampleAtlas();
  RunResult result = program.run(kAnswers, {"--help"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.console.rfind("usage: gridharvest [-h | --help | --version]\n", 0), 0u);
  EXPECT_EQ(program.run(kAnswers, {"-h"}).console, result.console);
  for (const char* named :
       {"grid coordinate file", "reconstruction file", "site file", "Gridharvest.out",
        "Gridharvest.ave", "Gridharvest.lst", "psdi.lst", "README.md"}) {
    EXPECT_NE(result.console.find(named), std::string::npos) << named;
  }
  // No listing of the folder, no question: the dialogue never started.
  EXPECT_EQ(result.console.find("recon.txt"), std::string::npos);
  EXPECT_EQ(result.console.find(":>"), std::string::npos);
  EXPECT_EQ(result.console.find('\033'), std::string::npos);
  EXPECT_EQ(result.console.back(), '\n');
  expectFolderUntouched(result);
}

TEST(CommandLine, VersionPrintsTheProjectVersion) {
  ProgramRun program;
  program.addSampleAtlas();
  RunResult result = program.run(kAnswers, {"--version"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, "gridharvest " GRIDHARVEST_VERSION "\n");
  EXPECT_EQ(result.errors, "");
  expectFolderUntouched(result);
}

TEST(CommandLine, AnyOtherArgumentIsRefusedByName) {
  struct Case {
    std::vector<std::string> arguments;
    std::string named;  // the argument the error line names
  };
  const std::vector<Case> cases = {
      {{"x"}, "x"},
      {{"-H"}, "-H"},
      {{"-h", "extra"}, "extra"},
      {{"--Help"}, "--Help"},
      {{"-"}, "-"},
      {{""}, ""},
      {{"grid.txt"}, "grid.txt"},
      {{"--help", "extra"}, "extra"},
      {{"--version", "--help"}, "--help"},
      {{"unknown", "--help"}, "unknown"},
  };
  for (const Case& c : cases) {
    ProgramRun program;
    program.addSampleAtlas();
    RunResult result = program.run(kAnswers, c.arguments);
    SCOPED_TRACE("refused argument '" + c.named + "'");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.errors, "gridharvest: unknown argument '" + c.named + "' (try --help)\n");
    EXPECT_EQ(result.console, "");
    expectFolderUntouched(result);
  }
}

TEST(CommandLine, NoArgumentStillRunsTheDialogue) {
  ProgramRun program;
  program.addSampleAtlas();
  RunResult result = program.run(kAnswers);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.console.find(openingDialogueTranscript(false)), std::string::npos);
  EXPECT_EQ(result.files.count("Gridharvest.out"), 1u);
}

}  // namespace
}  // namespace gridharvest::testing
