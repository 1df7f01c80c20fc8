#pragma once
// The fonts of Debian packages that tests read: DejaVu (fonts-dejavu-core) and the variable
// Inter (fonts-inter-variable).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_text::testing {

inline constexpr std::string_view DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/";

/// The bytes of the font file `path` that `package` installs.
inline std::vector<std::uint8_t> package_font(const std::string& path, std::string_view package) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing test font " + path + " (package " + std::string(package) + ")");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The bytes of `/usr/share/fonts/truetype/dejavu/<file>`.
inline std::vector<std::uint8_t> dejavu(std::string_view file) {
    return package_font(std::string(DEJAVU_DIR) + std::string(file), "fonts-dejavu-core");
}

/// The bytes of `/usr/share/fonts/truetype/inter-vf/<file>`: "Inter-roman.var.ttf" (a
/// "wght" axis, nine named instances from Thin to Black) or "Inter.var.ttf" ("wght" and
/// "slnt", eighteen: each weight upright and slanted).
inline std::vector<std::uint8_t> inter(std::string_view file) {
    return package_font("/usr/share/fonts/truetype/inter-vf/" + std::string(file), "fonts-inter-variable");
}

/// `font` (a single-face sfnt file) with two small tables added that make FreeType call it a
/// colour font: a COLR table drawing glyph 1 as one layer of itself and a CPAL table of one
/// red entry. Its glyphs stay the file's, so that a test can tell a colour face from a
/// monochrome one that has the same characters.
inline std::vector<std::uint8_t> with_colour_tables(const std::vector<std::uint8_t>& font) {
    const auto u16 = [&](std::size_t at) { return std::uint32_t(font.at(at)) << 8 | font.at(at + 1); };
    const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    struct Table {
        std::array<char, 4> tag;
        std::vector<std::uint8_t> data;
    };
    std::vector<Table> tables;
    for (std::uint32_t i = 0; i < u16(4); ++i) {
        const std::size_t record = 12 + 16 * std::size_t{i};
        Table table;
        std::memcpy(table.tag.data(), &font.at(record), 4);
        const std::size_t offset = u32(record + 8);
        table.data.assign(font.begin() + offset, font.begin() + offset + u32(record + 12));
        tables.push_back(std::move(table));
    }
    // COLR version 0: one base glyph record (glyph 1, layers from 0, one layer) at 14, one
    // layer record (glyph 1, palette entry 0) at 20.
    tables.push_back(
        {{'C', 'O', 'L', 'R'}, {0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 20, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0}});
    // CPAL version 0: one entry, one palette, one colour record at 14 (blue, green, red, alpha).
    tables.push_back({{'C', 'P', 'A', 'L'}, {0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 255, 255}});
    std::sort(tables.begin(), tables.end(),
              [](const Table& a, const Table& b) { return std::memcmp(a.tag.data(), b.tag.data(), 4) < 0; });
    std::vector<std::uint8_t> out(font.begin(), font.begin() + 12);
    const auto put16 = [&](std::size_t at, std::uint32_t v) {
        out[at] = static_cast<std::uint8_t>(v >> 8);
        out[at + 1] = static_cast<std::uint8_t>(v);
    };
    const auto n = static_cast<std::uint32_t>(tables.size());
    std::uint32_t power = 1, log2 = 0;
    while (power * 2 <= n) power *= 2, ++log2;
    put16(4, n);
    put16(6, power * 16);
    put16(8, log2);
    put16(10, n * 16 - power * 16);
    out.resize(12 + 16 * std::size_t{n});
    for (std::size_t i = 0; i < tables.size(); ++i) {
        while (out.size() % 4 != 0) out.push_back(0);
        const std::size_t record = 12 + 16 * i;
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto length = static_cast<std::uint32_t>(tables[i].data.size());
        std::memcpy(&out[record], tables[i].tag.data(), 4);
        for (int b = 0; b < 4; ++b) {
            out[record + 8 + b] = static_cast<std::uint8_t>(offset >> (24 - 8 * b));
            out[record + 12 + b] = static_cast<std::uint8_t>(length >> (24 - 8 * b));
        }
        out.insert(out.end(), tables[i].data.begin(), tables[i].data.end());
    }
    return out;
}

/// Design units per em of every DejaVu face.
inline constexpr float UNITS_PER_EM = 2048;

/// `units` design units at `size` layout units per em.
inline float at_size(float units, float size) { return units * size / UNITS_PER_EM; }

}  // namespace quillon_text::testing
