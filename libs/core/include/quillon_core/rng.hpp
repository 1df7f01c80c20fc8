#pragma once
// `SimulationRng`: the seeded random generator of game logic.
//
// The generator is the ChaCha stream cipher reduced to 8 rounds, keyed from a 64-bit
// seed through the PCG32 (XSH RR) generator. Its output is a stream of 32-bit words;
// `next_u32` takes one, `next_u64` takes them in pairs, low half first, across buffer
// boundaries. The seed and
// the word position identify the state completely, which is what a save stores:
//
//     SimulationRng rng = SimulationRng::seed_from_u64(42);
//     std::uint64_t roll = rng.next_u64();
//     SimulationRng restored = SimulationRng::seed_from_u64(rng.seed());
//     restored.set_word_position(rng.word_position());   // continues exactly like rng
//
// Two runs with the same seed and the same sequence of draws get the same values on
// every machine and compiler: the algorithm uses integer arithmetic only.

#include <array>
#include <cstdint>
#include <string_view>

namespace quillon_core {
/// Unsigned 128-bit integer: the type of word positions.
using u128 = unsigned __int128;
}  // namespace quillon_core

namespace quillon_core::rng {

class SimulationRng {
public:
    static constexpr std::string_view type_path = "quillon_core::rng::SimulationRng";

    /// Words of one ChaCha block.
    static constexpr std::uint32_t BLOCK_WORDS = 16;
    /// Blocks computed per refill of the buffer.
    static constexpr std::uint32_t BUFFER_BLOCKS = 4;
    /// Words held by the buffer.
    static constexpr std::uint32_t BUFFER_WORDS = BLOCK_WORDS * BUFFER_BLOCKS;

    /// The generator of seed 0 at word position 0.
    SimulationRng() : SimulationRng(0) {}

    /// A new generator at word position 0, its key expanded from `seed`.
    static SimulationRng seed_from_u64(std::uint64_t seed);

    /// The next 64-bit value of the stream; consumes two words.
    std::uint64_t next_u64();

    /// The next 32-bit word of the stream; consumes one word.
    std::uint32_t next_u32();

    /// Number of 32-bit words consumed since seeding.
    u128 word_position() const;

    /// Moves the generator to word position `position` without consuming output: the
    /// buffer is refilled from block `position / 16` and `position % 16` words of it count
    /// as used. The block counter is 64 bits wide: positions from 2^68 - 64 words on wrap.
    void set_word_position(u128 position);

    /// The seed this generator was created from.
    std::uint64_t seed() const { return seed_; }
    /// The 256-bit ChaCha key as eight little-endian words.
    const std::array<std::uint32_t, 8>& key_words() const { return key_words_; }
    /// Block counter of the next block a refill computes.
    std::uint64_t block_counter() const { return block_counter_; }
    /// The ChaCha stream number (always 0).
    std::uint64_t stream() const { return stream_; }
    /// Position of the next unused word of the buffer; `BUFFER_WORDS` when it is empty.
    std::uint32_t index() const { return index_; }

    /// Generators are equal when they continue with the same stream.
    friend bool operator==(const SimulationRng& a, const SimulationRng& b);

private:
    // Expands `seed` into the key; word position 0, buffer empty.
    explicit SimulationRng(std::uint64_t seed);
    // Computes the buffer's four blocks from `block_counter_` on and advances the counter.
    void refill();

    std::array<std::uint32_t, 8> key_words_{};
    std::uint64_t block_counter_ = 0;
    std::uint64_t stream_ = 0;
    std::array<std::uint32_t, BUFFER_WORDS> buffer_{};
    std::uint32_t index_ = BUFFER_WORDS;
    std::uint64_t seed_ = 0;
};

}  // namespace quillon_core::rng
