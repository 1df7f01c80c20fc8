/*
 * Checks how the marker ActiveCamera3d and the bit mask RenderLayers3d are read from RON, and
 * which mask applies when an entity carries none. Both readers are strict about form: the marker
 * takes no fields, and the mask is a bare integer without the component's name around it. Accepted
 * texts go through build_component, refused ones through build_error.
 */
#include "quillon_render/layers3d.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::mesh3d::ecs {
namespace {

using testing::build_component;
using testing::build_error;

TEST(ActiveCamera3dReaderTest, AcceptsTheBareNameOrAnEmptyRecordOnly) {
    EXPECT_TRUE(build_component<ActiveCamera3d>("ActiveCamera3d", "()").has_value());
    EXPECT_TRUE(build_component<ActiveCamera3d>("ActiveCamera3d", "ActiveCamera3d").has_value());
    // The bare name is already a complete value, so a bracket after it counts as trailing text:
    // the name's 14 characters put it at column 5 + 14 = 19.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ActiveCamera3d()",
         "[mod demo] defs/a.ron:2:19 (components.ActiveCamera3d): Non-whitespace trailing characters"},
        {"ActiveCamera3d(x: 1)",
         "[mod demo] defs/a.ron:2:19 (components.ActiveCamera3d): Non-whitespace trailing characters"},
        {"Camera",
         "[mod demo] defs/a.ron:2:5 (components.ActiveCamera3d): Expected struct `ActiveCamera3d` but found `Camera`"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(build_error<ActiveCamera3d>("ActiveCamera3d", text), expected) << text;
    }
}

TEST(RenderLayers3dReaderTest, ReadsOneUnsignedInteger) {
    for (const std::string_view text : {"3", "0x3", "0b11", "0o3"}) {
        EXPECT_EQ(build_component<RenderLayers3d>("RenderLayers3d", text).value().mask, 3u) << text;
    }
    // The largest 32-bit value sets all the bits and 0 sets none; both are kept as written.
    EXPECT_EQ(build_component<RenderLayers3d>("RenderLayers3d", "4294967295").value().mask, 4294967295u);
    EXPECT_EQ(build_component<RenderLayers3d>("RenderLayers3d", "0").value().mask, 0u);
    // Values just outside the range, -1 and 4294967296, are refused instead of wrapping round.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"RenderLayers3d(3)", "[mod demo] defs/a.ron:2:5 (components.RenderLayers3d): Expected integer"},
        {"(3)", "[mod demo] defs/a.ron:2:5 (components.RenderLayers3d): Expected integer"},
        {"-1", "[mod demo] defs/a.ron:2:5 (components.RenderLayers3d): Integer is out of bounds"},
        {"4294967296", "[mod demo] defs/a.ron:2:5 (components.RenderLayers3d): Integer is out of bounds"},
        {"3 4", "[mod demo] defs/a.ron:2:7 (components.RenderLayers3d): Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(build_error<RenderLayers3d>("RenderLayers3d", text), expected) << text;
    }
}

TEST(RenderLayers3dTest, AnEntityWithoutAMaskLiesOnLayerZero) {
    // A missing component means mask 1, bit 0, which differs from an explicit mask of 0. A present
    // mask is returned unchanged: 0b101 is 5, layers 0 and 2.
    EXPECT_EQ(layer_mask(nullptr), 1u);
    const RenderLayers3d layers{0b101};
    EXPECT_EQ(layer_mask(&layers), 5u);
}

}  // namespace
}  // namespace quillon_render::mesh3d::ecs
