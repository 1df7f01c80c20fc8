#pragma once
// Small font files of formats without sfnt tables, made in the test: a Type 1 font in its
// text form (PFA, the private part eexec-encrypted and hex-encoded) and a BDF bitmap font.
// FreeType reads both; neither can be shaped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_test {

namespace detail {

/// Type 1 encryption (eexec with key 55665, charstrings with 4330).
inline std::string type1_encrypt(std::string_view plain, std::uint16_t key) {
    std::string out;
    std::uint32_t r = key;
    for (const char p : plain) {
        const auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(p) ^ (r >> 8));
        r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace detail

/// A Type 1 font of family `family` with two glyphs, .notdef and A, each 500 units wide
/// and empty ("0 500 hsbw endchar").
inline std::vector<std::uint8_t> type1_font(std::string_view family = "Test Type") {
    // Four leading bytes (lenIV 4), then 0 and 500 as charstring numbers, hsbw, endchar.
    const std::string charstring = detail::type1_encrypt(std::string("\0\0\0\0\x8B\xF8\x88\x0D\x0E", 9), 4330);
    const std::string glyph = " 9 RD " + charstring + " ND\n";
    const std::string private_part = std::string(4, '\0') +
                                     "dup /Private 8 dict dup begin\n"
                                     "/RD {string currentfile exch readstring pop} executeonly def\n"
                                     "/ND {noaccess def} executeonly def\n"
                                     "/NP {noaccess put} executeonly def\n"
                                     "/lenIV 4 def\n/BlueValues [] def\n/MinFeature {16 16} def\n"
                                     "/password 5839 def\n"
                                     "2 index /CharStrings 2 dict dup begin\n/.notdef" +
                                     glyph + "/A" + glyph +
                                     "end\nend\nreadonly put\nnoaccess put\n"
                                     "dup /FontName get exch definefont pop\nmark currentfile closefile\n";
    std::string text =
        "%!PS-AdobeFont-1.0: TestType 001.000\n12 dict begin\n/FontInfo 2 dict dup begin\n"
        "/FamilyName (" +
        std::string(family) +
        ") readonly def\nend readonly def\n/FontName /TestType def\n"
        "/Encoding StandardEncoding def\n/PaintType 0 def\n/FontType 1 def\n"
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 500 700} readonly def\n"
        "currentdict end\ncurrentfile eexec\n";
    static constexpr char HEX[] = "0123456789abcdef";
    for (const char c : detail::type1_encrypt(private_part, 55665)) {
        text.push_back(HEX[static_cast<std::uint8_t>(c) >> 4]);
        text.push_back(HEX[static_cast<std::uint8_t>(c) & 15]);
    }
    text += "\n";
    for (int line = 0; line < 8; ++line) text += std::string(64, '0') + "\n";
    text += "cleartomark\n";
    return {text.begin(), text.end()};
}

/// A BDF bitmap font of one 8 × 8 glyph, A.
inline std::vector<std::uint8_t> bdf_font() {
    const std::string text =
        "STARTFONT 2.1\nFONT -test-bitmap-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
        "FONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\n"
        "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\n"
        "ENDCHAR\nENDFONT\n";
    return {text.begin(), text.end()};
}

}  // namespace quillon_test
