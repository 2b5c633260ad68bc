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
#include <vector>

namespace gridharvest::atlasimport {

/// The bounds of one guarded read.
struct GuardBounds {
  std::size_t addressSpace = 0;  // bytes of address space the child may map
  int seconds = 0;               // time the child may take, its writing to the pipe included
};

/// The child's end of the pipe: what it read, in the order the parent takes it, gathered into
/// large writes. A child that refuses must do so before it sends anything.
class ChildChannel {
 public:
  explicit ChildChannel(int descriptor) : descriptor_(descriptor) {}
  void bytes(const void* data, std::size_t size);
  bool started() const { return started_; }
  // Bytes as they are, without the mark of an answer read; the guard's own.
  void raw(const void* data, std::size_t size);
  // Writes out what is gathered; the guard's own.
  void flush();
  template <class T>
  void value(const T& item) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&item, sizeof item);
  }
  template <class T>
  void values(const std::vector<T>& items) {
    value(static_cast<uint64_t>(items.size()));
    bytes(items.data(), items.size() * sizeof(T));
  }
  void text(std::string_view item) {
    value(static_cast<uint64_t>(item.size()));
    bytes(item.data(), item.size());
  }

 private:
  int descriptor_;
  bool started_ = false;
  std::vector<char> gathered_;
};

/// The parent's end of the pipe, read under the time bound.
class ParentChannel {
 public:
  ParentChannel(int descriptor, int64_t deadline) : descriptor_(descriptor), deadline_(deadline) {}
  /// Fills `data` with `size` bytes; an early end or the time running out stops the import
  /// (the guard says why).
  void bytes(void* data, std::size_t size);
  /// Waits for the end of the pipe; more bytes than were taken are a broken answer. The
  /// guard's own.
  void expectEnd();
  template <class T>
  T value() {
    static_assert(std::is_trivially_copyable_v<T>);
    T item;
    bytes(&item, sizeof item);
    return item;
  }
  template <class T>
  std::vector<T> values() {
    std::vector<T> items(static_cast<std::size_t>(value<uint64_t>()));
    bytes(items.data(), items.size() * sizeof(T));
    return items;
  }
  std::string text() {
    std::string item(static_cast<std::size_t>(value<uint64_t>()), '\0');
    bytes(item.data(), item.size());
    return item;
  }

 private:
  // Reads what is there, up to `size` bytes, into `data`, waiting for the first; 0 at the end.
  std::size_t readSome(char* data, std::size_t size);

  int descriptor_;
  int64_t deadline_;  // steady-clock milliseconds by which the child must be done
  std::vector<char> buffer_;
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
};

/// Runs `read` in a child process under `bounds`, then `take` in this process on what the child
/// sent. A refusal or an allocation failure in the child comes back as a refusal here. A child
/// that dies by a signal, exits without its answer or overruns its time is stopped and becomes
/// the refusal "'FILE' is damaged: the netCDF library stopped reading it (signal N)" or "... did
/// not finish within N s"; `fileName` names the file. The child is gone on every way out.
void readGuarded(std::string_view fileName, const GuardBounds& bounds,
                 const std::function<void(ChildChannel&)>& read,
                 const std::function<void(ParentChannel&)>& take);

}  // namespace gridharvest::atlasimport
