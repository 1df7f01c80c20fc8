#pragma once
// The 64-bit mixers every hash table key and every seeded generator of the engine uses:
// one copy of splitmix64's constants and finaliser instead of one per module.
//
//     std::size_t hash = quillon::hash_combine(quillon::mix_bits(id), size_bits);
//     float noise = float(quillon::splitmix64(seed + step) >> 40) * 0x1p-24f;
//
// The results feed the simulation (the synthetic city, camera shake), so they are fixed:
// changing one changes every replay's checksum.

#include <cstdint>

namespace quillon {

/// The increment of splitmix64, 2^64 divided by the golden ratio: consecutive multiples
/// spread evenly over all 64 bits.
inline constexpr std::uint64_t GOLDEN_GAMMA = 0x9E3779B97F4A7C15ull;

/// The two multiply rounds of splitmix64's finaliser, before its last xor-shift. Every
/// input bit reaches the high bits; the low bits are weaker than `mix_bits`'.
constexpr std::uint64_t mix_rounds(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z;
}

/// splitmix64's whole finaliser: every input bit reaches every output bit.
constexpr std::uint64_t mix_bits(std::uint64_t z) {
    z = mix_rounds(z);
    return z ^ (z >> 31);
}

/// One output of splitmix64 from the state before its increment.
constexpr std::uint64_t splitmix64(std::uint64_t state) { return mix_bits(state + GOLDEN_GAMMA); }

/// A hash of `seed` and `value` together, in order: combining a then b differs from b
/// then a.
constexpr std::uint64_t hash_combine(std::uint64_t seed, std::uint64_t value) {
    return mix_bits(seed ^ splitmix64(value));
}

/// Fibonacci hashing: one multiply, with the high half folded into the low half so that
/// tables indexed by the low bits see every input bit. For keys that are already spread
/// (entity bits, packed coordinates) in the hottest tables.
constexpr std::uint64_t fibonacci_hash(std::uint64_t bits) {
    const std::uint64_t x = bits * GOLDEN_GAMMA;
    return x ^ (x >> 32);
}

}  // namespace quillon
