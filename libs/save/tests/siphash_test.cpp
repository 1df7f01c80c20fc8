#include "quillon_save/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillon_save {
namespace {

// The message of n bytes 00 01 02 ... (n - 1), as the reference vectors use.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The key 00 01 ... 0f of the reference vectors.
constexpr std::uint64_t REFERENCE_K0 = 0x0706050403020100ULL;
constexpr std::uint64_t REFERENCE_K1 = 0x0f0e0d0c0b0a0908ULL;

struct Vector {
    std::size_t length;
    std::uint64_t hash;
};

TEST(SipHash, TwoFourMatchesThePaperAndReferenceVectors) {
    const std::vector<Vector> vectors = {
        {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
        {3, 0x85676696d7fb7e2dULL},  {7, 0xab0200f58b01d137ULL},  {8, 0x93f5f5799a932462ULL},
        {15, 0xa129ca6149be45e5ULL}, {16, 0x3f2acc7f57c29bdbULL},
    };
    for (const Vector& v : vectors) {
        SipHasher24 hasher(REFERENCE_K0, REFERENCE_K1);
        hasher.write(counting_bytes(v.length));
        EXPECT_EQ(hasher.finish(), v.hash) << v.length << " bytes";
    }
}

TEST(SipHash, OneThreeMatchesReferenceValues) {
    // SipHash-1-3 of the counting messages under the zero key (the change-hash key) and
    // under the key k0 = aed66ce184be2329, k1 = ebe9bbf1f1499052.
    const std::vector<Vector> zero_key = {
        {1, 0x68a914128e01e473ULL},  {2, 0x010bac45c41e3669ULL},  {3, 0x4d4c9a4a8ef6e0adULL},
        {7, 0x2f098ab0c751325aULL},  {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},
        {15, 0xf30eb725bb91c9eaULL}, {16, 0x8972188433a5c5b7ULL}, {17, 0x4883c49a2c009c1dULL},
        {63, 0x385d3e39e5f37359ULL}, {64, 0x75e05fd5bbc870c6ULL},
    };
    for (const Vector& v : zero_key) EXPECT_EQ(siphash13(0, 0, counting_bytes(v.length)), v.hash) << v.length;

    const std::vector<Vector> other_key = {
        {1, 0xecd3e5afcecda4b9ULL}, {7, 0xfd15e78052a69ddfULL},  {8, 0xc0b5739e7e28dd01ULL},
        {9, 0x208a1a5a0cbbf778ULL}, {16, 0x12e9d283f9f37002ULL}, {63, 0x542052345bc68274ULL},
    };
    for (const Vector& v : other_key) {
        EXPECT_EQ(siphash13(0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL, counting_bytes(v.length)), v.hash)
            << v.length;
    }
}

TEST(SipHash, PairsHashLikeEachAlone) {
    // Messages of equal and of different lengths, in whole words and not, and empty ones;
    // the longer one ahead by one word and by more, for the loop that takes two words of
    // each at a time.
    const std::size_t lengths[][2] = {{0, 0},  {0, 9},   {8, 8},   {13, 13}, {16, 3},
                                      {7, 41}, {64, 63}, {24, 17}, {33, 40}, {121, 113}};
    for (const auto& [first, second] : lengths) {
        std::vector<std::uint8_t> a = counting_bytes(first);
        std::vector<std::uint8_t> b = counting_bytes(second);
        for (std::uint8_t& byte : b) byte = static_cast<std::uint8_t>(byte * 7 + 1);
        const std::uint64_t a_alone = siphash13(5, 6, a);
        const std::uint64_t b_alone = siphash13(5, 6, b);
        const auto pair = SipHasher13::hash_pair(5, 6, a, b);
        EXPECT_EQ(pair[0], a_alone) << first << ", " << second;
        EXPECT_EQ(pair[1], b_alone) << first << ", " << second;

        // The same messages, each followed by the 8 zero bytes that the padded pair reads.
        a.resize(first + 8, 0);
        b.resize(second + 8, 0);
        const auto padded =
            SipHasher13::hash_pair_zero_padded(5, 6, std::span(a).first(first), std::span(b).first(second));
        EXPECT_EQ(padded[0], a_alone) << "zero-padded " << first << ", " << second;
        EXPECT_EQ(padded[1], b_alone) << "zero-padded " << first << ", " << second;
    }
}

TEST(SipHash, FoursHashLikeEachAlone) {
    // Four messages of one length (whole words and not, empty), and of lengths that
    // differ by a byte, by a word and by more, with the longest in each lane, so that
    // lanes end at different words while the others go on.
    const std::array<std::size_t, 4> lengths[] = {
        {0, 0, 0, 0},     {8, 8, 8, 8},     {115, 115, 115, 115}, {114, 115, 114, 115}, {0, 9, 17, 3},
        {64, 7, 7, 7},    {7, 64, 7, 7},    {7, 7, 64, 7},        {7, 7, 7, 64},        {121, 113, 40, 33},
        {16, 24, 32, 40}, {41, 40, 39, 38}, {1, 2, 3, 4},         {200, 0, 200, 0}};
    for (const auto& sizes : lengths) {
        std::array<std::vector<std::uint8_t>, 4> messages;
        std::array<std::uint64_t, 4> alone{};
        std::array<std::span<const std::uint8_t>, 4> views;
        for (std::size_t l = 0; l < 4; ++l) {
            messages[l] = counting_bytes(sizes[l]);
            for (std::uint8_t& byte : messages[l]) byte = static_cast<std::uint8_t>(byte * (2 * l + 1) + l);
            alone[l] = siphash13(5, 6, messages[l]);
            // Each followed by the 8 zero bytes that are read past its end.
            messages[l].resize(sizes[l] + 8, 0);
            views[l] = std::span(messages[l]).first(sizes[l]);
        }
        EXPECT_EQ(siphash13_four_zero_padded(5, 6, views), alone)
            << sizes[0] << ", " << sizes[1] << ", " << sizes[2] << ", " << sizes[3];
    }
}

TEST(SipHash, PiecesHashLikeTheWhole) {
    const std::vector<std::uint8_t> message = counting_bytes(41);
    for (std::size_t split : {0, 1, 5, 8, 13, 40, 41}) {
        SipHasher13 hasher(3, 4);
        hasher.write(std::span(message).first(split));
        hasher.write(std::span(message).subspan(split));
        EXPECT_EQ(hasher.finish(), siphash13(3, 4, message)) << "split at " << split;
    }
    // Every way of cutting the message in three, so that pieces start and end inside
    // words, on word boundaries, and complete a word or not.
    for (std::size_t first = 0; first <= message.size(); ++first) {
        for (std::size_t second = first; second <= message.size(); ++second) {
            SipHasher13 hasher(3, 4);
            hasher.write(std::span(message).first(first));
            hasher.write(std::span(message).subspan(first, second - first));
            hasher.write(std::span(message).subspan(second));
            EXPECT_EQ(hasher.finish(), siphash13(3, 4, message)) << "cuts at " << first << " and " << second;
        }
    }
    SipHasher13 fields(0, 0);
    fields.write_u64_le(0x0706050403020100ULL);
    fields.write_u32_le(0x0b0a0908u);
    fields.write_u8(0x0c);
    EXPECT_EQ(fields.finish(), siphash13(0, 0, counting_bytes(13)));
    fields.write_u64_le(0x14131211100f0e0dULL);
    EXPECT_EQ(fields.finish(), siphash13(0, 0, counting_bytes(21))) << "a word fed across a word boundary";
}

}  // namespace
}  // namespace quillon_save
