/*
 * Walks an sfnt table directory with bounds-checked big-endian reads and compares every listed
 * table's range with the file size. A plain font has its directory at byte 0, while a collection
 * is first resolved to the directory of the requested face. Data that starts with no known
 * signature passes unexamined.
 */
#include "sfnt_check.hpp"

#include <cstddef>

namespace quillon_text {
namespace {

// Packs the first character into the highest byte, matching what Cursor::u32 reads from a file:
// 'OTTO' is 0x4F54544F.
constexpr std::uint32_t tag(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

constexpr std::size_t DIRECTORY_HEADER = 12;
constexpr std::size_t TABLE_RECORD = 16;

/// Big-endian reads that report a read past the end instead of making it.
struct Cursor {
    std::span<const std::uint8_t> data;

    bool u32(std::size_t at, std::uint32_t* out) const {
        // Subtracting only after the first comparison keeps the check from wrapping, as at + 4
        // could for a huge at.
        if (at > data.size() || data.size() - at < 4) return false;
        *out = static_cast<std::uint32_t>(data[at]) << 24 | static_cast<std::uint32_t>(data[at + 1]) << 16 |
               static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
        return true;
    }
    bool u16(std::size_t at, std::uint16_t* out) const {
        if (at > data.size() || data.size() - at < 2) return false;
        *out = static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
        return true;
    }
};

bool is_sfnt_version(std::uint32_t version) {
    return version == 0x00010000 || version == tag('O', 'T', 'T', 'O') || version == tag('t', 'r', 'u', 'e') ||
           version == tag('t', 'y', 'p', '1');
}

}  // namespace

bool sfnt_face_in_bounds(std::span<const std::uint8_t> data, std::uint32_t face_index) {
    const Cursor in{data};
    std::uint32_t version = 0;
    if (!in.u32(0, &version)) return true;  // too short to tell: FreeType refuses it

    std::size_t directory = 0;
    if (version == tag('t', 't', 'c', 'f')) {
        std::uint32_t fonts = 0;
        std::uint32_t offset = 0;
        if (!in.u32(8, &fonts) || face_index >= fonts) return false;
        // Face offsets follow the 12-byte collection header, four bytes each, so face 1's is at
        // 16.
        if (!in.u32(12 + std::size_t{face_index} * 4, &offset)) return false;
        directory = offset;
        if (!in.u32(directory, &version) || !is_sfnt_version(version)) return false;
    } else if (!is_sfnt_version(version)) {
        return true;
    }

    std::uint16_t tables = 0;
    if (!in.u16(directory + 4, &tables)) return false;
    if (directory + DIRECTORY_HEADER + std::size_t{tables} * TABLE_RECORD > data.size()) return false;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = directory + DIRECTORY_HEADER + i * TABLE_RECORD;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        if (!in.u32(record + 8, &offset) || !in.u32(record + 12, &length)) return false;
        // Table offsets count from the file's start, in collections too. In 32 bits 0xFFFFFF00 +
        // 0x200 would wrap to 0x100 and pass.
        if (std::uint64_t{offset} + length > data.size()) return false;
    }
    return true;
}

}  // namespace quillon_text
