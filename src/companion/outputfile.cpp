#include "companion/outputfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "companion/companion.h"
#include "companion/signals.h"
#include "textio/format.h"

namespace gridharvest::companion {

namespace {

// Temporary files and folders that an interrupt must remove, kept where a signal handler can
// reach them: a slot's state says what its path names.
constexpr int TEMPORARY_SLOTS = 8;
constexpr std::size_t PATH_ROOM = 4096;
enum SlotState : sig_atomic_t { FREE = 0, TEMPORARY_FILE = 1, TEMPORARY_FOLDER = 2 };
char temporaryPaths[TEMPORARY_SLOTS][PATH_ROOM];
volatile sig_atomic_t temporaryInUse[TEMPORARY_SLOTS];
// The process writing into a folder's slot, 0 for none: it is ended before the folder goes.
volatile pid_t temporaryWriters[TEMPORARY_SLOTS];

// Removes `folder` and what it holds, subfolders `depth` deep, with system calls alone, as a
// signal handler may. A name the writer makes meanwhile is taken in a second pass.
void removeFolderTree(int parent, const char* folder, int depth) {
  for (int pass = 0; pass < 3; ++pass) {
    const int descriptor =
        ::openat(parent, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return;
    alignas(8) char entries[4096];
    for (ssize_t got; (got = ::getdents64(descriptor, entries, sizeof entries)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (::unlinkat(descriptor, name, 0) != 0 && errno == EISDIR && depth > 0) {
          removeFolderTree(descriptor, name, depth - 1);
        }
      }
    }
    ::close(descriptor);
    if (::unlinkat(parent, folder, AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) return;
  }
}

void removeSlot(int slot) {
  if (temporaryInUse[slot] == TEMPORARY_FILE) {
    ::unlink(temporaryPaths[slot]);
  } else if (temporaryInUse[slot] == TEMPORARY_FOLDER) {
    const pid_t writer = temporaryWriters[slot];
    if (writer > 0) {
      ::kill(writer, SIGKILL);
      while (::waitpid(writer, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    removeFolderTree(AT_FDCWD, temporaryPaths[slot], 4);
  }
}

extern "C" void removeTemporariesAndStop(int signalNumber) {
  const int savedError = errno;
  for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot) removeSlot(slot);
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
  errno = savedError;
}

// Takes a free slot of the interrupt handler for `pattern`, marked in use before the file or
// folder is made from it (see OutputFile::OutputFile).
int takeSlot(const std::string& pattern, SlotState state) {
  removeOutputsOnInterrupt();
  if (pattern.size() >= PATH_ROOM)
    refuse("the name " + companion::quoted(pattern) + " is too long");
  for (int slot = 0; slot < TEMPORARY_SLOTS; ++slot) {
    if (temporaryInUse[slot] == FREE) {
      std::memcpy(temporaryPaths[slot], pattern.c_str(), pattern.size() + 1);
      temporaryWriters[slot] = 0;
      temporaryInUse[slot] = state;
      return slot;
    }
  }
  refuse("too many outputs at once");
}

[[noreturn]] void refuseSystem(int errorNumber, std::string_view doing, std::string_view name) {
  refuse("cannot " + std::string(doing) + " " + companion::quoted(name) + ": " +
         std::strerror(errorNumber));
}

bool isStandardOutput(const std::string& path) { return path.empty() || path == "-"; }

}  // namespace

void refuseExisting(const std::string& path) {
  refuse(companion::quoted(path) + " exists; it was kept (use --force to replace it)");
}

void removeOutputsOnInterrupt() { handleInterrupts(removeTemporariesAndStop); }

void requireOutputAllowed(const std::string& path, bool force) {
  if (isStandardOutput(path)) return;
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    // --force replaces a file by renaming over its name: done to /dev/null or a folder, that
    // would put a plain file in the place of a device, or fail only at the end.
    refuse(companion::quoted(path) +
           " is not a regular file; it was kept (an output replaces only files)");
  }
  if (!force && ::lstat(path.c_str(), &existing) == 0) refuseExisting(path);
}

namespace {

// What a name will be written to: the file it names when there is one (a link followed, a
// second name of a file included), else the name made absolute through the folders and links
// that exist.
struct OutputIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;
  bool operator==(const OutputIdentity&) const = default;
};

OutputIdentity identityOf(const std::string& path) {
  OutputIdentity identity;
  struct stat file;
  if (::stat(path.c_str(), &file) == 0) {
    identity.exists = true;
    identity.device = file.st_dev;
    identity.inode = file.st_ino;
    return identity;
  }
  std::error_code error;
  std::filesystem::path name = path;
  // A link to a name that does not exist yet: the output would go through it there.
  for (int links = 0; links < 40 && std::filesystem::is_symlink(name, error); ++links) {
    const std::filesystem::path target = std::filesystem::read_symlink(name, error);
    if (error) break;
    name = target.is_absolute() ? target : name.parent_path() / target;
  }
  identity.resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error)
          .lexically_normal()
          .string();
  if (error) identity.resolved = std::filesystem::absolute(name).lexically_normal().string();
  return identity;
}

}  // namespace

void requireDistinctOutputs(std::span<const NamedOutput> outputs, const CommandLine& line) {
  std::vector<OutputIdentity> identities;
  for (const NamedOutput& output : outputs) {
    identities.push_back(isStandardOutput(output.path) ? OutputIdentity{}
                                                       : identityOf(output.path));
  }
  for (std::size_t later = 1; later < outputs.size(); ++later) {
    if (isStandardOutput(outputs[later].path)) continue;
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (isStandardOutput(outputs[earlier].path) || !(identities[earlier] == identities[later])) {
        continue;
      }
      line.refuseUsage(outputs[earlier].what + " " + companion::quoted(outputs[earlier].path) +
                       " and " + outputs[later].what + " " +
                       companion::quoted(outputs[later].path) +
                       " are one file: each output needs a file of its own");
    }
  }
}

OutputFile::OutputFile(std::string path, bool force) : path_(std::move(path)), force_(force) {
  if (isStandardOutput(path_)) {
    out_.emplace(TextOutput::console());
    return;
  }
  requireOutputAllowed(path_, force_);
  std::string pattern = path_ + ".XXXXXX";
  if (pattern.size() >= PATH_ROOM)
    refuse("the output name " + companion::quoted(path_) + " is too long");
  // The name is made in the interrupt handler's own slot, marked in use before the file
  // exists: an interrupt that comes as the file is made still finds it, and removing a name
  // that was not made yet does no harm.
  const int slot = takeSlot(pattern, TEMPORARY_FILE);
  const int descriptor = ::mkstemp(temporaryPaths[slot]);
  if (descriptor < 0) {
    const int error = errno;
    temporaryInUse[slot] = FREE;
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
    temporaryInUse[slot_] = FREE;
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
  if (!out_) out_.emplace(TextOutput::openFile(temporary_, path_));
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
  temporaryInUse[slot_] = FREE;
  slot_ = -1;
}

void OutputFile::commit() { commitTogether({this}); }

void OutputFile::commitTogether(std::initializer_list<OutputFile*> outputs) {
  commitTogether(std::span<OutputFile* const>(outputs.begin(), outputs.size()));
}

void OutputFile::commitTogether(std::span<OutputFile* const> outputs) {
  for (OutputFile* output : outputs) output->finish();
  stopPoint("commit");
  // Interrupts wait until every file is in place and kept; one that comes meanwhile is then
  // handled either when all are kept, or after a refusal, when each slot still in use names
  // what is to go: a temporary file, or a file in place without the others.
  const InterruptsHeld held;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    outputs[i]->place();
    if (i == 0) stopPoint("placing");
  }
  for (OutputFile* output : outputs) output->keep();
}

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
  const char* temporary = std::getenv("TMPDIR");
  const std::string pattern = std::string(temporary != nullptr && *temporary ? temporary : "/tmp") +
                              "/" + std::string(prefix) + ".XXXXXX";
  // As an output's name, the slot is taken before the folder is made from it.
  const int slot = takeSlot(pattern, TEMPORARY_FOLDER);
  if (::mkdtemp(temporaryPaths[slot]) == nullptr) {
    temporaryInUse[slot] = FREE;
    return;
  }
  slot_ = slot;
  path_ = temporaryPaths[slot];
  stopPoint("temporary-folder");
}

TemporaryFolder::~TemporaryFolder() { remove(); }

void TemporaryFolder::setWriter(pid_t writer) {
  if (slot_ >= 0) temporaryWriters[slot_] = writer;
}

void TemporaryFolder::remove() {
  if (slot_ < 0) return;
  // The writer, if any, was waited for by its owner.
  temporaryWriters[slot_] = 0;
  removeFolderTree(AT_FDCWD, temporaryPaths[slot_], 4);
  temporaryInUse[slot_] = FREE;
  slot_ = -1;
  path_.clear();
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
