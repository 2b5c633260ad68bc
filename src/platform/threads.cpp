#include "platform/threads.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace gridharvest {

int threadCountFor(const char* setting, unsigned hardwareThreads) {
  if (setting != nullptr && *setting != '\0') {
    long count = 0;
    const char* cursor = setting;
    // Digits only, and no more of them than can matter: a long run of digits saturates.
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
      count = std::min<long>(count * 10 + (*cursor - '0'), THREAD_LIMIT);
    }
    if (*cursor == '\0' && count >= 1) return static_cast<int>(count);
  }
  unsigned machine = std::clamp(hardwareThreads, 1u, static_cast<unsigned>(DEFAULT_THREAD_CAP));
  return static_cast<int>(machine);
}

unsigned usableProcessors() {
  // The mask is asked for in sets of growing size: a machine of more processors than the
  // fixed cpu_set_t holds makes the system refuse the smaller set with EINVAL.
  for (std::size_t processors = CPU_SETSIZE; processors <= (std::size_t{1} << 20);
       processors *= 2) {
    cpu_set_t* const set = CPU_ALLOC(processors);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(bytes, set);
    const bool known = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = known ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (known) return static_cast<unsigned>(count);
    if (errno != EINVAL) break;
  }
  return std::thread::hardware_concurrency();
}

int threadCount() {
  static const int count = threadCountFor(std::getenv("GRIDHARVEST_THREADS"), usableProcessors());
  return count;
}

}  // namespace gridharvest
