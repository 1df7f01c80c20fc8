/*
 * Checks the scene table: number, script-style name, display name and lookup by name must agree
 * for the thirteen scenes. The first test goes from scene to name and back, the second fixes the
 * order in USER_ORDER, and the third feeds the lookup texts it must refuse. The tests share no
 * state and need no engine.
 */
#include "quillon_demo/scenes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace quillon_demo::scenes;

TEST(Scenes, NamesAndValues) {
    struct Case {
        Scene scene;
        int value;
        const char* name;
        const char* display;
    };
    const Case cases[] = {
        {Scene::Sprites, 0, "sprites", "Sprites"},
        {Scene::City, 1, "city", "City"},
        {Scene::Ui, 2, "ui", "Ui"},
        {Scene::Audio, 3, "audio", "Audio"},
        {Scene::Saves, 4, "saves", "Saves"},
        {Scene::Mesh3d, 5, "mesh3d", "Mesh3d"},
        {Scene::Collision, 6, "collision", "Collision"},
        {Scene::Physics, 7, "physics", "Physics"},
        {Scene::Tiles, 8, "tiles", "Tiles"},
        {Scene::Pathfind, 9, "pathfind", "Pathfind"},
        {Scene::Particles, 10, "particles", "Particles"},
        {Scene::Camera, 11, "camera", "Camera"},
        {Scene::Tweens, 12, "tweens", "Tweens"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(c.scene), c.value);
        EXPECT_EQ(scene_name(c.scene), c.name);
        EXPECT_EQ(scene_display_name(c.scene), c.display);
        EXPECT_EQ(scene_from_name(c.name), c.scene);
    }
}

TEST(Scenes, UserOrderListsEverySceneOnce) {
    const std::string expected[] = {"sprites", "collision", "physics", "tiles", "pathfind", "particles", "camera",
                                    "tweens",  "city",      "ui",      "audio", "saves",    "mesh3d"};
    std::set<Scene> seen;
    for (std::size_t i = 0; i < USER_ORDER.size(); ++i) {
        EXPECT_EQ(scene_name(USER_ORDER[i]), expected[i]);
        seen.insert(USER_ORDER[i]);
    }
    // A set drops duplicates, so a scene listed twice would leave fewer than 13 entries here.
    EXPECT_EQ(seen.size(), 13u);
}

TEST(Scenes, LookupIsExact) {
    // Near misses: wrong case, a space on either side, a cut-off name and a trailing newline must
    // not be trimmed or folded into a match.
    for (const char* text : {"", "Sprites", "CITY", " city", "city ", "mesh", "mesh3d\n"}) {
        EXPECT_EQ(scene_from_name(text), std::nullopt) << text;
    }
    // The explicit length 3 keeps the NUL inside the view, so a lookup that stopped at it would
    // wrongly find "ui".
    EXPECT_EQ(scene_from_name(std::string_view("ui\0", 3)), std::nullopt);
}

}  // namespace
