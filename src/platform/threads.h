/// The number of threads a run's parallel steps may use, and the running of one step's work on
/// that many threads, in contiguous parts or item by item: the one place where threads are
/// started, for every program and step. Owns no work of its own: each step cuts its work so that
/// its results do not depend on the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace gridharvest {

/// Threads used by default at most, however many the machine has.
inline constexpr int DEFAULT_THREAD_CAP = 8;
/// Threads used at most, even when GRIDHARVEST_THREADS asks for more.
inline constexpr int THREAD_LIMIT = 64;

/// The thread count for the text of GRIDHARVEST_THREADS (null when unset) where the process may
/// run on `hardwareThreads` processors (0 when that cannot be told). A count of decimal digits
/// alone, 1 or more, is taken as it is up to THREAD_LIMIT; anything else (unset, empty, 0,
/// signs, blanks, other characters) gives the default: those processors, at least 1 and at most
/// DEFAULT_THREAD_CAP.
int threadCountFor(const char* setting, unsigned hardwareThreads);

/// The processors this process may run on: those of its affinity mask (taskset, a container's
/// cpuset), which may be fewer than the machine's; the machine's where the mask cannot be read.
unsigned usableProcessors();

/// The thread count of this run, from GRIDHARVEST_THREADS and usableProcessors(), settled at
/// first use.
int threadCount();

/// Runs work(part, begin, end) over the items [0, count), cut into at most `threads` contiguous
/// parts in item order, none smaller than `minimumPart` items unless there is only one part.
/// Part 0 runs on the calling thread, the others on threads of their own (or on the calling
/// thread too, after part 0, when the system refuses to start a thread); returns once all are
/// done. When parts throw, the exception of the lowest-numbered part is rethrown, so that the
/// failure met first in item order is the one reported.
template <class Work>
void runInParts(std::size_t count, int threads, std::size_t minimumPart, Work&& work) {
  if (minimumPart == 0) minimumPart = 1;
  std::size_t parts = threads > 1 ? static_cast<std::size_t>(threads) : 1;
  if (count / minimumPart < parts) parts = count / minimumPart;
  if (parts <= 1) {
    work(std::size_t{0}, std::size_t{0}, count);
    return;
  }
  auto bound = [&](std::size_t part) {
    return count / parts * part + count % parts * part / parts;
  };
  std::vector<std::exception_ptr> failures(parts);
  auto runPart = [&](std::size_t part) {
    try {
      work(part, bound(part), bound(part + 1));
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(parts - 1);
    std::size_t started = 1;
    try {
      for (; started < parts; ++started) helpers.emplace_back(runPart, started);
    } catch (const std::system_error&) {
      // The system will not start another thread: the parts left run here instead.
    }
    runPart(0);
    for (std::size_t part = started; part < parts; ++part) runPart(part);
  }  // the helpers join here
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

/// Runs work(worker, item) for the items [0, count) on at most `threads` threads, each taking
/// the next item as it finishes one, so that items of uneven cost, or threads that other work on
/// the machine slows, keep every thread busy to the end. `worker` (0 to threads - 1) numbers the
/// thread, for state of its own; worker 0 is the calling thread. When a call throws, the threads
/// take no item after the one in hand, and once all are done the exception of the lowest item
/// that failed is rethrown: items are taken in order, so every item below it was run.
/// `stopped()`, which must not throw, is called once, on the thread whose call threw first, as
/// soon as the threads are told to stop.
template <class Work, class Stopped = void (*)()>
void runEach(
    std::size_t count, int threads, Work&& work, Stopped&& stopped = [] {}) {
  const std::size_t workers =
      std::min(threads > 1 ? static_cast<std::size_t>(threads) : std::size_t{1}, count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopping{false};
  std::mutex failureLock;
  std::exception_ptr failure;
  std::size_t failedItem = count;
  runInParts(workers, static_cast<int>(workers), 1,
             [&](std::size_t worker, std::size_t, std::size_t) {
               for (std::size_t item = next++; item < count && !stopping.load(); item = next++) {
                 try {
                   work(worker, item);
                 } catch (...) {
                   {
                     const std::lock_guard<std::mutex> hold(failureLock);
                     if (item < failedItem) {
                       failedItem = item;
                       failure = std::current_exception();
                     }
                   }
                   if (!stopping.exchange(true)) stopped();
                   return;
                 }
               }
             });
  if (failure) std::rethrow_exception(failure);
}

/// Runs produce(worker, item) for the items [0, count) as runEach runs its work, and
/// deliver(worker, item) for each item once it is produced and every item before it delivered:
/// the producing runs side by side, the delivering in item order, one item at a time, on
/// whichever thread produced the item. What an item's delivery needs of its producing stays with
/// that worker. Used where pieces made apart are written out in order, so that a piece goes out
/// while it is still in the processor's cache and the writes overlap the making of the pieces
/// after it. When a call throws, no later item is delivered, the threads stop after the item in
/// hand, and the exception of the lowest item that failed is rethrown. `stopped()` is called
/// once, on the thread whose call threw, as soon as the threads are told to stop: an item taken
/// may then never be produced, so that a produce waiting for an earlier one must give up.
template <class Produce, class Deliver, class Stopped = void (*)()>
void runInOrder(
    std::size_t count, int threads, Produce&& produce, Deliver&& deliver,
    Stopped&& stopped = [] {}) {
  std::atomic<std::size_t> delivered{0};
  std::atomic<bool> stopping{false};
  runEach(
      count, threads,
      [&](std::size_t worker, std::size_t item) {
        produce(worker, item);
        // A worker that runs after the others have given up (its thread refused) finds every
        // earlier item delivered by itself: it never waits in vain.
        for (std::size_t done = delivered.load(); done != item; done = delivered.load()) {
          if (stopping.load()) return;
          delivered.wait(done);
        }
        deliver(worker, item);
        delivered.store(item + 1);
        delivered.notify_all();
      },
      [&] {
        stopping.store(true);
        stopped();
        // Wakes every worker waiting for its turn: none will come.
        delivered.store(count + 1);
        delivered.notify_all();
      });
}

}  // namespace gridharvest
