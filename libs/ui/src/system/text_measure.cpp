/*
 * Measures text through a shaper and keeps the results for reuse. make_text_style reduces a
 * computed style to what shaping needs, and measure_text looks in the cache, shapes on a miss and
 * stores the shared result. Cached measurements are grouped by text, then told apart by a key of
 * every other input that affects the layout. Shaping errors are returned and not cached.
 */
#include "quillon_ui/system/text_measure.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>

namespace quillon_ui::system {

using quillon_render::text::TextLayout;
using quillon_render::text::TextRequest;

quillon::Expected<TextLayout, std::string> RenderTextShaper::layout(const TextRequest& request) {
    auto laid = quillon_render::text::layout_text(text_, atlas_, request);
    if (!laid) return quillon::unexpected(laid.error().to_string());
    return std::move(laid).value();
}

// FNV-1a over the bytes: xor first, then multiply. The cast to unsigned char keeps bytes from 0x80
// up from being sign-extended into the upper bits.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

TextStyle make_text_style(const ComputedStyle& style, std::string_view default_family, const TextShaper& shaper,
                          TextSet& diagnostics) {
    TextStyle text;
    text.font_family = default_family;
    if (style.font_family) {
        if (shaper.has_family(*style.font_family)) {
            text.font_family = *style.font_family;
        } else {
            std::string message = fmt::format("font family '{}' is not loaded", *style.font_family);
            // The set keeps one message per missing family, however often the style is resolved;
            // the text falls back to the default family.
            if (!diagnostics.contains(message)) diagnostics.insert(std::move(message));
        }
    }
    text.line_height = style.line_height;
    text.font_size = style.font_size;
    text.letter_spacing = style.letter_spacing;
    return text;
}

quillon::Expected<SharedText, std::string> measure_text(TextShaper& shaper, TextCache& cache, const TextStyle& style,
                                                        std::string_view text, std::optional<float> max_width,
                                                        float scale, std::uint8_t alignment, bool bold, bool italic) {
    // Without a set line height, 1.25 times the font size is rounded up: size 13 gives 16.25,
    // hence 17.
    const float line_height = style.line_height ? *style.line_height : std::ceil(style.font_size * 1.25f);
    // Floats enter the key as their bit patterns, so sizes match only when exactly equal. A new
    // input that changes the layout must be added here, or texts would share wrong measurements.
    const MeasureKey key{
        .family_hash = fnv1a64(style.font_family),
        .font_size = std::bit_cast<std::uint32_t>(style.font_size),
        .max_width = max_width ? std::bit_cast<std::uint32_t>(*max_width) : 0u,
        .scale = std::bit_cast<std::uint32_t>(scale),
        .line_height = std::bit_cast<std::uint32_t>(line_height),
        .letter_spacing = std::bit_cast<std::uint32_t>(style.letter_spacing),
        .alignment = alignment,
        .bold = static_cast<std::uint8_t>(bold),
        .italic = static_cast<std::uint8_t>(italic),
    };
    auto entry = cache.texts.find(text);
    if (entry != cache.texts.end()) {
        for (const auto& [cached_key, measured] : entry->second) {
            if (cached_key == key) return measured;
        }
    }

    TextRequest request{
        .width = max_width,
        .text = text,
        .family = style.font_family,
        .size = style.font_size,
        .line_height = line_height,
        .raster_scale = scale,
        .letter_spacing = style.letter_spacing,
        .bold = bold,
        .italic = italic,
        .align = 0,
    };
    // This first pass is unaligned, because aligning without a maximum width needs the text's
    // natural width.
    auto laid = shaper.layout(request);
    if (!laid) return quillon::unexpected(std::move(laid).error());
    float width = laid->width;
    if (alignment != 0) {
        // The second pass aligns within this block, which also becomes the reported width: a
        // natural width of 47.3 gives 48, while a maximum of 200 gives 200 even for short text.
        const float block = max_width ? *max_width : std::ceil(laid->width);
        // Only the shaping request is raised to at least 1; the reported width stays the block's
        // own.
        request.width = std::max(block, 1.0f);
        request.align = alignment;
        laid = shaper.layout(request);
        if (!laid) return quillon::unexpected(std::move(laid).error());
        width = block;
    }
    auto measured = std::make_shared<MeasuredText>();
    measured->glyphs = std::move(laid->glyphs);
    measured->width = width;
    measured->height = std::isnan(line_height) ? laid->height : std::max(laid->height, line_height);
    measured->baseline = laid->baseline;

    if (entry == cache.texts.end()) entry = cache.texts.emplace(std::string(text), TextCache::Entries{}).first;
    SharedText shared = std::move(measured);
    bool replaced = false;
    for (auto& [cached_key, cached] : entry->second) {
        if (cached_key == key) {
            cached = shared;
            replaced = true;
        }
    }
    if (!replaced) entry->second.emplace_back(key, shared);
    // Counts measurements, not distinct texts; refresh_text_cache compares this with its limit.
    cache.entry_count += 1;
    return shared;
}

}  // namespace quillon_ui::system
