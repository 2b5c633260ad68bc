// Memory by the page: a mapping reads zero and is writable, costs no memory until written, starts
// on a large-page boundary when it asks for large pages, is populated on request, and is unmapped
// by its owner, also after a move.
#include "platform/mapping.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

}  // namespace
}  // namespace gridharvest
