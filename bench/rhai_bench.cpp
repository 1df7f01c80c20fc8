// The script interpreter against Lua 5.4 on the same algorithms, in the same run. Each pair
// of benchmarks compiles once and measures the run only. Every script yields one integer:
// the Rhai benchmark runs the Lua script once more and fails unless both agree, so neither
// side can skip work. Ratios are read from the two times of a pair. Built without Lua
// (QUILLON_BENCH_WITH_LUA undefined), only the interpreter's benchmarks run.
//
// The budget variants install what the script host installs: a progress hook that keeps an
// operation budget exactly and records progress, asked only at the counts it names. The
// every-operation variants measure the hook's own cost: asked at every operation, against
// Lua with a count hook called at every instruction.

#include "quillon_rhai/engine.hpp"
#include "quillon_rhai/packages.hpp"

#include "alloc_counter.hpp"

#include <benchmark/benchmark.h>

#ifdef QUILLON_BENCH_WITH_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

struct Workload {
    const char* rhai;
    const char* lua;
};

const Workload fib{
    R"(fn fib(n) { if n < 2 { n } else { fib(n - 1) + fib(n - 2) } } fib(27))",
    R"(local function fib(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end return fib(27))"};

const Workload nested_loops{
    R"(let s = 0;
       for i in 0..2000 { for j in 0..2000 { s += (i ^ j) & 7; } }
       s)",
    R"(local s = 0
       for i = 0, 1999 do for j = 0, 1999 do s = s + ((i ~ j) & 7) end end
       return s)"};

const Workload string_build{
    R"(let s = "";
       for i in 0..20000 { s += "item" + i + ","; }
       s.len())",
    R"(local parts = {}
       for i = 0, 19999 do parts[#parts + 1] = "item" .. i .. "," end
       return #table.concat(parts))"};

// The same at ten times the size: the appends to a string of 2 MB.
const Workload string_build_large{
    R"(let s = "";
       for i in 0..200000 { s += "item" + i + ","; }
       s.len())",
    R"(local parts = {}
       for i = 0, 199999 do parts[#parts + 1] = "item" .. i .. "," end
       return #table.concat(parts))"};

const Workload sort_array{
    R"(let a = []; let x = 12345;
       for i in 0..100000 { x = (x * 1103515245 + 12345) % 2147483648; a.push(x); }
       a.sort();
       a[0] + a[50000] + a[99999])",
    R"(local a = {} local x = 12345
       for i = 1, 100000 do x = (x * 1103515245 + 12345) % 2147483648 a[i] = x end
       table.sort(a)
       return a[1] + a[50001] + a[100000])"};

const Workload map_fill{
    R"(let m = #{};
       for i in 0..10000 { m["k" + i] = i; }
       let s = 0;
       for i in 0..10000 { s += m["k" + i]; }
       s)",
    R"(local m = {}
       for i = 0, 9999 do m["k" .. i] = i end
       local s = 0
       for i = 0, 9999 do s = s + m["k" .. i] end
       return s)"};

const Workload closure_calls{
    R"(let step = 3;
       let f = |x| x + step;
       let s = 0;
       for i in 0..1000000 { s = f.call(s) % 1000003; }
       s)",
    R"(local step = 3
       local f = function(x) return x + step end
       local s = 0
       for i = 0, 999999 do s = f(s) % 1000003 end
       return s)"};

const Workload field_updates{
    R"(let p = #{ x: 0, y: 0, vx: 3, vy: 5, hits: 0 };
       for i in 0..100000 {
           p.x += p.vx;
           p.y = p.y + p.vy;
           if p.x > 1000 { p.x -= 1000; p.hits += 1; }
       }
       p.x + p.y + p.hits)",
    R"(local p = { x = 0, y = 0, vx = 3, vy = 5, hits = 0 }
       for i = 0, 99999 do
           p.x = p.x + p.vx
           p.y = p.y + p.vy
           if p.x > 1000 then p.x = p.x - 1000 p.hits = p.hits + 1 end
       end
       return p.x + p.y + p.hits)"};

/// How a run is watched.
enum class Watch { None, Budget, EveryOperation };

/// What the script host installs: stop at the budget (exactly), and look at the progress
/// every 65,536 operations.
void install_budget(quillon_rhai::Engine& engine) {
    static constexpr std::uint64_t budget = 4'000'000'000ull;
    static constexpr std::uint64_t every = 65'536;
    engine.set_progress_hook([](std::uint64_t operations) {
        benchmark::DoNotOptimize(operations);  // the host records the progress
        quillon_rhai::ProgressReply reply;
        if (operations >= budget) reply.stop = quillon_rhai::Value("operation budget exceeded");
        reply.next = std::min(budget, operations + every);
        return reply;
    });
}

/// A hook that names the next count each time, so that it is asked at every operation.
void install_every_operation(quillon_rhai::Engine& engine) {
    engine.set_progress_hook([](std::uint64_t operations) {
        benchmark::DoNotOptimize(operations);
        quillon_rhai::ProgressReply reply;
        reply.next = operations + 1;
        return reply;
    });
}

#ifdef QUILLON_BENCH_WITH_LUA
/// Lua's peer of a hook asked at every operation: a count hook called at every instruction.
void count_hook(lua_State*, lua_Debug* debug) { benchmark::DoNotOptimize(debug); }

lua_State* load_lua(const Workload& work, int* chunk) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, work.lua) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
    *chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    return L;
}

std::int64_t run_lua_once(lua_State* L, int chunk) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
    const std::int64_t result = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return result;
}

/// False (and the benchmark skipped with why) when Lua gives another result.
bool agrees_with_lua(benchmark::State& state, const Workload& work, std::int64_t result) {
    int chunk = 0;
    lua_State* L = load_lua(work, &chunk);
    const std::int64_t expected = run_lua_once(L, chunk);
    lua_close(L);
    if (result == expected) return true;
    state.SkipWithError(("Rhai gave " + std::to_string(result) + ", Lua " + std::to_string(expected)).c_str());
    return false;
}

void run_lua(benchmark::State& state, const Workload& work, Watch watch = Watch::None) {
    int chunk = 0;
    lua_State* L = load_lua(work, &chunk);
    if (watch == Watch::EveryOperation) lua_sethook(L, count_hook, LUA_MASKCOUNT, 1);
    std::int64_t result = 0;
    for (auto _ : state) {
        result = run_lua_once(L, chunk);
        benchmark::DoNotOptimize(result);
    }
    lua_close(L);
    state.counters["result"] = static_cast<double>(result);
}
#endif

void run_rhai(benchmark::State& state, const Workload& work, Watch watch = Watch::None) {
    quillon_rhai::Engine engine;
    quillon_rhai::packages::register_standard(engine);
    if (watch == Watch::Budget) install_budget(engine);
    if (watch == Watch::EveryOperation) install_every_operation(engine);
    auto ast = engine.compile(work.rhai, "bench");
    if (!ast) throw std::runtime_error(ast.error().to_string());
    std::int64_t result = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        auto value = engine.run(*ast);
        allocated = quillon_bench::allocations() - before;
        if (!value || !value->is_int()) {
            state.SkipWithError(value ? "not an integer" : value.error().to_string().c_str());
            return;
        }
        result = value->as_int();
        benchmark::DoNotOptimize(result);
    }
#ifdef QUILLON_BENCH_WITH_LUA
    if (!agrees_with_lua(state, work, result)) return;
#endif
    state.counters["result"] = static_cast<double>(result);
    state.counters["allocs_per_run"] = static_cast<double>(allocated);
}

struct Named {
    const char* name;
    const Workload* work;
};

const Named workloads[] = {
    {"Fib27", &fib},
    {"NestedLoops4M", &nested_loops},
    {"StringBuild20k", &string_build},
    {"StringBuild200k", &string_build_large},
    {"PushSort100k", &sort_array},
    {"MapFill10k", &map_fill},
    {"ClosureCall1M", &closure_calls},
    {"FieldUpdates100k", &field_updates},
};

// For each workload, side by side: Lua, Rhai, Rhai watched by the script host's budget, and
// both asked at every step.
const bool registered = [] {
    for (const Named& w : workloads) {
        const Workload* work = w.work;
#ifdef QUILLON_BENCH_WITH_LUA
        benchmark::RegisterBenchmark((std::string("Lua/") + w.name).c_str(), [work](benchmark::State& s) {
            run_lua(s, *work);
        })->Unit(benchmark::kMillisecond);
#endif
        benchmark::RegisterBenchmark((std::string("Rhai/") + w.name).c_str(), [work](benchmark::State& s) {
            run_rhai(s, *work);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("RhaiWithBudget/") + w.name).c_str(), [work](benchmark::State& s) {
            run_rhai(s, *work, Watch::Budget);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("RhaiEveryOperation/") + w.name).c_str(), [work](
                                                                                                benchmark::State& s) {
            run_rhai(s, *work, Watch::EveryOperation);
        })->Unit(benchmark::kMillisecond);
#ifdef QUILLON_BENCH_WITH_LUA
        benchmark::RegisterBenchmark((std::string("LuaEveryInstruction/") + w.name).c_str(), [work](
                                                                                                 benchmark::State& s) {
            run_lua(s, *work, Watch::EveryOperation);
        })->Unit(benchmark::kMillisecond);
#endif
    }
    return true;
}();

}  // namespace
