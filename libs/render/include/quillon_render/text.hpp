#pragma once
// The text system: the fonts that definitions name, text laid out into glyph quads, and
// the glyph cache whose images live as small textures in the texture atlas.
//
//     TextSystem text;                                        // no fonts yet
//     load_font_file(text, vfs, FontDef{"DejaVu Sans", "fonts/DejaVuSans.ttf"}).value();
//     TextLayout laid = layout_text(text, atlas, {.text = "Score: 12", .family = "DejaVu Sans",
//                                                 .size = 16, .line_height = 20}).value();
//     for (const GlyphQuad& quad : laid.glyphs) draw(quad.texture, quad.x, quad.y, ...);
//     text.begin_frame(atlas);                                // once per presented frame
//
// Each distinct glyph (face, glyph, raster size, subpixel position, synthetic style) is
// rasterised once and registered as the texture "glyph:<n>"; later layouts reuse it. The
// cache holds up to `DEFAULT_CACHE_LIMIT` entries; `begin_frame` then trims it to three
// quarters, never dropping glyphs used since the previous frame. A content reload builds
// a fresh system and hands it to `replace`, which keeps the running resource (and its
// counters) and releases every glyph texture it held.
//
// Font files are read through the virtual file system with a bounded read, so a file
// above 32 MiB is refused without being read whole. One owner, main thread only.

#include "quillon_render/atlas.hpp"
#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>
#include <quillon_text/font_system.hpp>
#include <quillon_text/glyph_key.hpp>
#include <quillon_text/rasterizer.hpp>
#include <quillon_vfs/source.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon_render::text {

/// Largest font file accepted: 32 MiB.
inline constexpr std::uint64_t MAX_FONT_FILE_BYTES = 32ull * 1024 * 1024;
/// Longest text `layout_text` lays out: 64 KiB.
inline constexpr std::size_t MAX_TEXT_BYTES = 65536;
/// Glyph cache entries above which `begin_frame` trims.
inline constexpr std::uint64_t DEFAULT_CACHE_LIMIT = 8192;
/// Largest font size, in layout units.
inline constexpr float MAX_FONT_SIZE = 512;
/// Largest raster scale, raster pixels per layout unit.
inline constexpr float MAX_RASTER_SCALE = 16;
/// The family that stands in for "sans-serif" and is searched first for missing characters.
inline constexpr std::string_view SANS_SERIF_FAMILY = "Noto Sans";

/// A font that content provides: the family the file must hold and the file's path.
struct FontDef {
    static constexpr std::string_view type_path = "quillon_render::text::FontDef";
    std::string family;
    /// Relative path in the virtual file system.
    std::string path;
    friend bool operator==(const FontDef&, const FontDef&) = default;
};

/// `FontDef(family: "DejaVu Sans", path: "fonts/DejaVuSans.ttf")`, both fields required.
constexpr auto ron_schema(quillon_ron::Tag<FontDef>) {
    using namespace quillon_ron;
    return record<FontDef>("FontDef", field<&FontDef::family>("family"), field<&FontDef::path>("path"));
}

/// What to lay out. The views must outlive the call.
struct TextRequest {
    /// Wrap width in layout units; finite and above 0 when given. No wrapping otherwise.
    std::optional<float> width{};
    /// At most `MAX_TEXT_BYTES` bytes of UTF-8.
    std::string_view text{};
    /// A loaded family, by exact name.
    std::string_view family{};
    /// Font size in layout units: finite, above 0, at most 512.
    float size = 0;
    /// Line height in layout units: finite, above 0.
    float line_height = 0;
    /// Raster pixels per layout unit: finite, above 0, at most 16.
    float raster_scale = 1;
    /// Extra advance after each character, in layout units; finite, any sign.
    float letter_spacing = 0;
    /// Weight 700 instead of 400.
    bool bold = false;
    bool italic = false;
    /// 0: the paragraph's own start (left, or right for right-to-left text); 1: centre;
    /// 2: right; 3: left.
    std::uint8_t align = 0;
};

/// One drawn glyph: its texture and the rectangle of its image in layout units, relative
/// to the top-left corner of the text block.
struct GlyphQuad {
    atlas::TextureHandle texture;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const GlyphQuad&, const GlyphQuad&) = default;
};

/// A laid-out text: a quad per visible glyph and the block's size, in layout units.
struct TextLayout {
    std::vector<GlyphQuad> glyphs;
    /// Width of the widest line.
    float width = 0;
    /// Bottom of the last line (its top plus the line height); 0 without lines.
    float height = 0;
    /// Distance from the top of the first line to its baseline; 0 without lines.
    float baseline = 0;
};

/// A cached glyph image.
struct GlyphEntry {
    /// The glyph's texture; nothing for a glyph without pixels.
    std::optional<atlas::TextureHandle> texture;
    /// Placement of the image from the glyph's raster position (`top` upwards).
    std::int32_t left = 0;
    std::int32_t top = 0;
    /// Image size in raster pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// The frame at which a layout last used it.
    std::uint64_t last_used = 0;
};

/// Hashes glyph keys with a seed drawn once per process.
struct GlyphKeyHash {
    std::size_t operator()(const quillon_text::GlyphKey& key) const;
};

using GlyphMap = std::unordered_map<quillon_text::GlyphKey, GlyphEntry, GlyphKeyHash>;

/// The text system resource.
class TextSystem {
public:
    static constexpr std::string_view type_path = "quillon_render::text::TextSystem";

    /// No fonts; the generic sans-serif family is `SANS_SERIF_FAMILY`, the locale "en-US".
    TextSystem();
    TextSystem(TextSystem&&) noexcept = default;
    TextSystem& operator=(TextSystem&&) noexcept = default;

    /// Every family name of every face loaded so far.
    const std::set<std::string, std::less<>>& families() const { return families_; }
    /// True when a loaded face has the family `name` (exact).
    bool has_family(std::string_view name) const { return families_.find(name) != families_.end(); }
    /// The glyphs rasterised so far, by key.
    const GlyphMap& glyphs() const { return glyphs_; }
    /// Number of the next glyph texture ("glyph:<n>").
    std::uint64_t next_glyph() const { return next_glyph_; }
    /// The frame stamp, advanced by `begin_frame`.
    std::uint64_t frame() const { return frame_; }
    /// Entries above which `begin_frame` trims.
    std::uint64_t cache_limit() const { return cache_limit_; }
    /// `begin_frame` calls that removed entries plus `replace` calls. Whoever keeps laid-out
    /// text (and so glyph textures) starts over when it changes.
    std::uint64_t evictions() const { return evictions_; }
    /// The counter that changes whenever glyph textures or fonts change: `evictions`.
    std::uint64_t generation() const { return evictions_; }
    /// The font database and shaping state.
    quillon_text::FontSystem& fonts() { return fonts_; }
    /// Calls of the rasteriser so far.
    std::uint64_t rasterized() const { return rasterizer_.calls(); }

    /// Advances the frame stamp; with more than `cache_limit` entries, removes the oldest
    /// entries not used since the previous call until three quarters of the limit remain,
    /// releasing their textures (a refused release is ignored).
    void begin_frame(atlas::TextureAtlas& atlas);

    /// Takes over the fonts, shaping state and families of `fresh`; releases every glyph
    /// texture this system and `fresh` hold (refusals ignored), empties the cache and adds
    /// one to `evictions`. The frame stamp, the limit and `next_glyph` stay.
    void replace(atlas::TextureAtlas& atlas, TextSystem&& fresh);

private:
    friend quillon::Expected<void, RenderError> load_font_file(TextSystem&, const quillon_vfs::AssetSource&,
                                                               const FontDef&);
    friend quillon::Expected<TextLayout, RenderError> layout_text(TextSystem&, atlas::TextureAtlas&,
                                                                  const TextRequest&);

    /// The entry of `key`, rasterised and registered on a miss.
    quillon::Expected<const GlyphEntry*, RenderError> glyph_entry(atlas::TextureAtlas& atlas,
                                                                  const quillon_text::GlyphKey& key);
    void release_all(atlas::TextureAtlas& atlas);

    quillon_text::FontSystem fonts_;
    quillon_text::GlyphRasterizer rasterizer_;
    std::set<std::string, std::less<>> families_;
    GlyphMap glyphs_;
    std::uint64_t next_glyph_ = 0;
    std::uint64_t frame_ = 0;
    std::uint64_t cache_limit_ = DEFAULT_CACHE_LIMIT;
    std::uint64_t evictions_ = 0;
    /// Reused by every layout.
    quillon_text::LaidOutText scratch_;
};

/// Reads the font file of `def` through `source` and adds its faces. Refusals: "font '{}':
/// {}" (the read failed; path and the file system's error), "font '{}' exceeds 32 MiB",
/// "font '{}' is a {} font, not a TrueType, OpenType or WOFF font" (a font of a format
/// without sfnt tables, named as FreeType names it: "Type 1", "CFF", "BDF", "PCF", "Windows
/// FNT"), "font '{}': no usable faces" (nothing readable in it, a damaged file included) and
/// "font '{}' does not provide family '{}'; it provides '{}'" (the families of the file's
/// faces, "', '" between them) when none of this file's own faces has the family, whatever
/// was loaded before. A refused file adds nothing. A variable font adds its default instance
/// and each named instance (so bold asks for the font's own Bold, not emboldened outlines).
quillon::Expected<void, RenderError> load_font_file(TextSystem& text, const quillon_vfs::AssetSource& source,
                                                    const FontDef& def);

/// Lays `request` out: checks the sizes ("text size, line height, width, letter spacing or
/// raster scale is invalid"), the length ("text exceeds 64 KiB") and the family ("font
/// family '{}' is not loaded"), then shapes and places every line and returns a quad per
/// glyph with pixels, rasterising and registering glyphs not cached yet ("glyph bitmap has
/// unexpected size" or the atlas's refusal end it; glyphs cached before stay).
quillon::Expected<TextLayout, RenderError> layout_text(TextSystem& text, atlas::TextureAtlas& atlas,
                                                       const TextRequest& request);

}  // namespace quillon_render::text

/// Reads the text; nothing else (whether the font loads is decided when it is loaded).
template <>
struct quillon_defs::registry::DefFactory<quillon_render::text::FontDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
