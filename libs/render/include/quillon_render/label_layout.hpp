#pragma once
// Placing the 3D labels on screen: each frame `layout_labels3d` projects every label's
// world point through the 3D camera, lays its text out with the text system (cached across
// frames) and appends one 2D sprite per glyph, placed in the 2D world through the 2D
// camera so that the text shows at the projected point at a constant pixel size.
//
// Per label, in ascending `priority` (stable): skipped silently when its position is not
// finite, the viewport has a zero side, the camera's view-projection fails, the clip w is
// at most 2^−23 (behind the eye) or a fade leaves no alpha; otherwise laid out, its glyphs
// emitted when they lie wholly inside the visible world rectangle, and counted. The first
// text layout error ends the call (sprites of earlier labels stay).

#include "quillon_render/atlas.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/camera3d.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/label3d.hpp"
#include "quillon_render/text.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon_render::label3d {

/// A laid-out label text with the key it was laid out for.
struct CachedLabelLayout {
    std::optional<float> max_width;
    std::string text;
    std::string family;
    float size = 0.0f;
    text::TextLayout layout;
};

/// Layouts kept across frames, by a hash of (text, family, size, max_width); each list
/// holds the layouts whose keys share the hash. Emptied whole when the text system has
/// evicted glyphs since the last emptying (`stamp`) or when it holds over 2048 layouts.
struct LabelCache3d {
    std::unordered_map<std::uint64_t, std::vector<CachedLabelLayout>> entries;
    /// The text system's eviction count at the last emptying.
    std::uint64_t stamp = 0;
    /// Working list of the priority sort.
    std::vector<std::uint32_t> order;
};

/// Most layouts the cache holds at the start of a call before it is emptied.
inline constexpr std::size_t MAX_CACHED_LABEL_LAYOUTS = 2048;

/// What the labels are laid out with and emitted into.
struct LabelTarget {
    text::TextSystem& text;
    atlas::TextureAtlas& atlas;
    /// Receives the glyph sprites.
    batch::SpriteDrawList& sprites;
    /// Maps screen pixels to the 2D world (applied without its validity checks).
    const batch::Camera2d& camera2d;
};

/// Places `labels` (sorted in place by priority) for `camera` over a `width` × `height`
/// viewport; the number of labels that reached glyph emission, or the first text layout
/// error.
quillon::Expected<std::size_t, RenderError> layout_labels3d(std::vector<Label3d>& labels, LabelCache3d& cache,
                                                            const mesh3d::Camera3d& camera, std::uint32_t width,
                                                            std::uint32_t height, const LabelTarget& target);

}  // namespace quillon_render::label3d
