// The opening dialogue, run in-process on scripted answers: what each answer puts into
// RunOptions, the exact transcript, and the reports that end the run on bad answers.
#include <gtest/gtest.h>

#include <string>

#include "run/runsequence.h"
#include "tables/tables.h"
#include "testing/console.h"
#include "testing/transcripts.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

using namespace testing;

// The opening questions on `run`'s scripted answers.
void ask(ScriptedRun& run) { askOpeningQuestions(run.options(), run.console); }

struct OptionsCase {
  const char* answers;
  const char* gridFile;
  int columnOrder;
  const char* reconstructionFile;
  int atlasChoice;
  const char* atlasCode;
  int stride;
  int mode;
  bool anomalies;
  int firstYear;
  int lastYear;
};

TEST(OpeningDialogue, AnswersAreStoredAsRead) {
  // clang-format off
  const OptionsCase cases[] = {
      // Plain answers, one per line.
      {"grid.txt\n1\nrecon.txt\n1\n0\n1\nf\n", "grid.txt", 1, "recon.txt", 1, "NADA", 0, 1, false, 0, 0},
      // A quoted name keeps its slash and blanks; an unquoted one ends at the slash.
      {"'data/my grid.txt'\n2\ndata/recon.txt\n2\n3\n2\nT\n1951\n1980\n", "data/my grid.txt", 2, "data", 2, "MADA", 3, 2, true, 1951, 1980},
      // Blank lines are no answer; two answers on a line give the first; .true. asks the period.
      {"\n  \ngrid.txt extra\n1 2\nr\n\n3\n-1\n0\n.true.\n1900,1950\n1960\n", "grid.txt", 1, "r", 3, "OWDA", -1, 0, true, 1900, 1960},
      // Answers outside the choices are taken as typed; y is false and skips the period.
      {"g\n0\nr\n4\n5\n3\ny\n", "g", 0, "r", 4, "RUDA", 5, 3, false, 0, 0},
      {"g\n7\nr\n5\n0\n1\nyes\n", "g", 7, "r", 5, "", 0, 1, false, 0, 0},
      {"g\n1\nr\n-1\n0\n1\n.t.\n1\n2\n", "g", 1, "r", -1, "", 0, 1, true, 1, 2},
      // A name longer than 45 characters is cut; doubled delimiters stand for one.
      {"\"a\"\"b\"\n1\n12345678901234567890123456789012345678901234567890\n1\n0\n1\nx\n", "a\"b", 1, "123456789012345678901234567890123456789012345", 1, "NADA", 0, 1, false, 0, 0},
  };
  // clang-format on
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.answers);
    ScriptedRun run(c.answers);
    ask(run);
    const RunOptions& o = run.options();
    EXPECT_EQ(trimmedName(o.gridFileName), c.gridFile);
    EXPECT_EQ(o.gridColumnOrder, c.columnOrder);
    EXPECT_EQ(trimmedName(o.reconstructionFileName), c.reconstructionFile);
    EXPECT_EQ(o.atlasChoice, c.atlasChoice);
    EXPECT_EQ(o.atlasCode.text(), c.atlasCode);
    EXPECT_EQ(o.stride, c.stride);
    EXPECT_EQ(o.extractionMode, c.mode);
    EXPECT_EQ(o.anomalyRequest, c.anomalies);
    EXPECT_EQ(o.anomalyFirstYear, c.firstYear);
    EXPECT_EQ(o.anomalyLastYear, c.lastYear);
  }
}

TEST(OpeningDialogue, TranscriptIsExact) {
  for (bool anomalies : {false, true}) {
    ScriptedRun run(anomalies ? "g\n1\nr\n1\n0\n1\nt\n1\n2\n" : "g\n1\nr\n1\n0\n1\nf\n");
    ask(run);
    EXPECT_EQ(run.transcript(), openingDialogueTranscript(anomalies));
  }
}

struct FailureCase {
  const char* answers;
  ReportKind kind;
};

TEST(OpeningDialogue, UnreadableAnswersAndEndOfInputEndTheRun) {
  const FailureCase cases[] = {
      {"g\n1.0\n", ReportKind::UnreadableConsole},  // a point in an integer answer
      {"g\ntwo\n", ReportKind::UnreadableConsole},
      {"g\n1\nr\n1\n0\n1\nt\n19x0\n", ReportKind::UnreadableConsole},
      {"", ReportKind::PastEndOfFile},
      {"g\n1\nr\n", ReportKind::PastEndOfFile},
      {"g\n1\nr\n1\n0\n1\n", ReportKind::PastEndOfFile},
      {"g\n1\nr\n1\n0\n1\ntrue\n1951\n", ReportKind::PastEndOfFile},
      {"'never closed\n1\n", ReportKind::PastEndOfFile},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.answers);
    ScriptedRun run(c.answers);
    RunEnd end = runEndOf([&] { ask(run); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
    EXPECT_TRUE(end.hasReport);
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_TRUE(end.aboutConsole) << "the report must name the console";
  }
}

TEST(ClosingPause, AnyLineEndsTheRunButEndOfInputIsReported) {
  ScriptedRun empty("\n");
  closeRun(empty.console);
  EXPECT_EQ(empty.transcript(), "\n Normal termination of Program\n Hit Return to Quit\n");

  ScriptedRun ended("");
  RunEnd end = runEndOf([&] { closeRun(ended.console); });
  EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
  EXPECT_TRUE(end.hasReport);
  EXPECT_EQ(end.kind, ReportKind::PastEndOfFile);
  EXPECT_EQ(end.operation, Operation::Read);
  EXPECT_TRUE(end.aboutConsole);
  EXPECT_EQ(reportText(end),
            "? Run-time input/output error:\n? Attempt to read past end of file\n"
            "? while reading from the console\n");
  EXPECT_EQ(ended.transcript(), "\n Normal termination of Program\n Hit Return to Quit\n");
}

}  // namespace
}  // namespace gridharvest
