/*
 * Turns projected map markers and line names into sprites, keeping labels off whatever has already
 * been placed. place_markers empties the rectangle index and refills it with icons and then
 * labels; place_path_labels only adds to what it finds there, so it runs after place_markers when
 * line names have to avoid that call's markers. Both share the label cache and the frame count
 * held in MapAnnotations, and both append to the sprite list of the context. The two
 * project_vector functions produce their input, in viewport pixels, from the chunks a map draws.
 */
#include "quillon_render/vector/markers.hpp"

#include <quillon_base/math.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace quillon_render::vector::markers {
namespace {

/// Rectangles covering more cells than this go to the `wide` list.
constexpr std::int64_t MAX_LISTED_CELLS = 1024;
/// Pixels beyond the viewport within which projected points are kept.
constexpr float PROJECTION_MARGIN = 32.0f;

/// floor(v / 64) saturated to 32 bits; NaN gives 0.
std::int32_t cell_of(float v) {
    // Rounds down rather than towards zero, so that negative pixels get cells of their own: with
    // 64-pixel cells, -1 falls in cell -1 and 130 in cell 2.
    const double c = std::floor(double(v) / double(GRID_CELL));
    // NaN has to leave before the clamp, which would let it through to an integer cast that is
    // undefined for it.
    if (std::isnan(c)) return 0;
    return static_cast<std::int32_t>(std::clamp(c, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

// Strict comparisons: rectangles that merely share an edge don't overlap, so a label may touch its
// neighbour's box.
bool overlaps(const PlacedRect& a, const PlacedRect& b) {
    return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}

// Cells covered by a rectangle, inclusive at both ends, so a rectangle inside a single cell counts
// as 1 and not 0.
struct CellRange {
    std::int32_t x0, x1, y0, y1;
    std::int64_t count() const { return (std::int64_t(x1) - x0 + 1) * (std::int64_t(y1) - y0 + 1); }
};

// A right or bottom edge lying exactly on a cell border also takes in the next cell: x 0 with
// width 64 gives cells 0 and 1. That costs an extra lookup but never a missed neighbour.
CellRange cells_of(const PlacedRect& r) {
    return {cell_of(r.x), cell_of(r.x + r.width), cell_of(r.y), cell_of(r.y + r.height)};
}

// From viewport pixels to the overlay's sprite coordinates; the viewport's centre lands on
// view.origin. With size 800, scale 2 and origin 100, pixel 500 becomes (500 - 400) / 2 + 100 =
// 150.
std::array<float, 2> to_sprite(const OverlayView& view, float x, float y) {
    return {(x - view.size[0] / 2.0f) / view.scale + view.origin[0],
            (y - view.size[1] / 2.0f) / view.scale + view.origin[1]};
}

// The start of both calls: a fresh cache after glyph textures went, the frame count, the trim.
void begin_call(MapAnnotations& a, const AnnotationContext& context) {
    // Cached layouts hold glyph textures, so any change in the eviction count makes the whole
    // cache unusable, not just some entries.
    if (a.seen_evictions != context.text.evictions()) {
        a.label_cache.clear();
        a.seen_evictions = context.text.evictions();
    }
    // The number of the call before this one. Entries it used survive the trim and older ones go:
    // with previous at 7, a label last used in 6 is erased. Each placing call counts as a frame of
    // its own.
    const std::uint64_t previous = a.frame;
    ++a.frame;
    if (a.label_cache.size() > LABEL_CACHE_LIMIT) {
        std::erase_if(a.label_cache, [previous](const auto& entry) { return entry.second.last_used < previous; });
    }
}

// Returns a pointer into the cache entry. Callers finish with it before the next call of
// begin_call, which may erase the entry.
quillon::Expected<const text::TextLayout*, RenderError> label_layout(MapAnnotations& a, const std::string& string,
                                                                     const AnnotationContext& context) {
    if (auto found = a.label_cache.find(string); found != a.label_cache.end()) {
        // A hit renews the stamp too; otherwise a label in constant use would look old to the
        // trim.
        found->second.last_used = a.frame;
        return &found->second.layout;
    }
    // The line height is a whole number of pixels: a font size of 13 gives 16.25, raised to 17. A
    // failed layout isn't cached, so the next call tries it again.
    auto laid = text::layout_text(
        context.text, context.atlas,
        {.text = string, .family = a.font_family, .size = a.font_size, .line_height = std::ceil(1.25f * a.font_size)});
    if (!laid) return quillon::unexpected(std::move(laid).error());
    auto [it, inserted] = a.label_cache.emplace(string, CachedLabel{std::move(laid).value(), a.frame});
    return &it->second.layout;
}

// One sprite per glyph, axis-aligned, with the text's top-left corner at pixel (x, y)
// moved onto whole pixels: glyph images are sampled texel for pixel only from quads that
// start on a pixel's edge, and lose a row or a column of their image in between.
void draw_text(const text::TextLayout& layout, float x, float y, const Rgba& color, std::int32_t layer,
               const OverlayView& view, std::vector<batch::SpriteDraw>& sprites) {
    // The corner is rounded once for the whole text and glyph offsets are added afterwards, so the
    // spacing worked out by the layout is kept.
    const std::array<float, 2> corner = to_sprite(view, std::round(x), std::round(y));
    for (const text::GlyphQuad& glyph : layout.glyphs) {
        batch::SpriteDraw sprite;
        sprite.texture = glyph.texture;
        sprite.color = color;
        // Glyph offsets and sizes are in pixels, so they need the same division by the scale that
        // to_sprite applies to positions.
        sprite.position = {corner[0] + glyph.x / view.scale, corner[1] + glyph.y / view.scale};
        sprite.size = {glyph.width / view.scale, glyph.height / view.scale};
        sprite.layer = layer;
        sprites.push_back(sprite);
    }
}

// The centre (x, y) of a glyph turned by `angle` about it, moved so that its quad starts
// on whole pixels when the turn leaves it axis-aligned (along or across the text); other
// angles resample the image anyway.
std::array<float, 2> glyph_centre(float x, float y, const text::GlyphQuad& glyph, float angle) {
    // Tolerance in radians for treating an angle as exactly along or across the text, since
    // computed angles rarely hit it to the last bit.
    constexpr float SQUARE = 1e-4f;
    const float half_turn = std::numbers::pi_v<float> / 2.0f;
    float across = glyph.width;
    float down = glyph.height;
    // After a quarter turn the glyph's height runs along x and its width along y, so the extents
    // swap before rounding.
    if (std::abs(std::abs(angle) - half_turn) < SQUARE) {
        std::swap(across, down);
    } else if (!(std::abs(angle) < SQUARE)) {
        return {x, y};
    }
    // Rounds the quad's starting edge, not its centre: a glyph 7 wide centred at 20.3 starts at
    // 16.8, moves to 17 and gets centre 20.5. Rounding the centre would put odd sizes on half
    // pixels.
    return {std::round(x - across / 2.0f) + across / 2.0f, std::round(y - down / 2.0f) + down / 2.0f};
}

/// The halo's four offsets, then the text itself.
constexpr std::array<std::array<float, 2>, 5> PASS_OFFSETS{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}}};

// A segment clipped to [0, width] × [0, height], parametrically.
std::optional<std::array<float, 4>> clip_segment(std::array<float, 2> a, std::array<float, 2> b, float width,
                                                 float height) {
    // The visible part of the segment as a parameter interval, narrowed by one axis at a time.
    // From (-50, 10) to (150, 10) in a width of 100, x gives 0.25 to 0.75, hence (0, 10) to (100,
    // 10).
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {b[0] - a[0], b[1] - a[1]};
    const float lo[2] = {0.0f, 0.0f};
    const float hi[2] = {width, height};
    for (int axis = 0; axis < 2; ++axis) {
        // Almost no movement along this axis would mean dividing by about zero. Such a segment is
        // either within the bounds for its whole length or outside them.
        if (std::abs(d[axis]) < 1e-6f) {
            if (a[axis] < lo[axis] || a[axis] > hi[axis]) return std::nullopt;
            continue;
        }
        float ta = (lo[axis] - a[axis]) / d[axis];
        float tb = (hi[axis] - a[axis]) / d[axis];
        // A segment running towards smaller coordinates meets the high bound first, so entry and
        // exit are swapped back into order.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // Equal ends are accepted, so a segment that only touches a corner gives a piece of zero
        // length.
        if (t0 > t1) return std::nullopt;
    }
    return std::array<float, 4>{a[0] + d[0] * t0, a[1] + d[1] * t0, a[0] + d[0] * t1, a[1] + d[1] * t1};
}

}  // namespace

// Two indexes are consulted because grid_insert puts a rectangle either in `wide` or in the cells,
// never in both. A rectangle listed in several cells may be tested more than once, which doesn't
// change the answer.
bool MapAnnotations::grid_overlaps(const PlacedRect& rect) const {
    for (const std::uint32_t index : wide) {
        if (overlaps(rect, placed[index])) return true;
    }
    const CellRange cells = cells_of(rect);
    if (cells.count() > MAX_LISTED_CELLS) {
        // Too many cells to visit: every placed rectangle is tested instead.
        return std::any_of(placed.begin(), placed.end(),
                           [&](const PlacedRect& other) { return overlaps(rect, other); });
    }
    // The counters are 64-bit because cell_of saturates: a 32-bit counter could never get past an
    // end equal to the largest 32-bit value.
    for (std::int64_t cy = cells.y0; cy <= cells.y1; ++cy) {
        for (std::int64_t cx = cells.x0; cx <= cells.x1; ++cx) {
            // A lookup with find keeps the query from creating empty cells.
            const auto found = grid.find({std::int32_t(cx), std::int32_t(cy)});
            if (found == grid.end()) continue;
            for (const std::uint32_t index : found->second) {
                if (overlaps(rect, placed[index])) return true;
            }
        }
    }
    return false;
}

// Cells and the `wide` list store indices into `placed`, so the index is taken before the
// rectangle is appended. Nothing is checked for overlap here; callers ask grid_overlaps first
// where it matters.
void MapAnnotations::grid_insert(const PlacedRect& rect) {
    const auto index = static_cast<std::uint32_t>(placed.size());
    placed.push_back(rect);
    const CellRange cells = cells_of(rect);
    if (cells.count() > MAX_LISTED_CELLS) {
        wide.push_back(index);
        return;
    }
    for (std::int64_t cy = cells.y0; cy <= cells.y1; ++cy) {
        for (std::int64_t cx = cells.x0; cx <= cells.x1; ++cx)
            grid[{std::int32_t(cx), std::int32_t(cy)}].push_back(index);
    }
}

// Icons and labels take two separate loops so that all icons are in the grid before the first
// label is tested; no label can then cover an icon of lower priority. If a layout fails, the
// sprites appended so far stay in the list.
quillon::Expected<AnnotationStats, RenderError> place_markers(MapAnnotations& a,
                                                              std::span<const ProjectedMarker> markers,
                                                              const OverlayView& view,
                                                              const AnnotationContext& context) {
    begin_call(a, context);
    // The cells hold indices into `placed`, so all three are emptied together; a leftover index
    // would point at the wrong rectangle or past the end. Cells are cleared but not erased, which
    // keeps their storage for the next frame.
    a.placed.clear();
    a.wide.clear();
    for (auto& [cell, indices] : a.grid) indices.clear();

    // Sorting pointers leaves the caller's span untouched. Higher priority comes first, then the
    // smaller id, so the more important label claims contested space and the result doesn't depend
    // on input order unless both are equal.
    std::vector<const ProjectedMarker*> order;
    order.reserve(markers.size());
    for (const ProjectedMarker& marker : markers) order.push_back(&marker);
    std::stable_sort(order.begin(), order.end(), [](const ProjectedMarker* x, const ProjectedMarker* y) {
        if (x->priority != y->priority) return x->priority > y->priority;
        return x->id < y->id;
    });

    AnnotationStats stats;
    // Icons first, none tested for overlap; their rectangles block labels.
    std::vector<const MarkerIcon*> icon_of(order.size(), nullptr);
    // Parallel to `order`. An entry means something only where icon_of is not null.
    std::vector<PlacedRect> icon_rect(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ProjectedMarker& marker = *order[i];
        // An index past the end and an empty slot are treated alike: the marker is counted and
        // skipped, and its label goes with it.
        if (marker.icon >= a.icons.size() || !a.icons[marker.icon]) {
            ++stats.without_icon;
            continue;
        }
        const MarkerIcon& icon = *a.icons[marker.icon];
        const PlacedRect rect{marker.x - icon.size[0] / 2.0f, marker.y - icon.size[1] / 2.0f, icon.size[0],
                              icon.size[1]};
        batch::SpriteDraw sprite;
        sprite.texture = icon.texture;
        // On whole pixels, as the labels' glyphs (draw_text).
        sprite.position = to_sprite(view, std::round(rect.x), std::round(rect.y));
        sprite.size = {rect.width / view.scale, rect.height / view.scale};
        sprite.layer = a.layer;
        context.sprites.push_back(sprite);
        // The grid gets the unrounded rectangle, which can differ from the drawn one by up to half
        // a pixel.
        a.grid_insert(rect);
        icon_of[i] = &icon;
        icon_rect[i] = rect;
        ++stats.icons;
    }
    // Labels beside their icons, in the same order.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ProjectedMarker& marker = *order[i];
        if (!icon_of[i] || !marker.text) continue;
        auto layout = label_layout(a, *marker.text, context);
        if (!layout) return quillon::unexpected(std::move(layout).error());
        const text::TextLayout& laid = **layout;
        // With a 16-pixel icon centred at x = 100 and a gap of 4, the icon ends at 108 and the
        // text starts at 112. Vertically the text is centred on the marker.
        const float left = icon_rect[i].x + icon_rect[i].width + a.label_gap;
        const float top = marker.y - laid.height / 2.0f;
        // The box includes the margin and is inserted just as it was tested, so two labels stay
        // two margins apart, while a label and an icon stay one margin apart.
        const PlacedRect test{left - a.label_margin, top - a.label_margin, laid.width + 2.0f * a.label_margin,
                              laid.height + 2.0f * a.label_margin};
        if (a.grid_overlaps(test)) {
            ++stats.rejected;
            continue;
        }
        a.grid_insert(test);
        // Four copies shifted by one pixel form the halo. Icons, halos and text use a.layer,
        // a.layer + 1 and a.layer + 2.
        if (a.halo > 0.0f) {
            for (std::size_t pass = 0; pass < 4; ++pass) {
                draw_text(laid, left + PASS_OFFSETS[pass][0], top + PASS_OFFSETS[pass][1], a.halo_color, a.layer + 1,
                          view, context.sprites);
            }
        }
        draw_text(laid, left, top, icon_of[i]->label_color.value_or(a.label_color), a.layer + 2, view, context.sprites);
        ++stats.labels;
    }
    return stats;
}

// Puts at most one label on each line, at the middle of its longest visible piece that has room.
// The rectangles of earlier calls are kept, so without a place_markers call in between they add up
// and block more and more.
quillon::Expected<AnnotationStats, RenderError> place_path_labels(MapAnnotations& a,
                                                                  std::span<const ProjectedPathLabel> labels,
                                                                  const OverlayView& view,
                                                                  const AnnotationContext& context) {
    begin_call(a, context);
    std::vector<const ProjectedPathLabel*> order;
    order.reserve(labels.size());
    for (const ProjectedPathLabel& label : labels) order.push_back(&label);
    // Ids decide who claims space first, so the outcome doesn't change with the order in which
    // chunks deliver their lines.
    std::stable_sort(order.begin(), order.end(),
                     [](const ProjectedPathLabel* x, const ProjectedPathLabel* y) { return x->id < y->id; });

    AnnotationStats stats;
    struct Piece {
        std::array<float, 4> ends;
        float length;
    };
    std::vector<Piece> pieces;
    for (const ProjectedPathLabel* label : order) {
        if (!label->text) continue;
        auto layout = label_layout(a, *label->text, context);
        if (!layout) return quillon::unexpected(std::move(layout).error());
        const text::TextLayout& laid = **layout;
        const float w = laid.width, h = laid.height;
        pieces.clear();
        // Written as i + 1 < size because size() - 1 would wrap round for a line without points.
        for (std::size_t i = 0; i + 1 < label->points.size(); ++i) {
            const auto clipped = clip_segment(label->points[i], label->points[i + 1], view.size[0], view.size[1]);
            if (!clipped) continue;
            const auto& e = *clipped;
            const float length = std::hypot(e[2] - e[0], e[3] - e[1]);
            // The text has to fit on one straight piece with a margin at both ends: a width of 80
            // and a margin of 4 need at least 88 pixels.
            if (length >= 2.0f * a.label_margin + w) pieces.push_back({e, length});
        }
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Piece& x, const Piece& y) { return x.length > y.length; });
        bool placed = false;
        for (const Piece& piece : pieces) {
            const auto& e = piece.ends;
            float angle = quillon::math::atan2(e[3] - e[1], e[2] - e[0]);
            // Text never reads upside down.
            if (std::abs(angle) > std::numbers::pi_v<float> / 2.0f) {
                // Half a turn brings the angle back within a quarter turn either way: 135 degrees
                // becomes -45. The label stays on the line and only its reading direction is
                // reversed.
                angle += angle > 0.0f ? -std::numbers::pi_v<float> : std::numbers::pi_v<float>;
            }
            const float c = quillon::math::cos(angle), s = quillon::math::sin(angle);
            const float cx = (e[0] + e[2]) / 2.0f, cy = (e[1] + e[3]) / 2.0f;
            // Half extents of the upright box around the turned text. For a text of 80 by 16,
            // half_w is 40 plus the margin at angle 0 and 8 plus the margin at a quarter turn. On
            // slanted lines this box claims more room than the glyphs fill.
            const float half_w = (h * std::abs(s) + w * std::abs(c)) / 2.0f + a.label_margin;
            const float half_h = (w * std::abs(s) + h * std::abs(c)) / 2.0f + a.label_margin;
            const PlacedRect test{cx - half_w, cy - half_h, 2.0f * half_w, 2.0f * half_h};
            if (a.grid_overlaps(test)) continue;
            a.grid_insert(test);
            // Without a halo the loop starts at pass 4, the unshifted text. The halo passes come
            // first in the sprite list.
            for (std::size_t pass = a.halo > 0.0f ? 0 : 4; pass < PASS_OFFSETS.size(); ++pass) {
                const bool halo = pass < 4;
                for (const text::GlyphQuad& glyph : laid.glyphs) {
                    // The glyph centre's offset from the middle of the text, which is then rotated
                    // and moved to the middle of the piece, so the whole text turns as one body.
                    const float dx = glyph.x + glyph.width / 2.0f - w / 2.0f;
                    const float dy = glyph.y + glyph.height / 2.0f - h / 2.0f;
                    const auto centre = glyph_centre(c * dx - s * dy + cx + PASS_OFFSETS[pass][0],
                                                     s * dx + c * dy + cy + PASS_OFFSETS[pass][1], glyph, angle);
                    batch::SpriteDraw sprite;
                    sprite.texture = glyph.texture;
                    sprite.color = halo ? a.halo_color : a.label_color;
                    sprite.position = to_sprite(view, centre[0], centre[1]);
                    sprite.size = {glyph.width / view.scale, glyph.height / view.scale};
                    // The position above is the glyph's centre, so the origin is set to the middle
                    // of the quad to match.
                    sprite.origin = {0.5f, 0.5f};
                    sprite.rotation = angle;
                    sprite.layer = a.layer + (halo ? 1 : 2);
                    context.sprites.push_back(sprite);
                }
            }
            placed = true;
            break;
        }
        // A line whose pieces are all too short counts as rejected, just like one whose places are
        // all taken.
        ++(placed ? stats.labels : stats.rejected);
    }
    return stats;
}

// The sum of origin and point is measured from the viewport's centre: (0, 0) lands in the middle.
// Rotation 0, 2 metres per pixel and a view of 800 by 600 take (100, 50) to (450, 275); y is
// subtracted because pixels count downwards.
std::array<float, 2> project_point(std::array<float, 2> origin, std::array<float, 2> point, double rotation,
                                   double meters_per_pixel, std::uint32_t width, std::uint32_t height) {
    const float x = origin[0] + point[0];
    const float y = origin[1] + point[1];
    const double c = quillon::math::cos_f64(rotation);
    const double s = quillon::math::sin_f64(rotation);
    const float z = static_cast<float>(meters_per_pixel);
    const float sx = static_cast<float>(c * x - s * y) / z;
    const float sy = static_cast<float>(s * x + c * y) / z;
    return {static_cast<float>(width) / 2.0f + sx, static_cast<float>(height) / 2.0f - sy};
}

// Lines are kept whole and unclipped, with points far outside the view included; place_path_labels
// does the clipping. Only the bounding box is tested, so a line that passes round a corner of the
// view may be kept.
std::vector<ProjectedPathLabel> project_vector_lines(const map::VectorMap& map, std::uint32_t width,
                                                     std::uint32_t height) {
    std::vector<ProjectedPathLabel> out;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (const map::ChunkDraw& draw : map.draws()) {
        for (const tessellate::PathLabel& line : draw.mesh->path_labels) {
            if (line.points.empty()) continue;
            ProjectedPathLabel projected{{}, line.text, line.id};
            projected.points.reserve(line.points.size());
            // Starting from infinities lets the first number set both ends. If all points are NaN,
            // min_x stays infinite and the test below drops the line.
            float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
            for (const auto& p : line.points) {
                const auto q =
                    project_point(draw.origin, p, map.camera.rotation, map.camera.meters_per_pixel, width, height);
                projected.points.push_back(q);
                // std::fmin and std::fmax pass over NaN.
                min_x = std::fmin(min_x, q[0]);
                max_x = std::fmax(max_x, q[0]);
                min_y = std::fmin(min_y, q[1]);
                max_y = std::fmax(max_y, q[1]);
            }
            if (min_x > w + PROJECTION_MARGIN || max_x < -PROJECTION_MARGIN || max_y < -PROJECTION_MARGIN ||
                min_y > h + PROJECTION_MARGIN) {
                continue;
            }
            out.push_back(std::move(projected));
        }
    }
    return out;
}

std::vector<ProjectedMarker> project_vector_points(const map::VectorMap& map, std::uint32_t width,
                                                   std::uint32_t height) {
    std::vector<ProjectedMarker> out;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (const map::ChunkDraw& draw : map.draws()) {
        for (const tessellate::PointLabel& label : draw.mesh->point_labels) {
            const auto q = project_point(draw.origin, label.position, map.camera.rotation, map.camera.meters_per_pixel,
                                         width, height);
            // The margin applies to the marker's point, not its icon: a width of 800 keeps x from
            // -32 to 832, so an icon centred just outside can still reach into view.
            if (q[1] > h + PROJECTION_MARGIN || q[0] > w + PROJECTION_MARGIN || q[0] < -PROJECTION_MARGIN ||
                q[1] < -PROJECTION_MARGIN) {
                continue;
            }
            out.push_back(ProjectedMarker{label.text, q[0], q[1], label.attributes.id, label.attributes.icon,
                                          label.attributes.priority});
        }
    }
    return out;
}

}  // namespace quillon_render::vector::markers
