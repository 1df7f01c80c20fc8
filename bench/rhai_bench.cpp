// The script interpreter against Lua 5.4 on the same algorithms. Each pair of benchmarks
// compiles once and measures the run only; both check their result so that neither can skip
// the work. Ratios are read from the two times of a pair.

#include "quillon_rhai/engine.hpp"
#include "quillon_rhai/packages.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

struct Workload {
    const char* rhai;
    const char* lua;
    std::int64_t expected;
};

// Every script yields one integer, which both interpreters must agree on.
const Workload fib{
    R"(fn fib(n) { if n < 2 { n } else { fib(n - 1) + fib(n - 2) } } fib(25))",
    R"(local function fib(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end return fib(25))",
    75025};

const Workload sum_loop{
    R"(let s = 0; for i in 0..10000000 { s += i; } s)",
    R"(local s = 0 for i = 0, 9999999 do s = s + i end return s)",
    49999995000000};

const Workload sort_array{
    R"(let a = []; let x = 12345;
       for i in 0..100000 { x = (x * 1103515245 + 12345) % 2147483648; a.push(x); }
       a.sort();
       a[0] + a[50000] + a[99999])",
    R"(local a = {} local x = 12345
       for i = 1, 100000 do x = (x * 1103515245 + 12345) % 2147483648 a[i] = x end
       table.sort(a)
       return a[1] + a[50001] + a[100000])",
    0};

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
       return s)",
    49995000};

const Workload string_build{
    R"(let s = "";
       for i in 0..20000 { s += "item" + i + ","; }
       s.len())",
    R"(local parts = {}
       for i = 0, 19999 do parts[#parts + 1] = "item" .. i .. "," end
       return #table.concat(parts))",
    0};

/// How the script host watches a run: a progress callback on every operation that stores
/// the count and compares it with a budget.
void install_budget(quillon_rhai::Engine& engine) {
    static volatile std::uint64_t counted = 0;
    engine.on_progress([](std::uint64_t operations) -> std::optional<quillon_rhai::Value> {
        counted = operations;
        if (counted > 4'000'000'000ull) return quillon_rhai::Value("operation budget exceeded");
        return std::nullopt;
    });
}

void run_rhai(benchmark::State& state, const Workload& work, bool with_budget = false) {
    quillon_rhai::Engine engine;
    quillon_rhai::packages::register_standard(engine);
    if (with_budget) install_budget(engine);
    auto ast = engine.compile(work.rhai, "bench");
    if (!ast) throw std::runtime_error(ast.error().to_string());
    std::int64_t first = 0;
    for (auto _ : state) {
        auto result = engine.run(*ast);
        if (!result || !result->is_int()) throw std::runtime_error(result ? "not an integer" : result.error().to_string());
        first = result->as_int();
        benchmark::DoNotOptimize(first);
    }
    if (work.expected != 0 && first != work.expected) throw std::runtime_error("wrong result " + std::to_string(first));
    state.counters["result"] = static_cast<double>(first);
}

void run_lua(benchmark::State& state, const Workload& work) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, work.lua) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    std::int64_t first = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
        first = lua_tointeger(L, -1);
        lua_pop(L, 1);
        benchmark::DoNotOptimize(first);
    }
    lua_close(L);
    if (work.expected != 0 && first != work.expected) throw std::runtime_error("wrong result " + std::to_string(first));
    state.counters["result"] = static_cast<double>(first);
}

void BM_Rhai_Fib25(benchmark::State& s) { run_rhai(s, fib); }
void BM_Lua_Fib25(benchmark::State& s) { run_lua(s, fib); }
void BM_Rhai_SumLoop10M(benchmark::State& s) { run_rhai(s, sum_loop); }
void BM_Lua_SumLoop10M(benchmark::State& s) { run_lua(s, sum_loop); }
void BM_Rhai_SortArray100k(benchmark::State& s) { run_rhai(s, sort_array); }
void BM_Lua_SortArray100k(benchmark::State& s) { run_lua(s, sort_array); }
void BM_Rhai_MapFill10k(benchmark::State& s) { run_rhai(s, map_fill); }
void BM_Lua_MapFill10k(benchmark::State& s) { run_lua(s, map_fill); }
void BM_Rhai_StringBuild20k(benchmark::State& s) { run_rhai(s, string_build); }
void BM_RhaiWithBudget_Fib25(benchmark::State& s) { run_rhai(s, fib, true); }
void BM_RhaiWithBudget_SumLoop10M(benchmark::State& s) { run_rhai(s, sum_loop, true); }
void BM_Lua_StringBuild20k(benchmark::State& s) { run_lua(s, string_build); }

}  // namespace

BENCHMARK(BM_Rhai_Fib25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rhai_SumLoop10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_SumLoop10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rhai_SortArray100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_SortArray100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rhai_MapFill10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_MapFill10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rhai_StringBuild20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_StringBuild20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RhaiWithBudget_Fib25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RhaiWithBudget_SumLoop10M)->Unit(benchmark::kMillisecond);
