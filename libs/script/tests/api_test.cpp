// The script API's frame and its small modules: the interpreter's restrictions and limits,
// print and debug to the log, math, log, rng, time, state, events and ui, run-time
// permission checks, and what works outside a call.
#include "quillon_script/api.hpp"

#include "script_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_base/utf8.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quillon_script;
using quillon_rhai::Value;
using quillon_script::testing::Installed;
using quillon_script::testing::log_entries;
using quillon_script::testing::log_messages;
using quillon_script::testing::OneScript;
using quillon_script::testing::ScriptGame;

// Each call makes a fresh game, so nothing carries over from one body to the next. A failure comes
// back as text starting with "error: ", which lets one string comparison cover both outcomes.
std::string run(std::string_view body, std::string_view permissions = "") { return OneScript(body, permissions).run(); }

// Some constructs are refused when the script is loaded and others only when it runs; the test
// covers both kinds.
TEST(ScriptApi, TheLanguageIsRestricted) {
    // These are checked through load_errors, without running anything, so they must be refused
    // while the script is being loaded.
    for (const char* body : {"2 ** 3", "let x = 2; x **= 2;", R"(eval("1"))"}) {
        ScriptGame game;
        game.mod("base").script("base:test", "trigger: Hook(SceneLoaded)", std::string("fn run(a) { ") + body + " }");
        const auto errors = game.load_errors();
        ASSERT_EQ(errors.size(), 1u) << body;
        EXPECT_TRUE(errors[0].starts_with("script 'base:test' (1:")) << errors[0];
    }
    // Reading a missing key by index gives the unit value, while the same read written as a
    // property is an error, as the next check shows.
    EXPECT_EQ(run("let m = #{a: 1}; [m.a, m[\"b\"]]"), "[1, ()]");
    EXPECT_TRUE(run("let m = #{a: 1}; m.b").starts_with("error: script 'base:test' (3:")) << "a missing property";
    EXPECT_EQ(run("math::PI"), "3.141592653589793");
    EXPECT_EQ(run("math::E"), "2.718281828459045");
    // Constants and functions exist only under math::, neither as bare names nor as methods, and
    // sqrt has no overload for integers. Searching backwards from position 0 is a test for the
    // prefix.
    for (const char* body : {"PI", "sin(1.0)", "1.0.sin()", "math::sqrt(4)"}) {
        EXPECT_EQ(run(body).rfind("error: ", 0), 0u) << body;
    }
}

TEST(ScriptApi, PrintAndDebugGoToTheLogNeverToStandardOutput) {
    quillon_test::LogCapture log;
    // The trailing 1 gives the script a result of its own, so the check on run also shows that
    // printing did not end the script early.
    OneScript game(R"(print("hello"); debug("there"); 1)");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(game.run(), "1");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const auto lines = log_messages(log, "quillon_script::scripts");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[base:test] hello");
    // debug writes the value's debug form, so the string keeps its quotes, while print writes the
    // bare text.
    EXPECT_EQ(lines[1], "[base:test] \"there\"");
    for (const auto& entry : log_entries(log)) {
        if (entry.target == "quillon_script::scripts") {
            EXPECT_EQ(entry.level, "DEBUG");
        }
    }
}

// The sizes sit right at the limits: a string of 10 characters passes and the 11th fails, and so
// do the sixth array element and the third map key.
TEST(ScriptApi, TheInterpretersLimitsComeFromScriptLimits) {
    ScriptLimits limits;
    limits.max_string_len = 10;
    limits.max_array_len = 5;
    limits.max_map_len = 2;
    limits.max_call_depth = 8;
    EXPECT_EQ(OneScript("let s = \"0123456789\"; s.len()", "", limits).run(), "10");
    EXPECT_EQ(OneScript("let s = \"0123456789\"; s += \"x\"; s", "", limits).run().rfind("error: ", 0), 0u);
    EXPECT_EQ(OneScript("let a = [1, 2, 3, 4, 5]; a.push(6); a", "", limits).run().rfind("error: ", 0), 0u);
    EXPECT_EQ(OneScript("let m = #{a: 1, b: 2}; m.c = 3; m", "", limits).run().rfind("error: ", 0), 0u);
    // Counting down from 5 to 0 nests six calls, which fits a depth of 8. Starting from 20 would
    // need 21.
    EXPECT_EQ(OneScript("deep(5)", "", limits, "fn deep(n) { if n == 0 { 0 } else { deep(n - 1) } }").run(), "0");
    EXPECT_EQ(OneScript("deep(20)", "", limits, "fn deep(n) { if n == 0 { 0 } else { deep(n - 1) } }")
                  .run()
                  .rfind("error: ", 0),
              0u);
    // The budget: 200000 operations without a declared budget.
    const std::string spent = OneScript("loop { }").run();
    EXPECT_EQ(spent, "error: script 'base:test' (3:1): operation budget exceeded");
}

// Results are compared as text, so the cases also check the type: 3 is an integer and 3.0 a float.
TEST(ScriptApi, Math) {
    struct Case {
        const char* body;
        const char* result;
    };
    // NaN is recognised by being unequal to itself, so false is the expected answer there.
    // Rounding takes halves away from zero, 2.5 to 3.0 and -2.5 to -3.0. Dividing 1.0 by the
    // absolute value of -0.0 shows that the sign is gone, as a negative zero would give negative
    // infinity. min and max return the other argument when one is NaN. The last conversion loses
    // the final digit because doubles cannot hold every integer beyond 2^53.
    const Case cases[] = {
        {"[math::sqrt(16.0), math::pow(2.0, 10.0), math::exp(0.0), math::ln(1.0), math::log10(1000.0)]",
         "[4.0, 1024.0, 1.0, 0.0, 3.0]"},
        {"[math::sin(0.0), math::cos(0.0), math::tan(0.0), math::asin(1.0) * 2.0 == math::PI, math::acos(1.0), "
         "math::atan(0.0), math::atan2(0.0, -1.0) == math::PI]",
         "[0.0, 1.0, 0.0, true, 0.0, 0.0, true]"},
        {"[math::ln(0.0) < -1e308, math::sqrt(-1.0) == math::sqrt(-1.0), math::asin(2.0) == math::asin(2.0)]",
         "[true, false, false]"},
        {"[math::floor(2.7), math::ceil(2.2), math::round(2.5), math::round(-2.5), math::trunc(-2.7)]",
         "[2.0, 3.0, 3.0, -3.0, -2.0]"},
        {"[math::abs(-3), math::abs(-2.5), 1.0 / math::abs(-0.0) > 0.0]", "[3, 2.5, true]"},
        {"let nan = math::sqrt(-1.0); [math::min(nan, 1.0), math::min(1.0, nan), math::max(nan, 2.0), math::min(3, "
         "-4), "
         "math::max(3, -4), math::min(0.5, 0.25)]",
         "[1.0, 1.0, 2.0, -4, 3, 0.25]"},
        {"let nan = math::sqrt(-1.0); [math::clamp(nan, 0.0, 1.0), math::clamp(5, 3, 3), math::clamp(-1, 0, 9), "
         "math::clamp(2.5, 0.0, 1.0)]",
         "[0.0, 3, 0, 1.0]"},
        {"[to_int(9.2e18), to_int(-1.9), to_int(2.99), to_float(3), to_float(-9007199254740993) == "
         "-9007199254740992.0]",
         "[9200000000000000000, -1, 2, 3.0, true]"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.body), c.result) << c.body;
    struct Failure {
        const char* body;
        const char* error;
    };
    // The smallest integer is written as a subtraction because its positive digits alone do not
    // fit in 64 bits, which is also why its absolute value overflows. The largest integer is about
    // 9.22e18, so 9.2e18 converts in the cases above and 9.3e18 does not. A NaN bound is an error
    // for this clamp, whereas the clamp on columns treats it as no limit.
    const Failure failures[] = {
        {"math::abs(-9223372036854775807 - 1)", "abs: overflow"},
        {"math::clamp(1, 5, 0)", "clamp: min is above max"},
        {"math::clamp(0.5, math::sqrt(-1.0), 1.0)", "clamp: min is above max"},
        {"math::clamp(0.5, 0.0, math::sqrt(-1.0))", "clamp: min is above max"},
        {"to_int(9.3e18)", "to_int: value is not finite or is out of range"},
        {"to_int(1.0 / 0.0)", "to_int: value is not finite or is out of range"},
        {"to_int(math::sqrt(-1.0))", "to_int: value is not finite or is out of range"},
    };
    // The second run happens only when the check fails, to show what the script gave instead.
    for (const Failure& f : failures) EXPECT_TRUE(run(f.body).ends_with(f.error)) << f.body << " gave " << run(f.body);
}

TEST(ScriptApi, TimeAndLog) {
    quillon_test::LogCapture log;
    OneScript game(R"(
        log::info("a " + time::tick());
        log::warn("b " + time::seconds());
        [time::tick(), time::seconds(), time::day(), time::hour()]
    )");
    // The 90000 seconds are one day of 86400 plus 3600, which is why the script sees day 1 and
    // hour 1.
    game.set_time(7, 90'000);
    EXPECT_EQ(game.run(), "[7, 90000, 1, 1]");
    EXPECT_EQ(log_messages(log, "quillon_script::scripts"),
              (std::vector<std::string>{"[base:test] a 7", "[base:test] b 90000"}));
    const auto entries = log_entries(log);
    EXPECT_EQ(entries[0].level, "INFO");
    EXPECT_EQ(entries[1].level, "WARN");

    // 64 lines at most, 512 characters each, then a note of how many were cut; then the
    // failure's own warning.
    log.lines.clear();
    OneScript many(R"(
        for i in 0..65 { log::info("line " + i); }
        let long = "é";
        long.pad(600, 'é');
        log::warn(long);
        throw "done";
    )");
    many.call();
    const auto lines = log_entries(log);
    ASSERT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines[63].message, "[base:test] line 63");
    EXPECT_EQ(lines[64].level, "WARN");
    EXPECT_EQ(lines[64].message,
              "scripts: 2 log line(s) cut (a call keeps 64 lines, all scripts 256 lines a tick and 120 a second over "
              "time)");
    EXPECT_EQ(lines[65].target, "quillon_script::host") << "the lines come before the failure warning";
    EXPECT_TRUE(lines[65].message.ends_with("done")) << lines[65].message;

    // The long warning above was among the cut lines, so the length limit needs a call of its own.
    log.lines.clear();
    OneScript cut(R"(let long = "é"; long.pad(600, 'é'); log::warn(long);)");
    cut.call();
    const auto texts = log_messages(log, "quillon_script::scripts");
    ASSERT_EQ(texts.size(), 1u);
    // Counts characters, not bytes: é takes two bytes in UTF-8, so a limit in bytes would keep
    // only half as many. The script's name in front does not count towards the 512.
    EXPECT_EQ(quillon::utf8_length(texts[0]), std::string_view("[base:test] ").size() + 512);
}

TEST(ScriptApi, RandomDrawsFollowTheGameSeedAndFailedCallsLeaveNoTrace) {
    const std::string body = "[rng::range(0, 1000000), rng::range(0, 1000000)]";
    // A second generator with the same seed predicts the script's draws. Each rng::range takes one
    // 64-bit value modulo the width of the range, so the test fixes that formula as well as the
    // order of draws.
    quillon_core::rng::SimulationRng expected = quillon_core::rng::SimulationRng::seed_from_u64(42);
    const std::uint64_t a = expected.next_u64() % 1'000'000;
    const std::uint64_t b = expected.next_u64() % 1'000'000;
    OneScript game(body);
    EXPECT_EQ(game.run(), fmt::format("[{}, {}]", a, b));
    game.call();
    // The script has executed twice, once through run and once through call, yet the world's
    // generator is only two draws further on. The draws made by run are therefore not kept.
    EXPECT_EQ(game.world().resource<quillon_core::rng::SimulationRng>(), expected) << "two draws applied";

    // Both functions draw before the throw, so the generator would have moved if a failed call
    // kept its draws.
    OneScript failing("rng::next_f64(); rng::chance(0.0); throw 1;");
    failing.call();
    EXPECT_EQ(failing.world().resource<quillon_core::rng::SimulationRng>(),
              quillon_core::rng::SimulationRng::seed_from_u64(42));

    struct Case {
        const char* body;
        const char* result;
    };
    // The upper end of a range is exclusive, so -3 to 3 gives at most 2. The range over all
    // integers has a width that does not fit in a signed 64-bit number; its value cannot be
    // foretold without repeating the formula, so only the type is checked. A chance above 1 is
    // always true, and a NaN chance is false.
    const Case cases[] = {
        {"let ok = true; for i in 0..200 { let r = rng::range(-3, 3); ok = ok && r >= -3 && r <= 2; } ok", "true"},
        {"let ok = true; for i in 0..200 { let f = rng::next_f64(); ok = ok && f >= 0.0 && f < 1.0; } ok", "true"},
        {"let r = rng::range(-9223372036854775807 - 1, 9223372036854775807); type_of(r)", R"("i64")"},
        {"[rng::chance(0.0), rng::chance(1.5), rng::chance(math::sqrt(-1.0))]", "[false, true, false]"},
        {"let c = rng::choose([5, 6, 7]); c >= 5 && c <= 7", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.body), c.result) << c.body;
    EXPECT_TRUE(run("rng::range(5, 5)").ends_with("rng::range: empty range"));
    EXPECT_TRUE(run("rng::choose([])").ends_with("rng::choose: empty array"));

    // chance(0.0) still draws: the next value is the second of the stream.
    quillon_core::rng::SimulationRng stream = quillon_core::rng::SimulationRng::seed_from_u64(42);
    // Skips the value that chance(0.0) uses up.
    stream.next_u64();
    EXPECT_EQ(run("rng::chance(0.0); rng::range(0, 1000)"), std::to_string(stream.next_u64() % 1000));
}

TEST(ScriptApi, StateIsKeptOnlyBySuccessfulCalls) {
    // The script reads its own write back before the call ends, so state::get must see a state set
    // earlier in the same call.
    OneScript game(R"(
        let before = state::get();
        state::set(#{count: if before == () { 1 } else { before.count + 1 }});
        if state::get().count == 3 { throw "third"; }
        before
    )");
    // Shows the unit value because nothing has been stored yet. What run sets is not kept, so the
    // two calls below store 1 and then 2.
    EXPECT_EQ(game.run(), "()");
    game.call();
    game.call();
    EXPECT_EQ(game.state("base:test")->as_map().find("count")->as_int(), 2);
    // This call sets the count to 3 and then throws.
    game.call();
    EXPECT_EQ(game.state("base:test")->as_map().find("count")->as_int(), 2) << "the failed call's state is dropped";

    ScriptLimits long_strings;
    long_strings.max_string_len = 100'000;
    // The string limit is raised so that only the state's own limit applies. The two lengths lie
    // on either side of it: 65534 characters fit in 65536 bytes and 65535 do not, so the stored
    // form takes two bytes more than the text.
    EXPECT_EQ(OneScript(R"(let s = ""; s.pad(65534, 'x'); state::set(s); state::get().len())", "", long_strings).run(),
              "65534");
    EXPECT_TRUE(OneScript(R"(let s = ""; s.pad(65535, 'x'); state::set(s))", "", long_strings)
                    .run()
                    .ends_with("state is larger than 65536 bytes"));
    // A function pointer is a script value but not data that can be stored.
    EXPECT_TRUE(
        run("state::set(Fn(\"run\"))").ends_with("state must be plain data: numbers, strings, arrays and maps"));
    OneScript untouched("1");
    untouched.call();
    EXPECT_EQ(untouched.state("base:test"), std::nullopt) << "a script that never sets a state stores none";
}

TEST(ScriptApi, EventsAreCheckedAndQueuedForSuccessfulCalls) {
    const std::string emit = R"("events.emit")";
    // The three refusals follow the checks on an event: its name must be known, its payload
    // complete and each field of the declared type.
    EXPECT_TRUE(run(R"(events::emit("base:nope", #{}))", emit).ends_with("unknown event 'base:nope'"));
    EXPECT_TRUE(run(R"(events::emit("base:ping", #{}))", emit).ends_with("event 'base:ping': payload is missing 'n'"));
    EXPECT_TRUE(
        run(R"(events::emit("base:ping", #{n: 1.5}))", emit).ends_with("event 'base:ping': payload 'n' must be Int"));

    // The loop emits one event more than the limit and catches the error. The script throws again
    // if the message is not the expected one, so an empty last_error proves both that the limit
    // was hit and how it was reported.
    OneScript game(R"(
        let last = "";
        for i in 0..257 { try { events::emit("base:ping", #{n: i}); } catch (e) { last = e; } }
        if last != "too many events emitted by one call" { throw last; }
    )",
                   emit);
    game.call();
    ASSERT_EQ(game.last_error("base:test"), "");
    const auto& queue = game.world().resource<events::GameEvents>().queue;
    // The refused emit leaves the earlier ones in place: the queue holds 0 to 255 in the order
    // they were emitted.
    ASSERT_EQ(queue.size(), 256u);
    EXPECT_EQ(queue.front().payload.find("n")->as_int(), 0);
    EXPECT_EQ(queue.back().payload.find("n")->as_int(), 255);
    EXPECT_EQ(queue.front().depth, 1u);

    // The event is valid and emitted before the throw, so only the failure can explain the empty
    // queue.
    OneScript failing(R"(events::emit("base:ping", #{n: 1}); throw "no";)", emit);
    failing.call();
    EXPECT_TRUE(failing.world().resource<events::GameEvents>().queue.empty());
}

TEST(ScriptApi, UiRequestsReachScriptUiAfterTheCall) {
    OneScript game(R"(ui::open("shop"); ui::toggle("map"); ui::close("shop");)", R"("ui")");
    game.call();
    using host::ScriptUiRequest;
    using host::ScriptUiRequestKind;
    // The requests keep the order of the calls, and each carries the place of its call. The first
    // statement with its space takes 18 characters, so toggle starts at column 19; the second
    // takes 19, so close starts at 38.
    EXPECT_EQ(game.world().resource<host::ScriptUi>().requests,
              (std::vector<ScriptUiRequest>{{ScriptUiRequestKind::Open, "shop", "base:test", {3, 1}},
                                            {ScriptUiRequestKind::Toggle, "map", "base:test", {3, 19}},
                                            {ScriptUiRequestKind::Close, "shop", "base:test", {3, 38}}}));
    // A refusal of the game names the script and the call's place.
    EXPECT_EQ(host::script_ui_request_error(game.world().resource<host::ScriptUi>().requests[1], "no such window"),
              "script 'base:test' (3:19): no such window");

    OneScript failing(R"(ui::open("shop"); throw "later";)", R"("ui")");
    failing.call();
    EXPECT_TRUE(failing.world().resource<host::ScriptUi>().requests.empty());

    OneScript without(R"(ui::toggle("map");)", R"("ui")");
    // Removed after the game is set up and before the script runs, so the request has nowhere to
    // go when the call ends.
    without.world().remove_resource<host::ScriptUi>();
    without.call();
    EXPECT_EQ(without.last_error("base:test"), "") << "without ScriptUi the request is dropped quietly";

    // Interface requests count towards the limit on world changes, as the expected message shows.
    // The script catches the error of the last one, so the call succeeds and the first 10000 are
    // delivered.
    OneScript flood(R"(
        let last = "";
        for i in 0..10001 { try { ui::open("w"); } catch (e) { last = e; } }
        if last != "too many world changes in one call" { throw last; }
    )",
                    R"("ui")");
    flood.call();
    ASSERT_EQ(flood.last_error("base:test"), "");
    EXPECT_EQ(flood.world().resource<host::ScriptUi>().requests.size(), 10'000u);
}

// A script reaching a module through a library it imports under a name made at run time
// is held to its own permissions, and a formula to its restrictions.
TEST(ScriptApi, PermissionsAndRestrictionsHoldAtRunTime) {
    // Each function touches one module, except note, which uses the two that formulas may use.
    // That way a refusal points at a single module.
    constexpr std::string_view LIBRARY = R"(
        fn emit() { events::emit("base:ping", #{n: 1}) }
        fn open() { ui::open("w") }
        fn draw() { rng::next_f64() }
        fn look() { world::exists(1) }
        fn keep() { state::set(1) }
        fn note() { log::info("x"); time::tick() }
    )";
    // The library declares the permissions itself while the calling script gets only those passed
    // in, so a check against the library's own permissions would let the calls through. The game
    // is returned before loading, so each block below loads its own.
    const auto build = [&](std::string_view permissions) {
        ScriptGame game;
        game.mod("base")
            .event("base:ping", R"({"n": Int})")
            .script("base:lib", R"(trigger: Library, permissions: ["events.emit", "ui", "world.read"])", LIBRARY)
            .script("base:test", "trigger: Hook(SceneLoaded), permissions: [" + std::string(permissions) + "]",
                    "fn run(args) { let name = \"base:\" + \"lib\"; import name as lib; lib::emit(); lib::open(); }");
        // One formula per library function, named after it, so that the helper below can find it
        // by name.
        for (const char* function : {"emit", "open", "draw", "look", "keep", "note"}) {
            game.script(std::string("base:f_") + function, "trigger: Formula",
                        std::string("fn value(x) { let name = \"base:\" + \"lib\"; import name as lib; lib::") +
                            function + "() }");
        }
        return game;
    };
    {
        Installed game(build("").load_ok());
        game.scene_loaded();
        // emit comes first in the script, so its permission is the one reported although the one
        // for ui is missing too.
        EXPECT_TRUE(game.last_error("base:test").ends_with("this script does not hold the permission 'events.emit'"));
    }
    {
        Installed game(build(R"("events.emit")").load_ok());
        game.scene_loaded();
        // With the first permission granted the script gets past emit and stops at open, which
        // shows that each call is checked for itself.
        EXPECT_TRUE(game.last_error("base:test").ends_with("this script does not hold the permission 'ui'"));
    }
    {
        Installed game(build(R"("events.emit", "ui")").load_ok());
        game.scene_loaded();
        EXPECT_EQ(game.last_error("base:test"), "");
    }
    // A formula: every forbidden module is refused when it runs; log and time are not.
    Installed game(build("").load_ok());
    // Runs one formula directly through the host and returns "ok" or the error message.
    // resource_scope passes the host and the world as separate references, which run_script needs
    // together.
    const auto formula = [&](std::string_view function) {
        std::string result;
        game.world().resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& host) {
            const std::size_t index = host.scripts.index.at("base:f_" + std::string(function));
            auto outcome = host::run_script(host, w, index, host::RunInput{});
            result = outcome ? "ok" : outcome.error().message;
        });
        return result;
    };
    // None of these functions needs an argument from the formula, so the refusal can only come
    // from the module it reaches.
    EXPECT_EQ(formula("emit"), "a formula script cannot use 'events::'");
    EXPECT_EQ(formula("open"), "a formula script cannot use 'ui::'");
    EXPECT_EQ(formula("draw"), "a formula script cannot use 'rng::'");
    EXPECT_EQ(formula("look"), "a formula script cannot use 'world::'");
    EXPECT_EQ(formula("keep"), "a formula script cannot use 'state::'");
    EXPECT_EQ(formula("note"), "ok");
}

// Uses an engine with the API registered but no call opened in its context. Functions that need no
// call must still work, and the others must say that none is running.
TEST(ScriptApi, OutsideACall) {
    auto context = std::make_shared<SharedCallContext>();
    // World functions charge the budget before they check for a running call, so the context needs
    // one large enough for those charges.
    context->budget = 1'000'000;
    quillon_rhai::Engine engine = api::register_script_api(ScriptLimits{}, context);
    const auto run_outside = [&](std::string_view script) {
        auto result = engine.eval(script);
        // Both outcomes become text, so results and errors can be compared in the same way.
        return result ? engine.to_debug(*result) : result.error().message;
    };
    EXPECT_EQ(run_outside("[math::sqrt(4.0), to_int(1.5), to_float(2)]"), "[2.0, 1, 2.0]");
    EXPECT_EQ(run_outside("rng::range(5, 5)"), "rng::range: empty range") << "argument checks come first";
    EXPECT_EQ(run_outside("rng::choose([])"), "rng::choose: empty array");
    EXPECT_EQ(run_outside(R"(events::emit("base:nope", #{}))"), "unknown event 'base:nope'");
    // The arguments here pass their own checks, which leaves the missing call as the reason for
    // refusal. The query names a component because an empty list would raise a different error
    // first.
    for (const char* script :
         {"rng::range(1, 5)", "rng::next_f64()", "time::tick()", R"(log::info("x"))", "state::get()", "state::set(1)",
          R"(ui::open("x"))", "world::exists(1)", R"(world::query(["Position"]))"}) {
        EXPECT_EQ(run_outside(script), "no script call is running") << script;
    }
}

}  // namespace
