/*
 * Pins down the exact output and the position arithmetic of a seeded generator. A seed expands to
 * a key; draws consume a buffer of 64 words of 32 bits, which is refilled four blocks at a time
 * once it is spent. A 64-bit draw takes two words and a 32-bit draw one, both from the same
 * running word position. That position and the seed are enough to rebuild a generator, which the
 * later tests use to resume a stream in the middle or jump far ahead.
 */
#include "quillon_core/rng.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using quillon_core::u128;
using quillon_core::rng::SimulationRng;

// Expected values were computed by an independent implementation of the algorithm
// (PCG32 key expansion, ChaCha with 8 rounds, words paired low half first) whose block
// function reproduces the published 20-round ChaCha test vector.
struct StreamCase {
    std::uint64_t seed;
    std::array<std::uint32_t, 8> key;
    std::array<std::uint64_t, 6> first;   // calls 1 to 6
    std::array<std::uint64_t, 3> second;  // calls 33 to 35: the first values of the second refill
};

const StreamCase kStreams[] = {
    {0,
     {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06, 0xe3a3d0d0, 0x67e71733, 0x72ea9bf2, 0xfe7d8ad7},
     {0xb585f767a79a3b6cull, 0x7746a55fbad8c037ull, 0xb2fb0d3281e2a6e6ull, 0x0f6760a48f9b887cull, 0xe10d666732024679ull,
      0x8cae14cb947eb0bdull},
     {0x66bbd30ed39cb892ull, 0x0da2abef6640103eull, 0xf0612750cb7634b1ull}},
    {42,
     {0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169, 0x75c88c2b, 0x54f7b418, 0xa16e448d, 0xf220dfe4},
     {0xae90bfb5395d5ba1ull, 0xf3453fc625799188ull, 0x6d71b708c5b6538cull, 0xa09ab2f958166752ull, 0x49e149d8bcb642b0ull,
      0x2663b45ba45d829eull},
     {0x33dff09c4947cb17ull, 0x381dde4adaba4becull, 0xc3f114b50ba92b48ull}},
};

// Advances the caller's generator by two words per draw, so comparing two generators this way also
// moves both on.
std::vector<std::uint64_t> draw(SimulationRng& rng, int count) {
    std::vector<std::uint64_t> out;
    for (int i = 0; i < count; ++i) out.push_back(rng.next_u64());
    return out;
}

TEST(SimulationRng, StreamMatchesTheAlgorithmForFixedSeeds) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.seed);
        SimulationRng rng = SimulationRng::seed_from_u64(c.seed);
        EXPECT_EQ(rng.seed(), c.seed);
        EXPECT_EQ(rng.key_words(), c.key);
        EXPECT_EQ(rng.block_counter(), 0u);
        EXPECT_EQ(rng.stream(), 0u);
        // An index equal to the buffer length means nothing is left to read, so the first draw
        // triggers the first refill.
        EXPECT_EQ(rng.index(), 64u);
        for (std::uint64_t expected : c.first) EXPECT_EQ(rng.next_u64(), expected);
        // Six draws are done and 26 more make 32, which uses exactly 64 words.
        for (int i = 6; i < 32; ++i) rng.next_u64();
        // The refill is lazy: a spent buffer stays at 64 until another draw needs a word.
        EXPECT_EQ(rng.index(), 64u);
        for (std::uint64_t expected : c.second) EXPECT_EQ(rng.next_u64(), expected);
        // Two refills of four blocks each. The counter names the next block to generate, not the
        // one being read.
        EXPECT_EQ(rng.block_counter(), 8u);
    }
}

TEST(SimulationRng, SameSeedSameSequenceAndCopiesContinueIndependently) {
    SimulationRng a = SimulationRng::seed_from_u64(7);
    SimulationRng b = SimulationRng::seed_from_u64(7);
    EXPECT_EQ(draw(a, 100), draw(b, 100));
    SimulationRng other_seed = SimulationRng::seed_from_u64(8);
    EXPECT_NE(draw(a, 4), draw(other_seed, 4));

    SimulationRng copy = a;
    // The copy is drawn from first. If it shared state with the original, the original would
    // continue 50 draws further on and the sequences would differ.
    const auto from_copy = draw(copy, 50);
    EXPECT_EQ(draw(a, 50), from_copy);
    EXPECT_EQ(SimulationRng(), SimulationRng::seed_from_u64(0));
}

TEST(SimulationRng, PairedDrawsStayEvenWithinOneBuffer) {
    SimulationRng rng = SimulationRng::seed_from_u64(3);
    EXPECT_EQ(rng.word_position(), u128{0});
    for (int call = 1; call <= 100; ++call) {
        rng.next_u64();
        EXPECT_EQ(rng.index() % 2, 0u);
        // The position counts words over the whole stream, so it keeps growing when a refill sends
        // the index back to the start of the buffer.
        EXPECT_EQ(rng.word_position(), u128(2 * call));
    }
}

TEST(SimulationRng, SingleWordsAreTheHalvesOfThePairedStream) {
    // Words taken one at a time are the low and high halves of the paired draws, across
    // the buffer's refill, and the two kinds of draw interleave on one word position.
    SimulationRng words = SimulationRng::seed_from_u64(42);
    SimulationRng pairs = SimulationRng::seed_from_u64(42);
    // 40 pairs are 80 words, so the comparison passes the refill after word 63.
    for (int call = 0; call < 40; ++call) {
        const std::uint64_t pair = pairs.next_u64();
        EXPECT_EQ(words.next_u32(), static_cast<std::uint32_t>(pair)) << call;
        EXPECT_EQ(words.next_u32(), static_cast<std::uint32_t>(pair >> 32)) << call;
    }
    EXPECT_EQ(words.word_position(), u128{80});
    words.next_u32();
    EXPECT_EQ(words.word_position(), u128{81});
    // The pair generator stands at word 80, one behind the other. Its next pair holds words 80 and
    // 81, so the high half is word 81 and the following single word is 82.
    const std::uint64_t word_81 = pairs.next_u64() >> 32;
    const std::uint64_t word_82 = pairs.next_u32();
    EXPECT_EQ(words.next_u64(), word_81 | word_82 << 32);
}

TEST(SimulationRng, OddPositionJoinsTheLastWordWithTheNextRefill) {
    SimulationRng rng = SimulationRng::seed_from_u64(42);
    rng.set_word_position(15);
    EXPECT_EQ(rng.word_position(), u128{15});
    // Word 15 lies in the first buffer, words 0 to 63, and filling that buffer has moved the
    // counter on to block 4.
    EXPECT_EQ(rng.block_counter(), 4u);
    // 15 + 24 * 2 = 63.
    for (int call = 1; call <= 24; ++call) rng.next_u64();
    // The 25th call finds exactly one word left, at word position 63.
    EXPECT_EQ(rng.index(), 63u);
    EXPECT_EQ(rng.word_position(), u128{63});
    EXPECT_EQ(rng.next_u64(), 0x4947cb17198f3a0aull);  // word 63 low, word 64 high
    // The draw used the last old word and the first new one, so one word of the fresh buffer is
    // gone.
    EXPECT_EQ(rng.index(), 1u);
    EXPECT_EQ(rng.block_counter(), 8u);
    EXPECT_EQ(rng.word_position(), u128{65});
    // Agrees with the seed 42 table: call 33 holds words 64 and 65, call 34 words 66 and 67, so
    // this value joins the high half of one to the low half of the other.
    EXPECT_EQ(rng.next_u64(), 0xdaba4bec33dff09cull);  // words 65 and 66
}

TEST(SimulationRng, RestoringAReadPositionContinuesTheSameStream) {
    // 31, 32 and 33 surround the end of the first buffer. After 32 draws the position is 64, both
    // the end of one buffer and the start of the next, and the restored generator must still
    // compare equal.
    const int draws_before[] = {0, 1, 7, 8, 31, 32, 33, 500};
    for (int before : draws_before) {
        for (bool odd : {false, true}) {
            SimulationRng source = SimulationRng::seed_from_u64(99);
            if (odd) source.set_word_position(1);
            draw(source, before);
            SimulationRng restored = SimulationRng::seed_from_u64(source.seed());
            restored.set_word_position(source.word_position());
            EXPECT_EQ(restored.word_position(), source.word_position());
            EXPECT_EQ(restored, source);
            // 40 draws take 80 words, more than a buffer, so the refill after the restored
            // position is checked as well.
            EXPECT_EQ(draw(restored, 40), draw(source, 40)) << before << (odd ? " odd" : " even");
        }
    }
}

TEST(SimulationRng, DistantPositionIsExact) {
    SimulationRng rng = SimulationRng::seed_from_u64(0);
    // 1,000,003 = 15,625 * 64 + 3, so the jump lands inside a buffer and on an odd word.
    rng.set_word_position(1'000'003);
    EXPECT_EQ(rng.word_position(), u128{1'000'003});
    EXPECT_EQ(rng.next_u64(), 0x8fdba95894cca12full);
    EXPECT_EQ(rng.next_u64(), 0x5d94db70ab7fbf51ull);
    EXPECT_EQ(rng.next_u64(), 0xe57630d3d88ee90cull);

    SimulationRng walked = SimulationRng::seed_from_u64(0);
    // 500,001 draws reach word 1,000,002; the single step below makes it 1,000,003, the same place
    // the jump went to directly.
    for (int i = 0; i < 500'001; ++i) walked.next_u64();
    walked.set_word_position(walked.word_position() + 1);
    EXPECT_EQ(walked.next_u64(), 0x8fdba95894cca12full);
}

}  // namespace
