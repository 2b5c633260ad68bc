/*
 * Runs a program in a child process within a folder of its own and collects its exit, its output
 * and the files it leaves. The add functions fill that folder beforehand, while variables, limits
 * and signal settings wait in members until the child is started. The child applies them between
 * fork and exec, so the test process keeps its own environment and limits. The parent then
 * delivers a requested signal, enforces a deadline and reads the results once the child has ended.
 * A requested signal or stop point serves one run only, being cleared here afterwards.
 */
#include "testing/program_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace gridharvest::testing {

namespace fs = std::filesystem;

// Returns the second line that starts with "? ", prefix included, so "? a", "b", "? c" gives "?
// c". With fewer than two such lines the result is empty.
std::string RunResult::reportReason() const {
  std::istringstream lines(errors);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("? ", 0) == 0 && ++count == 2) return line;
  }
  return "";
}

// The program's folder sits one level below the top, which keeps the answers and captured output
// out of the files reported.
ProgramRun::ProgramRun() { fs::create_directory(top_.path() / "run"); }

void ProgramRun::addFile(const std::string& relativePath, std::string_view content) {
  writeWholeFile(top_.path() / "run" / relativePath, content);
}

void ProgramRun::addDirectory(const std::string& relativePath) {
  fs::create_directories(top_.path() / "run" / relativePath);
}

// The target is stored as written and need not exist; a relative one is resolved from the link's
// own folder.
void ProgramRun::addSymlink(const std::string& relativePath, const std::string& target) {
  fs::path path = top_.path() / "run" / relativePath;
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

void ProgramRun::addSampleAtlas() {
  for (const auto& entry : fs::directory_iterator(fs::path(GRIDHARVEST_SOURCE_DIR) / "examples")) {
    if (entry.is_regular_file()) {
      // copy_file throws when the destination exists, so a file of the same name must not be added
      // first.
      fs::copy_file(entry.path(), top_.path() / "run" / entry.path().filename());
    }
  }
}

void ProgramRun::setVariable(const std::string& name, const std::string& value) {
  variables_[name] = value;
}

void ProgramRun::addHoledFile(const std::string& relativePath, std::string_view head,
                              std::size_t zeros) {
  const fs::path path = top_.path() / "run" / relativePath;
  writeWholeFile(path, head);
  // Growing the file makes the added part read as zeros without writing them, so large sizes stay
  // cheap where the file system supports holes.
  fs::resize_file(path, head.size() + zeros);
}

RunResult ProgramRun::run(std::string_view answers, const std::vector<std::string>& arguments) {
  return runProgram(program_.c_str(), answers, arguments);
}

RunResult ProgramRun::runProgram(const char* program, std::string_view answers,
                                 const std::vector<std::string>& arguments) {
  const fs::path& top = top_.path();
  writeWholeFile(top / "answers", answers);
  std::string stdinPath = (top / "answers").string();
  std::string stdoutPath = (top / "stdout").string();
  std::string stderrPath = (top / "stderr").string();
  std::string runDirectory = (top / "run").string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  // These pointers borrow from `arguments`, which must stay unchanged until the exec.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = open(stdinPath.c_str(), O_RDONLY);
    int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    if (in < 0 || out < 0 || err < 0 || chdir(runDirectory.c_str()) != 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("TERM", "dumb", 1);
    setenv("LC_ALL", "C", 1);
    // Set after TERM and LC_ALL, so a test can override both.
    for (const auto& [name, value] : variables_) setenv(name.c_str(), value.c_str(), 1);
    if (!stopPoint_.empty()) setenv("GRIDHARVEST_STOP_AT", stopPoint_.c_str(), 1);
    for (int ignored : ignored_) signal(ignored, SIG_IGN);  // stays ignored across exec
    if (addressSpaceLimit_ > 0) {
      const rlimit limit{addressSpaceLimit_, addressSpaceLimit_};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG; with the default action the
    // signal ends the program.
    if (fileSizeLimit_ > 0) {
      const rlimit limit{fileSizeLimit_, fileSizeLimit_};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      // An ignored signal stays ignored across exec.
      signal(SIGXFSZ, fileSizeSignalIgnored_ ? SIG_IGN : SIG_DFL);
    }
    execv(program, argv.data());
    // Reached only when execv fails, so a program that cannot be started shows as exit status 127.
    _exit(127);
  }

  RunResult result;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Starts true when no signal was asked for, which skips the folder scan below.
  bool signalled = signal_ == 0;
  bool reaped = false;
  if (!stopPoint_.empty()) {
    // Waits for the stop (or the end), with no clock: the program holds itself there.
    while (waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) {
      result.stopped = true;
      // Sent while the child is stopped, a catchable signal stays pending until SIGCONT, so it
      // arrives at the stop point.
      kill(child, stopSignal_);
      kill(child, SIGCONT);
    } else {
      // The child is already collected and `status` filled, so the polling loop must not wait for
      // it again.
      reaped = true;  // it ended without reaching the point
    }
    stopPoint_.clear();
  }
  while (!reaped && waitpid(child, &status, WNOHANG) == 0) {
    if (!signalled) {
      for (const auto& entry : fs::directory_iterator(runDirectory)) {
        if (entry.path().filename().string().rfind(signalPrefix_, 0) == 0) {
          kill(child, signal_);
          signalled = true;
          break;
        }
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Collects the killed child, so a run past the deadline is reported as ended by SIGKILL.
      waitpid(child, &status, 0);
      break;
    }
    // Watching for the entry, the wait is short, so that the signal comes while it is there.
    std::this_thread::sleep_for(std::chrono::microseconds(signalled ? 2000 : 200));
  }
  signal_ = 0;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.console = readWholeFile(stdoutPath);
  result.errors = readWholeFile(stderrPath);
  for (const auto& entry : fs::recursive_directory_iterator(runDirectory)) {
    // Links are left out, and files the test itself added are included, under paths relative to
    // the run folder.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      result.files[fs::relative(entry.path(), runDirectory).string()] = readWholeFile(entry.path());
    }
  }
  return result;
}

}  // namespace gridharvest::testing
