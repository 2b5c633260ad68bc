// Shared by the cell selection tests: a scratch working directory for the files a step opens by
// name, a console fed with scripted answers that keeps what it writes, and catching the end of
// a run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "tables/tables.h"
#include "testing/scratch.h"
#include "textio/console.h"
#include "textio/report.h"

namespace gridharvest::selectiontesting {

using testing::ScratchDirectory;

/// A grid table of its own, filled cell by cell.
struct Grid {
  std::unique_ptr<GridTable> table = std::make_unique<GridTable>();
  int32_t count = 0;
  void add(float longitude, float latitude) {
    ++count;
    table->longitude[count] = longitude;
    table->latitude[count] = latitude;
  }
};

/// Working tables and a console whose answers are `answers` and whose output is kept.
struct SelectionRun {
  WorkingTablesPtr tables = createWorkingTables();
  Console console;

  explicit SelectionRun(std::string_view answers = "")
      : console{TextInput::fromText(answers), TextOutput::memory()} {}
  RunOptions& options() { return tables->options; }
  std::string transcript() const { return std::string(console.output.captured()); }
};

/// Runs `step`, which must end the run, and returns how it ended.
template <typename Step>
RunEnd runEndOf(Step step) {
  try {
    step();
  } catch (const RunEnd& end) {
    return end;
  }
  ADD_FAILURE() << "the step did not end the run";
  return RunEnd{-1, false, ReportKind::SystemError, 0, Operation::Read, {}};
}

/// `text` followed by blanks up to 45 characters: a file name as its name field holds it.
inline std::string nameField(std::string_view text) {
  std::string field(text);
  field.resize(NAME_LENGTH, ' ');
  return field;
}

}  // namespace gridharvest::selectiontesting
