#pragma once
// The bit pattern of a float, for comparing results exactly (signed zeros and NaN payloads
// included).

#include <bit>
#include <cstdint>

namespace quillon_core::test {

inline std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace quillon_core::test
