// The UI runtime resource: missing bindings are recorded once and taken in order; the
// runtime state moves into a system loaded afresh.
#include "quillon_ui/system.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quillon_ui::system;

// Treats the UI state as a plain value: a test fills its maps and lists by hand, calls a free
// function and compares what is left. The longer tests pair an old system, holding what the player
// had, with a fresh one, holding what a new load produced. Migration writes into the fresh system,
// whose windows decide which old entries still apply. Some members are filtered by window while
// others are copied whole, so a new member needs a decision between the two.
TEST(UiSystem, StartsEmptyWithUnitScales) {
    const UiSystem system;
    EXPECT_TRUE(system.window_defs.empty());
    EXPECT_TRUE(system.open_windows.empty());
    EXPECT_FALSE(system.focus_request.has_value());
    EXPECT_EQ(system.base_scale, 1.0f);
    EXPECT_EQ(system.pixels_per_unit, 1.0f);
}

// The taken list is ordered by text, not by time of recording: "b", "a", "b" comes back as "a",
// "b". Taking also empties the record, so a second take finds nothing.
TEST(UiSystem, TakeMissingBindings) {
    UiSystem system;
    record_missing_binding(system.missing_bindings, "b");
    record_missing_binding(system.missing_bindings, "a");
    record_missing_binding(system.missing_bindings, "b");
    EXPECT_EQ(take_missing_bindings(system), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(take_missing_bindings(system).empty());
}

/// A system with windows of these names (empty definitions).
UiSystem with_windows(std::initializer_list<const char*> names) {
    // Definitions and names are filled together; a window present in one but not the other would
    // be a state these tests do not mean to describe.
    UiSystem system;
    for (const char* name : names) {
        system.window_defs.emplace(name, UiWindowEntry{});
        system.window_names.emplace(name);
    }
    return system;
}

TEST(UiSystem, MigrationKeepsTheStateOfWindowsThatStillExist) {
    UiSystem old = with_windows({"demo:hud", "demo:pause", "demo:gone"});
    // The order here matters: surviving windows keep it, so "demo:pause" stays ahead of "demo:hud"
    // after "demo:gone" drops out.
    old.open_windows = {"demo:pause", "demo:gone", "demo:hud"};
    old.open_clocks = {{"demo:pause", 2.5f}, {"demo:gone", 1.0f}, {"demo:hud", 9.0f}};
    old.popup_positions = {{"demo:pause", {10.0f, 20.0f}}, {"demo:gone", {1.0f, 1.0f}}};
    old.visited_links = {{"demo:hud", {"demo:help"}}, {"demo:gone", {"x"}}};
    // The key is the window name, a slash and the node id; the part before the slash decides
    // whether the text survives.
    old.node_texts = {{"demo:hud/name", "Ada"}, {"demo:gone/name", "lost"}};
    old.window_drag = WindowDrag{.window = "demo:pause", .start_x = 3.0f};
    old.focus_request = "demo:hud/name";
    old.focus_request_soft = true;
    old.missing_bindings = {"stale"};
    old.base_scale = 1.5f;
    old.pixels_per_unit = 2.0f;

    // The fresh load opened its default windows: "demo:hud" (which the player had open
    // anyway) and the new "demo:map".
    UiSystem fresh = with_windows({"demo:hud", "demo:pause", "demo:map"});
    fresh.open_windows = {"demo:hud", "demo:map"};
    fresh.open_clocks = {{"demo:hud", 0.0f}, {"demo:map", 0.0f}};

    migrate_ui_state(fresh, old);
    // Old order first, without the gone window, then what the fresh load opened and the old system
    // did not know. "demo:hud" is in both lists but appears once.
    EXPECT_EQ(fresh.open_windows, (std::vector<std::string>{"demo:pause", "demo:hud", "demo:map"}));
    // The old clock wins over the fresh 0.0 for "demo:hud", while "demo:map" has no old clock and
    // keeps its own.
    EXPECT_EQ(fresh.open_clocks, (std::map<std::string, float, std::less<>>{
                                     {"demo:hud", 9.0f}, {"demo:map", 0.0f}, {"demo:pause", 2.5f}}));
    EXPECT_EQ(fresh.popup_positions.size(), 1u);
    EXPECT_TRUE(fresh.popup_positions.contains("demo:pause"));
    EXPECT_EQ(fresh.visited_links.size(), 1u);
    EXPECT_TRUE(fresh.visited_links.contains("demo:hud"));
    EXPECT_EQ(fresh.node_texts, (std::map<std::string, std::string, std::less<>>{{"demo:hud/name", "Ada"}}));
    // A fatal assertion, because the next line dereferences the optional.
    ASSERT_TRUE(fresh.window_drag.has_value());
    EXPECT_EQ(fresh.window_drag->start_x, 3.0f);
    EXPECT_EQ(fresh.focus_request, "demo:hud/name");
    EXPECT_TRUE(fresh.focus_request_soft);
    EXPECT_TRUE(fresh.missing_bindings.empty());
    EXPECT_EQ(fresh.base_scale, 1.5f);
    EXPECT_EQ(fresh.pixels_per_unit, 2.0f);
}

TEST(UiSystem, MigrationDropsADragAndFocusWhoseWindowIsGone) {
    UiSystem old = with_windows({"demo:gone", "demo:hud"});
    old.open_windows = {"demo:gone"};
    old.window_drag = WindowDrag{.window = "demo:gone"};
    old.focus_request = "demo:gone/field";

    UiSystem fresh = with_windows({"demo:hud"});
    fresh.focus_request = "demo:hud/start";  // "demo:hud" was closed before: it stays closed
    fresh.open_windows = {"demo:hud"};

    migrate_ui_state(fresh, old);
    EXPECT_TRUE(fresh.open_windows.empty());
    EXPECT_FALSE(fresh.window_drag.has_value());
    // Neither request survives: the old one names a vanished window, and the fresh one points into
    // a window that ends up closed.
    EXPECT_FALSE(fresh.focus_request.has_value());
}

TEST(UiSystem, MigrationCarriesScrollFocusSticksAndToastsWhoseWindowsRemain) {
    UiSystem old = with_windows({"core:ui_toast", "demo:hud", "demo:gone"});
    // An entry of a window the fresh system lacks, so the later equality holds only if the map is
    // copied unfiltered.
    old.scroll_offsets = {{"demo:gone/0", 40.0f}};
    old.scroll_areas = {{"demo:hud/0", ScrollArea{.content_height = 300.0f}}};
    old.list_scroll = {{"demo:hud/1", 7}};
    old.sort_directions = {{"demo:hud/2.head", false}};
    old.window_geometry = {{"demo:hud", WindowGeometry{.dx = 5.0f}}, {"demo:gone", WindowGeometry{.dx = 1.0f}}};
    old.stick_states = {{"demo:hud/3", StickState{.path = "move"}}};
    old.focused_node = "demo:hud/4";
    old.focus_memory = {{"demo:gone", "0.1"}};
    old.toast_counter = 12;
    old.toasts = {Toast{.definition = "core:ui_toast", .instance = "core:ui_toast#11", .elapsed = 2.0f},
                  Toast{.definition = "demo:gone", .instance = "demo:gone#12"}};

    UiSystem fresh = with_windows({"core:ui_toast", "demo:hud"});
    migrate_ui_state(fresh, old);
    EXPECT_EQ(fresh.scroll_offsets, old.scroll_offsets);  // whole, gone windows included
    EXPECT_EQ(fresh.scroll_areas, old.scroll_areas);
    EXPECT_EQ(fresh.list_scroll, old.list_scroll);
    EXPECT_EQ(fresh.sort_directions, old.sort_directions);
    EXPECT_EQ(fresh.stick_states, old.stick_states);
    EXPECT_EQ(fresh.focus_memory, old.focus_memory);
    EXPECT_EQ(fresh.focused_node, "demo:hud/4");
    // The counter is carried even though the toast numbered 12 is dropped.
    EXPECT_EQ(fresh.toast_counter, 12u);
    EXPECT_EQ(fresh.window_geometry.size(), 1u);
    EXPECT_EQ(fresh.window_geometry.at("demo:hud").dx, 5.0f);
    ASSERT_EQ(fresh.toasts.size(), 1u);
    EXPECT_EQ(fresh.toasts[0].instance, "core:ui_toast#11");
    EXPECT_EQ(fresh.toasts[0].elapsed, 2.0f);

    // Without the toast window every toast goes.
    UiSystem bare = with_windows({"demo:hud"});
    // The same old system is migrated a second time, which works because the first migration left
    // its contents in place.
    migrate_ui_state(bare, old);
    EXPECT_TRUE(bare.toasts.empty());
}

}  // namespace
