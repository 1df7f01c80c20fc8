#include "quillon_render/asset_defs.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::assets {
namespace {

using testing::build_component;
using testing::build_error;
using testing::ref_context;

using testing::ErrorCase;
using testing::expect_errors;

// The struct name before the parenthesis is optional and changes nothing. The full form also shows
// that whole numbers are accepted for floats, and that a comma and a comment may follow the last
// field.
TEST(SpriteDefTest, ReadsWithDefaults) {
    const SpriteDef plain = build_component<SpriteDef>("SpriteDef", R"((texture: "a.png"))").value();
    EXPECT_EQ(plain, (SpriteDef{"a.png", std::nullopt, {0.5f, 0.5f}, std::nullopt}));
    EXPECT_EQ(build_component<SpriteDef>("SpriteDef", R"(SpriteDef(texture: "a.png"))").value(), plain);
    const SpriteDef full =
        build_component<SpriteDef>("SpriteDef", R"(SpriteDef(texture: "s/hero.png", rect: Some(PixelRect(x: 1, y: 2,
            width: 3, height: 4)), origin: (0, 1), size: Some((32.0, 48.0)), /* trailing comment */))")
            .value();
    EXPECT_EQ(full, (SpriteDef{"s/hero.png", PixelRect{1, 2, 3, 4}, {0.0f, 1.0f}, std::array<float, 2>{32.0f, 48.0f}}));
    // A rectangle of zero size reads without complaint. Reading checks form and integer range, and
    // whether a rectangle fits its texture is left to the asset build.
    EXPECT_EQ(build_component<SpriteDef>("SpriteDef", R"((texture: "a.png", size: None, rect: Some((x: 0, y: 0,
        width: 0, height: 0))))")
                  ->rect,
              (PixelRect{0, 0, 0, 0}));
}

// Columns count from the file, not from the value, which starts at column 5. A missing field is
// reported at the closing parenthesis, where its absence is certain: in the text with only an
// origin that is column 24. An unknown or repeated field is reported at its name, and a bad value
// where the value starts. 4294967296 is one more than an unsigned 32-bit integer can hold. The
// value that spans two lines shows that the line number moves on and the column starts afresh.
TEST(SpriteDefTest, ReportsTheFirstFaultWithItsFieldPathAndPosition) {
    expect_errors<SpriteDef>(
        "SpriteDef",
        {
            {R"(Sprite(texture: "a.png"))",
             "[mod demo] defs/a.ron:2:5 (components.SpriteDef): Expected struct `SpriteDef` but found `Sprite`"},
            {R"((origin: (0.5, 0.5)))",
             "[mod demo] defs/a.ron:2:24 (components.SpriteDef.texture): Unexpected missing field named `texture` in "
             "`SpriteDef`"},
            {R"((texture: "a.png", rect: (x: 0, y: 0, width: 8, height: 8)))",
             "[mod demo] defs/a.ron:2:30 (components.SpriteDef.rect): Expected option"},
            {R"((texture: "a.png", origin: [0.5, 0.5]))",
             "[mod demo] defs/a.ron:2:32 (components.SpriteDef.origin): Expected opening `(`"},
            {R"((texture: "a.png", origin: (0.5)))",
             "[mod demo] defs/a.ron:2:36 (components.SpriteDef.origin): Expected an array of length 2 but found one "
             "element instead"},
            {R"((texture: "a.png", rect: Some((x: 0, y: 0, width: 8))))",
             "[mod demo] defs/a.ron:2:56 (components.SpriteDef.rect.height): Unexpected missing field named `height` "
             "in "
             "`PixelRect`"},
            {R"((texture: "a.png", rect: Some((x: 4294967296, y: 0, width: 1, height: 1))))",
             "[mod demo] defs/a.ron:2:39 (components.SpriteDef.rect.x): Integer is out of bounds"},
            {R"((texture: "a.png", colour: 1))",
             "[mod demo] defs/a.ron:2:24 (components.SpriteDef.colour): Unexpected field named `colour` in "
             "`SpriteDef`, "
             "expected one of `texture`, `rect`, `origin`, or `size` instead"},
            {R"((texture: "a.png", texture: "b.png"))",
             "[mod demo] defs/a.ron:2:24 (components.SpriteDef): Unexpected duplicate field named `texture` in "
             "`SpriteDef`"},
            {"(\n  texture: 5)", "[mod demo] defs/a.ron:3:12 (components.SpriteDef.texture): Expected string"},
            {R"((texture: "a.png") (texture: "b.png"))",
             "[mod demo] defs/a.ron:2:24 (components.SpriteDef): Non-whitespace trailing characters"},
        });
}

// The ids given to ref_context are numbered by position, so demo:walk_0 resolves to 0 and
// demo:walk_1 to 1. The frames name them in the order 1, 0, 1, which shows that order and repeats
// are kept and that ids are not handed out by first use.
TEST(AnimationDefTest, ReadsAndResolvesItsFrames) {
    const auto context = ref_context({"demo:walk_0", "demo:walk_1"});
    const AnimationDef def =
        build_component<AnimationDef>(
            "AnimationDef",
            R"(AnimationDef(frames: ["demo:walk_1", "demo:walk_0", "demo:walk_1"], ticks_per_frame: 4, looping: false, clock: game))",
            context)
            .value();
    ASSERT_EQ(def.frames.size(), 3u);
    EXPECT_EQ(def.frames[0].resolved, quillon_defs::DefId{1});
    EXPECT_EQ(def.frames[1].resolved, quillon_defs::DefId{0});
    // The written id stays available beside the resolved one.
    EXPECT_EQ(def.frames[2].id, "demo:walk_1");
    EXPECT_EQ(def.ticks_per_frame, 4u);
    EXPECT_FALSE(def.looping);
    EXPECT_EQ(def.clock, AnimationClock::Game);
    // An empty frame list and zero ticks are valid to the reader, though the asset build refuses
    // them. That lets this text leave out all but the required fields and show the defaults of the
    // other two.
    const AnimationDef defaults =
        build_component<AnimationDef>("AnimationDef", R"((frames: [], ticks_per_frame: 0))", context).value();
    EXPECT_TRUE(defaults.looping);
    EXPECT_EQ(defaults.clock, AnimationClock::Ticks);
}

// Two kinds of bad reference differ in position. "demo:nope" is well formed and fails only when it
// is resolved, so it is placed at the component, 2:5. "nope" has no mod part and fails while being
// read, at its own column 25. Both paths name the list index. Variant names are case-sensitive, so
// Game is not game, and -1 is out of range because the tick count is unsigned.
TEST(AnimationDefTest, ReportsReadingAndResolutionFaults) {
    expect_errors<AnimationDef>(
        "AnimationDef",
        {
            {R"((frames: ["demo:a", "demo:nope"], ticks_per_frame: 1))",
             "[mod demo] defs/a.ron:2:5 (components.AnimationDef.frames[1]): unknown def 'demo:nope'"},
            {R"((frames: ["demo:a", "nope"], ticks_per_frame: 1))",
             "[mod demo] defs/a.ron:2:25 (components.AnimationDef.frames[1]): expected a def reference in 'mod:name' "
             "form"},
            {R"((frames: ["demo:a"], ticks_per_frame: 1, clock: Game))",
             "[mod demo] defs/a.ron:2:53 (components.AnimationDef.clock): Unexpected variant named `Game` in enum "
             "`AnimationClock`, expected either `ticks` or `game` instead"},
            {R"((frames: ["demo:a"]))",
             "[mod demo] defs/a.ron:2:24 (components.AnimationDef.ticks_per_frame): Unexpected missing field named "
             "`ticks_per_frame` in `AnimationDef`"},
            {R"((frames: ["demo:a"], ticks_per_frame: -1))",
             "[mod demo] defs/a.ron:2:43 (components.AnimationDef.ticks_per_frame): Integer is out of bounds"},
            {R"((frames: ["demo:a"], ticks_per_frame: 1, speed: 2))",
             "[mod demo] defs/a.ron:2:46 (components.AnimationDef.speed): Unexpected field named `speed` in "
             "`AnimationDef`, expected one of `frames`, `ticks_per_frame`, `looping`, or `clock` instead"},
        },
        ref_context({"demo:a"}));
}

// Only the path is required for an icon. An entry may be written with or without its struct name,
// and both forms may stand in one list.
TEST(UiIconSetDefTest, ReadsIconsWithOptionalNamesAndSizes) {
    const UiIconSetDef set =
        build_component<UiIconSetDef>(
            "UiIconSetDef",
            R"(UiIconSetDef(icons: [(path: "icons/close.png"), UiIconDef(name: Some("gear"), path: "icons/gear.svg", size: Some(32))]))")
            .value();
    ASSERT_EQ(set.icons.size(), 2u);
    EXPECT_EQ(set.icons[0], (UiIconDef{std::nullopt, "icons/close.png", std::nullopt}));
    EXPECT_EQ(set.icons[1], (UiIconDef{"gear", "icons/gear.svg", 32u}));
    // An empty list is valid, but the field itself can't be left out, as the last case of the next
    // test shows.
    EXPECT_TRUE(build_component<UiIconSetDef>("UiIconSetDef", "(icons: [])")->icons.empty());
}

// The path in each message carries the index of the faulty entry, counted from zero, so the second
// icon is icons[1]. An optional name must be wrapped in Some, and a bare string is refused. The
// size is an unsigned 32-bit number: both 4294967296 and -1 are out of bounds, and the position is
// that of the number inside Some.
TEST(UiIconSetDefTest, ReportsFaultsInsideTheList) {
    expect_errors<UiIconSetDef>(
        "UiIconSetDef",
        {
            {R"((icons: [(path: "a.png"), (name: Some("b"))]))",
             "[mod demo] defs/a.ron:2:47 (components.UiIconSetDef.icons[1].path): Unexpected missing field named "
             "`path` "
             "in `UiIconDef`"},
            {R"((icons: [(name: "gear", path: "a.png")]))",
             "[mod demo] defs/a.ron:2:21 (components.UiIconSetDef.icons[0].name): Expected option"},
            {R"((icons: [(path: "a.png", size: Some(4294967296))]))",
             "[mod demo] defs/a.ron:2:41 (components.UiIconSetDef.icons[0].size): Integer is out of bounds"},
            {R"((icons: [(path: "a.png", size: Some(-1))]))",
             "[mod demo] defs/a.ron:2:41 (components.UiIconSetDef.icons[0].size): Integer is out of bounds"},
            {"()",
             "[mod demo] defs/a.ron:2:6 (components.UiIconSetDef.icons): Unexpected missing field named `icons` in "
             "`UiIconSetDef`"},
        });
}

// Only the sprite is required. The defaults leave the sprite as it is: white color, layer 0, no
// rotation, scale 1 and no flip. The origin stays unset, not (0.5, 0.5), so a visual that gives
// none can be told apart from one that does.
TEST(SpriteVisualTest, ReadsWithDefaultsAndResolvesBothReferences) {
    const auto context = ref_context({"demo:hero", "demo:walk"});
    const SpriteVisual plain =
        build_component<SpriteVisual>("SpriteVisual", R"((sprite: "demo:hero"))", context).value();
    EXPECT_EQ(plain.sprite.resolved, quillon_defs::DefId{0});
    EXPECT_EQ(plain.animation, std::nullopt);
    EXPECT_EQ(plain.color, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(plain.layer, 0);
    EXPECT_EQ(plain.rotation, 0.0f);
    EXPECT_EQ(plain.scale, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(plain.origin, std::nullopt);
    EXPECT_EQ(plain.start_tick, 0u);
    EXPECT_EQ(plain.flip, (std::array<bool, 2>{false, false}));
    // Writing None means the same as leaving the field out.
    EXPECT_EQ(
        build_component<SpriteVisual>("SpriteVisual", R"((sprite: "demo:hero", animation: None))", context).value(),
        plain);

    // Every field differs from its default here, so a field that was read but not stored would
    // show. The layer and the scale may be negative.
    const SpriteVisual full =
        build_component<SpriteVisual>(
            "SpriteVisual",
            R"(SpriteVisual(sprite: "demo:hero", animation: Some("demo:walk"), color: (1.0, 0.5, 0.5, 1.0), layer: -3,
                rotation: 0.25, scale: (2.0, -2.0), origin: Some((0.0, 1.0)), start_tick: 250, flip: (true, false)))",
            context)
            .value();
    EXPECT_EQ(full.animation->resolved, quillon_defs::DefId{1});
    EXPECT_EQ(full.color, (std::array<float, 4>{1.0f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(full.layer, -3);
    EXPECT_EQ(full.scale, (std::array<float, 2>{2.0f, -2.0f}));
    EXPECT_EQ(full.origin, (std::array<float, 2>{0.0f, 1.0f}));
    EXPECT_EQ(full.start_tick, 250u);
    EXPECT_EQ(full.flip, (std::array<bool, 2>{true, false}));
}

// When both references are unknown, only the sprite is reported. A color with too few numbers
// fails at the closing parenthesis, column 48, and one with too many at the fifth number, column
// 55, where that parenthesis was expected. Square brackets do not stand for a fixed-size array.
// The layer is a signed 32-bit number, so 3000000000 is past its maximum of 2147483647.
TEST(SpriteVisualTest, ReportsReadingAndResolutionFaults) {
    expect_errors<SpriteVisual>(
        "SpriteVisual",
        {
            {R"((sprite: "demo:gone", animation: Some("demo:also_gone")))",
             "[mod demo] defs/a.ron:2:5 (components.SpriteVisual.sprite): unknown def 'demo:gone'"},
            {R"((sprite: "demo:hero", animation: Some("demo:gone")))",
             "[mod demo] defs/a.ron:2:5 (components.SpriteVisual.animation): unknown def 'demo:gone'"},
            {R"((sprite: "demo:hero", scale: 2.0))",
             "[mod demo] defs/a.ron:2:34 (components.SpriteVisual.scale): Expected opening `(`"},
            {R"((sprite: "demo:hero", color: (1.0, 1.0, 1.0)))",
             "[mod demo] defs/a.ron:2:48 (components.SpriteVisual.color): Expected an array of length 4 but found 3 "
             "elements instead"},
            {R"((sprite: "demo:hero", color: (1.0, 1.0, 1.0, 1.0, 1.0)))",
             "[mod demo] defs/a.ron:2:55 (components.SpriteVisual.color): Expected closing `)`"},
            {R"((sprite: "demo:hero", color: [1.0, 1.0, 1.0, 1.0]))",
             "[mod demo] defs/a.ron:2:34 (components.SpriteVisual.color): Expected opening `(`"},
            {R"((sprite: "demo:hero", animation: "demo:walk"))",
             "[mod demo] defs/a.ron:2:38 (components.SpriteVisual.animation): Expected option"},
            {R"((sprite: "demo:hero", flip: (true, 1)))",
             "[mod demo] defs/a.ron:2:40 (components.SpriteVisual.flip[1]): Expected boolean"},
            {R"((sprite: "demo:hero", layer: 3000000000))",
             "[mod demo] defs/a.ron:2:34 (components.SpriteVisual.layer): Integer is out of bounds"},
            {R"((animation: None))",
             "[mod demo] defs/a.ron:2:21 (components.SpriteVisual.sprite): Unexpected missing field named `sprite` in "
             "`SpriteVisual`"},
        },
        ref_context({"demo:hero", "demo:walk"}));
    // The implicit-some extension lets a bare reference stand for `Some`.
    EXPECT_EQ(build_error<SpriteVisual>("SpriteVisual",
                                        "#![enable(implicit_some)]\n(sprite: \"demo:hero\", animation: \"demo:walk\")",
                                        ref_context({"demo:hero", "demo:walk"})),
              "ok");
}

}  // namespace
}  // namespace quillon_render::assets
