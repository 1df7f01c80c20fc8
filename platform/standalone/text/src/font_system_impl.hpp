#pragma once
// The inside of `FontSystem`: the FreeType library and faces, the HarfBuzz fonts, the
// match caches and the reusable shaping state. Only this library's sources see it.

#include "quillon_text/font_system.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_text {

struct LoadedFace {
    FaceInfo info;
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    /// Design units per em, and the ascent and descent (both positive) in those units.
    float units_per_em = 1000;
    float ascent = 0;
    float descent = 0;
    /// The size FreeType's face is set to, 26.6 pixels (0: none yet).
    long raster_size = 0;

    /// The face's glyph for `code_point`, or 0 when it has none.
    std::uint32_t glyph_for(char32_t code_point) const {
        hb_codepoint_t glyph = 0;
        return hb_font_get_nominal_glyph(hb, code_point, &glyph) ? glyph : 0;
    }

    /// Whether the face has a glyph for `code_point` (`glyph_for` is not 0). Answers for
    /// the Basic Multilingual Plane are cached, 64 characters at a time, as layouts ask.
    bool has_glyph(char32_t code_point) {
        if (code_point >= 0x10000) return glyph_for(code_point) != 0;
        if (!coverage) coverage = std::make_unique<Coverage>();
        const std::uint32_t block = code_point >> 6;
        if (((coverage->known[block >> 6] >> (block & 63)) & 1) == 0) find_coverage(block);
        return ((coverage->has[block] >> (code_point & 63)) & 1) != 0;
    }

    /// Whether the face has a glyph for every printable ASCII character (U+0020 to
    /// U+007E), found once.
    bool has_printable_ascii() {
        if (printable_ascii == Answer::Unknown) {
            printable_ascii = Answer::Yes;
            for (char32_t c = 0x20; c < 0x7F; ++c)
                if (!has_glyph(c)) printable_ascii = Answer::No;
        }
        return printable_ascii == Answer::Yes;
    }

private:
    struct Coverage {
        std::array<std::uint64_t, 0x10000 / 64> has{};         ///< a bit per character
        std::array<std::uint64_t, 0x10000 / 64 / 64> known{};  ///< a bit per block of 64 characters
    };
    void find_coverage(std::uint32_t block);

    std::unique_ptr<Coverage> coverage;  ///< made on first use
    enum class Answer : std::uint8_t { Unknown, Yes, No };
    Answer printable_ascii = Answer::Unknown;
};

/// A face query: family name, weight and style.
struct MatchKey {
    std::string family;
    std::uint16_t weight = 400;
    bool italic = false;
};
struct MatchView {
    std::string_view family;
    std::uint16_t weight = 400;
    bool italic = false;
};
struct MatchLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        if (a.family != b.family) return std::string_view(a.family) < std::string_view(b.family);
        if (a.weight != b.weight) return a.weight < b.weight;
        return a.italic < b.italic;
    }
};

/// A shaped glyph of one paragraph, in the order HarfBuzz returned it (visual order
/// within a right-to-left run).
struct ShapedGlyph {
    std::uint32_t glyph_id = 0;
    /// Byte offset in the whole text of the first character of the cluster.
    std::uint32_t cluster = 0;
    /// Index in the paragraph of that character.
    std::uint32_t cluster_char = 0;
    float advance = 0;
    float x_offset = 0;
    float y_offset = 0;
};

/// A run of one level, script and face, in logical order within its paragraph.
struct ShapedRun {
    std::uint32_t start = 0;  // bytes in the whole text
    std::uint32_t end = 0;
    std::uint32_t end_char = 0;  // index in the paragraph of the character after it
    FaceId face = 0;
    std::uint8_t level = 0;
    std::uint8_t flags = 0;
    std::uint32_t first_glyph = 0;
    std::uint32_t glyph_count = 0;
    /// The face's ascent and descent at the layout's font size.
    float ascent = 0;
    float descent = 0;
};

/// A glyph cluster in logical order: what line breaking measures.
struct Cluster {
    std::uint32_t start = 0;  // bytes in the whole text
    std::uint32_t end = 0;
    float advance = 0;
    bool whitespace = false;
    /// The run that holds it.
    std::uint32_t run = 0;
    /// Its characters, as indices in the paragraph.
    std::uint32_t first_char = 0;
    std::uint32_t end_char = 0;
};

/// State reused by every layout so that a steady stream of layouts does not allocate.
struct LayoutScratch {
    /// The paragraph's characters (control characters made spaces) and where each starts
    /// in the text; one more entry holds the paragraph's end.
    std::vector<std::uint32_t> code_points;
    std::vector<std::uint32_t> code_point_bytes;
    /// Per character: `char_traits` bits, found while decoding.
    std::vector<std::uint8_t> traits;
    /// The paragraph in UTF-16 for ICU, with the character each unit belongs to and the
    /// first unit of each character (one more entry for the end); without characters
    /// beyond the Basic Multilingual Plane units and characters correspond one to one and
    /// the two maps stay empty.
    std::vector<UChar> utf16;
    std::vector<std::uint32_t> utf16_code_point;
    std::vector<std::uint32_t> code_point_utf16;
    std::vector<std::uint8_t> levels;  // per character
    std::vector<hb_script_t> scripts;  // per character: its own, then the one it takes
    std::vector<FaceId> faces;         // per character, when one lacks a glyph in the primary face
    std::vector<ShapedRun> runs;
    std::vector<ShapedGlyph> glyphs;
    std::vector<Cluster> clusters;
    std::vector<std::uint32_t> breaks;  // break opportunities, bytes in the text
    /// Per line of the paragraph: first cluster, end cluster, end of its visible clusters.
    std::vector<std::array<std::uint32_t, 3>> lines;
};

struct FontSystem::Impl {
    std::string locale;
    std::string sans_serif;
    FT_Library library = nullptr;
    /// The bytes of every source, which FreeType reads the faces from.
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> sources;
    std::vector<LoadedFace> faces;
    /// Faces by every family name they list, in load order.
    std::map<std::string, std::vector<FaceId>, std::less<>> families;

    std::map<MatchKey, std::optional<FaceId>, MatchLess> match_cache;
    std::map<MatchKey, std::vector<FaceId>, MatchLess> fallback_cache;

    hb_buffer_t* buffer = nullptr;
    hb_language_t language = nullptr;
    UBiDi* paragraph_bidi = nullptr;
    UBiDi* line_bidi = nullptr;
    UBreakIterator* breaker = nullptr;
    LayoutScratch scratch;
    /// Paragraphs of one face and one script without right-to-left text are shaped as one
    /// run without per-character face and script lists; tests turn it off to compare.
    bool layout_fast_path = true;

    explicit Impl(std::string locale);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    /// The best face of `family` ("sans-serif" for the generic family), cached.
    std::optional<FaceId> match(std::string_view family, std::uint16_t weight, bool italic);
    /// The faces to try, in order, for a character the matched face lacks.
    const std::vector<FaceId>& fallback_faces(std::string_view family, std::uint16_t weight, bool italic);
    /// The best face among `candidates` for the weight and style.
    std::optional<FaceId> best_match(const std::vector<FaceId>& candidates, std::uint16_t weight, bool italic) const;
    /// The line break iterator, opened on first use.
    UBreakIterator* line_breaker();
};

/// Reaches a `FontSystem`'s inside from this library's other sources.
struct FontSystemAccess {
    static FontSystem::Impl& impl(FontSystem& fonts) { return *fonts.impl_; }
};

/// The glyph flags that make `face` look like the asked weight and style.
std::uint8_t synthetic_flags(const FaceInfo& face, std::uint16_t weight, bool italic);

/// Lays out `text` with the font system's state (layout.cpp).
void layout_text(FontSystem::Impl& fonts, std::string_view text, const TextStyle& style, LaidOutText& out);

}  // namespace quillon_text
