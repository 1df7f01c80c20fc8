/*
 * Checks how a billboard is read from text: its defaults, its accepted spellings, and the error
 * for each kind of malformed input. Texts that should succeed go through read_billboard and are
 * compared field by field or with a default billboard. Texts that should fail go to build_error,
 * and the whole message is compared, including column and field path, so a change of wording or
 * position in the reader shows up here.
 */
#include "quillon_render/billboard.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::billboard {
namespace {

using testing::build_component;
using testing::build_error;

// Unwraps the result at once, so it suits only texts that are expected to be valid.
Billboard3d read_billboard(std::string_view text) { return build_component<Billboard3d>("Billboard3d", text).value(); }

TEST(Billboard3dTest, EveryFieldHasADefault) {
    const Billboard3d defaults;
    EXPECT_EQ(read_billboard("()"), defaults);
    EXPECT_EQ(read_billboard("Billboard3d()"), defaults);
    // The comparisons above would still pass if a default changed in the struct, so the values are
    // pinned here one by one.
    EXPECT_EQ(defaults.position, (mesh3d::Vec3{0, 0, 0}));
    EXPECT_EQ(defaults.texture, "");
    EXPECT_EQ(defaults.size, (std::array<float, 2>{1, 1}));
    EXPECT_FALSE(defaults.pixels);
    EXPECT_EQ(defaults.tint, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(defaults.anchor, (std::array<float, 2>{0.5f, 0.5f}));
    EXPECT_EQ(defaults.mode, BillboardMode::Screen);
    EXPECT_TRUE(defaults.depth_test);
}

TEST(Billboard3dTest, ReadsEveryFieldAsWritten) {
    const Billboard3d tree = read_billboard(
        "Billboard3d(texture: \"textures/pine.png\", size: (2.0, 3.0), anchor: (0.5, 0.0), mode: Cylindrical)");
    EXPECT_EQ(tree.texture, "textures/pine.png");
    EXPECT_EQ(tree.size, (std::array<float, 2>{2, 3}));
    EXPECT_EQ(tree.anchor, (std::array<float, 2>{0.5f, 0}));
    EXPECT_EQ(tree.mode, BillboardMode::Cylindrical);
    // The struct name is left out, whole numbers stand in for floats, fields come in a different
    // order and a trailing comma ends the list; the reader accepts all of these.
    const Billboard3d marker = read_billboard(
        "(position: (0.0, 2.5, 0.0), texture: \"demo:marker\", size: (24, 24), pixels: true, depth_test: false, "
        "tint: (1.0, 0.8, 0.2, 1.0), mode: WorldUp,)");
    EXPECT_EQ(marker.position, (mesh3d::Vec3{0, 2.5f, 0}));
    EXPECT_EQ(marker.size, (std::array<float, 2>{24, 24}));
    EXPECT_TRUE(marker.pixels);
    EXPECT_FALSE(marker.depth_test);
    EXPECT_EQ(marker.tint, (std::array<float, 4>{1, 0.8f, 0.2f, 1}));
    EXPECT_EQ(marker.mode, BillboardMode::WorldUp);
    // A vector may carry its type name or leave it out, with the same result.
    EXPECT_EQ(read_billboard("(position: Vec3(1, 2, 3))").position, read_billboard("(position: (1, 2, 3))").position);
}

TEST(Billboard3dTest, ReportsTheFirstFaultAtItsFieldPath) {
    // Texts start at column 5, so 2:12 in the first case is the s of screen: variant names are
    // case-sensitive. Too few elements are reported at the closing bracket, too many at the first
    // extra element. An unknown field has its own name in the path, while a duplicate is reported
    // at its second appearance under the path of the whole component.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"(mode: screen)",
         "[mod demo] defs/a.ron:2:12 (components.Billboard3d.mode): Unexpected variant named `screen` in enum "
         "`BillboardMode`, expected one of `Screen`, `Cylindrical`, or `WorldUp` instead"},
        {"(size: (1.0))",
         "[mod demo] defs/a.ron:2:16 (components.Billboard3d.size): Expected an array of length 2 but found one "
         "element instead"},
        {"(size: (1.0, 2.0, 3.0))", "[mod demo] defs/a.ron:2:23 (components.Billboard3d.size): Expected closing `)`"},
        {"(tint: (1.0, 1.0, 1.0))",
         "[mod demo] defs/a.ron:2:26 (components.Billboard3d.tint): Expected an array of length 4 but found 3 elements "
         "instead"},
        {"(position: [1, 2, 3])",
         "[mod demo] defs/a.ron:2:16 (components.Billboard3d.position): Expected opening `(` for struct `Vec3`"},
        {"(position: (1, 2))",
         "[mod demo] defs/a.ron:2:21 (components.Billboard3d.position): Expected a sequence of 3 f32 values but found "
         "2 elements instead"},
        {"(position: Point(1, 2, 3))",
         "[mod demo] defs/a.ron:2:16 (components.Billboard3d.position): Expected struct `Vec3` but found `Point`"},
        {"(colour: (1, 1, 1, 1))",
         "[mod demo] defs/a.ron:2:6 (components.Billboard3d.colour): Unexpected field named `colour` in `Billboard3d`, "
         "expected one of `position`, `texture`, `size`, `pixels`, `tint`, `anchor`, `mode`, or `depth_test` instead"},
        {"(tint: (1, 1, 1, 1), tint: (1, 1, 1, 1))",
         "[mod demo] defs/a.ron:2:26 (components.Billboard3d): Unexpected duplicate field named `tint` in "
         "`Billboard3d`"},
        {"Billboard(texture: \"a\")",
         "[mod demo] defs/a.ron:2:5 (components.Billboard3d): Expected struct `Billboard3d` but found `Billboard`"},
        {"() x", "[mod demo] defs/a.ron:2:8 (components.Billboard3d): Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(build_error<Billboard3d>("Billboard3d", text), expected) << text;
    }
}

}  // namespace
}  // namespace quillon_render::billboard
