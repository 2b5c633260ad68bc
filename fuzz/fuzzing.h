/// What the fuzz targets share: the working tables (reserved once per process, like the run's),
/// a console made of memory, a private folder for inputs that a reader opens by name, and the
/// check that turns a broken property into a crash libFuzzer keeps.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/tables.h"
#include "textio/console.h"
#include "textio/report.h"

namespace gridharvest::fuzzing {

/// Aborts with `what` when `condition` fails, so that the input is kept as a finding.
inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

/// The tables of the run, reserved at full capacity once for the whole fuzzing process: a run
/// has one instance too, and the readers must cope with whatever earlier inputs left in them.
inline WorkingTables& workingTables() {
  static WorkingTablesPtr tables = createWorkingTables();
  return *tables;
}

/// A console whose answers are given per input and whose output stays in memory. One console
/// serves many inputs, so that its buffer grows once, not for every input: a large allocation is
/// mapped and unmapped by AddressSanitizer each time, which slows the fuzzing tenfold. It is
/// renewed once its output grows large.
class FuzzConsole {
 public:
  /// The console with `answers` to read and nothing written yet for this input.
  Console& start(std::string_view answers) {
    constexpr std::size_t RENEW_BYTES = std::size_t{16} << 20;
    if (!console_ || console_->output.captured().size() > RENEW_BYTES) {
      console_ = std::make_unique<Console>(Console{TextInput::fromText(""), TextOutput::memory()});
    }
    console_->input = TextInput::fromText(answers);
    mark_ = console_->output.captured().size();
    return *console_;
  }
  /// What was written to the console since start().
  std::string_view written() const { return console_->output.captured().substr(mark_); }

 private:
  std::unique_ptr<Console> console_;
  std::size_t mark_ = 0;
};

namespace detail {
// The private folder's path, kept in static storage for the removal at exit, which runs after
// static objects may be gone.
inline char privateFolderPath[32] = {};

inline void removePrivateFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(privateFolderPath, ignored);
}
}  // namespace detail

/// A folder of this process's own, in memory (/dev/shm) where the system has one, else under
/// /tmp, short enough that a file in it fits a 45-character name field; removed with what it
/// holds when the process exits normally. Files in memory keep the inputs cheap to write.
inline const std::string& privateFolder() {
  static const std::string folder = [] {
    bool made = false;
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::snprintf(detail::privateFolderPath, sizeof detail::privateFolderPath, "%s/ghfuzz.XXXXXX",
                    base);
      if (mkdtemp(detail::privateFolderPath) != nullptr) {
        made = true;
        break;
      }
    }
    check(made, "a private folder can be made");
    std::atexit(detail::removePrivateFolder);
    return std::string(detail::privateFolderPath);
  }();
  return folder;
}

/// Writes `content` to `name` in the private folder and returns the file's path.
inline std::string writePrivateFile(std::string_view name, std::string_view content) {
  std::string path = privateFolder() + "/" + std::string(name);
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(descriptor >= 0, "the input file can be created");
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = ::write(descriptor, content.data() + done, content.size() - done);
    check(written > 0, "the input file can be written");
    done += static_cast<std::size_t>(written);
  }
  ::close(descriptor);
  return path;
}

/// The bytes of a fuzz input as text.
inline std::string_view asText(const uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

/// A run ended by the program's own stop (a read-error report or a capacity refusal).
inline bool isOwnStop(const RunEnd& end) {
  return !end.hasReport && end.exitStatus == ExitStatus::Stopped;
}

/// A run ended by a report of `kind`, with its exit status.
inline bool isReport(const RunEnd& end, ReportKind kind) {
  return end.hasReport && end.exitStatus == ExitStatus::Reported && end.kind == kind &&
         reportText(end).rfind("? ", 0) == 0;
}

/// An optional sign and 1 to 12 digits with at most one point among them, nothing else.
inline bool isPlainNumber(std::string_view word) {
  std::size_t i = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
  std::size_t digits = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) ++digits;
  if (i < word.size() && word[i] == '.') {
    for (++i; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) ++digits;
  }
  return digits > 0 && digits <= 12 && i == word.size();
}

/// The numbers of a file of plain lines, in file order, or false when some line is not plain: a
/// plain line is blank, or begins with two plain numbers (an optional sign, at most 12 digits
/// with at most one point) that a blank ends. Such a file holds one pair per line that is not
/// blank, and strtof reads its numbers correctly rounded.
inline bool plainPairs(std::string_view file, std::vector<float>& numbers) {
  TextInput lines = TextInput::fromText(file, "plain");
  std::string_view line;
  while (lines.nextLine(line)) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; words.size() < 2;) {
      at = line.find_first_not_of(' ', at);
      if (at == std::string_view::npos) break;
      const std::size_t end = std::min(line.find(' ', at), line.size());
      words.push_back(line.substr(at, end - at));
      at = end;
    }
    if (words.empty()) continue;
    if (words.size() < 2 || !isPlainNumber(words[0]) || !isPlainNumber(words[1])) return false;
    for (std::string_view word : words) {
      numbers.push_back(std::strtof(std::string(word).c_str(), nullptr));
    }
  }
  return true;
}

}  // namespace gridharvest::fuzzing
