// The guard on its own: what a child sends arrives whole; a child's refusal comes back as a
// refusal; a child that crashes, stalls, runs out of its memory or stops half-way becomes the
// refusal for a damaged file, in bounded time; each whether the child comes from the reader
// server or from the reading process, and a server that dies is replaced.
#include "import/guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "import/refusal.h"

namespace gridharvest::atlasimport {
namespace {

constexpr GuardBounds BOUNDS{std::size_t{1} << 30, 5};

// Whether AddressSanitizer or ThreadSanitizer is built in: their reservations leave no room
// for a bound on a child's address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool UNDER_SANITIZER = true;
#else
constexpr bool UNDER_SANITIZER = false;
#endif
#else
constexpr bool UNDER_SANITIZER = false;
#endif

// The two ways a read's child comes: from the reader server, or forked by this process.
enum class Way { Server, Direct };

void startWay(Way way) {
  if (way == Way::Server) {
    ASSERT_TRUE(startGuardServer());
  } else {
    stopGuardServer();
  }
}

// The refusal that a guarded read with `read` in the child raises, or "no refusal".
std::string refusalOf(GuardedRead read, GuardBounds bounds = BOUNDS) {
  try {
    readGuarded("a.nc", bounds, read, Packet(), [](ParentChannel& channel) {
      while (true) channel.value<char>();  // takes whatever comes until the end
    });
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
  return "no refusal";
}

// A read that sends back the numbers it was given, and the text "pdsi".
void echo(PacketReader& request, ChildChannel& channel) {
  channel.text("pdsi");
  channel.values(request.values<double>());
}

// Reads `numbers` through echo; what came back.
std::vector<double> echoed(const std::vector<double>& numbers) {
  Packet request;
  request.values(numbers);
  std::vector<double> received;
  std::string text;
  readGuarded("a.nc", BOUNDS, echo, request, [&](ParentChannel& channel) {
    text = channel.text();
    received = channel.values<double>();
  });
  EXPECT_EQ(text, "pdsi");
  return received;
}

std::vector<double> someNumbers() {
  std::vector<double> numbers(300000);
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<double>(i) * 0.5;
  return numbers;
}

// Items of every kind the encoding carries, lists of structures among them.
struct Sample {
  struct Part {
    std::string label;
    std::vector<int64_t> offsets;
  };
  int32_t id = 0;
  std::string name;
  std::vector<double> numbers;
  bool flag = false;
  std::vector<Part> parts;

  bool operator==(const Sample& other) const {
    if (id != other.id || name != other.name || numbers != other.numbers || flag != other.flag ||
        parts.size() != other.parts.size()) {
      return false;
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (parts[k].label != other.parts[k].label || parts[k].offsets != other.parts[k].offsets) {
        return false;
      }
    }
    return true;
  }
};

template <class Channel, class S>
void carrySample(Channel& channel, S& sample) {
  channel.carry(sample.id, sample.name, sample.numbers, sample.flag);
  channel.carryEach(sample.parts, [&](auto& part) { channel.carry(part.label, part.offsets); });
}

std::vector<Sample> samples() {
  return {
      {},
      {-7, std::string("pd\0si", 5), {1.5, -0.0, 1e300}, true, {{"", {}}, {"lat", {-1, 2}}}},
      {1 << 30, "a", {}, false, {{"x", {int64_t{1} << 60}}}},
  };
}

TEST(GuardItems, WhatIsCarriedIntoAPacketComesBackTheSame) {
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.name);
    Packet packet;
    carrySample(packet, sample);
    PacketReader reader(packet.bytes());
    Sample back;
    carrySample(reader, back);
    EXPECT_EQ(back, sample);
    // Nothing is left over, and taking past the end is stopped.
    EXPECT_THROW(reader.value<char>(), std::out_of_range);
  }
}

TEST(GuardItems, CarryingAndTheSingleItemsShareOneEncoding) {
  const Sample sample = samples()[1];
  Packet carried;
  carried.carry(sample.id, sample.name, sample.numbers, sample.flag);
  Packet single;
  single.value(sample.id);
  single.text(sample.name);
  single.values(sample.numbers);
  single.value(sample.flag);
  EXPECT_EQ(carried.bytes(), single.bytes());
  // A count, then the elements: the text's 5 bytes after its length of 8.
  EXPECT_EQ(carried.bytes().size(), 4 + (8 + 5) + (8 + 3 * 8) + 1);
}

TEST(GuardItems, WhatTheChildCarriesArrivesTheSame) {
  for (Way way : {Way::Server, Way::Direct}) {
    SCOPED_TRACE(way == Way::Server ? "server" : "direct");
    startWay(way);
    for (const Sample& sample : samples()) {
      Packet request;
      carrySample(request, sample);
      Sample back;
      readGuarded(
          "a.nc", BOUNDS,
          [](PacketReader& packed, ChildChannel& channel) {
            Sample read;
            carrySample(packed, read);
            carrySample(channel, std::as_const(read));
          },
          request, [&](ParentChannel& channel) { carrySample(channel, back); });
      EXPECT_EQ(back, sample);
    }
  }
}

TEST(Guard, WhatTheChildSendsArrivesWhole) {
  const std::vector<double> numbers = someNumbers();
  for (Way way : {Way::Server, Way::Direct}) {
    SCOPED_TRACE(way == Way::Server ? "server" : "direct");
    startWay(way);
    EXPECT_EQ(echoed(numbers), numbers);
  }
}

TEST(Guard, TheChildWritesIntoTheSharedFile) {
  for (Way way : {Way::Server, Way::Direct}) {
    SCOPED_TRACE(way == Way::Server ? "server" : "direct");
    startWay(way);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    readGuarded(
        "a.nc", BOUNDS,
        [](PacketReader&, ChildChannel& channel) {
          const bool written =
              channel.shared() >= 0 && ::pwrite(channel.shared(), "pdsi", 4, 2) == 4;
          channel.value(written);
        },
        Packet(), [](ParentChannel& channel) { EXPECT_TRUE(channel.value<bool>()); },
        ::fileno(file));
    char back[6] = {};
    EXPECT_EQ(::pread(::fileno(file), back, 6, 0), 6);
    EXPECT_EQ(std::string(back + 2, 4), "pdsi");
    std::fclose(file);
  }
}

TEST(Guard, EveryWayAChildEndsEarlyIsARefusal) {
  struct Case {
    const char* name;
    GuardedRead read;
    std::string message;
  };
  const Case cases[] = {
      {"its own refusal",
       [](PacketReader&, ChildChannel&) { refuse("error opening 'a.nc': Unknown format"); },
       "error opening 'a.nc': Unknown format"},
      {"a crash", [](PacketReader&, ChildChannel&) { ::raise(SIGSEGV); },
       "'a.nc' is damaged: the netCDF library stopped reading it (signal 11)"},
      {"an abort after part of the answer",
       [](PacketReader&, ChildChannel& channel) {
         channel.value(int64_t{7});
         ::abort();
       },
       "'a.nc' is damaged: the netCDF library stopped reading it (signal 6)"},
      {"an exit after part of the answer",
       [](PacketReader&, ChildChannel& channel) {
         channel.value(int64_t{7});
         ::_exit(0);
       },
       "'a.nc' is damaged: the netCDF library stopped reading it (exit status 0)"},
      {"a request taken past its end",
       [](PacketReader& request, ChildChannel&) { request.value<int64_t>(); },
       "'a.nc' is damaged: the netCDF library stopped reading it (exit status 4)"},
  };
  for (Way way : {Way::Server, Way::Direct}) {
    startWay(way);
    const pid_t server = guardServerProcess();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (way == Way::Server ? ", server" : ", direct"));
      EXPECT_EQ(refusalOf(c.read), c.message);
      // The server outlives its children's ends and serves the next read.
      EXPECT_EQ(guardServerProcess(), server);
    }
  }
}

TEST(Guard, AChildThatStallsIsStoppedAtItsTime) {
  for (Way way : {Way::Server, Way::Direct}) {
    SCOPED_TRACE(way == Way::Server ? "server" : "direct");
    startWay(way);
    // Its work never ends; the guard stops it.
    EXPECT_EQ(refusalOf([](PacketReader&, ChildChannel&) { ::pause(); }, {std::size_t{1} << 30, 1}),
              "'a.nc' is damaged: the netCDF library did not finish within 1 s");
    // And the server, if any, goes on serving.
    const std::vector<double> numbers{1.5, -2};
    EXPECT_EQ(echoed(numbers), numbers);
  }
}

TEST(Guard, AServerFoundGoneIsReplacedByAChildOfTheReader) {
  const std::vector<double> numbers = someNumbers();
  // Ended between two reads: the next read finds it gone and forks the reader itself.
  ASSERT_TRUE(startGuardServer());
  const pid_t first = guardServerProcess();
  ASSERT_GT(first, 0);
  ::kill(first, SIGKILL);
  EXPECT_EQ(echoed(numbers), numbers);
  EXPECT_EQ(guardServerProcess(), -1);
  // Started again, it serves.
  ASSERT_TRUE(startGuardServer());
  EXPECT_NE(guardServerProcess(), first);
  EXPECT_EQ(echoed(numbers), numbers);
}

TEST(Guard, AServerEndedDuringAReadHasTheReadDoneAgain) {
  ASSERT_TRUE(startGuardServer());
  const pid_t server = guardServerProcess();
  ASSERT_GT(server, 0);
  // The read sleeps a second, then answers; the server is killed while its child sleeps, which
  // takes the child with it.
  std::thread killer([server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(server, SIGKILL);
  });
  int64_t answer = 0;
  readGuarded(
      "a.nc", BOUNDS,
      [](PacketReader&, ChildChannel& channel) {
        ::sleep(1);
        channel.value(int64_t{42});
      },
      Packet(), [&](ParentChannel& channel) { answer = channel.value<int64_t>(); });
  killer.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(guardServerProcess(), -1);
}

// The process that answers a read.
pid_t readerProcess() {
  pid_t reader = 0;
  readGuarded(
      "a.nc", BOUNDS, [](PacketReader&, ChildChannel& channel) { channel.value(::getpid()); },
      Packet(), [&](ParentChannel& channel) { reader = channel.value<pid_t>(); });
  return reader;
}

TEST(Guard, TheServersChildAnswersReadsUntilOneFails) {
  ASSERT_TRUE(startGuardServer());
  const pid_t first = readerProcess();
  EXPECT_EQ(readerProcess(), first);
  // A refusal is an answer: the child goes on.
  EXPECT_EQ(refusalOf([](PacketReader&, ChildChannel&) {
              refuse("error opening 'a.nc': Unknown format");
            }),
            "error opening 'a.nc': Unknown format");
  EXPECT_EQ(readerProcess(), first);
  // A crash ends it; a new child answers the next read.
  EXPECT_EQ(refusalOf([](PacketReader&, ChildChannel&) { ::raise(SIGSEGV); }),
            "'a.nc' is damaged: the netCDF library stopped reading it (signal 11)");
  const pid_t second = readerProcess();
  EXPECT_NE(second, first);
  // So does a stall, which the guard stops.
  EXPECT_EQ(refusalOf([](PacketReader&, ChildChannel&) { ::pause(); }, {std::size_t{1} << 30, 1}),
            "'a.nc' is damaged: the netCDF library did not finish within 1 s");
  const pid_t third = readerProcess();
  EXPECT_NE(third, second);
  EXPECT_NE(third, 0);
}

TEST(Guard, StoppingTheServerWaitsForItAndItsChild) {
  ASSERT_TRUE(startGuardServer());
  const pid_t server = guardServerProcess();
  const pid_t reader = readerProcess();
  ASSERT_GT(reader, 0);
  stopGuardServer();
  EXPECT_EQ(guardServerProcess(), -1);
  // Both waited for: neither runs nor lingers unreaped (a process not yet waited for could
  // still be signalled).
  EXPECT_NE(::kill(server, 0), 0);
  EXPECT_NE(::kill(reader, 0), 0);
  // Reads go on, from a child of this process.
  EXPECT_NE(readerProcess(), reader);
}

TEST(Guard, EachReadOfTheServersChildHasItsOwnMemoryBound) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "the sanitizers' address space cannot be bounded";
  ASSERT_TRUE(startGuardServer());
  // 300 MB taken under a bound of 1 GB, refused under 200 MB, then taken again under 1 GB: a
  // bound is not left behind for the next read. The bound is on address space: the block is
  // taken but only its last byte written, since writing it all costs seconds on a loaded
  // machine, past the read's time bound.
  auto outcome = [](GuardBounds bounds) -> std::string {
    char last = 0;
    try {
      readGuarded(
          "a.nc", bounds,
          [](PacketReader&, ChildChannel& channel) {
            constexpr std::size_t size = std::size_t{300} << 20;
            const auto values = std::make_unique_for_overwrite<char[]>(size);
            // Through a volatile pointer, so that the block is neither left out nor shrunk.
            char* volatile block = values.get();
            block[size - 1] = 'x';
            channel.value(block[size - 1]);
          },
          Packet(), [&](ParentChannel& channel) { last = channel.value<char>(); });
    } catch (const Refusal& refusal) {
      return refusal.message;
    }
    return std::string(1, last);
  };
  EXPECT_EQ(outcome(BOUNDS), "x");
  EXPECT_EQ(outcome({std::size_t{200} << 20, 5}),
            "not enough memory to read 'a.nc' (at most 200 MB)");
  EXPECT_EQ(outcome(BOUNDS), "x");
}

TEST(Guard, AChildBeyondItsMemoryIsRefused) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "the sanitizers' address space cannot be bounded";
  for (Way way : {Way::Server, Way::Direct}) {
    SCOPED_TRACE(way == Way::Server ? "server" : "direct");
    startWay(way);
    // 2 GB asked of a child bounded to 1 GB.
    EXPECT_EQ(refusalOf([](PacketReader&, ChildChannel& channel) {
                std::vector<char> huge(std::size_t{2} << 30, 'x');
                channel.value(huge.back());
              }),
              "not enough memory to read 'a.nc' (at most 1024 MB)");
  }
}

}  // namespace
}  // namespace gridharvest::atlasimport
