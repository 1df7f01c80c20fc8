// The action lookup, the selection texture's error text and the controls' context lists.
#include "quillon_demo/actions.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;

// The map is filled by hand, so no definitions are loaded. The error is compared as a whole
// because the installation and demo build tests expect the same wording for a missing action.
TEST(Actions, ALookupNamesTheMissingAction) {
    quillon_input::mapping::ActionMap map;
    map.action_ids.emplace("core:jump", quillon_defs::DefId{3});
    auto found = require_demo_action(map, "core:jump");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, quillon_defs::DefId{3});
    auto missing = require_demo_action(map, "core:fly");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "demo requires ActionDef 'core:fly'");
}

// The empty name is what gets refused. The message is checked just for having text, so its wording
// may change.
TEST(Actions, ATextureRefusalBecomesItsText) {
    auto atlas = quillon_render::atlas::TextureAtlas::create({});
    ASSERT_TRUE(atlas);
    auto registered = texture_or_text(atlas->register_texture(SELECTION_TEXTURE, 1, 1, {255, 255, 255, 255}));
    ASSERT_TRUE(registered);
    auto refused = texture_or_text(atlas->register_texture("", 1, 1, {255, 255, 255, 255}));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

// Whole lists are compared, which fixes the order as well as the flags: the menu entry is the one
// with true.
TEST(Actions, TheMenuContextIsModalBetweenGameplayAndGlobal) {
    using Contexts = std::vector<quillon_input::state::SceneInputContext>;
    EXPECT_EQ(controls::setup_input_contexts(false), (Contexts{{"gameplay", false}, {"global", false}}));
    EXPECT_EQ(controls::setup_input_contexts(true), (Contexts{{"gameplay", false}, {"menu", true}, {"global", false}}));
}

}  // namespace
