/*
 * Turns text requests into textured quads and loads the fonts they use. layout_text checks the
 * request, lets the font system place the glyphs and asks glyph_entry for each one, which
 * rasterizes it on first use, registers it in the atlas and caches the result by key. Each use
 * stamps the entry with the current frame, and begin_frame, meant to run once per frame, uses the
 * stamps to evict old glyphs. The cache owns its atlas textures, so every call must be given the
 * same atlas. Quads of an earlier layout hold handles that go stale on eviction, and evictions_
 * rises whenever that may have happened.
 */
#include "quillon_render/text.hpp"

#include "factory_support.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace quillon_render::text {
namespace {

using quillon_text::GlyphImage;
using quillon_text::GlyphKey;
using quillon_text::ImageFormat;

constexpr std::string_view INVALID_PARAMETERS =
    "text size, line height, width, letter spacing or raster scale is invalid";

// The static is initialised once, so every hash in the process uses the same seed and lookups
// agree. The seed differs between runs, so hashes must not be stored or their order relied on.
std::uint64_t process_hash_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    return seed;
}

bool finite_positive(float value) { return std::isfinite(value) && value > 0; }

// Letter spacing only has to be finite and may be zero or negative; an absent width is accepted.
// Since size is above zero here, layout_text can divide by it, and likewise by the raster scale.
bool parameters_valid(const TextRequest& request) {
    return finite_positive(request.size) && request.size <= MAX_FONT_SIZE && finite_positive(request.line_height) &&
           std::isfinite(request.letter_spacing) && (!request.width || finite_positive(*request.width)) &&
           finite_positive(request.raster_scale) && request.raster_scale <= MAX_RASTER_SCALE;
}

quillon_text::Align engine_align(std::uint8_t code) {
    switch (code) {
        case 1: return quillon_text::Align::Center;
        case 2: return quillon_text::Align::Right;
        case 3: return quillon_text::Align::Left;
        // Code 0 and unknown codes leave the alignment to the text engine.
        default: return quillon_text::Align::Default;
    }
}

/// The image as RGBA8: coverage becomes white with that alpha, subpixel coverage white with
/// the mean of the three, colour is copied.
quillon::Bytes to_rgba(const GlyphImage& image) {
    quillon::Bytes out;
    switch (image.format) {
        case ImageFormat::Mask:
            out.reserve(image.data.size() * 4);
            for (const std::uint8_t coverage : image.data) out.insert(out.end(), {255, 255, 255, coverage});
            break;
        case ImageFormat::SubpixelMask:
            out.reserve(image.data.size() / 3 * 4);
            // The bounds test needs three whole bytes, so an incomplete triple at the end is
            // ignored. Coverage 90, 120, 150 sums to 360 and gives alpha 120.
            for (std::size_t i = 0; i + 2 < image.data.size(); i += 3) {
                const unsigned sum = image.data[i] + image.data[i + 1] + image.data[i + 2];
                out.insert(out.end(), {255, 255, 255, static_cast<std::uint8_t>(sum / 3)});
            }
            break;
        case ImageFormat::Color: out = image.data; break;
    }
    return out;
}

}  // namespace

std::size_t GlyphKeyHash::operator()(const GlyphKey& key) const { return key.hash(process_hash_seed()); }

TextSystem::TextSystem() : fonts_("en-US") { fonts_.set_sans_serif_family(std::string(SANS_SERIF_FAMILY)); }

// Starts a new frame and trims the cache once it is over its limit. A limit of 4000 trims towards
// 3000, which leaves room for new glyphs before the next sweep.
void TextSystem::begin_frame(atlas::TextureAtlas& atlas) {
    ++frame_;
    if (glyphs_.size() <= cache_limit_) return;
    const std::uint64_t target = cache_limit_ * 3 / 4;

    // Entries not used since the previous call, oldest first.
    std::vector<std::pair<std::uint64_t, GlyphKey>> candidates;
    for (const auto& [key, entry] : glyphs_) {
        // frame_ has already advanced: in frame 10 an entry last used in frame 9 is kept and one
        // from frame 8 is a candidate. Glyphs of the previous frame thus survive even if the cache
        // stays over its limit.
        if (entry.last_used + 1 < frame_) candidates.emplace_back(entry.last_used, key);
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool removed = false;
    // The sweep walks copied keys, because erasing while iterating over the map would invalidate
    // the iterator in use.
    for (const auto& [stamp, key] : candidates) {
        if (glyphs_.size() <= target) break;
        // The lookup cannot miss: each key was taken from this map once and is erased once.
        auto it = glyphs_.find(key);
        // Blank glyphs have no texture. A failed release is ignored, as the entry goes away either
        // way.
        if (it->second.texture) (void)atlas.release_texture(*it->second.texture);
        glyphs_.erase(it);
        removed = true;
    }
    // Counts sweeps that removed something, not single glyphs.
    if (removed) ++evictions_;
}

// Leaves evictions_ alone, so a caller that needs the change noticed raises it, as replace does.
// Pointers from glyph_entry are invalid afterwards.
void TextSystem::release_all(atlas::TextureAtlas& atlas) {
    for (const auto& [key, entry] : glyphs_) {
        if (entry.texture) (void)atlas.release_texture(*entry.texture);
    }
    glyphs_.clear();
}

// Takes over the fonts, rasterizer and families of another system while the counters and the cache
// limit stay this system's own. The cached glyphs must go, because their keys are resolved against
// fonts_ and would name glyphs of the old fonts.
void TextSystem::replace(atlas::TextureAtlas& atlas, TextSystem&& fresh) {
    release_all(atlas);
    ++evictions_;
    // A fresh system normally holds no glyphs; any it does hold would otherwise stay in the
    // atlas with nobody left to release them.
    fresh.release_all(atlas);
    fonts_ = std::move(fresh.fonts_);
    rasterizer_ = std::move(fresh.rasterizer_);
    families_ = std::move(fresh.families_);
}

// The result points into the cache, so use it before anything can evict the entry.
quillon::Expected<const GlyphEntry*, RenderError> TextSystem::glyph_entry(atlas::TextureAtlas& atlas,
                                                                          const GlyphKey& key) {
    if (auto it = glyphs_.find(key); it != glyphs_.end()) {
        // Renewing the stamp protects the glyph from the next sweep.
        it->second.last_used = frame_;
        return &it->second;
    }
    GlyphEntry entry;
    entry.last_used = frame_;
    std::optional<GlyphImage> image = rasterizer_.rasterize(fonts_, key);
    // A glyph without an image, such as a space, is cached without a texture, so it is not
    // rasterized again at each use.
    if (image && image->width > 0 && image->height > 0) {
        // The name must be new each time, since register_texture overwrites the texture of a name
        // it already knows.
        const std::string name = fmt::format("glyph:{}", next_glyph_);
        const std::uint32_t limit = atlas.config().max_image_side();
        quillon::Bytes pixels;
        if (image->width <= limit && image->height <= limit) {
            // Larger images are refused by the atlas; they are not converted first.
            pixels = to_rgba(*image);
            if (pixels.size() != std::size_t{image->width} * image->height * 4) {
                return quillon::unexpected(RenderError::message("glyph bitmap has unexpected size"));
            }
        }
        auto handle = atlas.register_texture(name, image->width, image->height, std::move(pixels));
        // Nothing is cached on failure, so the next request for this glyph tries again.
        if (!handle) return quillon::unexpected(std::move(handle).error());
        ++next_glyph_;
        entry.texture = *handle;
        entry.left = image->left;
        entry.top = image->top;
        entry.width = image->width;
        entry.height = image->height;
    }
    return &glyphs_.emplace(key, entry).first->second;
}

quillon::Expected<void, RenderError> load_font_file(TextSystem& text, const quillon_vfs::AssetSource& source,
                                                    const FontDef& def) {
    // An oversized file is refused from its size, before any of it is read.
    auto bytes = source.read_limited(def.path, MAX_FONT_FILE_BYTES);
    if (!bytes && bytes.error().kind == quillon_vfs::IoErrorKind::FileTooLarge) {
        return quillon::unexpected(RenderError::message(fmt::format("font '{}' exceeds 32 MiB", def.path)));
    }
    if (!bytes) {
        return quillon::unexpected(RenderError::message(fmt::format("font '{}': {}", def.path, bytes.error())));
    }
    // The family is checked against this file's own faces before any is registered, so
    // that the answer does not depend on what was loaded before, and a refused file
    // leaves nothing behind.
    const std::vector<quillon_text::FaceInfo> found = text.fonts_.inspect_font_data(*bytes);
    if (found.empty()) {
        // No readable face was found; if the data is at least a recognised format, the message
        // names it.
        if (const auto format = text.fonts_.unread_font_format(*bytes)) {
            return quillon::unexpected(RenderError::message(
                fmt::format("font '{}' is a {} font, not a TrueType, OpenType or WOFF font", def.path, *format)));
        }
        return quillon::unexpected(RenderError::message(fmt::format("font '{}': no usable faces", def.path)));
    }
    // One face with a matching name is enough, and any of its family names counts. The comparison
    // is exact, including case.
    const bool provides_family = std::any_of(found.begin(), found.end(), [&](const quillon_text::FaceInfo& face) {
        return std::find(face.families.begin(), face.families.end(), def.family) != face.families.end();
    });
    if (!provides_family) {
        // What the file does provide: each face's first family name (its typographic one),
        // each once, in file order.
        std::vector<std::string> provided;
        for (const quillon_text::FaceInfo& face : found) {
            if (!face.families.empty() &&
                std::find(provided.begin(), provided.end(), face.families.front()) == provided.end()) {
                provided.push_back(face.families.front());
            }
        }
        return quillon::unexpected(
            RenderError::message(fmt::format("font '{}' does not provide family '{}'; it provides '{}'", def.path,
                                             def.family, fmt::join(provided, "', '"))));
    }
    // Matches cached earlier were made without the new faces, so they are dropped before the load.
    text.fonts_.clear_match_cache();
    const std::vector<quillon_text::FaceId> faces = text.fonts_.load_font_data(std::move(bytes).value());
    for (const quillon_text::FaceId face : faces) {
        // Records every family name of the loaded faces, not just def.family, so one file can make
        // several families available.
        for (const std::string& family : text.fonts_.face(face).families) text.families_.insert(family);
    }
    return {};
}

// Lays out the text in the request's units while glyphs are rasterized raster_scale times larger;
// the quads are divided back at the end. An error on any glyph fails the whole layout, but glyphs
// cached before it stay cached.
quillon::Expected<TextLayout, RenderError> layout_text(TextSystem& text, atlas::TextureAtlas& atlas,
                                                       const TextRequest& request) {
    if (!parameters_valid(request)) return quillon::unexpected(RenderError::message(INVALID_PARAMETERS));
    if (request.text.size() > MAX_TEXT_BYTES) return quillon::unexpected(RenderError::message("text exceeds 64 KiB"));
    // An unknown family is an error here, not a silent change to another font.
    if (!text.has_family(request.family)) {
        return quillon::unexpected(RenderError::message(fmt::format("font family '{}' is not loaded", request.family)));
    }

    // The engine takes letter spacing as a fraction of the font size: 2 at size 16 becomes 0.125.
    const quillon_text::TextStyle style{
        .family = request.family,
        .font_size = request.size,
        .line_height = request.line_height,
        .width = request.width,
        .weight = static_cast<std::uint16_t>(request.bold ? 700 : 400),
        .italic = request.italic,
        .letter_spacing = request.letter_spacing == 0 ? 0 : request.letter_spacing / request.size,
        .align = engine_align(request.align),
    };
    // The scratch result is shared by all layouts of this TextSystem and reused, so two layouts
    // must not run on it at the same time.
    quillon_text::LaidOutText& laid = text.scratch_;
    text.fonts_.layout(request.text, style, laid);

    TextLayout out;
    out.glyphs.reserve(laid.glyphs.size());
    const float scale = request.raster_scale;
    for (std::size_t l = 0; l < laid.lines.size(); ++l) {
        const quillon_text::LayoutLine& line = laid.lines[l];
        if (l == 0) out.baseline = line.baseline;
        out.width = std::max(out.width, line.width);
        // Height counts the requested line height below each line's top: lines at 0 and 20 with
        // height 20 give 40. Without lines the defaults of TextLayout remain.
        out.height = std::max(out.height, line.top + request.line_height);
        for (const quillon_text::LayoutGlyph& glyph : laid.line_glyphs(line)) {
            const quillon_text::RasterGlyph at = quillon_text::raster_position(glyph, line.top + line.baseline, scale);
            auto entry = text.glyph_entry(atlas, at.key);
            if (!entry) return quillon::unexpected(std::move(entry).error());
            const GlyphEntry& cached = **entry;
            if (!cached.texture) continue;
            // Left is added and top subtracted, because top is measured upwards from the baseline.
            // With scale 2, x 40 and left 2 give 21, y 50 and top 24 give 13, and a bitmap 18 wide
            // gives a quad 9 wide.
            out.glyphs.push_back(GlyphQuad{
                .texture = *cached.texture,
                .x = static_cast<float>(at.x + cached.left) / scale,
                .y = static_cast<float>(at.y - cached.top) / scale,
                .width = static_cast<float>(cached.width) / scale,
                .height = static_cast<float>(cached.height) / scale,
            });
        }
    }
    return out;
}

}  // namespace quillon_render::text

namespace quillon_defs::registry {

// The definition is read from the entry alone, so the reference context goes unused.
FactoryResult DefFactory<quillon_render::text::FontDef>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::text::FontDef>(entry);
}

}  // namespace quillon_defs::registry
