#pragma once
// The tween systems. `advance_tweens` runs once per fixed step (`FixedUpdate`, set
// `Movement`) and advances tweens on the `ticks` and `game` clocks; `advance_visual_tweens`
// runs once per presented frame (`Update`, set `Early`) and advances those on the `visual`
// clock. Each takes the render scene out for its pass (its curves serve the `curve`
// easings), steps every `Tween`, `TweenSequence` and `TweenGroup`, puts the scene back,
// removes the tween components of the entities that finished and triggers one
// `TweenFinished` per finish in ascending entity order. The visual system then propagates
// the 2D transforms once when a step wrote one, so that the frame draws them.
//
// One step, in clock units of its clock (ticks, game ticks, frames, or nanoseconds of real
// time for a visual tween whose span is in seconds):
//
//     start    the first step sets total = span, delay_total = delay and start = now
//     delay    nothing is written until now - start reaches delay_total
//     latch    the start value is `from` (same kind), else the entity's current value
//     cycles   active = now - start - delay_total; cycle = active / total; p = rest / total
//     write    latched → target by the easing of p (1 - p in odd cycles of a yoyo)
//     finish   after repeat + 1 cycles the end value is written and the step reports it
//
// With `ReducedMotion` on, a visual tween ends at once, in its delay too.

#include "quillon_render/asset_defs.hpp"
#include "quillon_render/easing.hpp"
#include "quillon_render/tween.hpp"

#include <quillon_core/timers.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_ecs {
class World;
}

namespace quillon_render::tween {

/// Triggered to the world's observers once per finished tween, sequence or group.
struct TweenFinished {
    static constexpr std::string_view type_path = "quillon_render::tween::TweenFinished";
    quillon_ecs::Entity entity;
    friend bool operator==(const TweenFinished&, const TweenFinished&) = default;
};

/// Whether visual tweens jump to their end: unset, on or off. Only on reduces motion.
struct ReducedMotion {
    static constexpr std::string_view type_path = "quillon_render::tween::ReducedMotion";
    std::optional<bool> enabled;
    /// True when set on.
    bool on() const { return enabled.value_or(false); }
};

/// The tween systems' cached queries; created empty by the first run of either system.
struct TweenScan {
    static constexpr std::string_view type_path = "quillon_render::tween::TweenScan";
    template <typename Holder>
    using Scan = quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::Mut<Holder>,
                                         quillon_ecs::Opt<quillon_ecs::Mut<quillon_core::transform::Transform2d>>,
                                         quillon_ecs::Opt<quillon_ecs::Mut<assets::SpriteVisual>>>;
    Scan<Tween> tweens;
    Scan<TweenSequence> sequences;
    Scan<TweenGroup> groups;
};

/// The clock readings of one run and the lengths that convert seconds into clock units.
struct TweenTime {
    /// Simulation tick, game tick (with `GameTime`), frame counter, real time in nanoseconds.
    quillon_core::timers::ClockReadings readings;
    /// The fixed step in seconds.
    double fixed_step_seconds = 0.0;
    /// Game seconds of one game tick in the clock's current mode (with `GameClock`).
    std::optional<double> game_tick_seconds;
};

/// The entity's current value of `kind`, or nothing when it lacks the component.
std::optional<TweenTarget> read_tween_target(TargetKind kind, const quillon_core::transform::Transform2d* transform,
                                             const assets::SpriteVisual* visual);

/// Writes `value` by its kind (`alpha` touches only the colour's fourth channel); true
/// only when it wrote a `Transform2d` field. Without the component it writes nothing.
bool write_tween_target(const TweenTarget& value, quillon_core::transform::Transform2d* transform,
                        assets::SpriteVisual* visual);

/// Writes the tween's end value: the target, or the start value when a yoyo tween's last
/// cycle ran backwards (odd `repeat`, not without end). Latches first when it has not;
/// true when it wrote a `Transform2d` field.
bool finish_tween(Tween& tween, quillon_core::transform::Transform2d* transform, assets::SpriteVisual* visual);

/// Advances `tween` to the reading of its clock; true when it finished (its end value is
/// then written). Raises `transform_written` when it wrote a transform field, or finished
/// a tween of a transform kind. A `game` tween without a game tick uses the simulation
/// tick and logs "a Game-clock tween ran without GameClock; sim ticks used" once per
/// process (warning, target `quillon_render::tween`).
bool step_tween(Tween& tween, quillon_ecs::Entity entity, const TweenTime& time, const CurveTable* curves,
                bool reduced_motion, quillon_core::transform::Transform2d* transform, assets::SpriteVisual* visual,
                bool& transform_written);

/// The fixed-step system: tweens on the `ticks` and `game` clocks. Needs `SimulationTime`;
/// reads `GameTime`, `GameClock`, `ReducedMotion` and `RenderScene` when present.
void advance_tweens(quillon_ecs::World& world);

/// The per-frame system: tweens on the `visual` clock. Needs `FrameTime` and
/// `SimulationTime`; reads `ReducedMotion` and `RenderScene` when present.
void advance_visual_tweens(quillon_ecs::World& world);

}  // namespace quillon_render::tween
