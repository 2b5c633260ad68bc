#include "import/guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "import/refusal.h"
#include "textio/output.h"

// The sanitizers reserve terabytes of address space at start; a bound on it would stop them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GRIDHARVEST_GUARD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define GRIDHARVEST_GUARD_SANITIZED 1
#endif
#endif

namespace gridharvest::atlasimport {

namespace {

// The first byte of the child's answer: what follows is what it read, or a refusal's message.
constexpr char ANSWER_READ = 'O';
constexpr char ANSWER_REFUSED = 'R';
// Exit statuses of a child that could not give its answer whole.
constexpr int CHILD_PIPE_FAILED = 3;
constexpr int CHILD_FAILED_LATE = 4;

// Why the parent's reading of the pipe stopped before the answer was whole.
struct ChannelEnd {
  bool overTime;
};

int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A descriptor that becomes readable when the process `pid` ends, or -1.
int processDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  static_cast<void>(pid);
  return -1;
#endif
}

// The child of one guarded read, killed and waited for when the object goes unless it has
// already been waited for.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, int readEnd)
      : pid_(pid), readEnd_(readEnd), ended_(processDescriptor(pid)) {}
  ~ChildProcess() {
    if (!waited_) {
      ::kill(pid_, SIGKILL);
      waitBlocking();
    }
    if (readEnd_ >= 0) ::close(readEnd_);
    if (ended_ >= 0) ::close(ended_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int readEnd() const { return readEnd_; }
  // Waits until the child has ended or `deadline` has passed; true when it has ended.
  bool waitUntil(int64_t deadline) {
    while (!waited_) {
      const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
      if (done == pid_ || (done < 0 && errno != EINTR)) {
        waited_ = true;
        break;
      }
      const int64_t left = deadline - nowMilliseconds();
      if (left <= 0) return false;
      if (ended_ >= 0) {
        // The process descriptor becomes readable when the child ends: no waking up before.
        pollfd ended{ended_, POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
      } else {
        // Without process descriptors (older systems), short waits: a child is ending, as a
        // rule, when this is asked.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    return true;
  }
  void stop() {
    if (waited_) return;
    ::kill(pid_, SIGKILL);
    waitBlocking();
  }
  int status() const { return status_; }

 private:
  void waitBlocking() {
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
  }

  pid_t pid_;
  int readEnd_;
  int ended_;  // the child's process descriptor, or -1 where the system has none
  bool waited_ = false;
  int status_ = 0;
};

// Ends the child at once: no exit handlers, no flushing of the parent's buffers, and no leak
// check of a sanitizer (which would scan the memory of the whole process for each child).
[[noreturn]] void endChild(int status) {
  ::syscall(SYS_exit_group, status);
  ::_exit(status);  // not reached
}

[[noreturn]] void refuseDamaged(std::string_view fileName, const std::string& how) {
  refuse(quoted(fileName) + " is damaged: the netCDF library " + how);
}

// The refusal for a child that ended without its whole answer.
[[noreturn]] void refuseEnded(std::string_view fileName, int status) {
  if (WIFSIGNALED(status)) {
    refuseDamaged(fileName, "stopped reading it (signal " + countText(WTERMSIG(status)) + ")");
  }
  refuseDamaged(fileName, "stopped reading it (exit status " +
                              countText(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
}

// Sets up a child for its reads: it ends with its parent, and dies of the signals that end it.
void setUpChild() {
  // A child whose parent is gone has nobody to answer: it ends with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::signal(SIGPIPE, SIG_DFL);
#ifdef GRIDHARVEST_GUARD_SANITIZED
  // The sanitizers catch a crash of the library before the system does and end the child with
  // a report and a status of their own. The crash is the library's: the child dies of it as it
  // would without them, and their reports, which would stand before the refusal on the error
  // stream, go nowhere.
  for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(fatal, SIG_DFL);
  if (const int nowhere = ::open("/dev/null", O_WRONLY); nowhere >= 0) {
    ::dup2(nowhere, STDERR_FILENO);
    ::close(nowhere);
  }
#endif
}

// The address-space bound this process was given (RLIM_INFINITY for none), read before a read
// sets its own.
rlim_t givenAddressSpace() {
  rlimit limit{};
  return ::getrlimit(RLIMIT_AS, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
}

// One read in a child: its bound set, the read done, its answer (or refusal) sent whole. Returns
// the status the child must end with at once (CHILD_FAILED_LATE), or 0 when the answer went
// out; `exhausted` tells of a read that ran out of memory, after which the child serves no more.
int answerRead(int writeEnd, int shared, std::string_view fileName, const GuardBounds& bounds,
               GuardedRead read, PacketReader& request, rlim_t given, bool& exhausted) {
  // The bound in force: the guard's, or a lower one this process was given.
  std::size_t addressSpace = bounds.addressSpace;
#ifndef GRIDHARVEST_GUARD_SANITIZED
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0) {
    if (given == RLIM_INFINITY || given > bounds.addressSpace) {
      limit.rlim_cur = bounds.addressSpace;
    } else {
      limit.rlim_cur = given;
      addressSpace = static_cast<std::size_t>(given);
    }
    ::setrlimit(RLIMIT_AS, &limit);
  }
#else
  static_cast<void>(given);
#endif
  ChildChannel channel(writeEnd, shared);
  exhausted = false;
  std::string refusal;
  try {
    read(request, channel);
    channel.flush();
  } catch (const Refusal& stop) {
    refusal = stop.message;
  } catch (const std::bad_alloc&) {
    exhausted = true;
    refusal = "not enough memory to read " + std::string(quoted(fileName)) + " (at most " +
              countText(static_cast<int64_t>(addressSpace >> 20)) + " MB)";
  } catch (...) {
    return CHILD_FAILED_LATE;
  }
  if (!refusal.empty()) {
    if (channel.started()) return CHILD_FAILED_LATE;
    const char tag = ANSWER_REFUSED;
    const uint64_t length = refusal.size();
    channel.raw(&tag, 1);
    channel.raw(&length, sizeof length);
    channel.raw(refusal.data(), refusal.size());
  }
  return 0;
}

// The child of one read, forked by the reading process. Never returns.
[[noreturn]] void runChild(int writeEnd, int shared, std::string_view fileName,
                           const GuardBounds& bounds, GuardedRead read, PacketReader& request) {
  setUpChild();
  bool exhausted = false;
  endChild(answerRead(writeEnd, shared, fileName, bounds, read, request, givenAddressSpace(),
                      exhausted));
}

}  // namespace

// Small items are gathered and written in pieces of this size; larger ones go out as they are.
constexpr std::size_t PIECE_BYTES = std::size_t{64} << 10;

void ChildChannel::raw(const void* data, std::size_t size) {
  flush();
  if (writeAll(descriptor_, std::string_view(static_cast<const char*>(data), size)) != 0) {
    endChild(CHILD_PIPE_FAILED);
  }
}

void ChildChannel::flush() {
  if (gathered_.empty()) return;
  if (writeAll(descriptor_, std::string_view(gathered_.data(), gathered_.size())) != 0)
    endChild(CHILD_PIPE_FAILED);
  gathered_.clear();
}

void ChildChannel::bytes(const void* data, std::size_t size) {
  if (!started_) {
    started_ = true;
    gathered_.push_back(ANSWER_READ);
  }
  if (gathered_.size() + size > PIECE_BYTES) flush();
  if (size >= PIECE_BYTES) {
    raw(data, size);
    return;
  }
  const char* from = static_cast<const char*>(data);
  gathered_.insert(gathered_.end(), from, from + size);
}

std::size_t ParentChannel::readSome(char* data, std::size_t size) {
  while (true) {
    pollfd ready{descriptor_, POLLIN, 0};
    const int64_t left = deadline_ - nowMilliseconds();
    if (left <= 0) throw ChannelEnd{true};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
    if (polled <= 0) continue;  // interrupted, or the deadline is checked again above
    const ssize_t got = ::read(descriptor_, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ChannelEnd{false};
    return static_cast<std::size_t>(got);
  }
}

void ParentChannel::bytes(void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    if (bufferStart_ < bufferEnd_) {
      const std::size_t taken = std::min(size, bufferEnd_ - bufferStart_);
      std::memcpy(at, buffer_.data() + bufferStart_, taken);
      bufferStart_ += taken;
      at += taken;
      size -= taken;
      continue;
    }
    // Large items are read in place; small ones through the buffer, many at a time.
    if (size >= PIECE_BYTES) {
      const std::size_t got = readSome(at, size);
      if (got == 0) throw ChannelEnd{false};
      at += got;
      size -= got;
      continue;
    }
    buffer_.resize(PIECE_BYTES);
    bufferStart_ = 0;
    bufferEnd_ = readSome(buffer_.data(), buffer_.size());
    if (bufferEnd_ == 0) throw ChannelEnd{false};
  }
}

void ParentChannel::expectEnd() {
  char extra = 0;
  if (bufferStart_ < bufferEnd_ || readSome(&extra, 1) != 0) throw ChannelEnd{false};
}

void PacketReader::bytes(void* data, std::size_t size) {
  if (size > bytes_.size() - taken_)
    throw std::out_of_range("a guarded read's request ended early");
  if (size == 0) return;  // an empty list's data may be null, which memcpy may not be given
  std::memcpy(data, bytes_.data() + taken_, size);
  taken_ += size;
}

namespace {

// Takes the child's answer under the time bound and turns every early end into the refusal that
// says why. `Child` is the child of this process or of the reader server.
template <class Child>
void takeAnswer(Child& child, std::string_view fileName, const GuardBounds& bounds,
                const std::function<void(ParentChannel&)>& take) {
  const int64_t deadline = nowMilliseconds() + int64_t{bounds.seconds} * 1000;
  ParentChannel channel(child.readEnd(), deadline);
  const std::string overTime = "did not finish within " + countText(bounds.seconds) + " s";
  try {
    const char tag = channel.value<char>();
    if (tag == ANSWER_REFUSED) {
      std::string message = channel.text();
      child.waitUntil(deadline);
      refuse(std::move(message));
    }
    if (tag != ANSWER_READ) throw ChannelEnd{false};
    take(channel);
    channel.expectEnd();
  } catch (const ChannelEnd& end) {
    if (end.overTime || !child.waitUntil(deadline)) {
      child.stop();
      refuseDamaged(fileName, overTime);
    }
    refuseEnded(fileName, child.status());
  }
  // The whole answer came; the child ends on its own now.
  if (!child.waitUntil(deadline)) {
    child.stop();
    refuseDamaged(fileName, overTime);
  }
  if (!WIFEXITED(child.status()) || WEXITSTATUS(child.status()) != 0) {
    refuseEnded(fileName, child.status());
  }
}

// The answer's pipe, its reading end closed on exec; refuses when the system has none to give.
void openPipe(std::string_view fileName, int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    refuse("cannot start reading " + quoted(fileName) + ": " + std::strerror(errno));
  }
  // Fewer, larger transfers for the values of an atlas; a system that refuses keeps its size.
  ::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
}

// The read in a child of this process.
void readInChild(std::string_view fileName, const GuardBounds& bounds, GuardedRead read,
                 const Packet& request, const std::function<void(ParentChannel&)>& take,
                 int shared) {
  int ends[2];
  openPipe(fileName, ends);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    refuse("cannot start reading " + quoted(fileName) + ": " + std::strerror(error));
  }
  if (pid == 0) {
    ::close(ends[0]);
    PacketReader copy(request.bytes());
    runChild(ends[1], shared, fileName, bounds, read, copy);
  }
  ::close(ends[1]);
  ChildProcess child(pid, ends[0]);
  takeAnswer(child, fileName, bounds, take);
}

// --- The reader server ---
//
// The server reads request heads from its socket, the first carrying the write end of the
// answer's pipe; it forks a child for each request, which reads and answers on the pipe as a
// child of this process would, and sends back the child's wait status once it has ended. A stop
// head while a child runs kills the child (its status still follows); one after the child has
// ended is ignored, its status having crossed it on the way. The end of the socket ends the
// server and its child.

constexpr char HEAD_REQUEST = 'Q';
constexpr char HEAD_STOP = 'S';
// How long this process waits for the server's word on a child it asked to stop.
constexpr int SERVER_ANSWER_MILLISECONDS = 5000;

struct RequestHead {
  char tag = HEAD_REQUEST;
  GuardBounds bounds;
  GuardedRead read = nullptr;
  uint64_t nameSize = 0;
  uint64_t requestSize = 0;
  bool withShared = false;  // a shared file comes with the answer's pipe
};

// The server is gone, or no longer keeps to the exchange: the read is done another way.
struct ServerGone {};

struct ServerProcess {
  pid_t pid = -1;
  int socket = -1;
};

std::mutex serverLock;  // one request at a time; guards `server`
ServerProcess server;

bool sendAll(int socket, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = ::send(socket, at, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool receiveAll(int socket, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::recv(socket, at, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The descriptors that travel with a request: the answer's pipe, and the shared file if any.
struct Passed {
  int answer = -1;
  int shared = -1;
  void close() {
    for (int* descriptor : {&answer, &shared}) {
      if (*descriptor >= 0) ::close(*descriptor);
      *descriptor = -1;
    }
  }
};

// Sends `head`, with the descriptors of `passed` that are not -1 alongside.
bool sendHead(int socket, const RequestHead& head, const Passed& passed) {
  iovec part{const_cast<RequestHead*>(&head), sizeof head};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  int descriptors[2];
  std::size_t count = 0;
  for (int descriptor : {passed.answer, passed.shared}) {
    if (descriptor >= 0) descriptors[count++] = descriptor;
  }
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof descriptors)] = {};
  if (count > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* carried = CMSG_FIRSTHDR(&message);
    carried->cmsg_level = SOL_SOCKET;
    carried->cmsg_type = SCM_RIGHTS;
    carried->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(carried), descriptors, count * sizeof(int));
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent <= 0) return false;
  return sendAll(socket, reinterpret_cast<const char*>(&head) + sent,
                 sizeof head - static_cast<std::size_t>(sent));
}

// Receives a head and the descriptors that came with it (the answer's first; -1 for those that
// did not come); false at the end.
bool receiveHead(int socket, RequestHead& head, Passed& passed) {
  passed = Passed{};
  iovec part{&head, sizeof head};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  for (cmsghdr* carried = CMSG_FIRSTHDR(&message); carried != nullptr;
       carried = CMSG_NXTHDR(&message, carried)) {
    if (carried->cmsg_level == SOL_SOCKET && carried->cmsg_type == SCM_RIGHTS) {
      const std::size_t count = (carried->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      int descriptors[2] = {-1, -1};
      std::memcpy(descriptors, CMSG_DATA(carried), std::min<std::size_t>(count, 2) * sizeof(int));
      passed.answer = descriptors[0];
      passed.shared = descriptors[1];
    }
  }
  if (!head.withShared && passed.shared >= 0) {
    ::close(passed.shared);
    passed.shared = -1;
  }
  return receiveAll(socket, reinterpret_cast<char*>(&head) + got,
                    sizeof head - static_cast<std::size_t>(got));
}

// Reads that one child of the server answers before it ends: a fresh child now and then keeps
// what the library leaks or leaves behind from piling up.
constexpr int READS_PER_CHILD = 256;
// The word a child of the server sends after each answer: whether it takes another request.
constexpr int CHILD_SERVES_ON = 1;
constexpr int CHILD_LEAVES = 0;

// A child of the server, which answers one request after another on its socket until a read
// crashes, stalls, fails or runs out of memory, or it has answered READS_PER_CHILD. Never
// returns.
[[noreturn]] void work(int socket) {
  setUpChild();
  const rlim_t given = givenAddressSpace();
  for (int served = 1;; ++served) {
    RequestHead head;
    Passed passed;
    if (!receiveHead(socket, head, passed) || passed.answer < 0) endChild(0);
    std::string name(static_cast<std::size_t>(head.nameSize), '\0');
    std::string request(static_cast<std::size_t>(head.requestSize), '\0');
    if (!receiveAll(socket, name.data(), name.size()) ||
        !receiveAll(socket, request.data(), request.size())) {
      endChild(CHILD_PIPE_FAILED);
    }
    PacketReader packet(std::move(request));
    bool exhausted = false;
    const int status = answerRead(passed.answer, passed.shared, name, head.bounds, head.read,
                                  packet, given, exhausted);
    passed.close();  // the end of the answer
    if (status != 0) endChild(status);
    const int word = exhausted || served >= READS_PER_CHILD ? CHILD_LEAVES : CHILD_SERVES_ON;
    if (!sendAll(socket, &word, sizeof word) || word == CHILD_LEAVES) endChild(0);
  }
}

// The server's child that answers requests, if one runs.
struct Worker {
  pid_t pid = -1;
  int socket = -1;
};

// Waits for the worker's end (killed first when `stop`) and forgets it; its wait status.
int endWorker(Worker& worker, bool stop) {
  if (stop) ::kill(worker.pid, SIGKILL);
  ::close(worker.socket);
  int status = 0;
  while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  worker = Worker{};
  return status;
}

// Forks a process joined to this one by a socket: returns its pid here and 0 in it, `socket`
// being this side's end in each; -1 when no socket or no process can be made.
pid_t forkConnected(int& socket) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  ::close(ends[pid == 0 ? 0 : 1]);
  socket = ends[pid == 0 ? 1 : 0];
  return pid;
}

// Starts a worker; `serverSocket` and `passed`, the server's own, are closed in it.
bool startWorker(Worker& worker, int serverSocket, Passed passed) {
  int socket = -1;
  const pid_t pid = forkConnected(socket);
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(serverSocket);
    passed.close();  // the worker's copies come with the request; these would hold the pipe
    work(socket);
  }
  worker = Worker{pid, socket};
  return true;
}

// Hands a request to the worker, started when none runs, and once more when the one running is
// found gone; false when no worker takes it.
bool passOn(Worker& worker, int serverSocket, const RequestHead& head, const Passed& passed,
            const std::string& name, const std::string& request) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (worker.pid < 0 && !startWorker(worker, serverSocket, passed)) return false;
    if (sendHead(worker.socket, head, passed) && sendAll(worker.socket, name.data(), name.size()) &&
        sendAll(worker.socket, request.data(), request.size())) {
      return true;
    }
    endWorker(worker, true);
  }
  return false;
}

// The server's wait for the worker's answer to end, heeding a stop: 0 when the worker answered
// and went on, else its wait status. Ends the server with the worker when the socket ends.
int awaitWorker(int socket, Worker& worker) {
  while (true) {
    pollfd ready[2] = {{socket, POLLIN, 0}, {worker.socket, POLLIN, 0}};
    if (::poll(ready, 2, -1) <= 0) continue;
    if (ready[1].revents != 0) {
      int word = CHILD_LEAVES;
      if (!receiveAll(worker.socket, &word, sizeof word)) return endWorker(worker, false);
      if (word != CHILD_SERVES_ON) endWorker(worker, false);
      return 0;
    }
    RequestHead head;
    Passed passed;
    const bool received = receiveHead(socket, head, passed);
    passed.close();
    const int status = endWorker(worker, true);
    if (!received || head.tag != HEAD_STOP) endChild(0);
    return status;
  }
}

[[noreturn]] void serve(int socket, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) endChild(0);  // the parent went before the line above
  // The parent's handlers (its removal of temporary files among them) are not the server's.
  for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(stop, SIG_DFL);
  Worker worker;
  while (true) {
    RequestHead head;
    Passed passed;
    if (!receiveHead(socket, head, passed)) {
      // The end of the socket: the worker ends at the end of its own and is waited for, so that
      // its times and memory count among the reading process's children.
      if (worker.pid >= 0) endWorker(worker, false);
      endChild(0);
    }
    if (head.tag == HEAD_STOP && passed.answer < 0) continue;  // its read had ended already
    std::string name(static_cast<std::size_t>(head.nameSize), '\0');
    std::string request(static_cast<std::size_t>(head.requestSize), '\0');
    if (head.tag != HEAD_REQUEST || passed.answer < 0 ||
        !receiveAll(socket, name.data(), name.size()) ||
        !receiveAll(socket, request.data(), request.size())) {
      endChild(CHILD_PIPE_FAILED);
    }
    const bool handed = passOn(worker, socket, head, passed, name, request);
    passed.close();
    const int status = handed ? awaitWorker(socket, worker) : CHILD_PIPE_FAILED << 8;
    if (!sendAll(socket, &status, sizeof status)) endChild(0);
  }
}

// Ends the server and waits for it. Called with serverLock held.
void forgetServer() {
  if (server.pid < 0) return;
  ::close(server.socket);
  ::kill(server.pid, SIGKILL);
  while (::waitpid(server.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  server = ServerProcess{};
}

// The child of one guarded read that the server forked: its status comes over the socket.
class ServerChild {
 public:
  explicit ServerChild(int readEnd) : readEnd_(readEnd) {}
  ~ServerChild() {
    stop();
    ::close(readEnd_);
  }
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;

  int readEnd() const { return readEnd_; }
  // Waits for the server's word until `deadline`; true when the child has ended. A server gone
  // is forgotten and thrown as ServerGone.
  bool waitUntil(int64_t deadline) {
    while (!waited_) {
      const int64_t left = deadline - nowMilliseconds();
      if (left <= 0) return false;
      pollfd ready{server.socket, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left, 60000))) <= 0) continue;
      if (!receiveAll(server.socket, &status_, sizeof status_)) {
        waited_ = true;
        forgetServer();
        throw ServerGone{};
      }
      waited_ = true;
    }
    return true;
  }
  // Has the child killed and waited for; a server that does not answer is ended with it.
  void stop() {
    if (waited_) return;
    RequestHead head;
    head.tag = HEAD_STOP;
    waited_ = true;
    status_ = SIGKILL;  // what the child's end is, whichever way it comes
    pollfd ready{server.socket, POLLIN, 0};
    int status = 0;
    if (!sendHead(server.socket, head, Passed{}) ||
        ::poll(&ready, 1, SERVER_ANSWER_MILLISECONDS) <= 0 ||
        !receiveAll(server.socket, &status, sizeof status)) {
      forgetServer();
      return;
    }
    status_ = status;
  }
  int status() const { return status_; }

 private:
  int readEnd_;
  bool waited_ = false;
  int status_ = 0;
};

// The read in a child of the reader server.
void readThroughServer(std::string_view fileName, const GuardBounds& bounds, GuardedRead read,
                       const Packet& request, const std::function<void(ParentChannel&)>& take,
                       int shared) {
  int ends[2];
  openPipe(fileName, ends);
  RequestHead head;
  head.bounds = bounds;
  head.read = read;
  head.nameSize = fileName.size();
  head.requestSize = request.bytes().size();
  head.withShared = shared >= 0;
  const bool sent = sendHead(server.socket, head, Passed{ends[1], shared}) &&
                    sendAll(server.socket, fileName.data(), fileName.size()) &&
                    sendAll(server.socket, request.bytes().data(), request.bytes().size());
  ::close(ends[1]);
  if (!sent) {
    ::close(ends[0]);
    forgetServer();
    throw ServerGone{};
  }
  ServerChild child(ends[0]);
  takeAnswer(child, fileName, bounds, take);
}

}  // namespace

bool startGuardServer() {
  const std::lock_guard<std::mutex> hold(serverLock);
  if (server.pid >= 0) return true;
  const pid_t parent = ::getpid();
  int socket = -1;
  const pid_t pid = forkConnected(socket);
  if (pid < 0) return false;
  if (pid == 0) serve(socket, parent);
  server = ServerProcess{pid, socket};
  return true;
}

void stopGuardServer() {
  const std::lock_guard<std::mutex> hold(serverLock);
  if (server.pid < 0) return;
  // The end of the socket ends the server once it has waited for its worker; a server that does
  // not end in time is killed.
  ::close(server.socket);
  ChildProcess ending(server.pid, -1);
  if (!ending.waitUntil(nowMilliseconds() + SERVER_ANSWER_MILLISECONDS)) ending.stop();
  server = ServerProcess{};
}

pid_t guardServerProcess() {
  const std::lock_guard<std::mutex> hold(serverLock);
  return server.pid;
}

void readGuarded(std::string_view fileName, const GuardBounds& bounds, GuardedRead read,
                 const Packet& request, const std::function<void(ParentChannel&)>& take,
                 int shared) {
  const std::lock_guard<std::mutex> hold(serverLock);
  if (server.pid >= 0) {
    try {
      readThroughServer(fileName, bounds, read, request, take, shared);
      return;
    } catch (const ServerGone&) {
      // Forgotten already; the read is done again by a child of this process.
    }
  }
  readInChild(fileName, bounds, read, request, take, shared);
}

}  // namespace gridharvest::atlasimport
