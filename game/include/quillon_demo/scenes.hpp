#pragma once
// The demo's scenes: the values of the scene state, their names and the user order in
// which they are listed, cycled and looked up by name, and the UI window of each.

#include <quillon_base/format.hpp>
#include <quillon_ecs/type_path.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

/// The scene's 1-based place in `USER_ORDER` as two digits ("01" ... "13").
std::string scene_index_text(Scene scene);

/// The UI window that belongs to a scene: "core:ui_gallery" (ui), "core:ui_audio",
/// "core:ui_saves", "core:ui_viewport3d" (mesh3d), "core:ui_stagebar" for every other one.
std::string_view scene_window(Scene scene);

/// A page: a scene shown as a UI window of its own (ui, audio, saves, mesh3d) rather than a
/// 2D stage under "core:ui_stagebar".
bool is_page(Scene scene);

}  // namespace quillon_demo::scenes

/// A scene prints as its display name ("Mesh3d"), as in the state's schedule labels.
template <>
struct fmt::formatter<quillon_demo::scenes::Scene> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(quillon_demo::scenes::Scene scene, Context& context) const {
        return fmt::formatter<std::string_view>::format(quillon_demo::scenes::scene_display_name(scene), context);
    }
};

/// The scene value as the state machine's type (`State<Scene>`).
template <>
struct quillon_ecs::TypePath<quillon_demo::scenes::Scene> {
    static constexpr std::string_view value = "quillon_demo::scenes::Scene";
};
