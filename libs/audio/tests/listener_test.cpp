/*
 * Parses the text of an audio listener component and checks both outcomes. An accepted text yields
 * a result that is inserted into a fresh world and must leave the AudioListener marker on the
 * entity. A rejected text must yield one error, whose message and source position are compared.
 */
#include "quillon_audio/system/listener.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace quillon_audio::system {
namespace {

quillon_defs::registry::FactoryResult build(std::string text) {
    return build_audio_listener(
        quillon_defs::database::ComponentEntry{
            std::move(text), {"core", "defs/player.ron", "components.AudioListener", 4, 9}, std::nullopt, {}},
        {});
}

TEST(AudioListener, UnitTextsGiveTheMarker) {
    for (const char* text : {"()", "AudioListener", " AudioListener // the player hears\n", "/* x */ ()"}) {
        auto built = build(text);
        ASSERT_TRUE(built.has_value()) << text << ": " << built.error().to_string();
        quillon_ecs::World world;
        const quillon_ecs::Entity entity = world.spawn();
        std::move(*built).insert(world, entity);
        EXPECT_TRUE(world.has<AudioListener>(entity)) << text;
    }
}

TEST(AudioListener, OtherTextsAreOneDiagnostic) {
    struct Case {
        std::string text;
        std::string message;
        std::uint64_t line, column;
    };
    const Case cases[] = {
        {"AudioListener()", "Non-whitespace trailing characters", 4, 22},
        {"Listener", "Expected struct `AudioListener` but found `Listener`", 4, 9},
        {"5", "", 4, 9},
        {"() x", "Non-whitespace trailing characters", 4, 12},
    };
    for (const Case& c : cases) {
        auto built = build(c.text);
        ASSERT_FALSE(built.has_value()) << c.text;
        EXPECT_NE(built.error().message.find(c.message), std::string::npos) << c.text << ": " << built.error().message;
        EXPECT_EQ(built.error().line, c.line) << c.text;
        EXPECT_EQ(built.error().column, c.column) << c.text;
    }
}

}  // namespace
}  // namespace quillon_audio::system
