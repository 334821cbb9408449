#include "platform/clock.h"

#include <time.h>

namespace platform {

std::int64_t QueryPerformanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t QueryPerformanceFrequency() { return 1000000000; }

}  // namespace platform
