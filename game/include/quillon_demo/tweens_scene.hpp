#pragma once
// The tweens scene: one square per easing, laid out six to a row and sliding back and forth
// so the curves can be compared side by side; coins (definitions marked `TweensCoin`) that
// hop when clicked; M switches the engine's reduced-motion setting.

#include "quillon_demo/actions.hpp"
#include "quillon_demo/markers.hpp"

#include <quillon_ecs/fwd.hpp>
#include <quillon_render/easing.hpp>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace quillon_demo::tweens {

/// Marks each easing square; only the spawn makes them.
struct TweensSquare {
    static constexpr std::string_view type_path = "quillon_demo::tweens::TweensSquare";
    friend bool operator==(const TweensSquare&, const TweensSquare&) = default;
};

/// The squares' sprite and the curve of the last square.
inline constexpr std::string_view SQUARE_SPRITE = "core:fx_disc";
inline constexpr std::string_view FADE_CURVE = "core:fx_fade";
/// The tween definition played on a clicked coin.
inline constexpr std::string_view COIN_PICKUP = "core:coin_pickup";
/// How far from its centre a coin takes a click, its hop and the length of one hop pass.
inline constexpr float COIN_PICK_RADIUS = 26.0f;
inline constexpr std::array<float, 2> COIN_HOP{0.0f, -28.0f};
inline constexpr double COIN_HOP_SECONDS = 0.15;
/// One pass of a square's slide, and its length.
inline constexpr double SQUARE_SECONDS = 1.6;
inline constexpr float SQUARE_TRAVEL = 110.0f;
inline constexpr std::size_t SQUARES_PER_ROW = 6;

/// Where the square of list index `index` starts, and its tint.
struct SquareLayout {
    std::array<float, 2> start;
    std::array<float, 4> tint;
};

/// The layout of square `index`: row index / 6, column index mod 6; start ((column − 2.5)
/// × 150, 100 − 44 × row); tint from t = index / 30.
SquareLayout square_layout(std::size_t index);

/// The easings of the squares: every closed-form easing in declaration order.
std::vector<quillon_render::tween::Easing> closed_form_easings();

/// Spawns the definitions marked `TweensScene`, then one square per easing (the closed
/// forms, then the fade curve when it resolves). Without the square sprite no square is
/// built. Requires `Defs`.
void spawn_tweens_scene(quillon_ecs::World& world);

/// The fixed-step system `quillon_demo::tweens::tick` (in the tweens scene only): the
/// reduced-motion switch and the coin click, also while the game clock is paused.
void tick(quillon_ecs::World& world);

}  // namespace quillon_demo::tweens
