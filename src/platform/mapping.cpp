#include "platform/mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace gridharvest {

std::size_t pageBytes() {
  static const std::size_t bytes = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
  }();
  return bytes;
}

MappedPages::MappedPages(MappedPages&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MappedPages& MappedPages::operator=(MappedPages&& other) noexcept {
  if (this != &other) {
    if (base_ != nullptr) ::munmap(base_, bytes_);
    base_ = std::exchange(other.base_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

MappedPages::~MappedPages() {
  if (base_ != nullptr) ::munmap(base_, bytes_);
}

ZeroedMapping::ZeroedMapping(std::size_t bytes, [[maybe_unused]] PageSize pages) {
  if (bytes == 0) return;
  bool large = false;
#if defined(MADV_HUGEPAGE) && !defined(GRIDHARVEST_PORTABLE)
  large = pages == PageSize::Large;
#endif
  // Room to move the start up to the next large-page boundary; the rest is given back below.
  const std::size_t slack = large ? LARGE_PAGE_BYTES : 0;
  // Anonymous private mappings are zero-filled on first touch; MAP_NORESERVE keeps capacity
  // that is never written (tables reserved whole, hundreds of megabytes) from being charged
  // against the commit limit.
  void* memory = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  void* data = memory;
#if defined(MADV_HUGEPAGE) && !defined(GRIDHARVEST_PORTABLE)
  if (large) {
    // Only whole large pages inside the mapping can be large: the mapping starts on a boundary,
    // and the bytes before it and after the last page of the request are unmapped again.
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (begin + LARGE_PAGE_BYTES - 1) & ~(LARGE_PAGE_BYTES - 1);
    const std::uintptr_t end = begin + bytes + slack;
    const std::uintptr_t used = aligned + bytes;
    const std::uintptr_t page = pageBytes();
    const std::uintptr_t usedEnd = (used + page - 1) & ~(page - 1);
    if (aligned > begin) ::munmap(memory, aligned - begin);
    if (end > usedEnd) ::munmap(reinterpret_cast<void*>(usedEnd), end - usedEnd);
    data = reinterpret_cast<void*>(aligned);
    ::madvise(data, bytes, MADV_HUGEPAGE);
  }
#endif
  pages_ = MappedPages(data, bytes);
}

void ZeroedMapping::populate() {
#if defined(MADV_POPULATE_WRITE) && !defined(GRIDHARVEST_PORTABLE)
  if (data() != nullptr) ::madvise(data(), size(), MADV_POPULATE_WRITE);
#endif
}

namespace {

// The file mappings the SIGBUS handler knows: the page range of each, [begin, end), 0 for a free
// slot. A slot is taken by setting its begin, and its end is set after; the handler reads both
// and takes a range only when it holds the address.
constexpr int GUARDED_SLOTS = 64;
struct GuardedPages {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};
GuardedPages guarded[GUARDED_SLOTS];
std::atomic<unsigned long> cutReads{0};
// The page size as the handler reads it (pageBytes() may not be called there for the first time).
std::atomic<std::uintptr_t> guardPage{4096};
struct sigaction busBefore;

extern "C" void onBusError(int signalNumber, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // Only a fault of a read has an address worth looking at (si_code above 0): a SIGBUS sent by
  // kill or raise has none.
  const auto address = info != nullptr && info->si_code > 0
                           ? reinterpret_cast<std::uintptr_t>(info->si_addr)
                           : std::uintptr_t{0};
  for (GuardedPages& pages : guarded) {
    const std::uintptr_t begin = pages.begin.load();
    const std::uintptr_t end = pages.end.load();
    if (address == 0 || address < begin || address >= end) continue;
    const std::uintptr_t page = address & ~(guardPage.load() - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      cutReads.fetch_add(1);
      errno = savedErrno;
      return;  // the read is made again, of zeros
    }
  }
  // Not ours: the handler of before takes the signal, at once for a signal sent, and for a
  // fault when the read is made again on return.
  ::sigaction(SIGBUS, &busBefore, nullptr);
  if (address == 0) {
    if ((busBefore.sa_flags & SA_SIGINFO) != 0 && busBefore.sa_sigaction != nullptr) {
      busBefore.sa_sigaction(signalNumber, info, context);
    } else {
      ::raise(signalNumber);
    }
  }
  errno = savedErrno;
}

void setBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    guardPage.store(pageBytes());
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &busBefore);
  });
}

// Takes a free slot for the pages [begin, end); -1 when every slot is taken.
int guardPages(std::uintptr_t begin, std::uintptr_t end) {
  setBusHandler();
  for (int slot = 0; slot < GUARDED_SLOTS; ++slot) {
    std::uintptr_t free = 0;
    if (guarded[slot].begin.compare_exchange_strong(free, begin)) {
      guarded[slot].end.store(end);
      return slot;
    }
  }
  return -1;
}

}  // namespace

unsigned long fileMappingCuts() { return cutReads.load(); }

FileMapping::FileMapping(int descriptor, std::size_t offset, std::size_t bytes) : bytes_(bytes) {
  if (bytes == 0) return;
  const std::size_t lead = offset % pageBytes();
  void* memory = ::mmap(nullptr, bytes + lead, PROT_READ, MAP_PRIVATE, descriptor,
                        static_cast<off_t>(offset - lead));
  if (memory == MAP_FAILED) return;
  pages_ = MappedPages(memory, bytes + lead);
  const auto begin = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t page = pageBytes();
  slot_ = guardPages(begin, begin + (bytes + lead + page - 1) / page * page);
  // A mapping the handler cannot guard is not read: the caller reads the file.
  if (slot_ < 0) {
    pages_ = MappedPages();
    return;
  }
  start_ = static_cast<const char*>(memory) + lead;
}

FileMapping::~FileMapping() { forget(); }

void FileMapping::forget() noexcept {
  if (slot_ < 0) return;
  guarded[slot_].end.store(0);
  guarded[slot_].begin.store(0);
  slot_ = -1;
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : pages_(std::move(other.pages_)),
      start_(std::exchange(other.start_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      slot_(std::exchange(other.slot_, -1)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    forget();
    pages_ = std::move(other.pages_);
    start_ = std::exchange(other.start_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

bool FileMapping::populate([[maybe_unused]] std::size_t begin,
                           [[maybe_unused]] std::size_t end) const {
  // Not a fast path but the guard against a file cut while it is read: the portable build keeps
  // it.
#if defined(MADV_POPULATE_READ)
  char* const base = static_cast<char*>(pages_.base());
  if (base == nullptr || begin >= end) return true;
  const std::size_t page = pageBytes();
  const std::size_t lead = static_cast<std::size_t>(start_ - base);
  const std::size_t first = (begin + lead) / page * page;
  const std::size_t last = std::min(end + lead, pages_.size());
  if (::madvise(base + first, last - first, MADV_POPULATE_READ) != 0) {
    // EFAULT: a page past the end of the file; anything else (an older system) says nothing.
    return errno != EFAULT;
  }
#endif
  return true;
}

void FileMapping::release(std::size_t end) const {
  char* const base = static_cast<char*>(pages_.base());
  if (base == nullptr) return;
  const std::size_t lead = static_cast<std::size_t>(start_ - base);
  const std::size_t whole = std::min(end + lead, pages_.size()) / pageBytes() * pageBytes();
  if (whole > 0) ::madvise(base, whole, MADV_DONTNEED);
}

}  // namespace gridharvest
