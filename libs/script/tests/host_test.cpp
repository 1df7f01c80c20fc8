// The host in the world: installation, the tick run with its cadences, order and budget,
// hooks and UI actions, calls with their outcome and the failure switch-off, game events
// and their dispatch (depth and breadth bounded), replacing the scripts, and a call that throws.
#include "quillon_script/host.hpp"

#include "script_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_core/cadence.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace quillon_script;
using quillon_core::game_clock::GameTime;
using quillon_core::rng::SimulationRng;
using quillon_rhai::Value;
using quillon_script::testing::Installed;
using quillon_script::testing::log_entries;
using quillon_script::testing::log_messages;
using quillon_script::testing::Position;
using quillon_script::testing::ScriptGame;
using Texts = std::vector<std::string>;

// The log target of the host's own warnings. The tests filter on it to tell these lines from what
// scripts write.
constexpr std::string_view HOST = "quillon_script::host";
// The log target of lines written by scripts; each message there starts with the script's id in
// square brackets.
constexpr std::string_view SCRIPTS = "quillon_script::scripts";

// A script that logs its own name when it runs.
std::string logs_name(std::string_view name) { return "fn run(args) { log::info(\"" + std::string(name) + "\"); }"; }

// Gives -1 when the script has no state or a state that is not an integer, so a missing state
// shows up as a wrong number in the comparison instead of a read through an empty optional.
std::int64_t int_state(Installed& game, std::string_view id) {
    auto state = game.state(id);
    return state && state->is_int() ? state->as_int() : -1;
}

TEST(ScriptHost, InstallationInsertsTheResources) {
    ScriptGame game;
    game.mod("base").script("base:ui", R"(trigger: Hook(SceneLoaded), permissions: ["ui"])", "fn run(a) { }");
    auto app = quillon_core::app::App::create(quillon_core::time::SimulationConfig{}).value();
    ASSERT_TRUE(app.configure_game_time({}));
    app.world().insert_resource(SimulationRng::seed_from_u64(1));
    // Put in before the installation on purpose: only then can the test tell a state that is kept
    // from one that is overwritten with an empty map.
    app.world().insert_resource(host::ScriptData{{{"old:script", Value(std::int64_t{5})}}});
    host::install_scripting(app, game.load_ok());
    const auto& world = app.world();
    ASSERT_TRUE(world.contains_resource<host::ScriptHost>());
    EXPECT_TRUE(world.resource<host::ScriptHost>().pending.empty());
    EXPECT_TRUE(world.resource<events::GameEvents>().queue.empty());
    EXPECT_TRUE(world.resource<host::ScriptUi>().requests.empty());
    const auto& status = world.resource<status::ScriptStatus>();
    EXPECT_TRUE(status.scripts.empty());
    EXPECT_EQ(status.deferred_runs, 0u);
    EXPECT_EQ(status.dropped_events, 0u);
    EXPECT_EQ(world.resource<host::ScriptData>().states.size(), 1u) << "a restored state stays";
    const auto names = app.schedule(quillon_core::app::CoreSchedule::GameTick).system_names();
    // The tick run must be registered as a system under this exact name in the game tick schedule;
    // without it no tick script would run when the app steps.
    EXPECT_NE(std::find(names.begin(), names.end(), "quillon_script::host::run_game_tick"), names.end());

    // The save-id index waits for the first script that may use the world.
    host::run_hook(app.world(), defs::HookTrigger::SceneLoaded);
    // The hook did run "base:ui", but its only permission is "ui", which gives no access to the
    // world, so no index is built for it.
    EXPECT_FALSE(app.world().contains_resource<index::SaveIdIndex>());
}

TEST(ScriptHost, TheIndexIsMadeForScriptsThatMayUseTheWorld) {
    ScriptGame game;
    // A read permission is enough to have the index made; the script does not need to write.
    game.mod("base").script("base:r", R"(trigger: Hook(SceneLoaded), permissions: ["world.read"])",
                            "fn run(a) { world::exists(2) }");
    Installed installed(game.load_ok());
    installed.spawn(1);
    installed.spawn(2);
    installed.spawn(3);
    installed.scene_loaded();
    ASSERT_TRUE(installed.world().contains_resource<index::SaveIdIndex>());
    // The index covers the entities that were spawned before it existed, and not just id 2, which
    // the script asks for.
    EXPECT_EQ(installed.world().resource<index::SaveIdIndex>().by_id.size(), 3u);
}

TEST(ScriptHost, TickScriptsRunOnGameTicksOnly) {
    ScriptGame game;
    // The first run finds no state and counts from 0, so the stored number equals the number of
    // finished runs.
    game.mod("base").script("base:count", "trigger: Tick(EveryTick)",
                            "fn run(args) { state::set((state::get() ?? 0) + 1); }");
    Installed installed(game.load_ok());
    auto& app = installed.app();
    app.step(quillon_core::Duration::from_millis(1000));  // 360 game seconds: six ticks of 60
    const std::uint64_t ticks = installed.world().resource<GameTime>().tick;
    ASSERT_GT(ticks, 0u);
    // Compared with the clock's own tick count, so the test proves one run per tick whatever
    // number of ticks the step yields.
    EXPECT_EQ(int_state(installed, "base:count"), static_cast<std::int64_t>(ticks));
    // With the clock paused the app still steps, but the counter has to stay where it was: runs
    // follow game ticks, not app steps.
    installed.world().resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    app.step(quillon_core::Duration::from_millis(1000));
    EXPECT_EQ(int_state(installed, "base:count"), static_cast<std::int64_t>(ticks)) << "a paused clock takes no tick";
}

TEST(ScriptHost, TheCadences) {
    using defs::Daily;
    using defs::Every;
    using defs::EveryTick;
    using defs::Hourly;
    // Takes the tick first and the seconds second, while GameTime is filled with the seconds
    // first; keep the swap in mind when adding cases.
    const auto at = [](std::uint64_t tick, std::uint64_t seconds, std::uint32_t step) {
        return GameTime{seconds, tick, step};
    };
    EXPECT_TRUE(host::tick_due(EveryTick{}, at(5, 0, 0)));
    // The group name is hashed and reduced modulo the period, which gives every member of "patrol"
    // the same fixed offset and lets groups with other names land on other ticks.
    const std::uint64_t phase = quillon_core::cadence::fnv1a_64("patrol") % 4;
    // Three windows of four ticks (0 to 3, 4 to 7, 8 to 11): each must hold exactly one due tick,
    // and it must sit at the same offset in all of them.
    for (std::uint64_t start = 0; start < 12; start += 4) {
        int due = 0;
        for (std::uint64_t t = start; t < start + 4; ++t) {
            if (host::tick_due(Every{4, "patrol"}, at(t, 0, 0))) {
                ++due;
                EXPECT_EQ(t % 4, phase);
            }
        }
        EXPECT_EQ(due, 1);
    }
    // A period of 0 has to be answered before any modulo is taken, since a division by zero is
    // undefined; the answer is "not due".
    EXPECT_FALSE(host::tick_due(Every{0, "patrol"}, at(0, 0, 0)));
    struct Case {
        defs::TickTrigger cadence;
        std::uint64_t seconds;
        std::uint32_t step;
        bool due;
    };
    // A cadence is due when the step that ends at `seconds` crosses an hour or day boundary. From
    // 3540 to 3600 the hour changes, so it is due; from 3600 to 3660 it does not. A step of 0
    // crosses nothing. At 3630 a step of 7200 is longer than the time elapsed, and the result must
    // still be due rather than suffer from unsigned wrap-around. Daily at 90000 with a step of
    // 3600 starts at 86400, inside the same day.
    const Case cases[] = {
        {Hourly{}, 3600, 60, true},    {Hourly{}, 3660, 60, false},   {Hourly{}, 3600, 0, false},
        {Hourly{}, 3630, 7200, true},  {Hourly{}, 3599, 60, false},   {Daily{}, 86400, 3600, true},
        {Daily{}, 172800, 3600, true}, {Daily{}, 90000, 3600, false},
    };
    // The tick number is fixed at 1 because the hourly and daily cadences depend on the seconds
    // and the step alone.
    for (const Case& c : cases) EXPECT_EQ(host::tick_due(c.cadence, at(1, c.seconds, c.step)), c.due) << c.seconds;
}

TEST(ScriptHost, ScriptsRunByPriorityThenModThenId) {
    quillon_test::LogCapture log;
    ScriptGame game;
    game.mod("first").mod("second");
    // The scripts are added in a jumbled order, so the expected list can only come from sorting
    // and not from the order of insertion.
    game.script("second:x", "trigger: Tick(EveryTick), priority: 5", logs_name("second:x"))
        .script("first:b", "trigger: Tick(EveryTick), priority: 5", logs_name("first:b"))
        .script("second:low", "trigger: Tick(EveryTick), priority: -1", logs_name("second:low"))
        .script("first:ab", "trigger: Tick(EveryTick), priority: 5", logs_name("first:ab"))
        .script("first:a", "trigger: Tick(EveryTick), priority: 5", logs_name("first:a"))
        .script("first:hook", "trigger: Hook(SceneLoaded)", logs_name("first:hook"));
    Installed installed(game.load_ok());
    host::run_game_tick(installed.world());
    // The lower number runs first, so -1 leads. Among the fives the mod loaded first wins, and
    // inside a mod the ids compare as text: "a", "ab", "b". The hook script is absent, as a tick
    // run does not touch it.
    EXPECT_EQ(log_messages(log, SCRIPTS), (Texts{"[second:low] second:low", "[first:a] first:a", "[first:ab] first:ab",
                                                 "[first:b] first:b", "[second:x] second:x"}));
}

TEST(ScriptHost, TheArgumentMaps) {
    ScriptGame game;
    // Each script stores the argument map it was given as its own state, which lets the test read
    // back exactly what the host passed in.
    game.mod("base")
        .event("base:hit", R"({"n": Int})")
        .script("base:tick", R"(trigger: Tick(EveryTick), permissions: ["events.emit"])",
                R"(fn run(a) { state::set(a); events::emit("base:hit", #{n: 4}); })")
        .script("base:hook", "trigger: Hook(AfterLoad)", "fn run(a) { state::set(a); }")
        .script("base:ui", R"(trigger: UiAction("buy"))", "fn run(a) { state::set(a); }")
        .script("base:listen", R"(trigger: Event("base:hit"))", "fn run(a) { state::set(a); }");
    Installed installed(game.load_ok());
    // Tick 12, 3600 game seconds, a step of 60: the step is what the tick script sees as "delta".
    installed.set_time(12, 3600, 60);
    host::run_game_tick(installed.world());
    host::run_hook(installed.world(), defs::HookTrigger::AfterLoad);
    host::run_ui_action(installed.world(), "shop", "buy");
    host::run_ui_action(installed.world(), "shop", "Buy");
    // Renders a state with the engine's debug form, so whole maps can be compared as text; a
    // script that did not run reads "none".
    const auto text = [&](std::string_view id) {
        auto state = installed.state(id);
        return state ? installed.world().resource<host::ScriptHost>().scripts.engine->to_debug(*state) : "none";
    };
    EXPECT_EQ(text("base:tick"), R"(#{"delta": 60, "seconds": 3600, "tick": 12})");
    EXPECT_EQ(text("base:hook"), R"(#{"hook": "AfterLoad"})");
    EXPECT_EQ(text("base:ui"), R"(#{"action": "buy", "window": "shop"})");
    // The depth is 1 because the emitting tick script runs at depth 0 and an event carries its
    // caller's depth plus one. The tick is that of the game clock, not a count of events.
    EXPECT_EQ(text("base:listen"), R"(#{"depth": 1, "event": "base:hit", "payload": #{"n": 4}, "tick": 12})");
    EXPECT_EQ(installed.status("base:ui")->calls, 1u) << "the action's case must match";
}

// Six due scripts of equal cost and a tick budget of four of them: four run, two wait and
// run first on the next tick.
TEST(ScriptHost, ATickBudgetDefersTheRestToTheNextTick) {
    quillon_test::LogCapture log;
    // Builds the same six scripts for any limits, so the cost measured with the default limits
    // also holds for the run with the tight budget.
    const auto game_of = [](const ScriptLimits& limits) {
        ScriptGame game;
        game.mod("base");
        for (int i = 1; i <= 6; ++i) {
            const std::string name = "s" + std::to_string(i);
            game.script("base:" + name, "trigger: Tick(EveryTick)",
                        "fn run(args) { let x = 0; for i in 0..100 { x += i; } log::info(\"" + name + "\"); }");
        }
        return Installed(game.load_ok(limits));
    };
    std::uint64_t cost = 0;
    {
        Installed probe = game_of({});
        host::run_game_tick(probe.world());
        // After a single run the total is the cost of one call. Measuring it keeps the test
        // independent of how the engine counts operations.
        cost = probe.status("base:s1")->operations_total;
        ASSERT_GT(cost, 100u);
        // The last script must cost the same as the first, as the budget below is a plain multiple
        // of one cost. It also shows that all six fit into the default budget.
        EXPECT_EQ(probe.status("base:s6")->operations_total, cost);
    }
    ScriptLimits limits;
    // A call costs the tick its own operations plus a fixed overhead for the host's work. Leaving
    // the overhead out would make the budget run dry before the fourth script.
    limits.operations_per_tick = 4 * (cost + limits.call_overhead_operations);
    Installed installed = game_of(limits);
    // The probe run logged into the same capture, so its lines have to go before the real run is
    // checked.
    log.lines.clear();
    host::run_game_tick(installed.world());
    EXPECT_EQ(log_messages(log, SCRIPTS), (Texts{"[base:s1] s1", "[base:s2] s2", "[base:s3] s3", "[base:s4] s4"}));
    EXPECT_EQ(log_messages(log, HOST),
              Texts{"scripts: the operation budget of the tick ran out; 2 system(s) wait for the next tick"});
    EXPECT_EQ(installed.world().resource<status::ScriptStatus>().deferred_runs, 2u);
    EXPECT_EQ(installed.world().resource<host::ScriptHost>().pending, (Texts{"base:s5", "base:s6"}));

    log.lines.clear();
    host::run_game_tick(installed.world());
    // The two that waited go first and run once, although they are due again on this tick as well.
    // That leaves room for s1 and s2, and now s3 and s4 wait, so no script starves.
    EXPECT_EQ(log_messages(log, SCRIPTS), (Texts{"[base:s5] s5", "[base:s6] s6", "[base:s1] s1", "[base:s2] s2"}));
    // The counter adds up over the ticks: two runs deferred before and two now.
    EXPECT_EQ(installed.world().resource<status::ScriptStatus>().deferred_runs, 4u);
    EXPECT_EQ(installed.world().resource<host::ScriptHost>().pending, (Texts{"base:s3", "base:s4"}));
}

TEST(ScriptHost, AFailedCallChangesNothingButTheStatusAndTheLog) {
    quillon_test::LogCapture log;
    ScriptGame game;
    // The script touches everything a call can change (log, component, random numbers, state,
    // event queue) before it divides by zero, so a change that is not rolled back shows up in one
    // of the checks below.
    game.mod("base")
        .event("base:hit")
        .script("base:bad", R"(trigger: Hook(SceneLoaded), permissions: ["world.write", "events.emit"])",
                "fn run(args) {\n"
                "    log::info(\"first\"); world::set(1, \"Position\", #{x: 9, y: 9}); rng::next_f64();\n"
                "    state::set(2); events::emit(\"base:hit\", #{}); let x = 1 / 0;\n"
                "}");
    Installed installed(game.load_ok());
    const auto entity = installed.spawn(1, Position{1, 1});
    // A starting state of 1 makes the difference visible between a rollback, which leaves 1, a
    // leaked write of 2, and a state that is lost.
    installed.world().resource_mut<host::ScriptData>().states["base:bad"] = Value(std::int64_t{1});
    std::uint64_t tick_operations = 0;
    // The host is lent out of the world for the call, so that call_script can change both. Index 0
    // is the only script; the arguments after it are an empty map, the event depth and the running
    // count of the tick's operations.
    installed.world().resource_scope<host::ScriptHost>(
        [&](quillon_ecs::World& w, host::ScriptHost& host) { host::call_script(host, w, 0, {}, 0, tick_operations); });
    // The lower bound is the overhead plus the price of the one emitted event. The event itself is
    // discarded, but its price stays on the tick's count.
    EXPECT_GE(tick_operations, ScriptLimits{}.call_overhead_operations + ScriptLimits{}.operations_per_event)
        << "the failed call spent the tick's count all the same";
    EXPECT_EQ(*installed.world().get<Position>(entity), (Position{1, 1}));
    EXPECT_EQ(int_state(installed, "base:bad"), 1);
    // The generator must equal a fresh one with the seed the fixture uses, which means the draw
    // made by the failed call has been taken back.
    EXPECT_EQ(installed.world().resource<SimulationRng>(), SimulationRng::seed_from_u64(42));
    EXPECT_TRUE(installed.world().resource<events::GameEvents>().queue.empty());
    const auto* status = installed.status("base:bad");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->calls, 1u);
    EXPECT_EQ(status->failures, 1u);
    EXPECT_EQ(status->failures_in_a_row, 1u);
    // The per-script total takes in finished calls only, unlike the tick's count above, which
    // grows with failures too.
    EXPECT_EQ(status->operations_total, 0u);
    ASSERT_TRUE(status->last_error);
    EXPECT_TRUE(status->last_error->starts_with("script 'base:bad' (3:")) << *status->last_error;
    const auto entries = log_entries(log);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "[base:bad] first") << "the script's line, then the failure";
    EXPECT_EQ(entries[1].target, HOST);
    EXPECT_EQ(entries[1].message, *status->last_error);
}

TEST(ScriptHost, ThreeFailuresInARowSwitchAScriptOff) {
    quillon_test::LogCapture log;
    ScriptGame game;
    // The outcome depends on the game tick: multiples of ten succeed and others throw. The tests
    // steer success and failure through set_time.
    game.mod("base").script("base:flaky", "trigger: Hook(SceneLoaded)",
                            "fn run(args) { if time::tick() % 10 != 0 { throw \"tick \" + time::tick(); } }");
    Installed installed(game.load_ok());
    // Fail, fail, succeed, fail, fail: still on.
    for (const std::uint64_t tick : {1, 2, 10, 3, 4}) {
        installed.set_time(tick, 0);
        installed.scene_loaded();
    }
    const auto* status = installed.status("base:flaky");
    EXPECT_EQ(status->calls, 5u);
    EXPECT_EQ(status->failures, 4u);
    // The success on tick 10 set the run of failures back to 0, so ticks 3 and 4 make it 2, while
    // the overall count of failures keeps all 4.
    EXPECT_EQ(status->failures_in_a_row, 2u);
    EXPECT_FALSE(status->switched_off);
    EXPECT_EQ(*status->last_error, "script 'base:flaky' (1:44): tick 4");

    log.lines.clear();
    // Tick 5 is the third failure in a row after 3 and 4, which reaches the limit.
    installed.set_time(5, 0);
    installed.scene_loaded();
    EXPECT_TRUE(installed.status("base:flaky")->switched_off);
    // The failure itself is reported first and the switch-off after it, so the log gives the cause
    // before the consequence.
    EXPECT_EQ(log_messages(log, HOST), (Texts{"script 'base:flaky' (1:44): tick 5",
                                              "script 'base:flaky' is switched off after 3 failures in a row"}));
    log.lines.clear();
    installed.set_time(10, 0);
    installed.scene_loaded();
    EXPECT_TRUE(log_entries(log).empty()) << "a switched-off script is skipped silently";
    // Tick 10 would let the script succeed without a log line, so it is the count that proves the
    // skip: five calls, then the one on tick 5, and none since.
    EXPECT_EQ(installed.status("base:flaky")->calls, 6u);
}

namespace {

// "base:flaky", hooked to `SceneLoaded`, failing when the game tick modulo `period` is
// `period` - 1, installed.
Installed flaky_every(int period) {
    ScriptGame game;
    // With a period of 2 the odd ticks fail; with a period of 4 it is ticks 3, 7, 11 and so on.
    // Two failures are never adjacent in either case, which keeps the rule of three in a row out
    // of play.
    game.mod("base").script("base:flaky", "trigger: Hook(SceneLoaded)",
                            "fn run(args) { if time::tick() % " + std::to_string(period) +
                                " == " + std::to_string(period - 1) + " { throw \"flaky\"; } }");
    return Installed(game.load_ok());
}
// Runs the hook once on each tick from `from` up to `to` (excluded).
void call_on_ticks(Installed& installed, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t tick = from; tick < to; ++tick) {
        installed.set_time(tick, 0);
        installed.scene_loaded();
    }
}

}  // namespace

// A script that fails on every other call never fails three times in a row; the failures
// among its last 16 calls switch it off once they reach 8. One failure in four stays under
// that rate for good.
TEST(ScriptHost, FailuresAmongTheLastCallsSwitchAScriptOff) {
    quillon_test::LogCapture log;
    Installed alternate = flaky_every(2);
    // Ticks 0 to 14 are 15 calls, of which the seven odd ones fail.
    call_on_ticks(alternate, 0, 15);
    EXPECT_EQ(alternate.status("base:flaky")->failures, 7u);
    EXPECT_FALSE(alternate.status("base:flaky")->switched_off) << "7 failures in 15 calls";
    log.lines.clear();
    // Tick 15 is the sixteenth call and the eighth failure, so the limit is reached while all the
    // calls so far still lie within the window.
    call_on_ticks(alternate, 15, 16);
    EXPECT_TRUE(alternate.status("base:flaky")->switched_off);
    EXPECT_EQ(log_messages(log, HOST),
              (Texts{"script 'base:flaky' (1:43): flaky",
                     "script 'base:flaky' is switched off after 8 failures in its last 16 calls"}));

    Installed rare = flaky_every(4);
    // Of 200 calls 50 fail, far more than 8 in total, yet any 16 calls in a row hold just 4
    // failures. A count that forgot to drop old calls would switch this script off.
    call_on_ticks(rare, 0, 200);
    EXPECT_EQ(rare.status("base:flaky")->failures, 50u);
    EXPECT_FALSE(rare.status("base:flaky")->switched_off);
}

// Scripts that run out of their budget cost the tick what they used: with a tick budget of
// about two and a half failing calls, the tick stops after the third.
TEST(ScriptHost, FailedCallsSpendTheTicksBudget) {
    ScriptLimits limits;
    // Each failing call spends its own 1000 operations and the overhead. After two calls the tick
    // is still under 2500, so a third one starts; it may run past the limit, and the fourth finds
    // nothing left.
    limits.operations_per_tick = 2'500;
    ScriptGame game;
    game.mod("base");
    for (int i = 1; i <= 6; ++i) {
        // The loop has no end of its own; the script's budget of 1000 operations is what stops it.
        game.script("base:s" + std::to_string(i), "trigger: Tick(EveryTick), budget: Some((operations: 1000))",
                    "fn run(args) { loop { } }");
    }
    Installed installed(game.load_ok(limits));
    host::run_game_tick(installed.world());
    for (int i = 1; i <= 3; ++i) {
        const std::string id = "base:s" + std::to_string(i);
        ASSERT_NE(installed.status(id), nullptr) << id;
        EXPECT_THAT(installed.last_error(id), ::testing::EndsWith("operation budget exceeded"));
    }
    // A script gets a status entry with its first call, so a null pointer here means it was not
    // started at all.
    EXPECT_EQ(installed.status("base:s4"), nullptr) << "not run";
    // Scripts cut off by failed calls wait in the same list, and in the same order, as those cut
    // off by successful ones.
    EXPECT_EQ(installed.world().resource<host::ScriptHost>().pending, (Texts{"base:s4", "base:s5", "base:s6"}));
}

TEST(ScriptHost, BudgetsLibrariesAndOperations) {
    ScriptGame game;
    game.mod("base")
        .script("base:lib", "trigger: Library", "fn helper() { 1 }")
        .script("base:spin", "trigger: Hook(SceneLoaded), budget: Some((operations: 1000))",
                "fn run(a) {\n loop { }\n}")
        .script("base:ok", "trigger: Hook(SceneLoaded)", "fn run(a) { let s = 0; for i in 0..10 { s += i; } }");
    Installed installed(game.load_ok());
    installed.scene_loaded();
    // The position is that of the loop, on the second line of the source after one space.
    EXPECT_EQ(installed.last_error("base:spin"), "script 'base:spin' (2:2): operation budget exceeded");
    EXPECT_EQ(installed.status("base:spin")->operations_total, 0u);
    // The hook has run "base:ok" once, so total and maximum agree; this value serves as the unit
    // for the sums below.
    const std::uint64_t once = installed.status("base:ok")->operations_total;
    EXPECT_GT(once, 10u);
    EXPECT_EQ(installed.status("base:ok")->operations_max, once);

    // Starts at 7 rather than 0 to show that call_script adds to the caller's count and does not
    // reset it.
    std::uint64_t tick_operations = 7;
    installed.world().resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& host) {
        // The index maps a script's id to its position in the list, which is what call_script
        // expects. Calling a library this way ends as an ordinary recorded failure, not as a
        // panic.
        host::call_script(host, w, host.scripts.index.at("base:lib"), {}, 0, tick_operations);
        host::call_script(host, w, host.scripts.index.at("base:ok"), {}, 0, tick_operations);
    });
    EXPECT_EQ(installed.last_error("base:lib"), "script 'base:lib': a library cannot be run");
    EXPECT_EQ(installed.status("base:lib")->failures, 1u);
    // The refused library call costs its overhead alone, as no script code ran; the second call
    // costs its operations and another overhead.
    EXPECT_EQ(tick_operations, 7 + once + 2 * ScriptLimits{}.call_overhead_operations)
        << "every finished call counts, with the host's work around it";
    EXPECT_EQ(installed.status("base:ok")->operations_total, 2 * once);
}

TEST(ScriptHost, EventChainsAreCutBelowTheirDepthLimit) {
    quillon_test::LogCapture log;
    ScriptGame game;
    // The relay answers each event with the same event, so the chain would go on for ever without
    // a limit on its depth.
    game.mod("base")
        .event("base:chain")
        .script("base:start", R"(trigger: Hook(SceneLoaded), permissions: ["events.emit"])",
                R"(fn run(a) { events::emit("base:chain", #{}); })")
        .script("base:relay", R"(trigger: Event("base:chain"), permissions: ["events.emit"])",
                R"(fn run(a) { state::set(a.depth); events::emit("base:chain", #{}); })");
    Installed installed(game.load_ok());
    // One hook run delivers the whole chain, as events emitted by listeners are dispatched in the
    // same run. The hook script emits at depth 1, and the relay called at depth 16 emits at 17,
    // which is dropped.
    installed.scene_loaded();
    EXPECT_EQ(int_state(installed, "base:relay"), 16) << "depths 1 to 16 delivered";
    EXPECT_EQ(installed.status("base:relay")->calls, 16u);
    EXPECT_EQ(installed.world().resource<status::ScriptStatus>().dropped_events, 1u);
    EXPECT_EQ(log_messages(log, HOST), Texts{"event 'base:chain' dropped: chain deeper than 16"});
}

TEST(ScriptHost, EmittedEventsSpendTheCallersBudget) {
    struct Case {
        int events;
        bool fits;
    };
    // Both cases have the same budget of 1000 operations. The loop itself is cheap, so it is the
    // price of the events that makes twenty of them too many.
    for (const Case& c : std::vector<Case>{{5, true}, {20, false}}) {
        ScriptGame game;
        game.mod("base")
            .event("base:hit")
            .script("base:emit",
                    R"(trigger: Hook(SceneLoaded), budget: Some((operations: 1000)), permissions: ["events.emit"])",
                    "fn run(a) { for i in 0.." + std::to_string(c.events) + " { events::emit(\"base:hit\", #{}); } }");
        Installed installed(game.load_ok());
        std::uint64_t operations = 0;
        // Calling the script directly leaves its events in the queue, where they can be counted; a
        // hook run would have dispatched them at once.
        installed.world().resource_scope<host::ScriptHost>(
            [&](quillon_ecs::World& w, host::ScriptHost& host) { host::call_script(host, w, 0, {}, 0, operations); });
        const auto& queue = installed.world().resource<events::GameEvents>().queue;
        if (c.fits) {
            EXPECT_EQ(queue.size(), 5u);
            EXPECT_GE(operations, 5 * ScriptLimits{}.operations_per_event) << "each event counts";
        } else {
            // The events emitted before the budget ran out are gone as well: a failed call hands
            // over none of its events.
            EXPECT_TRUE(queue.empty());
            EXPECT_THAT(installed.last_error("base:emit"), ::testing::EndsWith("operation budget exceeded"));
        }
    }
}

TEST(ScriptHost, AnEventFanOutStaysWithinTheQueueAndIsReportedOncePerTick) {
    quillon_test::LogCapture log;
    ScriptLimits limits;
    limits.operations_per_tick = 200'000;
    limits.max_queued_events = 500;
    limits.max_event_depth = 1'000'000;  // breadth alone is under test
    ScriptGame game;
    // The seed adds one event per tick, and each one delivered brings ten more, a net growth of
    // nine. From a single event the queue passes 500 with about the 56th call (1 + 9 * 55 = 496),
    // so it is full on the very first tick.
    game.mod("base")
        .event("base:fan")
        .script("base:seed", R"(trigger: Tick(EveryTick), permissions: ["events.emit"])",
                R"(fn run(a) { events::emit("base:fan", #{}); })")
        .script("base:spread", R"(trigger: Event("base:fan"), permissions: ["events.emit"])",
                R"(fn run(a) { for i in 0..10 { events::emit("base:fan", #{}); } })");
    Installed installed(game.load_ok(limits));
    // The captured number is the count of dropped events in the warning; the loop adds it up to
    // compare it with the status.
    const std::regex full(R"(scripts: the event queue is full \(500 events\); (\d+) event\(s\) dropped)");
    std::uint64_t reported = 0;
    std::uint64_t calls_before = 0;
    for (int tick = 0; tick < 120; ++tick) {
        log.lines.clear();
        host::run_game_tick(installed.world());
        const auto& queued = installed.world().resource<events::GameEvents>();
        ASSERT_LE(queued.queue.size(), 500u) << "tick " << tick;
        EXPECT_EQ(queued.dropped_while_full, 0u) << "reported and cleared";
        // Every fan-out call spends ten events' operations, so a tick holds few of them.
        const std::uint64_t calls = installed.status("base:spread")->calls;
        // The budget is tested before a listener starts, so the last call of a tick may run past
        // it. That is the reason for the one extra call in the bound.
        EXPECT_LE(calls - calls_before, limits.operations_per_tick / (10 * limits.operations_per_event) + 1);
        calls_before = calls;
        const Texts warnings = log_messages(log, HOST);
        // Hundreds of events are lost on a tick, but they must come together in a single line. A
        // second kind of warning would fail the test here too.
        ASSERT_EQ(warnings.size(), 1u) << "tick " << tick;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(warnings[0], match, full)) << warnings[0];
        reported += std::stoull(match[1].str());
    }
    EXPECT_GE(installed.status("base:spread")->operations_max, 10 * limits.operations_per_event);
    // The warnings and the status must agree to the event, so no drop goes unreported and none is
    // counted twice.
    EXPECT_EQ(installed.world().resource<status::ScriptStatus>().dropped_events, reported);
    EXPECT_GT(reported, 120u * 1000u);
}

TEST(ScriptHost, TheDispatcherDropsBadEventsAndCallsEveryListenerInOrder) {
    quillon_test::LogCapture log;
    ScriptGame game;
    // The listener without a priority comes before the one with priority 1, although it is added
    // later. It also overwrites the payload, so a shared map would make the second listener log
    // 100 instead of 5.
    game.mod("base")
        .event("base:hit", R"({"n": Int})")
        .event("base:quiet")
        .script("base:second", R"(trigger: Event("base:hit"), priority: 1)",
                R"(fn run(a) { log::info("second " + a.payload.n); })")
        .script("base:first", R"(trigger: Event("base:hit"))",
                R"(fn run(a) { a.payload.n = 100; log::info("first " + a.payload.n); })");
    Installed installed(game.load_ok());
    auto& queue = installed.world().resource_mut<events::GameEvents>().queue;
    quillon_rhai::Map good;
    good.set("n", Value(std::int64_t{5}));
    quillon_rhai::Map wrong;
    wrong.set("n", Value("five"));
    // Events are put straight into the queue, past the checks a script's emit goes through, to
    // show that the dispatcher tests them itself. The fields are the event id, the payload and the
    // depth.
    queue.push_back({"base:missing", {}, 1});
    queue.push_back({"base:hit", wrong, 1});
    queue.push_back({"base:quiet", {}, 1});
    queue.push_back({"base:hit", good, 3});

    // No operations left: nothing is taken.
    std::uint64_t spent = 50;
    // With 50 operations spent and a limit of 50 the budget counts as used up, so the dispatcher
    // must leave the queue whole, including the events it would drop.
    installed.world().resource_scope<host::ScriptHost>(
        [&](quillon_ecs::World& w, host::ScriptHost& host) { host::dispatch_game_events(host, w, spent, 50); });
    EXPECT_EQ(installed.world().resource<events::GameEvents>().queue.size(), 4u);

    // A hook without scripts still delivers the queue.
    host::run_hook(installed.world(), defs::HookTrigger::BeforeSave);
    EXPECT_TRUE(installed.world().resource<events::GameEvents>().queue.empty());
    EXPECT_EQ(log_messages(log, HOST), (Texts{"event 'base:missing' dropped: no EventDef",
                                              "event 'base:hit' dropped: payload 'n' must be Int"}));
    // The unknown event and the one with the wrong payload count as dropped. "base:quiet" has no
    // listener but is valid, so it leaves the queue without a warning and without being counted.
    EXPECT_EQ(installed.world().resource<status::ScriptStatus>().dropped_events, 2u);
    EXPECT_EQ(log_messages(log, SCRIPTS), (Texts{"[base:first] first 100", "[base:second] second 5"}))
        << "each listener gets its own copy of the payload";
}

// The budget is tested before every listener: the listeners it cuts off get the event on
// the next run, in order, and those already called do not get it again.
TEST(ScriptHost, ListenersCutOffByTheBudgetGetTheEventNextRun) {
    quillon_test::LogCapture log;
    ScriptGame game;
    game.mod("base").event("base:hit");
    for (const char* name : {"a", "b", "c"}) {
        game.script(std::string("base:") + name, R"(trigger: Event("base:hit"))", logs_name(name));
    }
    Installed installed(game.load_ok());
    // Two equal events, so the log shows whether the dispatcher finishes the first before it
    // starts on the second.
    installed.world().resource_mut<events::GameEvents>().queue.push_back({"base:hit", {}, 1});
    installed.world().resource_mut<events::GameEvents>().queue.push_back({"base:hit", {}, 1});
    // With a limit of 1 the first listener already uses up the budget, which makes each dispatch
    // call exactly one listener.
    const auto dispatch = [&](std::uint64_t limit) {
        log.lines.clear();
        std::uint64_t spent = 0;
        installed.world().resource_scope<host::ScriptHost>(
            [&](quillon_ecs::World& w, host::ScriptHost& host) { host::dispatch_game_events(host, w, spent, limit); });
        return log_messages(log, SCRIPTS);
    };
    EXPECT_EQ(dispatch(1), Texts{"[base:a] a"});
    // The first event stays in the queue until its last listener has been called; taking it out
    // earlier would lose it for b and c.
    EXPECT_EQ(installed.world().resource<events::GameEvents>().queue.size(), 2u);
    EXPECT_EQ(dispatch(1), Texts{"[base:b] b"});
    // The first event resumes at c and is then done; the second starts from a again, so the place
    // reached must not carry over from one event to the next.
    EXPECT_EQ(dispatch(1'000'000), (Texts{"[base:c] c", "[base:a] a", "[base:b] b", "[base:c] c"}));
    EXPECT_TRUE(installed.world().resource<events::GameEvents>().queue.empty());
}

// A burst of dropped events costs one warning per cause, with the count of the rest.
TEST(ScriptHost, DroppedEventsAreReportedOncePerCause) {
    quillon_test::LogCapture log;
    ScriptGame game;
    game.mod("base").event("base:hit", R"({"n": Int})");
    Installed installed(game.load_ok());
    auto& queue = installed.world().resource_mut<events::GameEvents>().queue;
    for (int i = 0; i < 5; ++i) queue.push_back({"base:missing", {}, 1});
    // These lack the required 'n' as well, yet the warning names the depth: the depth is tested
    // before the payload, and an event is dropped for one cause.
    for (int i = 0; i < 3; ++i) queue.push_back({"base:hit", {}, 17});
    // The same event id with another cause gets its own warning. Being alone, it carries no count
    // of further events.
    queue.push_back({"base:hit", {}, 1});
    host::run_hook(installed.world(), defs::HookTrigger::BeforeSave);
    EXPECT_EQ(log_messages(log, HOST),
              (Texts{"event 'base:missing' dropped: no EventDef; 4 more event(s) dropped for the same cause",
                     "event 'base:hit' dropped: chain deeper than 16; 2 more event(s) dropped for the same cause",
                     "event 'base:hit' dropped: payload is missing 'n'"}));
    // Five unknown, three too deep and one without its payload field: the status counts each
    // event, however few lines are logged.
    EXPECT_EQ(installed.world().resource<status::ScriptStatus>().dropped_events, 9u);
}

TEST(ScriptHost, EventsOfACallCarryItsDepthPlusOne) {
    ScriptGame game;
    game.mod("base")
        .event("base:hit")
        .script("base:emit", R"(trigger: Event("base:hit"), permissions: ["events.emit"])",
                R"(fn run(a) { events::emit("base:hit", #{}); })");
    Installed installed(game.load_ok());
    std::uint64_t operations = 0;
    installed.world().resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& host) {
        host::call_script(host, w, 0, {}, 5, operations);
        // The second call goes back to depth 0, which shows that the depth comes from the argument
        // and is not left over from the call before.
        host::call_script(host, w, 0, {}, 0, operations);
    });
    const auto& queue = installed.world().resource<events::GameEvents>().queue;
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].depth, 6u);
    EXPECT_EQ(queue[1].depth, 1u);
}

TEST(ScriptHost, ReplacingTheScriptsKeepsTheBridgesAndClearsTheStatus) {
    ScriptGame first;
    first.mod("base").script("base:a", "trigger: Hook(SceneLoaded)", "fn run(a) { throw 1; }");
    Installed installed(first.load_ok());
    installed.scene_loaded();
    // Entered by hand, since a failing hook script does not end up in this list. The old id must
    // not outlive the scripts it belongs to.
    installed.world().resource_mut<host::ScriptHost>().pending.push_back("base:a");
    // Copied before the replacement, so the later comparison is between old and new and not of the
    // host with itself.
    const auto bridges = installed.world().resource<host::ScriptHost>().scripts.bridges;
    // Makes sure there is a status to clear; otherwise the check for an empty one below would
    // prove nothing.
    ASSERT_FALSE(installed.world().resource<status::ScriptStatus>().scripts.empty());

    ScriptGame second;
    second.mod("base").script("base:b", "trigger: Hook(SceneLoaded)", "fn run(a) { state::set(7); }");
    host::replace_scripts(installed.world(), second.load_ok());
    const auto& host = installed.world().resource<host::ScriptHost>();
    EXPECT_EQ(host.scripts.bridges, bridges);
    EXPECT_TRUE(host.pending.empty());
    EXPECT_TRUE(installed.world().resource<status::ScriptStatus>().scripts.empty());
    // The new script must be reachable through the hook, which shows that the replaced set is in
    // use and not merely stored.
    installed.scene_loaded();
    EXPECT_EQ(int_state(installed, "base:b"), 7);
}

// A bridge that throws: the panic leaves the call, with the host back in the world, the
// call context empty, the budget as it was and the script's lines written.
TEST(ScriptHost, APanicInsideACallRestoresTheHost) {
    quillon_test::LogCapture log;
    // A copy of the test bridges, so the reader replaced below does not leak into other tests that
    // use the shared ones.
    auto bridges = std::make_shared<world_api::ScriptBridges>(*quillon_script::testing::test_bridges());
    // The return type is spelled out because the body has no return statement from which it could
    // be deduced.
    bridges->bridges.at("Position").read =
        [](const quillon_ecs::World&, quillon_ecs::Entity) -> quillon::Expected<std::optional<Value>, std::string> {
        quillon::panic("bridge broke");
    };
    ScriptGame game;
    game.mod("base").script("base:p", R"(trigger: Hook(SceneLoaded), permissions: ["world.read"])",
                            R"(fn run(a) { log::info("before"); world::get(1, "Position") })");
    Installed installed(game.load_ok(), bridges);
    // The entity has to exist with id 1 and a Position, so that world::get gets as far as calling
    // the bridge.
    installed.spawn(1, Position{});
    // Taken before the hook runs, so the same context can be examined after the exception has
    // passed through.
    const auto context = installed.world().resource<host::ScriptHost>().scripts.context;
    const std::uint64_t budget = context->budget.load();
    // The panic reaches the caller of the hook. It is not turned into a recorded script failure as
    // an error thrown by a script is.
    EXPECT_THROW(installed.scene_loaded(), quillon::Panic);
    ASSERT_TRUE(installed.world().contains_resource<host::ScriptHost>());
    EXPECT_FALSE(context->current.has_value());
    EXPECT_EQ(context->budget.load(), budget);
    EXPECT_EQ(log_messages(log, SCRIPTS), Texts{"[base:p] before"});
}

TEST(ScriptHost, EntryPointsNeedAnInstalledHost) {
    // A bare world without a script host: both entry points must panic instead of quietly doing
    // nothing, so a forgotten installation is noticed at once.
    quillon_ecs::World world;
    EXPECT_THROW(host::run_hook(world, defs::HookTrigger::SceneLoaded), quillon::Panic);
    EXPECT_THROW(host::run_game_tick(world), quillon::Panic);
}

}  // namespace
