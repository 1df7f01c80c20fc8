/*
 * Collects the family names of a face from its name table as UTF-8. `face_family_names` walks the
 * records by name id and hands each matching one to `decode_name`, which picks a decoder from the
 * platform and encoding ids. An empty string from `decode_name` means the record gives no usable
 * name, and the caller drops it. The order of the result matters: font matching groups faces by
 * the first name.
 */
#include "font_names.hpp"

#include <quillon_base/utf8.hpp>

#include FT_SFNT_NAMES_H

#include <algorithm>
#include <array>

namespace quillon_text {
namespace {

constexpr unsigned PLATFORM_UNICODE = 0;
constexpr unsigned PLATFORM_MACINTOSH = 1;
constexpr unsigned PLATFORM_WINDOWS = 3;
constexpr unsigned MAC_ENCODING_ROMAN = 0;
constexpr unsigned NAME_FAMILY = 1;
constexpr unsigned NAME_TYPOGRAPHIC_FAMILY = 16;

// Mac Roman bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> MAC_ROMAN = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// `length` counts bytes, not UTF-16 units.
std::string decode_utf16be(const unsigned char* bytes, unsigned length) {
    return quillon::utf16_to_utf8(std::string_view(reinterpret_cast<const char*>(bytes), length), true);
}

std::string decode_mac_roman(const unsigned char* bytes, unsigned length) {
    std::string out;
    out.reserve(length);
    for (unsigned i = 0; i < length; ++i) {
        const unsigned char byte = bytes[i];
        // Bytes below 0x80 are ASCII; the rest index the table from 0x80, so 0x8A reads entry 10,
        // U+00E4.
        quillon::append_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{MAC_ROMAN[byte - 0x80]});
    }
    return out;
}

}  // namespace

std::string decode_name(unsigned platform_id, unsigned encoding_id, const unsigned char* bytes, unsigned length) {
    if (platform_id == PLATFORM_UNICODE || platform_id == PLATFORM_WINDOWS) return decode_utf16be(bytes, length);
    if (platform_id == PLATFORM_MACINTOSH && encoding_id == MAC_ENCODING_ROMAN) return decode_mac_roman(bytes, length);
    return {};
}

std::vector<std::string> face_family_names(FT_Face face) {
    std::vector<std::string> names;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    // One pass per name id puts typographic names first, whatever the table order, so a light face
    // that lists "Foo" (id 16) and "Foo Light" (id 1) is grouped under "Foo".
    for (const unsigned wanted : {NAME_TYPOGRAPHIC_FAMILY, NAME_FAMILY}) {
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName record;
            if (FT_Get_Sfnt_Name(face, i, &record) != 0 || record.name_id != wanted) continue;
            std::string name = decode_name(record.platform_id, record.encoding_id, record.string, record.string_len);
            // Fonts often repeat a name per platform and language. `load_font_data` adds the face
            // once per entry here, so a repeat would list it twice in its family.
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(std::move(name));
            }
        }
    }
    // FreeType may leave `family_name` null. The result can then still be empty, which
    // `fallback_faces` allows for.
    if (names.empty() && face->family_name != nullptr && face->family_name[0] != '\0') {
        names.emplace_back(face->family_name);
    }
    return names;
}

}  // namespace quillon_text
