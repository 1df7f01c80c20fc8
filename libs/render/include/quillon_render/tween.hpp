#pragma once
// Tweens: one value of an entity (the translation, rotation or scale of its `Transform2d`,
// the colour or alpha of its `SpriteVisual`) moved from a start to a target value over a
// span, after an optional delay, shaped by an easing, repeated and run back and forth on
// request, on the simulation, game or visual clock. `TweenSequence` runs tweens one after
// another, `TweenGroup` side by side; a `TweenDef` definition holds one of the three.
//
//     Tween(target: alpha(0.0), span: seconds(0.5), easing: out_quad, yoyo: true, repeat: 1)
//     TweenSequence(steps: [(target: scale((2.0, 2.0)), span: ticks(10)), (target: scale((1.0, 1.0)), span: ticks(10))])
//     TweenGroup(members: [A, B], done: [false, true])
//     (tween: Some(A))   (sequence: Some([A, B]))   Repr(group: Some([A, B]))
//
// A pair and a colour keep their own parentheses inside the variant (`translation((1.0,
// 2.0))`) unless the text enables `unwrap_variant_newtypes`. Readers check the form only;
// the run-time fields (`total`, `delay_total`, `start`, `latched`, a sequence's `index`, a
// group's `done`) may be preset like any other. The factories resolve `curve` easings,
// which must name a definition with a `CurveDef`.
//
// The systems that advance tweens are in tween_systems.hpp.

#include "quillon_render/easing.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_core/timers.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ron/reader.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_render::tween {

/// What a tween animates. The first three are the transform kinds.
enum class TargetKind : std::uint8_t { Translation, Rotation, Scale, Color, Alpha };

/// A kind and its value: (x, y) for translation and scale, radians for rotation, (r, g, b,
/// a) for colour, the alpha alone for alpha. Components beyond the kind's are zero.
struct TweenTarget {
    TargetKind kind = TargetKind::Translation;
    std::array<float, 4> value{0.0f, 0.0f, 0.0f, 0.0f};

    static TweenTarget translation(float x, float y) { return {TargetKind::Translation, {x, y, 0.0f, 0.0f}}; }
    static TweenTarget rotation(float radians) { return {TargetKind::Rotation, {radians, 0.0f, 0.0f, 0.0f}}; }
    static TweenTarget scale(float x, float y) { return {TargetKind::Scale, {x, y, 0.0f, 0.0f}}; }
    static TweenTarget color(float r, float g, float b, float a) { return {TargetKind::Color, {r, g, b, a}}; }
    static TweenTarget alpha(float a) { return {TargetKind::Alpha, {a, 0.0f, 0.0f, 0.0f}}; }

    /// The number of components the kind uses (1, 2 or 4).
    std::size_t size() const;
    /// True for translation, rotation and scale.
    bool is_transform() const { return kind <= TargetKind::Scale; }

    friend bool operator==(const TweenTarget&, const TweenTarget&) = default;
};

/// The number of `TargetKind`s.
inline constexpr std::uint32_t TARGET_KIND_COUNT = 5;

/// The length of a cycle or a delay: `Ticks` (clock units) or `Seconds`, the timers' type.
using TweenDuration = quillon_core::timers::TimerDuration;
/// The time base: `Simulation` (written `ticks`), `Game` (`game`), `Visual` (`visual`).
using TweenClock = quillon_core::timers::TimerClock;

/// `repeat` of a tween that repeats without end.
inline constexpr std::uint32_t REPEAT_FOREVER = std::numeric_limits<std::uint32_t>::max();

/// One tween; a component, and the element of sequences, groups and tween definitions.
struct Tween {
    static constexpr std::string_view type_path = "quillon_render::tween::Tween";

    /// The value at the end of a forward cycle; its kind says what is animated.
    TweenTarget target;
    /// The start value; used only when its kind is the target's.
    std::optional<TweenTarget> from;
    /// One cycle.
    TweenDuration span = quillon_core::timers::Ticks{0};
    /// The wait before the first cycle.
    TweenDuration delay = quillon_core::timers::Ticks{0};
    Easing easing;
    /// Cycles after the first; `REPEAT_FOREVER` repeats without end.
    std::uint32_t repeat = 0;
    /// Odd cycles (1, 3, 5, ...) run backwards.
    bool yoyo = false;
    TweenClock clock = TweenClock::Simulation;
    /// Run-time: `span` in clock units; 0 until the first step.
    std::uint64_t total = 0;
    /// Run-time: `delay` in clock units.
    std::uint64_t delay_total = 0;
    /// Run-time: the clock reading when the tween started.
    std::optional<std::uint64_t> start;
    /// Run-time: the start value, captured when the first cycle began.
    std::optional<TweenTarget> latched;

    friend bool operator==(const Tween&, const Tween&) = default;
};

/// Tweens run one after another.
struct TweenSequence {
    static constexpr std::string_view type_path = "quillon_render::tween::TweenSequence";
    std::vector<Tween> steps;
    /// The step being run; the steps before it are done. At or past the end: complete.
    std::uint64_t index = 0;
    friend bool operator==(const TweenSequence&, const TweenSequence&) = default;
};

/// Tweens run side by side.
struct TweenGroup {
    static constexpr std::string_view type_path = "quillon_render::tween::TweenGroup";
    std::vector<Tween> members;
    /// One flag per member, true once it finished (made as long as `members` when stepped).
    std::vector<bool> done;
    friend bool operator==(const TweenGroup&, const TweenGroup&) = default;
};

/// A tween effect that code starts on an entity by naming its definition: exactly one of a
/// tween, a sequence (index 0) or a group (no done flags).
struct TweenDef {
    static constexpr std::string_view type_path = "quillon_render::tween::TweenDef";
    std::variant<Tween, TweenSequence, TweenGroup> form;

    /// Inserts the held component into `entity`, replacing one of its kind; tween
    /// components of the other two kinds stay.
    void insert_into(quillon_ecs::World& world, quillon_ecs::Entity entity) &&;

    friend bool operator==(const TweenDef&, const TweenDef&) = default;
};

/// The message of a `TweenDef` text with no form or more than one.
inline constexpr std::string_view TWEEN_DEF_FORMS = "TweenDef: exactly one of `tween`, `sequence`, `group`";

/// Resolves a `curve` easing of `tween` against `context`, requiring a `CurveDef`, at the
/// path "easing" behind `prefix` ("steps[2].easing"; "easing" for an empty prefix). Any
/// other easing succeeds untouched.
quillon::Expected<void, quillon_defs::RefError> resolve_tween_easing(Tween& tween,
                                                                     const quillon_defs::RefContext& context,
                                                                     std::string_view prefix);

/// Reads a `TweenTarget`: `translation((x, y))`, `rotation(r)`, `scale((x, y))`,
/// `color((r, g, b, a))`, `alpha(a)`; errors inside the value carry the variant's name.
void ron_read(quillon_ron::Reader& reader, TweenTarget& out);
/// Reads a `Tween` record (name `Tween` optional; `target` and `span` required).
void ron_read(quillon_ron::Reader& reader, Tween& out);
/// Reads a `TweenSequence` record (`steps` required, `index` 0 when left out).
void ron_read(quillon_ron::Reader& reader, TweenSequence& out);
/// Reads a `TweenGroup` record (`members` required, `done` empty when left out).
void ron_read(quillon_ron::Reader& reader, TweenGroup& out);
/// Reads a `TweenDef` through its record `Repr` of three optional fields.
void ron_read(quillon_ron::Reader& reader, TweenDef& out);

}  // namespace quillon_render::tween

/// Reads the text, then resolves a curve easing at "easing".
template <>
struct quillon_defs::registry::DefFactory<quillon_render::tween::Tween> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text, then resolves the steps' curve easings in order ("steps[{}].easing").
template <>
struct quillon_defs::registry::DefFactory<quillon_render::tween::TweenSequence> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text, then resolves the members' curve easings in order ("members[{}].easing").
template <>
struct quillon_defs::registry::DefFactory<quillon_render::tween::TweenGroup> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text, then resolves the curve easings of its form ("tween.easing",
/// "sequence[{}].easing", "group[{}].easing").
template <>
struct quillon_defs::registry::DefFactory<quillon_render::tween::TweenDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
