#pragma once
// The controls: the player's direct input. `tick` (first in the `Logic` chain) moves the
// controlled sprites, zooms and pans the view, follows the selection drag in the sprites
// scene (overlays.hpp draws it), opens and closes the menu (switching the input
// contexts), resets and quits; `update` (in `Update`) hands the view to the renderer and
// refreshes the window title.
// The actions and the `Controls` state are registered with the demo's actions (actions.hpp).

#include "quillon_demo/actions.hpp"
#include "quillon_demo/scenes.hpp"

#include <quillon_core/app.hpp>
#include <quillon_ecs/fwd.hpp>

#include <array>
#include <string_view>

namespace quillon_demo::controls {

/// Marks a sprite the player moves; `home` is where a reset puts it back.
struct Controlled {
    static constexpr std::string_view type_path = "quillon_demo::controls::Controlled";
    std::array<float, 2> home{};
    friend bool operator==(const Controlled&, const Controlled&) = default;
};

/// World units per second of simulated time at full deflection.
inline constexpr float MOVE_SPEED = 240.0f;
/// The sprite scale of the controlled sprites. In the city, a map seen from 0.1 to 50
/// pixels per world unit, they are pins instead: their scale and speed are divided by the
/// zoom so that they keep the size and speed on screen they have at zoom 1.
inline constexpr float CONTROLLED_SPRITE_SCALE = 4.0f;
/// Radians the controlled sprites turn per simulation tick.
inline constexpr float SPIN_PER_TICK = 0.008f;

/// The world point under window pixel (x, y) in the view the controls set: centred on
/// `camera` at `zoom` times the stage's fit, over the stage below the top bar when the
/// render scene has one (stage_view.hpp), else the window, else 960 × 540.
std::array<float, 2> screen_to_world(const quillon_ecs::World& world, const Controls& controls, float x, float y);

/// The window pixel where world point (x, y) shows in that view (the inverse).
std::array<float, 2> world_to_screen(const quillon_ecs::World& world, const Controls& controls, float x, float y);

/// Opens or closes the menu as Esc does (switching the input contexts); nothing when it is
/// so already or the input refuses the switch.
void set_menu_open(quillon_ecs::World& world, bool open);

/// The system `quillon_demo::controls::tick`, once per fixed step. A menu toggle whose
/// context switch the input refuses (a reload dropped the "menu" or "global" context) is
/// warned about and leaves the menu as it was.
void tick(quillon_ecs::World& world);

/// The system `quillon_demo::controls::update`, once per frame: the view into the render
/// scene's 2D camera; when a title refresh is pending, the render frame writes the title again.
void update(quillon_ecs::World& world);

/// Adds `update` to `Update`.
void add_update_system(quillon_core::app::App& app);

}  // namespace quillon_demo::controls
