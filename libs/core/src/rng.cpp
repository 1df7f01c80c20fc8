/*
 * Produces a repeatable stream of random words from a 64-bit seed. The constructor stretches the
 * seed into a ChaCha key, refill() encrypts consecutive counter values into a buffer of several
 * blocks, and the next_ methods hand out its words in order, refilling when it runs dry. The block
 * counter points past the buffered blocks, which is why word_position() subtracts them again.
 */
#include "quillon_core/rng.hpp"

namespace quillon_core::rng {
namespace {

// Needs bits from 1 to 31, since a shift by 32 is undefined; the callers pass 16, 12, 8 and 7.
constexpr std::uint32_t rotate_left(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

constexpr std::uint32_t rotate_right(std::uint32_t value, std::uint32_t bits) {
    // The mask turns the shift by 32 that bits = 0 would cause into a shift by 0, so the value
    // comes back unchanged.
    return (value >> bits) | (value << ((32 - bits) & 31));
}

inline void quarter_round(std::uint32_t* s, int a, int b, int c, int d) {
    s[a] += s[b];
    s[d] = rotate_left(s[d] ^ s[a], 16);
    s[c] += s[d];
    s[b] = rotate_left(s[b] ^ s[c], 12);
    s[a] += s[b];
    s[d] = rotate_left(s[d] ^ s[a], 8);
    s[c] += s[d];
    s[b] = rotate_left(s[b] ^ s[c], 7);
}

// "expand 32-byte k" as four little-endian words.
constexpr std::uint32_t SIGMA[4] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};

// One ChaCha block with 8 rounds (four double rounds) into `out`.
void chacha8_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter, std::uint64_t stream,
                   std::uint32_t* out) {
    std::uint32_t input[16];
    for (int i = 0; i < 4; ++i) input[i] = SIGMA[i];
    for (int i = 0; i < 8; ++i) input[4 + i] = key[static_cast<std::size_t>(i)];
    input[12] = static_cast<std::uint32_t>(counter);
    input[13] = static_cast<std::uint32_t>(counter >> 32);
    input[14] = static_cast<std::uint32_t>(stream);
    input[15] = static_cast<std::uint32_t>(stream >> 32);

    std::uint32_t s[16];
    for (int i = 0; i < 16; ++i) s[i] = input[i];
    for (int double_round = 0; double_round < 4; ++double_round) {
        // Four column rounds, then four diagonal ones, so that each word affects the whole block.
        quarter_round(s, 0, 4, 8, 12);
        quarter_round(s, 1, 5, 9, 13);
        quarter_round(s, 2, 6, 10, 14);
        quarter_round(s, 3, 7, 11, 15);
        quarter_round(s, 0, 5, 10, 15);
        quarter_round(s, 1, 6, 11, 12);
        quarter_round(s, 2, 7, 8, 13);
        quarter_round(s, 3, 4, 9, 14);
    }
    // Adding the input back keeps the rounds from being run in reverse to recover the key.
    for (int i = 0; i < 16; ++i) out[i] = s[i] + input[i];
}

}  // namespace

SimulationRng::SimulationRng(std::uint64_t seed) : seed_(seed) {
    // PCG32 (XSH RR): each key word comes from the advanced state.
    std::uint64_t state = seed;
    for (std::uint32_t& word : key_words_) {
        state = state * 6364136223846793005ull + 11634580027462260723ull;
        const auto x = static_cast<std::uint32_t>((state ^ (state >> 18)) >> 27);
        word = rotate_right(x, static_cast<std::uint32_t>(state >> 59));
    }
}

SimulationRng SimulationRng::seed_from_u64(std::uint64_t seed) { return SimulationRng(seed); }

void SimulationRng::refill() {
    for (std::uint32_t block = 0; block < BUFFER_BLOCKS; ++block) {
        chacha8_block(key_words_, block_counter_ + block, stream_, buffer_.data() + block * BLOCK_WORDS);
    }
    block_counter_ += BUFFER_BLOCKS;
}

std::uint64_t SimulationRng::next_u64() {
    if (index_ + 2 <= BUFFER_WORDS) {
        const std::uint64_t low = buffer_[index_];
        const std::uint64_t high = buffer_[index_ + 1];
        index_ += 2;
        return low | (high << 32);
    }
    // One word is left: it becomes the low half and the first word of the next buffer the high
    // half, so no word is skipped.
    if (index_ + 1 == BUFFER_WORDS) {
        const std::uint64_t low = buffer_[index_];
        refill();
        index_ = 1;
        return low | (std::uint64_t{buffer_[0]} << 32);
    }
    refill();
    index_ = 2;
    return std::uint64_t{buffer_[0]} | (std::uint64_t{buffer_[1]} << 32);
}

std::uint32_t SimulationRng::next_u32() {
    if (index_ >= BUFFER_WORDS) {
        refill();
        index_ = 0;
    }
    return buffer_[index_++];
}

u128 SimulationRng::word_position() const {
    // Wrapping arithmetic: a fresh generator (counter 0, buffer empty) is at 0.
    return (static_cast<u128>(block_counter_) - BUFFER_BLOCKS) * BLOCK_WORDS + index_;
}

void SimulationRng::set_word_position(u128 position) {
    // With 16-word blocks, position 35 gives block 2 and index 3.
    block_counter_ = static_cast<std::uint64_t>(position / BLOCK_WORDS);
    refill();
    index_ = static_cast<std::uint32_t>(position % BLOCK_WORDS);
}

// Compares positions, not buffers, so a generator moved to a position equals one that drew its way
// there.
bool operator==(const SimulationRng& a, const SimulationRng& b) {
    return a.seed_ == b.seed_ && a.key_words_ == b.key_words_ && a.stream_ == b.stream_ &&
           a.word_position() == b.word_position();
}

}  // namespace quillon_core::rng
