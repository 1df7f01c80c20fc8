#pragma once
// Map markers and path labels: what the vector map's drawn chunks carry besides meshes,
// placed on screen as sprites every frame.
//
// The projection (`project_vector_points`, `project_vector_lines`) turns the drawn chunks'
// point labels and named lines into viewport pixels and drops what lies more than 32
// pixels outside. `place_markers` then starts the frame's placement: icons at the markers
// (by priority, then id) and each marker's name beside its icon; `place_path_labels` adds
// each path's name along the longest visible straight piece of the path, rotated to it and
// kept upright. Nothing placed overlaps anything placed before it in the same frame (a grid
// of 64-pixel cells answers that), and laid-out texts are cached by their string until the
// text system releases glyph textures. Icons, texts and the glyphs of paths along or across
// the screen's axes are drawn from whole pixels, so that their images are sampled texel for
// pixel and keep every row and column.
//
//     auto markers = project_vector_points(map, width, height);
//     auto paths = project_vector_lines(map, width, height);
//     place_markers(annotations, markers, view, {text, atlas, sprites});
//     place_path_labels(annotations, paths, view, {text, atlas, sprites});

#include "quillon_render/atlas.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/text.hpp"
#include "quillon_render/vector.hpp"
#include "quillon_render/vector/map.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon_render::vector::markers {

/// A marker in viewport pixels (y downwards).
struct ProjectedMarker {
    std::shared_ptr<const std::string> text;
    float x = 0.0f;
    float y = 0.0f;
    std::uint64_t id = 0;
    /// Index into the icon table.
    std::uint16_t icon = 0;
    std::int16_t priority = 0;
};

/// A named path in viewport pixels.
struct ProjectedPathLabel {
    std::vector<std::array<float, 2>> points;
    std::shared_ptr<const std::string> text;
    std::uint64_t id = 0;
};

/// How viewport pixels map to sprite coordinates: pixel p goes to ((p − size / 2) / scale
/// + origin); lengths are divided by `scale`.
struct OverlayView {
    std::array<float, 2> origin{0.0f, 0.0f};
    /// Pixels per sprite unit.
    float scale = 1.0f;
    /// The viewport's width and height in pixels.
    std::array<float, 2> size{0.0f, 0.0f};
};

/// An icon of the marker table.
struct MarkerIcon {
    atlas::TextureHandle texture;
    /// Width and height in pixels.
    std::array<float, 2> size{0.0f, 0.0f};
    /// The colour of its markers' labels; absent: the annotations' `label_color`.
    std::optional<Rgba> label_color;
};

/// A placed rectangle in pixels.
struct PlacedRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const PlacedRect&, const PlacedRect&) = default;
};

/// A laid-out label text.
struct CachedLabel {
    text::TextLayout layout;
    /// The annotations' `frame` when it was last used.
    std::uint64_t last_used = 0;
};

/// Pixels of one grid cell's side.
inline constexpr float GRID_CELL = 64.0f;
/// Entries above which the label cache drops what the previous frame did not use.
inline constexpr std::size_t LABEL_CACHE_LIMIT = 8192;

/// What the placement needs of the frame: the text system, the atlas its glyph textures
/// live in, and the sprite list the placement appends to.
struct AnnotationContext {
    text::TextSystem& text;
    atlas::TextureAtlas& atlas;
    std::vector<batch::SpriteDraw>& sprites;
};

/// The counts of one call.
struct AnnotationStats {
    std::uint32_t icons = 0;
    std::uint32_t labels = 0;
    std::uint32_t rejected = 0;
    /// Markers whose icon entry is missing or empty.
    std::uint32_t without_icon = 0;
    friend bool operator==(const AnnotationStats&, const AnnotationStats&) = default;
};

/// The state kept between frames. The caller sets the icon table and the style fields.
struct MapAnnotations {
    std::vector<std::optional<MarkerIcon>> icons;
    std::string font_family;
    /// Text size in pixels.
    float font_size = 14.0f;
    Rgba label_color{1.0f, 1.0f, 1.0f, 1.0f};
    Rgba halo_color{0.0f, 0.0f, 0.0f, 1.0f};
    /// Above 0: a one-pixel halo behind every text.
    float halo = 0.0f;
    /// Sprite layer of icons; halos use `layer` + 1, label text `layer` + 2.
    std::int32_t layer = 0;
    /// Pixels between an icon's right edge and its label.
    float label_gap = 4.0f;
    /// Pixels added on every side of a label's box for the overlap test, and at each end
    /// of a path piece.
    float label_margin = 2.0f;

    /// Everything placed this frame.
    std::vector<PlacedRect> placed;
    /// Indices into `placed` by 64-pixel cell.
    std::map<std::array<std::int32_t, 2>, std::vector<std::uint32_t>> grid;
    /// Rectangles covering too many cells to list in each; tested by every query.
    std::vector<std::uint32_t> wide;
    std::unordered_map<std::string, CachedLabel> label_cache;
    /// The text system's `evictions` the cache was built against.
    std::uint64_t seen_evictions = 0;
    /// Incremented by each of the two calls.
    std::uint64_t frame = 0;

    /// True when `rect` overlaps a placed rectangle (touching edges do not overlap).
    bool grid_overlaps(const PlacedRect& rect) const;
    /// Appends `rect` to `placed` and lists it in every cell it covers.
    void grid_insert(const PlacedRect& rect);
};

/// Starts the frame's placement and places the markers' icons and labels. A text layout
/// error ends the call (sprites appended before it stay).
quillon::Expected<AnnotationStats, RenderError> place_markers(MapAnnotations& annotations,
                                                              std::span<const ProjectedMarker> markers,
                                                              const OverlayView& view,
                                                              const AnnotationContext& context);

/// Places the path labels after the markers of the same frame (nothing is cleared).
quillon::Expected<AnnotationStats, RenderError> place_path_labels(MapAnnotations& annotations,
                                                                  std::span<const ProjectedPathLabel> labels,
                                                                  const OverlayView& view,
                                                                  const AnnotationContext& context);

/// Pixel (x, y) of chunk-local point `point` of a chunk `origin` metres from the camera, for
/// a camera rotated by `rotation` at `meters_per_pixel` and a `width` × `height` viewport.
std::array<float, 2> project_point(std::array<float, 2> origin, std::array<float, 2> point, double rotation,
                                   double meters_per_pixel, std::uint32_t width, std::uint32_t height);

/// The named lines of the map's drawn chunks in pixels; a line whose bounding box lies
/// wholly more than 32 pixels outside the viewport is dropped.
std::vector<ProjectedPathLabel> project_vector_lines(const map::VectorMap& map, std::uint32_t width,
                                                     std::uint32_t height);

/// The point labels of the map's drawn chunks in pixels; one more than 32 pixels outside
/// the viewport is dropped.
std::vector<ProjectedMarker> project_vector_points(const map::VectorMap& map, std::uint32_t width,
                                                   std::uint32_t height);

}  // namespace quillon_render::vector::markers
