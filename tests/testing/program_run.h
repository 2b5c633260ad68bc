// End-to-end runs of the real program: a fresh temporary directory with given input files, the
// console answers on standard input, and everything the run leaves behind collected for checks.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testing/scratch.h"

namespace gridharvest::testing {

/// What one run of the program produced.
struct RunResult {
  int exitStatus = -1;   // the process's exit status; -1 when it did not exit normally
  int signal = 0;        // the signal that ended the process, 0 when it exited
  bool stopped = false;  // it stopped at the point asked for, and was sent the signal there
  std::string console;   // standard output, byte for byte
  std::string errors;    // standard error
  std::map<std::string, std::string> files;  // every regular file left, by relative path
  /// The second "? " line of a report on standard error, or empty.
  std::string reportReason() const;
};

/// A fresh working directory for one run; removed when the object goes.
class ProgramRun {
 public:
  ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  /// Creates `relativePath` (folders included) holding `content` before the run.
  void addFile(const std::string& relativePath, std::string_view content);
  /// Creates the folder `relativePath` (and its parents) before the run.
  void addDirectory(const std::string& relativePath);
  /// Creates `relativePath` as a symbolic link to `target` before the run.
  void addSymlink(const std::string& relativePath, const std::string& target);
  /// Copies the sample atlas shipped under examples/ into the directory.
  void addSampleAtlas();
  /// Sets an environment variable of the runs to come (GRIDHARVEST_THREADS, for instance).
  void setVariable(const std::string& name, const std::string& value);
  /// Creates `relativePath` holding `head` followed by `zeros` NUL bytes, without a line feed
  /// among them; the zeros are a hole of the file, so even gigabytes cost no disk.
  void addHoledFile(const std::string& relativePath, std::string_view head, std::size_t zeros);
  /// Limits the program's address space (RLIMIT_AS) to `bytes` for the runs that follow.
  void limitAddressSpace(std::size_t bytes) { addressSpaceLimit_ = bytes; }
  /// Limits the size of the files the program writes (RLIMIT_FSIZE) to `bytes` for the runs
  /// that follow, with SIGXFSZ ignored (a write past the limit fails with EFBIG) unless
  /// `ignoreSignal` is false, which leaves SIGXFSZ to the program.
  void limitFileSize(std::size_t bytes, bool ignoreSignal = true) {
    fileSizeLimit_ = bytes;
    fileSizeSignalIgnored_ = ignoreSignal;
  }
  /// Sends `signal` to the program of the next run as soon as an entry whose name begins with
  /// `prefix` appears in the working directory (0: none).
  void signalWhenCreated(const std::string& prefix, int signal) {
    signalPrefix_ = prefix;
    signal_ = signal;
  }
  /// Has the program of the next run stop itself at `point` (GRIDHARVEST_STOP_AT), sends it
  /// `signal` while it is stopped there and lets it go on: the signal meets it exactly there.
  void signalAtStop(const std::string& point, int signal) {
    stopPoint_ = point;
    stopSignal_ = signal;
  }
  /// Starts the programs of the runs that follow with `signal` ignored, as nohup does.
  void ignoreSignal(int signal) { ignored_.push_back(signal); }
  /// Runs `program` instead of gridharvest from now on (a companion program, a tool).
  void setProgram(const std::string& program) { program_ = program; }
  /// Runs the program with `answers` on standard input (TERM=dumb, LC_ALL=C, 60 s limit, after
  /// which it is killed) and `arguments` on its command line.
  RunResult run(std::string_view answers, const std::vector<std::string>& arguments = {});
  /// The same with another program of the build (a companion), in the same working directory.
  RunResult runProgram(const char* program, std::string_view answers,
                       const std::vector<std::string>& arguments);
  /// The folder that holds the run's working directory "run" and its console streams.
  std::string directory() const { return top_.path().string(); }
  /// The run's working directory.
  std::string runDirectory() const { return (top_.path() / "run").string(); }

 private:
  TemporaryDirectory top_;
  std::map<std::string, std::string> variables_;
  std::size_t addressSpaceLimit_ = 0;  // 0: no limit
  std::size_t fileSizeLimit_ = 0;      // 0: no limit
  bool fileSizeSignalIgnored_ = true;
  std::string signalPrefix_;
  int signal_ = 0;
  std::string stopPoint_;
  int stopSignal_ = 0;
  std::vector<int> ignored_;
  std::string program_ = GRIDHARVEST_PROGRAM;
};

}  // namespace gridharvest::testing
