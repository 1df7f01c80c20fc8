// Injected input: key names, events pushed now, releases scheduled for the next frame,
// text split into characters.
#include "agent/input_injection.hpp"

#include "agent_fixture.hpp"

#include <quillon_input/state/input.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon::agent;
using quillon_input::mapping::Key;
using quillon_input::state::Input;
using quillon_input::state::InputEvent;
using quillon_input::state::KeyInput;
using quillon_input::state::TextEntered;
using Events = std::vector<InputEvent>;

// The name is tried with its first character raised, and a lone letter or digit also stands for
// its key: "d" gives KeyD and "7" gives Digit7. The rest is compared exactly, so "SPACE" fails.
TEST(InputInjection, ResolvesKeyNames) {
    struct Case {
        std::string name;
        // Empty when the name must be refused.
        std::optional<Key> key;
    };
    const std::vector<Case> cases = {
        {"Space", Key::Space},
        {"space", Key::Space},
        {"F1", Key::F1},
        {"f1", Key::F1},
        {"KeyD", Key::KeyD},
        {"d", Key::KeyD},
        {"D", Key::KeyD},
        {"7", Key::Digit7},
        {"digit7", Key::Digit7},
        {"shiftLeft", Key::ShiftLeft},
        // The full upper-case mapping of the first character: long s is S, dotless i is I.
        {"\xc5\xbfpace", Key::Space},
        {"\xc4\xb1nsert", Key::Insert},
        {"keyd", std::nullopt},  // only the first character is raised
        {"SPACE", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"\xc3\xa9", std::nullopt},
        {"no such key", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto key = resolve_key_name(c.name);
        if (c.key) {
            ASSERT_TRUE(key.has_value()) << c.name << ": " << key.error();
            EXPECT_EQ(*key, *c.key) << c.name;
        } else {
            ASSERT_FALSE(key.has_value()) << c.name;
            // The error quotes the name as it was given, not the form with the raised first
            // character.
            EXPECT_EQ(key.error(), "unknown key '" + c.name + "'; use names like KeyD, Space, F1");
        }
    }
}

TEST(InputInjection, PressesNowAndReleasesInTheNextFrame) {
    fixture::AgentApp agent;
    agent.frame();  // frame 1
    inject_input(agent.world(), KeyInput{.key = Key::Space, .pressed = true});
    schedule_input(agent.world(), KeyInput{.key = Key::Space, .pressed = false});
    schedule_input(agent.world(), KeyInput{.key = Key::KeyA, .pressed = false});
    // Only the press is visible in frame 1. The scheduled releases wait in the jobs, so a press
    // and its release never fall into the same frame.
    EXPECT_EQ(agent.world().resource<Input>().frame_events(), (Events{KeyInput{Key::Space, true}}));
    ASSERT_EQ(agent.jobs().delayed_inputs.size(), 2u);
    // Scheduled during frame 1, so due in frame 1 + 1 = 2.
    EXPECT_EQ(agent.jobs().delayed_inputs[0].due_frame, 2u);

    agent.frame();  // frame 2: the press was folded in, both releases delivered by the agent
    // The releases arrive in the order they were scheduled. The one for KeyA comes through
    // although that key was never pressed: nothing is matched against earlier presses.
    EXPECT_EQ(agent.world().resource<Input>().frame_events(),
              (Events{KeyInput{Key::Space, false}, KeyInput{Key::KeyA, false}}));
    EXPECT_TRUE(agent.jobs().delayed_inputs.empty());
}

TEST(InputInjection, TextIsOneEventPerCharacter) {
    fixture::AgentApp agent;
    // Seven bytes of UTF-8 but three characters: one byte for a, four for U+1F600 and two for é.
    // Splitting by bytes would give seven events.
    inject_text(agent.world(), "a\xf0\x9f\x98\x80\xc3\xa9");
    EXPECT_EQ(agent.world().resource<Input>().frame_events(),
              (Events{TextEntered{U'a'}, TextEntered{U'\U0001F600'}, TextEntered{U'\u00e9'}}));
    inject_text(agent.world(), "");
    // Empty text adds no event. No frame has run in between, so the three from before are still
    // there.
    EXPECT_EQ(agent.world().resource<Input>().frame_events().size(), 3u);
}

}  // namespace
