#pragma once
// Collision and physics state as 2D debug lines: the outline of every collider the
// collision world knows, coloured by whether it touches another collider or is a sensor,
// and two helpers for callers' own lines (the demo draws its joints with them). Lines are
// appended to a list the caller supplies, normally the frame's 2D debug line list; the
// renderer validates and draws them. Nothing here holds state or registers anything.

#include <quillon_core/color.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_render/lines.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon::physics_debug {

/// The renderer's debug line record.
using DebugLine = quillon_render::lines::DebugLine;

/// The width of every line drawn here, and the flag they carry.
inline constexpr float LINE_WIDTH = 1.5f;
inline constexpr std::uint8_t LINE_FLAG = 1;

/// Outline colours, sRGB RGBA: a collider in any contact pair, a sensor touching nothing,
/// any other collider.
inline constexpr quillon_core::color::Rgba TOUCHING_COLOR{1.0f, 0.3f, 0.3f, 1.0f};
inline constexpr quillon_core::color::Rgba SENSOR_COLOR{1.0f, 0.8f, 0.2f, 0.9f};
inline constexpr quillon_core::color::Rgba COLLIDER_COLOR{0.3f, 0.9f, 0.4f, 0.9f};

/// Appends one line from (from_x, from_y) to (to_x, to_y), `srgb` converted to linear,
/// width 1.5, flag 1.
void push_debug_line(std::vector<DebugLine>& lines, const quillon_core::color::Rgba& srgb, float from_x, float from_y,
                     float to_x, float to_y);

/// The world position of a point in the entity's local frame, from its `Transform2d`
/// alone (translation and rotation; the scale is not applied and parents are not
/// composed). Nothing when the entity does not exist or has no `Transform2d`.
std::optional<quillon_core::transform::Vec2> local_point_to_world(const quillon_ecs::World& world,
                                                                  quillon_ecs::Entity entity, float x, float y);

/// Appends the outline of every entry of the world's `CollisionWorld`, in entity order:
/// a circle as 16 segments counter-clockwise from (c.x + r, c.y); a capsule as its two
/// side lines and two caps of 8 segments (18 lines); a polygon as its edges. Nothing
/// without a `CollisionWorld`.
void collect_collider_debug_lines(const quillon_ecs::World& world, std::vector<DebugLine>& lines);

}  // namespace quillon::physics_debug
