// The desktop gamepad backend: the mapping by name, what reaches the input state in and
// out of focus, and starting with and without the gamepad library.
#include "quillon_input/gamepad.hpp"

#include <quillon_base/log.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillon_input;
using namespace quillon_input::state;
namespace library = quillon_gamepad;

// Records every log line of the backend's target while it lives.
class LogCapture : public quillon::log::Sink {
public:
    // Replaces the process-wide sink and raises the level to Info, so that both the INFO and WARN
    // lines checked below arrive. The caller shares ownership with the logger and can read the
    // lines while the sink is installed.
    static std::shared_ptr<LogCapture> install() {
        auto capture = std::make_shared<LogCapture>();
        quillon::log::set_sink(capture);
        quillon::log::set_max_level(quillon::log::LevelFilter::Info);
        return capture;
    }
    ~LogCapture() override = default;
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& record) override {
        // Lines of other targets are dropped, because the tests compare the whole list and a stray
        // message would break them. What is kept has the form "INFO text".
        if (record.target == gamepad::LOG_TARGET) {
            lines.push_back(std::string(quillon::log::level_name(record.level)) + " " + std::string(record.message));
        }
    }
    void flush() override {}
    std::vector<std::string> lines;
};

class GamepadBackend : public ::testing::Test {
protected:
    void SetUp() override { log = LogCapture::install(); }
    // The sink and the level are global, so they are reset after each test; otherwise later tests
    // would keep logging into this capture.
    void TearDown() override {
        quillon::log::set_sink(nullptr);
        quillon::log::set_max_level(quillon::log::LevelFilter::Off);
    }
    std::shared_ptr<LogCapture> log;
};

TEST(GamepadMapping, ButtonsAndAxesMapByName) {
    // Covers the library's buttons by casting each index below the count. This relies on Unknown
    // lying outside that range, since it maps to nothing and would fail the assertion, which also
    // guards the dereference that follows.
    for (std::size_t i = 0; i < library::BUTTON_COUNT; ++i) {
        const auto button = static_cast<library::Button>(i);
        const auto mapped = gamepad::map_gamepad_button(button);
        ASSERT_TRUE(mapped.has_value()) << library::button_name(button);
        EXPECT_EQ(mapping::gamepad_button_name(*mapped), library::button_name(button));
    }
    for (std::size_t i = 0; i < library::AXIS_COUNT; ++i) {
        const auto axis = static_cast<library::Axis>(i);
        const auto mapped = gamepad::map_gamepad_axis(axis);
        ASSERT_TRUE(mapped.has_value()) << library::axis_name(axis);
        EXPECT_EQ(mapping::gamepad_axis_name(*mapped), library::axis_name(axis));
    }
    // The numeric codes are pinned separately because the comparison by name above would not
    // notice a renumbering.
    EXPECT_EQ(mapping::code(*gamepad::map_gamepad_button(library::Button::C)), 4);
    EXPECT_EQ(mapping::code(*gamepad::map_gamepad_button(library::Button::LeftTrigger2)), 7);
    EXPECT_EQ(mapping::code(*gamepad::map_gamepad_button(library::Button::RightTrigger)), 8);
    EXPECT_EQ(mapping::code(*gamepad::map_gamepad_axis(library::Axis::LeftZ)), 4);
    EXPECT_EQ(mapping::code(*gamepad::map_gamepad_axis(library::Axis::RightStickX)), 2);
    EXPECT_EQ(gamepad::map_gamepad_button(library::Button::Unknown), std::nullopt);
    EXPECT_EQ(gamepad::map_gamepad_axis(library::Axis::Unknown), std::nullopt);
}

TEST_F(GamepadBackend, EventsReachTheInputByKindAndFocus) {
    // Focus decides only about buttons and axes: the same press of C is forwarded with focus and
    // dropped without it. Connecting and disconnecting pass even without focus. Unknown controls,
    // repeats, ButtonChanged and Dropped yield no event even with focus.
    const struct {
        library::EventKind kind;
        bool focused;
        EventQueue expected;
    } cases[] = {
        {library::ButtonPressed{library::Button::C}, true, {GamepadButtonInput{GamepadButton::C, true, 3}}},
        {library::ButtonReleased{library::Button::RightTrigger},
         true,
         {GamepadButtonInput{GamepadButton::RightTrigger, false, 3}}},
        {library::AxisChanged{library::Axis::LeftZ, 0.25f}, true, {GamepadAxisInput{GamepadAxis::LeftZ, 3, 0.25f}}},
        {library::ButtonPressed{library::Button::Unknown}, true, {}},
        {library::AxisChanged{library::Axis::Unknown, 0.5f}, true, {}},
        {library::ButtonRepeated{library::Button::C}, true, {}},
        {library::ButtonChanged{library::Button::C, 1.0f}, true, {}},
        {library::Dropped{}, true, {}},
        {library::ButtonPressed{library::Button::C}, false, {}},
        {library::AxisChanged{library::Axis::LeftZ, 0.25f}, false, {}},
        {library::Connected{}, false, {GamepadConnected{3}}},
        {library::Disconnected{}, false, {GamepadDisconnected{3}}},
    };
    for (const auto& c : cases) {
        // A fresh input for each case keeps events of earlier rows out of the comparison.
        Input input;
        gamepad::forward_gamepad_event(library::Event{3, {}, c.kind}, c.focused, input);
        EXPECT_EQ(input.fixed_events(), c.expected) << "kind " << c.kind.index() << (c.focused ? " focused" : "");
    }
    // The log has been collected over the whole loop, so these two lines also show that none of
    // the other rows logged anything for this target.
    EXPECT_EQ(log->lines, (std::vector<std::string>{"INFO Gamepad 3 connected", "INFO Gamepad 3 disconnected"}));

    Input input;
    // 1 shifted left by 32 is 4294967296, whose low 32 bits are all zero. Cutting the number down
    // instead of discarding the event would report a connected pad 0.
    gamepad::forward_gamepad_event(library::Event{library::PadId{1} << 32, {}, library::Connected{}}, true, input);
    EXPECT_TRUE(input.fixed_events().empty());  // a number beyond 32 bits is discarded
}

TEST_F(GamepadBackend, ALibraryThatCannotStartCostsOnlyTheGamepads) {
    Input input;
    // Passing a failed result in place of a started library makes this path testable on any
    // machine.
    native::NativeInput native =
        gamepad::init_gamepads(input, quillon::unexpected(std::string("udev is not available")));
    EXPECT_FALSE(native.gamepads.has_value());
    EXPECT_TRUE(native.focused);
    EXPECT_FALSE(native.viewport.has_value());
    EXPECT_EQ(log->lines, (std::vector<std::string>{"WARN Gamepad backend unavailable: udev is not available"}));
    // Polling without a backend must be harmless, since the caller still holds a usable
    // NativeInput after the failure.
    gamepad::poll_gamepads(native, input);
    EXPECT_TRUE(input.fixed_events().empty());
}

TEST_F(GamepadBackend, StartingReportsEveryConnectedPad) {
    Input input;
    native::NativeInput native = gamepad::init_gamepads(input);
    // This test starts the real library, so its outcome depends on the machine. Where the library
    // cannot start, one warning is the whole expected result.
    if (!native.gamepads) {
        ASSERT_EQ(log->lines.size(), 1u);
        EXPECT_TRUE(log->lines[0].starts_with("WARN Gamepad backend unavailable: "));
        return;
    }
    const std::size_t pads = native.gamepads->pads().size();
    ASSERT_EQ(input.fixed_events().size(), pads);
    // One line for each pad plus the closing summary: two pads give two events and three lines.
    // The assertion also guarantees that back() has a line to read.
    ASSERT_EQ(log->lines.size(), pads + 1);
    EXPECT_EQ(log->lines.back(), "INFO Gamepad backend ready: " + std::to_string(pads) + " connected");
    gamepad::poll_gamepads(native, input);
    // A single poll must bring the frame count to exactly 1, so starting up may not advance it.
    EXPECT_EQ(native.gamepads->frame(), 1u);
}

}  // namespace
