// The guard on its own: what a child sends arrives whole; a child's refusal comes back as a
// refusal; a child that crashes, stalls, runs out of its memory or stops half-way becomes the
// refusal for a damaged file, in bounded time.
#include "import/guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "import/refusal.h"

namespace gridharvest::atlasimport {
namespace {

constexpr GuardBounds BOUNDS{std::size_t{1} << 30, 5};

// The refusal that a guarded read with `read` in the child raises, or "no refusal".
std::string refusalOf(const std::function<void(ChildChannel&)>& read, GuardBounds bounds = BOUNDS) {
  try {
    readGuarded("a.nc", bounds, read, [](ParentChannel& channel) {
      while (true) channel.value<char>();  // takes whatever comes until the end
    });
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
  return "no refusal";
}

TEST(Guard, WhatTheChildSendsArrivesWhole) {
  std::vector<double> numbers(300000);
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<double>(i) * 0.5;
  std::vector<double> received;
  std::string text;
  readGuarded(
      "a.nc", BOUNDS,
      [&](ChildChannel& channel) {
        channel.text("pdsi");
        channel.values(numbers);
      },
      [&](ParentChannel& channel) {
        text = channel.text();
        received = channel.values<double>();
      });
  EXPECT_EQ(text, "pdsi");
  EXPECT_EQ(received, numbers);
}

TEST(Guard, EveryWayAChildEndsEarlyIsARefusal) {
  struct Case {
    const char* name;
    std::function<void(ChildChannel&)> read;
    std::string message;
  };
  const Case cases[] = {
      {"its own refusal", [](ChildChannel&) { refuse("error opening 'a.nc': Unknown format"); },
       "error opening 'a.nc': Unknown format"},
      {"a crash", [](ChildChannel&) { ::raise(SIGSEGV); },
       "'a.nc' is damaged: the netCDF library stopped reading it (signal 11)"},
      {"an abort after part of the answer",
       [](ChildChannel& channel) {
         channel.value(int64_t{7});
         ::abort();
       },
       "'a.nc' is damaged: the netCDF library stopped reading it (signal 6)"},
      {"an exit after part of the answer",
       [](ChildChannel& channel) {
         channel.value(int64_t{7});
         ::_exit(0);
       },
       "'a.nc' is damaged: the netCDF library stopped reading it (exit status 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf(c.read), c.message);
  }
}

TEST(Guard, AChildThatStallsIsStoppedAtItsTime) {
  // Its work never ends; the guard stops it.
  EXPECT_EQ(refusalOf([](ChildChannel&) { ::pause(); }, {std::size_t{1} << 30, 1}),
            "'a.nc' is damaged: the netCDF library did not finish within 1 s");
}

TEST(Guard, AChildBeyondItsMemoryIsRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' address space cannot be bounded";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizers' address space cannot be bounded";
#endif
#endif
  // 2 GB asked of a child bounded to 1 GB.
  EXPECT_EQ(refusalOf([](ChildChannel& channel) {
              std::vector<char> huge(std::size_t{2} << 30, 'x');
              channel.value(huge.back());
            }),
            "not enough memory to read 'a.nc' (at most 1024 MB)");
}

}  // namespace
}  // namespace gridharvest::atlasimport
