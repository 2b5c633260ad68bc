// Helpers of the series tests: a console on scripted answers, a fresh working directory for the
// steps that write their files into the current directory (testing/scratch.h), and catching
// the end of a run.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tables/tables.h"
#include "testing/scratch.h"
#include "textio/console.h"
#include "textio/report.h"

namespace gridharvest::testing {

/// A console that reads `answers` and keeps what is written in memory.
inline Console scriptedConsole(std::string_view answers) {
  return Console{TextInput::fromText(answers), TextOutput::memory()};
}

/// Everything written to the console so far.
inline std::string consoleText(Console& console) {
  console.output.flush();
  return std::string(console.output.captured());
}

/// Runs `step` and returns the RunEnd it raised; exitStatus -1 when it returned normally.
inline RunEnd runEndOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunEnd& end) {
    return end;
  }
  RunEnd none{};
  none.exitStatus = -1;
  return none;
}

}  // namespace gridharvest::testing
