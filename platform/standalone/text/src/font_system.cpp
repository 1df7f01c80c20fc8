/*
 * Keeps the font database: opens faces from raw bytes with FreeType, gives each a HarfBuzz font
 * for shaping, and picks faces by family, width, style and weight. `load_font_data` runs the bytes
 * through `open_usable_faces`, describes each face and enters it in `faces` and, under its names,
 * in `families`. `match` and `fallback_faces` rank those entries with `best_match` and cache the
 * outcome, so a change to the faces or to the "sans-serif" family must clear both caches. FreeType
 * reads the source bytes in place, so they have to outlive the faces opened from them.
 */
#include "font_names.hpp"
#include "font_system_impl.hpp"
#include "layout_fast_path.hpp"
#include "log_targets.hpp"
#include "sfnt_check.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>

#include FT_FONT_FORMATS_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace quillon_text {
namespace {

constexpr std::string_view GENERIC_SANS_SERIF = "sans-serif";
constexpr std::uint16_t NORMAL_STRETCH = 5;

std::uint16_t face_weight(FT_Face face, const TT_OS2* os2) {
    // FreeType sets the version to 0xFFFF when the font has no OS/2 table; the bold style flag
    // then decides between 700 and 400. A class of 4 becomes 400, and 1200 is capped at 1000.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass > 0) {
        std::uint16_t weight = os2->usWeightClass;
        if (weight < 10) weight = static_cast<std::uint16_t>(weight * 100);  // some old fonts use 1 to 9
        return std::min<std::uint16_t>(weight, 1000);
    }
    return (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
}

bool face_italic(FT_Face face, const TT_OS2* os2) {
    constexpr FT_UShort OBLIQUE_BIT = 1u << 9;
    if ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0) return true;
    return os2 != nullptr && os2->version != 0xFFFF && (os2->fsSelection & OBLIQUE_BIT) != 0;
}

std::uint16_t face_stretch(const TT_OS2* os2) {
    // Classes outside 1 to 9 count as normal, which keeps the input of `stretch_rank` in range.
    if (os2 == nullptr || os2->version == 0xFFFF || os2->usWidthClass < 1 || os2->usWidthClass > 9) {
        return NORMAL_STRETCH;
    }
    return os2->usWidthClass;
}

/// Position of `weight` in the CSS weight search order for `desired` (lower is better).
int weight_rank(std::uint16_t weight, std::uint16_t desired) {
    const int w = weight;
    const int d = desired;
    if (w == d) return 0;
    // Ranks fall into bands wider than the gap between two weights of at most 1000, so the search
    // direction outweighs distance. For a desired 400, 500 ranks 101, 300 ranks 2100 and 700 ranks
    // 4300; for a desired 600, 700 ranks 101 and 500 ranks 2100.
    if (d >= 400 && d <= 500) {
        if (w > d && w <= 500) return 1 + (w - d);
        if (w < d) return 2000 + (d - w);
        return 4000 + (w - d);
    }
    if (d < 400) return w < d ? 1 + (d - w) : 2000 + (w - d);
    return w > d ? 1 + (w - d) : 2000 + (d - w);
}

/// Position of `stretch` in the CSS stretch search order for normal width.
int stretch_rank(std::uint16_t stretch) {
    // Narrower classes come before wider ones, the nearest first: 4 ranks 1 and 1 ranks 4, while 6
    // ranks 16 and 9 ranks 19.
    if (stretch == NORMAL_STRETCH) return 0;
    if (stretch < NORMAL_STRETCH) return NORMAL_STRETCH - stretch;
    return 10 + stretch;
}

}  // namespace

std::uint8_t synthetic_flags(const FaceInfo& face, std::uint16_t weight, bool italic) {
    std::uint8_t flags = 0;
    // The threshold of 600 applies to both sides: a request for 700 thickens a 500 face but leaves
    // a 600 face alone. There is no reverse case, so an italic face chosen for upright text stays
    // slanted.
    if (weight >= 600 && face.weight < 600) flags |= glyph_flags::SYNTHETIC_BOLD;
    if (italic && !face.italic) flags |= glyph_flags::SYNTHETIC_ITALIC;
    return flags;
}

// Looks up 64 consecutive characters at once and stores the answer as one bit each. Block 1 covers
// U+0040 to U+007F, so "A" (U+0041) is bit 1 of `has[1]`. `known` packs 64 blocks into a word,
// which puts block 70 at bit 6 of `known[1]`; it tells a block without glyphs from one not looked
// up yet. `block` must lie inside both arrays.
void LoadedFace::find_coverage(std::uint32_t block) {
    const char32_t first = block * 64;
    std::uint64_t bits = 0;
    for (std::uint32_t i = 0; i < 64; ++i)
        if (glyph_for(first + i) != 0) bits |= std::uint64_t{1} << i;
    coverage->has[block] = bits;
    coverage->known[block >> 6] |= std::uint64_t{1} << (block & 63);
}

void set_layout_fast_path(FontSystem& fonts, bool enabled) { FontSystemAccess::impl(fonts).layout_fast_path = enabled; }

// A failure to set up a library panics here, so the other methods use these handles without null
// checks. The line breaker is left out and opened on first use.
FontSystem::Impl::Impl(std::string locale_tag) : locale(std::move(locale_tag)) {
    if (FT_Init_FreeType(&library) != 0) quillon::panic("FreeType could not be initialised");
    buffer = hb_buffer_create();
    if (!hb_buffer_allocation_successful(buffer)) quillon::panic("out of memory creating a shaping buffer");
    language = hb_language_from_string(locale.c_str(), -1);
    paragraph_bidi = ubidi_open();
    line_bidi = ubidi_open();
    if (paragraph_bidi == nullptr || line_bidi == nullptr) {
        quillon::panic("out of memory creating the bidirectional text state");
    }
}

// The order matters: `hb_font_destroy` gives up HarfBuzz's reference to the FreeType face,
// `FT_Done_Face` gives up ours, and the library goes last because it destroys the faces it still
// owns. The source bytes are members, so they are still alive while this body runs.
FontSystem::Impl::~Impl() {
    if (breaker != nullptr) ubrk_close(breaker);
    ubidi_close(line_bidi);
    ubidi_close(paragraph_bidi);
    hb_buffer_destroy(buffer);
    for (LoadedFace& face : faces) {
        hb_font_destroy(face.hb);
        FT_Done_Face(face.ft);
    }
    FT_Done_FreeType(library);
}

// Opened without text and then shared by later calls, so a caller must set its own text on the
// iterator before using it.
UBreakIterator* FontSystem::Impl::line_breaker() {
    if (breaker == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        breaker = ubrk_open(UBRK_LINE, locale.c_str(), nullptr, 0, &status);
        if (U_FAILURE(status)) quillon::panic(fmt::format("ICU line breaking is unavailable: {}", u_errorName(status)));
    }
    return breaker;
}

std::optional<FaceId> FontSystem::Impl::best_match(const std::vector<FaceId>& candidates, std::uint16_t weight,
                                                   bool italic) const {
    std::optional<FaceId> best;
    std::tuple<int, int, int> best_rank{};
    for (const FaceId id : candidates) {
        const FaceInfo& info = faces[id].info;
        // Tuples compare from left to right, so width outweighs style and style outweighs weight.
        // For 700 italic, an italic 400 face ranks (0, 0, 2300) and beats an upright 700 face at
        // (0, 1, 0).
        const std::tuple<int, int, int> rank{stretch_rank(info.stretch), info.italic == italic ? 0 : 1,
                                             weight_rank(info.weight, weight)};
        // `best_rank` means nothing until `best` is set, hence the first test. The strict
        // comparison lets the earlier candidate win a tie, which is load order for the lists built
        // here.
        if (!best || rank < best_rank) {
            best = id;
            best_rank = rank;
        }
    }
    return best;
}

// Returns a reference into `fallback_cache`, so it must not be kept across `clear_match_cache`,
// which `load_font_data` and `set_sans_serif_family` also call.
const std::vector<FaceId>& FontSystem::Impl::fallback_faces(std::string_view family, std::uint16_t weight,
                                                            bool italic) {
    const MatchView view{family, weight, italic};
    if (auto it = fallback_cache.find(view); it != fallback_cache.end()) return it->second;

    // One face per family group (faces grouped by their first family name), the group of
    // the "sans-serif" family first, the others in the order they were loaded.
    std::vector<std::string_view> groups;
    std::vector<std::vector<FaceId>> members;
    for (FaceId id = 0; id < faces.size(); ++id) {
        const auto& names = faces[id].info.families;
        // The views point at the names stored in `faces`, which does not change during this call.
        const std::string_view group = names.empty() ? std::string_view{} : std::string_view(names.front());
        auto it = std::find(groups.begin(), groups.end(), group);
        // Nameless faces each get a group of their own; pooled together, only one of them could
        // ever be reached.
        if (group.empty() || it == groups.end()) {
            groups.push_back(group);
            members.push_back({id});
        } else {
            members[static_cast<std::size_t>(it - groups.begin())].push_back(id);
        }
    }
    std::vector<FaceId> order;
    auto add_group = [&](const std::vector<FaceId>& group) {
        // A face can come up twice, first through the "sans-serif" family and again through its
        // own group. The search keeps its first, higher place.
        if (auto face = best_match(group, weight, italic);
            face && std::find(order.begin(), order.end(), *face) == order.end()) {
            order.push_back(*face);
        }
    };
    if (!sans_serif.empty()) {
        // `families` lists a face under all its names while the groups use the first name only, so
        // the generic family may be given by a secondary name.
        if (auto it = families.find(sans_serif); it != families.end()) add_group(it->second);
    }
    for (const auto& group : members) add_group(group);
    return fallback_cache.emplace(MatchKey{std::string(family), weight, italic}, std::move(order)).first->second;
}

std::optional<FaceId> FontSystem::Impl::match(std::string_view family, std::uint16_t weight, bool italic) {
    // Replacing the name before the key is built lets "sans-serif" and the family behind it share
    // one cache entry. While no family is set, "sans-serif" is looked up like an ordinary name.
    if (family == GENERIC_SANS_SERIF && !sans_serif.empty()) family = sans_serif;
    const MatchView view{family, weight, italic};
    if (auto it = match_cache.find(view); it != match_cache.end()) return it->second;
    std::optional<FaceId> result;
    if (auto it = families.find(family); it != families.end()) result = best_match(it->second, weight, italic);
    // Misses are cached too, as an empty result, so loading a font has to clear the cache before
    // the new family can be found.
    match_cache.emplace(MatchKey{std::string(family), weight, italic}, result);
    return result;
}

FontSystem::FontSystem(std::string locale) : impl_(std::make_unique<Impl>(std::move(locale))) {}
// Defaulted here because `std::unique_ptr` needs the complete `Impl` to destroy it. A moved-from
// `FontSystem` holds no `Impl` and may only be destroyed or assigned to.
FontSystem::~FontSystem() = default;
FontSystem::FontSystem(FontSystem&&) noexcept = default;
FontSystem& FontSystem::operator=(FontSystem&&) noexcept = default;

namespace {

/// What a named instance of a variable font takes from its `fvar` coordinates: the weight
/// of a "wght" axis, the width of a "wdth" axis, italic from an "ital" or "slnt" axis; what
/// the font has no axis for comes from the instance's tables.
struct InstanceStyle {
    /// 1 and up, in `fvar` order; 0 for the default instance and static faces.
    std::uint32_t instance = 0;
    std::optional<std::uint16_t> weight{};
    std::optional<bool> italic{};
    std::optional<std::uint16_t> stretch{};
};

// Packs four letters into a big-endian tag: "wght" becomes 0x77676874. The array size counts the
// terminating zero, so only four-letter literals compile.
constexpr FT_ULong axis_tag(const char (&tag)[5]) {
    return FT_ULong(tag[0]) << 24 | FT_ULong(tag[1]) << 16 | FT_ULong(tag[2]) << 8 | FT_ULong(tag[3]);
}

/// A 16.16 `fvar` value (FreeType hands some out as unsigned 32-bit numbers in a long).
double fixed_value(FT_Fixed value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)) / 65536.0; }

/// The width class (1 to 9) nearest to a "wdth" axis value in percent.
std::uint16_t stretch_class(double percent) {
    static constexpr double CLASSES[] = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
    std::uint16_t best = NORMAL_STRETCH;
    for (std::uint16_t c = 1; c <= 9; ++c) {
        // 80 percent lies 5 from class 3 and 7.5 from class 4, so it gives 3. The strict
        // comparison leaves the class found first in place on a tie.
        if (std::abs(CLASSES[c - 1] - percent) < std::abs(CLASSES[best - 1] - percent)) best = c;
    }
    return best;
}

/// The named instances of a variable face whose coordinates differ from the default
/// instance's (that one is the face itself), with their styles; none for a static face.
std::vector<InstanceStyle> named_instances(FT_Library library, FT_Face face) {
    std::vector<InstanceStyle> out;
    FT_MM_Var* variations = nullptr;
    if (!FT_HAS_MULTIPLE_MASTERS(face) || FT_Get_MM_Var(face, &variations) != 0) return out;
    for (FT_UInt n = 0; n < variations->num_namedstyles; ++n) {
        const FT_Fixed* coords = variations->namedstyle[n].coords;
        // FreeType numbers named instances from 1 and keeps 0 for the default.
        InstanceStyle style{.instance = n + 1};
        bool is_default = true;
        for (FT_UInt a = 0; a < variations->num_axis; ++a) {
            const FT_Var_Axis& axis = variations->axis[a];
            const double value = fixed_value(coords[a]);
            // One differing axis is enough to make the instance a face of its own. An instance
            // equal to the default on all axes would only duplicate the face already opened.
            if (value != fixed_value(axis.def)) is_default = false;
            if (axis.tag == axis_tag("wght")) {
                style.weight = static_cast<std::uint16_t>(std::clamp(std::lround(value), 1L, 1000L));
            } else if (axis.tag == axis_tag("wdth")) {
                style.stretch = stretch_class(value);
            } else if (axis.tag == axis_tag("ital")) {
                // "ital" wins over "slnt" in either axis order: it overwrites a value taken from
                // "slnt", and the "slnt" branch is skipped once a value is set.
                style.italic = value >= 0.5;
            } else if (axis.tag == axis_tag("slnt") && !style.italic) {
                style.italic = value != 0;
            }
        }
        if (!is_default) out.push_back(style);
    }
    FT_Done_MM_Var(library, variations);
    return out;
}

/// Opens every face of `source` that can be shaped and drawn (inside its file, with sfnt
/// tables and glyphs, scalable or with bitmap strikes), and the named instances of a
/// variable one, and hands each to `use` with its index in the file and its instance's
/// style; `use` owns the face.
template <class Use>
void open_usable_faces(FT_Library library, const std::vector<std::uint8_t>& source, Use&& use) {
    if (source.empty()) return;
    const auto* data = source.data();
    const auto size = static_cast<FT_Long>(source.size());
    FT_Face probe = nullptr;
    // Index -1 opens no particular face and only reports how many the data holds, so the probe is
    // closed once the count is read.
    if (FT_Error error = FT_New_Memory_Face(library, data, size, -1, &probe); error != 0) {
        quillon::log::debug(TEXT_LOG, "font source unreadable: {}",
                            FT_Error_String(error) ? FT_Error_String(error) : "");
        return;
    }
    const FT_Long face_total = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long index = 0; index < face_total; ++index) {
        // Checked before FreeType opens the face. A failure skips this face alone, so the sound
        // faces of a collection still load.
        if (!sfnt_face_in_bounds(source, static_cast<std::uint32_t>(index))) {
            quillon::log::debug(TEXT_LOG, "font face {} lies partly outside its file", index);
            continue;
        }
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, data, size, index, &face) != 0) continue;
        // HarfBuzz reads the tables through FreeType, which also serves WOFF files; faces
        // without sfnt tables (bitmap-only formats) cannot be shaped.
        if (!FT_IS_SFNT(face) || face->num_glyphs <= 0 || (!FT_IS_SCALABLE(face) && !FT_HAS_FIXED_SIZES(face))) {
            FT_Done_Face(face);
            continue;
        }
        // Must come before `use`, which owns the face and may already have closed it on return, as
        // the callback in `inspect_font_data` does.
        const std::vector<InstanceStyle> instances = named_instances(library, face);
        use(face, static_cast<std::uint32_t>(index), InstanceStyle{});
        for (const InstanceStyle& style : instances) {
            FT_Face instance = nullptr;
            // The upper 16 bits of the index choose the named instance and the lower 16 the face:
            // instance 2 of face 1 is 0x20001.
            if (FT_New_Memory_Face(library, data, size, FT_Long(style.instance) << 16 | index, &instance) != 0) {
                continue;
            }
            use(instance, static_cast<std::uint32_t>(index), style);
        }
    }
}

FaceInfo describe_face(FT_Face face, std::uint32_t index, std::uint32_t source_index, const InstanceStyle& style) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    FaceInfo info;
    info.families = face_family_names(face);
    // Coordinates of a named instance take precedence; the tables only fill in what the font has
    // no axis for. `os2` may be null, which the three helpers accept.
    info.weight = style.weight.value_or(face_weight(face, os2));
    info.italic = style.italic.value_or(face_italic(face, os2));
    info.stretch = style.stretch.value_or(face_stretch(os2));
    info.index_in_source = index;
    info.source = source_index;
    info.has_color = FT_HAS_COLOR(face);
    // For a variable font FreeType keeps the number of named instances in the upper half of
    // `style_flags`.
    if (FT_HAS_MULTIPLE_MASTERS(face)) info.named_instances = static_cast<std::uint32_t>(face->style_flags >> 16);
    info.instance = style.instance;
    return info;
}

}  // namespace

std::vector<FaceInfo> FontSystem::inspect_font_data(const std::vector<std::uint8_t>& bytes) const {
    std::vector<FaceInfo> faces;
    // The index the next successful load would get, so the description matches what
    // `load_font_data` would record.
    const auto source_index = static_cast<std::uint32_t>(impl_->sources.size());
    open_usable_faces(impl_->library, bytes, [&](FT_Face face, std::uint32_t index, const InstanceStyle& style) {
        faces.push_back(describe_face(face, index, source_index, style));
        FT_Done_Face(face);
    });
    return faces;
}

std::optional<std::string> FontSystem::unread_font_format(const std::vector<std::uint8_t>& bytes) const {
    if (bytes.empty()) return std::nullopt;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(impl_->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> format;
    if (!FT_IS_SFNT(face)) {
        const char* name = FT_Get_Font_Format(face);
        // A missing name still has to give a value, since an empty result would mean that the
        // bytes are not an unreadable font.
        format = name != nullptr ? name : "unnamed";
    }
    FT_Done_Face(face);
    return format;
}

std::vector<FaceId> FontSystem::load_font_data(std::vector<std::uint8_t> bytes) {
    Impl& im = *impl_;
    clear_match_cache();
    std::vector<FaceId> loaded;
    // FreeType does not copy the bytes. Behind a pointer, they stay at the same address when
    // ownership passes to `sources`.
    auto source = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
    // Taken before the source is added, and a call that finds no face adds none, so such a call
    // uses up no index.
    const auto source_index = static_cast<std::uint32_t>(im.sources.size());
    open_usable_faces(im.library, *source, [&](FT_Face face, std::uint32_t index, const InstanceStyle& style) {
        // HarfBuzz takes its own reference to the FreeType face, in addition to the one kept in
        // `ft`; the destructor releases both.
        hb_face_t* shaping_face = hb_ft_face_create_referenced(face);
        hb_font_t* font = hb_font_create(shaping_face);
        // The font holds its own reference to the shaping face, so ours can go at once.
        hb_face_destroy(shaping_face);
        // FreeType opened the instance's outlines; HarfBuzz shapes with its advances.
        if (style.instance > 0) hb_font_set_var_named_instance(font, style.instance - 1);
        const unsigned units = hb_face_get_upem(hb_font_get_face(font));
        // With the scale set to the units per em, HarfBuzz reports advances and offsets in font
        // units, the same units as the ascent and descent below.
        hb_font_set_scale(font, static_cast<int>(units), static_cast<int>(units));

        LoadedFace loaded_face;
        loaded_face.ft = face;
        loaded_face.hb = font;
        loaded_face.units_per_em = static_cast<float>(units == 0 ? 1000 : units);
        loaded_face.ascent = static_cast<float>(face->ascender);
        // FreeType gives the descender as negative below the baseline; it is stored as a positive
        // depth, so -250 becomes 250.
        loaded_face.descent = static_cast<float>(-face->descender);
        // Some fonts leave both values at 0, which would give lines no height to centre on;
        // HarfBuzz's extents are asked instead.
        if (loaded_face.ascent == 0 && loaded_face.descent == 0) {
            hb_font_extents_t extents{};
            hb_font_get_h_extents(font, &extents);
            loaded_face.ascent = static_cast<float>(extents.ascender);
            loaded_face.descent = static_cast<float>(-extents.descender);
        }
        loaded_face.info = describe_face(face, index, source_index, style);

        // An id is the face's index in `faces`, so it is read before the face is appended, and
        // faces must not be removed or reordered later.
        const auto id = static_cast<FaceId>(im.faces.size());
        for (const std::string& family : loaded_face.info.families) {
            auto it = im.families.find(family);
            if (it == im.families.end()) it = im.families.emplace(family, std::vector<FaceId>{}).first;
            it->second.push_back(id);
        }
        im.faces.push_back(std::move(loaded_face));
        loaded.push_back(id);
    });
    if (!loaded.empty()) im.sources.push_back(std::move(source));
    // Without a face the bytes are dropped; no FreeType face refers to them any more.
    return loaded;
}

std::size_t FontSystem::face_count() const { return impl_->faces.size(); }

const FaceInfo& FontSystem::face(FaceId id) const {
    if (id >= impl_->faces.size()) quillon::panic(fmt::format("font face {} does not exist", id));
    return impl_->faces[id].info;
}

void FontSystem::set_sans_serif_family(std::string family) {
    impl_->sans_serif = std::move(family);
    // Cached fallback lists start with the old family, and "sans-serif" may be cached as a miss
    // from before a family was set.
    clear_match_cache();
}

const std::string& FontSystem::sans_serif_family() const { return impl_->sans_serif; }

const std::string& FontSystem::locale() const { return impl_->locale; }

std::optional<FaceId> FontSystem::match(std::string_view family, std::uint16_t weight, bool italic) {
    return impl_->match(family, weight, italic);
}

void FontSystem::clear_match_cache() {
    impl_->match_cache.clear();
    impl_->fallback_cache.clear();
}

void FontSystem::layout(std::string_view text, const TextStyle& style, LaidOutText& out) {
    layout_text(*impl_, text, style, out);
}

}  // namespace quillon_text
