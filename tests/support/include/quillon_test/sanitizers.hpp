#pragma once

// Which sanitizer runtime a test binary runs under, for tests whose measurement that
// runtime changes (resident memory, address-space limits, descriptors it opens itself).
// g++ defines __SANITIZE_*__; clang answers through __has_feature.

namespace quillon_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool UNDER_THREAD_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool UNDER_THREAD_SANITIZER = true;
#else
inline constexpr bool UNDER_THREAD_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_THREAD_SANITIZER = false;
#endif

/// Either runtime reserves shadow memory past any address-space limit a test sets.
inline constexpr bool UNDER_SHADOW_MEMORY_SANITIZER = UNDER_ADDRESS_SANITIZER || UNDER_THREAD_SANITIZER;

}  // namespace quillon_test
