// Paragraph layout: characters, bidirectional levels, scripts and faces per character,
// runs shaped by HarfBuzz, clusters in logical order, lines broken at ICU's opportunities,
// and the glyphs of each line placed in visual order.

#include "font_system_impl.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_base/utf8.hpp>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace quillon_text {
namespace {

/// Where a paragraph ends in the text and where the next one starts.
struct ParagraphEnd {
    std::uint32_t end = 0;
    std::uint32_t next = 0;
    bool closed = false;  ///< by a line end, so another paragraph follows
};

/// The end of the paragraph that starts at byte `start`: its first line end ("\n",
/// "\r\n", "\r", U+000B, U+000C, U+0085, U+2028, U+2029) or the text's end. Line ends are
/// found on the bytes: none of their bytes continues a character, and the decoder steps
/// over a malformed byte alone, so each one found is a character the decoder would give.
ParagraphEnd find_paragraph_end(std::string_view text, std::uint32_t start) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto size = static_cast<std::uint32_t>(text.size());
    // Eight bytes are stepped over at once when all are ASCII and none is below 0x0E (none
    // can start a line end): a byte below 0x0E borrows into its own high bit.
    constexpr std::uint64_t ONES = 0x0101010101010101;
    constexpr std::uint64_t HIGH_BITS = ONES * 0x80;
    std::uint32_t at = start;
    while (at < size) {
        while (at + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + at, 8);
            if (((word | ((word - ONES * 0x0E) & ~word)) & HIGH_BITS) != 0) break;
            at += 8;
        }
        for (const std::uint32_t stop = std::min(size, at + 8); at < stop; ++at) {
            const unsigned char byte = bytes[at];
            if (byte > 0x0D && byte != 0xC2 && byte != 0xE2) continue;
            std::uint32_t length = 0;
            if (byte >= 0x0A && byte <= 0x0D) {
                length = byte == '\r' && at + 1 < size && bytes[at + 1] == '\n' ? 2 : 1;
            } else if (byte == 0xC2) {
                if (at + 1 < size && bytes[at + 1] == 0x85) length = 2;
            } else if (byte == 0xE2) {
                if (at + 2 < size && bytes[at + 1] == 0x80 && (bytes[at + 2] == 0xA8 || bytes[at + 2] == 0xA9))
                    length = 3;
            }
            if (length > 0) return {at, at + length, true};
        }
    }
    return {size, size, false};
}

/// A character as it is shaped: control characters become spaces (C1 controls no-break
/// spaces, which are as wide in UTF-8), so that no font's missing-glyph box shows.
char32_t shaped_char(char32_t c) {
    if (c < 0x20 || c == 0x7F) return U' ';
    if (c >= 0x80 && c < 0xA0) return 0xA0;
    return c;
}

/// Characters that can make a paragraph right to left.
bool may_be_rtl(char32_t c) {
    if (c < 0x0590) return false;
    switch (u_charDirection(static_cast<UChar32>(c))) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
        case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_RIGHT_TO_LEFT_OVERRIDE:
        case U_RIGHT_TO_LEFT_ISOLATE:
        case U_FIRST_STRONG_ISOLATE: return true;
        default: return false;
    }
}

/// Characters that stay with the face of the character before them.
bool joins_previous(char32_t c, hb_unicode_general_category_t category) {
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || c == 0x200C || c == 0x200D ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

/// Whether `c` may begin an emoji-presentation sequence by itself: a character drawn as an
/// emoji by default (the first such is U+231A WATCH).
bool is_emoji_presentation(char32_t c) {
    return c >= 0x231A && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

inline constexpr char32_t TEXT_PRESENTATION = 0xFE0E;
inline constexpr char32_t EMOJI_PRESENTATION = 0xFE0F;

/// White space that hangs at the end of a wrapped line (no-break spaces do not).
bool is_hanging_space(char32_t c, hb_unicode_general_category_t category) {
    return category == HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR && c != 0xA0 && c != 0x2007 && c != 0x202F;
}

bool is_real_script(hb_script_t script) {
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN;
}

/// What the layout needs to know of a character besides its script, as bits.
namespace char_traits {
inline constexpr std::uint8_t HANGING_SPACE = 1;   ///< `is_hanging_space`
inline constexpr std::uint8_t JOINS_PREVIOUS = 2;  ///< `joins_previous`
inline constexpr std::uint8_t COMMON_SCRIPT = 4;   ///< its script is Common
inline constexpr std::uint8_t REAL_SCRIPT = 8;     ///< `is_real_script` of its script
inline constexpr std::uint8_t MAY_BE_RTL = 16;     ///< `may_be_rtl`
}  // namespace char_traits

/// A character's script and traits, from its general category, script and direction.
struct CharClass {
    hb_script_t script = HB_SCRIPT_COMMON;
    std::uint8_t traits = 0;
};

CharClass classify(hb_unicode_funcs_t* unicode, char32_t c) {
    const auto category = hb_unicode_general_category(unicode, c);
    CharClass result;
    result.script = hb_unicode_script(unicode, c);
    if (is_hanging_space(c, category)) result.traits |= char_traits::HANGING_SPACE;
    if (joins_previous(c, category)) result.traits |= char_traits::JOINS_PREVIOUS;
    if (result.script == HB_SCRIPT_COMMON) result.traits |= char_traits::COMMON_SCRIPT;
    if (is_real_script(result.script)) result.traits |= char_traits::REAL_SCRIPT;
    if (may_be_rtl(c)) result.traits |= char_traits::MAY_BE_RTL;
    return result;
}

/// `classify` of the first 2,048 characters (Latin, Greek, Cyrillic, Hebrew, Arabic and
/// their punctuation), built once.
constexpr char32_t CHAR_TABLE_SIZE = 0x800;
const std::array<CharClass, CHAR_TABLE_SIZE>& char_table() {
    static const std::array<CharClass, CHAR_TABLE_SIZE> TABLE = [] {
        std::array<CharClass, CHAR_TABLE_SIZE> table{};
        hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
        for (char32_t c = 0; c < CHAR_TABLE_SIZE; ++c) table[c] = classify(funcs, c);
        return table;
    }();
    return TABLE;
}

class ParagraphLayout {
public:
    ParagraphLayout(FontSystem::Impl& fonts, std::string_view text, const TextStyle& style,
                    std::optional<FaceId> primary, LaidOutText& out)
        : fonts_(fonts),
          s_(fonts.scratch),
          text_(text),
          style_(style),
          primary_(primary),
          out_(out),
          unicode_(hb_unicode_funcs_get_default()),
          spacing_(style.letter_spacing * style.font_size) {}

    /// Lays out the paragraph that starts at byte `start` and says where it ends.
    ParagraphEnd run(std::uint32_t start) {
        const ParagraphEnd paragraph = decode(start);
        if (primary_ && count() > 0 && fonts_.layout_fast_path && one_face_one_script_left_to_right()) {
            // One run: the faces are all the primary one, as the general path would find.
            if (!style_.width) {
                emit_unwrapped_run(start, harfbuzz_shape(0, count(), fonts_.faces[*primary_], 0, first_script_));
                return paragraph;
            }
            s_.runs.clear();
            s_.glyphs.clear();
            shape(0, count(), *primary_, 0, first_script_);
            build_utf16_maps();
            build_clusters();
            break_lines();
            emit_lines(start, false);
            return paragraph;
        }
        const bool bidi = resolve_levels();
        if (bidi || style_.width) build_utf16_maps();
        if (primary_) {
            resolve_scripts();
            resolve_faces();
            shape_runs();
            build_clusters();
        } else {
            s_.runs.clear();
            s_.glyphs.clear();
            s_.clusters.clear();
        }
        break_lines();
        emit_lines(start, bidi);
        return paragraph;
    }

private:
    std::uint32_t count() const { return static_cast<std::uint32_t>(s_.code_points.size()); }

    bool one_face_one_script_left_to_right() const { return !may_be_rtl_ && !several_scripts_ && !lacks_glyphs_; }

    /// Decodes the characters up to the next line end with their scripts and traits, and
    /// notes what decides the path: right-to-left candidates, a second script, characters
    /// the primary face lacks, characters beyond the Basic Multilingual Plane.
    ParagraphEnd decode(std::uint32_t start) {
        const ParagraphEnd paragraph = find_paragraph_end(text_, start);
        paragraph_level_ = 0;
        // A character takes at least one byte: the arrays are sized for the bytes, filled
        // through pointers and cut to the characters found.
        const std::uint32_t most = paragraph.end - start;
        s_.code_points.resize(most);
        s_.code_point_bytes.resize(most + 1);
        s_.traits.resize(most);
        s_.scripts.resize(most);
        std::uint32_t* code_points = s_.code_points.data();
        std::uint32_t* code_point_bytes = s_.code_point_bytes.data();
        std::uint8_t* traits = s_.traits.data();
        hb_script_t* scripts = s_.scripts.data();

        const auto& table = char_table();
        LoadedFace* primary_face = primary_ ? &fonts_.faces[*primary_] : nullptr;
        const bool check_ascii = primary_face && !primary_face->has_printable_ascii();
        std::uint8_t all_traits = 0;  // of every character, or-ed
        bool beyond_bmp = false;
        bool several_scripts = false;
        bool lacks_glyphs = false;
        hb_script_t first_script = HB_SCRIPT_COMMON;
        std::uint32_t n = 0;
        for (std::size_t at = start; at < paragraph.end; ++n) {
            const auto here = static_cast<std::uint32_t>(at);
            const auto byte = static_cast<unsigned char>(text_[at]);
            char32_t c = byte;
            CharClass kind;
            if (byte >= 0x20 && byte < 0x7F) {  // printable ASCII
                ++at;
                kind = table[c];
                if (check_ascii && !primary_face->has_glyph(c)) lacks_glyphs = true;
            } else {
                c = shaped_char(quillon::next_utf8(text_, &at));
                kind = c < CHAR_TABLE_SIZE ? table[c] : classify(unicode_, c);
                beyond_bmp = beyond_bmp || c >= 0x10000;
                // An emoji may be drawn from a colour face even where the primary face has it.
                if (primary_face &&
                    (!primary_face->has_glyph(c) || c == EMOJI_PRESENTATION || is_emoji_presentation(c))) {
                    lacks_glyphs = true;
                }
            }
            code_points[n] = c;
            code_point_bytes[n] = here;
            traits[n] = kind.traits;
            scripts[n] = kind.script;
            all_traits |= kind.traits;
            if ((kind.traits & char_traits::REAL_SCRIPT) != 0 && kind.script != first_script) {
                several_scripts = several_scripts || first_script != HB_SCRIPT_COMMON;
                if (first_script == HB_SCRIPT_COMMON) first_script = kind.script;
            }
        }
        code_point_bytes[n] = paragraph.end;
        s_.code_points.resize(n);
        s_.code_point_bytes.resize(n + 1);
        s_.traits.resize(n);
        s_.scripts.resize(n);
        may_be_rtl_ = (all_traits & char_traits::MAY_BE_RTL) != 0;
        beyond_bmp_ = beyond_bmp;
        several_scripts_ = several_scripts;
        lacks_glyphs_ = lacks_glyphs;
        first_script_ = first_script;
        return paragraph;
    }

    /// Per-character levels; true when ICU's algorithm ran (the paragraph may hold right
    /// to left text).
    bool resolve_levels() {
        if (!may_be_rtl_) {
            s_.levels.assign(count(), 0);
            return false;
        }
        build_utf16();
        UErrorCode status = U_ZERO_ERROR;
        ubidi_setPara(fonts_.paragraph_bidi, s_.utf16.data(), static_cast<std::int32_t>(s_.utf16.size()),
                      UBIDI_DEFAULT_LTR, nullptr, &status);
        if (U_FAILURE(status)) quillon::panic(fmt::format("bidirectional analysis failed: {}", u_errorName(status)));
        paragraph_level_ = ubidi_getParaLevel(fonts_.paragraph_bidi);
        const UBiDiLevel* levels = ubidi_getLevels(fonts_.paragraph_bidi, &status);
        if (U_FAILURE(status) || levels == nullptr) {
            quillon::panic(fmt::format("bidirectional analysis failed: {}", u_errorName(status)));
        }
        if (beyond_bmp_) {
            s_.levels.resize(count());
            for (std::uint32_t i = 0; i < count(); ++i) s_.levels[i] = levels[s_.code_point_utf16[i]];
        } else {
            s_.levels.assign(levels, levels + count());
        }
        return true;
    }

    void build_utf16() {
        if (utf16_built_) return;
        utf16_built_ = true;
        s_.utf16.clear();
        s_.code_point_utf16.clear();
        if (!beyond_bmp_) {
            s_.utf16.assign(s_.code_points.begin(), s_.code_points.end());
            return;
        }
        for (const std::uint32_t c : s_.code_points) {
            s_.code_point_utf16.push_back(static_cast<std::uint32_t>(s_.utf16.size()));
            if (c >= 0x10000) {
                s_.utf16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
                s_.utf16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                s_.utf16.push_back(static_cast<UChar>(c));
            }
        }
        s_.code_point_utf16.push_back(static_cast<std::uint32_t>(s_.utf16.size()));
    }

    void build_utf16_maps() {
        build_utf16();
        if (!beyond_bmp_) return;  // units are characters
        s_.utf16_code_point.resize(s_.utf16.size() + 1);
        for (std::uint32_t i = 0; i < count(); ++i) {
            for (std::uint32_t u = s_.code_point_utf16[i]; u < s_.code_point_utf16[i + 1]; ++u) {
                s_.utf16_code_point[u] = i;
            }
        }
        s_.utf16_code_point[s_.utf16.size()] = count();
    }

    /// The character a UTF-16 unit belongs to, and the first unit of a character.
    std::uint32_t char_of_unit(std::uint32_t unit) const { return beyond_bmp_ ? s_.utf16_code_point[unit] : unit; }
    std::uint32_t unit_of_char(std::uint32_t i) const { return beyond_bmp_ ? s_.code_point_utf16[i] : i; }

    /// Common and inherited characters take the script of the text before them, or after
    /// them at the paragraph's start. With one script at most they all take the first one
    /// (`first_script_`), so nothing is written.
    void resolve_scripts() {
        if (!several_scripts_) return;
        const std::uint8_t* traits = s_.traits.data();
        hb_script_t* scripts = s_.scripts.data();
        hb_script_t last = HB_SCRIPT_COMMON;
        bool seen = false;
        for (std::uint32_t i = 0; i < count(); ++i) {
            if ((traits[i] & char_traits::REAL_SCRIPT) != 0) {
                if (!seen) std::fill(scripts, scripts + i, scripts[i]);
                seen = true;
                last = scripts[i];
            }
            scripts[i] = last;
        }
    }

    /// Whether character i begins an emoji-presentation sequence: one drawn as an emoji by
    /// default and not followed by the text selector U+FE0E, or any followed by the emoji
    /// selector U+FE0F.
    bool begins_emoji(std::uint32_t i) const {
        const char32_t next = i + 1 < count() ? s_.code_points[i + 1] : 0;
        if (next == TEXT_PRESENTATION) return false;
        return next == EMOJI_PRESENTATION || is_emoji_presentation(s_.code_points[i]);
    }

    /// Each character's face. When the primary face has every character they all take it,
    /// so nothing is written. An emoji-presentation sequence takes a colour face that has
    /// its character when one is loaded (the primary face first), else falls back as any
    /// character does; the characters after it do not stay in its face, so that the spaces
    /// around an emoji are the text's own.
    void resolve_faces() {
        if (!lacks_glyphs_) return;
        s_.faces.resize(count());
        const FaceId primary = *primary_;
        LoadedFace& primary_face = fonts_.faces[primary];
        const std::vector<FaceId>* fallback = nullptr;
        const auto fallback_faces = [&]() -> const std::vector<FaceId>& {
            if (fallback == nullptr) fallback = &fonts_.fallback_faces(style_.family, style_.weight, style_.italic);
            return *fallback;
        };
        bool after_emoji = false;
        for (std::uint32_t i = 0; i < count(); ++i) {
            const char32_t c = s_.code_points[i];
            const std::uint8_t traits = s_.traits[i];
            if (i > 0 && (traits & char_traits::JOINS_PREVIOUS) != 0) {
                s_.faces[i] = s_.faces[i - 1];
                continue;
            }
            if (begins_emoji(i)) {
                after_emoji = true;
                if (const std::optional<FaceId> colour = colour_face(c, primary, fallback_faces)) {
                    s_.faces[i] = *colour;
                    continue;
                }
            } else if (std::exchange(after_emoji, false)) {
                // Not kept in the emoji's face: chosen below as on its own.
            } else if (i > 0 && s_.faces[i - 1] != primary && (traits & char_traits::COMMON_SCRIPT) != 0 &&
                       fonts_.faces[s_.faces[i - 1]].has_glyph(c)) {
                // Punctuation, digits and spaces inside fallback text stay in the fallback face.
                s_.faces[i] = s_.faces[i - 1];
                continue;
            }
            FaceId chosen = primary;
            if (!primary_face.has_glyph(c)) {
                for (const FaceId candidate : fallback_faces()) {
                    if (fonts_.faces[candidate].has_glyph(c)) {
                        chosen = candidate;
                        break;
                    }
                }
            }
            s_.faces[i] = chosen;
        }
    }

    /// The colour face for the emoji `c`: the primary face when it is one and has `c`, else
    /// the first fallback face that is one and has it.
    template <class Fallback>
    std::optional<FaceId> colour_face(char32_t c, FaceId primary, Fallback&& fallback_faces) {
        if (fonts_.faces[primary].info.has_color && fonts_.faces[primary].has_glyph(c)) return primary;
        for (const FaceId candidate : fallback_faces()) {
            LoadedFace& face = fonts_.faces[candidate];
            if (face.info.has_color && face.has_glyph(c)) return candidate;
        }
        return std::nullopt;
    }

    /// Shapes each run of characters of one level, script and face (the scripts and faces
    /// `resolve_scripts` and `resolve_faces` wrote, or the one each of them left).
    void shape_runs() {
        s_.runs.clear();
        s_.glyphs.clear();
        const std::uint8_t* levels = s_.levels.data();
        const hb_script_t* scripts = s_.scripts.data();
        const FaceId* faces = s_.faces.data();
        for (std::uint32_t first = 0, end = 0; first < count(); first = end) {
            const std::uint8_t level = levels[first];
            const hb_script_t script = several_scripts_ ? scripts[first] : first_script_;
            const FaceId face = lacks_glyphs_ ? faces[first] : *primary_;
            end = first + 1;
            if (lacks_glyphs_) {
                while (end < count() && levels[end] == level && faces[end] == face &&
                       (!several_scripts_ || scripts[end] == script))
                    ++end;
            } else if (several_scripts_) {
                while (end < count() && levels[end] == level && scripts[end] == script) ++end;
            } else {
                while (end < count() && levels[end] == level) ++end;
            }
            shape(first, end, face, level, script);
        }
    }

    /// HarfBuzz's glyphs of one run, in its buffer until the next run is shaped.
    struct HarfBuzzGlyphs {
        const hb_glyph_info_t* infos = nullptr;
        const hb_glyph_position_t* positions = nullptr;
        std::uint32_t count = 0;
    };

    /// Shapes the characters [first, end) with `face` at `level` in `script`.
    HarfBuzzGlyphs harfbuzz_shape(std::uint32_t first, std::uint32_t end, const LoadedFace& face, std::uint8_t level,
                                  hb_script_t script) {
        const bool rtl = (level & 1) != 0;
        hb_buffer_t* buffer = fonts_.buffer;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_codepoints(buffer, s_.code_points.data(), static_cast<int>(count()), first,
                                 static_cast<int>(end - first));
        hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, script);
        hb_buffer_set_language(buffer, fonts_.language);
        unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES;
        if (first == 0) flags |= HB_BUFFER_FLAG_BOT;
        if (end == count()) flags |= HB_BUFFER_FLAG_EOT;
        hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));

        // Letter spacing would pull ligatures apart, so they are not formed while it is set.
        static const std::array<hb_feature_t, 2> NO_LIGATURES = {
            hb_feature_t{HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
            hb_feature_t{HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        };
        const bool spaced = spacing_ != 0;
        hb_shape(face.hb, buffer, spaced ? NO_LIGATURES.data() : nullptr, spaced ? 2u : 0u);

        HarfBuzzGlyphs glyphs;
        unsigned total = 0;
        glyphs.infos = hb_buffer_get_glyph_infos(buffer, &total);
        glyphs.positions = hb_buffer_get_glyph_positions(buffer, &total);
        glyphs.count = total;
        return glyphs;
    }

    /// A glyph as the layout keeps it: advance, offsets and cluster from HarfBuzz's `g`th
    /// glyph, letter spacing added after each cluster.
    ShapedGlyph shaped_glyph(const HarfBuzzGlyphs& glyphs, std::uint32_t g, float scale) const {
        const hb_glyph_info_t& info = glyphs.infos[g];
        const hb_glyph_position_t& position = glyphs.positions[g];
        ShapedGlyph glyph;
        glyph.glyph_id = info.codepoint;
        glyph.cluster_char = info.cluster;
        glyph.cluster = s_.code_point_bytes[info.cluster];
        glyph.advance = static_cast<float>(position.x_advance) * scale;
        glyph.x_offset = static_cast<float>(position.x_offset) * scale;
        glyph.y_offset = static_cast<float>(position.y_offset) * scale;
        const bool cluster_ends = g + 1 == glyphs.count || glyphs.infos[g + 1].cluster != info.cluster;
        if (cluster_ends) glyph.advance += spacing_;
        return glyph;
    }

    /// Shapes the characters [first, end) as one run and keeps its glyphs.
    void shape(std::uint32_t first, std::uint32_t end, FaceId face_id, std::uint8_t level, hb_script_t script) {
        const LoadedFace& face = fonts_.faces[face_id];
        const HarfBuzzGlyphs shaped = harfbuzz_shape(first, end, face, level, script);
        const float scale = style_.font_size / face.units_per_em;

        ShapedRun run;
        run.start = s_.code_point_bytes[first];
        run.end = s_.code_point_bytes[end];
        run.end_char = end;
        run.face = face_id;
        run.level = level;
        run.flags = synthetic_flags(face.info, style_.weight, style_.italic);
        run.first_glyph = static_cast<std::uint32_t>(s_.glyphs.size());
        run.glyph_count = shaped.count;
        run.ascent = face.ascent * style_.font_size / face.units_per_em;
        run.descent = face.descent * style_.font_size / face.units_per_em;
        s_.glyphs.resize(run.first_glyph + shaped.count);
        ShapedGlyph* glyphs = s_.glyphs.data() + run.first_glyph;
        for (std::uint32_t g = 0; g < shaped.count; ++g) glyphs[g] = shaped_glyph(shaped, g, scale);
        s_.runs.push_back(run);
    }

    /// Clusters of every run in logical order, each with its advance and whether it is
    /// hanging white space (every character of it hangs).
    void build_clusters() {
        s_.clusters.clear();
        const std::uint8_t* traits = s_.traits.data();
        const auto add = [&](Cluster& cluster) {
            bool hanging = cluster.first_char < cluster.end_char;
            for (std::uint32_t j = cluster.first_char; j < cluster.end_char && hanging; ++j)
                hanging = (traits[j] & char_traits::HANGING_SPACE) != 0;
            cluster.whitespace = hanging;
            s_.clusters.push_back(cluster);
        };
        for (std::uint32_t r = 0; r < s_.runs.size(); ++r) {
            const ShapedRun& run = s_.runs[r];
            if (run.glyph_count == 0) continue;
            const bool rtl = (run.level & 1) != 0;
            const ShapedGlyph* glyphs = s_.glyphs.data() + run.first_glyph;
            Cluster cluster;
            for (std::uint32_t k = 0; k < run.glyph_count; ++k) {
                const ShapedGlyph& glyph = glyphs[rtl ? run.glyph_count - 1 - k : k];
                if (k > 0 && cluster.start == glyph.cluster) {
                    cluster.advance += glyph.advance;
                    continue;
                }
                if (k > 0) {
                    cluster.end = glyph.cluster;
                    cluster.end_char = glyph.cluster_char;
                    add(cluster);
                }
                cluster = Cluster{glyph.cluster, run.end, glyph.advance, false, r, glyph.cluster_char, run.end_char};
            }
            add(cluster);
        }
    }

    void find_breaks() {
        s_.breaks.clear();
        UBreakIterator* breaker = fonts_.line_breaker();
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(breaker, s_.utf16.data(), static_cast<std::int32_t>(s_.utf16.size()), &status);
        if (U_FAILURE(status)) quillon::panic(fmt::format("line breaking failed: {}", u_errorName(status)));
        for (std::int32_t at = ubrk_following(breaker, 0); at != UBRK_DONE; at = ubrk_following(breaker, at)) {
            s_.breaks.push_back(s_.code_point_bytes[char_of_unit(static_cast<std::uint32_t>(at))]);
        }
        if (s_.breaks.empty() || s_.breaks.back() != s_.code_point_bytes.back()) {
            s_.breaks.push_back(s_.code_point_bytes.back());
        }
    }
    /// Splits the clusters into lines: one line without a width; with one, greedy filling
    /// at break opportunities, words wider than a line split between clusters, white space
    /// at each line end hanging.
    void break_lines() {
        s_.lines.clear();
        const auto total = static_cast<std::uint32_t>(s_.clusters.size());
        if (!style_.width || total == 0) {
            s_.lines.push_back({0, total, total});
            return;
        }
        find_breaks();
        const float limit = *style_.width;
        const auto& clusters = s_.clusters;
        std::uint32_t line_start = 0;
        float line_width = 0;  // of the clusters on the line so far, trailing white space included
        std::uint32_t next = 0;
        for (const std::uint32_t opportunity : s_.breaks) {
            std::uint32_t end = next;
            while (end < total && clusters[end].start < opportunity) ++end;
            if (end == next) continue;
            std::uint32_t visible_end = end;
            while (visible_end > next && clusters[visible_end - 1].whitespace) --visible_end;

            float fitted = line_width;
            for (std::uint32_t c = next; c < visible_end; ++c) fitted += clusters[c].advance;
            if (line_start < next && fitted > limit) {
                close_line(line_start, next);
                line_start = next;
                line_width = 0;
                fitted = 0;
                for (std::uint32_t c = next; c < visible_end; ++c) fitted += clusters[c].advance;
            }
            std::uint32_t from = next;
            if (line_start == next && fitted > limit) {
                // The word alone is too wide: as many clusters per line as fit, at least one.
                while (true) {
                    float width = 0;
                    std::uint32_t c = from;
                    while (c < visible_end && (c == from || width + clusters[c].advance <= limit)) {
                        width += clusters[c].advance;
                        ++c;
                    }
                    if (c >= visible_end) {
                        line_width = width;
                        break;
                    }
                    close_line(from, c);
                    from = c;
                    line_start = c;
                }
                from = visible_end;
            }
            for (std::uint32_t c = from; c < end; ++c) line_width += clusters[c].advance;
            next = end;
        }
        close_line(line_start, total);
    }

    void close_line(std::uint32_t first, std::uint32_t end) {
        std::uint32_t visible = end;
        while (visible > first && s_.clusters[visible - 1].whitespace) --visible;
        s_.lines.push_back({first, end, visible});
    }

    void emit_lines(std::uint32_t paragraph_start, bool bidi) {
        const bool rtl = (paragraph_level_ & 1) != 0;
        for (const auto& [first, end, visible] : s_.lines) {
            LayoutLine line;
            line.top = static_cast<float>(out_.lines.size()) * style_.line_height;
            line.rtl = rtl;
            line.first_glyph = static_cast<std::uint32_t>(out_.glyphs.size());
            line.text_start = first < end ? s_.clusters[first].start : paragraph_start;
            line.text_end = first < end ? s_.clusters[end - 1].end : paragraph_start;
            if (first == 0 && end > 0) line.text_start = paragraph_start;

            float width = 0;
            float ascent = 0;
            float descent = 0;
            for (std::uint32_t c = first; c < visible; ++c) width += s_.clusters[c].advance;
            for (std::uint32_t c = first, last_run = UINT32_MAX; c < end; ++c) {
                if (s_.clusters[c].run == last_run) continue;  // clusters of a run follow each other
                last_run = s_.clusters[c].run;
                ascent = std::max(ascent, s_.runs[last_run].ascent);
                descent = std::max(descent, s_.runs[last_run].descent);
            }
            if (first == end && primary_) {
                const LoadedFace& face = fonts_.faces[*primary_];
                ascent = face.ascent * style_.font_size / face.units_per_em;
                descent = face.descent * style_.font_size / face.units_per_em;
            }
            line.width = width;
            line.baseline = (style_.line_height - (ascent + descent)) / 2 + ascent;

            pen_ = 0;
            if (first < visible) {
                const std::uint32_t from = s_.clusters[first].start;
                const std::uint32_t to = s_.clusters[visible - 1].end;
                if (bidi) {
                    place_bidi(from, to);
                } else {
                    place_range(from, to, false);
                }
            }
            line.glyph_count = static_cast<std::uint32_t>(out_.glyphs.size()) - line.first_glyph;
            out_.lines.push_back(line);
        }
    }

    /// The one line of an unwrapped paragraph shaped as one left-to-right run in the
    /// primary face, straight from HarfBuzz's glyphs: what `shape`, `build_clusters`,
    /// `break_lines` and `emit_lines` make of it. Every glyph is on the line; the width adds
    /// up the clusters' advances in the same order.
    void emit_unwrapped_run(std::uint32_t paragraph_start, const HarfBuzzGlyphs& shaped) {
        const LoadedFace& face = fonts_.faces[*primary_];
        const float scale = style_.font_size / face.units_per_em;
        LayoutLine line;
        line.top = static_cast<float>(out_.lines.size()) * style_.line_height;
        line.first_glyph = static_cast<std::uint32_t>(out_.glyphs.size());
        line.glyph_count = shaped.count;
        line.text_start = paragraph_start;
        line.text_end = shaped.count > 0 ? s_.code_point_bytes[count()] : paragraph_start;
        // The face's ascent and descent; with glyphs, at least 0 as a line measures them.
        float ascent = face.ascent * style_.font_size / face.units_per_em;
        float descent = face.descent * style_.font_size / face.units_per_em;
        if (shaped.count > 0) {
            ascent = std::max(0.0f, ascent);
            descent = std::max(0.0f, descent);
        }
        line.baseline = (style_.line_height - (ascent + descent)) / 2 + ascent;

        const std::uint8_t flags = synthetic_flags(face.info, style_.weight, style_.italic);
        out_.glyphs.resize(line.first_glyph + shaped.count);
        LayoutGlyph* glyphs = out_.glyphs.data() + line.first_glyph;
        float width = 0;
        float cluster_advance = 0;
        float pen = 0;
        for (std::uint32_t g = 0; g < shaped.count; ++g) {
            const ShapedGlyph glyph = shaped_glyph(shaped, g, scale);
            if (g == 0 || glyph.cluster_char != shaped.infos[g - 1].cluster) {
                if (g > 0) width += cluster_advance;
                cluster_advance = glyph.advance;
            } else {
                cluster_advance += glyph.advance;
            }
            LayoutGlyph& placed = glyphs[g];
            placed.face = *primary_;
            placed.glyph_id = glyph.glyph_id;
            placed.font_size = style_.font_size;
            placed.x = pen;
            placed.x_offset = glyph.x_offset;
            placed.y_offset = glyph.y_offset;
            placed.advance = glyph.advance;
            placed.cluster = glyph.cluster;
            placed.flags = flags;
            placed.level = 0;
            pen += glyph.advance;
        }
        if (shaped.count > 0) width += cluster_advance;
        line.width = width;
        out_.lines.push_back(line);
    }

    /// Places the glyphs of the bytes [from, to) of one line through ICU's visual runs.
    void place_bidi(std::uint32_t from, std::uint32_t to) {
        const std::uint32_t unit_from = utf16_of(from);
        const std::uint32_t unit_to = utf16_of(to);
        UErrorCode status = U_ZERO_ERROR;
        ubidi_setLine(fonts_.paragraph_bidi, static_cast<std::int32_t>(unit_from), static_cast<std::int32_t>(unit_to),
                      fonts_.line_bidi, &status);
        if (U_FAILURE(status)) quillon::panic(fmt::format("bidirectional line failed: {}", u_errorName(status)));
        const std::int32_t visual_runs = ubidi_countRuns(fonts_.line_bidi, &status);
        for (std::int32_t i = 0; i < visual_runs; ++i) {
            std::int32_t logical_start = 0;
            std::int32_t length = 0;
            const UBiDiDirection direction = ubidi_getVisualRun(fonts_.line_bidi, i, &logical_start, &length);
            const std::uint32_t start = unit_from + static_cast<std::uint32_t>(logical_start);
            const std::uint32_t end = start + static_cast<std::uint32_t>(length);
            place_range(byte_of(start), byte_of(end), direction == UBIDI_RTL);
        }
    }

    std::uint32_t utf16_of(std::uint32_t byte) const {
        const auto it = std::lower_bound(s_.code_point_bytes.begin(), s_.code_point_bytes.end(), byte);
        return unit_of_char(static_cast<std::uint32_t>(it - s_.code_point_bytes.begin()));
    }
    std::uint32_t byte_of(std::uint32_t unit) const { return s_.code_point_bytes[char_of_unit(unit)]; }

    /// Appends the glyphs of the shaped runs within the bytes [from, to), the runs in
    /// logical order or, for a right-to-left visual run, in reverse.
    void place_range(std::uint32_t from, std::uint32_t to, bool reverse) {
        // Runs follow each other in logical order: those meeting [from, to) are one stretch.
        const auto runs_begin =
            std::partition_point(s_.runs.begin(), s_.runs.end(), [&](const ShapedRun& r) { return r.end <= from; });
        const auto runs_end =
            std::partition_point(runs_begin, s_.runs.end(), [&](const ShapedRun& r) { return r.start < to; });
        const auto count = static_cast<std::size_t>(runs_end - runs_begin);
        for (std::size_t k = 0; k < count; ++k) {
            const ShapedRun& run = reverse ? *(runs_end - 1 - static_cast<std::ptrdiff_t>(k))
                                           : *(runs_begin + static_cast<std::ptrdiff_t>(k));
            // Clusters rise through a left-to-right run and fall through a right-to-left one,
            // so the glyphs of [from, to) are one stretch of the run, found by bisection.
            const auto first = s_.glyphs.begin() + run.first_glyph;
            const auto last = first + run.glyph_count;
            const bool rtl = (run.level & 1) != 0;
            const auto begin =
                rtl ? std::partition_point(first, last, [&](const ShapedGlyph& g) { return g.cluster >= to; })
                    : std::partition_point(first, last, [&](const ShapedGlyph& g) { return g.cluster < from; });
            auto end = begin;
            while (end != last && end->cluster >= from && end->cluster < to) ++end;
            const auto placed = static_cast<std::size_t>(out_.glyphs.size());
            out_.glyphs.resize(placed + static_cast<std::size_t>(end - begin));
            LayoutGlyph* glyph = out_.glyphs.data() + placed;
            const float font_size = style_.font_size;
            float pen = pen_;
            for (auto it = begin; it != end; ++it, ++glyph) {
                const ShapedGlyph& shaped = *it;
                glyph->face = run.face;
                glyph->glyph_id = shaped.glyph_id;
                glyph->font_size = font_size;
                glyph->x = pen;
                glyph->x_offset = shaped.x_offset;
                glyph->y_offset = shaped.y_offset;
                glyph->advance = shaped.advance;
                glyph->cluster = shaped.cluster;
                glyph->flags = run.flags;
                glyph->level = run.level;
                pen += shaped.advance;
            }
            pen_ = pen;
        }
    }

    FontSystem::Impl& fonts_;
    LayoutScratch& s_;
    std::string_view text_;
    const TextStyle& style_;
    std::optional<FaceId> primary_;
    LaidOutText& out_;
    hb_unicode_funcs_t* unicode_;
    float spacing_;
    UBiDiLevel paragraph_level_ = 0;
    bool utf16_built_ = false;
    // Found while decoding.
    bool may_be_rtl_ = false;       // a character that can make text right to left
    bool beyond_bmp_ = false;       // a character beyond the Basic Multilingual Plane
    bool several_scripts_ = false;  // more than one script besides Common and Inherited
    bool lacks_glyphs_ = false;     // a character the primary face has no glyph for, or an emoji
    hb_script_t first_script_ = HB_SCRIPT_COMMON;
    float pen_ = 0;  // of the next placed glyph, from the line's start
};

/// The face asked for, else the "sans-serif" family's, else the first fallback face.
std::optional<FaceId> primary_face(FontSystem::Impl& fonts, const TextStyle& style) {
    if (auto face = fonts.match(style.family, style.weight, style.italic)) return face;
    if (auto face = fonts.match("sans-serif", style.weight, style.italic)) return face;
    const auto& fallback = fonts.fallback_faces(style.family, style.weight, style.italic);
    return fallback.empty() ? std::nullopt : std::optional<FaceId>(fallback.front());
}

Align resolved_align(Align align, bool rtl) {
    if (align != Align::Default) return align;
    return rtl ? Align::Right : Align::Left;
}

}  // namespace

void layout_text(FontSystem::Impl& fonts, std::string_view text, const TextStyle& style, LaidOutText& out) {
    out.clear();
    if (text.empty()) return;
    const std::optional<FaceId> primary = primary_face(fonts, style);

    std::uint32_t start = 0;
    while (true) {
        const ParagraphEnd paragraph = ParagraphLayout(fonts, text, style, primary, out).run(start);
        if (!paragraph.closed) break;
        start = paragraph.next;
    }

    for (const LayoutLine& line : out.lines) out.width = std::max(out.width, line.width);
    if (!out.lines.empty()) out.height = out.lines.back().top + style.line_height;
    const float block = style.width ? *style.width : out.width;
    for (const LayoutLine& line : out.lines) {
        float offset = 0;
        switch (resolved_align(style.align, line.rtl)) {
            case Align::Right: offset = block - line.width; break;
            case Align::Center: offset = (block - line.width) / 2; break;
            default: break;
        }
        offset = std::max(offset, 0.0f);
        if (offset == 0) continue;
        for (std::uint32_t g = line.first_glyph; g < line.first_glyph + line.glyph_count; ++g) {
            out.glyphs[g].x += offset;
        }
    }
}

}  // namespace quillon_text
