#pragma once
// Whether this build runs under the thread sanitizer (scripts/tsan). Its allocator and shadow
// memory take several times the memory, and its checks several times the time, of the normal
// build: a test that measures memory or time against the normal allocator skips itself there.

namespace plx_test {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool under_thread_sanitizer = true;
#else
inline constexpr bool under_thread_sanitizer = false;
#endif
#else
inline constexpr bool under_thread_sanitizer = false;
#endif

}  // namespace plx_test
