/*
 * Serves secure random bytes from a block kept per thread, so no lock is needed.
 * secure_random_fill copies out of the block and has fill_from_generator refill it through
 * OpenSSL's RAND_bytes whenever it is spent.
 */
#include "random.hpp"

#include <quillon_base/panic.hpp>

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstring>

namespace quillon_ws::detail {

namespace {

/// Draws are served from a small per-thread block so that a frame's mask does not cost a
/// call into the generator each time.
struct RandomBlock {
    std::array<std::uint8_t, 512> bytes{};
    // Starts at the block size, so the first draw finds the block spent and fills it before
    // handing out a byte.
    std::size_t used = bytes.size();
};
thread_local RandomBlock t_block;

void fill_from_generator(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        // RAND_bytes takes an int count, so a longer span goes in several calls.
        const std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
            quillon::panic("secure random generator failed: error {}", ERR_get_error());
        }
        out = out.subspan(chunk);
    }
}

}  // namespace

void secure_random_fill(std::span<std::uint8_t> out) {
    RandomBlock& block = t_block;
    while (!out.empty()) {
        if (block.used == block.bytes.size()) {
            fill_from_generator(block.bytes);
            block.used = 0;
        }
        // With 510 bytes used and 4 asked for, this copies 2, refills, then copies 2 more.
        const std::size_t n = std::min(out.size(), block.bytes.size() - block.used);
        std::memcpy(out.data(), block.bytes.data() + block.used, n);
        block.used += n;
        out = out.subspan(n);
    }
}

std::uint32_t secure_random_u32() {
    std::array<std::uint8_t, 4> bytes{};
    secure_random_fill(bytes);
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

}  // namespace quillon_ws::detail
