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
#include <quillon_core/rng.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_vfs/dir_source.hpp>

#include "scratch_dir.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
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

std::shared_ptr<const world_api::ScriptBridges> position_bridge() {
    world_api::Conversions<Position> conversions;
    conversions.to_value = [](const Position& p) -> quillon::Expected<Value, std::string> {
        quillon_rhai::Map map;
        map.set("x", Value(static_cast<double>(p.x)));
        map.set("y", Value(static_cast<double>(p.y)));
        return Value(std::move(map));
    };
    conversions.from_value = [](const Value& value) -> quillon::Expected<Position, std::string> {
        const quillon_rhai::Value* x = value.is_map() ? value.as_map().find("x") : nullptr;
        const quillon_rhai::Value* y = value.is_map() ? value.as_map().find("y") : nullptr;
        if (x == nullptr || y == nullptr || !x->is_float() || !y->is_float()) {
            return quillon::unexpected(std::string("expected x and y"));
        }
        return Position{static_cast<float>(x->as_float()), static_cast<float>(y->as_float())};
    };
    auto bridges = std::make_shared<world_api::ScriptBridges>();
    world_api::ComponentBridge bridge = world_api::make_component_bridge<Position>(std::move(conversions), true);
    bridge.columns.emplace("x", world_api::numeric_column(&Position::x, true));
    bridge.columns.emplace("y", world_api::numeric_column(&Position::y, true));
    bridges->bridges.emplace("Position", std::move(bridge));
    return bridges;
}

// `count` scripts of mod "bench" whose entry body is `body(i)`, loaded and installed into
// an application with `entities` positioned entities (save ids 0 to entities - 1).
struct Game {
    Game(int count, int entities, const std::string& trigger, const std::function<std::string(int)>& body)
        : app(quillon_core::app::App::create(quillon_core::time::SimulationConfig{}).value()) {
        const quillon_bench::ScratchDir dir("script");
        for (int i = 0; i < count; ++i) {
            dir.write_text(
                fmt::format("bench/defs/s{:03}.ron", i),
                fmt::format(R"((id: "bench:s{:03}", components: {{"ScriptDef": (source: "scripts/s{:03}.rhai",
                                        trigger: {}, permissions: ["world.write"])}}))",
                            i, i, trigger));
            dir.write_text(fmt::format("bench/scripts/s{:03}.rhai", i), "fn run(args) {\n" + body(i) + "\n}\n");
        }
        auto opened = quillon_vfs::DirSource::create(dir.path);
        if (!opened) std::abort();
        const quillon_vfs::AssetSource& files = **opened;
        quillon_defs::registry::ComponentRegistry registry;
        (void)quillon_defs::registry::register_def_type<defs::ScriptDef>(registry, "ScriptDef");
        (void)quillon_defs::registry::register_def_type<events::EventDef>(registry, "EventDef");
        const std::vector<quillon_defs::database::ModFolder> folders{{"bench", "bench/defs"}};
        auto db = quillon_defs::database::build_def_database(files, folders, {}, std::move(registry));
        if (!db) std::abort();
        const std::vector<scripts::ScriptMod> mods{{"bench", "bench", {"world.read", "world.write"}, std::nullopt}};
        auto loaded = scripts::load_mod_scripts(*db, files, mods, scripts::grant_all(), ScriptLimits{});
        if (!loaded) {
            for (const auto& error : loaded.error()) fmt::print(stderr, "{}\n", error.to_string());
            std::abort();
        }
        loaded->bridges = position_bridge();
        (void)app.configure_game_time({});
        app.world().insert_resource(quillon_core::rng::SimulationRng::seed_from_u64(1));
        host::install_scripting(app, std::move(*loaded));
        for (int i = 0; i < entities; ++i) {
            app.world().spawn(quillon_save::SaveId{static_cast<std::uint64_t>(i)}, Position{static_cast<float>(i), 0});
        }
    }

    // Stops the benchmark when a script failed.
    bool all_succeeded(benchmark::State& state) {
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
    Game game(200, 64, "Tick(EveryTick)", [](int i) {
        return fmt::format(R"(let rows = world::query(["Position"]);
            world::apply("Position", "x", rows.ids, rows.column("Position", "x").add({}.0));)",
                           i % 7);
    });
    for (auto _ : state) host::run_game_tick(game.app.world());
    if (!game.all_succeeded(state)) return;
    state.counters["scripts"] =
        benchmark::Counter(200.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickOf200ColumnScripts)->Unit(benchmark::kMicrosecond);

// Each script: read one entity's position and patch it (one change).
void BM_TickOf200EntityScripts(benchmark::State& state) {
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
    Game game(1, 0, "Hook(SceneLoaded)", [](int) { return std::string(); });
    auto& world = game.app.world();
    for (auto _ : state) {
        world.resource_scope<host::ScriptHost>([&](quillon_ecs::World& w, host::ScriptHost& h) {
            std::uint64_t operations = 0;
            host::call_script(h, w, 0, {}, 0, operations);
        });
    }
    game.all_succeeded(state);
}
BENCHMARK(BM_OneEmptyCall)->Unit(benchmark::kMicrosecond);

// ---- the budget --------------------------------------------------------------------------------

enum class Watch { BudgetHook, None, EveryOperation };

// A loop of about 1.2 million counted operations (and, with `bulk`, a bulk read charged
// to the budget in every iteration), run by the script API's interpreter.
void run_loop(benchmark::State& state, Watch watch, bool bulk) {
    auto context = std::make_shared<SharedCallContext>();
    context->budget = 5'000'000;
    quillon_rhai::Engine engine = api::register_script_api(ScriptLimits{}, context);
    if (watch == Watch::None) engine.set_progress_hook(nullptr);
    if (watch == Watch::EveryOperation) {
        engine.set_progress_hook([context](std::uint64_t count) {
            context->operations.store(count, std::memory_order_relaxed);
            quillon_rhai::ProgressReply reply{std::nullopt, count + 1};  // asked again at the next operation
            if (context->used() > context->budget.load(std::memory_order_relaxed)) reply.stop = Value("stop");
            return reply;
        });
    }
    const std::string script = bulk ? "let s = 0.0; for i in 0..100000 { s += c.sum(); } s"
                                    : "let s = 0; for i in 0..300000 { s += i & 7; } s";
    auto ast = engine.compile(script);
    if (!ast) std::abort();
    values::Column column{std::make_shared<const std::vector<double>>(std::vector<double>(32, 1.0))};
    std::uint64_t operations = 0;
    for (auto _ : state) {
        context->charged = 0;
        quillon_rhai::Scope scope;
        scope.push("c", Value::custom(std::make_shared<values::Column>(column)));
        auto result = engine.run(*ast, &scope);
        if (!result) {
            state.SkipWithError(result.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
        operations = engine.last_run_operations();
    }
    state.counters["ns_per_op"] =
        benchmark::Counter(static_cast<double>(operations) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["operations"] = static_cast<double>(operations);
}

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
