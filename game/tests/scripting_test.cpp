// The demo's scripting: the two component bridges (script forms, defaults, refusals,
// columns), loading the mods' scripts with them, and the scripts' window requests.
#include "quillon_demo/scripting.hpp"

#include "demo_mods_fixture.hpp"
#include "game_ui_fixture.hpp"

#include "quillon_demo/controls.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_test/log_capture.hpp"

#include <quillon_core/game_clock.hpp>
#include <quillon_ecs/query.hpp>

#include <quillon_core/transform.hpp>
#include <quillon_script/host.hpp>
#include <quillon_ui/system/windows.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quillon_demo;
using quillon_core::transform::Transform2d;
using quillon_rhai::Array;
using quillon_rhai::Map;
using quillon_rhai::Value;
using ::testing::HasSubstr;

// Builds a script map from literal entries. The elements of an initializer list are const, so the
// values are copied into the map.
Value map(std::initializer_list<std::pair<const char*, Value>> entries) {
    Map m;
    for (const auto& [key, value] : entries) m.set(key, value);
    return Value(std::move(m));
}

Value pair(Value a, Value b) { return Value(Array({std::move(a), std::move(b)})); }

// The bridge's write of `value` inserted into a fresh entity, read back as T.
template <typename T>
quillon::Expected<T, std::string> built(const quillon_script::world_api::ComponentBridge& bridge, const Value& value) {
    // Writing has two stages: the bridge first turns the script value into a component or an error
    // text, without a world. Only a component that passed gets inserted, so a refusal returns
    // before a world exists.
    auto component = bridge.write(value);
    if (!component) return quillon::unexpected(std::move(component).error());
    quillon_ecs::World world;
    const auto entity = world.spawn();
    (*component)->insert(world, entity);
    // Returned by value, since the world that owns the component ends with this function.
    return *world.get<T>(entity);
}

Transform2d transform(float x, float y, float rotation, float sx, float sy) {
    return Transform2d{.translation = {x, y}, .rotation = rotation, .scale = {sx, sy}};
}

TEST(ScriptBridges, Transform2dTakesNumbersScalesAndDefaults) {
    const auto bridge = scripting::transform_bridge();
    struct Case {
        const char* what;
        Value value;
        // Either the component the script value must produce or the exact text of the refusal, so
        // one comparison covers both outcomes.
        quillon::Expected<Transform2d, std::string> expected;
    };
    // Shared by the three bad scales: a scale that is neither one number nor a pair is refused as
    // a whole, with no word about its length or its elements.
    const std::string untagged = "data did not match any variant of untagged enum ScaleForm";
    // Integers and floats are both taken, and one scale counts for both axes: 2 gives (2, 2). The
    // last case is finite as a double, but 1e300 lies far above the largest float, about 3.4e38,
    // so it is refused as non-finite.
    const std::vector<Case> cases = {
        {"empty map", map({}), transform(0, 0, 0, 1, 1)},
        {"integer x", map({{"x", Value(3)}}), transform(3, 0, 0, 1, 1)},
        {"float x", map({{"x", Value(3.0)}}), transform(3, 0, 0, 1, 1)},
        {"one scale", map({{"scale", Value(2)}}), transform(0, 0, 0, 2, 2)},
        {"two scales", map({{"scale", pair(Value(2.0), Value(3))}, {"rotation", Value(0.5)}, {"y", Value(-1)}}),
         transform(0, -1, 0.5f, 2, 3)},
        {"short scale", map({{"scale", Value(Array({Value(2)}))}}), quillon::unexpected(untagged)},
        {"long scale", map({{"scale", Value(Array({Value(1), Value(2), Value(3)}))}}), quillon::unexpected(untagged)},
        {"text scale", map({{"scale", Value("big")}}), quillon::unexpected(untagged)},
        {"upper-case X", map({{"X", Value(1)}}),
         quillon::unexpected(std::string("unknown field `X`, expected one of `x`, `y`, `rotation`, `scale`"))},
        {"text x", map({{"x", Value("a")}}),
         quillon::unexpected(std::string("Data type incorrect: string (expecting f32)"))},
        {"no map", Value(1), quillon::unexpected(std::string("Data type incorrect: i64 (expecting Map)"))},
        {"too large for f32", map({{"x", Value(1e300)}}), quillon::unexpected(std::string("non-finite Transform2d"))},
    };
    for (const Case& c : cases) EXPECT_EQ(built<Transform2d>(bridge, c.value), c.expected) << c.what;
}

// A read has three outcomes: an error, success with no value when the component is absent, and
// success with a value. The test goes through all of them.
TEST(ScriptBridges, Transform2dReadsBackWhatItBuildsAndRefusesNonFinite) {
    const auto bridge = scripting::transform_bridge();
    quillon_ecs::World world;
    const Transform2d original = transform(1.5f, -2, 0.25f, 2, 3);
    const auto entity = world.spawn(original);
    const auto read = bridge.read(world, entity);
    // Both layers are checked: the read succeeded, and it holds a value.
    ASSERT_TRUE(read && *read);
    ASSERT_TRUE((**read).as_map().find("scale")->is_array()) << "the scale is always a pair";
    // The numbers in the original are exact in binary, so the round trip through script doubles
    // can be compared without a tolerance.
    EXPECT_EQ(built<Transform2d>(bridge, **read), original);

    // Set directly on the component, past the bridge's own check on writing, so that the read has
    // to catch it.
    world.get_mut<Transform2d>(entity)->rotation = std::numeric_limits<float>::quiet_NaN();
    const auto refused = bridge.read(world, entity);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "non-finite Transform2d");
    // An entity without a Transform2d is no error: the read succeeds and holds nothing.
    const auto absent = bridge.read(world, world.spawn());
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
}

TEST(ScriptBridges, Transform2dColumnsReadAndWritePositionally) {
    const auto bridge = scripting::transform_bridge();
    quillon_ecs::World world;
    std::vector<quillon_ecs::Entity> entities;
    for (int i = 0; i < 5; ++i) entities.push_back(world.spawn(transform(static_cast<float>(i), 10, 0, 1, 1)));
    // The dead handle stays in the list on purpose. Columns pair values with entities by index, so
    // leaving out a slot would shift the values of all later entities.
    world.despawn(entities[1]);

    const auto xs = bridge.columns.at("x").get(world, entities);
    ASSERT_EQ(xs.size(), 5u);
    EXPECT_EQ(xs[0], 0.0);
    // NaN stands for a missing component, so the result keeps five slots and index 4 still belongs
    // to entities[4].
    EXPECT_TRUE(std::isnan(xs[1])) << "a despawned entity keeps its position";
    EXPECT_EQ(xs[4], 4.0);

    // Three values meet five entities. 7 goes to entities[0], 8 falls on the despawned entities[1]
    // and is dropped, and 9 goes to entities[2]. Were dead entities skipped when pairing, 8 would
    // land on entities[2] instead.
    auto writer = bridge.columns.at("y").set(
        quillon_script::values::Column{std::make_shared<const std::vector<double>>(std::vector<double>{7, 8, 9})});
    // As with a single component, the column is checked first and written in a second step, so a
    // refusal would show here before the world changes.
    ASSERT_TRUE(writer);
    (*writer)->write(world, entities);
    EXPECT_EQ(world.get<Transform2d>(entities[0])->translation.y, 7.0f);
    EXPECT_EQ(world.get<Transform2d>(entities[2])->translation.y, 9.0f);
    // The column ends before this index, so the entity keeps its spawned y of 10 and is not set to
    // zero.
    EXPECT_EQ(world.get<Transform2d>(entities[3])->translation.y, 10.0f);
    EXPECT_EQ(world.get<Transform2d>(entities[4])->translation.y, 10.0f);
}

TEST(ScriptBridges, DisplayNameIsReadOnlyWithAKeyInModNameForm) {
    // The bridge is flagged as not writable, yet its write function still builds a component from
    // a map. The cases below use that to check the accepted form.
    const auto bridge = scripting::display_name_bridge();
    EXPECT_FALSE(bridge.writable);
    EXPECT_TRUE(bridge.columns.empty());
    struct Case {
        const char* what;
        Value value;
        quillon::Expected<DisplayName, std::string> expected;
    };
    // A key needs a colon between mod and name; digits, '-', '.' and '_' are fine in the name. A
    // badly formed key is reported with the field name in front, while a value of the wrong type
    // gets the plain type message.
    const std::vector<Case> cases = {
        {"a key", map({{"key", Value("core:swift-1.a_b")}}), DisplayName{"core:swift-1.a_b"}},
        {"no colon", map({{"key", Value("swift")}}),
         quillon::unexpected(std::string("key: expected a localization key in 'mod:name' form"))},
        {"not text", map({{"key", Value(1)}}),
         quillon::unexpected(std::string("Data type incorrect: i64 (expecting String)"))},
        {"other field", map({{"name", Value("core:a")}}),
         quillon::unexpected(std::string("unknown field `name`, expected `key`"))},
        {"no key", map({}), quillon::unexpected(std::string("missing field `key`"))},
    };
    for (const Case& c : cases) EXPECT_EQ(built<DisplayName>(bridge, c.value), c.expected) << c.what;
}

TEST(DemoScripting, ModsWithoutScriptsLoadWithBothBridges) {
    // The callback edits the demo's mods before they are loaded, so the host starts with no script
    // definitions at all.
    quillon_demo::testing::BuiltDemo built(
        {}, [](const std::filesystem::path& mods) { std::filesystem::remove_all(mods / "core/defs/scripts"); });
    const auto& host = built.world().resource<quillon_script::host::ScriptHost>();
    EXPECT_TRUE(host.scripts.scripts.empty());
    // The bridges must be there even with nothing to run: they come from the demo and not from the
    // script files.
    ASSERT_TRUE(host.scripts.bridges);
    EXPECT_EQ(host.scripts.bridges->bridges.size(), 2u);
    EXPECT_TRUE(host.scripts.bridges->bridges.at("Transform2d").writable);
    EXPECT_FALSE(host.scripts.bridges->bridges.at("DisplayName").writable);
}

TEST(DemoScripting, EveryLoadErrorIsLoggedAndTheirTextsJoined) {
    quillon_test::TempDir temp;
    // Two definitions are written, but not the .rhai sources they name. Two failures are needed to
    // show that loading goes on after the first one.
    const auto mods = quillon_demo::testing::copy_demo_mods(temp);
    for (const char* name : {"a", "b"}) {
        temp.write(fmt::format("mods/core/defs/scripts/{}.ron", name),
                   fmt::format("(id: \"core:{}\", components: {{\"ScriptDef\": (source: \"scripts/{}.rhai\", "
                               "trigger: Tick(EveryTick))}})",
                               name, name));
    }
    // Has to exist before the build, because the error lines are logged while the scripts load.
    quillon_test::LogCapture log;
    DemoGame game = quillon_demo::testing::demo_game_over(mods);
    const std::string error = quillon_demo::testing::build_error(quillon_demo::testing::build_over(game));
    // The build error joins the texts with "; ". Splitting at the first one puts 'core:a' on the
    // left and 'core:b' on the right, which also fixes their order.
    const auto separator = error.find("; ");
    ASSERT_NE(separator, std::string::npos) << error;
    EXPECT_THAT(error.substr(0, separator), HasSubstr("script 'core:a'"));
    EXPECT_THAT(error.substr(separator + 2), HasSubstr("script 'core:b'"));
    // Counts the separate log lines, one per failed script, apart from the joined text that the
    // build returns.
    std::size_t logged = 0;
    for (const auto& line : log.lines)
        logged += line.starts_with("ERROR quillon_demo::scripting script 'core:") ? 1 : 0;
    EXPECT_EQ(logged, 2u);
}

// The shipped script "core:stage_hint" reads the named sprites through the bridges and
// opens its window, then closes it after 30 game ticks, or sooner once the sprites moved.
TEST(DemoScripting, TheShippedStageHintOpensAndClosesItsWindow) {
    struct Case {
        const char* what;
        bool move_sprites;
        // The full log line expected on closing; its ending tells a timeout from a close caused by
        // movement.
        std::string closed;
    };
    const Case cases[] = {
        {"left alone", false, "INFO quillon_script::scripts [core:stage_hint] stage hint closed"},
        {"moved", true, "INFO quillon_script::scripts [core:stage_hint] stage hint closed: the sprites moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture and a new demo per case, so the lines of one run can't satisfy the checks
        // of the next.
        quillon_test::LogCapture log;
        quillon_demo::testing::BuiltDemo built(quillon_demo::testing::few_sprites());
        ASSERT_TRUE(built.app);
        EXPECT_EQ(built.world().resource<quillon_script::host::ScriptHost>().scripts.scripts.size(), 1u);
        // Waiting goes by the game's tick counter and not by frames, since a frame need not run
        // exactly one tick.
        const auto game_tick = [&] { return built.world().resource<quillon_core::game_clock::GameTime>().tick; };
        const auto hint_open = [&] {
            return quillon_ui::system::is_window_open(built.world().resource<ui::GameUi>().ui.open_windows,
                                                      "core:ui_stage_hint");
        };
        while (game_tick() < 3) built.frame();
        EXPECT_TRUE(hint_open());
        EXPECT_THAT(log.lines, ::testing::Contains("INFO quillon_script::scripts [core:stage_hint] stage hint shown "
                                                   "for 3 named sprites"));
        if (c.move_sprites) {
            // Shifts the entities that carry Controlled by 40 units between two frames, so the
            // script finds them away from where it first saw them.
            quillon_ecs::QueryState<Transform2d, const controls::Controlled> named;
            named.for_each(built.world(), [](Transform2d& t, const controls::Controlled&) { t.translation.y += 40; });
        }
        // When moved, three more ticks are enough for the script to notice. When left alone, the
        // window is open by tick 3 at the latest and lasts 30 ticks, so it must be gone by tick
        // 34.
        const std::uint64_t open_until = c.move_sprites ? game_tick() + 3 : 34;
        while (game_tick() < open_until) built.frame();
        EXPECT_FALSE(hint_open());
        EXPECT_THAT(log.lines, ::testing::Contains(c.closed));
        // Shown once per visit of the stage: it stays closed.
        const std::uint64_t later = game_tick() + 6;
        while (game_tick() < later) built.frame();
        EXPECT_FALSE(hint_open());
    }
}

/// A world whose game UI has the windows "core:a", "core:b" and "core:c", "core:a" open.
quillon_ecs::World script_ui_world(std::vector<quillon_script::host::ScriptUiRequest> requests) {
    quillon_ecs::World world =
        quillon_demo::testing::game_ui_world(quillon_demo::testing::ui_with_windows({"core:a", "core:b", "core:c"}));
    // Opened before any request is handled, so the cases can raise, close or toggle a window that
    // is already open.
    quillon_ui::system::open_window(world.resource_mut<ui::GameUi>().ui, "core:a");
    world.insert_resource(quillon_script::host::ScriptUi{std::move(requests)});
    return world;
}

TEST(ScriptWindowRequests, AreCarriedOutOnceInOrder) {
    using Kind = quillon_script::host::ScriptUiRequestKind;
    struct Case {
        const char* name;
        std::vector<quillon_script::host::ScriptUiRequest> requests;
        std::vector<std::string> open;
    };
    // The open list runs from bottom to top, starting as [a]. Opening c gives [a, c], and opening
    // a then moves it to the end: [c, a]. The toggles go from [a] to [], then [b], then [b, a], so
    // a reopened window comes back on top.
    const std::vector<Case> cases = {
        {"three opens: once, on top",
         {{Kind::Open, "core:b"}, {Kind::Open, "core:b"}, {Kind::Open, "core:b"}},
         {"core:a", "core:b"}},
        {"open raises an open window", {{Kind::Open, "core:c"}, {Kind::Open, "core:a"}}, {"core:c", "core:a"}},
        {"close, and close of a closed window", {{Kind::Close, "core:a"}, {Kind::Close, "core:b"}}, {}},
        {"toggle twice, toggle once",
         {{Kind::Toggle, "core:a"}, {Kind::Toggle, "core:b"}, {Kind::Toggle, "core:a"}},
         {"core:b", "core:a"}},
    };
    for (const Case& c : cases) {
        quillon_ecs::World world = script_ui_world(c.requests);
        scripting::tick(world);
        EXPECT_EQ(world.resource<ui::GameUi>().ui.open_windows, c.open) << c.name;
        // The tick must empty the queue. A toggle left in it would flip its window again on the
        // next tick.
        EXPECT_TRUE(world.resource<quillon_script::host::ScriptUi>().requests.empty()) << c.name;
        scripting::tick(world);  // consumed: nothing happens again
        EXPECT_EQ(world.resource<ui::GameUi>().ui.open_windows, c.open) << c.name;
    }
}

TEST(ScriptWindowRequests, AnUnknownWindowIsReportedOnceAndChangesNothing) {
    using Kind = quillon_script::host::ScriptUiRequestKind;
    // The warning names the script and the place of its call.
    quillon_ecs::World world = script_ui_world({{Kind::Open, "core:nowhere", "hello:greet", {3, 9}}});
    quillon_test::LogCapture log;
    scripting::tick(world);
    scripting::tick(world);
    // The whole log is compared, so a second warning from the second tick would fail the test. The
    // bad request is used up like a valid one.
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_demo::scripting script 'hello:greet' (3:9): ui::open "
                                                  "of the unknown window 'core:nowhere'"});
    EXPECT_EQ(world.resource<ui::GameUi>().ui.open_windows, std::vector<std::string>{"core:a"});
}

TEST(ScriptWindowRequests, WithoutRequestsNoGameUiIsNeeded) {
    quillon_ecs::World world;
    world.insert_resource(quillon_script::host::ScriptUi{});
    // With an empty queue the tick must return without asking for GameUi, which this world lacks.
    scripting::tick(world);
    world.resource_mut<quillon_script::host::ScriptUi>().requests.push_back({});
    // Even a default request makes the tick reach for GameUi, and the missing resource then panics
    // instead of the request being silently lost.
    EXPECT_THROW(scripting::tick(world), quillon::Panic);
}

}  // namespace
