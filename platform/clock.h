// The high-resolution monotonic counter.
// Windows: QueryPerformanceCounter / QueryPerformanceFrequency.
// POSIX:   clock_gettime(CLOCK_MONOTONIC) in nanoseconds, frequency 10^9.
#pragma once

#include <cstdint>

namespace platform {

std::int64_t QueryPerformanceCounter();
std::int64_t QueryPerformanceFrequency();

}  // namespace platform
