/*
 * Builds camera components from their text form and compares them with expected values or exact
 * error messages, then checks camera_shake_noise against known numbers. Defaults come first, then
 * written values, then refusals, so a changed field name or default shows up here. Reading judges
 * form: field names, shapes and missing fields. The numbers themselves are kept even where they
 * contradict each other. Expected messages carry a path, a line and a column, so they depend on
 * the exact spelling of the input.
 */
#include "quillon_render/camera.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::camera {
namespace {

using testing::build_component;
using testing::build_error;

using testing::ErrorCase;
using testing::expect_errors;

TEST(CameraComponentsTest, EmptyParenthesesGiveTheDefaults) {
    EXPECT_EQ(build_component<CameraZoom>("CameraZoom", "()").value(),
              (CameraZoom{1.0f, std::nullopt, 0.15f, 0.1f, 10.0f}));
    EXPECT_EQ(build_component<CameraShake>("CameraShake", "CameraShake()").value(),
              (CameraShake{1.0f, {6.0f, 6.0f}, 0.05f, 12.0f, 0.0f}));
    const CameraFollow follow = build_component<CameraFollow>("CameraFollow", "()").value();
    EXPECT_EQ(follow, (CameraFollow{{0, 0}, 0.15f, {0, 0}, 0.0f, quillon_ecs::Entity(), std::nullopt}));
    // The reader knows no field for the target entity, so a follow read from text starts with the
    // placeholder.
    EXPECT_TRUE(follow.target.is_placeholder());
    EXPECT_EQ(build_component<CameraDef>("CameraDef", "()").value(), CameraDef{});
    // Writing None out has to equal leaving the field away.
    EXPECT_EQ(build_component<CameraDef>("CameraDef", "CameraDef(follow: None, bounds: None, shake: None)").value(),
              CameraDef{});
}

TEST(CameraComponentsTest, ValuesAreTakenAsWritten) {
    EXPECT_EQ(build_component<CameraZoom>("CameraZoom", "(anchor: None)").value(), CameraZoom{});
    // Just the anchor is compared, because a NaN target is unequal even to itself and a memberwise
    // comparison could not succeed. That min 4 lies above max 1 is no reading error.
    EXPECT_EQ(
        build_component<CameraZoom>("CameraZoom", "(anchor: Some((640, 360)), min: 4, max: 1, target: NaN)")->anchor,
        (Pair{640, 360}));
    EXPECT_EQ(build_component<CameraShake>("CameraShake", "(frequency: -2.0, max_offset: (1, 2))").value(),
              (CameraShake{1.0f, {1, 2}, 0.05f, -2.0f, 0.0f}));
    EXPECT_EQ(build_component<CameraFollow>("CameraFollow", "CameraFollow(deadzone: (-1, 2), lookahead: 0.5)").value(),
              (CameraFollow{{-1, 2}, 0.15f, {0, 0}, 0.5f, {}, std::nullopt}));
    // A min above max is kept in the order written; nothing is swapped or clamped.
    const CameraBounds bounds =
        build_component<CameraBounds>("CameraBounds", "rect(min: (10.0, 10.0), max: (0.0, 0.0))").value();
    EXPECT_EQ(bounds.region,
              (std::variant<CameraBounds::Rect, CameraBounds::TileMap>{CameraBounds::Rect{{10, 10}, {0, 0}}}));
    // Inside Some a struct may carry its name, as bounds and follow do, or go without, as shake
    // does. Fields left out keep the component's own defaults, and the whole number 2 is taken for
    // a float.
    const CameraDef def =
        build_component<CameraDef>(
            "CameraDef",
            "CameraDef(zoom: 0.5, bounds: Some(CameraBoundsDef(min: (-100.0, -50.0), max: (100.0, 50.0))),"
            " follow: Some(CameraFollow(offset: (0, -16))), shake: Some((decay: 2)))")
            .value();
    EXPECT_EQ(def.zoom, 0.5f);
    EXPECT_EQ(def.bounds, (CameraBoundsDef{{-100, -50}, {100, 50}}));
    EXPECT_EQ(def.follow->offset, (Pair{0, -16}));
    EXPECT_EQ(def.shake->decay, 2.0f);
    EXPECT_EQ(def.shake->trauma, 0.0f);
}

TEST(CameraComponentsTest, ReadersRefuseFormsTheyDoNotKnow) {
    expect_errors<CameraShake>(
        "CameraShake", {
                           {"(trauma: 1.0)",
                            "[mod demo] defs/a.ron:2:6 (components.CameraShake.trauma): Unexpected field named "
                            "`trauma` in `CameraShake`, "
                            "expected one of `decay`, `max_offset`, `max_angle`, or `frequency` instead"},
                           {"(max_offset: 3.0)",
                            "[mod demo] defs/a.ron:2:18 (components.CameraShake.max_offset): Expected opening `(`"},
                           {"(decay: 1.0) x",
                            "[mod demo] defs/a.ron:2:18 (components.CameraShake): Non-whitespace trailing characters"},
                       });
    // A repeated field is reported at its second occurrence under the component's path, while an
    // unknown one has its own name added to the path. The anchor is optional and has to be wrapped
    // in Some, so a bare pair is refused.
    expect_errors<CameraZoom>(
        "CameraZoom",
        {
            {"(target: 1.0, target: 2.0)",
             "[mod demo] defs/a.ron:2:19 (components.CameraZoom): Unexpected duplicate field named `target` in "
             "`CameraZoom`"},
            {"(anchor: (1.0, 2.0))", "[mod demo] defs/a.ron:2:14 (components.CameraZoom.anchor): Expected option"},
            {"(zoom: 2.0)",
             "[mod demo] defs/a.ron:2:6 (components.CameraZoom.zoom): Unexpected field named `zoom` in `CameraZoom`, "
             "expected one of `target`, `anchor`, `smoothing`, `min`, or `max` instead"},
        });
    expect_errors<CameraFollow>(
        "CameraFollow",
        {
            {"(target_entity: 3)",
             "[mod demo] defs/a.ron:2:6 (components.CameraFollow.target_entity): Unexpected field named "
             "`target_entity` in "
             "`CameraFollow`, expected one of `deadzone`, `smoothing`, `offset`, or `lookahead` instead"},
        });
    // Bounds are read as a variant, so the name rect is required and parentheses alone fail at
    // column 5. A missing field is noticed at the closing parenthesis, which for rect() is column
    // 10. With both fields absent, min is the one reported.
    expect_errors<CameraBounds>("CameraBounds",
                                {
                                    {"rect()",
                                     "[mod demo] defs/a.ron:2:10 (components.CameraBounds.rect.min): Unexpected "
                                     "missing field named `min` in `rect`"},
                                    {"rect(min: (0.0, 0.0))",
                                     "[mod demo] defs/a.ron:2:25 (components.CameraBounds.rect.max): Unexpected "
                                     "missing field named `max` in `rect`"},
                                    {"box(min: (0.0, 0.0), max: (1.0, 1.0))",
                                     "[mod demo] defs/a.ron:2:5 (components.CameraBounds): Unexpected variant named "
                                     "`box` in enum `View`, expected "
                                     "`rect` instead"},
                                    {"(min: (0.0, 0.0), max: (1.0, 1.0))",
                                     "[mod demo] defs/a.ron:2:5 (components.CameraBounds): Expected identifier"},
                                    {"rect(min: (0.0), max: (1.0, 1.0))",
                                     "[mod demo] defs/a.ron:2:19 (components.CameraBounds.rect.min): Expected an array "
                                     "of length 2 but found one "
                                     "element instead"},
                                });
    // Faults inside Some keep the nested path, such as components.CameraDef.bounds.max. Pairs have
    // to use parentheses, since square brackets are refused, and a written struct name has to be
    // exactly CameraDef.
    expect_errors<CameraDef>(
        "CameraDef",
        {
            {"CameraDef(zoom: 1.0, zoom: 2.0)",
             "[mod demo] defs/a.ron:2:26 (components.CameraDef): Unexpected duplicate field named `zoom` in "
             "`CameraDef`"},
            {"CameraDef(target: 1.0)",
             "[mod demo] defs/a.ron:2:15 (components.CameraDef.target): Unexpected field named `target` in "
             "`CameraDef`, "
             "expected one of `zoom`, `follow`, `bounds`, or `shake` instead"},
            {"CameraDef(bounds: (min: (0.0, 0.0), max: (1.0, 1.0)))",
             "[mod demo] defs/a.ron:2:23 (components.CameraDef.bounds): Expected option"},
            {"CameraDef(bounds: Some((min: (0.0, 0.0))))",
             "[mod demo] defs/a.ron:2:44 (components.CameraDef.bounds.max): Unexpected missing field named `max` in "
             "`CameraBoundsDef`"},
            {"CameraDef(bounds: Some(()))",
             "[mod demo] defs/a.ron:2:29 (components.CameraDef.bounds.min): Unexpected missing field named `min` in "
             "`CameraBoundsDef`"},
            {"CameraDef(bounds: Some((min: [0.0, 0.0], max: (1.0, 1.0))))",
             "[mod demo] defs/a.ron:2:34 (components.CameraDef.bounds.min): Expected opening `(`"},
            {"Camera(zoom: 2.0)",
             "[mod demo] defs/a.ron:2:5 (components.CameraDef): Expected struct `CameraDef` but found `Camera`"},
        });
}

// A lattice value v becomes 2 * v - 1, so 0.338 turns into about -0.324. Comparing with fixed
// numbers means that a change to the lattice or to the blend between its points fails here.
TEST(CameraShakeNoiseTest, IsSmoothRepeatableValueNoise) {
    // Lattice values of seed 1 at 0 and 1 are 0.33816659... and 0.56656152...
    EXPECT_FLOAT_EQ(camera_shake_noise(1, 0.0f), 2.0f * 0.33816659450531006f - 1.0f);
    EXPECT_FLOAT_EQ(camera_shake_noise(1, 1.0f), 2.0f * 0.5665615200996399f - 1.0f);
    // Halfway between lattice points the blend weight has to be one half, which gives the plain
    // average, about -0.095.
    EXPECT_FLOAT_EQ(camera_shake_noise(1, 0.5f), (camera_shake_noise(1, 0.0f) + camera_shake_noise(1, 1.0f)) / 2.0f);
    // floor(-0.25) = -1 and the fraction 0.75.
    EXPECT_EQ(camera_shake_noise(42, -0.25f), 0.23341584205627441f);
    // The curve has to be flat at lattice points: a straight-line blend would move by 0.0001 times
    // the gap between neighbouring values, which exceeds the tolerance for gaps above about 0.01.
    EXPECT_NEAR(camera_shake_noise(7, 3.0f), camera_shake_noise(7, 3.0001f), 1e-6f);
    EXPECT_EQ(camera_shake_noise(7, 2.7f), camera_shake_noise(7, 2.7f));
    EXPECT_NE(camera_shake_noise(7, 2.7f), camera_shake_noise(8, 2.7f));
    // Steps of 0.37 from -37 to 36.63 land at varied fractions on both sides of zero. The upper
    // bound is strict and the lower is not, as follows from lattice values of at least 0 and below
    // 1.
    for (int i = -100; i < 100; ++i) {
        const float v = camera_shake_noise(0xa53a9d1eb27c5b3dull, float(i) * 0.37f);
        EXPECT_GE(v, -1.0f);
        EXPECT_LT(v, 1.0f);
    }
    // Times beyond the 64-bit range saturate instead of wrapping into nonsense.
    EXPECT_TRUE(std::isfinite(camera_shake_noise(3, 1e30f)));
}

}  // namespace
}  // namespace quillon_render::camera
