// MILARO_SANITIZED is defined in a build under the address or the thread sanitizer.
// They reserve address space of their own, so tests that limit the address space to
// catch an allocation that should never happen leave it alone there.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MILARO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MILARO_SANITIZED 1
#endif
