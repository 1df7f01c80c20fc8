#pragma once
// The controls: the player's direct input. `tick` (first in the `Logic` chain) moves the
// controlled sprites, zooms and pans the view, draws the selection drag in the sprites
// scene, opens and closes the menu (switching the input contexts), resets and quits;
// `update` (in `Update`) hands the view to the renderer and refreshes the window title.
// The actions and the `Controls` state are registered with the demo's actions (actions.hpp).

#include "quillon_demo/actions.hpp"
#include "quillon_demo/scenes.hpp"

#include <quillon_core/app.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_render/batch.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillon_demo::controls {

/// Marks a sprite the player moves; `home` is where a reset puts it back.
struct Controlled {
    static constexpr std::string_view type_path = "quillon_demo::controls::Controlled";
    std::array<float, 2> home{};
    friend bool operator==(const Controlled&, const Controlled&) = default;
};

/// The window title with the menu closed and open.
inline constexpr std::string_view TITLE_MENU_CLOSED =
    "quillon M5 \xe2\x80\x94 WASD: move | RMB drag: pan | LMB drag: select | wheel: zoom | R: reset | Esc: menu | "
    "Q: quit";
inline constexpr std::string_view TITLE_MENU_OPEN =
    "quillon M5 \xe2\x80\x94 MENU | Enter/click: confirm | Esc: return | Q: quit";

/// World units per second of simulated time at full deflection.
inline constexpr float MOVE_SPEED = 240.0f;
/// Radians the controlled sprites turn per simulation tick.
inline constexpr float SPIN_PER_TICK = 0.008f;

/// The system `quillon_demo::controls::tick`, once per fixed step. A menu toggle whose
/// context switch the input refuses (a reload dropped the "menu" or "global" context) is
/// warned about and leaves the menu as it was.
void tick(quillon_ecs::World& world);

/// The system `quillon_demo::controls::update`, once per frame: the view into the render
/// scene's 2D camera and, when a refresh is pending and a window exists, the window title.
void update(quillon_ecs::World& world);

/// The tint of the selection border.
inline constexpr std::array<float, 4> SELECTION_TINT = {1.0f, 0.6f, 0.1f, 1.0f};
/// The layer the selection border is drawn on.
inline constexpr std::int32_t SELECTION_LAYER = 100;
/// The border's width in screen pixels.
inline constexpr float SELECTION_BORDER_PIXELS = 2.0f;

/// The four border quads of `controls`' selection (the selection texture tinted, centred
/// on the edges, `SELECTION_BORDER_PIXELS` wide on screen); none when the menu is open,
/// outside the sprites scene or when the selection has no positive width and height.
std::vector<quillon_render::batch::SpriteDraw> selection_border(const Controls& controls, scenes::Scene scene);

/// Adds `update` to `Update`.
void add_update_system(quillon_core::app::App& app);

}  // namespace quillon_demo::controls
