/*
 * Checks how a `Material3d` is read from component text: the defaults, a value for each field, and
 * the message for each kind of fault. Successful texts are compared with materials built in code;
 * refused ones are compared with the complete message, including position and field path. Numbers
 * are kept as written, with no range check or colour conversion at this stage.
 */
#include "quillon_render/material3d.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::mesh3d {
namespace {

using testing::build_component;
using testing::build_error;

Material3d read_material(std::string_view text) { return build_component<Material3d>("Material3d", text).value(); }

TEST(Material3dTest, EveryFieldHasADefault) {
    const Material3d defaults;
    // An empty body must equal a default-constructed material, so the reader and the struct cannot
    // drift apart in their defaults.
    EXPECT_EQ(read_material("()"), defaults);
    EXPECT_EQ(read_material("Material3d()"), defaults);
    EXPECT_EQ(defaults.shading, Shading3d::Lambert);
    EXPECT_EQ(defaults.cull, Cull3d::Back);
    EXPECT_EQ(defaults.alpha_mode, Alpha3d(AlphaOpaque{}));
    EXPECT_EQ(defaults.wrap, Wrap3d::Clamp);
    EXPECT_TRUE(defaults.fog);
    // Writing `None` is the same as leaving the texture out.
    EXPECT_EQ(read_material("(base_texture: None)"), defaults);
}

TEST(Material3dTest, ReadsEveryFieldAsWritten) {
    Material3d expected;
    // The components come back as written: 0.8 stays 0.8, unlike the colour of a `Mesh3dDef`,
    // which is converted from sRGB.
    expected.base_color = {0.8f, 0.2f, 0.2f, 1.0f};
    expected.roughness = 0.4f;
    expected.cull = Cull3d::None;
    expected.double_sided = true;
    EXPECT_EQ(
        read_material("Material3d(base_color: (0.8, 0.2, 0.2, 1.0), roughness: 0.4, cull: None, double_sided: true)"),
        expected);
    // Also covers the trailing comma inside `Mask(0.5,)` and a roughness of 3.0, which is stored
    // without clamping. The texture has to be wrapped in `Some`.
    const Material3d all = read_material(
        "(shading: Unlit, alpha_mode: Mask(0.5,), base_texture: Some(\"bricks\"), emissive: (1.0, 0.5, 0.0), wrap: "
        "Repeat, fog: false, roughness: 3.0)");
    EXPECT_EQ(all.shading, Shading3d::Unlit);
    EXPECT_EQ(all.alpha_mode, Alpha3d(AlphaMask{0.5f}));
    EXPECT_EQ(all.base_texture, "bricks");
    EXPECT_EQ(all.emissive, (Vec3{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(all.wrap, Wrap3d::Repeat);
    EXPECT_FALSE(all.fog);
    EXPECT_EQ(all.roughness, 3.0f);
    // `Blend` carries no value and is written without parentheses, whereas `Mask` needs its
    // cutoff.
    EXPECT_EQ(read_material("(alpha_mode: Blend)").alpha_mode, Alpha3d(AlphaBlend{}));
}

TEST(Material3dTest, ReportsTheFirstFaultAtItsFieldPath) {
    // Columns count from 5, where the text begins. In `(alpha_mode: Mask)` the name fills 18 to
    // 21, so the missing parenthesis is reported at 22. The variant joins the path once it is
    // recognised, as in `alpha_mode.Mask`; the unknown `Phong` does not. `emissive` refuses the
    // `Vec3` name that a light's position accepts. In the last case the second `fog` holds a
    // number, yet the duplicate is what gets reported, as the name is checked before its value.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"(alpha_mode: Mask)",
         "[mod demo] defs/a.ron:2:22 (components.Material3d.alpha_mode.Mask): Expected opening `(`"},
        {"(alpha_mode: Mask(0.5 1))",
         "[mod demo] defs/a.ron:2:27 (components.Material3d.alpha_mode.Mask): Expected closing `)`"},
        {"(alpha_mode: Mask(\"x\"))",
         "[mod demo] defs/a.ron:2:23 (components.Material3d.alpha_mode.Mask): Expected float"},
        {"(base_texture: \"bricks\")",
         "[mod demo] defs/a.ron:2:20 (components.Material3d.base_texture): Expected option"},
        {"(base_color: (1.0, 0.0, 0.0))",
         "[mod demo] defs/a.ron:2:32 (components.Material3d.base_color): Expected an array of length 4 but found 3 "
         "elements instead"},
        {"(base_color: [1.0, 0.0, 0.0, 1.0])",
         "[mod demo] defs/a.ron:2:18 (components.Material3d.base_color): Expected opening `(`"},
        {"(emissive: Vec3(1.0, 0.5, 0.0))",
         "[mod demo] defs/a.ron:2:16 (components.Material3d.emissive): Expected "
         "opening `(`"},
        {"(shading: Phong)",
         "[mod demo] defs/a.ron:2:15 (components.Material3d.shading): Unexpected variant named `Phong` in enum "
         "`Shading3d`, expected either `Unlit` or `Lambert` instead"},
        {"(metallic: 0.5)",
         "[mod demo] defs/a.ron:2:6 (components.Material3d.metallic): Unexpected field named `metallic` in "
         "`Material3d`, expected one of `shading`, `cull`, `double_sided`, `base_color`, `base_texture`, `emissive`, "
         "`alpha_mode`, `roughness`, `wrap`, or `fog` instead"},
        {"(fog: false, fog: 1)",
         "[mod demo] defs/a.ron:2:18 (components.Material3d): Unexpected duplicate field named `fog` in `Material3d`"},
    };
    // The text is streamed after the comparison so that a failing row identifies itself.
    for (const auto& [text, expected] : cases) EXPECT_EQ(build_error<Material3d>("Material3d", text), expected) << text;
}

}  // namespace
}  // namespace quillon_render::mesh3d
