#pragma once
// A number in [0, 1) made from an index and a stream, so that a benchmark's workload
// places and moves its bodies the same way in every engine it compares, with no generator
// state to keep in step.

#include <cstdint>

namespace quillon_bench {

inline float hashed_unit(std::uint32_t index, std::uint32_t stream) {
    std::uint32_t h = index * 0x9E3779B9u + stream * 0x85EBCA6Bu + 0x27D4EB2Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return static_cast<float>(h >> 8) / 16777216.0f;
}

}  // namespace quillon_bench
