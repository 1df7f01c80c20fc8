#pragma once
// The measured texts the UI keeps between frames: each measured text shared by the cache
// and by every layout that holds it, found by its text and by the way it was measured
// (`MeasureKey`, compared bit for bit). `measure_text` (text_measure.hpp) fills the cache;
// the frame empties it with `refresh_text_cache`.

#include "quillon_base/string_hash.hpp"

#include <quillon_render/text.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon_ui::system {

/// One measured text, shared between the cache and everyone who holds it; never changed.
struct MeasuredText {
    /// The glyph quads, relative to the text's top-left corner.
    std::vector<quillon_render::text::GlyphQuad> glyphs{};
    /// The block width: the measured width, or for aligned text the block it was aligned in.
    float width = 0.0f;
    /// max(the service's height, the line height used).
    float height = 0.0f;
    /// Distance from the top of the first line to its baseline (the ascent of one line).
    float baseline = 0.0f;
};

/// A measured text as it is held.
using SharedText = std::shared_ptr<const MeasuredText>;

/// The way a text was measured, compared bit for bit.
struct MeasureKey {
    /// FNV-1a 64 of the family name.
    std::uint64_t family_hash = 0;
    std::uint32_t font_size = 0;
    /// The wrap width's bits; 0 without one.
    std::uint32_t max_width = 0;
    std::uint32_t scale = 0;
    /// The line height used: the style's, else ceil(font size × 1.25).
    std::uint32_t line_height = 0;
    std::uint32_t letter_spacing = 0;
    /// 0 start, 1 centre, 2 end.
    std::uint8_t alignment = 0;
    std::uint8_t bold = 0;
    std::uint8_t italic = 0;
    friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
};

/// Measured texts by text and measure key.
struct TextCache {
    /// Per text, its measurements (few per text, searched in order).
    using Entries = std::vector<std::pair<MeasureKey, SharedText>>;

    std::unordered_map<std::string, Entries, quillon::StringHash, std::equal_to<>> texts{};
    /// Entries inserted since the cache was last emptied.
    std::uint64_t entry_count = 0;
    /// The text service generation the entries belong to.
    std::uint64_t generation = 0;
};

/// Entries at which the next frame starts with an empty cache.
inline constexpr std::uint64_t TEXT_CACHE_LIMIT = 4097;

/// The frame's cache check: empties the cache when it holds `TEXT_CACHE_LIMIT` entries or
/// more, or its generation differs from `generation`; then records `generation`.
void refresh_text_cache(TextCache& cache, std::uint64_t generation);

}  // namespace quillon_ui::system
