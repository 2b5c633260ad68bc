// gridharvest: extracts yearly series from a gridded tree-ring drought atlas through a guided
// console dialogue. Takes no arguments and reads no configuration.

#include <unistd.h>

#include <new>
#include <string>

#include "run/runsequence.h"
#include "tables/tables.h"
#include "textio/console.h"
#include "textio/report.h"

int main() {
  using namespace gridharvest;
  ExitStatus exitStatus = ExitStatus::Normal;
  RunEnd end{};
  bool ended = false;
  try {
    WorkingTablesPtr tables = createWorkingTables();
    Console console = openConsole();
    runExtraction(*tables, console);
  } catch (const RunEnd& runEnd) {
    end = runEnd;
    ended = true;
  } catch (const std::bad_alloc&) {
    // Memory the system refused, for the tables or anywhere in the run, ends it like a failed
    // file operation: a system error report and exit status 255, never an abort.
    end = memoryExhausted();
    ended = true;
  }
  // The console was flushed as it went out of scope; every file of the run was closed as its
  // step returned or as the RunEnd left the step.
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
