#include "platform/mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

FileMapping::FileMapping(int descriptor, std::size_t offset, std::size_t bytes) : bytes_(bytes) {
  if (bytes == 0) return;
  const std::size_t lead = offset % pageBytes();
  void* memory = ::mmap(nullptr, bytes + lead, PROT_READ, MAP_PRIVATE, descriptor,
                        static_cast<off_t>(offset - lead));
  if (memory == MAP_FAILED) return;
  pages_ = MappedPages(memory, bytes + lead);
  start_ = static_cast<const char*>(memory) + lead;
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : pages_(std::move(other.pages_)),
      start_(std::exchange(other.start_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    pages_ = std::move(other.pages_);
    start_ = std::exchange(other.start_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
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
