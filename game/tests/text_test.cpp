// The language switch: the next loaded locale in tag order, and G over the shipped mods
// (English and German).
#include "quillon_demo/text.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using quillon_input::mapping::Key;
using quillon_input::state::KeyInput;
using quillon_localization::Localization;
using ::testing::Contains;

// Builds a localization without loading mods by inserting the tags directly; "en" is the second
// constructor argument in every case.
Localization with_locales(std::string current, const std::vector<std::string>& loaded) {
    Localization localization(std::move(current), "en");
    for (const std::string& tag : loaded) localization.loaded_locales.insert(tag);
    return localization;
}

TEST(TextUi, NextLocaleCyclesTheLoadedTagsInOrder) {
    struct Case {
        const char* current;
        std::vector<std::string> loaded;
        std::optional<std::string> next;
    };
    // The tags are given out of order on purpose. Sorted they are de, en, ru, so "en" leads to
    // "ru" and "ru" wraps round to "de". With one tag the answer is that tag again, and with none
    // there is no answer.
    const std::vector<Case> cases = {
        {"en", {"ru", "de", "en"}, "ru"},
        {"ru", {"ru", "de", "en"}, "de"},
        {"de", {"ru", "de", "en"}, "en"},
        {"fr", {"ru", "de", "en"}, "de"},  // not loaded: the first
        {"en", {"en"}, "en"},
        {"en", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(text::next_locale(with_locales(c.current, c.loaded)), c.next) << c.current;
}

TEST(TextUi, EachPressOfGSwitchesLanguageAndEmptiesTheCache) {
    quillon_demo::testing::BuiltDemo built;
    auto& world = built.world();
    ASSERT_EQ(world.resource<text::TextUi>().font_family, "DejaVu Sans");
    ASSERT_EQ(world.resource<Localization>().locale(), "en");
    // Gives the cache some content, since emptying it could not be seen otherwise.
    world.resource_mut<text::TextUi>().cache = "stale";
    const auto revision = world.resource<Localization>().revision();

    quillon_test::LogCapture log;
    // The fixed step has to take in the key event before the tick, which reads the resulting
    // press.
    built.fixed_step_with({KeyInput{Key::KeyG, true}});
    text::tick(world);
    EXPECT_EQ(world.resource<Localization>().locale(), "de");
    EXPECT_EQ(world.resource<Localization>().revision(), revision + 1);
    EXPECT_FALSE(world.resource<text::TextUi>().cache);
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo::text Language: de"));

    // Held, not pressed again: nothing changes.
    built.fixed_step_with({});
    text::tick(world);
    EXPECT_EQ(world.resource<Localization>().locale(), "de");

    // The release is needed so that the next event counts as a new press; from "de" the cycle
    // returns to "en".
    built.fixed_step_with({KeyInput{Key::KeyG, false}});
    built.fixed_step_with({KeyInput{Key::KeyG, true}});
    text::tick(world);
    EXPECT_EQ(world.resource<Localization>().locale(), "en");
}

}  // namespace
