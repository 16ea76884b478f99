// Whether the test runs under a sanitizer that replaces malloc (and so never lets libc's
// allocator refuse a request or be interposed).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMO_TEST_SANITIZED_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMO_TEST_SANITIZED_MALLOC 1
#endif
#endif

namespace lumo_test {
#ifdef LUMO_TEST_SANITIZED_MALLOC
inline constexpr bool REAL_MALLOC = false;
#else
inline constexpr bool REAL_MALLOC = true;
#endif
}  // namespace lumo_test
