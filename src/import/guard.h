/// The guard around the netCDF library: the library reads a file in a child process, with
/// bounded memory (RLIMIT_AS) and bounded time, and hands what it read to the importer through a
/// pipe. A damaged file may crash or stall the library; the guard turns that into a refusal
/// naming the file, so that the importer itself neither crashes nor hangs and leaves nothing
/// behind. Owns the process, the pipe and the bytes on it; what is read is the callers'.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gridharvest::atlasimport {

/// The bounds of one guarded read.
struct GuardBounds {
  std::size_t addressSpace = 0;  // bytes of address space the child may map
  int seconds = 0;               // time the child may take, its writing to the pipe included
};

/// The one encoding of what crosses to and from a guarded read's child, the request as the
/// answer: a trivially copyable item as its bytes; a text, or a vector of trivially copyable
/// items, as its length (8 bytes) and then its bytes; a list of other items as its length and
/// then each item. The writing side of it, on `Sink`'s bytes(data, size).
template <class Sink>
class ItemWriter {
 public:
  template <class T>
  void value(const T& item) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> &&
                  !std::is_same_v<T, std::string_view>);
    sink().bytes(&item, sizeof item);
  }
  template <class T>
  void values(const std::vector<T>& items) {
    static_assert(std::is_trivially_copyable_v<T>);
    value(static_cast<uint64_t>(items.size()));
    sink().bytes(items.data(), items.size() * sizeof(T));
  }
  void text(std::string_view item) {
    value(static_cast<uint64_t>(item.size()));
    sink().bytes(item.data(), item.size());
  }
  /// Each item in turn, in its own kind's encoding; ItemReader::carry takes them back when
  /// given the same items in the same order, so that one function can carry a structure both
  /// ways (its fields const here).
  template <class... T>
  void carry(const T&... items) {
    (carryOne(items), ...);
  }
  /// The list, each item through `each(item)`.
  template <class T, class Each>
  void carryEach(const std::vector<T>& items, Each each) {
    value(static_cast<uint64_t>(items.size()));
    for (const T& item : items) each(item);
  }

 private:
  template <class T>
  void carryOne(const T& item) {
    if constexpr (std::is_same_v<T, std::string>) {
      text(item);
    } else if constexpr (requires {
                           item.data();
                           item.size();
                         }) {
      values(item);
    } else {
      value(item);
    }
  }
  Sink& sink() { return static_cast<Sink&>(*this); }
};

/// The reading side of ItemWriter's encoding, on `Source`'s bytes(data, size), which stops the
/// read when fewer bytes come.
template <class Source>
class ItemReader {
 public:
  template <class T>
  T value() {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> &&
                  !std::is_same_v<T, std::string_view>);
    T item;
    source().bytes(&item, sizeof item);
    return item;
  }
  template <class T>
  std::vector<T> values() {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> items(static_cast<std::size_t>(value<uint64_t>()));
    source().bytes(items.data(), items.size() * sizeof(T));
    return items;
  }
  std::string text() {
    std::string item(static_cast<std::size_t>(value<uint64_t>()), '\0');
    source().bytes(item.data(), item.size());
    return item;
  }
  /// Each item in turn, as ItemWriter::carry wrote them.
  template <class... T>
  void carry(T&... items) {
    (carryOne(items), ...);
  }
  /// The list, each item through `each(item)`.
  template <class T, class Each>
  void carryEach(std::vector<T>& items, Each each) {
    items.resize(static_cast<std::size_t>(value<uint64_t>()));
    for (T& item : items) each(item);
  }

 private:
  template <class T>
  void carryOne(T& item) {
    if constexpr (std::is_same_v<T, std::string>) {
      item = text();
    } else if constexpr (requires {
                           item.data();
                           item.size();
                         }) {
      item = values<typename T::value_type>();
    } else {
      item = value<T>();
    }
  }
  Source& source() { return static_cast<Source&>(*this); }
};

/// The child's end of the pipe: what it read, in the order the parent takes it, gathered into
/// large writes. A child that refuses must do so before it sends anything.
class ChildChannel : public ItemWriter<ChildChannel> {
 public:
  explicit ChildChannel(int descriptor, int shared = -1)
      : descriptor_(descriptor), shared_(shared) {}
  /// The shared file of the read (see readGuarded), or -1.
  int shared() const { return shared_; }
  void bytes(const void* data, std::size_t size);
  bool started() const { return started_; }
  // Bytes as they are, without the mark of an answer read; the guard's own.
  void raw(const void* data, std::size_t size);
  // Writes out what is gathered; the guard's own.
  void flush();

 private:
  int descriptor_;
  int shared_;
  bool started_ = false;
  std::vector<char> gathered_;
};

/// The parent's end of the pipe, read under the time bound.
class ParentChannel : public ItemReader<ParentChannel> {
 public:
  ParentChannel(int descriptor, int64_t deadline) : descriptor_(descriptor), deadline_(deadline) {}
  /// Fills `data` with `size` bytes; an early end or the time running out stops the import
  /// (the guard says why).
  void bytes(void* data, std::size_t size);
  /// Waits for the end of the pipe; more bytes than were taken are a broken answer. The
  /// guard's own.
  void expectEnd();

 private:
  // Reads what is there, up to `size` bytes, into `data`, waiting for the first; 0 at the end.
  std::size_t readSome(char* data, std::size_t size);

  int descriptor_;
  int64_t deadline_;  // steady-clock milliseconds by which the child must be done
  std::vector<char> buffer_;
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
};

/// What a caller packs for its read in the child: the read runs in a process that did not see
/// the caller's memory (see startGuardServer), so everything it needs travels as bytes.
class Packet : public ItemWriter<Packet> {
 public:
  void bytes(const void* data, std::size_t size) {
    bytes_.append(static_cast<const char*>(data), size);
  }
  /// Room for `size` bytes in all, so that a large request is allocated once at its size.
  void reserve(std::size_t size) { bytes_.reserve(size); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

/// A packet as the child reads it, its items taken back in the order they were put.
class PacketReader : public ItemReader<PacketReader> {
 public:
  explicit PacketReader(std::string bytes) : bytes_(std::move(bytes)) {}
  /// Copies the next `size` bytes; taking more than was put throws std::out_of_range.
  void bytes(void* data, std::size_t size);

 private:
  std::string bytes_;
  std::size_t taken_ = 0;
};

/// A read as it runs in the child: `request` is what the caller packed, `channel` takes the
/// answer. A plain function, so that the child of a process started earlier runs the same code.
using GuardedRead = void (*)(PacketReader& request, ChildChannel& channel);

/// Runs `read` on `request` in a child process under `bounds`, then `take` in this process on
/// what the child sent. A refusal or an allocation failure in the child comes back as a refusal
/// here. A child that dies by a signal, exits without its answer or overruns its time is stopped
/// and becomes the refusal "'FILE' is damaged: the netCDF library stopped reading it (signal N)"
/// or "... did not finish within N s"; `fileName` names the file. The child is gone on every way
/// out. The child comes from the reader server when one is running (startGuardServer), else
/// from this process; a server found gone is forgotten and the read done the second way.
/// `shared`, when not -1, is a file the child gets too (ChildChannel::shared), for an answer too
/// large to pass through the pipe twice; what the child leaves in it is as little to be trusted
/// as what it sends.
void readGuarded(std::string_view fileName, const GuardBounds& bounds, GuardedRead read,
                 const Packet& request, const std::function<void(ParentChannel&)>& take,
                 int shared = -1);

/// Starts the reader server unless it runs: a small process forked now, whose children do the
/// guarded reads. A child of this process would copy its whole memory map (the fuzzing
/// process's is large), and its first writes fault page by page; a child of the small server
/// costs a fraction of that, and starts with whatever this process has set up before (the
/// netCDF library's initialisation). Requests go to it one at a time over a socket. False when
/// it cannot start (the reads then fork this process).
/// The server is there for the fuzz target, whose large process makes two reads an input (13
/// times the inputs a second of a child forked from it per read, fuzz/README.md). In an import,
/// which makes two reads in all while it is small, its cost is small: about 400 lines of
/// guard.cpp and 7 KB of the program's code, and no time. The two reads of an import took 46 ms
/// with the server started and stopped around them against 48 ms with a child of the importer
/// per read (medians of 200, from a process of 32 MB, on two cores of a loaded machine); whole
/// imports of 11396 cells by 2006 years did not tell the two apart.
bool startGuardServer();
/// Ends the reader server, if any, once it has waited for its child (so that their times and
/// memory count among this process's children); later reads fork this process until it is
/// started again.
void stopGuardServer();
/// The reader server's process, or -1: for tests that end it behind the guard's back.
pid_t guardServerProcess();

}  // namespace gridharvest::atlasimport
