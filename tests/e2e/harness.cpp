/*
 * Runs the real program as a child process in a temporary directory of its own and collects what
 * it leaves behind. The add functions fill the "run" folder, which becomes the program's working
 * directory. The answers and the two captured output streams lie one level above it, so they
 * appear neither in the program's directory nor among the result files. Calls that prepare files
 * or variables must come before run, and the destructor deletes the whole tree.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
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

namespace {

// A file that cannot be opened gives the same empty string as an empty one.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeWhole(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Returns the second line that starts with "? ", prefix included. For "? System Error:", "? No
// space left on device", "? while ..." that is "? No space left on device"; with fewer than two
// such lines the result is empty.
std::string RunResult::reportReason() const {
  std::istringstream lines(errors);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("? ", 0) == 0 && ++count == 2) return line;
  }
  return "";
}

ProgramRun::ProgramRun() {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string that
  // afterwards holds the real name.
  std::string pattern = (fs::temp_directory_path() / "gridharvest_e2e_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  fs::create_directory(fs::path(directory_) / "run");
}

ProgramRun::~ProgramRun() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(directory_, ignored);
}

void ProgramRun::addFile(const std::string& relativePath, std::string_view content) {
  fs::path path = fs::path(directory_) / "run" / relativePath;
  fs::create_directories(path.parent_path());
  writeWhole(path, content);
}

void ProgramRun::addDirectory(const std::string& relativePath) {
  fs::create_directories(fs::path(directory_) / "run" / relativePath);
}

void ProgramRun::addSymlink(const std::string& relativePath, const std::string& target) {
  fs::path path = fs::path(directory_) / "run" / relativePath;
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

void ProgramRun::addSampleAtlas() {
  for (const auto& entry : fs::directory_iterator(fs::path(GRIDHARVEST_SOURCE_DIR) / "examples")) {
    if (entry.is_regular_file()) {
      // copy_file throws if the target exists, so a test that replaces an atlas file must call
      // addFile after this, not before.
      fs::copy_file(entry.path(), fs::path(directory_) / "run" / entry.path().filename());
    }
  }
}

void ProgramRun::setVariable(const std::string& name, const std::string& value) {
  variables_[name] = value;
}

RunResult ProgramRun::run(std::string_view answers) {
  fs::path top(directory_);
  writeWhole(top / "answers", answers);
  std::string stdinPath = (top / "answers").string();
  std::string stdoutPath = (top / "stdout").string();
  std::string stderrPath = (top / "stderr").string();
  std::string runDirectory = (top / "run").string();

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = open(stdinPath.c_str(), O_RDONLY);
    int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stream buffers inherited from the test process. Status 127
    // therefore means that the program was not started.
    if (in < 0 || out < 0 || err < 0 || chdir(runDirectory.c_str()) != 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("TERM", "dumb", 1);
    setenv("LC_ALL", "C", 1);
    // Set after TERM and LC_ALL, so that a test can override both.
    for (const auto& [name, value] : variables_) setenv(name.c_str(), value.c_str(), 1);
    execl(GRIDHARVEST_PROGRAM, GRIDHARVEST_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }

  RunResult result;
  int status = 0;
  // The child is polled rather than waited for, so that a hanging run ends after 60 seconds. A
  // killed child did not exit normally, and exitStatus then keeps its initial value.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.console = readWhole(stdoutPath);
  result.errors = readWhole(stderrPath);
  for (const auto& entry : fs::recursive_directory_iterator(runDirectory)) {
    // is_regular_file follows links, so links need their own test to stay out of the result.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      result.files[fs::relative(entry.path(), runDirectory).string()] = readWhole(entry.path());
    }
  }
  return result;
}

// The answers come from a file and are not echoed, so the prompts follow one another directly.
std::string openingDialogueTranscript(bool withAnomalyPeriod) {
  std::string text =
      "\n Enter name of Coordinate (XY) file :> "
      "\n Are first two columns  \n"
      " [1] Longitude and Latitude  \n"
      " [2] Latitude  and Longitude  :> "
      "\n Enter name of Reconstruction file  :> "
      "\n Select Atlas  :> \n"
      " [1] NADAv2\n"
      " [2] MADA\n"
      " [3] OWDA\n"
      " [4] RUDA  :> "
      "\n Save every nth cell found (Enter 0 for all) :> "
      "\n Extract cells from.. \n"
      "  [1] within a Geographic Region, \n"
      "  [2] proximity to coordinates from an XY file :> "
      "\n Convert to anomalies (u/sd)?\n"
      "  [t]rue \n"
      "  [f]alse :> ";
  if (withAnomalyPeriod) {
    text +=
        "\n  Enter anomaly period start year :> "
        "  Enter anomaly period end year :> ";
  }
  return text;
}

}  // namespace gridharvest::testing
