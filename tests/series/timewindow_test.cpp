// The time window: the record indices of the asked years, and the question that settles them.
#include "series/timewindow.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/console.h"

namespace gridharvest {
namespace {

using namespace testing;

// One file and one question. Windows are 1-based and include both ends, so an asked year becomes
// year - firstYear + 1: 1492 in a file starting at 1000 gives 493. An empty window is expected as
// exactly 1, 0.
struct WindowCase {
  int32_t firstYear;  // of the file, one record per year
  int recordCount;
  int32_t firstAsked;
  int32_t lastAsked;
  int32_t first;  // expected window
  int32_t last;
};

TEST(WindowForYears, CountsRecordsFromTheFirstYearOfTheFile) {
  const WindowCase cases[] = {
      {1000, 1006, 1492, 2000, 493, 1001},
      {1000, 1006, 1000, 2005, 1, 1006},  // both ends equal to the file's
      {1000, 1006, 900, 1000, 1, 1},
      {1000, 1006, 500, 3000, 1, 1006},  // years outside the file keep its ends
      {1000, 1006, 2005, 2005, 1006, 1006},
      {1000, 1006, 2000, 1492, 1, 0},  // reversed: empty
      {1000, 1006, 500, 900, 1, 0},    // wholly before the file
      {1000, 1006, 2006, 2100, 1, 0},  // wholly after the file
      {1000, 1006, 1076, 0, 1, 0},     // the last year left at 0 by a slash
      {0, 3, INT32_MIN, INT32_MAX, 1, 3},
      {-5, 3, INT32_MAX, INT32_MAX, 1, 0},
      {1500, 0, 1500, 1500, 1, 0},  // no record: nothing to compare with
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstAsked) + "," + std::to_string(c.lastAsked));
    YearAxis years{};
    // Index 0 is never filled, since records count from 1. With recordCount 0 the loop writes
    // nothing and the axis stays zeroed.
    for (int r = 1; r <= c.recordCount; ++r) years[r] = c.firstYear + r - 1;
    TimeWindow window = windowForYears(years, c.recordCount, c.firstAsked, c.lastAsked);
    EXPECT_EQ(window.first, c.first);
    EXPECT_EQ(window.last, c.last);
  }
}

TEST(WindowForYears, KeepsTheWindowInsideTheRecordsWhenYearsSkip) {
  // Every second year: the arithmetic runs past the records, the window stops at the last one.
  YearAxis years{};
  // Records 1 to 10 hold 1500, 1502, up to 1518. The window still counts one record per year: 1504
  // gives 5, although record 3 holds that year, and 1518 gives 19, cut back to 10.
  for (int r = 1; r <= 10; ++r) years[r] = 1500 + 2 * (r - 1);
  TimeWindow window = windowForYears(years, 10, 1504, 1518);
  EXPECT_EQ(window.first, 5);
  EXPECT_EQ(window.last, 10);
  // 1512 would be record 13, past the tenth, so the window is empty although 1512 and 1516 are
  // both in the axis.
  window = windowForYears(years, 10, 1512, 1516);
  EXPECT_EQ(window.first, 1);
  EXPECT_EQ(window.last, 0);
}

// Compared character for character with the console text, so spaces and line breaks count.
const char* const QUESTION =
    "\n Do you want to confine the time span of \n"
    " extracted gridcell data to a specific interval?\n"
    " (eg.,1492-2000)? [y]es   [n]o :> ";
const char* const YEARS_QUESTION =
    "\n Enter first AND last years separated by a comma\n"
    " (eg.,1493,2000) :> ";

struct AnswerCase {
  const char* answers;
  // True when the years question must follow the first one.
  bool asksYears;
  int32_t first;
  int32_t last;
};

TEST(SettleTimeWindow, OnlyAFirstCharacterYAsksForTheYears) {
  // Only the first character decides, so a leading blank counts as no. The years may spread over
  // several lines, and text after the second is ignored. With "1900 /" the last year stays 0,
  // which makes the window reversed and so empty.
  const AnswerCase cases[] = {
      {"n\n", false, 1, 1006},
      {"N\n", false, 1, 1006},
      {"x\n", false, 1, 1006},
      {"\n", false, 1, 1006},
      {" y\n", false, 1, 1006},
      {"yes\n1492,2000\n", true, 493, 1001},
      {"Y\n\n  1492 \n 2000 junk\n", true, 493, 1001},
      {"y\n1900 /\n", true, 1, 0},
      {"y\n,1950\n", true, 1, 951},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answers);
    // Fresh tables for each case, so no window carries over from the case before.
    WorkingTablesPtr tables = createWorkingTables();
    tables->recordCount = 1006;
    // Record 1 is 1000 and record 1006 is 2005, so 1950 gives 951.
    for (int r = 1; r <= 1006; ++r) tables->yearAxis[r] = 999 + r;
    Console console = scriptedConsole(c.answers);
    settleTimeWindow(*tables, console);
    EXPECT_EQ(tables->timeWindow.first, c.first);
    EXPECT_EQ(tables->timeWindow.last, c.last);
    // Equality, not a search: a years question after a "no" would fail here too.
    EXPECT_EQ(consoleText(console), std::string(QUESTION) + (c.asksYears ? YEARS_QUESTION : ""));
  }
}

TEST(SettleTimeWindow, WithoutRecordsTheWindowStaysEmptyWhateverIsAnswered) {
  // The second answer also goes through the years question, and its valid years must still leave
  // the window empty.
  for (const char* answers : {"n\n", "y\n1000,2000\n"}) {
    WorkingTablesPtr tables = createWorkingTables();
    Console console = scriptedConsole(answers);
    settleTimeWindow(*tables, console);
    EXPECT_EQ(tables->timeWindow.first, 1);
    EXPECT_EQ(tables->timeWindow.last, 0);
  }
}

TEST(SettleTimeWindow, UnreadableOrMissingAnswersEndTheRun) {
  struct EndCase {
    const char* answers;
    ReportKind kind;
  };
  // Input runs out at the first question, at the years, and after one year of two. The last two
  // cases hold items that are not whole numbers.
  const EndCase cases[] = {
      {"", ReportKind::PastEndOfFile},
      {"y\n", ReportKind::PastEndOfFile},
      {"y\n1492\n", ReportKind::PastEndOfFile},
      {"y\n1492,20o0\n", ReportKind::UnreadableConsole},
      {"y\n1492.5 2000\n", ReportKind::UnreadableConsole},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.answers);
    WorkingTablesPtr tables = createWorkingTables();
    tables->recordCount = 1;
    tables->yearAxis[1] = 1500;
    Console console = scriptedConsole(c.answers);
    RunEnd end = runEndOf([&] { settleTimeWindow(*tables, console); });
    // If settleTimeWindow returned normally, runEndOf would give -1 and this check would fail.
    EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
    EXPECT_EQ(end.kind, c.kind);
  }
}

}  // namespace
}  // namespace gridharvest
