#pragma once
// The scene commands of the developer console and the demo's inspector entries.
//
//     state                 prints the current scene's display name ("Tweens")
//     state.set <scene>     queues a scene by name; it is entered at the next frame start
//
// Inspector entries: the components "Transform2d" (x, y) and "ParticleEffect" (effect,
// playing, repeat, alive, restart) and the resources "DemoState" (read only) and
// "WindowSettings" (fullscreen, vsync, msaa; msaa takes 1, 2, 4 or 8 only).

#include <quillon_debug/console.hpp>
#include <quillon_debug/inspect.hpp>

#include <span>
#include <string_view>

namespace quillon_demo::scenes {

/// Registers "state", then "state.set" with the choices `scene_names` followed by their
/// display names (as "state" prints them); the first refusal is returned at once.
quillon::Expected<void, quillon_debug::console::RegisterError> register_scene_console(
    quillon_debug::console::DevConsole& console, std::span<const std::string_view> scene_names);

/// The handler of "state": one line with the current scene's display name, or the error
/// "this world has no state of this type".
quillon_debug::console::CommandReply state_command(quillon_ecs::World& world,
                                                   const quillon_debug::console::CommandArgs& args);

/// The handler of "state.set", given a scene's name ("mesh3d") or its display name
/// ("Mesh3d"): "unknown scene '{}'" for a text that is neither, "no
/// NextState resource; call App::init_state first" without the queue; else the scene is
/// queued and the reply is empty.
quillon_debug::console::CommandReply state_set_command(quillon_ecs::World& world,
                                                       const quillon_debug::console::CommandArgs& args);

/// The four inspector entries, each replacing one of the same name (see the top of this file).
void register_transform_entry(quillon_debug::inspect::InspectRegistry& registry);
void register_particle_effect_entry(quillon_debug::inspect::InspectRegistry& registry);
void register_demo_state_entry(quillon_debug::inspect::InspectRegistry& registry);
void register_window_settings_entry(quillon_debug::inspect::InspectRegistry& registry);

}  // namespace quillon_demo::scenes
