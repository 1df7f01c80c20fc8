/*
 * Advances tweens and writes their values into transforms and sprite colours. `advance_tweens`
 * serves the simulation and game clocks and `advance_visual_tweens` the visual clock; each gathers
 * its clock readings and hands them to `run_system`. There a `Pass` calls `step_tween` for single
 * tweens, for the current step of a sequence and for the open members of a group, and collects the
 * entities that finished. Components are removed and `TweenFinished` is triggered only after the
 * scan. A sequence or group may mix clocks, in which case both systems take turns on it.
 */
#include "quillon_render/tween_systems.hpp"

#include "quillon_render/scene.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/hierarchy.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

namespace quillon_render::tween {
namespace {

using quillon_core::timers::Ticks;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Set at the first game tween without a game tick, whether or not the warning is shown.
std::atomic<bool> g_game_clock_warned{false};

// The reading of the tween's clock, in the units of its span.
std::uint64_t clock_now(const Tween& tween, const TweenTime& time) {
    const quillon_core::timers::ClockReadings& r = time.readings;
    switch (tween.clock) {
        case TweenClock::Simulation: return r.simulation_tick;
        case TweenClock::Game:
            if (r.game_tick) return *r.game_tick;
            // `exchange` returns the old value, so only the first caller logs, even with several
            // threads. The flag is global, so one warning covers all worlds of the process.
            if (!g_game_clock_warned.exchange(true)) {
                quillon::log::warn("quillon_render::tween", "a Game-clock tween ran without GameClock; sim ticks used");
            }
            return r.simulation_tick;
        // A span in ticks counts frames on the visual clock, a span in seconds counts elapsed
        // nanoseconds.
        case TweenClock::Visual: return std::holds_alternative<Ticks>(tween.span) ? r.frame : r.elapsed_nanos;
    }
    return r.simulation_tick;
}

// Seconds of one clock unit for the conversion of `seconds` durations (unused on the
// visual clock, whose seconds become nanoseconds).
double unit_seconds(const Tween& tween, const TweenTime& time) {
    // Without a known game tick length the fixed simulation step is used, in line with `clock_now`
    // falling back to simulation ticks.
    if (tween.clock == TweenClock::Game && time.game_tick_seconds) return *time.game_tick_seconds;
    return time.fixed_step_seconds;
}

bool no_delay(const TweenDuration& delay) {
    if (const Ticks* ticks = std::get_if<Ticks>(&delay)) return ticks->count == 0;
    // Written as a negated comparison so that NaN counts as no delay, just like zero and negative
    // values.
    return !(std::get<quillon_core::timers::Seconds>(delay).value > 0.0);
}

// The start value of the first cycle: `from` of the target's kind, else the entity's
// value; nothing when the entity lacks the component.
std::optional<TweenTarget> start_value(const Tween& tween, const Transform2d* transform,
                                       const assets::SpriteVisual* visual) {
    // A `from` of another kind is ignored: with an alpha `from` on a colour target the start comes
    // from the entity.
    if (tween.from && tween.from->kind == tween.target.kind) return tween.from;
    return read_tween_target(tween.target.kind, transform, visual);
}

TweenTarget interpolate(const TweenTarget& a, const TweenTarget& b, float w) {
    TweenTarget out{b.kind, {0.0f, 0.0f, 0.0f, 0.0f}};
    const bool vector = b.kind == TargetKind::Translation || b.kind == TargetKind::Scale;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Both forms give 12.5 for a = 10, b = 20, w = 0.25, but they round differently. The
        // vector form yields b itself at w = 1 for finite values; the other can miss it by a
        // rounding error. `w` is not clamped here.
        out.value[i] = vector ? a.value[i] * (1.0f - w) + b.value[i] * w : (b.value[i] - a.value[i]) * w + a.value[i];
    }
    return out;
}

// What a pass of either system collects.
struct PassResult {
    // An entity is added once for each of its tween components that finishes in the pass, and each
    // entry later triggers its own event.
    std::vector<Entity> finished;
    bool transform_written = false;
};

// Steps the tweens of one system over the whole world (the scene is out when `curves`
// is given).
class Pass {
public:
    // `time` and `result` are kept by reference and have to outlive the pass.
    Pass(bool visual, const TweenTime& time, const CurveTable* curves, bool reduced_motion, PassResult& result)
        : visual_(visual), time_(time), curves_(curves), reduced_(reduced_motion), result_(result) {}

    void run(World& world, TweenScan& scan) {
        scan.tweens.for_each(world,
                             [&](Entity e, quillon_ecs::Mut<Tween> tween, OptTransform transform, OptVisual visual) {
                                 // The check uses `get()`, and `write()` follows only for a tween
                                 // of this system, so the other system's tweens are not opened for
                                 // writing.
                                 if (!mine(tween.get())) return;
                                 if (step(e, tween.write(), transform, visual)) result_.finished.push_back(e);
                             });
        scan.sequences.for_each(
            world, [&](Entity e, quillon_ecs::Mut<TweenSequence> holder, OptTransform transform, OptVisual visual) {
                TweenSequence& sequence = holder.write();
                // When a step finishes, the next one is stepped in the same pass and can start at
                // the same clock reading. The loop halts at a step of the other clock, and that
                // system carries on from there.
                while (sequence.index < sequence.steps.size() && mine(sequence.steps[sequence.index])) {
                    if (!step(e, sequence.steps[sequence.index], transform, visual)) break;
                    ++sequence.index;
                }
                // Also true for a sequence without steps, which therefore finishes on its first
                // pass.
                if (sequence.index >= sequence.steps.size()) result_.finished.push_back(e);
            });
        scan.groups.for_each(
            world, [&](Entity e, quillon_ecs::Mut<TweenGroup> holder, OptTransform transform, OptVisual visual) {
                TweenGroup& group = holder.write();
                // Gives every member a flag while keeping those already set, so the indexing below
                // stays in range.
                group.done.resize(group.members.size(), false);
                bool all_done = true;
                for (std::size_t i = 0; i < group.members.size(); ++i) {
                    // A finished member is not stepped again, so its end value is not written a
                    // second time while the others run.
                    if (group.done[i]) continue;
                    // An open member of the other clock keeps the group alive. With one simulation
                    // and one visual member, the system that completes the later one reports the
                    // group.
                    if (!mine(group.members[i])) {
                        all_done = false;
                        continue;
                    }
                    const bool finished = step(e, group.members[i], transform, visual);
                    group.done[i] = finished;
                    if (!finished) all_done = false;
                }
                if (all_done) result_.finished.push_back(e);
            });
    }

private:
    using OptTransform = std::optional<quillon_ecs::Mut<Transform2d>>;
    using OptVisual = std::optional<quillon_ecs::Mut<assets::SpriteVisual>>;

    // The simulation and game clocks both belong to the non-visual system.
    bool mine(const Tween& tween) const { return (tween.clock == TweenClock::Visual) == visual_; }

    // One step; the entity's transform and visual count as changed whether or not a
    // value was written.
    bool step(Entity e, Tween& tween, OptTransform& transform, OptVisual& visual) {
        Transform2d* t = transform ? &transform->write() : nullptr;
        assets::SpriteVisual* v = visual ? &visual->write() : nullptr;
        return step_tween(tween, e, time_, curves_, reduced_, t, v, result_.transform_written);
    }

    bool visual_;
    const TweenTime& time_;
    const CurveTable* curves_;
    bool reduced_;
    PassResult& result_;
};

void run_system(World& world, bool visual, const TweenTime& time) {
    // A missing `ReducedMotion` resource counts as off.
    const auto* reduced = world.get_resource<ReducedMotion>();
    const bool reduced_motion = reduced != nullptr && reduced->on();
    PassResult result;
    const auto pass = [&](World& w, const CurveTable* curves) {
        // Creates the scan on first use, so that `resource_scope` has one to hand out.
        w.init_resource<TweenScan>();
        w.resource_scope<TweenScan>([&](World& inner, TweenScan& scan) {
            Pass(visual, time, curves, reduced_motion, result).run(inner, scan);
        });
    };
    const bool had_scene =
        try_with_render_scene(world, [&](World& w, RenderScene& scene) { pass(w, &scene.assets.curves); });
    // Without a render scene the tweens still advance, only with no curve table.
    if (!had_scene) pass(world, nullptr);

    // Runs after the scan, so the world is not restructured while it is being iterated. It also
    // precedes the events, so a tween inserted in response to `TweenFinished` is not removed
    // again. One finished component takes all three off the entity.
    for (const Entity e : result.finished) {
        world.remove<Tween>(e);
        world.remove<TweenSequence>(e);
        world.remove<TweenGroup>(e);
    }
    // Sorting by entity bits makes the order of events independent of the scan order.
    std::stable_sort(result.finished.begin(), result.finished.end(),
                     [](Entity a, Entity b) { return a.to_bits() < b.to_bits(); });
    for (const Entity e : result.finished) world.trigger(TweenFinished{e});
    // Visual tweens refresh the global 2D transforms here, and only if a transform may have
    // changed; the other system leaves propagation out.
    if (visual && result.transform_written) quillon_core::hierarchy::propagate_transforms2d(world);
}

}  // namespace

// Yields nothing when the entity lacks the component behind the kind. Alpha is the fourth colour
// channel, so an alpha tween and a colour tween on one entity write the same value.
std::optional<TweenTarget> read_tween_target(TargetKind kind, const Transform2d* transform,
                                             const assets::SpriteVisual* visual) {
    switch (kind) {
        case TargetKind::Translation:
            if (transform == nullptr) return std::nullopt;
            return TweenTarget::translation(transform->translation.x, transform->translation.y);
        case TargetKind::Rotation:
            if (transform == nullptr) return std::nullopt;
            return TweenTarget::rotation(transform->rotation);
        case TargetKind::Scale:
            if (transform == nullptr) return std::nullopt;
            return TweenTarget::scale(transform->scale.x, transform->scale.y);
        case TargetKind::Color:
            if (visual == nullptr) return std::nullopt;
            return TweenTarget::color(visual->color[0], visual->color[1], visual->color[2], visual->color[3]);
        case TargetKind::Alpha:
            if (visual == nullptr) return std::nullopt;
            return TweenTarget::alpha(visual->color[3]);
    }
    return std::nullopt;
}

// The result says whether a transform was written, not whether anything was: colour and alpha
// return false even after a write, since they need no transform propagation.
bool write_tween_target(const TweenTarget& value, Transform2d* transform, assets::SpriteVisual* visual) {
    const auto& v = value.value;
    switch (value.kind) {
        case TargetKind::Translation:
            if (transform == nullptr) return false;
            transform->translation = {v[0], v[1]};
            return true;
        case TargetKind::Rotation:
            if (transform == nullptr) return false;
            transform->rotation = v[0];
            return true;
        case TargetKind::Scale:
            if (transform == nullptr) return false;
            transform->scale = {v[0], v[1]};
            return true;
        case TargetKind::Color:
            if (visual != nullptr) visual->color = v;
            return false;
        case TargetKind::Alpha:
            if (visual != nullptr) visual->color[3] = v[0];
            return false;
    }
    return false;
}

bool finish_tween(Tween& tween, Transform2d* transform, assets::SpriteVisual* visual) {
    // Latched even this late because a yoyo may end on its start value, for instance when the
    // tween finishes before its first interpolated step.
    if (!tween.latched) tween.latched = start_value(tween, transform, visual);
    // A yoyo with an odd repeat ends where it began: repeat 1 plays forward then back, repeat 2
    // ends on the target after three cycles. An endless tween has no last cycle, so its repeat
    // value must not be tested for parity.
    const bool backwards = tween.yoyo && tween.repeat % 2 == 1 && tween.repeat != REPEAT_FOREVER;
    const TweenTarget& end = backwards && tween.latched ? *tween.latched : tween.target;
    return write_tween_target(end, transform, visual);
}

// Returns true once the tween has finished. `transform_written` is only ever set, never cleared,
// so one flag can gather the results of a whole pass.
bool step_tween(Tween& tween, Entity entity, const TweenTime& time, const CurveTable* curves, bool reduced_motion,
                Transform2d* transform, assets::SpriteVisual* visual, bool& transform_written) {
    const std::uint64_t now = clock_now(tween, time);
    // A zero total marks a tween that has not begun. Spans are converted once and kept, so a later
    // change of step length does not affect a running tween. The divisions further down rely on
    // `total` being non-zero from here on.
    if (tween.total == 0) {
        const double unit = unit_seconds(tween, time);
        tween.total = quillon_core::timers::timer_duration_ticks(tween.span, tween.clock, unit);
        tween.delay_total =
            no_delay(tween.delay) ? 0 : quillon_core::timers::timer_duration_ticks(tween.delay, tween.clock, unit);
        tween.start = now;
    }
    // Reduced motion jumps to the end at once, skipping any delay, and finishes even an endless
    // tween. Tweens on the other clocks are not affected.
    if (tween.clock == TweenClock::Visual && reduced_motion) {
        finish_tween(tween, transform, visual);
        if (tween.target.is_transform()) transform_written = true;
        return true;
    }
    // A missing start, or a clock reading earlier than the start, counts as zero elapsed; the
    // unsigned subtraction would otherwise wrap to a huge value.
    const std::uint64_t elapsed = tween.start && now >= *tween.start ? now - *tween.start : 0;
    // Nothing is latched during the delay, so the start value is the one the entity has when the
    // delay ends.
    if (elapsed < tween.delay_total) return false;
    if (!tween.latched) {
        tween.latched = start_value(tween, transform, visual);
        // With no component to read, the target stands in as the start, so `latched` is set for
        // the code below.
        if (!tween.latched) tween.latched = tween.target;
    }
    // With start 100, delay 5, total 10 and now 128, elapsed is 28 and active 23, which gives
    // cycle 2 and offset 3.
    const std::uint64_t active = elapsed - tween.delay_total;
    const std::uint64_t cycle = active / tween.total;
    const std::uint64_t offset = active % tween.total;
    const bool endless = tween.repeat == REPEAT_FOREVER;
    // `repeat` counts extra cycles, so 0 plays once; in the example above repeat 1 has finished
    // and repeat 2 is at progress 0.3. Widening before the addition keeps a large 32-bit count
    // from wrapping.
    if (!endless && cycle >= std::uint64_t{tween.repeat} + 1) {
        finish_tween(tween, transform, visual);
        if (tween.target.is_transform()) transform_written = true;
        return true;
    }
    double progress = static_cast<double>(offset) / static_cast<double>(tween.total);
    // Odd cycles run backwards. Progress is mirrored before the easing, so the way back retraces
    // the same curve: offset 3 of 10 becomes 0.7.
    if (tween.yoyo && cycle % 2 == 1) progress = 1.0 - progress;
    const auto eased = static_cast<float>(evaluate_easing(tween.easing, progress, curves, entity));
    // A `latched` value read from text may be of another kind. Nothing is written then, but the
    // tween still runs until its time is up.
    if (tween.latched->kind != tween.target.kind) return false;
    if (write_tween_target(interpolate(*tween.latched, tween.target, eased), transform, visual)) {
        transform_written = true;
    }
    return false;
}

// `SimulationTime` is fetched as a required resource, while the two game resources are optional.
// The game tick and its length come from separate resources, so each has its own fallback.
void advance_tweens(World& world) {
    const auto& simulation = world.resource<quillon_core::time::SimulationTime>();
    TweenTime time;
    time.readings.simulation_tick = simulation.tick;
    time.fixed_step_seconds = simulation.step.as_secs_f64();
    if (const auto* game = world.get_resource<quillon_core::game_clock::GameTime>()) {
        time.readings.game_tick = game->tick;
    }
    if (const auto* clock = world.get_resource<quillon_core::game_clock::GameClock>()) {
        time.game_tick_seconds = clock->step_game_seconds();
    }
    run_system(world, false, time);
}

// The game readings stay empty, since a game-clock tween is never stepped in this pass.
void advance_visual_tweens(World& world) {
    const auto& frame = world.resource<quillon_core::time::FrameTime>();
    const auto& simulation = world.resource<quillon_core::time::SimulationTime>();
    TweenTime time;
    time.readings.simulation_tick = simulation.tick;
    time.readings.frame = frame.frame;
    const quillon_core::u128 nanos = frame.elapsed.as_nanos();
    // The 128-bit count is capped instead of cut off, so the clock would stand still at the limit,
    // after about 584 years, rather than jump back.
    time.readings.elapsed_nanos = nanos > U64_MAX ? U64_MAX : static_cast<std::uint64_t>(nanos);
    time.fixed_step_seconds = simulation.step.as_secs_f64();
    run_system(world, true, time);
}

}  // namespace quillon_render::tween
