// The demo's hot-reload hooks over the demo built from a copy of the repository's mods:
// what a reload of edited files changes, and what a refused one keeps.
#include "quillon_demo/reload_hooks.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/text.hpp"
#include "quillon_test/log_capture.hpp"

#include <quillon/reload_apply.hpp>
#include <quillon/reload_hooks.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/rng.hpp>
#include <quillon_ui/system/windows.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using ::testing::HasSubstr;

constexpr const char* REST_DECAY = "mods/core/defs/content/rest_decay.ron";
constexpr const char* TIME = "mods/core/defs/content/time.ron";

// The factor becomes the formula's constant, and doubled braces are how fmt prints single ones.
// The results expected below, 2.0 for 0.25 and 12.0 for 1.5, both fit a preview that evaluates the
// formula at 8 hours.
std::string rest_decay(double factor) {
    return fmt::format(
        "(id: \"core:rest_decay\", components: {{\"FormulaDef\": (expression: Multiply([Variable(\"hours\"), "
        "Constant({})]))}})",
        factor);
}

// The fields go verbatim between the parentheses, so a caller passes complete "name: value" pairs,
// separated by commas. Settings it doesn't name are absent from the written file.
std::string time_settings(std::string_view fields) {
    return fmt::format("(id: \"core:time\", components: {{\"TimeSettingsDef\": ({})}})", fields);
}

// The base is built before the log member, so the capture starts once the demo stands. A reload is
// applied directly, without running a frame, and the accessors fetch their resource anew on each
// call, so a check after a reload doesn't read through a reference taken before it.
struct Reloading : quillon_demo::testing::BuiltDemo {
    quillon_test::LogCapture log;
    quillon::Expected<std::string, quillon::BoxedError> reload() { return quillon::reload::apply_reload(world()); }
    const content::ContentPreview& preview() { return world().resource<content::ContentPreview>(); }
    GameClock& clock() { return world().resource_mut<GameClock>(); }
};

// The world holds nothing but a fresh ReloadHooks, which has to be there before the hooks are
// registered; none of the demo's other resources is needed for that.
TEST(DemoReloadHooks, RegisteringAddsOneHookToEachListAndSetsTheScenesRespawn) {
    quillon_ecs::World world;
    world.insert_resource(quillon::reload::ReloadHooks{});
    register_reload_hooks(world);
    const auto& hooks = world.resource<quillon::reload::ReloadHooks>();
    EXPECT_EQ(hooks.prepare.size(), 1u);
    EXPECT_EQ(hooks.apply.size(), 1u);
    EXPECT_EQ(hooks.finish.size(), 1u);
    EXPECT_TRUE(hooks.respawn);
}

TEST(DemoReloadHooks, AnEditedDefinitionRenewsThePreviewAndTheTextUi) {
    Reloading r;
    ASSERT_EQ(r.preview().rest_decay, 4.0);
    // Both values are planted: neither is what the definitions give, so the checks after the
    // reload can tell a renewed text UI from one left alone.
    r.world().resource_mut<text::TextUi>().cache = "stale";
    r.world().resource_mut<text::TextUi>().font_family = "Other";
    // A copy, since plain auto drops the reference: it keeps the stream's state from before the
    // reload for the comparison below.
    const auto rng_before = r.world().resource<quillon_core::rng::SimulationRng>();

    r.temp.write(REST_DECAY, rest_decay(0.25));
    auto first = r.reload();
    ASSERT_TRUE(first) << first.error()->display();
    EXPECT_THAT(*first, HasSubstr("1 changed, 0 added, 0 removed definitions"));
    EXPECT_EQ(r.preview().rest_decay, 2.0);
    EXPECT_EQ(r.world().resource<text::TextUi>().font_family, "DejaVu Sans");
    EXPECT_FALSE(r.world().resource<text::TextUi>().cache);
    // The preview's weighted pick drew from a copy: the simulation stream did not move.
    EXPECT_EQ(r.world().resource<quillon_core::rng::SimulationRng>(), rng_before);

    // A second edit in the same world shows that the hooks work again after a reload: 1.5 * 8 =
    // 12.
    r.temp.write(REST_DECAY, rest_decay(1.5));
    ASSERT_TRUE(r.reload());
    EXPECT_EQ(r.preview().rest_decay, 12.0);
}

TEST(DemoReloadHooks, TheReloadedUiReplacesTheGameUisAndRunsAgainAfterAFailure) {
    Reloading r;
    // The game UI holds the one UI system: the engine's own UI driver has none to draw.
    ASSERT_FALSE(r.world().contains_resource<quillon_ui::system::UiSystem>());
    auto& before = r.world().resource_mut<ui::GameUi>();
    before.disabled = true;                                       // as after a failed UI frame
    quillon_ui::system::open_window(before.ui, "core:ui_stats");  // not open after a fresh load
    // Copied because the reload replaces the UI that owns this list. It includes core:ui_stats,
    // which only the call above opened, so equality afterwards can't come from a fresh UI's
    // defaults.
    const std::vector<std::string> open = before.ui.open_windows;

    // A new file rather than an edit: its window must become known by name, yet stay closed, as
    // the list of open windows is compared whole.
    r.temp.write("mods/core/defs/ui/ui_extra.ron",
                 "(id: \"core:ui_extra\", components: {\"UiWindowDef\": (theme: \"core:ui_theme_dark\", "
                 "root: Panel())})");
    auto reloaded = r.reload();
    ASSERT_TRUE(reloaded) << reloaded.error()->display();
    EXPECT_FALSE(r.world().contains_resource<quillon_ui::system::UiSystem>());
    const auto& after = r.world().resource<ui::GameUi>();
    EXPECT_FALSE(after.disabled);
    EXPECT_EQ(after.ui.open_windows, open);                       // the player's windows carried over
    EXPECT_EQ(after.ui.window_names.count("core:ui_extra"), 1u);  // the reloaded definitions
    // Compares addresses: the engine's lookup must reach the very system inside GameUi, although
    // no UiSystem resource exists.
    EXPECT_EQ(quillon::drive::ui::find_ui_system(r.world()), &after.ui);
}

TEST(DemoReloadHooks, ATickLengthChangeIsRefusedAndEverythingStays) {
    Reloading r;
    r.temp.write(TIME, time_settings("tick_game_seconds: 30"));
    // This edit is valid by itself. That the preview still shows 4.0 and not 2.0 proves a refusal
    // holds back the whole reload, not just the file at fault.
    r.temp.write(REST_DECAY, rest_decay(0.25));
    auto refused = r.reload();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error()->display(),
              "tick length, round real time and minimum multiplier cannot change while "
              "the game runs");
    EXPECT_EQ(r.clock().config.tick_game_seconds, 60u);
    EXPECT_EQ(r.preview().rest_decay, 4.0);
}

TEST(DemoReloadHooks, ABrokenScriptRefusesTheReload) {
    Reloading r;
    // Only the definition is written here, not the script source it names. The valid formula edit
    // beside it again serves as the witness that nothing was applied.
    r.temp.write("mods/core/defs/scripts/a.ron",
                 "(id: \"core:a\", components: {\"ScriptDef\": (source: \"scripts/a.rhai\", trigger: "
                 "Tick(EveryTick))})");
    r.temp.write(REST_DECAY, rest_decay(0.25));
    auto refused = r.reload();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error()->display(), HasSubstr("script 'core:a'"));
    EXPECT_EQ(r.preview().rest_decay, 4.0);
}

TEST(DemoReloadHooks, NewSpeedListsMoveTheClockAndDropRefusedRequests) {
    Reloading r;
    ASSERT_TRUE(r.clock().request(ClockRequest::SetMultiplier{60}));
    r.clock().apply_requests();
    ASSERT_EQ(r.clock().multiplier, 60u);
    // A request only queues until apply_requests runs. The speed of 60 is already in force, while
    // 15 and the pause are still waiting when the reload comes, so both the running speed and the
    // queue meet the new lists.
    ASSERT_TRUE(r.clock().request(ClockRequest::SetMultiplier{15}));
    ASSERT_TRUE(r.clock().request(ClockRequest::Pause{}));

    r.temp.write(TIME, time_settings("strategic_multipliers: [1, 2, 5], tactical_multipliers: [1, 2, 4]"));
    auto applied = r.reload();
    ASSERT_TRUE(applied) << applied.error()->display();
    EXPECT_EQ(r.clock().config.strategic_multipliers, (std::vector<std::uint32_t>{1, 2, 5}));
    EXPECT_EQ(r.clock().multiplier, 1u) << "60 is gone: the minimum effective multiplier";
    // Applies what the reload left in the queue; before this call the surviving pause has not
    // taken effect.
    r.clock().apply_requests();
    EXPECT_EQ(r.clock().multiplier, 1u) << "the request for 15 was dropped";
    EXPECT_TRUE(r.clock().paused) << "the pause request stayed";
}

}  // namespace
