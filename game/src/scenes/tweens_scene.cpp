/*
 * Fills the tween demo with squares that slide back and forth, one for each easing, and makes a
 * coin hop when it is clicked. spawn_tweens_scene gathers the easings from closed_form_easings
 * plus one curve read from a definition, and places each square with square_layout. tick does
 * nothing while another scene is current; otherwise it toggles reduced motion and turns a press
 * into a search for the nearest coin. No position is stepped here: both functions attach Tween
 * components and leave the movement to the tween library.
 */
#include "quillon_demo/tweens_scene.hpp"

#include "log_targets.hpp"

#include "quillon_demo/camera_scene.hpp"
#include "quillon_demo/scene_content.hpp"
#include "quillon_demo/scene_state.hpp"

#include <quillon/content.hpp>
#include <quillon/tween.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_defs/values/curve.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_render/tween.hpp>
#include <quillon_render/tween_systems.hpp>

#include <optional>

namespace quillon_demo::tweens {

namespace {

using quillon_core::timers::Seconds;
using quillon_core::timers::TimerClock;
using quillon_core::transform::Transform2d;
using quillon_render::tween::Easing;
using quillon_render::tween::EasingKind;
using quillon_render::tween::Tween;
using quillon_render::tween::TweenTarget;

/// The key the squares' `FromDef` carries: they are built by code, not from a definition.
constexpr std::string_view SQUARE_KEY = "core:tweens_square";

}  // namespace

// Fills rows from left to right. Column offsets are taken from 2.5, so columns 0 to 5 lie evenly
// about x = 0, with column 0 at x = -375. Each row sits 44 units below the one before: row 0 at y
// = 100, row 1 at y = 56.
SquareLayout square_layout(std::size_t index) {
    const float row = static_cast<float>(index / SQUARES_PER_ROW);
    const float column = static_cast<float>(index % SQUARES_PER_ROW);
    // Moves the tint along with the index and reaches 1 at index 30. Index 15 gives t = 0.5 and a
    // tint of (0.625, 0.675, 0.8).
    const float t = static_cast<float>(index) / 30.0f;
    return {.start = {(column - 2.5f) * 150.0f, 100.0f - 44.0f * row},
            .tint = {0.35f + 0.55f * t, 0.85f - 0.35f * t, 1.0f - 0.4f * t, 0.95f}};
}

std::vector<Easing> closed_form_easings() {
    std::vector<Easing> easings;
    for (std::uint32_t kind = 0; kind < quillon_render::tween::EASING_COUNT; ++kind) {
        // A curve easing needs a definition to read, not just a kind, so spawn_tweens_scene adds
        // that one through Easing::from_curve.
        if (static_cast<EasingKind>(kind) == EasingKind::Curve) continue;
        easings.push_back(Easing::of(static_cast<EasingKind>(kind)));
    }
    return easings;
}

void spawn_tweens_scene(quillon_ecs::World& world) {
    const auto database = world.resource<quillon::content::Defs>().database;
    scenes::spawn_scene_defs(world, "TweensScene");
    const auto& index = database->index;

    auto sprite = *quillon_defs::DefRef::parse(SQUARE_SPRITE);
    // A sprite that does not resolve ends the set-up before any square is spawned, but what
    // spawn_scene_defs has made stays.
    if (!sprite.resolve(index.ids, "sprite")) {
        quillon::log::warn(TWEENS_LOG, "tweens scene: '{}' sprite def failed to resolve", SQUARE_SPRITE);
        return;
    }
    auto easings = closed_form_easings();
    auto fade = *quillon_defs::DefRef::parse(FADE_CURVE);
    // Reading the curve first shows whether it resolves. On failure only its square is missing,
    // and the others still spawn.
    if (auto read = quillon_defs::read_def_ref<quillon_defs::values::CurveDef>(fade, index, "easing"); read) {
        easings.push_back(Easing::from_curve(std::move(fade)));
    } else {
        quillon::log::warn(TWEENS_LOG, "tweens scene: '{}' unresolved: {}", FADE_CURVE, read.error().to_string());
    }

    for (std::size_t i = 0; i < easings.size(); ++i) {
        const auto layout = square_layout(i);
        Transform2d transform;
        transform.translation = {layout.start[0], layout.start[1]};
        quillon_render::assets::SpriteVisual visual;
        visual.sprite = sprite;
        visual.color = layout.tint;
        visual.scale = {1.5f, 1.5f};
        visual.layer = 8;
        Tween slide;
        // Only x differs from the start, so with yoyo and endless repeats each square runs to and
        // fro along its own row.
        slide.target = TweenTarget::translation(layout.start[0] + SQUARE_TRAVEL, layout.start[1]);
        slide.span = Seconds{SQUARE_SECONDS};
        slide.easing = easings[i];
        slide.repeat = quillon_render::tween::REPEAT_FOREVER;
        slide.yoyo = true;
        slide.clock = TimerClock::Visual;
        const auto square = world.spawn(transform, visual, slide, TweensSquare{});
        world.insert(square, quillon::content::FromDef{std::string(SQUARE_KEY)});
    }
}

void tick(quillon_ecs::World& world) {
    if (scenes::current_scene(world) != scenes::Scene::Tweens) return;
    const TweensActions actions = world.resource<TweensActions>();
    const bool over_ui = world.resource<controls::Controls>().pointer_over_ui;
    const auto& input = world.resource<quillon_input::state::Input>();
    // A press over the UI does not count as a click on the scene. The reduced-motion action below
    // skips this test, so it works wherever the pointer is.
    const bool click = !over_ui && input.action_state(actions.select).just_pressed;
    const auto pointer = input.fixed.pointer;

    if (input.action_state(actions.reduced).just_pressed) {
        auto& reduced = world.resource_mut<quillon_render::tween::ReducedMotion>();
        const bool on = !reduced.on();
        reduced.enabled = on;
        quillon::log::info(TWEENS_LOG, "reduced motion: {}", on);
    }

    if (!click || !pointer) return;
    const auto point = camera::pointer_to_world(world, pointer->x, pointer->y);
    if (!point) return;

    std::optional<quillon_ecs::Entity> chosen;
    quillon_core::transform::Vec2 chosen_at;
    float best = 0.0f;
    // Squared distances are enough to find the nearest coin. One exactly on the radius counts, and
    // on a tie the first one met stays. The tween is inserted after the loop, so the world is not
    // changed while the query walks it.
    quillon_ecs::QueryState<quillon_ecs::Entity, const Transform2d, quillon_ecs::With<TweensCoin>> coins;
    coins.for_each(world, [&](quillon_ecs::Entity coin, const Transform2d& transform) {
        const float dx = transform.translation.x - (*point)[0];
        const float dy = transform.translation.y - (*point)[1];
        const float squared = dx * dx + dy * dy;
        if (squared > COIN_PICK_RADIUS * COIN_PICK_RADIUS) return;
        if (chosen && squared >= best) return;
        chosen = coin;
        chosen_at = transform.translation;
        best = squared;
    });
    if (!chosen) return;

    Tween hop;
    // The target is counted from where the coin stood at the click, so a coin caught in mid-hop
    // aims from that point.
    hop.target = TweenTarget::translation(chosen_at.x + COIN_HOP[0], chosen_at.y + COIN_HOP[1]);
    hop.span = Seconds{COIN_HOP_SECONDS};
    hop.easing = Easing::of(EasingKind::Linear);
    hop.repeat = 1;
    hop.yoyo = true;
    hop.clock = TimerClock::Simulation;
    world.insert(*chosen, hop);
    quillon::tween::play_tween(world, *chosen, COIN_PICKUP);
}

}  // namespace quillon_demo::tweens
