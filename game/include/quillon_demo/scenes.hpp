#pragma once
// The demo's scenes: the values of the scene state, their names and the user order in
// which they are listed, cycled and looked up by name.

#include <quillon_ecs/type_path.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_demo::scenes {

/// One demo scene. The numbers are the scene state's values (saved with the state).
enum class Scene : std::uint8_t {
    Sprites = 0,
    City = 1,
    Ui = 2,
    Audio = 3,
    Saves = 4,
    Mesh3d = 5,
    Collision = 6,
    Physics = 7,
    Tiles = 8,
    Pathfind = 9,
    Particles = 10,
    Camera = 11,
    Tweens = 12,
};

/// The order in which scenes are listed, cycled and looked up by name.
inline constexpr std::array<Scene, 13> USER_ORDER = {
    Scene::Sprites, Scene::Collision, Scene::Physics, Scene::Tiles, Scene::Pathfind, Scene::Particles, Scene::Camera,
    Scene::Tweens,  Scene::City,      Scene::Ui,      Scene::Audio, Scene::Saves,    Scene::Mesh3d,
};

/// The lower-case name of a scene ("sprites", "city", ..., "mesh3d").
std::string_view scene_name(Scene scene);

/// The display name of a scene: its variant name ("Sprites", "City", ..., "Mesh3d").
std::string_view scene_display_name(Scene scene);

/// The scene whose name equals `name` byte for byte, trying the scenes in user order;
/// none for any other text (no trimming, no case folding; also none for "").
std::optional<Scene> scene_from_name(std::string_view name);

}  // namespace quillon_demo::scenes

/// The scene value as the state machine's type (`State<Scene>`).
template <>
struct quillon_ecs::TypePath<quillon_demo::scenes::Scene> {
    static constexpr std::string_view value = "quillon_demo::scenes::Scene";
};
