// Opening, raising, closing and toggling windows by name, and stored node texts.
#include "quillon_ui/system/windows.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;

// Registers each name in both window_defs and window_names. The second half of a pair is the node
// to focus on opening, or nullopt for none. No window is open yet.
UiSystem system_with(std::initializer_list<std::pair<const char*, std::optional<std::string>>> windows) {
    UiSystem system;
    for (const auto& [name, focus] : windows) {
        UiWindowEntry entry;
        entry.def.focus = focus;
        system.window_defs.emplace(name, std::move(entry));
        system.window_names.insert(name);
    }
    return system;
}

using Names = std::vector<std::string>;

TEST(Windows, OpenRaisesAndStartsTheClock) {
    UiSystem system = system_with({{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt}});
    // An unknown name is refused before any state is touched: no list entry, no clock and no focus
    // request.
    EXPECT_FALSE(open_window(system, "missing"));
    EXPECT_TRUE(system.open_windows.empty());
    EXPECT_TRUE(system.open_clocks.empty());
    EXPECT_FALSE(system.focus_request.has_value());

    EXPECT_TRUE(open_window(system, "a"));
    EXPECT_TRUE(open_window(system, "b"));
    // A value other than 0 makes it visible whether opening "a" again restarts its clock.
    system.open_clocks["a"] = 1.5f;
    EXPECT_TRUE(open_window(system, "a"));  // raised: its clock keeps running
    // Raising moves a name to the end of open_windows and does not list it a second time.
    EXPECT_EQ(system.open_windows, (Names{"b", "a"}));
    EXPECT_EQ(system.open_clocks.at("a"), 1.5f);
    EXPECT_TRUE(open_window(system, "c"));
    EXPECT_EQ(system.open_windows, (Names{"b", "a", "c"}));
    EXPECT_EQ(system.open_clocks.at("c"), 0.0f);

    system.popup_positions["c"] = {10.0f, 20.0f};
    // Opening "c" again, even though it is already open, discards its stored popup position.
    // raise_window below keeps it.
    EXPECT_TRUE(open_window(system, "c"));
    EXPECT_FALSE(system.popup_positions.contains("c"));
}

TEST(Windows, RaiseKeepsClocksAndPopupPositions) {
    UiSystem system;
    system.open_windows = {"a", "b", "c"};
    system.popup_positions["a"] = {1, 2};
    raise_window(system, "a");
    // "z" was neither open nor defined, yet it is appended: raise_window does not check names and
    // starts no clock. Checking the name is left to open_window.
    raise_window(system, "z");
    EXPECT_EQ(system.open_windows, (Names{"b", "c", "a", "z"}));
    EXPECT_TRUE(system.popup_positions.contains("a"));
    EXPECT_TRUE(system.open_clocks.empty());
}

TEST(Windows, FocusRequestOnlyWhenNoneIsPending) {
    UiSystem system = system_with({{"a", "name_input"}, {"b", "ok"}});
    // The flag is set beforehand to show that opening a window with a focus node also clears it,
    // along with storing the request as window/node.
    system.focus_request_soft = true;
    EXPECT_TRUE(open_window(system, "a"));
    EXPECT_EQ(system.focus_request, "a/name_input");
    EXPECT_FALSE(system.focus_request_soft);
    // The request from "a" has not been consumed, so "b" opens without replacing it.
    EXPECT_TRUE(open_window(system, "b"));
    EXPECT_EQ(system.focus_request, "a/name_input");
}

TEST(Windows, CloseForgetsWindowKeyedState) {
    UiSystem system = system_with({{"a", "f"}, {"b", std::nullopt}});
    // "a" is listed twice to show that closing removes each occurrence, not just the first.
    system.open_windows = {"a", "b", "a"};
    system.open_clocks["a"] = 0.1f;
    system.popup_positions["a"] = {1.0f, 2.0f};
    system.visited_links["a"] = {"shop:buy"};
    system.window_drag = WindowDrag{.window = "a"};
    system.focus_request = "a/f";
    close_window(system, "a");
    EXPECT_EQ(system.open_windows, (Names{"b"}));
    EXPECT_TRUE(system.open_clocks.empty());
    EXPECT_TRUE(system.popup_positions.empty());
    EXPECT_TRUE(system.visited_links.empty());
    EXPECT_FALSE(system.window_drag.has_value());
    // A focus request survives the closing of its window, unlike the clock, popup position,
    // visited links and drag.
    EXPECT_EQ(system.focus_request, "a/f");

    // Closing a window that is not open still forgets its state; another window's drag stays.
    system.open_clocks["x"] = 3.0f;
    system.window_drag = WindowDrag{.window = "b"};
    close_window(system, "x");
    EXPECT_TRUE(system.open_clocks.empty());
    EXPECT_TRUE(system.window_drag.has_value());
}

TEST(Windows, ToggleAndExactNames) {
    UiSystem system = system_with({{"a", std::nullopt}, {"b", std::nullopt}});
    toggle_window(system, "a");
    toggle_window(system, "a");
    EXPECT_TRUE(system.open_windows.empty());
    open_window(system, "a");
    open_window(system, "b");
    // The old clock value tells a real reopening from a raise: the two toggles close "a" and open
    // it again, so it moves to the end and its clock restarts at 0.
    system.open_clocks["a"] = 2.0f;
    toggle_window(system, "a");
    toggle_window(system, "a");
    EXPECT_EQ(system.open_windows, (Names{"b", "a"}));
    EXPECT_EQ(system.open_clocks.at("a"), 0.0f);
    toggle_window(system, "missing");
    EXPECT_EQ(system.open_windows, (Names{"b", "a"}));
    EXPECT_TRUE(is_window_open(system.open_windows, "a"));
    // Names are compared exactly, so case matters.
    EXPECT_FALSE(is_window_open(system.open_windows, "A"));
}

TEST(Windows, NodeTexts) {
    UiSystem system;
    set_node_text(system, "w", "n", "first");
    // Texts are stored under "window/node", so a second text for the same node replaces the first.
    set_node_text(system, "w", "n", "second");
    EXPECT_EQ(system.node_texts, (std::map<std::string, std::string, std::less<>>{{"w/n", "second"}}));
}

}  // namespace
