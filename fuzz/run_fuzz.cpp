// The whole run, in-process: the dialogue, selection, loading, window, anomalies, the extract
// table, the average and the exports, driven together. One input is a set of files cut apart
// at every separator "\n%%\n" (fuzz/README.md):
//   part 1   the console answers
//   part 2   grid.txt, the grid coordinate file
//   part 3   recon.txt, the reconstruction file
//   part 4   sites.txt, the site file
//   part 5+  files an earlier run left: the first line is the name, the rest the content. Only
//            names of frame and cell plot files (ending in .xyz) are taken; others are ignored.
// A file whose part is missing is not there. The run takes place in a private folder emptied
// before every input, and its two shell commands are left out. Answers that could name a file
// outside the folder (a slash after a quote: only a delimited name holds a slash) are skipped.
// On every input the run must end with exit status 0, 1 or 255, a report exactly when 255, the
// start-up's commands "clear" and "ls" in that order, every file it opened closed, the input
// files and the earlier run's files unchanged; and once the regional average exists (the
// extract table is then written whole), the table's nrows must be the FOUND count of the
// selection summary.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzzing.h"
#include "run/runsequence.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;

namespace {

constexpr std::string_view SEPARATOR = "\n%%\n";
constexpr const char* INPUT_NAMES[] = {"grid.txt", "recon.txt", "sites.txt"};
constexpr std::size_t MAX_EARLIER_FILES = 8;
constexpr std::size_t MAX_NAME = 40;

std::vector<std::string_view> splitParts(std::string_view input) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t at = input.find(SEPARATOR, from);
    parts.push_back(input.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + SEPARATOR.size();
  }
}

// A name a frame file or a cell plot file can have: letters, digits, point, sign, ending in
// .xyz, never one of the run's other files.
bool isEarlierFileName(std::string_view name) {
  if (name.size() <= 4 || name.size() > MAX_NAME || !name.ends_with(".xyz")) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// A delimited text answer is the only way to a slash in a file name.
bool mayLeaveFolder(std::string_view answers) {
  const std::size_t quote = answers.find_first_of("'\"");
  return quote != std::string_view::npos && answers.find('/', quote) != std::string_view::npos;
}

int openDescriptorCount() {
  DIR* folder = ::opendir("/proc/self/fd");
  check(folder != nullptr, "the open descriptors can be listed");
  int count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  return count;
}

void emptyFolder(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  check(listing != nullptr, "the private folder can be listed");
  const int descriptor = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    check(::unlinkat(descriptor, entry->d_name, 0) == 0, "a file of the last run can be removed");
  }
  ::closedir(listing);
}

// The whole content of `name` in the private folder, and whether it exists.
bool readPrivateFile(const std::string& name, std::string& content) {
  const std::string path = privateFolder() + "/" + name;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  content.clear();
  char block[65536];
  for (;;) {
    const ssize_t count = ::read(descriptor, block, sizeof block);
    check(count >= 0, "a file of the run can be read");
    if (count == 0) break;
    content.append(block, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return true;
}

// The shell commands the start-up asked for; none is run.
std::vector<std::string>& shellCommands() {
  static std::vector<std::string> commands;
  return commands;
}

void recordShellCommand(Console&, const char* command) { shellCommands().emplace_back(command); }

// The count of the summary line " Number grids found = ", right-aligned in 5 columns; -1 when
// the console shows no summary.
int foundCount(std::string_view console) {
  constexpr std::string_view LINE = "\n Number grids found = ";
  const std::size_t at = console.rfind(LINE);
  if (at == std::string_view::npos) return -1;
  const std::string_view field = console.substr(at + LINE.size(), 6);
  check(field.size() == 6 && field[5] == '\n', "the found count fills 5 columns");
  return std::atoi(std::string(field.substr(0, 5)).c_str());
}

// The row count of the extract table's first line, " nrows = " and 6 columns.
int rowCount(const std::string& table) {
  constexpr std::string_view START = " nrows = ";
  check(table.starts_with(START) && table.size() >= START.size() + 7 &&
            table[START.size() + 6] == '\n',
        "the extract table begins with its row count");
  return std::atoi(table.substr(START.size(), 6).c_str());
}

// Where the process stood before the run: the run changes into the private folder.
int originalFolder() {
  static const int descriptor = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(descriptor >= 0, "the current folder can be kept");
  return descriptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = splitParts(asText(data, size));
  const std::string_view answers = parts[0];
  if (mayLeaveFolder(answers)) return 0;

  const std::string& folder = privateFolder();
  const int home = originalFolder();
  emptyFolder(folder);
  std::vector<std::pair<std::string, std::string_view>> kept;  // files the run must not change
  for (std::size_t i = 1; i < parts.size() && i <= 3; ++i) {
    writePrivateFile(INPUT_NAMES[i - 1], parts[i]);
    kept.emplace_back(INPUT_NAMES[i - 1], parts[i]);
  }
  for (std::size_t i = 4; i < parts.size() && kept.size() < 3 + MAX_EARLIER_FILES; ++i) {
    const std::size_t lineEnd = parts[i].find('\n');
    const std::string name(parts[i].substr(0, lineEnd));
    if (!isEarlierFileName(name)) continue;
    bool taken = false;
    for (const auto& file : kept) taken = taken || file.first == name;
    if (taken) continue;
    const std::string_view content =
        lineEnd == std::string_view::npos ? std::string_view() : parts[i].substr(lineEnd + 1);
    writePrivateFile(name, content);
    kept.emplace_back(name, content);
  }

  // The run as main runs it, on fresh tables: a run's outcome depends on their initial state.
  const int descriptorsBefore = openDescriptorCount();
  check(::chdir(folder.c_str()) == 0, "the run can change into the private folder");
  static FuzzConsole fuzzConsole;
  Console& console = fuzzConsole.start(answers);
  shellCommands().clear();
  ExitStatus status = ExitStatus::Normal;
  {
    WorkingTablesPtr tables = createWorkingTables();
    try {
      runExtraction(*tables, console, recordShellCommand);
    } catch (const RunEnd& end) {
      status = end.exitStatus;
      check(end.hasReport == (status == ExitStatus::Reported), "a report ends with status 255");
      if (end.hasReport) check(reportText(end).starts_with("? "), "a report has its form");
    }
  }
  check(::fchdir(home) == 0, "the fuzzer's folder is restored");
  check(openDescriptorCount() == descriptorsBefore, "every file of the run is closed");

  check(status == ExitStatus::Normal || status == ExitStatus::Stopped ||
            status == ExitStatus::Reported,
        "the exit status is 0, 1 or 255");
  check(shellCommands() == std::vector<std::string>{"clear", "ls"},
        "the start-up runs clear, then ls");

  std::string content;
  for (const auto& [name, original] : kept) {
    check(readPrivateFile(name, content) && content == original,
          "an input file or a file of the earlier run is left as it was");
  }
  if (readPrivateFile("Gridharvest.ave", content)) {
    check(readPrivateFile("Gridharvest.out", content), "the extract table is there");
    check(rowCount(content) == foundCount(fuzzConsole.written()),
          "the extract table has a row per cell found");
  }
  return 0;
}
