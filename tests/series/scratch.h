// Helpers of the series tests: a console on scripted answers, a fresh working directory for the
// steps that write their files into the current directory, and catching the end of a run.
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

/// Makes a fresh temporary directory the current one for the object's life.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "series_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  static void write(const std::string& name, std::string_view content) {
    std::ofstream(name, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace gridharvest::testing
