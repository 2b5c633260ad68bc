// The thread count from GRIDHARVEST_THREADS and the machine, and the running of work in parts:
// every item in exactly one part, parts in item order, small work kept on one thread, and the
// failure of the first part in item order reported; items taken one by one, each once, a failure
// stopping the taking; and items made side by side and delivered in item order, a failure
// stopping the deliveries after it.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace gridharvest {
namespace {

TEST(ThreadCount, FromTheSettingOrTheMachine) {
  struct Case {
    const char* setting;
    unsigned machine;
    int expected;
  };
  const Case cases[] = {
      {nullptr, 2, 2},                  // unset: the machine's threads
      {nullptr, 0, 1},                  // a machine that cannot tell: one thread
      {nullptr, 32, 8},                 // the default is capped
      {"", 4, 4},                       // empty: as unset
      {"1", 4, 1},                      // one thread: the single-threaded run
      {"2", 1, 2},                      // more than the machine has is allowed
      {"16", 2, 16},                    // beyond the default cap too
      {"007", 2, 7},                    // leading zeros
      {"64", 2, 64},                    // THREAD_LIMIT itself
      {"65", 2, 64},                    // at most THREAD_LIMIT
      {"99999999999999999999", 2, 64},  // too many digits for any integer
      {"0", 3, 3},                      // zero: the default
      {"-2", 3, 3},                     // a sign is not a digit
      {"+2", 3, 3},                     // a sign is not a digit
      {" 2", 3, 3},                     // a blank is not a digit
      {"2 ", 3, 3},                     // a blank is not a digit
      {"2x", 3, 3},                     // trailing characters
      {"two", 3, 3},                    // a word
      {"1.5", 3, 3},                    // a real
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threadCountFor(c.setting, c.machine), c.expected)
        << "setting " << (c.setting ? c.setting : "(unset)") << ", machine " << c.machine;
  }
}

// The run's count comes from GRIDHARVEST_THREADS at its first use and stays: a setting changed
// later does not change the count in the middle of a run. Checked in a process of its own
// (the thread-safe death-test style starts the test program again), where nothing has asked
// for the count yet.
TEST(ThreadCountDeathTest, IsTakenFromTheSettingAtFirstUseAndKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("GRIDHARVEST_THREADS", "3", 1);
        const int first = threadCount();
        setenv("GRIDHARVEST_THREADS", "5", 1);
        std::_Exit(10 * first + threadCount());
      },
      ::testing::ExitedWithCode(33), "");
}

// The default follows the processors the process may run on, not the machine's: under a mask
// of two processors (as taskset -c 0,1 gives) the run takes two threads, and the setting still
// overrides it. Each in a process of its own, where the count is not settled yet and the mask
// of the test program stays as it was.
TEST(ThreadCountDeathTest, FollowsTheAffinityMaskUnlessSet) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  if (CPU_COUNT(&mask) < 3) GTEST_SKIP() << "fewer than 3 processors to narrow the mask from";
  // The first two processors of the mask.
  cpu_set_t two;
  CPU_ZERO(&two);
  for (std::size_t processor = 0, taken = 0; taken < 2; ++processor) {
    if (CPU_ISSET(processor, &mask)) CPU_SET(processor, &two), ++taken;
  }
  const struct {
    const char* setting;  // nullptr: unset
    int expected;
  } cases[] = {{nullptr, 2}, {"", 2}, {"5", 5}, {"1", 1}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (sched_setaffinity(0, sizeof two, &two) != 0) std::_Exit(100);
          if (c.setting == nullptr) {
            unsetenv("GRIDHARVEST_THREADS");
          } else {
            setenv("GRIDHARVEST_THREADS", c.setting, 1);
          }
          std::_Exit(usableProcessors() == 2 ? threadCount() : 101);
        },
        ::testing::ExitedWithCode(c.expected), "")
        << (c.setting ? c.setting : "(unset)");
  }
}

struct Part {
  std::size_t part, begin, end;
  std::thread::id thread;
};

std::vector<Part> partsOf(std::size_t count, int threads, std::size_t minimumPart) {
  std::mutex guard;
  std::vector<Part> parts;
  runInParts(count, threads, minimumPart,
             [&](std::size_t part, std::size_t begin, std::size_t end) {
               std::lock_guard lock(guard);
               parts.push_back({part, begin, end, std::this_thread::get_id()});
             });
  std::sort(parts.begin(), parts.end(),
            [](const Part& a, const Part& b) { return a.part < b.part; });
  return parts;
}

TEST(RunInParts, EveryItemInOnePartInItemOrder) {
  struct Case {
    std::size_t count;
    int threads;
    std::size_t minimumPart;
    std::size_t expectedParts;
  };
  const Case cases[] = {
      {0, 4, 1, 1},        // nothing to do: one empty part on the calling thread
      {1, 4, 1, 1},        // one item
      {10, 1, 1, 1},       // one thread
      {10, 0, 1, 1},       // a count below one is one thread
      {10, 3, 1, 3},       // parts of 3, 3 and 4 items
      {10, 4, 3, 3},       // the minimum part size limits the parts
      {10, 4, 6, 1},       // too few items for two parts
      {10, 4, 0, 4},       // a minimum of 0 is a minimum of 1
      {1000, 8, 100, 8},   // as many parts as threads
      {12000, 2, 512, 2},  // the proximity search's parts on two threads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " items, " << c.threads << " threads");
    std::vector<Part> parts = partsOf(c.count, c.threads, c.minimumPart);
    ASSERT_EQ(parts.size(), c.expectedParts);
    std::size_t next = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].part, i);
      EXPECT_EQ(parts[i].begin, next);
      EXPECT_GE(parts[i].end, parts[i].begin);
      if (parts.size() > 1) {
        EXPECT_GE(parts[i].end - parts[i].begin, std::max<std::size_t>(c.minimumPart, 1));
        // Parts differ by at most one item.
        EXPECT_LE(parts[i].end - parts[i].begin, c.count / parts.size() + 1);
      }
      next = parts[i].end;
    }
    EXPECT_EQ(next, c.count);
    EXPECT_EQ(parts[0].thread, std::this_thread::get_id()) << "part 0 runs on the caller";
    for (std::size_t i = 1; i < parts.size(); ++i) {
      EXPECT_NE(parts[i].thread, std::this_thread::get_id());
    }
  }
}

TEST(RunInParts, EachItemIsDoneOnceWhateverTheThreads) {
  for (int threads : {1, 2, 3, 8}) {
    std::vector<std::atomic<int>> done(10007);
    runInParts(done.size(), threads, 16, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) done[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i].load(), 1) << i;
  }
}

TEST(RunInParts, TheFailureOfTheFirstFailingPartIsRethrownAfterAllParts) {
  std::atomic<int> finished{0};
  try {
    runInParts(400, 4, 1, [&](std::size_t part, std::size_t, std::size_t) {
      if (part == 2 || part == 3) throw std::runtime_error("part " + std::to_string(part));
      ++finished;
    });
    FAIL() << "no failure came back";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "part 2");
  }
  EXPECT_EQ(finished.load(), 2);
}

TEST(RunEach, EachItemOnceOnAWorkerOfItsOwnNumber) {
  for (int threads : {0, 1, 2, 3, 8}) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{997}}) {
      SCOPED_TRACE(::testing::Message() << count << " items, " << threads << " threads");
      const std::size_t workers = std::min(static_cast<std::size_t>(std::max(threads, 1)), count);
      std::vector<std::atomic<int>> done(count);
      // The thread each worker number ran on: one number, one thread.
      std::vector<std::thread::id> threadOf(std::max<std::size_t>(workers, 1));
      std::atomic<bool> sameWorkerSameThread{true};
      std::atomic<bool> workerInRange{true};
      runEach(count, threads, [&](std::size_t worker, std::size_t item) {
        // Uneven work, so that the threads take items in turns that differ from run to run.
        if (item % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (worker >= workers) {
          workerInRange = false;
          return;
        }
        if (threadOf[worker] == std::thread::id{}) threadOf[worker] = std::this_thread::get_id();
        if (threadOf[worker] != std::this_thread::get_id()) sameWorkerSameThread = false;
        done[item].fetch_add(1);
      });
      EXPECT_TRUE(workerInRange.load());
      EXPECT_TRUE(sameWorkerSameThread.load());
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(done[i].load(), 1) << "item " << i;
      if (count > 0 && threadOf[0] != std::thread::id{}) {
        EXPECT_EQ(threadOf[0], std::this_thread::get_id()) << "worker 0 is the caller";
      }
    }
  }
}

TEST(RunEach, AFailureStopsTheTakingAndTheLowestIsRethrown) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    constexpr std::size_t COUNT = 2000;
    std::vector<std::atomic<int>> done(COUNT);
    std::atomic<bool> told{false};
    std::atomic<int> stops = 0;
    try {
      runEach(
          COUNT, threads,
          [&](std::size_t, std::size_t item) {
            // Items after the first failure wait for the threads to be told to stop, so that
            // none is finished, and another taken, before then.
            if (item > 37) told.wait(false);
            done[item].fetch_add(1);
            if (item == 37 || item == 90) throw std::runtime_error("item " + std::to_string(item));
          },
          [&] {
            ++stops;
            told = true;
            told.notify_all();
          });
      ADD_FAILURE() << "no failure came back";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "item 37");
    }
    EXPECT_EQ(stops.load(), 1);
    // Items are taken in order: every item up to the failure ran, once.
    for (std::size_t i = 0; i <= 37; ++i) EXPECT_EQ(done[i].load(), 1) << "item " << i;
    // Told to stop, each of the other threads finishes the item in hand and takes no other.
    int after = 0;
    for (std::size_t i = 38; i < COUNT; ++i) after += done[i].load();
    EXPECT_LE(after, threads - 1);
  }
}

TEST(RunInOrder, ItemsAreDeliveredOnceInOrderByTheWorkerThatMadeThem) {
  for (int threads : {1, 2, 3, 8}) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{997}}) {
      // What each worker made last: its delivery must find the item it made, not another's.
      std::vector<std::size_t> made(static_cast<std::size_t>(threads), count);
      std::vector<std::atomic<int>> produced(count);
      std::vector<std::size_t> delivered;
      runInOrder(
          count, threads,
          [&](std::size_t worker, std::size_t item) {
            // Uneven work, so that later items are often made before earlier ones.
            if (item % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            made[worker] = item;
            produced[item].fetch_add(1);
          },
          [&](std::size_t worker, std::size_t item) {
            EXPECT_EQ(made[worker], item) << "worker " << worker;
            delivered.push_back(item);
          });
      ASSERT_EQ(delivered.size(), count) << threads << " threads";
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(delivered[i], i);
        EXPECT_EQ(produced[i].load(), 1);
      }
    }
  }
}

// A produce that waits for the item before it to be produced gives up once told to stop: a
// worker may take an item and then stop without producing it, and nothing waits for it forever.
TEST(RunInOrder, AProduceWaitingForAnEarlierItemIsToldToStop) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> produced{-1};  // the highest item produced in a row from 0
    bool caught = false;
    try {
      runInOrder(
          64, 4,
          [&](std::size_t, std::size_t item) {
            const auto wanted = static_cast<int>(item) - 1;
            for (int now = produced.load(); now != wanted && now != -2; now = produced.load()) {
              produced.wait(now);
            }
            if (produced.load() == -2) return;
            if (item == 5) throw std::runtime_error("item 5");
            produced.store(static_cast<int>(item));
            produced.notify_all();
          },
          [](std::size_t, std::size_t) {},
          [&] {
            produced.store(-2);
            produced.notify_all();
          });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    EXPECT_TRUE(caught);
  }
}

TEST(RunInOrder, AFailureStopsTheDeliveriesAfterItAndTheLowestIsRethrown) {
  struct Case {
    const char* name;
    bool inDelivery;  // else in the making
  };
  for (const Case c : {Case{"making", false}, Case{"delivery", true}}) {
    for (int threads : {1, 2, 4}) {
      std::vector<std::size_t> delivered;
      auto failAt = [](std::size_t item) {
        if (item == 37 || item == 90) throw std::runtime_error("item " + std::to_string(item));
      };
      std::atomic<int> stops = 0;
      try {
        runInOrder(
            200, threads,
            [&](std::size_t, std::size_t item) {
              if (!c.inDelivery) failAt(item);
            },
            [&](std::size_t, std::size_t item) {
              if (c.inDelivery) failAt(item);
              delivered.push_back(item);
            },
            [&] { ++stops; });
        ADD_FAILURE() << c.name << ": no failure came back";
      } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "item 37") << c.name << ", " << threads << " threads";
      }
      // Told once, however many calls threw.
      EXPECT_EQ(stops.load(), 1) << c.name << ", " << threads << " threads";
      // A failed delivery comes after every item before it; a failed making may stop items
      // before it that were made but not yet delivered. Either way: a beginning, in order.
      if (c.inDelivery || threads == 1) {
        EXPECT_EQ(delivered.size(), 37u) << c.name << ", " << threads << " threads";
      }
      ASSERT_LE(delivered.size(), 37u) << c.name << ", " << threads << " threads";
      for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i);
    }
  }
}

}  // namespace
}  // namespace gridharvest
