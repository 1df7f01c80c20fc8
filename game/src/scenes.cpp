/*
 * Maps a scene to its lookup name or display text through one table indexed by the scene's value.
 * `at` throws for a value past the last row, so a new scene needs its row at the matching
 * position.
 */
#include "quillon_demo/scenes.hpp"

namespace quillon_demo::scenes {

namespace {

struct SceneNames {
    std::string_view name;
    std::string_view display;
};

// Indexed by the scene's value.
constexpr std::array<SceneNames, 13> NAMES = {{
    {"sprites", "Sprites"},
    {"city", "City"},
    {"ui", "Ui"},
    {"audio", "Audio"},
    {"saves", "Saves"},
    {"mesh3d", "Mesh3d"},
    {"collision", "Collision"},
    {"physics", "Physics"},
    {"tiles", "Tiles"},
    {"pathfind", "Pathfind"},
    {"particles", "Particles"},
    {"camera", "Camera"},
    {"tweens", "Tweens"},
}};

}  // namespace

std::string_view scene_name(Scene scene) { return NAMES.at(static_cast<std::size_t>(scene)).name; }

std::string_view scene_display_name(Scene scene) { return NAMES.at(static_cast<std::size_t>(scene)).display; }

// Matches exactly, case included, and can find just the scenes listed in USER_ORDER.
std::optional<Scene> scene_from_name(std::string_view name) {
    for (Scene scene : USER_ORDER) {
        if (scene_name(scene) == name) return scene;
    }
    return std::nullopt;
}

}  // namespace quillon_demo::scenes
