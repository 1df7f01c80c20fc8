/*
 * Names the log targets as compile-time string views. DEMO_LOG is the bare root, and the other
 * names extend it with "::" and a part of the demo. Being inline, each constant is one object
 * shared by the sources that include it.
 */
#pragma once

// The log targets of the demo's sources.

#include <string_view>

namespace quillon_demo {

inline constexpr std::string_view COLLISION_LOG = "quillon_demo::collision";
inline constexpr std::string_view CONTROLS_LOG = "quillon_demo::controls";
inline constexpr std::string_view DEMO_LOG = "quillon_demo";
inline constexpr std::string_view MESH3D_LOG = "quillon_demo::mesh3d";
inline constexpr std::string_view PATHFIND_LOG = "quillon_demo::pathfind";
inline constexpr std::string_view SCENES_LOG = "quillon_demo::scenes";
inline constexpr std::string_view SCRIPTING_LOG = "quillon_demo::scripting";
inline constexpr std::string_view SPRITES_LOG = "quillon_demo::sprites";
inline constexpr std::string_view TWEENS_LOG = "quillon_demo::tweens";

}  // namespace quillon_demo
