/*
 * Checks how tween components are read from definition text and what message a bad definition
 * gives. Each test hands a component name and a RON text to `build_component`, which yields the
 * value or an error, or to `build_error`, which yields the message alone. Syntax and field types
 * are settled while the text is read; curve references are then looked up in a `RefContext`, so
 * the two kinds of fault carry different positions. Single tweens, sequences, groups and the
 * `TweenDef` that wraps one of them build on the same reader, and the last test plays definitions
 * on a `World` entity.
 */
#include "quillon_render/tween.hpp"

#include "render_fixture.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_defs/values/curve.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace quillon_render::tween {
namespace {

using quillon_core::timers::Seconds;
using quillon_core::timers::Ticks;
using quillon_defs::DefId;
using testing::build_component;
using testing::build_error;

// Definitions for the curve easings: "fx:wobble" carries a `CurveDef`, "fx:sprite" does not.
quillon_defs::RefContext curve_context() {
    // Ids follow the order of the list: "fx:sprite" is `DefId{0}` and "fx:wobble" is `DefId{1}`.
    // The factory test expects `DefId{1}`, so reordering the names breaks it.
    quillon_defs::RefContext context = testing::ref_context({"fx:sprite", "fx:wobble"});
    const auto curve = quillon_ecs::type_id<quillon_defs::values::CurveDef>();
    // An empty component set makes this def known but without a curve, which gives a different
    // error from an id that is not in the index at all.
    context.def_types[DefId{0}] = {};
    context.def_types[DefId{1}] = {curve};
    // The message about a missing component prints this name, as in "requires component
    // 'CurveDef'".
    context.type_names[curve] = "CurveDef";
    return context;
}

// The tween of a definition text with every default.
Tween alpha_tween(float alpha, std::uint64_t ticks) {
    // Only the two required fields are set. The rest keep their member initializers, so comparing
    // a parsed tween with this one also checks that the reader's defaults agree with those of the
    // struct.
    Tween tween;
    tween.target = TweenTarget::alpha(alpha);
    tween.span = Ticks{ticks};
    return tween;
}

TEST(TweenReaderTest, ReadsWithDefaultsAndEveryForm) {
    const Tween plain = build_component<Tween>("Tween", "(target: alpha(0.0), span: ticks(30))").value();
    // The comparison covers the whole struct; the lines after it pin the default values
    // themselves, which would otherwise go unnoticed if struct and reader changed together.
    EXPECT_EQ(plain, alpha_tween(0.0f, 30));
    EXPECT_EQ(plain.delay, TweenDuration(Ticks{0}));
    EXPECT_EQ(plain.easing, Easing::of(EasingKind::Linear));
    EXPECT_EQ(plain.clock, TweenClock::Simulation);
    // The struct name in front is optional and the fields may come in any order.
    EXPECT_EQ(build_component<Tween>("Tween", "Tween(span: ticks(30), target: alpha(0.0))").value(), plain);

    // Each field is written with a value other than its default, so a field that the reader drops
    // shows up as a difference. The text also covers whole numbers in a float pair, `(1, 2)`, and
    // a trailing comma.
    const Tween full = build_component<Tween>("Tween", R"(Tween(
        target: translation((120.0, -40.0)), from: Some(translation((1, 2))), span: seconds(2),
        delay: seconds(0.5), easing: in_out_bounce, repeat: 4294967295, yoyo: true, clock: game,
        total: 7, delay_total: 3, start: Some(11), latched: Some(translation((5.0, 6.0))),
    ))")
                           .value();
    Tween expected;
    expected.target = TweenTarget::translation(120.0f, -40.0f);
    expected.from = TweenTarget::translation(1.0f, 2.0f);
    expected.span = Seconds{2.0};
    expected.delay = Seconds{0.5};
    expected.easing = Easing::of(EasingKind::InOutBounce);
    // The text spells this as 4294967295, the largest 32-bit unsigned value. One more, 4294967296,
    // is out of bounds in the fault test below.
    expected.repeat = REPEAT_FOREVER;
    expected.yoyo = true;
    expected.clock = TweenClock::Game;
    // The fields from here on hold playback progress. They are readable like the others, so a
    // half-played tween can be written as text.
    expected.total = 7;
    expected.delay_total = 3;
    expected.start = 11;
    expected.latched = TweenTarget::translation(5.0f, 6.0f);
    EXPECT_EQ(full, expected);

    struct TargetCase {
        std::string_view text;
        TweenTarget target;
    };
    // Translation and a zero alpha are covered above; these are the remaining target kinds, plus
    // an alpha above 1 that is kept and not clamped.
    const TargetCase targets[] = {
        {"rotation(3.5)", TweenTarget::rotation(3.5f)},
        {"scale((2.0, 0.5))", TweenTarget::scale(2.0f, 0.5f)},
        {"color((1.0, 0.8, 0.2, 1.0))", TweenTarget::color(1.0f, 0.8f, 0.2f, 1.0f)},
        {"alpha(2.0)", TweenTarget::alpha(2.0f)},
    };
    for (const TargetCase& c : targets) {
        // The span of zero ticks is accepted as well, since a tween of no length is not a reading
        // error.
        const std::string text = "(target: " + std::string(c.text) + ", span: ticks(0))";
        EXPECT_EQ(build_component<Tween>("Tween", text)->target, c.target) << c.text;
    }
    // Values are not checked, and `from` of another kind is kept as written.
    const Tween odd = build_component<Tween>("Tween",
                                             "(target: rotation(NaN), span: seconds(-1.0), from: None, "
                                             "latched: Some(scale((0.0, 0.0))), clock: visual)")
                          .value();
    // NaN compares unequal to itself, so this value needs `isnan`, and a comparison of the whole
    // tween could not succeed.
    EXPECT_TRUE(std::isnan(odd.target.value[0]));
    EXPECT_EQ(odd.span, TweenDuration(Seconds{-1.0}));
    // A latched scale stays beside a rotation target: the reader does not match the kinds against
    // each other.
    EXPECT_EQ(odd.latched, TweenTarget::scale(0.0f, 0.0f));
    EXPECT_EQ(odd.clock, TweenClock::Visual);
}

TEST(TweenReaderTest, UnwrappedVariantNewtypesLeaveOutTheInnerParentheses) {
    // `unwrap_variant_newtypes` allows `translation(10.0, 20.0)` for `translation((10.0, 20.0))`,
    // and `implicit_some` allows `from: scale(...)` without `Some(...)`. The fault test below
    // shows both short forms refused when the extensions are not enabled.
    const auto tween =
        build_component<Tween>("Tween",
                               "#![enable(unwrap_variant_newtypes, implicit_some)]\n(target: translation(10.0, 20.0), "
                               "from: scale(1.0, 2.0), span: ticks(3))");
    // Stops here on failure, because the lines below dereference the result.
    ASSERT_TRUE(tween.has_value()) << tween.error();
    EXPECT_EQ(tween->target, TweenTarget::translation(10.0f, 20.0f));
    EXPECT_EQ(tween->from, TweenTarget::scale(1.0f, 2.0f));
}

// Reading stops at the first fault, so each text yields one message. For `()` that is the missing
// `target`, although `span` is missing too.
TEST(TweenReaderTest, ReportsTheFirstFaultWithItsFieldPath) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"(span: seconds(1.0))",
         "[mod demo] defs/a.ron:2:24 (components.Tween.target): Unexpected missing field named `target` in `Tween`"},
        {"(target: alpha(0.0))",
         "[mod demo] defs/a.ron:2:24 (components.Tween.span): Unexpected missing field named `span` in `Tween`"},
        {"()",
         "[mod demo] defs/a.ron:2:6 (components.Tween.target): Unexpected missing field named `target` in `Tween`"},
        {"Motion(target: alpha(0.0), span: ticks(1))",
         "[mod demo] defs/a.ron:2:5 (components.Tween): Expected struct `Tween` but found `Motion`"},
        {"(target: translation(10.0, 20.0), span: ticks(30))",
         "[mod demo] defs/a.ron:2:26 (components.Tween.target.translation): Expected opening `(`"},
        {"(target: translation((10.0, x)), span: ticks(30))",
         "[mod demo] defs/a.ron:2:33 (components.Tween.target.translation[1]): Expected float"},
        {"(target: color((1.0, 0.5, 0.0)), span: ticks(30))",
         "[mod demo] defs/a.ron:2:34 (components.Tween.target.color): Expected an array of length 4 but found 3 "
         "elements instead"},
        {"(target: color((1.0, 0.5, 0.0, 1.0, 0.0)), span: ticks(30))",
         "[mod demo] defs/a.ron:2:41 (components.Tween.target.color): Expected closing `)`"},
        {"(target: alpha(0.0), span: ticks(30), clock: seconds)",
         "[mod demo] defs/a.ron:2:50 (components.Tween.clock): Unexpected variant named `seconds` in enum "
         "`TimerClock`, expected one of `ticks`, `game`, or `visual` instead"},
        {"(target: alpha(0.0), span: ticks(30), easing: InOutQuad)",
         "[mod demo] defs/a.ron:2:51 (components.Tween.easing): Unexpected variant named `InOutQuad` in enum `Easing`, "
         "expected one of `linear`, `in_quad`, `out_quad`, `in_out_quad`, `in_cubic`, `out_cubic`, `in_out_cubic`, "
         "`in_quart`, `out_quart`, `in_out_quart`, `in_quint`, `out_quint`, `in_out_quint`, `in_sine`, `out_sine`, "
         "`in_out_sine`, `in_expo`, `out_expo`, `in_out_expo`, `in_circ`, `out_circ`, `in_out_circ`, `in_back`, "
         "`out_back`, `in_out_back`, `in_elastic`, `out_elastic`, `in_out_elastic`, `in_bounce`, `out_bounce`, "
         "`in_out_bounce`, or `curve` instead"},
        {"(target: alpha(0.0), span: ticks(30), easing: curve(\"wobble\"))",
         "[mod demo] defs/a.ron:2:57 (components.Tween.easing.curve): expected a def reference in 'mod:name' form"},
        {"(target: alpha(0.0), span: ticks(30), repeat: 4294967296)",
         "[mod demo] defs/a.ron:2:51 (components.Tween.repeat): Integer is out of bounds"},
        {"(target: alpha(0.0), span: ticks(30), repeat: -1)",
         "[mod demo] defs/a.ron:2:51 (components.Tween.repeat): Integer is out of bounds"},
        {"(target: alpha(0.0), span: seconds(\"1\"))",
         "[mod demo] defs/a.ron:2:40 (components.Tween.span.seconds): Expected float"},
        {"(target: alpha(0.0), span: minutes(1))",
         "[mod demo] defs/a.ron:2:32 (components.Tween.span): Unexpected variant named `minutes` in enum `TimerSpan`, "
         "expected either `ticks` or `seconds` instead"},
        {"(target: alpha(0.0), span: ticks(30), from: alpha(1.0))",
         "[mod demo] defs/a.ron:2:49 (components.Tween.from): Expected option"},
        {"(target: alpha(0.0), span: ticks(30), duration: ticks(5))",
         "[mod demo] defs/a.ron:2:43 (components.Tween.duration): Unexpected field named `duration` in `Tween`, "
         "expected one of `target`, `from`, `span`, `delay`, `easing`, `repeat`, `yoyo`, `clock`, `total`, "
         "`delay_total`, `start`, or `latched` instead"},
        {"(target: alpha(0.0), span: ticks(30), span: ticks(3))",
         "[mod demo] defs/a.ron:2:43 (components.Tween): Unexpected duplicate field named `span` in `Tween`"},
        {"(target: size(1.0), span: ticks(30))",
         "[mod demo] defs/a.ron:2:14 (components.Tween.target): Unexpected variant named `size` in enum `TweenTarget`, "
         "expected one of `translation`, `rotation`, `scale`, `color`, or `alpha` instead"},
        {"(target: alpha(0.0), span: ticks(30)) x",
         "[mod demo] defs/a.ron:2:43 (components.Tween): Non-whitespace trailing characters"},
    };
    // The path names the innermost field reached, down to an element such as `translation[1]`. A
    // repeated field and trailing characters belong to the struct as a whole and stop at
    // `components.Tween`. Printing the text tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(build_error<Tween>("Tween", c.text), c.expected) << c.text;
}

TEST(TweenFactoryTest, ResolvesACurveEasingAndNeedsNoDefinitionsOtherwise) {
    // The same context serves the good and the bad references, so the results differ only by the
    // id in the text.
    const auto context = curve_context();
    const Tween curved =
        build_component<Tween>("Tween", R"((target: alpha(0.0), span: ticks(3), easing: curve("fx:wobble")))", context)
            .value();
    EXPECT_EQ(curved.easing.kind, EasingKind::Curve);
    EXPECT_EQ(curved.easing.curve.id, "fx:wobble");
    // The id text is kept and the looked-up def is stored next to it.
    EXPECT_EQ(curved.easing.curve.resolved, DefId{1});
    // Named easings build with an empty id index.
    EXPECT_EQ(build_error<Tween>("Tween", "(target: alpha(0.0), span: ticks(3), easing: out_quad)"), "ok");
    // A well-formed id that is not in the index fails after reading. The position is then the
    // start of the component, 2:5, and not the string itself, unlike the malformed "wobble" above,
    // which is reported at 2:57.
    EXPECT_EQ(build_error<Tween>("Tween", R"((target: alpha(0.0), span: ticks(3), easing: curve("fx:gone")))", context),
              "[mod demo] defs/a.ron:2:5 (components.Tween.easing): unknown def 'fx:gone'");
    // This def exists but has no `CurveDef`, so the lookup succeeds and the component check fails.
    EXPECT_EQ(
        build_error<Tween>("Tween", R"((target: alpha(0.0), span: ticks(3), easing: curve("fx:sprite")))", context),
        "[mod demo] defs/a.ron:2:5 (components.Tween.easing): def 'fx:sprite' requires component 'CurveDef'");
}

// These texts are 36 characters long, as is the next one, and the expected columns below depend on
// that. They read as `alpha_tween(0.0f, 2)` and `alpha_tween(1.0f, 4)`.
constexpr std::string_view A = "(target: alpha(0.0), span: ticks(2))";
constexpr std::string_view B = "(target: alpha(1.0), span: ticks(4))";
// Neither this id nor the one in the next text is in `curve_context`. They differ so that a
// message shows which of two bad references was reported.
constexpr std::string_view BAD_CURVE = R"((target: alpha(1.0), span: ticks(4), easing: curve("fx:gone")))";
constexpr std::string_view OTHER_BAD_CURVE = R"((target: alpha(1.0), span: ticks(4), easing: curve("fx:lost")))";

// Builds one string from literals and the shared texts, which are views and have no `+` of their
// own.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const std::string_view part : parts) out += part;
    return out;
}

TEST(TweenSequenceTest, ReadsStepsAndIndex) {
    // An empty list is a valid sequence, equal to a default-constructed one.
    EXPECT_EQ(build_component<TweenSequence>("TweenSequence", "TweenSequence(steps: [])").value(), TweenSequence{});
    EXPECT_EQ(build_component<TweenSequence>("TweenSequence", join({"(steps: [", A, ", ", B, "])"})).value(),
              (TweenSequence{{alpha_tween(0.0f, 2), alpha_tween(1.0f, 4)}, 0}));
    // The index is not checked against the steps: 5 is kept although there is a single step.
    EXPECT_EQ(build_component<TweenSequence>("TweenSequence", join({"(steps: [", A, "], index: 5)"}))->index, 5u);
    const auto context = curve_context();
    struct Case {
        std::string text;
        std::string_view expected;
    };
    // The columns include the inserted text. In the `done` case `(steps: [` fills columns 5 to 13,
    // the tween 14 to 49 and `], ` 50 to 52, so the unknown field is reported at 53.
    const Case cases[] = {
        {"(index: 1)",
         "[mod demo] defs/a.ron:2:14 (components.TweenSequence.steps): Unexpected missing field named `steps` in "
         "`TweenSequence`"},
        {join({"(steps: [", A, "], done: [])"}),
         "[mod demo] defs/a.ron:2:53 (components.TweenSequence.done): Unexpected field named `done` in "
         "`TweenSequence`, expected either `steps` or `index` instead"},
        {join({"Sequence(steps: [", A, "])"}),
         "[mod demo] defs/a.ron:2:5 (components.TweenSequence): Expected struct `TweenSequence` but found `Sequence`"},
        {join({"(steps: [", A, ", (span: ticks(1))])"}),
         "[mod demo] defs/a.ron:2:67 (components.TweenSequence.steps[1].target): Unexpected missing field named "
         "`target` in `Tween`"},
        {join({"(steps: [", A, "], index: -1)"}),
         "[mod demo] defs/a.ron:2:60 (components.TweenSequence.index): Integer is out of bounds"},
        {join({"(steps: [", A, ", ", BAD_CURVE, ", ", OTHER_BAD_CURVE, "])"}),
         "[mod demo] defs/a.ron:2:5 (components.TweenSequence.steps[1].easing): unknown def 'fx:gone'"},
    };
    // In the last case two steps hold unknown curves; steps are resolved in order, so `steps[1]`
    // with 'fx:gone' is reported and 'fx:lost' is not.
    for (const Case& c : cases) {
        EXPECT_EQ(build_error<TweenSequence>("TweenSequence", c.text, context), c.expected) << c.text;
    }
}

TEST(TweenGroupTest, ReadsMembersAndDoneFlags) {
    EXPECT_EQ(build_component<TweenGroup>("TweenGroup", "TweenGroup(members: [])").value(), TweenGroup{});
    // The flags need not match the members in number: one flag for three members is read as it
    // stands, with no padding. Equal members are kept as separate entries.
    EXPECT_EQ(build_component<TweenGroup>("TweenGroup", join({"(members: [", A, ", ", B, ", ", A, "], done: [true])"}))
                  .value(),
              (TweenGroup{{alpha_tween(0.0f, 2), alpha_tween(1.0f, 4), alpha_tween(0.0f, 2)}, {true}}));
    const auto context = curve_context();
    struct Case {
        std::string text;
        std::string_view expected;
    };
    // A sequence and a group take different field names, so `steps` is refused here. The flags
    // must be real booleans; `1` does not count as `true`.
    const Case cases[] = {
        {join({"Group(members: [", A, "])"}),
         "[mod demo] defs/a.ron:2:5 (components.TweenGroup): Expected struct `TweenGroup` but found `Group`"},
        {join({"(members: [", A, "], steps: [", B, "])"}),
         "[mod demo] defs/a.ron:2:55 (components.TweenGroup.steps): Unexpected field named `steps` in `TweenGroup`, "
         "expected either `members` or `done` instead"},
        {join({"(members: [", A, "], done: [1])"}),
         "[mod demo] defs/a.ron:2:62 (components.TweenGroup.done[0]): Expected boolean"},
        {join({"(members: [", A, ", ", BAD_CURVE, ", ", OTHER_BAD_CURVE, "])"}),
         "[mod demo] defs/a.ron:2:5 (components.TweenGroup.members[1].easing): unknown def 'fx:gone'"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_error<TweenGroup>("TweenGroup", c.text, context), c.expected) << c.text;
}

// In a definition a sequence or group is written as a bare list, without `steps:` or `members:`,
// and the variant alternative records which field was given.
TEST(TweenDefTest, HoldsExactlyOneForm) {
    EXPECT_EQ(build_component<TweenDef>("TweenDef", join({"(tween: Some(", A, "))"}))->form,
              (std::variant<Tween, TweenSequence, TweenGroup>(alpha_tween(0.0f, 2))));
    // The optional struct name is `Repr`, not `TweenDef`; the fault cases below show the latter
    // refused. Index 0 is the `Tween` alternative.
    EXPECT_EQ(build_component<TweenDef>("TweenDef", join({"Repr(tween: Some(", A, "))"}))->form.index(), 0u);
    EXPECT_EQ(build_component<TweenDef>("TweenDef", "(sequence: Some([]))")->form,
              (std::variant<Tween, TweenSequence, TweenGroup>(TweenSequence{})));
    // A field written as `None` counts as not given, so it may stand beside the one that is set.
    // The group starts with no done flags.
    EXPECT_EQ(build_component<TweenDef>("TweenDef", join({"(group: Some([", A, "]), tween: None)"}))->form,
              (std::variant<Tween, TweenSequence, TweenGroup>(TweenGroup{{alpha_tween(0.0f, 2)}, {}})));
    // With `implicit_some` the tween needs no `Some(...)`; the same text without it fails below
    // with "Expected option".
    EXPECT_EQ(
        build_component<TweenDef>("TweenDef", join({"#![enable(implicit_some)]\n(tween: ", A, ")"}))->form.index(), 0u);
    const auto context = curve_context();
    struct Case {
        std::string text;
        std::string_view expected;
    };
    // The exactly-one rule is checked once the struct has been read to its end, so its position
    // lies just past the closing parenthesis: `()` fills columns 5 and 6 and is reported at 2:7.
    // Faults inside a list entry name the field and index directly, as in `group[1].span`, since
    // the list has no inner field name.
    const Case cases[] = {
        {"()",
         "[mod demo] defs/a.ron:2:7 (components.TweenDef): TweenDef: exactly one of `tween`, `sequence`, `group`"},
        {"(tween: None, sequence: None, group: None)",
         "[mod demo] defs/a.ron:2:47 (components.TweenDef): TweenDef: exactly one of `tween`, `sequence`, `group`"},
        {join({"(tween: Some(", A, "), group: Some([", B, "]))"}),
         "[mod demo] defs/a.ron:2:109 (components.TweenDef): TweenDef: exactly one of `tween`, `sequence`, `group`"},
        {join({"TweenDef(tween: Some(", A, "))"}),
         "[mod demo] defs/a.ron:2:5 (components.TweenDef): Expected struct `Repr` but found `TweenDef`"},
        {join({"(tween: ", A, ")"}), "[mod demo] defs/a.ron:2:13 (components.TweenDef.tween): Expected option"},
        {join({"(sequence: Some([", A, ", ", BAD_CURVE, ", ", A, ", ", OTHER_BAD_CURVE, "]))"}),
         "[mod demo] defs/a.ron:2:5 (components.TweenDef.sequence[1].easing): unknown def 'fx:gone'"},
        {join({"(tween: Some(", BAD_CURVE, "))"}),
         "[mod demo] defs/a.ron:2:5 (components.TweenDef.tween.easing): unknown def 'fx:gone'"},
        {join({"(group: Some([", A, ", (target: alpha(0.0))]))"}),
         "[mod demo] defs/a.ron:2:76 (components.TweenDef.group[1].span): Unexpected missing field named `span` in "
         "`Tween`"},
        {join({"(tweens: Some(", A, "))"}),
         "[mod demo] defs/a.ron:2:6 (components.TweenDef.tweens): Unexpected field named `tweens` in `Repr`, expected "
         "one of `tween`, `sequence`, or `group` instead"},
    };
    // The context is needed for the curve cases; the others fail before a reference is looked up.
    for (const Case& c : cases) EXPECT_EQ(build_error<TweenDef>("TweenDef", c.text, context), c.expected) << c.text;
}

TEST(TweenDefTest, PlayingInsertsOneComponentOfItsForm) {
    quillon_ecs::World world;
    // The entity already has a tween, so the test can tell adding another form from replacing the
    // same one.
    const quillon_ecs::Entity e = world.spawn(alpha_tween(0.5f, 9));
    TweenDef{TweenGroup{{alpha_tween(0.0f, 2)}, {}}}.insert_into(world, e);
    // Must hold before the next line dereferences the pointer.
    ASSERT_NE(world.get<TweenGroup>(e), nullptr);
    EXPECT_EQ(world.get<TweenGroup>(e)->members.size(), 1u);
    EXPECT_EQ(*world.get<Tween>(e), alpha_tween(0.5f, 9));  // the tween stays
    EXPECT_FALSE(world.has<TweenSequence>(e));
    // An entity holds one component per type, so a second `Tween` takes the place of the first,
    // while a group or sequence would sit beside it.
    TweenDef{alpha_tween(1.0f, 3)}.insert_into(world, e);
    EXPECT_EQ(*world.get<Tween>(e), alpha_tween(1.0f, 3));  // replaced
}

}  // namespace
}  // namespace quillon_render::tween
