#include <quillon_base/hash_mix.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

// splitmix64's published sequence from state 0: the state advances by the gamma each
// step and each output is the finaliser of the new state.
TEST(HashMix, Splitmix64GivesThePublishedSequence) {
    std::uint64_t state = 0;
    const std::uint64_t expected[] = {0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full};
    for (const std::uint64_t value : expected) {
        EXPECT_EQ(quillon::splitmix64(state), value);
        state += quillon::GOLDEN_GAMMA;
    }
}

TEST(HashMix, CombineDependsOnOrderAndOnEveryInput) {
    EXPECT_NE(quillon::hash_combine(1, 2), quillon::hash_combine(2, 1));
    EXPECT_NE(quillon::hash_combine(0, 0), quillon::hash_combine(0, 1));
    EXPECT_NE(quillon::hash_combine(0, 0), quillon::hash_combine(1, 0));
}

// The low bits index power-of-two tables: keys that differ only in their high bits (an
// entity's generation) must still land in different slots.
TEST(HashMix, FibonacciHashSpreadsHighBitsIntoTheLowOnes) {
    std::set<std::uint64_t> slots;
    for (std::uint64_t generation = 0; generation < 64; ++generation) {
        slots.insert(quillon::fibonacci_hash(generation << 32) & 1023);
    }
    EXPECT_GT(slots.size(), 56u);
}

}  // namespace
