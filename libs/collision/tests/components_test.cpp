// The layer test runs both ways.
#include "quillon_collision/components.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_collision::CollisionLayers;
using quillon_collision::layers_interact;

TEST(CollisionLayers, DefaultsAndTheTestBothWays) {
    EXPECT_EQ(CollisionLayers{}.layers, 1u);
    EXPECT_EQ(CollisionLayers{}.mask, 0xFFFFFFFFu);
    struct Case {
        CollisionLayers a;
        CollisionLayers b;
        bool interact;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{1, 0}, {}, false},           // a mask of 0 accepts nothing
        {{0, 0xFFFFFFFF}, {}, false},  // on no layer: nobody accepts it
        {{2, 1}, {1, 1}, false},       // a accepts b, b does not accept a
        {{2, 1}, {1, 2}, true},
        {{0x80000000, 4}, {4, 0x80000000}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layers_interact(c.a, c.b), c.interact) << c.a.layers << "/" << c.a.mask << " " << c.b.layers;
        EXPECT_EQ(layers_interact(c.b, c.a), c.interact);
    }
}

}  // namespace
