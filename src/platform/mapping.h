/// Memory taken from the system by the page: zero-filled anonymous mappings that cost neither
/// memory nor time until a page is first written, on large pages when asked, and read-only
/// mappings of a file's bytes, each unmapped by its owner. For the tables reserved at full
/// capacity, the large buffers of file reading and files read in place; knows nothing of what is
/// stored in them.
#pragma once

#include <cstddef>

namespace gridharvest {

/// The system's page size in bytes.
std::size_t pageBytes();

/// The size of a large page, and the alignment of a mapping that asks for them.
inline constexpr std::size_t LARGE_PAGE_BYTES = std::size_t{2} << 20;

/// Whether a mapping is advised onto large pages.
enum class PageSize {
  Small,  // the system's pages: a sparsely written mapping keeps a small footprint
  Large,  // large pages: a densely written mapping takes a fraction of the faults
};

/// Pages mapped from the system, owned: unmapped when their owner goes; a move hands them over.
/// What the two kinds of mapping below share.
class MappedPages {
 public:
  MappedPages() = default;
  /// Takes the `bytes` mapped at `base` (null for none).
  MappedPages(void* base, std::size_t bytes) : base_(base), bytes_(bytes) {}
  MappedPages(MappedPages&& other) noexcept;
  MappedPages& operator=(MappedPages&& other) noexcept;
  ~MappedPages();

  void* base() const { return base_; }
  std::size_t size() const { return bytes_; }

 private:
  void* base_ = nullptr;
  std::size_t bytes_ = 0;
};

/// One mapping of zero-filled pages, owned: unmapped when its owner goes.
class ZeroedMapping {
 public:
  /// No mapping.
  ZeroedMapping() = default;
  /// Maps `bytes` zero-filled (no mapping for 0). The pages are zeroed by the system when first
  /// touched, and are not charged against the commit limit before, so capacity that is never
  /// written costs nothing. With PageSize::Large the mapping starts on a large-page boundary and
  /// is advised onto large pages (the small pages stay where the system does not know the
  /// advice, and in the portable build). Throws std::bad_alloc when the system refuses.
  explicit ZeroedMapping(std::size_t bytes, PageSize pages = PageSize::Small);

  /// The first byte; null without a mapping.
  void* data() const { return pages_.base(); }
  /// The bytes asked for; 0 without a mapping.
  std::size_t size() const { return pages_.size(); }

  /// Asks the system for every page now, ready for writing, for a mapping that will be written
  /// whole: one request costs a fraction of the faults of a first write page by page. Does
  /// nothing where the system does not know the request, and in the portable build.
  void populate();

 private:
  MappedPages pages_;
};

/// The bytes of an open file from an offset to its end, mapped read-only and shared with the
/// system's cache of the file: nothing is copied, and a page costs only its mapping when first
/// read. Owned: unmapped when its owner goes.
/// A file cut below a mapping's pages while they are read (another program rewriting it) would
/// end the process with SIGBUS at the first read past its new end. A mapping is therefore made
/// known to a SIGBUS handler, set once for the process, which lays zero-filled pages over the
/// mapping from the faulting page to its end and lets the read go on: what is read there is
/// zeros, and fileMappingCuts() counts it, for the reader to refuse what it read. A fault of any
/// other address, and a SIGBUS that is no fault, goes to the handler that was there before (the
/// system's: the process ends as it would have). Zero pages rather than a jump out of the read:
/// the reads are made by several threads, under locks and among objects that a jump would skip.
class FileMapping {
 public:
  /// No mapping.
  FileMapping() = default;
  /// Maps `bytes` of the file open as `descriptor` from its byte `offset` on (no mapping for 0).
  /// False from valid() when the system refuses, or when too many mappings are known to the
  /// handler already: the caller reads the file instead.
  FileMapping(int descriptor, std::size_t offset, std::size_t bytes);
  ~FileMapping();

  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;

  bool valid() const { return bytes_ == 0 || pages_.base() != nullptr; }
  /// The file's byte `offset` of the mapping's start; null without a mapping.
  const char* data() const { return start_; }
  std::size_t size() const { return bytes_; }

  /// Maps the pages of bytes [begin, end) of the mapping now, in one request: false when a page
  /// lies past the file's end (the file was cut since it was mapped), where reading it would
  /// end the process. True where the system does not know the request.
  bool populate(std::size_t begin, std::size_t end) const;
  /// Gives back the mapped pages that lie wholly within bytes [0, end): a reader that is done
  /// with them keeps its footprint to what it still reads. The bytes stay readable.
  void release(std::size_t end) const;

 private:
  // Forgets the pages for the handler, before they are unmapped.
  void forget() noexcept;

  MappedPages pages_;            // from the page boundary at or below offset
  const char* start_ = nullptr;  // the byte at offset
  std::size_t bytes_ = 0;
  int slot_ = -1;  // where the handler finds the pages; -1 for none
};

/// How many times, in this process so far, a read of a FileMapping met its file cut below it
/// and read zeros there: a reader that finds this count changed over its reading read a file
/// that changed under it.
unsigned long fileMappingCuts();

}  // namespace gridharvest
