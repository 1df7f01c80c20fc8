#include "quillon_render/batch.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::batch {
namespace {

using testing::build_component;
using testing::build_error;

TEST(Camera2dTest, AbsentFieldsTakeTheirDefaults) {
    struct Case {
        const char* text;
        Camera2d camera;
    };
    const Case cases[] = {
        {"()", Camera2d{{0, 0}, 1, 0}},
        {"Camera2d()", Camera2d{{0, 0}, 1, 0}},
        {"(zoom: 2.5)", Camera2d{{0, 0}, 2.5f, 0}},
        {"Camera2d(rotation: 1.5, position: (3, -4.5))", Camera2d{{3, -4.5f}, 1, 1.5f}},
        {"(zoom: 0.0)", Camera2d{{0, 0}, 0, 0}},   // taken as written
        {"(zoom: -1.0)", Camera2d{{0, 0}, -1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(build_component<Camera2d>("Camera2d", c.text).value(), c.camera) << c.text;
}

TEST(Camera2dTest, ReportsTheReadersErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"(position: (1))",
         "[mod demo] defs/a.ron:2:18 (components.Camera2d.position): Expected an array of length 2 but found one "
         "element instead"},
        {"(position: (1, 2, 3))",
         "[mod demo] defs/a.ron:2:23 (components.Camera2d.position): Expected closing `)`"},
        {"(position: (x: 1, y: 2))", "[mod demo] defs/a.ron:2:17 (components.Camera2d.position[0]): Expected float"},
        {"(zoom: 2, zoom: 3)",
         "[mod demo] defs/a.ron:2:15 (components.Camera2d): Unexpected duplicate field named `zoom` in `Camera2d`"},
        {"(scale: 2)",
         "[mod demo] defs/a.ron:2:6 (components.Camera2d.scale): Unexpected field named `scale` in `Camera2d`, "
         "expected one of `position`, `zoom`, or `rotation` instead"},
        {"Camera(zoom: 2)", "[mod demo] defs/a.ron:2:5 (components.Camera2d): Expected struct `Camera2d` but found `Camera`"},
        {"() ()", "[mod demo] defs/a.ron:2:8 (components.Camera2d): Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_error<Camera2d>("Camera2d", c.text), c.error) << c.text;
}

}  // namespace
}  // namespace quillon_render::batch
