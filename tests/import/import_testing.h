// Runs of the real gridharvest-import, through the shared runner of tests/testing/ (a fresh
// folder, a time limit, resource limits): netCDF fixtures made there with ncgen from CDL text,
// the program's exit status and streams, and every file it left.
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/program_run.h"

namespace gridharvest::testing {

/// What one run of gridharvest-import produced.
struct ImportResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, 0 when it exited
  std::string output;   // standard output
  std::string errors;   // standard error
};

class ImportFolder {
 public:
  ImportFolder() { runner_.setProgram(GRIDHARVEST_IMPORT_PROGRAM); }

  std::filesystem::path path() const { return runner_.runDirectory(); }
  /// The runner, for limits and signals of the runs to come.
  ProgramRun& runner() { return runner_; }

  void write(const std::string& name, const std::string& content) const {
    writeWholeFile(path() / name, content);
  }
  std::string read(const std::string& name) const { return readWholeFile(path() / name); }
  /// The names of the files in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  /// Makes `ncName` from CDL text with ncgen; `kind` is nc3 (classic), nc6 (64-bit offset) or
  /// nc4 (netCDF-4). Throws when ncgen refuses the text.
  void netcdfFromText(const std::string& ncName, const std::string& cdl,
                      const std::string& kind = "nc3") {
    write(ncName + ".cdl", cdl);
    netcdfFromFile(ncName, (path() / (ncName + ".cdl")).string(), kind);
    std::filesystem::remove(path() / (ncName + ".cdl"));
  }
  /// Makes `ncName` from the CDL file of tests/import called `fixture`.
  void netcdfFromFixture(const std::string& ncName, const std::string& fixture,
                         const std::string& kind) {
    netcdfFromFile(ncName, std::string(IMPORT_FIXTURES) + "/" + fixture, kind);
  }

  /// Runs gridharvest-import with `arguments` in the folder.
  ImportResult run(const std::vector<std::string>& arguments) {
    const RunResult result = runner_.run("", arguments);
    return {result.exitStatus, result.signal, result.console, result.errors};
  }

 private:
  void netcdfFromFile(const std::string& ncName, const std::string& cdlPath,
                      const std::string& kind) {
    runner_.setProgram(GRIDHARVEST_NCGEN);
    const RunResult made = runner_.run("", {"-k", kind, "-o", ncName, cdlPath});
    runner_.setProgram(GRIDHARVEST_IMPORT_PROGRAM);
    if (made.exitStatus != 0) throw std::runtime_error("ncgen failed: " + made.errors);
  }

  ProgramRun runner_;
};

}  // namespace gridharvest::testing
