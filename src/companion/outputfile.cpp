#include "companion/outputfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "companion/companion.h"
#include "textio/format.h"

namespace gridharvest::companion {

namespace {

// Temporary files that an interrupt must remove, kept where a signal handler can reach them.
constexpr int TEMPORARY_SLOTS = 8;
constexpr std::size_t PATH_ROOM = 4096;
char temporaryPaths[TEMPORARY_SLOTS][PATH_ROOM];
volatile sig_atomic_t temporaryInUse[TEMPORARY_SLOTS];
// The signals that remove them.
constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporariesAndStop(int signalNumber) {
  for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot) {
    if (temporaryInUse[slot] != 0) ::unlink(temporaryPaths[slot]);
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

// Takes a free slot of the interrupt handler for `pattern`, marked in use before the file is
// made from it (see OutputFile::OutputFile).
int takeSlot(const std::string& pattern) {
  static bool handlersSet = false;
  if (!handlersSet) {
    for (int signalNumber : INTERRUPTS) {
      ::signal(signalNumber, removeTemporariesAndStop);
    }
    handlersSet = true;
  }
  for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot) {
    if (temporaryInUse[slot] == 0) {
      std::memcpy(temporaryPaths[slot], pattern.c_str(), pattern.size() + 1);
      temporaryInUse[slot] = 1;
      return slot;
    }
  }
  refuse("too many outputs at once");
}

// Interrupts wait while an object of this lives, and come when it goes.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signalNumber : INTERRUPTS) sigaddset(&interrupts, signalNumber);
    ::sigprocmask(SIG_BLOCK, &interrupts, &previous_);
  }
  ~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

[[noreturn]] void refuseSystem(int errorNumber, std::string_view doing, std::string_view name) {
  refuse("cannot " + std::string(doing) + " " + quoted(name) + ": " + std::strerror(errorNumber));
}

bool isStandardOutput(const std::string& path) { return path.empty() || path == "-"; }

}  // namespace

void refuseExisting(const std::string& path) {
  refuse(quoted(path) + " exists; it was kept (use --force to replace it)");
}

OutputFile::OutputFile(std::string path, bool force) : path_(std::move(path)), force_(force) {
  if (isStandardOutput(path_)) {
    out_.emplace(TextOutput::console());
    return;
  }
  struct stat existing;
  if (::stat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    // --force replaces a file by renaming over its name: done to /dev/null or a folder, that
    // would put a plain file in the place of a device, or fail only at the end.
    refuse(quoted(path_) + " is not a regular file; it was kept (an output replaces only files)");
  }
  if (!force_ && ::lstat(path_.c_str(), &existing) == 0) refuseExisting(path_);
  std::string pattern = path_ + ".XXXXXX";
  if (pattern.size() >= PATH_ROOM) refuse("the output name " + quoted(path_) + " is too long");
  // The name is made in the interrupt handler's own slot, marked in use before the file
  // exists: an interrupt that comes as the file is made still finds it, and removing a name
  // that was not made yet does no harm.
  const int slot = takeSlot(pattern);
  const int descriptor = ::mkstemp(temporaryPaths[slot]);
  if (descriptor < 0) {
    const int error = errno;
    temporaryInUse[slot] = 0;
    refuseSystem(error, "create", path_);
  }
  temporary_ = temporaryPaths[slot];
  slot_ = slot;
  // mkstemp makes the file private; the output gets the permissions of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  ::close(descriptor);
}

OutputFile::~OutputFile() {
  out_.reset();
  if (slot_ >= 0) {
    ::unlink(temporaryPaths[slot_]);
    temporaryInUse[slot_] = 0;
  }
}

void OutputFile::reserve(int64_t bytes) const {
  if (temporary_.empty()) return;
  const int file = ::open(temporary_.c_str(), O_WRONLY | O_CLOEXEC);
  if (file < 0) return;
  (void)!::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  ::close(file);
}

TextOutput& OutputFile::out() {
  if (!out_) out_.emplace(TextOutput::openFile(temporary_));
  return *out_;
}

void OutputFile::finish() {
  if (!out_) return;
  if (isStandardOutput(path_)) {
    out_->flush();
  } else {
    out_->close();
  }
}

void OutputFile::place() {
  if (slot_ < 0) return;
  int status =
      force_ ? ::rename(temporary_.c_str(), path_.c_str())
             : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
  if (status != 0 && !force_ && errno == EINVAL) {
    // A file system without the no-replace rename: check, then rename.
    struct stat existing;
    if (::lstat(path_.c_str(), &existing) == 0) {
      errno = EEXIST;
    } else {
      status = ::rename(temporary_.c_str(), path_.c_str());
    }
  }
  if (status != 0) {
    if (errno == EEXIST) refuseExisting(path_);
    refuseSystem(errno, "write", path_);
  }
  // The name fits the slot: the temporary name made from it is longer.
  std::memcpy(temporaryPaths[slot_], path_.c_str(), path_.size() + 1);
}

void OutputFile::keep() {
  if (slot_ < 0) return;
  temporaryInUse[slot_] = 0;
  slot_ = -1;
}

void OutputFile::commit() { commitTogether({this}); }

void OutputFile::commitTogether(std::initializer_list<OutputFile*> outputs) {
  for (OutputFile* output : outputs) output->finish();
  // Interrupts wait until every file is in place and kept; one that comes meanwhile is then
  // handled either when all are kept, or after a refusal, when each slot still in use names
  // what is to go: a temporary file, or a file in place without the others.
  const InterruptsHeld held;
  for (OutputFile* output : outputs) output->place();
  for (OutputFile* output : outputs) output->keep();
}

char* CsvRecord::field(std::size_t room) {
  char* at = out_.reserve(room + 1);
  if (!first_) *at++ = ',';
  first_ = false;
  return at;
}

CsvRecord& CsvRecord::text(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    char* at = field(value.size());
    std::memcpy(at, value.data(), value.size());
    out_.commit(at + value.size());
    return *this;
  }
  std::string escaped = "\"";
  for (char c : value) {
    if (c == '"') escaped += '"';
    escaped += c;
  }
  escaped += '"';
  char* at = field(escaped.size());
  std::memcpy(at, escaped.data(), escaped.size());
  out_.commit(at + escaped.size());
  return *this;
}

CsvRecord& CsvRecord::integer(int64_t value) {
  const std::string digits = integerText(value);
  char* at = field(digits.size());
  std::memcpy(at, digits.data(), digits.size());
  out_.commit(at + digits.size());
  return *this;
}

CsvRecord& CsvRecord::real(float value, int decimals) {
  char* at = field(FREE_REAL_MAX);
  out_.commit(at + formatReal(at, value, decimals));
  return *this;
}

CsvRecord& CsvRecord::real(double value, int decimals) {
  char* at = field(FREE_DOUBLE_MAX);
  out_.commit(at + formatReal(at, value, decimals));
  return *this;
}

CsvRecord& CsvRecord::shortest(float value) {
  char* at = field(SHORTEST_REAL_MAX);
  out_.commit(at + formatShortestReal(at, value));
  return *this;
}

CsvRecord& CsvRecord::empty() {
  out_.commit(field(0));
  return *this;
}

void CsvRecord::end() { out_.text(CSV_RECORD_END); }

}  // namespace gridharvest::companion
