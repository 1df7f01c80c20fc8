#pragma once
// The calling thread's cryptographically secure random generator: OpenSSL's DRBG, which
// keeps one instance per thread and reseeds itself from the operating system.

#include <cstdint>
#include <span>

namespace quillon_ws::detail {

/// Fills `out` with secure random bytes; a generator failure panics.
void secure_random_fill(std::span<std::uint8_t> out);

/// One 32-bit draw.
std::uint32_t secure_random_u32();

}  // namespace quillon_ws::detail
