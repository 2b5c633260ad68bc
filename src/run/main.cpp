// gridharvest: extracts yearly series from a gridded tree-ring drought atlas through a guided
// console dialogue. Takes no arguments and reads no configuration.

#include <unistd.h>

#include <string>

#include "run/runsequence.h"
#include "tables/tables.h"
#include "textio/console.h"
#include "textio/report.h"

int main() {
  using namespace gridharvest;
  WorkingTablesPtr tables = createWorkingTables();
  ExitStatus exitStatus = ExitStatus::Normal;
  RunEnd end{};
  bool ended = false;
  {
    Console console = openConsole();
    try {
      runExtraction(*tables, console);
    } catch (const RunEnd& runEnd) {
      end = runEnd;
      ended = true;
    }
    // Leaving this block flushes the console; every file of the run was closed as its step
    // returned or as the RunEnd left the step.
  }
  if (ended) {
    exitStatus = end.exitStatus;
    if (end.hasReport) {
      std::string text = reportText(end);
      ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
      (void)ignored;
    }
  }
  return static_cast<int>(exitStatus);
}
