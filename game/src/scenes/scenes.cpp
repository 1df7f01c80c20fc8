/*
 * Gives each scene its names, its place in the user order and its interface window. The name table
 * is indexed by the enum value, so the two must change together.
 */
#include "quillon_demo/scenes.hpp"

#include <algorithm>

#include <fmt/format.h>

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

// at() throws for a value past the table's 13 entries instead of reading beyond it.
std::string_view scene_name(Scene scene) { return NAMES.at(static_cast<std::size_t>(scene)).name; }

std::string_view scene_display_name(Scene scene) { return NAMES.at(static_cast<std::size_t>(scene)).display; }

// Matches the lower-case name exactly, so "city" is found and "City" is not. Scenes outside
// USER_ORDER are not found.
std::optional<Scene> scene_from_name(std::string_view name) {
    for (Scene scene : USER_ORDER) {
        if (scene_name(scene) == name) return scene;
    }
    return std::nullopt;
}

std::string scene_index_text(Scene scene) {
    const auto* place = std::find(USER_ORDER.begin(), USER_ORDER.end(), scene);
    // A scene outside the order falls back to index 0 and so reads "01", like the first one.
    const auto index = place == USER_ORDER.end() ? 0 : place - USER_ORDER.begin();
    return fmt::format("{:02}", index + 1);
}

std::string_view scene_window(Scene scene) {
    switch (scene) {
        case Scene::Ui: return "core:ui_gallery";
        case Scene::Audio: return "core:ui_audio";
        case Scene::Saves: return "core:ui_saves";
        case Scene::Mesh3d: return "core:ui_viewport3d";
        default: return "core:ui_stagebar";
    }
}

// True for Ui, Audio, Saves and Mesh3d, which have windows of their own; Sprites stands for the
// shared stage bar.
bool is_page(Scene scene) { return scene_window(scene) != scene_window(Scene::Sprites); }

}  // namespace quillon_demo::scenes
