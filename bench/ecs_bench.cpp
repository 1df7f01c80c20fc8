// Benchmarks of quillon_ecs: iteration against a plain loop over arrays, change
// filters, structural changes and schedule overhead.

#include "quillon_ecs/ecs.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quillon_ecs;

// Measures the basic costs of the entity component system: walking a million entities, filtering
// by change, spawning and despawning, adding and removing a component, random lookups, running a
// schedule and applying queued commands. The iteration benchmarks do the same addition of velocity
// to position, so their times can be compared directly with the plain loop over two arrays. They
// share iterate_million, which fills a world once and times only the pass it is given. The
// iteration and change-filter benchmarks run their work through timed(); the others time the loop
// body directly. Worlds are filled before timing starts, except where spawning is itself the work.
struct Position {
    static constexpr std::string_view type_path = "bench::Position";
    float x = 0, y = 0;
};
struct Velocity {
    static constexpr std::string_view type_path = "bench::Velocity";
    float x = 1, y = 1;
};
struct Marker {
    static constexpr std::string_view type_path = "bench::Marker";
    int value = 0;
};

constexpr int MILLION = 1'000'000;
constexpr int HUNDRED_THOUSAND = 100'000;

// The x values are whole numbers that a float holds exactly for the counts used here, as they stay
// far below 2^24.
void fill(World& world, int count) {
    for (int i = 0; i < count; ++i) world.spawn(Position{float(i), 0}, Velocity{1, 2});
}

// Runs the timed work of a benchmark out of line, so that a profile can count it alone:
// valgrind --tool=callgrind --toggle-collect='*timed*' bench_ecs --benchmark_filter=...
// (bench/ecs_instruction_counts).
template <typename F>
[[gnu::noinline]] auto timed(F&& work) {
    // Returning the call directly also works for lambdas that return nothing, as the ones here do.
    return work();
}

// The reference: the same work over two plain arrays.
void BM_PlainLoop_ReadVelocityWritePosition(benchmark::State& state) {
    std::vector<Position> positions(MILLION);
    std::vector<Velocity> velocities(MILLION, Velocity{1, 2});
    for (auto _ : state) {
        timed([&] {
            Position* p = positions.data();
            const Velocity* v = velocities.data();
            for (int i = 0; i < MILLION; ++i) {
                p[i].x += v[i].x;
                p[i].y += v[i].y;
            }
        });
        // Makes the compiler treat the written positions as observed, so the stores cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MILLION);
}
BENCHMARK(BM_PlainLoop_ReadVelocityWritePosition)->Unit(benchmark::kMillisecond);

// Runs `pass(world)` over a million entities with a Position and a Velocity.
template <typename Pass>
void iterate_million(benchmark::State& state, Pass pass) {
    // One world serves all iterations, so positions keep growing from pass to pass; the amount of
    // work stays the same.
    World world;
    fill(world, MILLION);
    for (auto _ : state) {
        timed([&] { pass(world); });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MILLION);
}

void BM_Query_ReadVelocityWritePosition(benchmark::State& state) {
    // Declared outside the lambda, so one query state serves every pass instead of being
    // constructed anew inside the timed part.
    QueryState<const Velocity, Position> query;
    iterate_million(state, [&](World& world) {
        query.for_each(world, [](const Velocity& v, Position& p) {
            p.x += v.x;
            p.y += v.y;
        });
    });
}
BENCHMARK(BM_Query_ReadVelocityWritePosition)->Unit(benchmark::kMillisecond);

void BM_QueryIter_ReadVelocityWritePosition(benchmark::State& state) {
    QueryState<const Velocity, Position> query;
    iterate_million(state, [&](World& world) {
        // The same arithmetic as the for_each version, driven by a range loop, so the gap between
        // the two timings is the price of the iterator.
        for (auto [v, p] : query.iter(world)) {
            p.x += v.x;
            p.y += v.y;
        }
    });
}
BENCHMARK(BM_QueryIter_ReadVelocityWritePosition)->Unit(benchmark::kMillisecond);

// Mut<T>: write access that stamps only when written (here: always written).
void BM_QueryMut_ReadVelocityWritePosition(benchmark::State& state) {
    QueryState<const Velocity, Mut<Position>> query;
    iterate_million(state, [&](World& world) {
        query.for_each(world, [](const Velocity& v, Mut<Position> p) {
            // write() is called once per entity and its reference reused for both fields, rather
            // than going through the change tracking for each field.
            Position& w = p.write();
            w.x += v.x;
            w.y += v.y;
        });
    });
}
BENCHMARK(BM_QueryMut_ReadVelocityWritePosition)->Unit(benchmark::kMillisecond);

// 1% of a million positions changed since the reader's last run.
void BM_QueryChanged_OnePercent(benchmark::State& state) {
    World world;
    fill(world, MILLION);
    // Advancing the tick here separates the spawns above from the writes below. Without it the
    // filter could not tell the few changed positions from the million fresh ones.
    Tick last_run = world.increment_change_tick();
    std::vector<Entity> entities;
    QueryState<Entity> all;
    all.for_each(world, [&](Entity e) { entities.push_back(e); });
    // Indices 0, 100, 200 up to 999,900 are written, which makes 10,000 entities. The write has to
    // go through get_mut for the change to be recorded.
    for (std::size_t i = 0; i < entities.size(); i += 100) world.get_mut<Position>(entities[i])->x += 1;
    // The window is fixed and passed explicitly, and the query only reads, so each iteration finds
    // the same changed entities.
    SystemTicks window{last_run, world.change_tick()};
    QueryState<const Position, const Velocity, Changed<Position>> query;
    for (auto _ : state) {
        float sum = 0;
        int count = 0;
        timed([&] {
            query.for_each(world, window, [&](const Position& p, const Velocity& v) {
                sum += p.x + v.x;
                ++count;
            });
        });
        benchmark::DoNotOptimize(sum);
        // Guards the measurement: a count other than 10,000 means the filter let through the wrong
        // entities, and the timing would be meaningless.
        if (count != MILLION / 100) state.SkipWithError("wrong number of changed entities");
    }
    // Counts the whole million, not the 10,000 matches, so the rate is per entity the filter has
    // to rule in or out.
    state.SetItemsProcessed(state.iterations() * MILLION);
}
BENCHMARK(BM_QueryChanged_OnePercent)->Unit(benchmark::kMillisecond);

void BM_SpawnDespawn_100k(benchmark::State& state) {
    // Kept across iterations and empty again after each, so later rounds spawn into a world that
    // has already held this many entities.
    World world;
    std::vector<Entity> entities(HUNDRED_THOUSAND);
    for (auto _ : state) {
        for (int i = 0; i < HUNDRED_THOUSAND; ++i) entities[i] = world.spawn(Position{}, Velocity{});
        for (int i = 0; i < HUNDRED_THOUSAND; ++i) world.despawn(entities[i]);
    }
    // One item is a spawn together with its despawn.
    state.SetItemsProcessed(state.iterations() * HUNDRED_THOUSAND);
}
BENCHMARK(BM_SpawnDespawn_100k)->Unit(benchmark::kMillisecond);

void BM_InsertRemove_100k(benchmark::State& state) {
    World world;
    std::vector<Entity> entities;
    for (int i = 0; i < HUNDRED_THOUSAND; ++i) entities.push_back(world.spawn(Position{}, Velocity{}));
    for (auto _ : state) {
        // All inserts come before all removals, so every entity holds the marker at the midpoint.
        // Each iteration leaves the entities as it found them, and the next does equal work.
        for (Entity e : entities) world.insert(e, Marker{1});
        for (Entity e : entities) world.remove<Marker>(e);
    }
    state.SetItemsProcessed(state.iterations() * HUNDRED_THOUSAND);
}
BENCHMARK(BM_InsertRemove_100k)->Unit(benchmark::kMillisecond);

void BM_Get_RandomAccess_100k(benchmark::State& state) {
    World world;
    std::vector<Entity> entities;
    for (int i = 0; i < HUNDRED_THOUSAND; ++i) entities.push_back(world.spawn(Position{float(i), 0}, Velocity{}));
    // A fixed pseudo-random visiting order.
    std::vector<Entity> order;
    std::uint32_t x = 12345;
    for (int i = 0; i < HUNDRED_THOUSAND; ++i) {
        // Unsigned arithmetic wraps at 2^32, and the fixed seed gives the same order on each run.
        // The first step yields 87,628,868, which picks entity 28,868. Draws are independent of
        // earlier ones, so some entities may be visited repeatedly and others not at all.
        x = x * 1664525u + 1013904223u;
        order.push_back(entities[x % HUNDRED_THOUSAND]);
    }
    for (auto _ : state) {
        float sum = 0;
        // The result is dereferenced unchecked, which holds because each entity was spawned with a
        // Position and none is despawned.
        for (Entity e : order) sum += world.get<Position>(e)->x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * HUNDRED_THOUSAND);
}
BENCHMARK(BM_Get_RandomAccess_100k)->Unit(benchmark::kMillisecond);

enum class Label { Bench };
enum class Stage { A, B, C };

// 50 trivial systems in three chained sets, the schedule run 10,000 times.
void BM_Schedule_50Systems_10kRuns(benchmark::State& state) {
    World world;
    Schedule schedule(Label::Bench);
    // chain() orders the sets, so the systems of A run before those of B, and those before C.
    schedule.configure_sets(sets(Stage::A, Stage::B, Stage::C).chain());
    int counter = 0;
    for (int i = 0; i < 50; ++i) {
        // Splits the systems 17, 17 and 16: indices 0 to 16, 17 to 33 and 34 to 49.
        Stage stage = i < 17 ? Stage::A : (i < 34 ? Stage::B : Stage::C);
        schedule.add_systems(system("system_" + std::to_string(i), [&counter](World&) { ++counter; }).in_set(stage));
    }
    // The first run happens outside the timed loop, so any work done only once is not measured.
    schedule.run(world);
    for (auto _ : state) {
        for (int run = 0; run < 10'000; ++run) schedule.run(world);
    }
    benchmark::DoNotOptimize(counter);
    // One item is one system call, 500,000 per iteration.
    state.SetItemsProcessed(state.iterations() * 10'000 * 50);
}
BENCHMARK(BM_Schedule_50Systems_10kRuns)->Unit(benchmark::kMillisecond);

void BM_Commands_Spawn_100k(benchmark::State& state) {
    for (auto _ : state) {
        // A new world for each iteration, so its construction and destruction are timed with the
        // spawns.
        World world;
        Commands commands = world.commands();
        for (int i = 0; i < HUNDRED_THOUSAND; ++i) commands.spawn(Position{}, Velocity{});
        // Applies the queued spawns; the entity count is read after it so that it reflects them.
        world.flush_commands();
        benchmark::DoNotOptimize(world.entity_count());
    }
    state.SetItemsProcessed(state.iterations() * HUNDRED_THOUSAND);
}
BENCHMARK(BM_Commands_Spawn_100k)->Unit(benchmark::kMillisecond);

}  // namespace
