/// The number of threads a run's parallel steps may use, and the running of one step's work in
/// contiguous parts on that many threads: the one place where threads are started, for the
/// file reading here and every step above. Owns no work of its own: each step cuts its work so
/// that its results do not depend on the number of parts.
#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace gridharvest {

/// Threads used by default at most, however many the machine has.
inline constexpr int DEFAULT_THREAD_CAP = 8;
/// Threads used at most, even when GRIDHARVEST_THREADS asks for more.
inline constexpr int THREAD_LIMIT = 64;

/// The thread count for the text of GRIDHARVEST_THREADS (null when unset) on a machine that
/// reports `hardwareThreads` (0 when it cannot tell). A count of decimal digits alone, 1 or
/// more, is taken as it is up to THREAD_LIMIT; anything else (unset, empty, 0, signs, blanks,
/// other characters) gives the default: the machine's threads, at least 1 and at most
/// DEFAULT_THREAD_CAP.
int threadCountFor(const char* setting, unsigned hardwareThreads);

/// The thread count of this run, from GRIDHARVEST_THREADS and the machine, settled at first use.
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

}  // namespace gridharvest
