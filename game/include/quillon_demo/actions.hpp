#pragma once
// The demo's actions: every module reads its input actions through ids looked up by name
// once, while the game is built, so a missing action definition fails the build with its
// name before the first frame. Also the controls' state and their input context lists.

#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_input/mapping/action_map.hpp>
#include <quillon_input/state/input_state.hpp>
#include <quillon_render/atlas.hpp>
#include <quillon_render/error.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_demo {

using quillon_input::mapping::ActionId;

/// The id of action `name` in `map`, or "demo requires ActionDef '{}'" with the name.
quillon::Expected<ActionId, std::string> require_demo_action(const quillon_input::mapping::ActionMap& map,
                                                             std::string_view name);

/// The texture registration's handle, or its render error's display text.
quillon::Expected<quillon_render::atlas::TextureHandle, std::string> texture_or_text(
    quillon::Expected<quillon_render::atlas::TextureHandle, quillon_render::RenderError> registered);

/// The name of the controls' one-pixel white texture.
inline constexpr std::string_view SELECTION_TEXTURE = "__demo_selection";

}  // namespace quillon_demo

namespace quillon_demo::controls {

/// The eleven actions of the player controls (resource), in lookup order.
struct Actions {
    static constexpr std::string_view type_path = "quillon_demo::controls::Actions";
    ActionId move_x, move_y, zoom, reset, menu, quit, confirm, pan_x, pan_y, zoom_delta, select;
};

/// The names of `Actions`' fields' actions, in field order.
inline constexpr std::array<std::string_view, 11> ACTION_NAMES = {
    "core:move_x",  "core:move_y", "core:zoom",  "core:reset",      "core:menu",   "core:quit",
    "core:confirm", "core:pan_x",  "core:pan_y", "core:zoom_delta", "core:select",
};

/// A selection drag in world coordinates.
struct Selection {
    std::array<float, 2> start{};
    std::array<float, 2> current{};
    friend bool operator==(const Selection&, const Selection&) = default;
};

/// The controls' state (resource).
struct Controls {
    static constexpr std::string_view type_path = "quillon_demo::controls::Controls";
    /// The one-pixel white texture the selection is drawn with.
    quillon_render::atlas::TextureHandle selection_texture;
    float min_zoom = 0.25f;
    float max_zoom = 4.0f;
    /// The world point at the centre of the view.
    std::array<float, 2> camera{};
    /// Screen pixels per world unit.
    float zoom = 1.0f;
    std::optional<Selection> selection = std::nullopt;
    /// The menu is open (the menu contexts are in force).
    bool menu_open = false;
    /// The game UI holds the pointer.
    bool pointer_over_ui = false;
    /// The window title must be refreshed.
    bool title_dirty = true;
};

/// The input contexts, bottom first: gameplay, then the modal menu when `menu_open`, then global.
std::vector<quillon_input::state::SceneInputContext> setup_input_contexts(bool menu_open);

}  // namespace quillon_demo::controls

namespace quillon_demo::camera {

/// The camera scene's actions (resource).
struct CameraActions {
    static constexpr std::string_view type_path = "quillon_demo::camera::CameraActions";
    ActionId move_x, move_y, select, zoom_delta, camera_shake, camera_pixel;
};

/// A world-space rectangle: minimum corner and extent (never negative).
struct HighlightRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const HighlightRect&, const HighlightRect&) = default;
};

/// The camera scene's state (resource): the tile last picked, none at start.
struct CameraSceneState {
    static constexpr std::string_view type_path = "quillon_demo::camera::CameraSceneState";
    std::optional<HighlightRect> highlight;
};

}  // namespace quillon_demo::camera

namespace quillon_demo::sprites {
/// The sprites scene's action (resource).
struct SpritesActions {
    static constexpr std::string_view type_path = "quillon_demo::sprites::SpritesActions";
    ActionId hide;
};
}  // namespace quillon_demo::sprites

namespace quillon_demo::tweens {
/// The tweens scene's actions (resource).
struct TweensActions {
    static constexpr std::string_view type_path = "quillon_demo::tweens::TweensActions";
    ActionId select, reduced;
};
}  // namespace quillon_demo::tweens

namespace quillon_demo {

/// Looks up every demo module's actions in the map of `Input` and inserts their resources
/// (controls, camera, sprites, tweens, time controls), checks the controls' context lists
/// (the stack is the menu-closed list afterwards), registers the selection texture in the
/// render scene's assets and inserts `Controls`, then the time actions, the language
/// switch with `font_family` (text.hpp) and the game UI over the loaded `Defs`
/// (game_ui.hpp). The first failure is its text; resources inserted before it stay.
/// Requires `Input`, `RenderScene` and `Defs`.
quillon::Expected<void, std::string> register_demo_actions(quillon_ecs::World& world, std::string font_family);

}  // namespace quillon_demo
