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
#include "textio/console.h"
#include "textio/report.h"

namespace gridharvest::selectiontesting {

/// A fresh temporary directory made the current one for the test's life, since the steps open
/// their files by name relative to it.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gridharvest_selection_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  /// Creates `name` (folders included) holding exactly `content`.
  void write(const std::string& name, std::string_view content) const {
    std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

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
