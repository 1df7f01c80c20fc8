#pragma once
// Save bodies large enough that a load decompresses them on a worker while it reads
// them, and damage that only the decompressor finds.

#include "quillon_base/panic.hpp"
#include "quillon_save/container.hpp"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_frameHeaderSize
#include <zstd.h>

#include <cstdint>
#include <deque>
#include <string>

namespace quillon_save::testing {

/// A body and the payloads its records view.
struct HeldBody {
    std::deque<Bytes> payloads;
    SaveBody body;
};

/// `count` entities of one to three records with pseudo-random payloads of 0 to 199
/// bytes (some too long for one varint byte), every 500th entity with 130 records (too
/// many for one), and a resource: about 200 bytes per entity that hardly compress.
inline HeldBody varied_body(std::uint64_t count) {
    std::uint64_t state = 0x9E3779B97F4A7C15;
    const auto next = [&state] {
        state = state * 6364136223846793005 + 1442695040888963407;
        return state >> 33;
    };
    HeldBody held;
    SaveBody& body = held.body;
    body.entities.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        EntityRecord entity{3 * i + 1, {}};
        const std::uint64_t records = i % 500 == 499 ? 130 : 1 + next() % 3;
        for (std::uint64_t r = 0; r < records; ++r) {
            Bytes payload(next() % 200);
            for (std::uint8_t& byte : payload) byte = static_cast<std::uint8_t>(next());
            entity.components.push_back(
                SavedRecord{static_cast<std::uint32_t>(r % 2), 1, held.payloads.emplace_back(std::move(payload))});
        }
        body.entities.push_back(std::move(entity));
    }
    body.resources = {SavedRecord{1, 2, held.payloads.emplace_back(Bytes{9, 9})}};
    body.next_id = 3 * count + 1;
    return held;
}

/// The file with the block nearest after the middle of its compressed body given the
/// reserved block type, under a digest that matches: the digest passes, and the
/// decompressor refuses the body part way through.
inline Bytes with_a_damaged_block_in_the_middle(const Bytes& file) {
    const HeaderAndBody decoded = decode_save_header(file).value();
    SaveHeader header = decoded.header;
    Bytes stored(decoded.body.begin(), decoded.body.end());
    std::size_t at = ZSTD_frameHeaderSize(stored.data(), stored.size());
    for (;;) {
        if (ZSTD_isError(at) || at + 3 > stored.size()) quillon::panic("no block after the middle of the body");
        const std::uint32_t block = stored[at] | stored[at + 1] << 8 | stored[at + 2] << 16;
        if (at >= stored.size() / 2) {
            stored[at] |= 0x06;
            break;
        }
        const std::uint32_t type = (block >> 1) & 3;
        at += 3 + (type == 1 ? 1 : block >> 3);  // an RLE block holds one byte
    }
    header.body_size = stored.size();
    header.digest = sha256(stored);
    header.id = save_id_of_digest(header.digest);
    return encode_save_file(header, stored);
}

/// The load error of a body the decompressor refuses as zstd alone refuses it.
inline SaveError zstd_refusal(const Bytes& file) {
    const HeaderAndBody decoded = decode_save_header(file).value();
    Bytes out(decoded.header.raw_size);
    const std::size_t result = ZSTD_decompress(out.data(), out.size(), decoded.body.data(), decoded.body.size());
    if (!ZSTD_isError(result)) quillon::panic("zstd decompressed the damaged body");
    return SaveError::corrupt(std::string("zstd: ") + ZSTD_getErrorName(result));
}

}  // namespace quillon_save::testing
