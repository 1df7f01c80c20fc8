#pragma once
// Measuring the texts the UI lays out and paints. Every text goes through `measure_text`,
// which asks the text service to shape, lay out and rasterise it once and keeps the shared
// result in a two-level cache (text, then the way it was measured), so that a caption
// measured in one frame costs a lookup in the next.
//
//     TextStyle style = make_text_style(computed, system.default_font_family, shaper, diagnostics);
//     auto text = measure_text(shaper, system.text_cache, style, "Quit", std::nullopt, scale, 0, false, false);
//     if (text) draw((*text)->glyphs);
//
// The cache is emptied only between frames (`refresh_text_cache`): when it holds more than
// 4096 entries or the text service's generation has moved on (its glyph textures changed).

#include "quillon_ui/system.hpp"
#include "quillon_ui/system/computed_style.hpp"
#include "quillon_ui/system/text_cache.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_render/text.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// The text service as the UI uses it: laying out one request, the loaded families, and a
/// counter that changes whenever laid-out glyphs become invalid.
class TextShaper {
public:
    virtual ~TextShaper() = default;
    /// Lays `request` out; the error text of the service on failure.
    virtual quillon::Expected<quillon_render::text::TextLayout, std::string> layout(
        const quillon_render::text::TextRequest& request) = 0;
    /// True when a family of exactly that name is loaded.
    virtual bool has_family(std::string_view name) const = 0;
    /// Changes when fonts or glyph textures change.
    virtual std::uint64_t generation() const = 0;
};

/// The text service of the renderer: its text system, whose glyphs go into `atlas`.
class RenderTextShaper final : public TextShaper {
public:
    RenderTextShaper(quillon_render::text::TextSystem& text, quillon_render::atlas::TextureAtlas& atlas)
        : text_(text), atlas_(atlas) {}
    quillon::Expected<quillon_render::text::TextLayout, std::string> layout(
        const quillon_render::text::TextRequest& request) override;
    bool has_family(std::string_view name) const override { return text_.has_family(name); }
    std::uint64_t generation() const override { return text_.generation(); }

private:
    quillon_render::text::TextSystem& text_;
    quillon_render::atlas::TextureAtlas& atlas_;
};

/// How one text is measured. `font_family` views the style's name or the default family
/// name, which must outlive the style.
struct TextStyle {
    std::optional<float> line_height{};
    std::string_view font_family{};
    float font_size = 16.0f;
    float letter_spacing = 0.0f;
};

/// FNV-1a 64 of `bytes` (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
std::uint64_t fnv1a64(std::string_view bytes);

/// The text style of `style`: its family when loaded, else `default_family` (an unloaded
/// family adds "font family '{}' is not loaded" to `diagnostics`), and its line height,
/// size and letter spacing.
TextStyle make_text_style(const ComputedStyle& style, std::string_view default_family, const TextShaper& shaper,
                          TextSet& diagnostics);

/// The measured `text`: from `cache`, or laid out by `shaper` (with `max_width` as wrap
/// width, `scale` raster pixels per unit) and cached. With `alignment` 1 (centre) or 2
/// (end) the text is laid out again in a block of `max_width`, or of its rounded-up width
/// without one, and reports that block's width. Failures are the service's text and are
/// not cached.
quillon::Expected<SharedText, std::string> measure_text(TextShaper& shaper, TextCache& cache, const TextStyle& style,
                                                        std::string_view text, std::optional<float> max_width,
                                                        float scale, std::uint8_t alignment, bool bold, bool italic);

}  // namespace quillon_ui::system
