#pragma once
// SipHash, the keyed 64-bit hash of Aumasson and Bernstein, with a choice of compression
// and finalisation rounds. The save writer's change hashes use SipHash-1-3 (one
// compression round per 8-byte word, three finalisation rounds); SipHash-2-4 is the
// variant of the original paper.
//
//     SipHasher13 hasher(0, 0);
//     hasher.write_u64_le(save_id);
//     hasher.write(payload);
//     std::uint64_t hash = hasher.finish();
//
// Feeding the bytes in pieces gives the same result as feeding them at once.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quillon_save {

/// An incremental SipHash-c-d over the 128-bit key (k0, k1).
template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
public:
    /// A hasher keyed with k0 (key bytes 0 to 7, little-endian) and k1 (bytes 8 to 15).
    SipHasher(std::uint64_t k0, std::uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    /// Feeds bytes.
    void write(std::span<const std::uint8_t> bytes) {
        const std::uint8_t* p = bytes.data();
        std::size_t n = bytes.size();
        const std::size_t filled = length_ & 7;
        length_ += n;
        // Complete a partly filled word first, then take whole words, then keep the rest.
        if (filled != 0) {
            const std::size_t take = n < 8 - filled ? n : 8 - filled;
            tail_ |= load_partial(p, take) << (8 * filled);
            if (filled + take < 8) return;
            compress(tail_);
            p += take;
            n -= take;
        }
        for (; n >= 8; p += 8, n -= 8) compress(load_word(p));
        tail_ = load_partial(p, n);
    }
    /// Feeds one byte.
    void write_u8(std::uint8_t value) { write(std::span<const std::uint8_t>(&value, 1)); }
    /// Feeds a u32 as 4 bytes little-endian.
    void write_u32_le(std::uint32_t value) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        write(bytes);
    }
    /// Feeds a u64 as 8 bytes little-endian.
    void write_u64_le(std::uint64_t value) {
        if ((length_ & 7) == 0) {
            compress(value);
            length_ += 8;
            return;
        }
        std::uint8_t bytes[8];
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
        write(bytes);
    }

    /// The hashes of two messages under one key, the same as hashing each alone: the two
    /// computations run side by side, so that their chains of dependent steps overlap.
    static std::array<std::uint64_t, 2> hash_pair(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> a,
                                                  std::span<const std::uint8_t> b) {
        return hash_two<&load_partial>(k0, k1, a, b);
    }

    /// As `hash_pair`, for messages that are each followed by at least 8 zero bytes (not
    /// part of them): the last bytes of a message are read as one word, with no need to
    /// drop the bytes past its end.
    static std::array<std::uint64_t, 2> hash_pair_zero_padded(std::uint64_t k0, std::uint64_t k1,
                                                              std::span<const std::uint8_t> a,
                                                              std::span<const std::uint8_t> b) {
        return hash_two<&load_zero_padded>(k0, k1, a, b);
    }

    /// The 64-bit hash of everything fed so far (the hasher itself is not changed).
    std::uint64_t finish() const {
        SipHasher state = *this;
        state.compress(last_word(state.tail_, state.length_));
        state.finalize();
        return state.digest();
    }

private:
    static constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }
    // The 8 bytes at `p` as a little-endian word.
    static std::uint64_t load_word(const std::uint8_t* p) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        return word;
    }
    // The `count` (below 8) bytes at `p` as the low bytes of a little-endian word, read
    // without a loop: from 4 bytes on as two 4-byte words that overlap (the bytes they share
    // are or-ed twice, to the same value), below that as the first, middle and last byte.
    static std::uint64_t load_partial(const std::uint8_t* p, std::size_t count) {
        if (count >= 4) return load_u32(p) | static_cast<std::uint64_t>(load_u32(p + count - 4)) << (8 * (count - 4));
        if (count == 0) return 0;
        return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[count / 2]) << (8 * (count / 2)) |
               static_cast<std::uint64_t>(p[count - 1]) << (8 * (count - 1));
    }
    static std::uint64_t load_u32(const std::uint8_t* p) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
        return word;
    }
    void compress(std::uint64_t word) {
        v3_ ^= word;
        for (int i = 0; i < CompressionRounds; ++i) round();
        v0_ ^= word;
    }
    // The word that ends a message of `length` bytes: `tail`, its bytes past its last
    // whole word, with the length's low byte as the top byte.
    static std::uint64_t last_word(std::uint64_t tail, std::uint64_t length) {
        return tail | (static_cast<std::uint64_t>(length & 0xFF) << 56);
    }
    void finalize() {
        v2_ ^= 0xFF;
        for (int i = 0; i < FinalizationRounds; ++i) round();
    }
    std::uint64_t digest() const { return v0_ ^ v1_ ^ v2_ ^ v3_; }

    // The `count` (below 8) bytes at `p`, followed by zero bytes, as a little-endian word.
    static std::uint64_t load_zero_padded(const std::uint8_t* p, std::size_t) { return load_word(p); }

    // Hashes two messages side by side: the words both have, then the rest of the longer
    // one's, then the last word of each (its tail read by `LoadTail`) and the rounds that
    // finish both, whose steps are independent and so overlap.
    template <std::uint64_t (*LoadTail)(const std::uint8_t*, std::size_t)>
    static std::array<std::uint64_t, 2> hash_two(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> a,
                                                 std::span<const std::uint8_t> b) {
        SipHasher first(k0, k1);
        SipHasher second(k0, k1);
        const std::size_t a_words = a.size() / 8;
        const std::size_t b_words = b.size() / 8;
        const std::size_t common = a_words < b_words ? a_words : b_words;
        // Unrolled once: the loop's own steps then count for half as much.
#pragma GCC unroll 2
        for (std::size_t w = 0; w < common; ++w) {
            first.compress(load_word(a.data() + 8 * w));
            second.compress(load_word(b.data() + 8 * w));
        }
        for (std::size_t w = common; w < a_words; ++w) first.compress(load_word(a.data() + 8 * w));
        for (std::size_t w = common; w < b_words; ++w) second.compress(load_word(b.data() + 8 * w));
        first.compress(last_word(LoadTail(a.data() + 8 * a_words, a.size() % 8), a.size()));
        second.compress(last_word(LoadTail(b.data() + 8 * b_words, b.size() % 8), b.size()));
        first.finalize();
        second.finalize();
        return {first.digest(), second.digest()};
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;    // bytes of the word being filled (0 when none)
    std::uint64_t length_ = 0;  // bytes fed so far
};

/// SipHash-1-3: the change hashes of saved entities.
using SipHasher13 = SipHasher<1, 3>;
/// SipHash-2-4: the variant of the original paper.
using SipHasher24 = SipHasher<2, 4>;

/// SipHash-1-3 of four messages under the key (k0, k1), the same as hashing each alone,
/// for messages that are each followed by at least 8 zero bytes (not part of them). On a
/// processor with AVX2 the four are hashed in the lanes of one vector register, the
/// words they all have in one step each; elsewhere as two pairs.
std::array<std::uint64_t, 4> siphash13_four_zero_padded(std::uint64_t k0, std::uint64_t k1,
                                                        const std::array<std::span<const std::uint8_t>, 4>& messages);

/// SipHash-1-3 of `bytes` under the key (k0, k1).
inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
    SipHasher13 hasher(k0, k1);
    hasher.write(bytes);
    return hasher.finish();
}

}  // namespace quillon_save
