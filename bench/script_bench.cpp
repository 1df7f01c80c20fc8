// The script host at work: one game tick of 200 tick scripts that each query and update a
// small world through the script API (column-wise and entity by entity), the fixed cost
// of one call, and what the operations budget costs: the same loop run under the host's
// budget hook, with no hook at all, and with a hook asked at every operation.

#include "quillon_script/api.hpp"
#include "quillon_script/host.hpp"
#include "quillon_script/scripts.hpp"
#include "quillon_script/status.hpp"
#include "quillon_script/world_api.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/rng.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_vfs/dir_source.hpp>

#include "scratch_dir.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace quillon_script;
using quillon_rhai::Value;

struct Position {
    static constexpr std::string_view type_path = "quillon_bench::Position";
    float x = 0;
    float y = 0;
};

// Builds the bridge through which scripts reach Position: whole values go through the two
// conversions, single fields through the columns. Floats widen to double on the way out and narrow
// back to float on the way in.
std::shared_ptr<const world_api::ScriptBridges> position_bridge() {
    world_api::Conversions<Position> conversions;
    conversions.to_value = [](const Position& p) -> quillon::Expected<Value, std::string> {
        quillon_rhai::Map map;
        map.set("x", Value(static_cast<double>(p.x)));
        map.set("y", Value(static_cast<double>(p.y)));
        return Value(std::move(map));
    };
    conversions.from_value = [](const Value& value) -> quillon::Expected<Position, std::string> {
        // `is_map` is asked first because `as_map` is meant for maps; a value of another kind
        // leaves both pointers null and ends in the error below.
        const quillon_rhai::Value* x = value.is_map() ? value.as_map().find("x") : nullptr;
        const quillon_rhai::Value* y = value.is_map() ? value.as_map().find("y") : nullptr;
        // Both fields must be present and be floats: #{x: 1.0, y: 2.0} converts, while #{x: 1, y:
        // 2} or a map with x alone is refused. That is why the scripts in this file write 1.0 and
        // not 1.
        if (x == nullptr || y == nullptr || !x->is_float() || !y->is_float()) {
            return quillon::unexpected(std::string("expected x and y"));
        }
        return Position{static_cast<float>(x->as_float()), static_cast<float>(y->as_float())};
    };
    auto bridges = std::make_shared<world_api::ScriptBridges>();
    world_api::ComponentBridge bridge = world_api::make_component_bridge<Position>(std::move(conversions), true);
    // The column names are what scripts pass as the second name, as in rows.column("Position",
    // "x").
    bridge.columns.emplace("x", world_api::numeric_column(&Position::x, true));
    bridge.columns.emplace("y", world_api::numeric_column(&Position::y, true));
    // This key is the component name in the scripts' calls; it is independent of `type_path`.
    bridges->bridges.emplace("Position", std::move(bridge));
    return bridges;
}

// `count` scripts of mod "bench" whose entry body is `body(i)`, loaded and installed into
// an application with `entities` positioned entities (save ids 0 to entities - 1).
struct Game {
    // Gives the same trigger to all the scripts by wrapping it in a function that ignores the
    // script number.
    Game(int count, int entities, const std::string& trigger, const std::function<std::string(int)>& body)
        : Game(
              count, entities, [&](int) { return trigger; }, body) {}

    // Script i has the trigger `trigger_of(i)`.
    Game(int count, int entities, const std::function<std::string(int)>& trigger_of,
         const std::function<std::string(int)>& body)
        : app(quillon_core::app::App::create(quillon_core::time::SimulationConfig{}).value()) {
        // The directory is removed when the constructor returns, before any benchmark runs a tick,
        // so whatever is needed from the files must be loaded in here. `opened` and `db` are
        // declared after it and are therefore destroyed before it.
        const quillon_bench::ScratchDir dir("script");
        // Names are padded to three digits, so that text order is number order up to s999: s002
        // sorts before s010.
        for (int i = 0; i < count; ++i) {
            // Doubled braces are fmt's escape for one literal brace; the three placeholders take
            // the number twice and then the trigger. The budget of 5,000,000 operations is per
            // script, and the loops in the cases below have to be sized against it.
            dir.write_text(
                fmt::format("bench/defs/s{:03}.ron", i),
                fmt::format(R"((id: "bench:s{:03}", components: {{"ScriptDef": (source: "scripts/s{:03}.rhai",
                                        trigger: {}, permissions: ["world.write", "events.emit"],
                                        budget: Some((operations: 5000000)))}}))",
                            i, i, trigger_of(i)));
            // The body becomes the inside of the entry function `run`, on lines of its own. An
            // empty body still gives a valid function.
            dir.write_text(fmt::format("bench/scripts/s{:03}.rhai", i), "fn run(args) {\n" + body(i) + "\n}\n");
        }
        // The event that the `events::emit` case and the event-to-listeners case emit; it is
        // defined for every Game, whether its scripts use it or not.
        dir.write_text("bench/defs/ping.ron", R"((id: "bench:ping", components: {"EventDef": ()}))");
        auto opened = quillon_vfs::DirSource::create(dir.path);
        // Set-up failures abort the process: there is no benchmark state here to report them to,
        // and timings of a half-built game would mean nothing.
        if (!opened) std::abort();
        const quillon_vfs::AssetSource& files = **opened;
        quillon_defs::registry::ComponentRegistry registry;
        (void)quillon_defs::registry::register_def_type<defs::ScriptDef>(registry, "ScriptDef");
        (void)quillon_defs::registry::register_def_type<events::EventDef>(registry, "EventDef");
        const std::vector<quillon_defs::database::ModFolder> folders{{"bench", "bench/defs"}};
        auto db = quillon_defs::database::build_def_database(files, folders, {}, std::move(registry));
        if (!db) std::abort();
        // The mod's permissions include those the script definitions ask for, "world.write" and
        // "events.emit", and add "world.read" for the queries.
        const std::vector<scripts::ScriptMod> mods{
            {"bench", "bench", {"world.read", "world.write", "events.emit"}, std::nullopt}};
        auto loaded = scripts::load_mod_scripts(*db, files, mods, scripts::grant_all(), ScriptLimits{});
        if (!loaded) {
            // Prints each load error before aborting, since a mistake in a generated script body
            // shows up here.
            for (const auto& error : loaded.error()) fmt::print(stderr, "{}\n", error.to_string());
            std::abort();
        }
        // Must come before `install_scripting`, which is given `loaded` by move.
        loaded->bridges = position_bridge();
        (void)app.configure_game_time({});
        // A fixed seed makes the random numbers the same from run to run.
        app.world().insert_resource(quillon_core::rng::SimulationRng::seed_from_u64(1));
        host::install_scripting(app, std::move(*loaded));
        // Save id i goes with x = i. Scripts name entities by save id, so a script that uses id 1
        // needs at least two entities.
        for (int i = 0; i < entities; ++i) {
            app.world().spawn(quillon_save::SaveId{static_cast<std::uint64_t>(i)}, Position{static_cast<float>(i), 0});
        }
    }

    // Stops the benchmark when a script failed.
    bool all_succeeded(benchmark::State& state) {
        // Looks for the first script with a failure and reports its last error. Call it after the
        // timing loop: a script that fails may stop early, and its time would look too good.
        // Callers that set counters return on false, so a failed run shows none.
        for (const auto& [id, entry] : app.world().resource<status::ScriptStatus>().scripts) {
            if (entry.failures > 0) {
                state.SkipWithError(entry.last_error.value_or("failed").c_str());
                return false;
            }
        }
        return true;
    }

    quillon_core::app::App app;
};

// Each script: query the 64 positions, add to the x column, write it back (one change).
void BM_TickOf200ColumnScripts(benchmark::State& state) {
    // The placeholder is followed by ".0" to make the addend a float literal: script 9 gets 9 % 7
    // = 2 and adds 2.0.
    Game game(200, 64, "Tick(EveryTick)", [](int i) {
        return fmt::format(R"(let rows = world::query(["Position"]);
            world::apply("Position", "x", rows.ids, rows.column("Position", "x").add({}.0));)",
                           i % 7);
    });
    for (auto _ : state) host::run_game_tick(game.app.world());
    if (!game.all_succeeded(state)) return;
    // A rate counter is divided by the measured time, so this reads as scripts run per second.
    state.counters["scripts"] =
        benchmark::Counter(200.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickOf200ColumnScripts)->Unit(benchmark::kMicrosecond);

// Each script: read one entity's position and patch it (one change).
void BM_TickOf200EntityScripts(benchmark::State& state) {
    // Script i works on the entity with save id i, so the argument must be at least 200. With
    // 10,000 entities the same 200 are touched; the difference between the two rows is what the
    // larger world costs.
    Game game(200, static_cast<int>(state.range(0)), "Tick(EveryTick)", [](int i) {
        return fmt::format(R"(let p = world::get({0}, "Position");
            world::patch({0}, "Position", #{{x: p.x + 1.0}});)",
                           i);
    });
    for (auto _ : state) host::run_game_tick(game.app.world());
    if (!game.all_succeeded(state)) return;
    state.counters["scripts"] =
        benchmark::Counter(200.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickOf200EntityScripts)->Arg(200)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The fixed cost of one call of an empty entry function through `call_script`.
void BM_OneEmptyCall(benchmark::State& state) {
    // The script is called directly below and no game tick is run, so the trigger serves just to
    // make the definition complete.
    Game game(1, 0, "Hook(SceneLoaded)", [](int) { return std::string(); });
    auto& world = game.app.world();
    for (auto _ : state) {
        // `resource_scope` hands the callback the host and the world side by side, as
        // `call_script` needs both.
        world.resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& h) {
            std::uint64_t operations = 0;
            host::call_script(h, w, 0, {}, 0, operations);
        });
    }
    // The result can be ignored because no counters follow; a failure is still marked on the
    // state.
    game.all_succeeded(state);
}
BENCHMARK(BM_OneEmptyCall)->Unit(benchmark::kMicrosecond);

// ---- what the API's functions cost, against what they count --------------------------------------

// One script function called in a loop of `count` iterations (after `prelude`), in a world
// of `entities` positions.
struct ApiCase {
    const char* name;
    // Runs once per script call, ahead of the loop. Its time and operations are included in the
    // counters, so it should be small next to the loop.
    const char* prelude;
    // Includes its own semicolon, as it is pasted into the loop body as it stands.
    const char* call;
    // Must not be 0, since `ops_per_call` divides by it, and the whole loop must fit in the
    // script's budget of 5,000,000 operations, or the run ends in an error and shows no counters.
    int count;
    // Must be at least 2 for the calls that name entity 1.
    int entities = 64;
};

// Costlier calls get fewer iterations: `world::query` runs 10,000 times over 64 entities but 200
// times over 4,096. The empty loop is the baseline to subtract from the other rows of 100,000
// iterations.
const ApiCase API_CASES[] = {
    {"empty loop", "", "", 100000},
    {"abs (interpreter)", "", "abs(-1);", 100000},
    {"array len (interpreter)", "let a = [1, 2, 3];", "a.len();", 100000},
    {"math::sin", "", "math::sin(0.5);", 100000},
    {"rng::next_f64", "", "rng::next_f64();", 100000},
    {"time::tick", "", "time::tick();", 100000},
    {"log::info (past its 64 lines)", "", "log::info(\"x\");", 100000},
    {"world::exists", "", "world::exists(1);", 100000},
    {"world::has", "", "world::has(1, \"Position\");", 100000},
    {"world::get", "", "world::get(1, \"Position\");", 100000},
    {"world::count", "", "world::count(\"Position\");", 50000},
    {"world::count (4096)", "", "world::count(\"Position\");", 1000, 4096},
    {"world::query", "", "world::query([\"Position\"]);", 10000},
    {"world::query (4096)", "", "world::query([\"Position\"]);", 200, 4096},
    {"world::query (4096, two names)", "", "world::query([\"Position\", \"Position\"]);", 200, 4096},
    {"rows.column (4096)", "let rows = world::query([\"Position\"]);", "rows.column(\"Position\", \"x\");", 200, 4096},
    {"world::apply (4096)", "let rows = world::query([\"Position\"]); let xs = rows.column(\"Position\", \"x\");",
     "world::apply(\"Position\", \"x\", rows.ids, xs);", 200, 4096},
    {"world::set", "", "world::set(1, \"Position\", #{x: 1.0, y: 2.0});", 5000},
    {"world::patch", "", "world::patch(1, \"Position\", #{x: 1.0});", 5000},
    {"world::remove", "", "world::remove(1, \"Position\");", 5000},
    {"state::set (64 entries)", "let s = #{}; for k in 0..64 { s[`k${k}`] = k; }", "state::set(s);", 5000},
    {"state::get", "state::set(#{a: 1});", "state::get();", 100000},
    {"state::get (64 entries)", "let s = #{}; for k in 0..64 { s[`k${k}`] = k; } state::set(s);", "state::get();",
     10000},
    {"events::emit", "", "events::emit(\"bench:ping\", #{});", 250},
};

void BM_ApiFunction(benchmark::State& state) {
    const ApiCase& c = API_CASES[state.range(0)];
    state.SetLabel(c.name);
    // `call` may hold braces, as in #{x: 1.0}, without doubling them, because fmt does not parse
    // its arguments. The `world::patch` case becomes an empty prelude line and then: for i in
    // 0..5000 { world::patch(1, "Position", #{x: 1.0}); }
    Game game(1, c.entities, "Hook(SceneLoaded)",
              [&](int) { return fmt::format("{}\nfor i in 0..{} {{ {} }}", c.prelude, c.count, c.call); });
    auto& world = game.app.world();
    std::uint64_t operations = 0;
    for (auto _ : state) {
        world.resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& h) {
            std::uint64_t tick = 0;
            host::call_script(h, w, 0, {}, 0, tick);
            // Keeps the count of the latest call alone; the counters below multiply it by the
            // iterations, taking each call to cost the same.
            operations = tick;
        });
        // No game tick runs here, so emitted events are dropped by hand; otherwise the queue would
        // carry over from one iteration to the next.
        world.resource_mut<events::GameEvents>().queue.clear();
    }
    if (!game.all_succeeded(state)) return;
    const double iterations = static_cast<double>(state.iterations());
    // Rate and invert together give time divided by calls, in seconds: 10 iterations of 100,000
    // calls in 0.1 s give 1e-7, printed as 100n. The loop around the call is included.
    state.counters["ns_per_call"] =
        benchmark::Counter(c.count * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_op"] = benchmark::Counter(static_cast<double>(operations) * iterations,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Counts the loop's own operations too; the empty loop's row shows how many those are.
    state.counters["ops_per_call"] = static_cast<double>(operations) / c.count;
}
// DenseRange includes both ends, hence the - 1.
BENCHMARK(BM_ApiFunction)->DenseRange(0, std::size(API_CASES) - 1)->Unit(benchmark::kMillisecond);

// ---- what one game tick costs at most ----------------------------------------------------------

// Scripts that would spend far more than the tick's budget, run tick after tick under the
// game's limits: the time of one tick stays near what its budget allows.
struct TickCase {
    const char* name;
    int scripts;
    // Both functions receive the script number, so that one script can play a different part from
    // the rest, as the emitter does in the last case.
    std::function<std::string(int)> trigger_of;
    std::function<std::string(int)> body;
};

// The first case's scripts loop without end on even ticks, so only the limits can stop them, and
// return at once on odd ones. In the last case 257 is one emitter, script 0, and 256 listeners.
const TickCase TICK_CASES[] = {
    {"256 scripts of 5M operations failing on alternate ticks", 256, [](int) { return std::string("Tick(EveryTick)"); },
     [](int) { return std::string("if time::tick() % 2 == 0 { loop { } }"); }},
    {"8 scripts calling world::get 400,000 times", 8, [](int) { return std::string("Tick(EveryTick)"); },
     [](int) { return std::string(R"(for i in 0..400000 { world::get(1, "Position"); })"); }},
    {"one event to 256 listeners of 5M operations", 257,
     [](int i) { return std::string(i == 0 ? "Tick(EveryTick)" : R"(Event("bench:ping"))"); },
     [](int i) {
         return std::string(i == 0 ? R"(events::emit("bench:ping", #{});)"
                                   : "let x = 0; for i in 0..1000000 { x += 1; }");
     }},
};

// Failures are expected here, so `all_succeeded` is not asked; what the limits did shows in the
// counters instead.
void BM_TickBound(benchmark::State& state) {
    const TickCase& c = TICK_CASES[state.range(0)];
    state.SetLabel(c.name);
    Game game(c.scripts, 64, c.trigger_of, c.body);
    auto& world = game.app.world();
    // The slowest tick is kept because the mean hides it: in the first case busy ticks alternate
    // with idle ones.
    double slowest = 0;
    for (auto _ : state) {
        // The tick is advanced by hand, ahead of `start`, because the first case's scripts branch
        // on whether it is even.
        world.resource_mut<quillon_core::game_clock::GameTime>().tick += 1;
        const auto start = std::chrono::steady_clock::now();
        host::run_game_tick(world);
        slowest = std::max(slowest,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::uint64_t calls = 0;
    std::uint64_t off = 0;
    // Adds up over all the scripts once the ticks are done. If 256 scripts were called on each of
    // 40 ticks, 10,240 calls would give 256 per tick; a lower figure means that some were passed
    // over.
    for (const auto& [id, entry] : world.resource<status::ScriptStatus>().scripts) {
        calls += entry.calls;
        off += entry.switched_off ? 1 : 0;
    }
    state.counters["slowest_tick_ms"] = slowest;
    state.counters["calls_per_tick"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
    state.counters["switched_off"] = static_cast<double>(off);
}
// The iteration count is fixed because `switched_off` is a total at the end of the run, which can
// be compared only over the same number of ticks. Forty also gives as many even ticks as odd ones.
BENCHMARK(BM_TickBound)->DenseRange(0, std::size(TICK_CASES) - 1)->Iterations(40)->Unit(benchmark::kMillisecond);

// ---- the budget --------------------------------------------------------------------------------

enum class Watch { BudgetHook, None, EveryOperation };

// A loop of about 1.2 million counted operations (and, with `bulk`, a bulk read charged
// to the budget in every iteration), run by the script API's interpreter.
void run_loop(benchmark::State& state, Watch watch, bool bulk) {
    // The context is shared between the API functions, which charge bulk work to it, and the hook,
    // which compares the use with the budget.
    auto context = std::make_shared<SharedCallContext>();
    context->budget = 5'000'000;
    quillon_rhai::Engine engine = api::register_script_api(ScriptLimits{}, context);
    // Without a hook nothing interrupts the run, so the script itself has to end.
    if (watch == Watch::None) engine.set_progress_hook(nullptr);
    if (watch == Watch::EveryOperation) {
        // The hook captures the shared pointer by value, which keeps the context alive as long as
        // the engine holds the hook.
        engine.set_progress_hook([context](std::uint64_t count) {
            // Stored before `used()` is asked, so that the comparison takes in the operations up
            // to this one.
            context->operations.store(count, std::memory_order_relaxed);
            quillon_rhai::ProgressReply reply{std::nullopt, count + 1};  // asked again at the next operation
            // A reply without `stop` lets the run go on; any value in it ends the run.
            if (context->used() > context->budget.load(std::memory_order_relaxed)) reply.stop = Value("stop");
            return reply;
        });
    }
    // The final `s` is the script's result, which keeps the sum in use. The plain loop adds 0 to 7
    // over and over: 37,500 rounds of 28 give 1,050,000. The bulk loop adds 32.0 a time, 3,200,000
    // in the end.
    const std::string script = bulk ? "let s = 0.0; for i in 0..100000 { s += c.sum(); } s"
                                    : "let s = 0; for i in 0..300000 { s += i & 7; } s";
    // Compiled once, outside the timing loop, so that the figures cover running alone.
    auto ast = engine.compile(script);
    if (!ast) std::abort();
    values::Column column{std::make_shared<const std::vector<double>>(std::vector<double>(32, 1.0))};
    std::uint64_t operations = 0;
    for (auto _ : state) {
        // One context serves all the iterations. Without this reset the bulk reads' charges would
        // add up from run to run until a later one went over the budget.
        context->charged = 0;
        // A new scope for each run, so that variables left by the last one do not pile up.
        quillon_rhai::Scope scope;
        scope.push("c", Value::custom(std::make_shared<values::Column>(column)));
        auto result = engine.run(*ast, &scope);
        if (!result) {
            state.SkipWithError(result.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
        // Taken from the last run; the script and its input are the same each time, so the total
        // below is this count times the iterations.
        operations = engine.last_run_operations();
    }
    state.counters["ns_per_op"] =
        benchmark::Counter(static_cast<double>(operations) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["operations"] = static_cast<double>(operations);
}

// Compare `ns_per_op` between these: the budget hook against no hook gives the price of the
// budget, and the hook asked at every operation shows what is saved by asking less often. The two
// bulk variants make the first comparison for a loop whose work is mostly charged by the API
// function.
void BM_LoopUnderTheBudget(benchmark::State& state) { run_loop(state, Watch::BudgetHook, false); }
void BM_LoopWithoutBudget(benchmark::State& state) { run_loop(state, Watch::None, false); }
void BM_LoopAskedEveryOperation(benchmark::State& state) { run_loop(state, Watch::EveryOperation, false); }
void BM_BulkReadsUnderTheBudget(benchmark::State& state) { run_loop(state, Watch::BudgetHook, true); }
void BM_BulkReadsWithoutBudget(benchmark::State& state) { run_loop(state, Watch::None, true); }
BENCHMARK(BM_LoopUnderTheBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopWithoutBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopAskedEveryOperation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkReadsUnderTheBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkReadsWithoutBudget)->Unit(benchmark::kMillisecond);

}  // namespace
