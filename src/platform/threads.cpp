#include "platform/threads.h"

#include <algorithm>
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

int threadCount() {
  static const int count =
      threadCountFor(std::getenv("GRIDHARVEST_THREADS"), std::thread::hardware_concurrency());
  return count;
}

}  // namespace gridharvest
