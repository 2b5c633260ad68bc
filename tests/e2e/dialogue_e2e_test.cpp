// The real program on scripted answers: start-up, the opening dialogue and the ways it ends.
#include <gtest/gtest.h>

#include <cstring>

#include "testing/program_run.h"
#include "testing/transcripts.h"

namespace gridharvest::testing {
namespace {

// Start-up writes a line of one blank between "clear" and "ls"; with TERM=dumb "clear" writes
// nothing to standard output, and "ls" lists the run directory one name per line.
TEST(StartUp, ListsTheDirectoryAfterASingleBlankLine) {
  ProgramRun run;
  run.addFile("grid.txt", "-100.25 35.75\n");
  run.addFile("recon.txt", "header\n");
  RunResult result = run.run("");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.console, " \ngrid.txt\nrecon.txt\n\n Enter name of Coordinate (XY) file :> ");
  EXPECT_EQ(result.reportReason(), "? Attempt to read past end of file");
}

struct EndCase {
  const char* answers;
  std::size_t dialogueShown;  // characters of the transcript written before the run ends
  const char* reason;
};

TEST(OpeningDialogue, EndsWithTheReportOfTheFailedAnswer) {
  const std::string transcript = openingDialogueTranscript(true);
  auto upTo = [&](const char* prompt) { return transcript.find(prompt) + std::strlen(prompt); };
  const EndCase cases[] = {
      {"g\n", upTo("Longitude  :> "), "? Attempt to read past end of file"},
      {"g\n1.0\n", upTo("Longitude  :> "), "? Illegal character in numeric input"},
      {"g\n1\nr\nNADA\n", upTo("RUDA  :> "), "? Illegal character in numeric input"},
      {"g\n1\nr\n1\n0\n\n\n", upTo("XY file :> "), "? Attempt to read past end of file"},
      {"g\n1\nr\n1\n0\n1\nT\n", upTo("start year :> "), "? Attempt to read past end of file"},
      {"g\n1\nr\n1\n0\n1\nT\n1951\n1980s\n", upTo("end year :> "),
       "? Illegal character in numeric input"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.answers);
    ProgramRun run;
    RunResult result = run.run(c.answers);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.console, " \n" + transcript.substr(0, c.dialogueShown));
    EXPECT_EQ(result.reportReason(), c.reason);
    EXPECT_TRUE(result.files.empty());
  }
}

}  // namespace
}  // namespace gridharvest::testing
