// Running steps in-process: a console on scripted answers that keeps what is written to it,
// working tables of their own, and catching the end of a run that a step raises.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "tables/tables.h"
#include "textio/console.h"
#include "textio/report.h"

namespace gridharvest {

/// Exit statuses in test failures as the numbers the process returns.
inline void PrintTo(ExitStatus status, std::ostream* out) { *out << static_cast<int>(status); }

}  // namespace gridharvest

namespace gridharvest::testing {

/// A console that reads `answers` and keeps what is written in memory.
inline Console scriptedConsole(std::string_view answers) {
  return Console{TextInput::fromText(answers), TextOutput::memory()};
}

/// Everything written to a scripted console so far.
inline std::string consoleText(const Console& console) {
  return std::string(console.output.captured());
}

/// Working tables and a scripted console, for the steps that take both.
struct ScriptedRun {
  WorkingTablesPtr tables = createWorkingTables();
  Console console;

  explicit ScriptedRun(std::string_view answers = "") : console(scriptedConsole(answers)) {}
  RunOptions& options() { return tables->options; }
  std::string transcript() const { return consoleText(console); }
};

/// Runs `step`, which must end the run, and returns how it ended. A step that returns is a
/// test failure; the result is then a normal end without a report.
inline RunEnd runEndOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunEnd& end) {
    return end;
  }
  ADD_FAILURE() << "the step did not end the run";
  return RunEnd{.exitStatus = ExitStatus::Normal,
                .hasReport = false,
                .kind = ReportKind::SystemError,
                .systemError = 0,
                .operation = Operation::Read,
                .subject = {},
                .aboutConsole = false};
}

}  // namespace gridharvest::testing
