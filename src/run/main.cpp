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
  int exitStatus = 0;
  RunEnd end{};
  bool ended = false;
  {
    Console console = openConsole();
    try {
      runExtraction(*tables, console);
      console.output.flush();
    } catch (const RunEnd& runEnd) {
      end = runEnd;
      ended = true;
      // Records held back on a pipe or file go out before any report, in the order written.
      // They were all written before the end came, so a failure to write them is the failure
      // met first, and it is the one reported.
      try {
        console.output.flush();
      } catch (const RunEnd& writeEnd) {
        end = writeEnd;
      }
    }
    // Every file of the run was closed as its step returned or as the RunEnd left the step.
  }
  if (ended) {
    exitStatus = end.exitStatus;
    if (end.hasReport) {
      std::string text = reportText(end);
      ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
      (void)ignored;
    }
  }
  return exitStatus;
}
