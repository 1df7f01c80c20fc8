/*
 * Parses Label3d and UiAnchor3d from RON text and compares the whole component, or the whole error
 * message, with what is expected. Good texts go through label() and anchor(), which unwrap the
 * result of build_component; bad ones go to build_error, whose string carries the mod, file, line,
 * column, component path and reason. Because structs are compared whole, a changed default or a
 * setting that disturbs another field fails a test. The tests share no state and can run in any
 * order.
 */
#include "quillon_render/label3d.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::label3d {
namespace {

using testing::build_component;
using testing::build_error;

// The result is unwrapped without a check, so this suits only texts that must parse; a text meant
// to fail goes to build_error, which returns the message.
Label3d label(std::string_view text) { return build_component<Label3d>("Label3d", text).value(); }
UiAnchor3d anchor(std::string_view text) { return build_component<UiAnchor3d>("UiAnchor3d", text).value(); }

TEST(Label3dReaderTest, ReadsDefaultsAndEveryField) {
    const Label3d defaults = label("Label3d()");
    EXPECT_EQ(label("()"), defaults);
    // Designated initializers have to follow the declaration order, so moving a member of Label3d
    // means moving it here too. The two optionals start empty: no fade and no width limit.
    EXPECT_EQ(defaults, (Label3d{.text = "",
                                 .position = {0, 0, 0},
                                 .family = "Noto Sans",
                                 .size = 14.0f,
                                 .color = {1, 1, 1, 1},
                                 .anchor = {0.5f, 1.0f},
                                 .offset = {0, 0},
                                 .fade = std::nullopt,
                                 .priority = 0,
                                 .layer = 0,
                                 .max_width = std::nullopt}));
    // The fields come in another order than in the struct, with a trailing comma, and whole
    // numbers such as 18 and 200 fill floats; none of this may matter to the reader.
    const Label3d harbour = label(
        "Label3d(text: \"Harbour\", position: (0, 3, 0), size: 18, color: (1, 0.9, 0.6, 1), fade: Some((40, 60)), "
        "priority: 2, family: \"DejaVu Sans\", anchor: (0, 0), offset: (1, -8), layer: 3, max_width: Some(200),)");
    EXPECT_EQ(harbour, (Label3d{.text = "Harbour",
                                .position = {0, 3, 0},
                                .family = "DejaVu Sans",
                                .size = 18.0f,
                                .color = {1, 0.9f, 0.6f, 1},
                                .anchor = {0, 0},
                                .offset = {1, -8},
                                .fade = std::array<float, 2>{40, 60},
                                .priority = 2,
                                .layer = 3,
                                .max_width = 200.0f}));
    // A position may be written with or without the name Vec3; the list form [1, 2, 3] is refused,
    // as the error cases below show.
    EXPECT_EQ(label("(position: Vec3(1, 2, 3))"), label("(position: (1, 2, 3))"));
    EXPECT_EQ(label("(priority: -5, layer: 3)").priority, -5);
    // Zero passes here because the reader checks form, not sense; a size of 0 is turned down
    // later, when the label is laid out.
    EXPECT_EQ(label("(size: 0)").size, 0.0f);
    // The RON extension implicit_some lets a bare value stand for Some(value). Without it the same
    // kind of fade fails with "Expected option".
    EXPECT_EQ(label("#![enable(implicit_some)]\n(fade: (10, 20))").fade, (std::array<float, 2>{10, 20}));
}

TEST(Label3dReaderTest, ReportsFormErrorsAtTheirPaths) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Label3d(text: \"a\", text: \"b\")",
         "[mod demo] defs/a.ron:2:24 (components.Label3d): Unexpected duplicate field named `text` in `Label3d`"},
        {"Label3d(txt: \"a\")",
         "[mod demo] defs/a.ron:2:13 (components.Label3d.txt): Unexpected field named `txt` in `Label3d`, expected one "
         "of `text`, `position`, `family`, `size`, `color`, `anchor`, `offset`, `fade`, `priority`, `layer`, or "
         "`max_width` instead"},
        {"Label3D(text: \"a\")",
         "[mod demo] defs/a.ron:2:5 (components.Label3d): Expected struct `Label3d` but found `Label3D`"},
        {"Label3d(fade: (10, 20))", "[mod demo] defs/a.ron:2:19 (components.Label3d.fade): Expected option"},
        {"Label3d(anchor: (0.5))",
         "[mod demo] defs/a.ron:2:25 (components.Label3d.anchor): Expected an array of length 2 but found one element "
         "instead"},
        {"Label3d(anchor: (0.5, 1, 0))",
         "[mod demo] defs/a.ron:2:30 (components.Label3d.anchor): Expected closing `)`"},
        {"Label3d(color: (1, 1, 1))",
         "[mod demo] defs/a.ron:2:28 (components.Label3d.color): Expected an array of length 4 but found 3 elements "
         "instead"},
        {"Label3d(position: [1, 2, 3])",
         "[mod demo] defs/a.ron:2:23 (components.Label3d.position): Expected opening `(` for struct `Vec3`"},
        {"Label3d(priority: 1.5)", "[mod demo] defs/a.ron:2:23 (components.Label3d.priority): Expected integer"},
        {"Label3d() x", "[mod demo] defs/a.ron:2:15 (components.Label3d): Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(build_error<Label3d>("Label3d", text), expected) << text;
}

TEST(UiAnchor3dReaderTest, ReadsDefaultsAndEveryField) {
    const UiAnchor3d defaults = anchor("UiAnchor3d()");
    EXPECT_EQ(anchor("()"), defaults);
    // The pivot defaults to (0.5, 0), unlike a label's anchor of (0.5, 1), and clamping starts
    // switched on.
    EXPECT_EQ(
        defaults,
        (UiAnchor3d{.window = "", .pivot = {0.5f, 0.0f}, .world_offset = {0, 0, 0}, .offset = {0, 0}, .clamp = true}));
    // Starting from a copy of the defaults shows that `clamp: false` changes that one field and
    // leaves the others alone.
    UiAnchor3d unclamped = defaults;
    unclamped.clamp = false;
    EXPECT_EQ(anchor("UiAnchor3d(clamp: false)"), unclamped);
    EXPECT_EQ(
        anchor("UiAnchor3d(window: \"nameplate\", world_offset: (0, 2, 0), offset: (0, -8), pivot: (1, 1))"),
        (UiAnchor3d{
            .window = "nameplate", .pivot = {1, 1}, .world_offset = {0, 2, 0}, .offset = {0, -8}, .clamp = true}));
    EXPECT_EQ(anchor("(world_offset: Vec3(0, 1, 0))"), anchor("(world_offset: (0, 1, 0))"));
}

TEST(UiAnchor3dReaderTest, ReportsFormErrorsAtTheirPaths) {
    // The two vector types fail differently: pivot is a plain array, so a wrong bracket gives only
    // "Expected opening `(`", while world_offset is a Vec3, so a wrong name is reported as a
    // struct mismatch. A pivot that is too short is reported at its closing bracket: offset 20,
    // column 25.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"UiAnchor3d(window: \"a\", window: \"b\")",
         "[mod demo] defs/a.ron:2:29 (components.UiAnchor3d): Unexpected duplicate field named `window` in "
         "`UiAnchor3d`"},
        {"UiAnchor3d(anchor: (0, 0))",
         "[mod demo] defs/a.ron:2:16 (components.UiAnchor3d.anchor): Unexpected field named `anchor` in `UiAnchor3d`, "
         "expected one of `window`, `pivot`, `world_offset`, `offset`, or `clamp` instead"},
        {"UiAnchor3d(pivot: (1))",
         "[mod demo] defs/a.ron:2:25 (components.UiAnchor3d.pivot): Expected an array of length 2 but found one "
         "element instead"},
        {"UiAnchor3d(pivot: [1, 0])", "[mod demo] defs/a.ron:2:23 (components.UiAnchor3d.pivot): Expected opening `(`"},
        {"UiAnchor3d(world_offset: Point(0, 1, 0))",
         "[mod demo] defs/a.ron:2:30 (components.UiAnchor3d.world_offset): Expected struct `Vec3` but found `Point`"},
        {"UiAnchor3d(clamp: 1)", "[mod demo] defs/a.ron:2:23 (components.UiAnchor3d.clamp): Expected boolean"},
        {"UiAnchor3d() ()", "[mod demo] defs/a.ron:2:18 (components.UiAnchor3d): Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(build_error<UiAnchor3d>("UiAnchor3d", text), expected) << text;
}

}  // namespace
}  // namespace quillon_render::label3d
