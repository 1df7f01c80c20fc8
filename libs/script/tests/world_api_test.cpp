// The world module on a small world: reads, queued writes applied only after a successful
// call, the column query and write-back, permissions and every error text.
#include "quillon_script/world_api.hpp"

#include "script_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_script;
using quillon_ecs::Entity;
using quillon_rhai::Value;
using quillon_script::testing::Label;
using quillon_script::testing::log_entries;
using quillon_script::testing::log_messages;
using quillon_script::testing::OneScript;
using quillon_script::testing::Position;

// The quotes belong to the text, because it is placed as it stands between the brackets of a
// script's permissions list. An empty string therefore means no permissions at all.
constexpr std::string_view READ = R"("world.read")";
constexpr std::string_view WRITE = R"("world.write")";

/// Save ids 1 (Position 1,2 and Label "a"), 2 (Position 3,4), 3 (a Label that fails to
/// read), 4 (nothing exposed); and a Position without a save id.
struct Scene {
    // The Position without a save id is there to be left out: counts and queries for "Position"
    // must give 2, not 3. The entity with id 3 is not kept, since no test needs its handle.
    explicit Scene(std::string_view body, std::string_view permissions = READ, const ScriptLimits& limits = {})
        : game(body, permissions, limits) {
        one = game.spawn(1, Position{1, 2}, Label{"a"});
        two = game.spawn(2, Position{3, 4});
        game.spawn(3, Label{""});
        four = game.spawn(4);
        game.world().spawn(Position{9, 9});
    }
    // Returns null when the entity has no Position, which the removal test relies on. Look the
    // position up again after a call instead of holding the pointer across it.
    const Position* position(Entity e) { return game.world().get<Position>(e); }

    OneScript game;
    Entity one, two, four;
};

// The temporary Scene lives until the end of the full expression, and the result is returned as a
// string of its own, so nothing refers to the scene afterwards.
std::string run_on_world(std::string_view body, std::string_view permissions = READ) {
    return Scene(body, permissions).game.run();
}

TEST(WorldApi, Reads) {
    struct Case {
        const char* body;
        const char* result;
    };
    // An entity that exists but lacks the component gives () from get and false from has, while
    // exists answers false for unknown and negative ids without raising an error. Neither the
    // order of the names in a query nor a repeated name changes the rows found.
    const Case cases[] = {
        {R"(world::get(1, "Position"))", "#{\"x\": 1.0, \"y\": 2.0}"},
        {R"(world::get(4, "Position"))", "()"},
        {R"([world::has(1, "Label"), world::has(2, "Label"), world::has(4, "Position")])", "[true, false, false]"},
        {"[world::exists(1), world::exists(4), world::exists(-1), world::exists(99)]", "[true, true, false, false]"},
        {R"([world::count("Position"), world::count("Label")])", "[2, 2]"},
        {R"(world::query(["Position", "Label"]).ids.to_array())", "[1]"},
        {R"(world::query(["Label", "Position"]).ids.to_array())", "[1]"},
        {R"(world::query(["Position"]).ids.to_array())", "[1, 2]"},
        {R"(world::query(["Position", "Position"]).len())", "2"},
        {R"(let r = world::query(["Position"]); [r.column("Position", "x").to_array(), r.column("Position", "y").to_array()])",
         "[[1.0, 3.0], [2.0, 4.0]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_on_world(c.body), c.result) << c.body;
    EXPECT_EQ(run_on_world(R"(world::get(1, "Position"))", WRITE), "#{\"x\": 1.0, \"y\": 2.0}")
        << "writing includes reading";
}

TEST(WorldApi, ReadErrors) {
    struct Case {
        const char* body;
        const char* error;
    };
    // A negative id and an unknown one share the same message. An unexposed name is refused even
    // when it follows a valid one, and a column can be read only for a component named in the
    // query. "empty label" is the read failure of entity 3's component, passed on to the script.
    const Case cases[] = {
        {R"(world::get(3, "Label"))", "empty label"},
        {R"(world::get(-1, "Position"))", "entity -1 does not exist"},
        {R"(world::get(99, "Position"))", "entity 99 does not exist"},
        {R"(world::get(1, "Nope"))", "the component 'Nope' is not exposed to scripts"},
        {R"(world::has(99, "Position"))", "entity 99 does not exist"},
        {R"(world::count("Nope"))", "the component 'Nope' is not exposed to scripts"},
        {"world::query([])", "query: name at least one component"},
        {R"(world::query(["Position", 1]))", "query: component names must be strings"},
        {R"(world::query(["Label", "Nope"]))", "the component 'Nope' is not exposed to scripts"},
        {R"(world::query(["Position"]).column("Label", "x"))", "the query did not ask for 'Label'"},
        {R"(world::query(["Label"]).column("Label", "x"))", "'Label' has no numeric column 'x'"},
    };
    for (const Case& c : cases) {
        const std::string result = run_on_world(c.body);
        EXPECT_EQ(result.rfind("error: script 'base:test' (3:", 0), 0u) << c.body << " gave " << result;
        // Matching the end of the text makes sure that nothing follows the message.
        EXPECT_TRUE(result.ends_with(std::string("): ") + c.error)) << c.body << " gave " << result;
    }
}

// The permission is checked when the function runs, from the calling script's own
// permissions: a script that reaches the world through a library it imports under a name
// built at run time (which no scan of its text can see) is still refused.
TEST(WorldApi, PermissionsAreCheckedAtEveryCall) {
    // One library function for each world function, so that a table of names can drive the test.
    // The library itself holds world.write, so any refusal below must come from the permissions of
    // the script that calls it.
    constexpr std::string_view LIBRARY = R"(
        fn get() { world::get(1, "Position") }
        fn has() { world::has(1, "Position") }
        fn exists() { world::exists(1) }
        fn count() { world::count("Position") }
        fn query() { world::query(["Position"]).len() }
        fn set() { world::set(1, "Position", #{x: 0, y: 0}) }
        fn patch() { world::patch(1, "Position", #{}) }
        fn remove() { world::remove(1, "Position") }
        fn despawn() { world::despawn(1) }
        fn spawn_one() { world::spawn("x") }
        fn apply() { let r = world::query(["Position"]); world::apply("Position", "x", r.ids, r.column("Position", "x")) }
    )";
    // Loads the library and a caller with the given permissions, fires the hook once and returns
    // the caller's last error, which is empty on success. The name is joined from two pieces
    // inside the script, so "base:lib" does not appear in its text.
    const auto call = [&](std::string_view function, std::string_view permissions) {
        quillon_script::testing::ScriptGame game;
        game.mod("base")
            .script("base:lib", R"(trigger: Library, permissions: ["world.write"])", LIBRARY)
            .script("base:test", "trigger: Hook(SceneLoaded), permissions: [" + std::string(permissions) + "]",
                    "fn run(args) { let name = \"base:\" + \"lib\"; import name as lib; lib::" + std::string(function) +
                        "() }");
        quillon_script::testing::Installed installed(game.load_ok());
        // Entity 1 has to exist with a Position, or the permitted calls would fail for another
        // reason and not return an empty error.
        installed.spawn(1, Position{1, 2});
        installed.scene_loaded();
        return installed.last_error("base:test");
    };
    for (const char* function : {"get", "has", "exists", "count", "query"}) {
        EXPECT_TRUE(call(function, "").ends_with("this script does not hold the permission 'world.read'")) << function;
        EXPECT_EQ(call(function, R"("world.read")"), "") << function;
        EXPECT_EQ(call(function, R"("world.write")"), "") << function;
    }
    for (const char* function : {"set", "patch", "remove", "despawn", "spawn_one", "apply"}) {
        // apply's query reads first.
        const char* first = std::string_view(function) == "apply" ? "world.read" : "world.write";
        // With no permission at all, apply is already stopped at its query and names world.read.
        // The other five name world.write.
        EXPECT_TRUE(call(function, "").ends_with(fmt::format("this script does not hold the permission '{}'", first)))
            << function;
        // With world.read alone, apply gets past its query and is then refused at the write.
        // spawn_one also reports the permission here, not the lack of a spawner.
        EXPECT_TRUE(
            call(function, R"("world.read")").ends_with("this script does not hold the permission 'world.write'"))
            << function;
    }
}

TEST(WorldApi, WritesWaitForTheEndOfASuccessfulCall) {
    // The get after the writes must still see x = 3.0 on entity 2, because writes are queued
    // during the call. If one showed early, the script would throw and the empty last_error
    // expected below would fail.
    Scene scene(R"(
        world::set(2, "Position", #{x: 5, y: 6.5});
        world::set(4, "Position", #{x: 7, y: 8});
        world::patch(1, "Position", #{x: 9.0});
        let before = world::get(2, "Position").x;
        if before != 3.0 { throw "the write showed inside the call"; }
    )",
                WRITE);
    scene.game.call();
    ASSERT_EQ(scene.game.last_error("base:test"), "");
    EXPECT_EQ(*scene.position(scene.two), (Position{5, 6.5f}));
    EXPECT_EQ(*scene.position(scene.four), (Position{7, 8})) << "set adds a missing component";
    // Only x was named in the patch, so y stays 2.
    EXPECT_EQ(*scene.position(scene.one), (Position{9, 2})) << "patch keeps the other fields";

    // Both writes are valid and already queued when the throw comes. The queue must then be
    // dropped as a whole, leaving entity 2 unmoved and entity 1 alive.
    Scene failing(R"(world::set(2, "Position", #{x: 5, y: 6}); world::despawn(1); throw "later")", WRITE);
    failing.game.call();
    EXPECT_NE(failing.game.last_error("base:test").find("later"), std::string::npos);
    EXPECT_EQ(*failing.position(failing.two), (Position{3, 4})) << "a failed call changes nothing";
    EXPECT_TRUE(failing.game.world().contains(failing.one));
}

TEST(WorldApi, RemoveDespawnAndApply) {
    quillon_test::LogCapture log;
    // The query runs after the remove and the despawns but still finds entities 1 and 2, since
    // nothing has been applied yet. When the queue runs in order, the column write comes last and
    // meets one entity without Position and one that is gone. It has to skip both without an
    // error.
    Scene scene(R"(
        world::remove(1, "Position");
        world::despawn(2);
        world::despawn(2);
        let r = world::query(["Position"]);
        world::apply("Position", "y", r.ids, r.column("Position", "y").mul(10.0));
    )",
                WRITE);
    scene.game.call();
    ASSERT_EQ(scene.game.last_error("base:test"), "");
    EXPECT_EQ(scene.position(scene.one), nullptr);
    EXPECT_TRUE(scene.game.world().contains(scene.one));
    EXPECT_FALSE(scene.game.world().contains(scene.two));
    EXPECT_EQ(log_messages(log, "quillon_ecs").size(), 1u) << "the second despawn meets a dead entity";
    // The column write ran last: entity 1 had lost Position (skipped), 2 was gone.
    EXPECT_EQ(scene.position(scene.four), nullptr);

    // Three column writes in one call. The first moves x from 1 and 3 to 11 and 13. The second
    // takes only the rows with y above 3, which is entity 2, and doubles 4 to 8. The third selects
    // nothing, and writing zero ids with zero values must be accepted.
    Scene columns(R"(
        let r = world::query(["Position"]);
        world::apply("Position", "x", r.ids, r.column("Position", "x").add(10.0));
        world::apply("Position", "y", r.ids.select(r.column("Position", "y").gt(3.0)), r.column("Position", "y").select(r.column("Position", "y").gt(3.0)).mul(2.0));
        world::apply("Position", "x", r.ids.select(r.column("Position", "x").gt(100.0)), r.column("Position", "x").select(r.column("Position", "x").gt(100.0)));
    )",
                  WRITE);
    columns.game.call();
    ASSERT_EQ(columns.game.last_error("base:test"), "");
    // y stays 2 because this row was not in the second selection, so a column write touches only
    // the ids it is given.
    EXPECT_EQ(*columns.position(columns.one), (Position{11, 2}));
    EXPECT_EQ(*columns.position(columns.two), (Position{13, 8}));
}

TEST(WorldApi, WriteErrors) {
    struct Case {
        const char* body;
        const char* error;
    };
    // These errors are raised while the script runs, not when the queue is applied, so a script
    // learns of a wrong id, field, value type or read-only component at the call itself. In the
    // apply row with unequal lengths only x = 3 passes gt(2.0), which leaves one value for two
    // ids.
    const Case cases[] = {
        {R"(world::set(1, "Label", #{text: "b"}))", "the component 'Label' is read-only"},
        {R"(world::set(1, "Nope", 1))", "the component 'Nope' is not exposed to scripts"},
        {R"(world::set(99, "Position", #{x: 1, y: 1}))", "entity 99 does not exist"},
        {R"(world::set(1, "Position", #{x: 1}))", "Position: missing field 'y'"},
        {R"(world::patch(4, "Position", #{}))", "entity 4 has no 'Position'"},
        {R"(world::patch(1, "Position", #{z: 1}))", "'Position' has no field 'z'"},
        {R"(world::patch(1, "Position", #{x: "text"}))", "Position: 'x' must be a number"},
        {R"(world::remove(1, "Label"))", "the component 'Label' is read-only"},
        {"world::despawn(-3)", "entity -3 does not exist"},
        {R"(world::spawn("tree"))", "the game does not let scripts spawn entities"},
        {R"(let r = world::query(["Position"]); world::apply("Position", "x", r.ids, r.column("Position", "x").select(r.column("Position", "x").gt(2.0))))",
         "apply: 2 ids but 1 values"},
        {R"(let r = world::query(["Position"]); world::apply("Position", "z", r.ids, r.column("Position", "x")))",
         "'Position' has no numeric column 'z'"},
        {R"(let r = world::query(["Label"]); world::apply("Label", "x", r.ids, r.column("Position", "x")))",
         "the query did not ask for 'Position'"},
    };
    for (const Case& c : cases) {
        const std::string result = run_on_world(c.body, WRITE);
        // Searching for the message together with the "): " before it makes sure that it follows
        // the script position directly, with no other text in between.
        EXPECT_NE(result.find(std::string("): ") + c.error), std::string::npos) << c.body << " gave " << result;
    }
}

// A read-only column refuses writes through its bridge; an index entry whose entity died
// is refused by id resolution.
TEST(WorldApi, ReadOnlyColumnsAndDeadIndexedEntities) {
    // Works on a copy, because the next line changes a column and the bridges from test_bridges()
    // must stay as they are for other tests.
    auto bridges = std::make_shared<world_api::ScriptBridges>(*quillon_script::testing::test_bridges());
    // Replaces the existing entry for x with one whose flag turns writing off. The component
    // itself stays writable, so the refusal can come only from the column.
    bridges->bridges.at("Position").columns.insert_or_assign("x", world_api::numeric_column(&Position::x, false));
    // Each refusal is caught and kept as text, so one run can return both messages together with
    // the answers of exists and the query.
    quillon_script::testing::ScriptGame game = OneScript::game(R"(
        let r = world::query(["Position"]);
        let refused = try { world::apply("Position", "x", r.ids, r.column("Position", "x")); "" } catch (e) { e };
        let gone = try { world::get(50, "Position") } catch (e) { e };
        [refused, gone, world::exists(50), r.ids.to_array()]
    )",
                                                               WRITE, "");
    quillon_script::testing::Installed installed(game.load_ok(), bridges);
    installed.spawn(1, Position{1, 1});
    const Entity dead = installed.spawn(50, Position{5, 5});
    // The index knows 50; the entity dies without the index hearing of it.
    quillon_script::index::update_save_id_index(installed.world());
    installed.world().resource_mut<quillon_script::index::SaveIdIndex>().tracker.removed = quillon_ecs::Cursor();
    // The despawn has to follow the index update, or id 50 would not be in the index at all and
    // the test would show only an unknown id. Here the id is found but its entity is dead, and get
    // must report it in the same words as an id that was never there.
    installed.world().despawn(dead);
    std::string result;
    // The host is itself a resource of the world. resource_scope hands out both at once, as
    // run_script needs the host and the world together.
    installed.world().resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& host) {
        // run_script is used here because the test needs the value the script returns, not only
        // the recorded error.
        auto outcome = host::run_script(host, w, 0, host::RunInput{});
        result = outcome ? host.scripts.engine->to_debug(outcome->value) : outcome.error().to_string();
    });
    // The last two items show that exists gives false for the dead entity and that the query
    // returns only the living one.
    EXPECT_EQ(result, R"(["Position.x: the component is read-only", "entity 50 does not exist", false, [1]])");
}

TEST(WorldApi, TheChangeLimitKeepsWhatCameBefore) {
    ScriptLimits limits;
    limits.max_world_changes_per_call = 3;
    // The sets for i = 0, 1 and 2 fill the limit, and those for 3 and 4 throw. Since the script
    // catches these errors the call still succeeds, and so the queued changes are applied. Any
    // other error text is thrown again and would fail the test.
    Scene scene(R"(
        let failed = "";
        for i in 0..5 {
            try { world::set(2, "Position", #{x: i, y: 0}); } catch (e) { failed = e; }
        }
        if failed != "too many world changes in one call" { throw failed; }
    )",
                WRITE, limits);
    scene.game.call();
    ASSERT_EQ(scene.game.last_error("base:test"), "");
    // The three writes go to the same field, so the final x = 2 shows that the last accepted one
    // won and that neither 3 nor 4 got through.
    EXPECT_EQ(*scene.position(scene.two), (Position{2, 0})) << "the first three changes ran, in order";
}

TEST(WorldApi, TheSpawnerRunsAfterTheCall) {
    quillon_test::LogCapture log;
    auto bridges = std::make_shared<world_api::ScriptBridges>(*quillon_script::testing::test_bridges());
    // A spawner receives the world and a key and returns either nothing or an error text. This one
    // knows only "tree" and marks what it makes with a Label, so that the test can count it.
    bridges->spawner = [](quillon_ecs::World& world, std::string_view key) -> quillon::Expected<void, std::string> {
        if (key != "tree") return quillon::unexpected(std::string("no such thing"));
        world.spawn(Label{"tree"});
        return {};
    };
    quillon_script::testing::Installed installed(
        OneScript::game(R"(world::spawn("tree"); world::spawn("rock");)", WRITE, "").load_ok(), bridges);
    installed.world().resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& host) {
        std::uint64_t operations = 0;
        // Unlike run_script above, the outcome is read here from its effects: the recorded error,
        // the spawned entity and the log.
        host::call_script(host, w, 0, {}, 0, operations);
    });
    // The failed "rock" is not an error of the script: the spawner runs once the call is over, so
    // its failure can only be logged.
    EXPECT_EQ(installed.last_error("base:test"), "");
    std::size_t trees = 0;
    quillon_ecs::QueryState<const Label> labels;
    // The comparison adds 1 for each match and 0 otherwise, so labels with other texts would not
    // disturb the count.
    labels.for_each(installed.world(), [&](const Label& l) { trees += l.text == "tree"; });
    EXPECT_EQ(trees, 1u);
    // Exactly one message is expected, so the successful spawn must log nothing under this target.
    EXPECT_EQ(log_messages(log, "quillon_script::world_api"),
              (std::vector<std::string>{"world::spawn('rock'): no such thing"}));
}

// Each function is charged by its work besides the interpreter's count: ten calls in a loop
// against the same loop doing nothing, in a world of `entities` positions.
TEST(WorldApi, FunctionsAreChargedByTheirWork) {
    struct Case {
        const char* prelude;
        const char* call;
        int entities;
        std::uint64_t at_least;  // operations charged per call
    };
    // The minimums grow with the work. Over 4096 rows, count must charge at least one operation
    // per four entities, a query at least one per entity and name (2 × 4096 = 8192), a column one
    // per two rows and apply two per row. The state row stores 1000 characters and must cost at
    // least 1000.
    const Case cases[] = {
        {"", "world::exists(1);", 1, 8},
        {"", R"(world::get(1, "Position");)", 1, 16},
        {"", R"(world::set(1, "Position", #{x: 1.0, y: 2.0});)", 1, 32},
        {"", R"(world::count("Position");)", 4096, 1024},
        {"", R"(world::query(["Position", "Position"]);)", 4096, 8192},
        {R"(let r = world::query(["Position"]);)", R"(r.column("Position", "x");)", 4096, 2048},
        {R"(let r = world::query(["Position"]); let xs = r.column("Position", "x");)",
         R"(world::apply("Position", "x", r.ids, xs);)", 4096, 8192},
        // The small modules too, and the state by the size of its text.
        {"", "time::tick();", 1, 4},
        {R"(let s = ""; for k in 0..100 { s += "0123456789"; })", "state::set(s);", 1, 1000},
    };
    const auto operations = [](const Case& c, std::string_view call) {
        // The doubled braces are fmt escapes for the loop's own braces. The prelude runs once,
        // before the loop, and braces inside it are left alone because it is an argument and not
        // part of the format.
        OneScript game(fmt::format("{}\nfor i in 0..10 {{ {} }}", c.prelude, call), WRITE);
        // Save ids start at 1, so the calls that name entity 1 find it even in a world with a
        // single entity.
        for (int i = 0; i < c.entities; ++i) game.spawn(static_cast<std::uint64_t>(i + 1), Position{1, 2});
        game.call();
        // A failed call would stop the loop early and make the totals meaningless, so both the
        // idle and the busy run must end without an error.
        EXPECT_EQ(game.last_error("base:test"), "") << call;
        return game.status("base:test")->operations_total;
    };
    for (const Case& c : cases) {
        // The idle run keeps the same prelude, world and loop and replaces the call with a bare
        // unit statement, so the difference between the totals comes from the ten calls.
        const std::uint64_t idle = operations(c, "();");
        const std::uint64_t busy = operations(c, c.call);
        // For world::exists this asks for at least 80 operations more than the idle loop. It is a
        // lower bound, since interpreting the call and its arguments costs something as well.
        EXPECT_GE(busy, idle + 10 * c.at_least) << c.call;
    }
}

}  // namespace
