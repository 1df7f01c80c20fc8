// The definitions registry resource of the application being built.
#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_defs/values/curve.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::plugins::DefComponents;

// The first call to get_or_create inserts the resource and later calls return the stored one. A
// type is registered through the first reference and counted through the second, so equal
// addresses and a size of one show that nothing was replaced.
TEST(DefComponents, CreatedEmptyOnFirstAccessAndKeptAfter) {
    auto app = quillon_core::app::App::create(quillon_core::time::SimulationConfig{}).value();
    EXPECT_FALSE(app.world().contains_resource<DefComponents>());
    DefComponents& first = DefComponents::get_or_create(app);
    EXPECT_TRUE(first.registry.empty());
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_defs::values::CurveDef>(first.registry, "CurveDef")
                    .has_value());
    DefComponents& second = DefComponents::get_or_create(app);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.registry.size(), 1u);
}

}  // namespace
