#include "stated_length.hpp"

#include <fmt/format.h>

#include <cstring>
#include <string_view>

namespace quillon_mixer::detail {

namespace {

std::uint64_t read_uint(const std::uint8_t* at, std::size_t size, bool big_endian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{at[big_endian ? size - 1 - i : i]} << (8 * i);
    return value;
}

bool tag_is(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    return at + tag.size() <= bytes.size() && std::memcmp(bytes.data() + at, tag.data(), tag.size()) == 0;
}

// A size that writers to a pipe leave in place of one they never knew.
bool placeholder(std::uint64_t size, std::size_t width) {
    const std::uint64_t ones = width == 8 ? ~std::uint64_t{0} : 0xFFFF'FFFFull;
    return size == 0 || size == ones || (width == 4 && size == 0x7FFF'F000u);
}

quillon::Unexpected<std::string> cut_in_header(std::string_view what) {
    return quillon::unexpected(fmt::format(
        "the file ends inside the header of a chunk, before its {}: the file is cut short or damaged", what));
}

// The chunks of a RIFF, RIFX, RF64 or BW64 WAVE file from byte 12 on, to the "data" chunk.
quillon::Expected<StatedLength, std::string> riff_length(std::span<const std::uint8_t> bytes, bool rf64) {
    const bool big_endian = tag_is(bytes, 0, "RIFX");
    std::optional<std::uint64_t> ds64_data;
    std::uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t size = read_uint(bytes.data() + at + 4, 4, big_endian);
        if (rf64 && tag_is(bytes, at, "ds64") && at + 8 + 16 <= bytes.size()) {
            // The RIFF size, then the data size, as 64-bit numbers.
            ds64_data = read_uint(bytes.data() + at + 16, 8, false);
        }
        if (tag_is(bytes, at, "data")) {
            if (rf64 && size == 0xFFFF'FFFFu) {
                if (!ds64_data || placeholder(*ds64_data, 8)) return StatedLength{};
                return StatedLength{std::nullopt, *ds64_data};
            }
            if (placeholder(size, 4)) return StatedLength{};
            return StatedLength{std::nullopt, size};
        }
        at += 8 + size + (size & 1u);
    }
    if (at < bytes.size()) return cut_in_header("data chunk");
    return StatedLength{};
}

// The chunks of an AIFF or AIFC file from byte 12 on, to the "COMM" chunk.
quillon::Expected<StatedLength, std::string> aiff_length(std::span<const std::uint8_t> bytes) {
    std::uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t size = read_uint(bytes.data() + at + 4, 4, true);
        if (tag_is(bytes, at, "COMM")) {
            // Channels (16 bits), then the frame count (32 bits).
            if (at + 14 > bytes.size()) return cut_in_header("COMM chunk");
            const std::uint64_t frames = read_uint(bytes.data() + at + 10, 4, true);
            if (placeholder(frames, 4)) return StatedLength{};
            return StatedLength{frames, std::nullopt};
        }
        at += 8 + size + (size & 1u);
    }
    if (at < bytes.size()) return cut_in_header("COMM chunk");
    return StatedLength{};
}

// The 24-byte header of a Sun AU file, big-endian (".snd") or little-endian ("dns.").
StatedLength au_length(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) return {};
    const std::uint64_t size = read_uint(bytes.data() + 8, 4, !tag_is(bytes, 0, "dns."));
    if (placeholder(size, 4)) return {};
    return {std::nullopt, size};
}

// The chunks of a Wave64 file from byte 40 on: a 16-byte id, a 64-bit size that counts the
// 24-byte header, the chunk padded to 8 bytes.
quillon::Expected<StatedLength, std::string> wave64_length(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t DATA[16] = {'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                              0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    std::uint64_t at = 40;
    while (at + 24 <= bytes.size()) {
        const std::uint64_t size = read_uint(bytes.data() + at + 16, 8, false);
        if (std::memcmp(bytes.data() + at, DATA, 16) == 0) {
            if (size < 24 || placeholder(size, 8)) return StatedLength{};
            return StatedLength{std::nullopt, size - 24};
        }
        if (size < 24 || size > bytes.size()) break;
        at += (size + 7) / 8 * 8;
    }
    if (at < bytes.size() && at + 24 > bytes.size()) return cut_in_header("data chunk");
    return StatedLength{};
}

}  // namespace

quillon::Expected<StatedLength, std::string> stated_length(std::span<const std::uint8_t> bytes, Container container) {
    switch (container) {
        case Container::Riff: return riff_length(bytes, false);
        case Container::Rf64: return riff_length(bytes, true);
        case Container::Aiff: return aiff_length(bytes);
        case Container::Au: return au_length(bytes);
        case Container::Wave64: return wave64_length(bytes);
    }
    return StatedLength{};
}

}  // namespace quillon_mixer::detail
