#include "view/coast.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "companion/signals.h"
#include "textio/format.h"
#include "textio/input.h"

namespace gridharvest::view {

namespace {

constexpr std::string_view NOT_INSTALLED =
    "GMT with its GSHHG coastlines is not installed (Debian: apt-get install gmt "
    "gmt-gshhg-low), so the map has no coastlines or borders";

std::string degrees(double value) {
  char digits[64];
  const int length = formatReal(digits, static_cast<float>(value), 4);
  return std::string(digits, static_cast<std::size_t>(length));
}

// Whether `command` names an executable file in a folder of the PATH: GMT counts as installed
// where its command is, whether the library or the command does the dump.
bool onPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view folders(path);
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string file = std::string(folder.empty() ? "." : folder) + "/" + command;
    struct stat status;
    if (stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(file.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

// The whole of a file; empty when it cannot be read.
std::string fileText(const std::string& path) {
  std::string text;
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  char buffer[65536];
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(file);
  return text;
}

// The arguments of both dumps but what is dumped and where: GSHHG's low resolution, features
// of 1000 km^2 and more, and no history file left behind.
std::string coastArguments(const Region& region) {
  return "-R" + degrees(region.west) + "/" + degrees(region.east) + "/" + degrees(region.south) +
         "/" + degrees(region.north) + " -Dl -A1000 -M --GMT_HISTORY=false";
}

// GMT's C API as the library exports it (gmt.h), looked up when the library is loaded, so that
// the program neither needs GMT to build nor to run.
using CreateSession = void* (*)(const char*, unsigned, unsigned, int (*)(FILE*, const char*));
using CallModule = int (*)(void*, const char*, int, void*);
using DestroySession = int (*)(void*);
constexpr unsigned GMT_PAD_DEFAULT = 2;
constexpr unsigned GMT_SESSION_NOEXIT = 1;  // errors are returned, not the process ended
constexpr int GMT_MODULE_CMD = 0;           // the module's arguments as one text

struct GmtApi {
  CreateSession create = nullptr;
  CallModule call = nullptr;
  DestroySession destroy = nullptr;
};

// The API of GMT's library `name`; nothing where it is not there.
GmtApi loadGmtApi(const std::string& name) {
  // Loaded now, while the parent still reads its table; the functions the dump calls are bound
  // as it calls them.
  void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return {};
  GmtApi api{reinterpret_cast<CreateSession>(dlsym(library, "GMT_Create_Session")),
             reinterpret_cast<CallModule>(dlsym(library, "GMT_Call_Module")),
             reinterpret_cast<DestroySession>(dlsym(library, "GMT_Destroy_Session"))};
  if (api.create == nullptr || api.call == nullptr || api.destroy == nullptr) return {};
  return api;
}

// A session of GMT's library, made before the region is known and readied by a dump of a
// region of no land: the first dump of a session opens and reads GSHHG's files, which the real
// ones then find done.
// bench/ab_bench.sh view, against the command: wall 1.23x less on 2 cores, 1.62x on 15 (2027-01)
void* readySession(const GmtApi& gmt) {
  void* api = gmt.create("gridharvest-view", GMT_PAD_DEFAULT, GMT_SESSION_NOEXIT, nullptr);
  if (api == nullptr) return nullptr;
  for (const char* what : {" -W", " -N1"}) {
    std::string arguments = "-R0/0.1/0/0.1 -Dl -A1000 -M --GMT_HISTORY=false ->/dev/null";
    arguments += what;
    gmt.call(api, "coast", GMT_MODULE_CMD, arguments.data());
  }
  return api;
}

// Both dumps through the library's session, each written by GMT to its file in the current
// folder: the borders by a copy of this process made for them, side by side with the shores.
bool dumpThroughLibrary(const GmtApi& gmt, void* api, const std::string& arguments) {
  if (api == nullptr) return false;
  std::string shores = arguments + " -W ->shores";
  std::string borders = arguments + " -N1 ->borders";
  const pid_t copy = fork();
  if (copy == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(gmt.call(api, "coast", GMT_MODULE_CMD, borders.data()) == 0 ? 0 : 1);
  }
  bool ok = gmt.call(api, "coast", GMT_MODULE_CMD, shores.data()) == 0;
  if (copy < 0) {
    ok = ok && gmt.call(api, "coast", GMT_MODULE_CMD, borders.data()) == 0;
  } else {
    int status = 0;
    while (waitpid(copy, &status, 0) < 0 && errno == EINTR) {
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  gmt.destroy(api);
  return ok;
}

// Both dumps by the command, one after the other. Only numbers and the fixed file names reach
// the shell.
bool dumpThroughCommand(const std::string& gmt, const std::string& arguments) {
  const std::string shores = gmt + " coast " + arguments + " -W > shores";
  const std::string borders = gmt + " coast " + arguments + " -N1 > borders";
  for (const std::string& command : {shores, borders}) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  }
  return true;
}

// The file in the dump's folder that GMT's messages of the dumps go to.
constexpr std::string_view MESSAGES = "messages";

// The child's work, from the fork to its exit status (0: both dumps written, or none asked for).
// It ends with its parent. GMT's messages of the dumps go to MESSAGES, for the page to say what
// failed; those of loading GMT and of readying its session go nowhere.
int dumpInChild(int regionSocket, const std::string& folder, const std::string& gmt,
                const std::string& library) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int nothing = open("/dev/null", O_RDWR);
  if (nothing < 0 || dup2(nothing, STDOUT_FILENO) < 0 || dup2(nothing, STDERR_FILENO) < 0) {
    return 1;
  }
  // GMT's own threads (of its linear algebra) have nothing to do in a dump: without these they
  // start one a processor and spin, taking the processors from the parent's work.
  setenv("OMP_NUM_THREADS", "1", 1);
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  setenv("GMT_SESSIONDIR", folder.c_str(), 1);
  setenv("GMT_TMPDIR", folder.c_str(), 1);
  if (chdir(folder.c_str()) != 0) return 1;
  const GmtApi api = loadGmtApi(library);
  void* session = api.create != nullptr ? readySession(api) : nullptr;
  Region region{};
  auto* at = reinterpret_cast<char*>(&region);
  for (std::size_t got = 0; got < sizeof region;) {
    const ssize_t part = read(regionSocket, at + got, sizeof region - got);
    if (part == 0) return 0;  // the parent asked for nothing
    if (part < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    got += static_cast<std::size_t>(part);
  }
  const int messages = open(std::string(MESSAGES).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (messages < 0 || dup2(messages, STDERR_FILENO) < 0) return 1;
  close(messages);
  const std::string arguments = coastArguments(region);
  if (api.create != nullptr) return dumpThroughLibrary(api, session, arguments) ? 0 : 1;
  return dumpThroughCommand(gmt, arguments) ? 0 : 1;
}

// What the page says when GMT's dump failed: GMT's own messages, each line once, within reason.
std::string failure(std::string_view messages) {
  std::string said;
  LineSplitter lines(messages);
  for (std::string_view line; lines.next(line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || said.find(line) != std::string::npos) continue;
    if (!said.empty()) said += "; ";
    said += line;
    if (said.size() > 400) {
      said.resize(400);
      said += "...";
      break;
    }
  }
  if (said.empty()) said = "it gave no reason";
  return "GMT could not dump the coastlines (" + said +
         "), so the map has no coastlines or borders";
}

}  // namespace

std::vector<std::vector<float>> readSegments(const std::string& text) {
  std::vector<std::vector<float>> segments;
  LineSplitter lines(text);
  for (std::string_view line; lines.next(line);) {
    const char* p = line.data();
    const char* last = p + line.size();
    if (p < last && *p == '>') {
      segments.emplace_back();
      continue;
    }
    float point[2];
    bool read = true;
    for (float& coordinate : point) {
      while (p < last && (*p == ' ' || *p == '\t')) ++p;
      const auto [next, error] = std::from_chars(p, last, coordinate);
      if (error != std::errc{}) {
        read = false;
        break;
      }
      p = next;
    }
    if (!read) continue;
    if (segments.empty()) segments.emplace_back();
    segments.back().push_back(point[0]);
    segments.back().push_back(point[1]);
  }
  std::erase_if(segments, [](const std::vector<float>& s) { return s.size() < 4; });
  return segments;
}

CoastDump::CoastDump(std::string gmt, std::string library)
    : gmt_(std::move(gmt)), library_(std::move(library)) {
  if (!onPath(gmt_)) return;
  // Removed by an interrupt too, the child ended first, whatever ends the program.
  folder_.emplace("gridharvest-view");
  if (folder_->path().empty()) {
    folder_.reset();
    return;
  }
  // A socket rather than a pipe: the region sent to a child that is gone fails, not SIGPIPE.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    folder_.reset();
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[1]);
    // The parent's interrupt handler is the parent's: here it would remove its outputs.
    companion::restoreDefaultInterrupts();
    _exit(dumpInChild(ends[0], folder_->path(), gmt_, library_));
  }
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    folder_.reset();
    return;
  }
  folder_->setWriter(pid);
  child_ = pid;
  region_ = ends[1];
}

CoastDump::~CoastDump() {
  // A child not sent its region is ended at once; one at its dump, which takes a moment, is
  // waited for, so that nothing it writes outlives the folder's removal.
  if (child_ > 0 && !started_) kill(child_, SIGKILL);
  reap();
  removeFolder();
}

void CoastDump::start(const Region& region) {
  if (asked_) return;
  asked_ = true;
  if (region_ < 0) return;
  started_ =
      send(region_, &region, sizeof region, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof region);
  close(region_);
  region_ = -1;
}

bool CoastDump::done() {
  if (child_ <= 0) return true;
  int status = 0;
  // siginfo rather than a reaping wait: the child stays the folder's writer until reaped.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != child_) {
    return false;
  }
  folder_->setWriter(0);
  if (waitpid(child_, &status, 0) != child_) return false;
  status_ = status;
  child_ = -1;
  return true;
}

void CoastDump::reap() {
  if (region_ >= 0) {
    close(region_);  // a child still waiting for its region ends
    region_ = -1;
  }
  if (child_ <= 0) return;
  int status = 0;
  folder_->setWriter(0);
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  child_ = -1;
}

void CoastDump::removeFolder() { folder_.reset(); }

CoastLines CoastDump::lines() {
  CoastLines lines;
  if (!folder_) {
    // Without GMT only a dump asked for is missing.
    if (asked_) lines.missing = NOT_INSTALLED;
    return lines;
  }
  reap();
  if (!started_) {
    // Nothing was asked for, so nothing is missing.
  } else if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) {
    lines.shores = readSegments(fileText(folder_->path() + "/shores"));
    lines.borders = readSegments(fileText(folder_->path() + "/borders"));
  } else {
    lines.missing = failure(fileText(folder_->path() + "/" + std::string(MESSAGES)));
  }
  removeFolder();
  return lines;
}

}  // namespace gridharvest::view
