#include "quillon_demo/overlays.hpp"

#include "log_targets.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/stage_view.hpp"

#include <quillon/physics_debug.hpp>
#include <quillon/window_state.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_collision/manifold.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_pathfinding/follow.hpp>
#include <quillon_pathfinding/tilemap.hpp>
#include <quillon_physics/components.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_tilemap/map.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillon_demo::overlays {

namespace {

using quillon::physics_debug::local_point_to_world;
using quillon::physics_debug::push_debug_line;
using quillon_core::color::Rgba;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Vec2;
using quillon_ecs::Entity;
using quillon_render::batch::SpriteDraw;
using quillon_render::lines::DebugLine;
using DebugLines = std::vector<DebugLine>;

constexpr std::uint8_t LINE_FLAG = 1;

// Scene overlay colours, sRGB.
constexpr Rgba FIXED_JOINT_COLOR{0.7f, 0.7f, 0.7f, 0.9f};
constexpr Rgba REVOLUTE_JOINT_COLOR{0.2f, 0.7f, 1.0f, 0.9f};
constexpr Rgba SPRING_JOINT_COLOR{1.0f, 0.6f, 0.1f, 0.9f};
constexpr Rgba ANCHOR_TICK_COLOR{1.0f, 0.3f, 1.0f, 0.9f};
constexpr float ANCHOR_TICK_HALF = 2.0f;
constexpr Rgba CONTACT_NORMAL_COLOR{1.0f, 0.9f, 0.2f, 0.9f};
constexpr float CONTACT_NORMAL_LENGTH = 8.0f;
constexpr Rgba NAV_BLOCKED_COLOR{0.9f, 0.3f, 0.3f, 0.35f};
constexpr Rgba NAV_COSTLY_COLOR{0.85f, 0.6f, 0.2f, 0.35f};
constexpr float NAV_OUTLINE_WIDTH = 1.0f;
constexpr Rgba PATH_COLOR{0.3f, 0.85f, 1.0f, 0.9f};
constexpr float PATH_WIDTH = 2.0f;
constexpr float PATH_CROSS_HALF = 6.0f;
constexpr Rgba HIGHLIGHT_COLOR{1.0f, 0.85f, 0.2f, 1.0f};
constexpr float HIGHLIGHT_WIDTH = 2.0f;

// World overlay quads: tints as stored.
constexpr float GRID_SPACING = 32.0f;
constexpr Rgba GRID_TINT{0.017f, 0.034f, 0.048f, 1.0f};
constexpr std::int32_t GRID_LAYER = -100;
constexpr float DEFAULT_SCREEN_WIDTH = 960.0f;
constexpr float DEFAULT_SCREEN_HEIGHT = 540.0f;

// The monospaced family the demo ships (mods/core, from fonts-dejavu-core).
constexpr std::string_view LABEL_FAMILY = "DejaVu Sans Mono";
constexpr float LABEL_FONT_SIZE = 12.0f;
constexpr float LABEL_LINE_HEIGHT = 15.0f;
constexpr Rgba LABEL_BOX_TINT{0.0044f, 0.0104f, 0.0159f, 1.0f};
constexpr float LABEL_BOX_X = 10.0f;
constexpr float LABEL_BOX_Y = -25.0f;
constexpr float LABEL_BOX_HEIGHT = 21.0f;
constexpr float LABEL_BOX_PADDING = 14.0f;
constexpr float LABEL_TEXT_X = 17.0f;
constexpr float LABEL_BASELINE_Y = -11.0f;
// The leader runs from the entity up to (10, −9), the box's left edge: its length and
// angle; the entity's cross shares the angle.
constexpr float LABEL_LEADER_LENGTH = 13.4536f;
constexpr float LABEL_MARK_ROTATION = -0.7328f;
constexpr float LABEL_BAR_LENGTH = 8.0f;
// The cross's bars start 4 units up and left of the entity; the far bars sit 3 units on.
constexpr float LABEL_MARK_NEAR = 4.0f;
constexpr float LABEL_MARK_FAR = 3.0f;
/// Label units kept free between a label's box and the next one to its right.
constexpr float LABEL_GAP = 6.0f;
/// What ends a name cut short to fit before the next label.
constexpr std::string_view LABEL_ELLIPSIS = "\u2026";
constexpr std::int32_t LABEL_LAYER = 50;
constexpr std::int32_t LABEL_TEXT_LAYER = 51;

constexpr Rgba SELECTION_TINT{1.0f, 0.6f, 0.1f, 1.0f};
constexpr std::int32_t SELECTION_LAYER = 100;

SpriteDraw quad(quillon_render::atlas::TextureHandle texture, const Rgba& tint, float x, float y, float width,
                float height, std::int32_t layer) {
    SpriteDraw draw;
    draw.texture = texture;
    draw.color = tint;
    draw.position = {x, y};
    draw.size = {width, height};
    draw.layer = layer;
    return draw;
}

// ---- scene overlays ------------------------------------------------------------------

const Rgba& joint_color(const quillon_physics::JointKind& kind) {
    if (std::holds_alternative<quillon_physics::Revolute>(kind)) return REVOLUTE_JOINT_COLOR;
    if (std::holds_alternative<quillon_physics::Spring>(kind)) return SPRING_JOINT_COLOR;
    return FIXED_JOINT_COLOR;
}

void draw_joints(quillon_ecs::World& world, DebugLines& lines) {
    std::vector<std::pair<Entity, quillon_physics::Joint>> joints;
    quillon_ecs::QueryState<Entity, const quillon_physics::Joint> query;
    query.for_each(world,
                   [&](Entity entity, const quillon_physics::Joint& joint) { joints.emplace_back(entity, joint); });
    for (const auto& [entity, joint] : joints) {
        const auto a = local_point_to_world(world, entity, joint.anchor_a.x, joint.anchor_a.y);
        const auto b = local_point_to_world(world, joint.other, joint.anchor_b.x, joint.anchor_b.y);
        if (!a || !b) continue;
        const Rgba color = joint_color(joint.kind);
        push_debug_line(lines, color, a->x, a->y, b->x, b->y);
        // Each body's arm, from its origin to its anchor: a pendulum's anchors meet at the
        // pivot, and its rod is the bob's arm.
        const auto origin_a = local_point_to_world(world, entity, 0.0f, 0.0f);
        const auto origin_b = local_point_to_world(world, joint.other, 0.0f, 0.0f);
        for (const auto& [origin, anchor] : {std::pair{*origin_a, *a}, std::pair{*origin_b, *b}}) {
            if (origin.x != anchor.x || origin.y != anchor.y) {
                push_debug_line(lines, color, origin.x, origin.y, anchor.x, anchor.y);
            }
        }
        for (const Vec2 p : {*a, *b}) {
            push_debug_line(lines, ANCHOR_TICK_COLOR, p.x, p.y - ANCHOR_TICK_HALF, p.x, p.y + ANCHOR_TICK_HALF);
        }
    }
}

void draw_contact_normals(const quillon_ecs::World& world, DebugLines& lines) {
    const auto* collision = world.get_resource<quillon_collision::world::CollisionWorld>();
    if (collision == nullptr) return;
    for (const auto [pair, contact] : collision->contacts) {
        if (contact.sensor) continue;
        const auto* a = collision->shape(pair.first);
        const auto* b = collision->shape(pair.second);
        if (a == nullptr || b == nullptr) continue;
        const auto manifold = quillon_collision::manifold::contact_manifold(*a, *b);
        if (!manifold) continue;
        const Vec2 n = manifold->normal;
        for (const Vec2 p : manifold->used()) {
            push_debug_line(lines, CONTACT_NORMAL_COLOR, p.x, p.y, p.x + CONTACT_NORMAL_LENGTH * n.x,
                            p.y + CONTACT_NORMAL_LENGTH * n.y);
        }
    }
}

// Every cell of the map that is not plain floor (cost 1), outlined clockwise from its
// top-left corner: blocked and off-grid cells in red, costlier cells in orange.
void draw_nav_grids(quillon_ecs::World& world, DebugLines& lines) {
    quillon_ecs::QueryState<const quillon_tilemap::map::TileMap, const quillon_pathfinding::tilemap::NavGrid,
                            const Transform2d>
        grids;
    grids.for_each(world, [&](const quillon_tilemap::map::TileMap& map,
                              const quillon_pathfinding::tilemap::NavGrid& nav, const Transform2d& transform) {
        const auto& graph = nav.graph;
        if (graph.cells.size() < std::size_t{graph.width} * graph.height) {
            quillon::panic("nav grid of {} × {} cells holds {} costs", graph.width, graph.height, graph.cells.size());
        }
        const auto geometry = map.geometry();
        const float half_w = static_cast<float>(geometry.tile[0]) * 0.5f;
        const float half_h = static_cast<float>(geometry.tile[1]) * 0.5f;
        for (std::uint32_t y = 0; y < geometry.size[1]; ++y) {
            for (std::uint32_t x = 0; x < geometry.size[0]; ++x) {
                const bool inside = x < graph.width && y < graph.height;
                const std::uint16_t cost = inside ? graph.cells[std::size_t{x} + std::size_t{y} * graph.width] : 0;
                if (cost == 1) continue;
                const auto centre = geometry.cell_center(x, y);
                if (!centre) continue;
                const Rgba& color = cost == 0 ? NAV_BLOCKED_COLOR : NAV_COSTLY_COLOR;
                const float cx = (*centre)[0] + transform.translation.x;
                const float cy = (*centre)[1] + transform.translation.y;
                const float left = cx - half_w;
                const float right = cx + half_w;
                const float top = cy - half_h;
                const float bottom = cy + half_h;
                push_debug_line_width(lines, color, left, top, right, top, NAV_OUTLINE_WIDTH);
                push_debug_line_width(lines, color, right, top, right, bottom, NAV_OUTLINE_WIDTH);
                push_debug_line_width(lines, color, right, bottom, left, bottom, NAV_OUTLINE_WIDTH);
                push_debug_line_width(lines, color, left, bottom, left, top, NAV_OUTLINE_WIDTH);
            }
        }
    });
}

// Each follower's way ahead: from the entity through the points still to reach, with a
// cross at the last point (on the entity itself once it has arrived).
void draw_paths(quillon_ecs::World& world, DebugLines& lines) {
    std::vector<Vec2> points;
    quillon_ecs::QueryState<const Transform2d, const quillon_pathfinding::follow::PathFollow> followers;
    followers.for_each(world, [&](const Transform2d& transform, const quillon_pathfinding::follow::PathFollow& follow) {
        if (follow.cursor > follow.points.size()) {
            quillon::panic("path follower at point {} of {}", follow.cursor, follow.points.size());
        }
        points.clear();
        points.push_back(transform.translation);
        points.insert(points.end(), follow.points.begin() + static_cast<std::ptrdiff_t>(follow.cursor),
                      follow.points.end());
        for (std::size_t i = 1; i < points.size(); ++i) {
            push_debug_line_width(lines, PATH_COLOR, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y,
                                  PATH_WIDTH);
        }
        const Vec2 end = points.back();
        const float h = PATH_CROSS_HALF;
        push_debug_line_width(lines, PATH_COLOR, end.x - h, end.y - h, end.x + h, end.y + h, PATH_WIDTH);
        push_debug_line_width(lines, PATH_COLOR, end.x - h, end.y + h, end.x + h, end.y - h, PATH_WIDTH);
    });
}

void draw_camera_highlight(const quillon_ecs::World& world, DebugLines& lines) {
    const auto& highlight = world.resource<camera::CameraSceneState>().highlight;
    if (!highlight) return;
    const float left = highlight->x;
    const float top = highlight->y;
    const float right = highlight->x + highlight->width;
    const float bottom = highlight->y + highlight->height;
    push_debug_line_width(lines, HIGHLIGHT_COLOR, left, top, right, top, HIGHLIGHT_WIDTH);
    push_debug_line_width(lines, HIGHLIGHT_COLOR, right, top, right, bottom, HIGHLIGHT_WIDTH);
    push_debug_line_width(lines, HIGHLIGHT_COLOR, right, bottom, left, bottom, HIGHLIGHT_WIDTH);
    push_debug_line_width(lines, HIGHLIGHT_COLOR, left, bottom, left, top, HIGHLIGHT_WIDTH);
}

// ---- world overlays ------------------------------------------------------------------

// The 2D view as the controls set it: its centre and zoom (the controls' zoom times the
// stage's fit, controls.hpp) and its size in pixels (the stage below the top bar, else the
// window, else 960 × 540).
struct ControlledView {
    std::array<float, 2> centre{};
    float zoom = 1.0f;
    std::array<float, 2> size{DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT};

    // The world coordinate nearest to `at` on the edge of a screen pixel. Glyph images are
    // sampled texel for pixel only from quads that start on whole pixels; in between, a row
    // or a column of the image is lost.
    float snap(float at, std::size_t axis) const {
        const float half = size[axis] / 2.0f;
        const float screen = (at - centre[axis]) * zoom + half;
        return centre[axis] + (std::round(screen) - half) / zoom;
    }
};

ControlledView controlled_view(const quillon_ecs::World& world, const quillon_render::RenderScene& scene,
                               const controls::Controls& controls) {
    ControlledView view;
    view.centre = controls.camera;
    view.zoom = controls.zoom * stage::content_fit(world, scene);
    if (const auto rect = stage::view_rect(world, scene)) {
        view.size = {rect->width, rect->height};
    } else if (const auto* window = world.get_resource<quillon::runtime::WindowState>()) {
        view.size = {static_cast<float>(window->width), static_cast<float>(window->height)};
    }
    return view;
}

// Lines one screen pixel wide every 32 screen pixels across the view, placed in world
// space from the view's centre and zoom so that they stay fixed on screen.
void draw_grid(const ControlledView& view, quillon_render::atlas::TextureHandle texture,
               std::vector<SpriteDraw>& sprites) {
    const auto [width, height] = view.size;
    const float zoom = view.zoom;
    const float pan_x = view.centre[0];
    const float pan_y = view.centre[1];
    const float top = (0.0f - height / 2.0f) / zoom + pan_y;
    const float left = (0.0f - width / 2.0f) / zoom + pan_x;
    for (std::uint32_t i = 0;; ++i) {
        const float s = static_cast<float>(i) * GRID_SPACING;
        if (!(s <= width)) break;
        sprites.push_back(
            quad(texture, GRID_TINT, (s - width / 2.0f) / zoom + pan_x, top, 1.0f / zoom, height / zoom, GRID_LAYER));
    }
    for (std::uint32_t i = 0;; ++i) {
        const float s = static_cast<float>(i) * GRID_SPACING;
        if (!(s <= height)) break;
        sprites.push_back(
            quad(texture, GRID_TINT, left, (s - height / 2.0f) / zoom + pan_y, width / zoom, 1.0f / zoom, GRID_LAYER));
    }
}

struct LabelEntry {
    /// The name shown: the translation its bundle stores, else `formatted`; never moved
    /// once set, as it may show the entry's own `formatted`.
    std::string_view name;
    Vec2 position;
    Rgba color;
    /// The translation of a name that is not a plain text.
    std::string formatted{};
};

void log_label_failure(quillon_ecs::World& world, const std::string& error) {
    auto* log = world.get_resource_mut<LabelFailureLog>();
    if (log == nullptr) {
        world.insert_resource(LabelFailureLog{});
        log = &world.resource_mut<LabelFailureLog>();
    }
    if (log->logged) return;
    log->logged = true;
    quillon::log::warn(CONTROLS_LOG, "{}", error);
}

// A label whose pieces are `u` world units per label unit: 1, so that labels belong to the
// world, or one screen pixel in the city, where they keep their size at every zoom.
void draw_label(const LabelEntry& entry, const quillon_render::text::TextLayout& layout, const ControlledView& view,
                float u, quillon_render::atlas::TextureHandle texture, std::vector<SpriteDraw>& sprites) {
    const float x = entry.position.x;
    const float y = entry.position.y;
    sprites.push_back(quad(texture, LABEL_BOX_TINT, x + LABEL_BOX_X * u, y + LABEL_BOX_Y * u,
                           (layout.width + LABEL_BOX_PADDING) * u, LABEL_BOX_HEIGHT * u, LABEL_LAYER));
    const auto mark = [&](float mx, float my, float width, float height) {
        SpriteDraw draw = quad(texture, entry.color, x + mx * u, y + my * u, width * u, height * u, LABEL_LAYER);
        draw.origin = {0.0f, 0.5f};
        draw.rotation = LABEL_MARK_ROTATION;
        sprites.push_back(draw);
    };
    mark(0.0f, 0.0f, LABEL_LEADER_LENGTH, 1.0f);
    mark(-LABEL_MARK_NEAR, -LABEL_MARK_NEAR, LABEL_BAR_LENGTH, 1.0f);
    mark(-LABEL_MARK_NEAR, LABEL_MARK_FAR, LABEL_BAR_LENGTH, 1.0f);
    mark(-LABEL_MARK_NEAR, -LABEL_MARK_NEAR, 1.0f, LABEL_BAR_LENGTH);
    mark(LABEL_MARK_FAR, -LABEL_MARK_NEAR, 1.0f, LABEL_BAR_LENGTH);
    // The glyphs lie on whole raster pixels of the text's top-left corner.
    const float text_x = view.snap(x + LABEL_TEXT_X * u, 0);
    const float text_y = view.snap(y + (LABEL_BASELINE_Y - layout.baseline) * u, 1);
    for (const auto& glyph : layout.glyphs) {
        sprites.push_back(quad(glyph.texture, entry.color, text_x + glyph.x * u, text_y + glyph.y * u, glyph.width * u,
                               glyph.height * u, LABEL_TEXT_LAYER));
    }
}

// For each label, the label units its box may span before the box of the next label to
// its right whose band (the boxes' height) it shares; no limit for the last of a band.
// Labels at the same place: all but the last in query order have no room.
std::vector<float> label_rooms(const std::vector<LabelEntry>& entries, float u) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].position.x < entries[b].position.x; });
    std::vector<float> rooms(entries.size(), std::numeric_limits<float>::infinity());
    for (std::size_t a = 0; a < order.size(); ++a) {
        const LabelEntry& left = entries[order[a]];
        for (std::size_t b = a + 1; b < order.size(); ++b) {
            const LabelEntry& right = entries[order[b]];
            if (!(std::fabs(right.position.y - left.position.y) < LABEL_BOX_HEIGHT * u)) continue;
            rooms[order[a]] = std::min(rooms[order[a]], (right.position.x - left.position.x) / u - LABEL_GAP);
        }
    }
    return rooms;
}

// The byte offsets after each whole code point of `text` but the last.
std::vector<std::size_t> code_point_ends(std::string_view text) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) ends.push_back(i);
    }
    return ends;
}

// The layout of a label whose box has `room` label units: the whole name when it fits,
// else its longest start that fits with an ellipsis, else none (the label is not drawn).
quillon::Expected<std::optional<quillon_render::text::TextLayout>, quillon_render::RenderError> fitted_label(
    quillon_render::text::TextSystem& text, quillon_render::atlas::TextureAtlas& atlas,
    quillon_render::text::TextRequest request, std::string_view name, float room) {
    const auto fits = [&](const quillon_render::text::TextLayout& layout) {
        return layout.width + LABEL_BOX_PADDING <= room;
    };
    request.text = name;
    auto whole = quillon_render::text::layout_text(text, atlas, request);
    if (!whole) return quillon::unexpected(std::move(whole).error());
    if (fits(*whole)) return std::optional(std::move(*whole));
    // The widths grow with the start's length: the longest start that fits, by halving.
    const std::vector<std::size_t> ends = code_point_ends(name);
    std::optional<quillon_render::text::TextLayout> best;
    std::size_t low = 0;
    std::size_t high = ends.size();
    std::string cut;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        cut.assign(name.substr(0, ends[mid]));
        cut += LABEL_ELLIPSIS;
        request.text = cut;
        auto layout = quillon_render::text::layout_text(text, atlas, request);
        if (!layout) return quillon::unexpected(std::move(layout).error());
        if (fits(*layout)) {
            best = std::move(*layout);
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return best;
}

void draw_labels(quillon_ecs::World& world, const controls::Controls& controls, const ControlledView& view,
                 quillon_render::RenderScene& scene) {
    std::vector<LabelEntry> entries;
    quillon_ecs::QueryState<const Transform2d, const DisplayName, const quillon_render::assets::SpriteVisual,
                            quillon_ecs::With<controls::Controlled>>
        labelled;
    labelled.for_each(world, [&](const Transform2d& transform, const DisplayName& name,
                                 const quillon_render::assets::SpriteVisual& visual) {
        entries.push_back(LabelEntry{.name = name.key, .position = transform.translation, .color = visual.color});
    });
    if (entries.empty()) return;
    // The names are the keys of the components until translated here; the entries do not
    // move from now on.
    auto& localization = world.resource_mut<quillon_localization::Localization>();
    for (LabelEntry& entry : entries) {
        if (const std::optional<std::string_view> plain = localization.plain_text(entry.name)) {
            entry.name = *plain;
        } else {
            entry.formatted = localization.text(entry.name);
            entry.name = entry.formatted;
        }
    }
    const float unit = scenes::current_scene(world) == scenes::Scene::City ? 1.0f / view.zoom : 1.0f;
    auto& text = world.resource_mut<quillon_render::text::TextSystem>();
    // A name runs no further than the next label: cut short, or left out where even its
    // first letter has no room (labels piled up at a far zoom).
    const std::vector<float> rooms = label_rooms(entries, unit);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const quillon_render::text::TextRequest request{
            .text = {},
            .family = LABEL_FAMILY,
            .size = LABEL_FONT_SIZE,
            .line_height = LABEL_LINE_HEIGHT,
            // Screen pixels per label unit.
            .raster_scale = std::min(view.zoom * unit, quillon_render::text::MAX_RASTER_SCALE),
        };
        auto layout = fitted_label(text, scene.assets.atlas, request, entries[i].name, rooms[i]);
        if (!layout) {
            log_label_failure(world, layout.error().to_string());
            continue;
        }
        if (*layout) draw_label(entries[i], **layout, view, unit, controls.selection_texture, scene.sprites.sprites);
    }
}

// The drag's rectangle as four edges 1/zoom thick (one screen pixel) inside its span.
void draw_selection(const controls::Controls& controls, float zoom, std::vector<SpriteDraw>& sprites) {
    if (!controls.selection) return;
    const auto& [a, b] = *controls.selection;
    const float min_x = std::fmin(a[0], b[0]);
    const float max_x = std::fmax(a[0], b[0]);
    const float min_y = std::fmin(a[1], b[1]);
    const float max_y = std::fmax(a[1], b[1]);
    const float width = max_x - min_x;
    const float height = max_y - min_y;
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    const float t = 1.0f / zoom;
    const auto texture = controls.selection_texture;
    sprites.push_back(quad(texture, SELECTION_TINT, min_x, min_y, width, t, SELECTION_LAYER));
    sprites.push_back(quad(texture, SELECTION_TINT, min_x, max_y, width, t, SELECTION_LAYER));
    sprites.push_back(quad(texture, SELECTION_TINT, min_x, min_y, t, height, SELECTION_LAYER));
    sprites.push_back(quad(texture, SELECTION_TINT, max_x, min_y, t, height, SELECTION_LAYER));
}

}  // namespace

void push_debug_line_width(std::vector<DebugLine>& lines, const Rgba& srgb, float from_x, float from_y, float to_x,
                           float to_y, float width) {
    lines.push_back(DebugLine{.from = {from_x, from_y, 0.0f},
                              .to = {to_x, to_y, 0.0f},
                              .color = quillon_core::color::srgb_to_linear_rgba(srgb),
                              .width = width,
                              .depth_mode = LINE_FLAG});
}

void draw_scene_overlay(quillon_ecs::World& world, quillon_render::RenderScene& scene) {
    auto& lines = scene.debug_lines;
    switch (scenes::current_scene(world)) {
        case scenes::Scene::Collision:
        case scenes::Scene::Tiles: quillon::physics_debug::collect_collider_debug_lines(world, lines); break;
        case scenes::Scene::Physics:
            quillon::physics_debug::collect_collider_debug_lines(world, lines);
            draw_joints(world, lines);
            draw_contact_normals(world, lines);
            break;
        case scenes::Scene::Pathfind:
            draw_nav_grids(world, lines);
            draw_paths(world, lines);
            break;
        case scenes::Scene::Camera: draw_camera_highlight(world, lines); break;
        default: break;
    }
}

void draw_world_overlays(quillon_ecs::World& world, quillon_render::RenderScene& scene) {
    const scenes::Scene current = scenes::current_scene(world);
    const auto& controls = world.resource<controls::Controls>();
    if (controls.menu_open) return;
    auto& sprites = scene.sprites.sprites;
    const ControlledView view = controlled_view(world, scene, controls);
    if (current != scenes::Scene::Mesh3d && current != scenes::Scene::Camera && current != scenes::Scene::City) {
        draw_grid(view, controls.selection_texture, sprites);
    }
    draw_labels(world, controls, view, scene);
    if (current == scenes::Scene::Sprites) draw_selection(controls, view.zoom, sprites);
}

}  // namespace quillon_demo::overlays
