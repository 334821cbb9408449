// MILARO_SANITIZED is defined in a build under the address or the thread sanitizer.
// They reserve address space of their own, so tests that limit the address space to
// catch an allocation that should never happen leave it alone there
// (LimitAddressSpace).
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MILARO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MILARO_SANITIZED 1
#endif

namespace testing_support {

// Limits this process's address space to `bytes` (a lower limit already set stays), so
// that an allocation that should never happen fails the test instead of succeeding on
// a machine with the memory. Nothing on Windows and under a sanitizer. True when the
// process's address space is at most `bytes` now.
inline bool LimitAddressSpace(std::uint64_t bytes) {
#if defined(_WIN32) || defined(MILARO_SANITIZED)
  (void)bytes;
  return false;
#else
  rlimit current;
  if (getrlimit(RLIMIT_AS, &current) != 0) return false;
  if (current.rlim_cur <= bytes) return true;
  current.rlim_cur = bytes;
  return setrlimit(RLIMIT_AS, &current) == 0;
#endif
}

}  // namespace testing_support
