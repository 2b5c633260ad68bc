// Memory by the page: a mapping reads zero and is writable, costs no memory until written, starts
// on a large-page boundary when it asks for large pages, is populated on request, and is unmapped
// by its owner, also after a move.
#include "platform/mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gridharvest {
namespace {

// Pages of [data, data + bytes) in memory; -1 when the range is not mapped.
long residentPages(const void* data, std::size_t bytes) {
  const std::size_t page = pageBytes();
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
  std::vector<unsigned char> resident((end - begin + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return -1;
  return static_cast<long>(
      std::count_if(resident.begin(), resident.end(), [](unsigned char p) { return p & 1u; }));
}

constexpr std::size_t MAPPED = std::size_t{64} << 20;

TEST(ZeroedMapping, ReadsZeroIsWritableAndCostsNothingUntilWritten) {
  for (const PageSize pages : {PageSize::Small, PageSize::Large}) {
    SCOPED_TRACE(pages == PageSize::Small ? "small pages" : "large pages");
    ZeroedMapping mapping(MAPPED, pages);
    ASSERT_NE(mapping.data(), nullptr);
    EXPECT_EQ(mapping.size(), MAPPED);
    auto* bytes = static_cast<unsigned char*>(mapping.data());
    EXPECT_EQ(residentPages(bytes, MAPPED), 0);
    bytes[0] = 1;
    bytes[MAPPED - 1] = 2;
    EXPECT_EQ(bytes[MAPPED / 2], 0);
    EXPECT_EQ(bytes[1] + bytes[MAPPED - 2], 0);
    EXPECT_EQ(bytes[0] + bytes[MAPPED - 1], 3);
    // Three pages touched (a read brings in a page of zeros), each a large page at most: far
    // from the 64 MB mapped.
    const long touched = residentPages(bytes, MAPPED);
    EXPECT_GE(touched, 2);
    EXPECT_LE(static_cast<std::size_t>(touched), 3 * LARGE_PAGE_BYTES / pageBytes());
  }
}

TEST(ZeroedMapping, LargePagesStartOnALargePageBoundary) {
#if defined(MADV_HUGEPAGE) && !defined(GRIDHARVEST_PORTABLE)
  // Several sizes, so that the system's own placement does not happen to align them all.
  for (const std::size_t bytes :
       {LARGE_PAGE_BYTES, LARGE_PAGE_BYTES + 4096, 3 * LARGE_PAGE_BYTES, std::size_t{17} << 20}) {
    ZeroedMapping small(4096);  // moves the next mapping off wherever the last one stood
    ZeroedMapping mapping(bytes, PageSize::Large);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mapping.data()) % LARGE_PAGE_BYTES, 0u) << bytes;
    // The whole request is mapped and writable.
    std::memset(mapping.data(), 7, bytes);
    EXPECT_EQ(static_cast<unsigned char*>(mapping.data())[bytes - 1], 7);
  }
#else
  GTEST_SKIP() << "large pages are not asked for in this build";
#endif
}

TEST(ZeroedMapping, PopulateBringsEveryPageInWithoutChangingIt) {
  ZeroedMapping mapping(std::size_t{8} << 20);
  static_cast<char*>(mapping.data())[12345] = 'x';
  mapping.populate();
#if defined(MADV_POPULATE_WRITE) && !defined(GRIDHARVEST_PORTABLE)
  ZeroedMapping probe(pageBytes());
  if (madvise(probe.data(), pageBytes(), MADV_POPULATE_WRITE) != 0) {
    GTEST_SKIP() << "this system does not know the request";
  }
  EXPECT_EQ(static_cast<std::size_t>(residentPages(mapping.data(), mapping.size())),
            mapping.size() / pageBytes());
#endif
  const auto* bytes = static_cast<const char*>(mapping.data());
  EXPECT_EQ(bytes[12345], 'x');
  EXPECT_EQ(std::count(bytes, bytes + mapping.size(), '\0'),
            static_cast<std::ptrdiff_t>(mapping.size()) - 1);
}

TEST(ZeroedMapping, TheOwnerUnmapsAndAMoveHandsTheMappingOver) {
  void* data = nullptr;
  {
    ZeroedMapping first(MAPPED, PageSize::Large);
    data = first.data();
    ZeroedMapping second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.data(), data);
    EXPECT_EQ(second.size(), MAPPED);
    ZeroedMapping third;
    third = std::move(second);
    EXPECT_EQ(third.data(), data);
    EXPECT_GE(residentPages(data, MAPPED), 0) << "still mapped";
  }
  EXPECT_EQ(residentPages(data, MAPPED), -1) << "unmapped when its owner went";
  EXPECT_EQ(errno, ENOMEM);

  ZeroedMapping replaced(MAPPED);
  data = replaced.data();
  replaced = ZeroedMapping(4096);
  EXPECT_EQ(residentPages(data, MAPPED), -1) << "unmapped when another took its place";

  const ZeroedMapping none(0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
}

// A file of `pages` pages of 'x' in the test's temporary folder, open for reading; unlinked at
// once, so that nothing is left whatever ends the test.
int pagesOfX(std::size_t pages) {
  std::string path = ::testing::TempDir() + "mappingXXXXXX";
  const int descriptor = ::mkstemp(path.data());
  if (descriptor < 0) return -1;
  ::unlink(path.c_str());
  const std::string text(pages * pageBytes(), 'x');
  if (::write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return -1;
  }
  return descriptor;
}

// A file cut below the pages of its mapping while they are read (a run rewriting it): the
// pages past the new end read zeros, counted as a cut, where the read would have ended the
// process; the pages before it keep the file's bytes. Pages read before the cut are read again
// after it, since the system takes them away with the file's end.
TEST(FileMapping, AReadPastTheEndOfAFileCutUnderItReadsZerosAndIsCounted) {
  struct Case {
    const char* what;
    std::size_t offset;  // where the mapping starts, in the file
    std::size_t cutTo;   // bytes left in the file
    bool readFirst;      // the pages read before the cut
  };
  const std::size_t page = pageBytes();
  const Case cases[] = {
      {"cut to nothing", 0, 0, false},
      {"cut to one page", 0, page, true},
      {"cut inside a page", 0, page + 100, true},
      {"mapped from inside a page", 100, page, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int descriptor = pagesOfX(4);
    ASSERT_GE(descriptor, 0);
    const std::size_t bytes = 4 * page - c.offset;
    const FileMapping mapping(descriptor, c.offset, bytes);
    ASSERT_TRUE(mapping.valid());
    ASSERT_NE(mapping.data(), nullptr);
    long sum = 0;
    if (c.readFirst) {
      for (std::size_t at = 0; at < bytes; at += 512) sum += mapping.data()[at];
      EXPECT_EQ(sum, 'x' * static_cast<long>((bytes + 511) / 512));
    }
    const unsigned long cutsBefore = fileMappingCuts();
    ASSERT_EQ(::ftruncate(descriptor, static_cast<off_t>(c.cutTo)), 0);
    // Byte i of the mapping is byte offset + i of the file: 'x' below the cut, zero past it.
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < bytes; ++at) {
      const char expected = c.offset + at < c.cutTo ? 'x' : '\0';
      wrong += mapping.data()[at] != expected;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(fileMappingCuts(), cutsBefore + 1);
    ::close(descriptor);
  }
}

// Whether AddressSanitizer is built in: its own SIGBUS handler, the one there before ours,
// reports a bus error and exits 1 where the default action ends the process by the signal.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

// How the handler there before ours ends a process on a bus error.
bool endedAsWithoutTheHandler(int status) {
  if (UNDER_ADDRESS_SANITIZER) return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}
constexpr const char* WITHOUT_THE_HANDLER_SAYS =
    UNDER_ADDRESS_SANITIZER ? "AddressSanitizer: BUS" : "";

// The handler takes only the faults of the mappings it knows: a SIGBUS of any other mapping,
// or one sent, ends the process as it would without the handler.
TEST(FileMappingDeathTest, OtherBusErrorsStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto withTheHandlerSet = [] {
    const int descriptor = pagesOfX(1);
    if (descriptor < 0) std::_Exit(100);
    const FileMapping known(descriptor, 0, pageBytes());  // sets the handler
    return descriptor;
  };
  EXPECT_EXIT(
      {
        const int descriptor = withTheHandlerSet();
        void* other = ::mmap(nullptr, pageBytes(), PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (other == MAP_FAILED || ::ftruncate(descriptor, 0) != 0) std::_Exit(101);
        std::_Exit(*static_cast<volatile char*>(other));
      },
      endedAsWithoutTheHandler, WITHOUT_THE_HANDLER_SAYS);
  EXPECT_EXIT(
      {
        withTheHandlerSet();
        ::raise(SIGBUS);
        std::_Exit(102);
      },
      endedAsWithoutTheHandler, WITHOUT_THE_HANDLER_SAYS);
}

}  // namespace
}  // namespace gridharvest
