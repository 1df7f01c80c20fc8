// The four UI resources in a world: their names, and which of them the world clones.
#include "resources.hpp"

#include "quillon_ui/model.hpp"
#include "quillon_ui/scale.hpp"
#include "quillon_ui/screens.hpp"
#include "quillon_ui/system.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace {

TEST(UiResources, RegisteredUnderTheirTypePaths) {
    quillon_ecs::World world;
    quillon_ui::register_ui_resources(world);
    quillon_ui::register_ui_resources(world);  // again: nothing changes
    std::vector<std::string> names;
    for (const auto& info : world.resource_types()) names.push_back(info.name);
    for (const char* name : {"quillon_ui::model::UiModel", "quillon_ui::scale::UiScale", "quillon_ui::system::UiSystem",
                             "quillon_ui::screens::ScreenStack"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
}

}  // namespace
