// Runs of the real gridharvest-import in a fresh temporary folder: netCDF fixtures made there
// with ncgen from CDL text, the program's exit status and streams, and every file it left.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/scratch.h"

namespace gridharvest::testing {

/// What one run of gridharvest-import produced.
struct ImportResult {
  int exitStatus = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

class ImportFolder {
 public:
  const std::filesystem::path& path() const { return folder_.path(); }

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
                      const std::string& kind = "nc3") const {
    write(ncName + ".cdl", cdl);
    netcdfFromFile(ncName, (path() / (ncName + ".cdl")).string(), kind);
    std::filesystem::remove(path() / (ncName + ".cdl"));
  }
  /// Makes `ncName` from the CDL file of tests/import called `fixture`.
  void netcdfFromFixture(const std::string& ncName, const std::string& fixture,
                         const std::string& kind) const {
    netcdfFromFile(ncName, std::string(IMPORT_FIXTURES) + "/" + fixture, kind);
  }

  /// Runs gridharvest-import with `arguments` in the folder.
  ImportResult run(const std::vector<std::string>& arguments) const {
    return runProgram(GRIDHARVEST_IMPORT_PROGRAM, arguments);
  }

 private:
  void netcdfFromFile(const std::string& ncName, const std::string& cdlPath,
                      const std::string& kind) const {
    const ImportResult made = runProgram(GRIDHARVEST_NCGEN, {"-k", kind, "-o", ncName, cdlPath});
    if (made.exitStatus != 0) throw std::runtime_error("ncgen failed: " + made.errors);
  }

  ImportResult runProgram(const char* program, const std::vector<std::string>& arguments) const {
    const std::string outPath = (path() / ".stdout").string();
    const std::string errPath = (path() / ".stderr").string();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || ::chdir(path().c_str()) != 0) ::_exit(127);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program));
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ImportResult result;
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    result.output = read(".stdout");
    result.errors = read(".stderr");
    std::filesystem::remove(path() / ".stdout");
    std::filesystem::remove(path() / ".stderr");
    return result;
  }

  TemporaryDirectory folder_;
};

}  // namespace gridharvest::testing
