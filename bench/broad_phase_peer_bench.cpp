// The broad phase of the collision world beside Box2D 2.4's dynamic tree (its
// `b2BroadPhase`, Debian's libbox2d-dev), in one binary, on the same boxes, in turns step
// by step:
//
//   drifting/10000  10,000 boxes of sides 0.5 to 2 over a 1,000 × 1,000 area, each
//                   drifting 0.05 a step in a direction of its own, one in 997 jumping to
//                   a new place each step (as bench_collision's moving colliders)
//   resting/10000   the same boxes, none moving
//   pile/N          1,000 or 4,000 unit boxes in a grid of 25 rows that overlap their
//                   neighbours by 0.005 (a settled pile), each stirred up to 0.001 either
//                   way every step
//   swaying/N       the same pile with each row swaying sideways, up to 0.4 either way
//                   and a little behind the row below (a shaken pile): rows slide over
//                   each other, and every box leaves its fat box from time to time
//
// A step moves every box, then brings each side's pairs up to date:
//   - the engine as its collision world does it, through the world's own broad phase
//     (quillon_collision/detail/broad_phase.hpp): a box that leaves its fat box moves in
//     the quadtree and queries it with its new fat box for a sorted candidate list, and the
//     pair list (kept in pair order) drops the pairs of the boxes queried in this step and
//     collects theirs again from the newer of the two lists; the entries are the world's own
//     `ColliderEntry` (their world shapes unused), found through a slot table, with their
//     query steps in a compact table, as the world keeps them.
//   - Box2D as its world does it: `MoveProxy` with the box swept from its last place and
//     the displacement of its centre (a jump is a teleport, `SetTransform`'s unswept box and
//     no displacement), `UpdatePairs` (a query of the tree with each moved proxy's fat box,
//     pairs of two moved proxies reported once) into pairs kept as its contact manager
//     keeps contacts (a new pair is looked for in the list of one proxy's pairs first, pairs
//     are linked into one list and into both proxies' lists), and the pairs whose fat boxes
//     have parted dropped (its contact manager's `TestOverlap` pass over every pair).
// Each side then holds every pair of overlapping fat boxes. Before timing, a short run
// checks at every step that the pairs whose boxes overlap (edges included) are the same
// on both sides and the same as a sweep over all the boxes finds, and that each side keeps
// exactly the pairs of its overlapping fat boxes (a sweep over those).
//
// What differs: the engine's fat box grows each side by a quarter of its extent plus 0.1,
// Box2D's by its `b2_aabbExtension` (0.1) plus four times the step's displacement; the
// engine's boxes are doubles, Box2D's floats (every box here is a float box, so both hold
// the same boxes); Box2D's polygon skin is left off, both are given the same tight box.
//
// Each step of each side is timed with the thread's CPU clock, the two sides in turns and
// taking turns to go first. Counters: `q_us` and `b2_us` per step, `ratio` the engine's over
// Box2D's, `q_pairs` and `b2_pairs` the fat pairs each holds at the end, `overlaps` the
// pairs of overlapping boxes, `steps` the timed steps (an iteration is 20 steps, after 100
// untimed ones; bench/broad_phase_instruction_counts divides by them).

#include <quillon_base/panic.hpp>
#include <quillon_collision/detail/broad_phase.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_ecs/entity.hpp>

#include "index_hash.hpp"

#include <box2d/b2_broad_phase.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_common.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using quillon_ecs::Entity;
using quillon_spatial::tree::Bounds;
namespace broad_phase = quillon_collision::detail::broad_phase;

// ---- the workloads, the same floats for both sides ------------------------------------------

struct Box {
    float min_x, min_y, max_x, max_y;
};

float hashed(std::uint32_t index, std::uint32_t stream) { return quillon_bench::hashed_unit(index, stream); }

Box box_at(float x, float y, float half_w, float half_h) { return {x - half_w, y - half_h, x + half_w, y + half_h}; }

enum class Kind { Drifting, Resting, Pile, Swaying };

// The boxes of one workload at each step. `advance` writes the next step's boxes and marks
// the ones that jumped (moved without sweeping).
class Workload {
public:
    Workload(Kind kind, int count) : kind_(kind) {
        const auto n = static_cast<std::size_t>(count);
        centre_.resize(n);
        half_.resize(n);
        drift_.resize(n);
        jumped_.assign(n, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (kind == Kind::Pile || kind == Kind::Swaying) {
                const std::uint32_t columns = n / 25;
                constexpr float SPACING = 0.995f;  // overlapping by 0.005
                centre_[i] = {SPACING * static_cast<float>(i % columns),
                              0.5f + SPACING * static_cast<float>(i / columns)};
                half_[i] = {0.5f, 0.5f};
            } else {
                centre_[i] = {1000.0f * hashed(i, 0), 1000.0f * hashed(i, 1)};
                half_[i] = {0.25f + 0.75f * hashed(i, 2), 0.25f + 0.75f * hashed(i, 3)};
                const float angle = static_cast<float>(i) * 0.618f;
                drift_[i] = {0.05f * std::cos(angle), 0.05f * std::sin(angle)};
            }
        }
        boxes_.resize(n);
        place();
    }

    std::span<const Box> boxes() const { return boxes_; }
    std::span<const std::uint8_t> jumped() const { return jumped_; }

    void advance() {
        ++step_;
        for (std::uint32_t i = 0; i < centre_.size(); ++i) {
            jumped_[i] = 0;
            if (kind_ == Kind::Drifting) {
                if ((i + step_) % 997 == 0) {
                    centre_[i] = {1000.0f * hashed(i, 2 * step_ + 4), 1000.0f * hashed(i, 2 * step_ + 5)};
                    jumped_[i] = 1;
                } else {
                    centre_[i].first += drift_[i].first;
                    centre_[i].second += drift_[i].second;
                }
            }
        }
        place();
    }

private:
    void place() {
        for (std::uint32_t i = 0; i < centre_.size(); ++i) {
            float x = centre_[i].first;
            float y = centre_[i].second;
            if (kind_ == Kind::Pile) {
                x += 0.002f * (hashed(i, 2 * step_ + 10) - 0.5f);
                y += 0.002f * (hashed(i, 2 * step_ + 11) - 0.5f);
            } else if (kind_ == Kind::Swaying) {
                const auto row = static_cast<float>(i / (centre_.size() / 25));
                x += 0.4f * std::sin(0.05f * static_cast<float>(step_) - 0.3f * row);
            }
            boxes_[i] = box_at(x, y, half_[i].first, half_[i].second);
        }
    }

    Kind kind_;
    std::uint32_t step_ = 0;
    std::vector<std::pair<float, float>> centre_;
    std::vector<std::pair<float, float>> half_;
    std::vector<std::pair<float, float>> drift_;
    std::vector<Box> boxes_;
    std::vector<std::uint8_t> jumped_;
};

using IndexPair = std::pair<std::uint32_t, std::uint32_t>;

// ---- the engine's broad phase, as the collision world keeps it --------------------------------

class EngineBroadPhase {
public:
    // Entries in ascending entity order: box `i` is the entity of slot `count - 1 - i`
    // (among one generation, the higher slot is the smaller entity).
    explicit EngineBroadPhase(std::span<const Box> boxes)
        : tree_(broad_phase::Tree::create(quillon_collision::world::DEFAULT_WORLD_BOUNDS).value()) {
        const auto n = static_cast<std::uint32_t>(boxes.size());
        entries_.resize(n);
        query_steps_.assign(n, 0);
        slots_.resize(n);
        keys_.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            keys_.push_back(Entity::from_parts(n - 1 - i, 0));
            slots_[n - 1 - i] = i;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            Entry& entry = entries_[i];
            entry.bounds = bounds_of(boxes[i]);
            const std::optional<broad_phase::Placed> placed = broad_phase::insert_box(tree_, keys_[i], entry.bounds);
            if (!placed) quillon::panic("a workload box has no fat box");
            entry.fat_bounds = placed->fat_bounds;
            entry.query_step = step_;
            query_steps_[i] = step_;
            pairs_.requery(tree_, entry.fat_bounds, placed->node, entry.candidates);
        }
        pairs_.update(entries(), step_);
    }

    __attribute__((noinline)) void step(std::span<const Box> boxes) {
        ++step_;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Entry& entry = entries_[i];
            entry.bounds = bounds_of(boxes[i]);
            if (entry.fat_bounds.contains(entry.bounds)) continue;
            const std::optional<broad_phase::Placed> moved = broad_phase::move_box(tree_, keys_[i], entry.bounds);
            if (!moved) quillon::panic("a workload box has no fat box");
            entry.fat_bounds = moved->fat_bounds;
            entry.query_step = step_;
            query_steps_[i] = step_;
            pairs_.requery(tree_, entry.fat_bounds, moved->node, entry.candidates);
        }
        pairs_.update(entries(), step_);
    }

    // The pairs whose boxes overlap, by box index, sorted.
    std::vector<IndexPair> overlapping() const {
        std::vector<IndexPair> out;
        for (const IndexPair& pair : kept_pairs()) {
            if (entries_[pair.first].bounds.overlaps(entries_[pair.second].bounds)) out.push_back(pair);
        }
        return out;
    }

    std::size_t pair_count() const { return pairs_.pairs().size(); }
    // Every pair it keeps, sorted, and the fat boxes those should be the overlaps of.
    std::vector<IndexPair> kept_pairs() const {
        std::vector<IndexPair> out;
        for (const broad_phase::CandidatePair& pair : pairs_.pairs()) out.emplace_back(pair.first, pair.second);
        return out;
    }
    std::vector<Bounds> fat_boxes() const {
        std::vector<Bounds> out;
        for (const Entry& entry : entries_) out.push_back(entry.fat_bounds);
        return out;
    }

private:
    using Entry = quillon_collision::world::ColliderEntry;

    static Bounds bounds_of(const Box& b) { return Bounds{b.min_x, b.min_y, b.max_x, b.max_y}; }

    broad_phase::Entries entries() const { return {keys_, entries_, query_steps_, slots_}; }

    broad_phase::Tree tree_;
    std::vector<Entity> keys_;
    std::vector<std::uint32_t> slots_;
    std::vector<Entry> entries_;
    std::vector<std::uint64_t> query_steps_;
    broad_phase::PairList pairs_;
    std::uint64_t step_ = 0;
};

// ---- Box2D's broad phase, as its world uses it ------------------------------------------------

class Box2dBroadPhase {
public:
    explicit Box2dBroadPhase(std::span<const Box> boxes) {
        proxies_.reserve(boxes.size());
        boxes_.reserve(boxes.size());
        edge_heads_.assign(boxes.size(), NONE);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const b2AABB aabb = aabb_of(boxes[i]);
            boxes_.push_back(aabb);
            proxies_.push_back(broad_phase_.CreateProxy(aabb, user_data(i)));
        }
        broad_phase_.UpdatePairs(this);
    }

    __attribute__((noinline)) void step(std::span<const Box> boxes, std::span<const std::uint8_t> jumped) {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const b2AABB next = aabb_of(boxes[i]);
            if (jumped[i] != 0) {
                broad_phase_.MoveProxy(proxies_[i], next, b2Vec2_zero);
            } else {
                b2AABB swept;
                swept.Combine(boxes_[i], next);
                broad_phase_.MoveProxy(proxies_[i], swept, next.GetCenter() - boxes_[i].GetCenter());
            }
            boxes_[i] = next;
        }
        broad_phase_.UpdatePairs(this);
        for (std::int32_t p = head_; p != NONE;) {
            const Pair& pair = pairs_[static_cast<std::size_t>(p)];
            const std::int32_t next = pair.next;
            if (!broad_phase_.TestOverlap(proxies_[pair.a], proxies_[pair.b])) destroy(p);
            p = next;
        }
    }

    // Called by `UpdatePairs` for each pair it finds.
    void AddPair(void* user_a, void* user_b) {
        const auto a = index_of(user_a);
        const auto b = index_of(user_b);
        if (a == b) return;
        for (std::int32_t e = edge_heads_[b]; e != NONE; e = edge(e).next) {
            if (edge(e).other == a) return;
        }
        std::int32_t p;
        if (free_.empty()) {
            p = static_cast<std::int32_t>(pairs_.size());
            pairs_.emplace_back();
        } else {
            p = free_.back();
            free_.pop_back();
        }
        Pair& pair = pairs_[static_cast<std::size_t>(p)];
        pair.a = a;
        pair.b = b;
        pair.prev = NONE;
        pair.next = head_;
        if (head_ != NONE) pairs_[static_cast<std::size_t>(head_)].prev = p;
        head_ = p;
        link(2 * p, a, b);
        link(2 * p + 1, b, a);
        ++count_;
    }

    std::vector<IndexPair> overlapping() const {
        std::vector<IndexPair> out;
        for (std::int32_t p = head_; p != NONE; p = pairs_[static_cast<std::size_t>(p)].next) {
            const Pair& pair = pairs_[static_cast<std::size_t>(p)];
            if (b2TestOverlap(boxes_[pair.a], boxes_[pair.b])) out.push_back(std::minmax(pair.a, pair.b));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::size_t pair_count() const { return count_; }
    std::vector<IndexPair> kept_pairs() const {
        std::vector<IndexPair> out;
        for (std::int32_t p = head_; p != NONE; p = pairs_[static_cast<std::size_t>(p)].next) {
            out.push_back(std::minmax(pairs_[static_cast<std::size_t>(p)].a, pairs_[static_cast<std::size_t>(p)].b));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<Box> fat_boxes() const {
        std::vector<Box> out;
        for (const std::int32_t proxy : proxies_) {
            const b2AABB& fat = broad_phase_.GetFatAABB(proxy);
            out.push_back({fat.lowerBound.x, fat.lowerBound.y, fat.upperBound.x, fat.upperBound.y});
        }
        return out;
    }

private:
    static constexpr std::int32_t NONE = -1;

    // One side of a pair, in the list of the proxy it belongs to.
    struct Edge {
        std::uint32_t other = 0;
        std::int32_t prev = NONE;
        std::int32_t next = NONE;
    };
    struct Pair {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::int32_t prev = NONE;
        std::int32_t next = NONE;
        Edge edges[2];  // in a's list, then in b's
    };

    static b2AABB aabb_of(const Box& b) {
        b2AABB aabb;
        aabb.lowerBound.Set(b.min_x, b.min_y);
        aabb.upperBound.Set(b.max_x, b.max_y);
        return aabb;
    }
    static void* user_data(std::size_t i) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(i) + 1); }
    static std::uint32_t index_of(void* data) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data) - 1);
    }

    Edge& edge(std::int32_t e) {
        return pairs_[static_cast<std::size_t>(e / 2)].edges[static_cast<std::size_t>(e % 2)];
    }

    // Puts edge `e` (of a pair of `owner` and `other`) at the front of `owner`'s list.
    void link(std::int32_t e, std::uint32_t owner, std::uint32_t other) {
        Edge& added = edge(e);
        added.other = other;
        added.prev = NONE;
        added.next = edge_heads_[owner];
        if (added.next != NONE) edge(added.next).prev = e;
        edge_heads_[owner] = e;
    }
    void unlink(std::int32_t e, std::uint32_t owner) {
        const Edge removed = edge(e);
        if (removed.prev != NONE) edge(removed.prev).next = removed.next;
        if (removed.next != NONE) edge(removed.next).prev = removed.prev;
        if (edge_heads_[owner] == e) edge_heads_[owner] = removed.next;
    }
    void destroy(std::int32_t p) {
        const Pair pair = pairs_[static_cast<std::size_t>(p)];
        if (pair.prev != NONE) pairs_[static_cast<std::size_t>(pair.prev)].next = pair.next;
        if (pair.next != NONE) pairs_[static_cast<std::size_t>(pair.next)].prev = pair.prev;
        if (head_ == p) head_ = pair.next;
        unlink(2 * p, pair.a);
        unlink(2 * p + 1, pair.b);
        free_.push_back(p);
        --count_;
    }

    b2BroadPhase broad_phase_;
    std::vector<std::int32_t> proxies_;
    std::vector<b2AABB> boxes_;
    std::vector<Pair> pairs_;
    std::vector<std::int32_t> free_;
    std::vector<std::int32_t> edge_heads_;
    std::int32_t head_ = NONE;
    std::size_t count_ = 0;
};

// ---- the check and the timing --------------------------------------------------------------

// Every pair of boxes that overlap (edges included), by a sweep along x, sorted.
template <typename BoxType>
std::vector<IndexPair> overlapping_by_sweep(std::span<const BoxType> boxes) {
    std::vector<std::uint32_t> order(boxes.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return boxes[a].min_x < boxes[b].min_x; });
    std::vector<IndexPair> out;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const BoxType& a = boxes[order[k]];
        for (std::size_t j = k + 1; j < order.size() && boxes[order[j]].min_x <= a.max_x; ++j) {
            const BoxType& b = boxes[order[j]];
            if (a.min_y <= b.max_y && b.min_y <= a.max_y) out.push_back(std::minmax(order[k], order[j]));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

template <typename BoxType>
std::vector<IndexPair> overlapping_by_sweep(const std::vector<BoxType>& boxes) {
    return overlapping_by_sweep(std::span<const BoxType>(boxes));
}

constexpr int CHECKED_STEPS = 20;

// Steps fresh sides through the workload's first steps and checks at each that both find
// the sweep's overlapping boxes and that each keeps exactly the pairs of its overlapping
// fat boxes; the first fault found, or nothing.
std::optional<std::string> check_sides(Kind kind, int count) {
    Workload workload(kind, count);
    EngineBroadPhase engine(workload.boxes());
    Box2dBroadPhase box2d(workload.boxes());
    for (int step = 0; step <= CHECKED_STEPS; ++step) {
        if (step > 0) {
            workload.advance();
            engine.step(workload.boxes());
            box2d.step(workload.boxes(), workload.jumped());
        }
        const std::string at = " at step " + std::to_string(step);
        const std::vector<IndexPair> expected = overlapping_by_sweep(workload.boxes());
        if (engine.overlapping() != expected) return "the engine's overlapping boxes differ from the sweep's" + at;
        if (box2d.overlapping() != expected) return "Box2D's overlapping boxes differ from the sweep's" + at;
        if (engine.kept_pairs() != overlapping_by_sweep(engine.fat_boxes())) {
            return "the engine keeps other pairs than its overlapping fat boxes" + at;
        }
        if (box2d.kept_pairs() != overlapping_by_sweep(box2d.fat_boxes())) {
            return "Box2D keeps other pairs than its overlapping fat boxes" + at;
        }
    }
    return std::nullopt;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The steps of one benchmark iteration, and the untimed steps that lead up to the timed
// ones (past the first steps, in which every box still sits in the fat box it started in).
constexpr int STEPS_PER_ITERATION = 20;
constexpr int WARM_STEPS = 100;

// The timed steps, apart so that callgrind can count them alone.
__attribute__((noinline)) void timed_engine_step(EngineBroadPhase& engine, const Workload& workload) {
    engine.step(workload.boxes());
}
__attribute__((noinline)) void timed_box2d_step(Box2dBroadPhase& box2d, const Workload& workload) {
    box2d.step(workload.boxes(), workload.jumped());
}

void BM_BroadPhase(benchmark::State& state, Kind kind) {
    const auto count = static_cast<int>(state.range(0));
    if (const std::optional<std::string> fault = check_sides(kind, count)) {
        state.SkipWithError(fault->c_str());
        return;
    }
    Workload workload(kind, count);
    EngineBroadPhase engine(workload.boxes());
    Box2dBroadPhase box2d(workload.boxes());
    for (int step = 0; step < WARM_STEPS; ++step) {
        workload.advance();
        engine.step(workload.boxes());
        box2d.step(workload.boxes(), workload.jumped());
    }
    double engine_seconds = 0.0;
    double box2d_seconds = 0.0;
    std::uint64_t steps = 0;
    for (auto _ : state) {
        for (int step = 0; step < STEPS_PER_ITERATION; ++step) {
            workload.advance();
            const bool engine_first = steps % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                const double start = thread_seconds();
                if ((turn == 0) == engine_first) {
                    timed_engine_step(engine, workload);
                    engine_seconds += thread_seconds() - start;
                } else {
                    timed_box2d_step(box2d, workload);
                    box2d_seconds += thread_seconds() - start;
                }
            }
            ++steps;
        }
    }
    const double per_step = 1e6 / static_cast<double>(std::max<std::uint64_t>(steps, 1));
    state.counters["q_us"] = engine_seconds * per_step;
    state.counters["b2_us"] = box2d_seconds * per_step;
    state.counters["ratio"] = box2d_seconds > 0.0 ? engine_seconds / box2d_seconds : 0.0;
    state.counters["q_pairs"] = static_cast<double>(engine.pair_count());
    state.counters["b2_pairs"] = static_cast<double>(box2d.pair_count());
    state.counters["overlaps"] = static_cast<double>(engine.overlapping().size());
    state.counters["steps"] = static_cast<double>(steps);
}

BENCHMARK_CAPTURE(BM_BroadPhase, drifting, Kind::Drifting)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BroadPhase, resting, Kind::Resting)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BroadPhase, pile, Kind::Pile)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BroadPhase, swaying, Kind::Swaying)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond);

}  // namespace
