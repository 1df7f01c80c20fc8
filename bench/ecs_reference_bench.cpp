// The ECS against a minimal sparse-set store (sparse_set_reference.hpp) on the same
// workloads, side by side: each workload is one pair of benchmarks, `.../quillon` and
// `.../reference`. The iteration workloads have a third side, `.../plain`: the same
// arithmetic over plain arrays, one per component, with no entities and no change ticks,
// the floor an iteration is measured against. Before timing, every workload runs once on
// each of its sides from the same start and compares a checksum of the results; a
// difference fails the benchmarks, and the checksum is reported as a counter. Run it
// pinned to one core:
//
//     taskset -c 2 build/ci/bench/bench_ecs_reference
//
// Two kinds of entities: with Position, Velocity and Acceleration (the iteration
// workloads, and the insert/remove named OneComponent), and with a Position alone (the
// plain single-component workloads, `Plain`). bench/ecs_instruction_counts gives the
// instructions per insert, remove and get of each.

#include "sparse_set_reference.hpp"

#include "quillon_ecs/ecs.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

namespace ref = sparse_set_reference;
using quillon_ecs::Entity;
using quillon_ecs::QueryState;
using quillon_ecs::World;

struct Position {
    static constexpr std::string_view type_path = "bench::Position";
    float x = 0, y = 0;
};
struct Velocity {
    static constexpr std::string_view type_path = "bench::Velocity";
    float x = 0, y = 0;
};
struct Acceleration {
    static constexpr std::string_view type_path = "bench::Acceleration";
    float x = 0, y = 0;
};
struct Marker {
    static constexpr std::string_view type_path = "bench::Marker";
    std::int32_t value = 0;
};

// The same marker kept in a sparse set beside the archetypes: inserting and removing it
// moves no row.
struct SparseMarker {
    static constexpr std::string_view type_path = "bench::SparseMarker";
    static constexpr quillon_ecs::ComponentStorage storage = quillon_ecs::ComponentStorage::SparseSet;
    std::int32_t value = 0;
};

constexpr int MILLION = 1'000'000;
constexpr int HUNDRED_THOUSAND = 100'000;
constexpr float DT = 1.0f / 60.0f;

Position position_of(int i) { return {static_cast<float>(i) * 0.5f, static_cast<float>(i) * -0.25f}; }
Velocity velocity_of(int i) { return {1.0f + static_cast<float>(i % 7), 2.0f - static_cast<float>(i % 5)}; }
Acceleration acceleration_of(int i) { return {static_cast<float>(i % 3) * 0.5f, 0.25f}; }

// ---- the two sides' set-ups and passes ----------------------------------------------------

struct QuillonSide {
    World world;
    std::vector<Entity> entities;

    void fill_moving(int count) {
        entities.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            entities.push_back(world.spawn(position_of(i), velocity_of(i), acceleration_of(i)));
        }
    }
    // Entities with a Position only: the plain single-component workloads.
    void fill_plain(int count) {
        entities.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) entities.push_back(world.spawn(position_of(i)));
    }
    double position_sum() const {
        double sum = 0;
        for (Entity e : entities) {
            const Position* p = world.get<Position>(e);
            sum += double(p->x) + double(p->y);
        }
        return sum;
    }
};

struct ReferenceSide {
    ref::Registry registry;
    std::vector<ref::Entity> entities;

    void fill_moving(int count) {
        entities.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const ref::Entity e = registry.create();
            registry.emplace<Position>(e, position_of(i));
            registry.emplace<Velocity>(e, velocity_of(i));
            registry.emplace<Acceleration>(e, acceleration_of(i));
            entities.push_back(e);
        }
    }
    void fill_plain(int count) {
        entities.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const ref::Entity e = registry.create();
            registry.emplace<Position>(e, position_of(i));
            entities.push_back(e);
        }
    }
    double position_sum() {
        double sum = 0;
        for (ref::Entity e : entities) {
            const Position& p = registry.get<Position>(e);
            sum += double(p.x) + double(p.y);
        }
        return sum;
    }
};

// The iteration workloads over plain arrays: the values alone, in the order the world
// and the store keep them.
struct PlainSide {
    std::vector<Position> positions;
    std::vector<Velocity> velocities;
    std::vector<Acceleration> accelerations;

    void fill_moving(int count) {
        for (int i = 0; i < count; ++i) {
            positions.push_back(position_of(i));
            velocities.push_back(velocity_of(i));
            accelerations.push_back(acceleration_of(i));
        }
    }
    double position_sum() const {
        double sum = 0;
        for (const Position& p : positions) sum += double(p.x) + double(p.y);
        return sum;
    }
};

void move(const Velocity& v, Position& p) {
    p.x += v.x * DT;
    p.y += v.y * DT;
}
void accelerate_and_move(const Acceleration& a, Velocity& v, Position& p) {
    v.x += a.x * DT;
    v.y += a.y * DT;
    p.x += v.x * DT;
    p.y += v.y * DT;
}

struct TwoComponentPass {
    QueryState<const Velocity, Position> query;
    void operator()(QuillonSide& side) { query.for_each(side.world, move); }
    void operator()(ReferenceSide& side) {
        side.registry.view<Position, Velocity>([](ref::Entity, Position& p, Velocity& v) { move(v, p); });
    }
    void operator()(PlainSide& side) {
        const std::size_t n = side.positions.size();
        for (std::size_t i = 0; i < n; ++i) move(side.velocities[i], side.positions[i]);
    }
};

struct ThreeComponentPass {
    QueryState<const Acceleration, Velocity, Position> query;
    void operator()(QuillonSide& side) { query.for_each(side.world, accelerate_and_move); }
    void operator()(ReferenceSide& side) {
        side.registry.view<Position, Velocity, Acceleration>(
            [](ref::Entity, Position& p, Velocity& v, Acceleration& a) { accelerate_and_move(a, v, p); });
    }
    void operator()(PlainSide& side) {
        const std::size_t n = side.positions.size();
        for (std::size_t i = 0; i < n; ++i)
            accelerate_and_move(side.accelerations[i], side.velocities[i], side.positions[i]);
    }
};

// Spawns `count` entities with one component, returns a checksum of their values, and
// despawns them again.
double spawn_despawn(QuillonSide& side, int count, bool checked) {
    side.entities.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) side.entities[i] = side.world.spawn(position_of(i));
    const double sum = checked ? side.position_sum() + double(side.world.entity_count()) : 0;
    for (Entity e : side.entities) side.world.despawn(e);
    return checked ? sum + double(side.world.entity_count()) : 0;
}
double spawn_despawn(ReferenceSide& side, int count, bool checked) {
    side.entities.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const ref::Entity e = side.registry.create();
        side.registry.emplace<Position>(e, position_of(i));
        side.entities[i] = e;
    }
    const double sum = checked ? side.position_sum() + double(side.registry.storage<Position>().size()) : 0;
    for (ref::Entity e : side.entities) side.registry.destroy(e);
    return checked ? sum + double(side.registry.storage<Position>().size()) : 0;
}

// The two halves of insert_remove, out of line so that a profile can count each alone
// (see `timed` below): a marker into every entity, then out of every entity.
template <typename M>
[[gnu::noinline]] void insert_markers(QuillonSide& side) {
    std::int32_t i = 0;
    for (Entity e : side.entities) side.world.insert(e, M{i++});
}
template <typename M>
[[gnu::noinline]] void remove_markers(QuillonSide& side) {
    for (Entity e : side.entities) side.world.remove<M>(e);
}
[[gnu::noinline]] void insert_markers(ReferenceSide& side) {
    std::int32_t i = 0;
    for (ref::Entity e : side.entities) side.registry.emplace<Marker>(e, Marker{i++});
}
[[gnu::noinline]] void remove_markers(ReferenceSide& side) {
    for (ref::Entity e : side.entities) side.registry.remove<Marker>(e);
}

// Inserts a marker (Marker, or SparseMarker for the sparse-set kind) into every entity,
// then removes it again.
template <typename M = Marker>
double insert_remove(QuillonSide& side, bool checked) {
    insert_markers<M>(side);
    double sum = 0;
    if (checked) {
        for (Entity e : side.entities) sum += side.world.get<M>(e)->value;
    }
    remove_markers<M>(side);
    if (checked) {
        for (Entity e : side.entities) sum += side.world.has<M>(e) ? 1e12 : 0;
    }
    return sum;
}
double insert_remove(ReferenceSide& side, bool checked) {
    insert_markers(side);
    double sum = 0;
    if (checked) {
        for (ref::Entity e : side.entities) sum += side.registry.get<Marker>(e).value;
    }
    remove_markers(side);
    if (checked) {
        for (ref::Entity e : side.entities) sum += side.registry.storage<Marker>().contains(e) ? 1e12 : 0;
    }
    return sum;
}

// A fixed pseudo-random visiting order of `count` indices below `count`.
std::vector<std::uint32_t> random_order(int count) {
    std::vector<std::uint32_t> order;
    order.reserve(static_cast<std::size_t>(count));
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        order.push_back(static_cast<std::uint32_t>(x % static_cast<std::uint64_t>(count)));
    }
    return order;
}

template <typename Get>
double random_get_sum(const std::vector<std::uint32_t>& order, Get&& get) {
    double sum = 0;
    for (std::uint32_t i : order) sum += double(get(i).x);
    return sum;
}

// ---- checksums ------------------------------------------------------------------------

// The checksum of each workload on each side, computed once from a fresh start; the
// plain arrays' where the workload has that side.
struct Checksums {
    double quillon = 0;
    double reference = 0;
    std::optional<double> plain;
};

enum class Side { Quillon, Reference, Plain };

template <typename Compute>
const Checksums& checksums(std::string_view workload, Compute&& compute) {
    static std::map<std::string, Checksums, std::less<>> cache;
    auto found = cache.find(workload);
    if (found == cache.end()) found = cache.emplace(std::string(workload), compute()).first;
    return found->second;
}

void report(benchmark::State& state, const Checksums& sums, Side side) {
    state.counters["checksum"] = side == Side::Quillon     ? sums.quillon
                                 : side == Side::Reference ? sums.reference
                                                           : sums.plain.value_or(0);
    if (sums.quillon != sums.reference || (sums.plain && *sums.plain != sums.quillon)) {
        state.SkipWithError("the sides' checksums differ");
    }
}
void report(benchmark::State& state, const Checksums& sums, bool quillon) {
    report(state, sums, quillon ? Side::Quillon : Side::Reference);
}

template <typename Pass>
Checksums iteration_checksums() {
    QuillonSide ours;
    ours.fill_moving(MILLION);
    ReferenceSide theirs;
    theirs.fill_moving(MILLION);
    PlainSide plain;
    plain.fill_moving(MILLION);
    Pass pass;
    for (int k = 0; k < 2; ++k) {
        pass(ours);
        pass(theirs);
        pass(plain);
    }
    return {ours.position_sum(), theirs.position_sum(), plain.position_sum()};
}

// ---- benchmarks -----------------------------------------------------------------------

// Runs the timed work of a benchmark out of line, so that a profile can count it alone:
// valgrind --tool=callgrind --toggle-collect='*timed*' bench_ecs_reference --benchmark_filter=...
template <typename F>
[[gnu::noinline]] auto timed(F&& work) {
    return work();
}

template <typename Pass, typename Kept>
void iterate(benchmark::State& state, std::string_view workload) {
    const Side kind = std::is_same_v<Kept, QuillonSide>     ? Side::Quillon
                      : std::is_same_v<Kept, ReferenceSide> ? Side::Reference
                                                            : Side::Plain;
    report(state, checksums(workload, iteration_checksums<Pass>), kind);
    Kept side;
    side.fill_moving(MILLION);
    Pass pass;
    for (auto _ : state) {
        timed([&] { pass(side); });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MILLION);
}

void BM_Iterate1M_PositionVelocity_Quillon(benchmark::State& state) {
    iterate<TwoComponentPass, QuillonSide>(state, "iterate2");
}
void BM_Iterate1M_PositionVelocity_Reference(benchmark::State& state) {
    iterate<TwoComponentPass, ReferenceSide>(state, "iterate2");
}
void BM_Iterate1M_PositionVelocity_Plain(benchmark::State& state) {
    iterate<TwoComponentPass, PlainSide>(state, "iterate2");
}
BENCHMARK(BM_Iterate1M_PositionVelocity_Quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iterate1M_PositionVelocity_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iterate1M_PositionVelocity_Plain)->Unit(benchmark::kMillisecond);

void BM_Iterate1M_ThreeComponents_Quillon(benchmark::State& state) {
    iterate<ThreeComponentPass, QuillonSide>(state, "iterate3");
}
void BM_Iterate1M_ThreeComponents_Reference(benchmark::State& state) {
    iterate<ThreeComponentPass, ReferenceSide>(state, "iterate3");
}
void BM_Iterate1M_ThreeComponents_Plain(benchmark::State& state) {
    iterate<ThreeComponentPass, PlainSide>(state, "iterate3");
}
BENCHMARK(BM_Iterate1M_ThreeComponents_Quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iterate1M_ThreeComponents_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iterate1M_ThreeComponents_Plain)->Unit(benchmark::kMillisecond);

Checksums spawn_despawn_checksums() {
    QuillonSide ours;
    ReferenceSide theirs;
    // Twice, so that the second round reuses freed slots.
    Checksums sums;
    for (int k = 0; k < 2; ++k) {
        sums.quillon += spawn_despawn(ours, HUNDRED_THOUSAND, true);
        sums.reference += spawn_despawn(theirs, HUNDRED_THOUSAND, true);
    }
    return sums;
}

template <typename Side>
void spawn_despawn_bench(benchmark::State& state, bool quillon) {
    report(state, checksums("spawn_despawn", spawn_despawn_checksums), quillon);
    Side side;
    for (auto _ : state) benchmark::DoNotOptimize(timed([&] { return spawn_despawn(side, HUNDRED_THOUSAND, false); }));
    state.SetItemsProcessed(state.iterations() * HUNDRED_THOUSAND);
}
void BM_SpawnDespawn100k_OneComponent_Quillon(benchmark::State& state) {
    spawn_despawn_bench<QuillonSide>(state, true);
}
void BM_SpawnDespawn100k_OneComponent_Reference(benchmark::State& state) {
    spawn_despawn_bench<ReferenceSide>(state, false);
}
BENCHMARK(BM_SpawnDespawn100k_OneComponent_Quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpawnDespawn100k_OneComponent_Reference)->Unit(benchmark::kMillisecond);

// The entities of a workload: Position, Velocity and Acceleration (as the iteration
// workloads), or a Position alone (the plain single-component workloads).
enum class Fill { Moving, Plain };

template <typename Side>
void fill(Side& side, Fill kind, int count) {
    if (kind == Fill::Moving) {
        side.fill_moving(count);
    } else {
        side.fill_plain(count);
    }
}

template <typename M, Fill KIND>
Checksums insert_remove_checksums() {
    QuillonSide ours;
    fill(ours, KIND, HUNDRED_THOUSAND);
    ReferenceSide theirs;
    fill(theirs, KIND, HUNDRED_THOUSAND);
    return {insert_remove<M>(ours, true), insert_remove(theirs, true), std::nullopt};
}

template <typename Side, Fill KIND, typename M = Marker>
void insert_remove_bench(benchmark::State& state, bool quillon) {
    const std::string workload = std::string(std::is_same_v<M, Marker> ? "insert_remove" : "insert_remove_sparse") +
                                 (KIND == Fill::Plain ? "_plain" : "");
    report(state, checksums(workload, insert_remove_checksums<M, KIND>), quillon);
    Side side;
    fill(side, KIND, HUNDRED_THOUSAND);
    // One round first, so that the storage has grown to the workload: the timed rounds
    // (and a profile of them) see moves, not growth.
    if constexpr (std::is_same_v<Side, QuillonSide>) {
        insert_remove<M>(side, false);
        for (auto _ : state) benchmark::DoNotOptimize(timed([&] { return insert_remove<M>(side, false); }));
    } else {
        insert_remove(side, false);
        for (auto _ : state) benchmark::DoNotOptimize(timed([&] { return insert_remove(side, false); }));
    }
    state.SetItemsProcessed(state.iterations() * HUNDRED_THOUSAND);
}
// Entities with three other components: the row that moves is four columns wide.
void BM_InsertRemove100k_OneComponent_Quillon(benchmark::State& state) {
    insert_remove_bench<QuillonSide, Fill::Moving>(state, true);
}
void BM_InsertRemove100k_OneComponent_Reference(benchmark::State& state) {
    insert_remove_bench<ReferenceSide, Fill::Moving>(state, false);
}
// The same with the marker in a sparse set on our side (the reference has only sets).
void BM_InsertRemove100k_SparseComponent_Quillon(benchmark::State& state) {
    insert_remove_bench<QuillonSide, Fill::Moving, SparseMarker>(state, true);
}
BENCHMARK(BM_InsertRemove100k_OneComponent_Quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRemove100k_OneComponent_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRemove100k_SparseComponent_Quillon)->Unit(benchmark::kMillisecond);

// The plain single-component workload: entities with a Position alone gain and lose the
// marker.
void BM_InsertRemove100k_Plain_Quillon(benchmark::State& state) {
    insert_remove_bench<QuillonSide, Fill::Plain>(state, true);
}
void BM_InsertRemove100k_Plain_Reference(benchmark::State& state) {
    insert_remove_bench<ReferenceSide, Fill::Plain>(state, false);
}
void BM_InsertRemove100k_PlainSparse_Quillon(benchmark::State& state) {
    insert_remove_bench<QuillonSide, Fill::Plain, SparseMarker>(state, true);
}
BENCHMARK(BM_InsertRemove100k_Plain_Quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRemove100k_Plain_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRemove100k_PlainSparse_Quillon)->Unit(benchmark::kMillisecond);

// One million `get`s in random order among a million entities: through the world, and
// on the reference through the registry (finding the pool by type) and through the
// pool itself.
double quillon_random_get(QuillonSide& side, const std::vector<std::uint32_t>& order) {
    return random_get_sum(
        order, [&](std::uint32_t i) -> const Position& { return *side.world.get<Position>(side.entities[i]); });
}
double view_random_get(QuillonSide& side, const quillon_ecs::ComponentView<const Position>& positions,
                       const std::vector<std::uint32_t>& order) {
    return random_get_sum(order, [&](std::uint32_t i) -> const Position& { return *positions.get(side.entities[i]); });
}
double registry_random_get(ReferenceSide& side, const std::vector<std::uint32_t>& order) {
    return random_get_sum(
        order, [&](std::uint32_t i) -> const Position& { return side.registry.get<Position>(side.entities[i]); });
}
double storage_random_get(ReferenceSide& side, ref::Pool<Position>& pool, const std::vector<std::uint32_t>& order) {
    return random_get_sum(order, [&](std::uint32_t i) -> const Position& { return pool.get(side.entities[i]); });
}
// The pool's checked get, which answers null for a dead entity as a view does.
double storage_random_try_get(ReferenceSide& side, ref::Pool<Position>& pool, const std::vector<std::uint32_t>& order) {
    return random_get_sum(order, [&](std::uint32_t i) -> const Position& { return *pool.try_get(side.entities[i]); });
}
// The control: the same check made against the packed entity array, one line more per get.
double storage_random_try_get_by_packed_entity(ReferenceSide& side, ref::Pool<Position>& pool,
                                               const std::vector<std::uint32_t>& order) {
    return random_get_sum(
        order, [&](std::uint32_t i) -> const Position& { return *pool.try_get_by_packed_entity(side.entities[i]); });
}

template <Fill KIND>
Checksums random_get_checksums() {
    const std::vector<std::uint32_t> order = random_order(MILLION);
    QuillonSide ours;
    fill(ours, KIND, MILLION);
    ReferenceSide theirs;
    fill(theirs, KIND, MILLION);
    const double registry = registry_random_get(theirs, order);
    const double storage = storage_random_get(theirs, theirs.registry.storage<Position>(), order);
    const double checked = storage_random_try_get(theirs, theirs.registry.storage<Position>(), order);
    const double packed = storage_random_try_get_by_packed_entity(theirs, theirs.registry.storage<Position>(), order);
    const double world = quillon_random_get(ours, order);
    const double view = view_random_get(ours, quillon_ecs::ComponentView<const Position>(ours.world), order);
    const bool reference_agrees = registry == storage && storage == checked && checked == packed;
    return {world == view ? world : -1, reference_agrees ? registry : -1, std::nullopt};
}

template <Fill KIND>
const Checksums& random_get_sums() {
    return checksums(KIND == Fill::Plain ? "random_get_plain" : "random_get", random_get_checksums<KIND>);
}

template <Fill KIND>
void random_get_bench(benchmark::State& state) {
    report(state, random_get_sums<KIND>(), true);
    const std::vector<std::uint32_t> order = random_order(MILLION);
    QuillonSide side;
    fill(side, KIND, MILLION);
    for (auto _ : state) benchmark::DoNotOptimize(timed([&] { return quillon_random_get(side, order); }));
    state.SetItemsProcessed(state.iterations() * MILLION);
}
// The same gets through a typed view (ComponentView), the counterpart of the pool.
template <Fill KIND>
void view_random_get_bench(benchmark::State& state) {
    report(state, random_get_sums<KIND>(), true);
    const std::vector<std::uint32_t> order = random_order(MILLION);
    QuillonSide side;
    fill(side, KIND, MILLION);
    const quillon_ecs::ComponentView<const Position> positions(side.world);
    for (auto _ : state) benchmark::DoNotOptimize(timed([&] { return view_random_get(side, positions, order); }));
    state.SetItemsProcessed(state.iterations() * MILLION);
}
template <Fill KIND>
void registry_random_get_bench(benchmark::State& state) {
    report(state, random_get_sums<KIND>(), false);
    const std::vector<std::uint32_t> order = random_order(MILLION);
    ReferenceSide side;
    fill(side, KIND, MILLION);
    for (auto _ : state) benchmark::DoNotOptimize(timed([&] { return registry_random_get(side, order); }));
    state.SetItemsProcessed(state.iterations() * MILLION);
}
// The pool's gets: unchecked, checked, or checked against the packed entities (the control).
template <Fill KIND, double (*GETS)(ReferenceSide&, ref::Pool<Position>&, const std::vector<std::uint32_t>&)>
void storage_random_get_bench(benchmark::State& state) {
    report(state, random_get_sums<KIND>(), false);
    const std::vector<std::uint32_t> order = random_order(MILLION);
    ReferenceSide side;
    fill(side, KIND, MILLION);
    ref::Pool<Position>& pool = side.registry.storage<Position>();
    for (auto _ : state) benchmark::DoNotOptimize(timed([&] { return GETS(side, pool, order); }));
    state.SetItemsProcessed(state.iterations() * MILLION);
}

void BM_RandomGet1M_Quillon(benchmark::State& state) { random_get_bench<Fill::Moving>(state); }
void BM_RandomGet1M_QuillonView(benchmark::State& state) { view_random_get_bench<Fill::Moving>(state); }
void BM_RandomGet1M_Reference_Registry(benchmark::State& state) { registry_random_get_bench<Fill::Moving>(state); }
void BM_RandomGet1M_Reference_Storage(benchmark::State& state) {
    storage_random_get_bench<Fill::Moving, storage_random_get>(state);
}
void BM_RandomGet1M_Reference_StorageChecked(benchmark::State& state) {
    storage_random_get_bench<Fill::Moving, storage_random_try_get>(state);
}
void BM_RandomGet1M_Reference_StorageCheckedPacked(benchmark::State& state) {
    storage_random_get_bench<Fill::Moving, storage_random_try_get_by_packed_entity>(state);
}
BENCHMARK(BM_RandomGet1M_Quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_QuillonView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Reference_Registry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Reference_Storage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Reference_StorageChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Reference_StorageCheckedPacked)->Unit(benchmark::kMillisecond);

void BM_RandomGet1M_Plain_Quillon(benchmark::State& state) { random_get_bench<Fill::Plain>(state); }
void BM_RandomGet1M_Plain_QuillonView(benchmark::State& state) { view_random_get_bench<Fill::Plain>(state); }
void BM_RandomGet1M_Plain_Reference_Registry(benchmark::State& state) { registry_random_get_bench<Fill::Plain>(state); }
void BM_RandomGet1M_Plain_Reference_Storage(benchmark::State& state) {
    storage_random_get_bench<Fill::Plain, storage_random_get>(state);
}
void BM_RandomGet1M_Plain_Reference_StorageChecked(benchmark::State& state) {
    storage_random_get_bench<Fill::Plain, storage_random_try_get>(state);
}
void BM_RandomGet1M_Plain_Reference_StorageCheckedPacked(benchmark::State& state) {
    storage_random_get_bench<Fill::Plain, storage_random_try_get_by_packed_entity>(state);
}
BENCHMARK(BM_RandomGet1M_Plain_Quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Plain_QuillonView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Plain_Reference_Registry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Plain_Reference_Storage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Plain_Reference_StorageChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomGet1M_Plain_Reference_StorageCheckedPacked)->Unit(benchmark::kMillisecond);

}  // namespace
