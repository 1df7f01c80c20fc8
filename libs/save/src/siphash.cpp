#include "quillon_save/siphash.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUILLON_SAVE_SIPHASH_AVX2 1
#endif

namespace quillon_save {

namespace {

#if QUILLON_SAVE_SIPHASH_AVX2

// Four SipHash-1-3 states, one per 64-bit lane.
struct Lanes {
    __m256i v0, v1, v2, v3;
};

[[gnu::target("avx2")]] inline __m256i rotl(__m256i x, int b) {
    return _mm256_or_si256(_mm256_slli_epi64(x, b), _mm256_srli_epi64(x, 64 - b));
}

[[gnu::target("avx2")]] inline void sip_round(Lanes& s) {
    // Rotations by 32 and 16 bits move whole 32- and 16-bit pieces: one shuffle each.
    const __m256i rotate_16 = _mm256_setr_epi8(6, 7, 0, 1, 2, 3, 4, 5, 14, 15, 8, 9, 10, 11, 12, 13, 6, 7, 0, 1, 2, 3,
                                               4, 5, 14, 15, 8, 9, 10, 11, 12, 13);
    s.v0 = _mm256_add_epi64(s.v0, s.v1);
    s.v1 = _mm256_xor_si256(rotl(s.v1, 13), s.v0);
    s.v0 = _mm256_shuffle_epi32(s.v0, _MM_SHUFFLE(2, 3, 0, 1));
    s.v2 = _mm256_add_epi64(s.v2, s.v3);
    s.v3 = _mm256_xor_si256(_mm256_shuffle_epi8(s.v3, rotate_16), s.v2);
    s.v0 = _mm256_add_epi64(s.v0, s.v3);
    s.v3 = _mm256_xor_si256(rotl(s.v3, 21), s.v0);
    s.v2 = _mm256_add_epi64(s.v2, s.v1);
    s.v1 = _mm256_xor_si256(rotl(s.v1, 17), s.v2);
    s.v2 = _mm256_shuffle_epi32(s.v2, _MM_SHUFFLE(2, 3, 0, 1));
}

[[gnu::target("avx2")]] inline void compress(Lanes& s, __m256i words) {
    s.v3 = _mm256_xor_si256(s.v3, words);
    sip_round(s);
    s.v0 = _mm256_xor_si256(s.v0, words);
}

// The 8 bytes at `p` as a little-endian word (x86 is little-endian).
inline std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

[[gnu::target("avx2")]] inline __m256i words_at(const std::array<const std::uint8_t*, 4>& at, std::size_t offset) {
    return _mm256_set_epi64x(
        static_cast<long long>(load_word(at[3] + offset)), static_cast<long long>(load_word(at[2] + offset)),
        static_cast<long long>(load_word(at[1] + offset)), static_cast<long long>(load_word(at[0] + offset)));
}

// The words of the four messages side by side: each lane takes its message's whole words
// and then its last word (the zero-padded tail with the length's low byte on top); a lane
// whose message has ended keeps its state while the longer ones go on. Then the
// finalisation of all four at once.
[[gnu::target("avx2")]] std::array<std::uint64_t, 4> hash_four_avx2(
    std::uint64_t k0, std::uint64_t k1, const std::array<std::span<const std::uint8_t>, 4>& messages) {
    Lanes s{_mm256_set1_epi64x(static_cast<long long>(k0 ^ 0x736f6d6570736575ULL)),
            _mm256_set1_epi64x(static_cast<long long>(k1 ^ 0x646f72616e646f6dULL)),
            _mm256_set1_epi64x(static_cast<long long>(k0 ^ 0x6c7967656e657261ULL)),
            _mm256_set1_epi64x(static_cast<long long>(k1 ^ 0x7465646279746573ULL))};
    std::array<const std::uint8_t*, 4> at{};
    std::array<std::size_t, 4> words{};
    std::size_t common = SIZE_MAX;
    std::size_t most = 0;
    for (std::size_t l = 0; l < 4; ++l) {
        at[l] = messages[l].data();
        words[l] = messages[l].size() / 8;
        common = std::min(common, words[l]);
        most = std::max(most, words[l]);
    }
    std::size_t w = 0;
    for (; w < common; ++w) compress(s, words_at(at, 8 * w));
    // From here on each lane takes a whole word, its last word or nothing.
    for (; w <= most; ++w) {
        std::array<std::uint64_t, 4> word{};
        std::array<long long, 4> taking{};
        for (std::size_t l = 0; l < 4; ++l) {
            if (w > words[l]) continue;
            word[l] = load_word(at[l] + 8 * w);
            if (w == words[l]) word[l] |= static_cast<std::uint64_t>(messages[l].size() & 0xFF) << 56;
            taking[l] = -1;
        }
        const Lanes before = s;
        compress(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word.data())));
        const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taking.data()));
        s.v0 = _mm256_blendv_epi8(before.v0, s.v0, mask);
        s.v1 = _mm256_blendv_epi8(before.v1, s.v1, mask);
        s.v2 = _mm256_blendv_epi8(before.v2, s.v2, mask);
        s.v3 = _mm256_blendv_epi8(before.v3, s.v3, mask);
    }
    s.v2 = _mm256_xor_si256(s.v2, _mm256_set1_epi64x(0xFF));
    for (int r = 0; r < 3; ++r) sip_round(s);
    const __m256i digest = _mm256_xor_si256(_mm256_xor_si256(s.v0, s.v1), _mm256_xor_si256(s.v2, s.v3));
    std::array<std::uint64_t, 4> hashes{};
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hashes.data()), digest);
    return hashes;
}

bool has_avx2() {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}

#endif

}  // namespace

std::array<std::uint64_t, 4> siphash13_four_zero_padded(std::uint64_t k0, std::uint64_t k1,
                                                        const std::array<std::span<const std::uint8_t>, 4>& messages) {
#if QUILLON_SAVE_SIPHASH_AVX2
    if (has_avx2()) return hash_four_avx2(k0, k1, messages);
#endif
    const auto first = SipHasher13::hash_pair_zero_padded(k0, k1, messages[0], messages[1]);
    const auto second = SipHasher13::hash_pair_zero_padded(k0, k1, messages[2], messages[3]);
    return {first[0], first[1], second[0], second[1]};
}

}  // namespace quillon_save
