/*
 * Splits an Ogg file by its page headers alone, decoding nothing. `page_size` accepts one whole
 * page and gives its length, which `ogg_links` uses as the step to the next header while it
 * watches the flag that begins a stream. `ogg_carries_flac` makes the same check before it looks
 * into the first page's body.
 */
#include "ogg_pages.hpp"

#include <cstring>

namespace quillon_mixer::detail {

namespace {

// An Ogg page header: "OggS", version, flags, granule (8), serial (4), sequence (4), CRC (4),
// the segment count, then the segment table.
constexpr std::size_t PAGE_HEADER = 27;
constexpr std::uint8_t BEGINS_STREAM = 0x02;

// The size of the whole page at `at`; 0 when no whole page is there.
std::size_t page_size(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at + PAGE_HEADER > bytes.size() || std::memcmp(bytes.data() + at, "OggS", 4) != 0) return 0;
    const std::size_t segments = bytes[at + 26];
    if (at + PAGE_HEADER + segments > bytes.size()) return 0;
    std::size_t size = PAGE_HEADER + segments;
    // Each table entry is the length of one segment, so their sum is the page body: entries 255
    // and 10 give 27 + 2 + 265 = 294 bytes.
    for (std::size_t s = 0; s < segments; ++s) size += bytes[at + PAGE_HEADER + s];
    return at + size <= bytes.size() ? size : 0;
}

}  // namespace

bool is_ogg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

std::vector<std::span<const std::uint8_t>> ogg_links(std::span<const std::uint8_t> bytes) {
    std::vector<std::span<const std::uint8_t>> links;
    std::size_t link_start = 0;
    std::size_t at = 0;
    bool in_data = false;
    while (const std::size_t size = page_size(bytes, at)) {
        const bool begins = (bytes[at + 5] & BEGINS_STREAM) != 0;
        // Pages flagged begin, begin, data, data, begin are cut at the fifth; the second follows a
        // beginning page, so it stays in the same link.
        if (begins && in_data) {
            links.push_back(bytes.subspan(link_start, at - link_start));
            link_start = at;
        }
        in_data = !begins;
        at += size;
    }
    links.push_back(bytes.subspan(link_start));
    return links;
}

bool ogg_carries_flac(std::span<const std::uint8_t> bytes) {
    if (page_size(bytes, 0) == 0) return false;
    const std::size_t packet = PAGE_HEADER + bytes[26];
    return packet + 5 <= bytes.size() && std::memcmp(bytes.data() + packet,
                                                     "\x7F"
                                                     "FLAC",
                                                     5) == 0;
}

}  // namespace quillon_mixer::detail
