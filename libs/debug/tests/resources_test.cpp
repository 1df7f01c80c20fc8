// The debug resources: access, overlay activity and the hot-reload record.
#include "quillon_debug/resources.hpp"

#include "quillon_debug/console.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quillon_debug;
using quillon_ecs::World;

TEST(DebugResources, ToolsAreAllowedWithTheSwitchOnUnlessAccessForbidsThem) {
    World world;
    // Without a `DebugAccess` resource the switch alone decides.
    EXPECT_TRUE(debug_tools_allowed(true, world));
    EXPECT_FALSE(debug_tools_allowed(false, world));
    // An explicit refusal wins over a switch that is on.
    world.insert_resource(DebugAccess{.allowed = false});
    EXPECT_FALSE(debug_tools_allowed(true, world));
    // Inserting again replaces the refusal, and a default `DebugAccess` allows the tools.
    world.insert_resource(DebugAccess{});
    EXPECT_TRUE(debug_tools_allowed(true, world));
}

TEST(DebugResources, TheOverlayIsActiveWhileTheInspectorIsShownOrTheConsoleOpen) {
    struct Case {
        // An empty optional means that the resource is never inserted, which is a different case
        // from one that is present but off.
        std::optional<bool> inspector;
        std::optional<bool> console_open;
        bool active;
    };
    // Either source is enough, and a missing resource counts as off: a hidden inspector with an
    // open console is active, and so is a shown inspector with a closed console.
    for (const Case c : {Case{std::nullopt, std::nullopt, false}, Case{true, std::nullopt, true},
                         Case{false, std::nullopt, false}, Case{false, true, true}, Case{std::nullopt, true, true},
                         Case{std::nullopt, false, false}, Case{true, false, true}}) {
        World world;
        if (c.inspector) world.insert_resource(DebugSettings{.inspector_visible = *c.inspector});
        if (c.console_open) {
            console::DevConsole console;
            console.set_open(*c.console_open);
            world.insert_resource(std::move(console));
        }
        EXPECT_EQ(debug_overlay_active(world), c.active);
    }
}

TEST(DebugResources, HotReloadStatusCountsSuccessesAndKeepsTheLastFailure) {
    HotReloadStatus status;
    status.record_success("1 changed, 0 added, 0 removed definitions; first");
    status.record_success("0 changed, 2 added, 0 removed definitions; second");
    status.record_failure("core/defs/a.ron:3:1: expected ')'");
    // The failure leaves the count at 2 and the summary of the second reload in place; it only
    // sets `last_error`.
    EXPECT_EQ(status.reload_count, 2u);
    EXPECT_EQ(status.last_summary, "0 changed, 2 added, 0 removed definitions; second");
    EXPECT_EQ(status.last_error, "core/defs/a.ron:3:1: expected ')'");
    // A later success clears the error, so `last_error` is set only while the latest recorded
    // reload is a failure.
    status.record_success("third");
    EXPECT_EQ(status.reload_count, 3u);
    EXPECT_EQ(status.last_summary, "third");
    EXPECT_EQ(status.last_error, std::nullopt);
}

// The same key that `inspector_hint` names when the world has no hotkey resource, so the two
// defaults have to change together.
TEST(DebugResources, TheInspectorKeyDefaultsToF3) { EXPECT_EQ(InspectorHotkey{}.key, quillon_window::KeyCode::F3); }

}  // namespace
