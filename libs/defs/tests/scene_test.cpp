// The scene definition component: its text form, defaults, refusals, and spawning it.
#include "quillon_defs/scene.hpp"

#include "mod_tree.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quillon_defs::testing;
using quillon_defs::scene::SceneDef;
using quillon_defs::scene::SceneInputContext;

// Builds the text as the "SceneDef" component of m:s; the scene or the diagnostic's text.
std::variant<SceneDef, std::string> build(std::string text) {
    TestDefs defs;
    // SceneDef has to be registered before the build, or the result would be an "unregistered
    // component" diagnostic.
    defs.registry = test_registry();
    defs.add("m:s", {{"SceneDef", std::move(text)}});
    defs.finish();
    auto built = defs.build("m:s", "SceneDef");
    if (!built) return built.error().to_string();
    // The box is moved from and the result of take is dereferenced without a check. This relies on
    // test_registry tying the name "SceneDef" to the SceneDef type.
    return *std::move(built).value().into_any().take<SceneDef>();
}

TEST(Scene, Values) {
    struct Case {
        const char* text;
        SceneDef scene;
    };
    // The struct name may be left out, for the scene and for each input context. Omitted fields
    // take their defaults: no keys, a fade of 0, and false for modal and pauses_below.
    const Case cases[] = {
        {"()", SceneDef{}},
        {"SceneDef(music_fade: 1.5)", SceneDef{{}, std::nullopt, std::nullopt, 1.5f, {}, false}},
        {"(entities: [\"m:a\", \"m:b\"], screen: Some(\"m:hud\"), music: None, pauses_below: true)",
         SceneDef{{"m:a", "m:b"}, "m:hud", std::nullopt, 0.0f, {}, true}},
        {"(input_contexts: [SceneInputContext(name: \"menu\", modal: true), (name: \"gameplay\")])",
         SceneDef{{}, std::nullopt, std::nullopt, 0.0f, {{"menu", true}, {"gameplay", false}}, false}},
    };
    for (const Case& c : cases) {
        const auto built = build(c.text);
        // The streamed std::get runs only when the assertion fails, which is when the variant
        // holds the string. Evaluated on success, it would throw.
        ASSERT_TRUE(std::holds_alternative<SceneDef>(built)) << c.text << ": " << std::get<std::string>(built);
        EXPECT_EQ(std::get<SceneDef>(built), c.scene) << c.text;
    }
}

TEST(Scene, Refusals) {
    const std::string at = "[mod m] defs/things.ron:3:";
    struct Case {
        const char* text;
        std::string diagnostic;
    };
    const Case cases[] = {
        {"(musics: None)",
         at + "6 (components.SceneDef.musics): Unexpected field named `musics` in `SceneDef`, expected one of "
              "`entities`, `screen`, `music`, `music_fade`, `input_contexts`, or `pauses_below` instead"},
        {"(pauses_below: true, pauses_below: false)",
         at + "26 (components.SceneDef): Unexpected duplicate field named `pauses_below` in `SceneDef`"},
        {"(input_contexts: [(modal: true)])",
         at + "35 (components.SceneDef.input_contexts[0].name): Unexpected missing field named `name` in "
              "`SceneInputContext`"},
        {"(entities: 5)", at + "16 (components.SceneDef.entities): Expected opening `[`"},
        {"(pauses_below: \"yes\")", at + "20 (components.SceneDef.pauses_below): Expected boolean"},
        {"Scene()", at + "5 (components.SceneDef): Expected struct `SceneDef` but found `Scene`"},
    };
    for (const Case& c : cases) {
        const auto built = build(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(built)) << c.text;
        EXPECT_EQ(std::get<std::string>(built), c.diagnostic) << c.text;
    }
}

TEST(Scene, SpawnedWithAllItsFields) {
    ModTree tree;
    // This goes through a definition file and the database, unlike the build helper above. The
    // test writes no definition for m:a or m:song, since the component is expected to hold them as
    // plain keys.
    tree.write(
        "m/defs/s.ron",
        "(id: \"m:s\", components: {\"SceneDef\": (entities: [\"m:a\"], music: Some(\"m:song\"), music_fade: 2.0,"
        " input_contexts: [(name: \"gameplay\")])})");
    const auto db = tree.build_ok({defs_of("m")});
    quillon_ecs::World world;
    const auto root = db.spawn_root(*db.find("m:s"), world);
    // The root entity itself carries the SceneDef, so it can be looked up there directly.
    ASSERT_TRUE(root.has_value()) << root.error().to_string();
    const SceneDef* scene = world.get<SceneDef>(*root);
    ASSERT_NE(scene, nullptr);
    // screen and pauses_below are missing from the file and must come out as their defaults.
    EXPECT_EQ(*scene, (SceneDef{{"m:a"}, std::nullopt, "m:song", 2.0f, {{"gameplay", false}}, false}));
}

}  // namespace
