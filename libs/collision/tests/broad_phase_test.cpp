// The collision world's broad phase driven directly, as the world drives it: boxes that
// move, leave their fat boxes, leave the world and come back, against every pair of
// overlapping fat boxes counted one by one.
#include "quillon_collision/detail/broad_phase.hpp"
#include "quillon_collision/world.hpp"

#include <quillon_spatial/tree_query.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

namespace broad_phase = quillon_collision::detail::broad_phase;
using broad_phase::CandidatePair;
using quillon_collision::world::ColliderEntry;
using quillon_ecs::Entity;
using quillon_spatial::tree::Bounds;

// Entries kept as the collision world keeps them: ascending by entity, with a slot table
// written after every change of layout and a compact table of query steps. An update
// moves and adds boxes in ascending entity order, then removes, then updates the pairs.
class Entries {
public:
    Entries() : tree_(broad_phase::Tree::create(Bounds{-64, -64, 64, 64}).value()) {}

    struct Arrival {
        Entity entity;
        Bounds box;
    };

    // One update: `moved` holds the new box of each entry (by position) or nothing;
    // `arrivals` are new entities, `leaving` positions of entries that go.
    void update(const std::vector<std::optional<Bounds>>& moved, std::vector<Arrival> arrivals,
                const std::vector<std::size_t>& leaving) {
        ++step_;
        std::sort(arrivals.begin(), arrivals.end(),
                  [](const Arrival& a, const Arrival& b) { return a.entity < b.entity; });
        std::vector<std::pair<Entity, ColliderEntry>> fresh;
        std::size_t next = 0;
        const auto arrive_before = [&](const Entity* limit) {
            for (; next < arrivals.size() && (limit == nullptr || arrivals[next].entity < *limit); ++next) {
                const Arrival& arrival = arrivals[next];
                ColliderEntry entry;
                entry.bounds = arrival.box;
                const std::optional<broad_phase::Placed> placed =
                    broad_phase::insert_box(tree_, arrival.entity, arrival.box);
                ASSERT_TRUE(placed.has_value());
                entry.fat_bounds = placed->fat_bounds;
                entry.query_step = step_;
                pairs_.requery(tree_, entry.fat_bounds, placed->node, entry.candidates);
                fresh.emplace_back(arrival.entity, std::move(entry));
            }
        };
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            arrive_before(&keys_[i]);
            if (!moved[i]) continue;
            ColliderEntry& entry = entries_[i];
            entry.bounds = *moved[i];
            if (entry.fat_bounds.contains(entry.bounds)) continue;
            const std::optional<broad_phase::Placed> placed = broad_phase::move_box(tree_, keys_[i], entry.bounds);
            ASSERT_TRUE(placed.has_value());
            ASSERT_TRUE(placed->fat_bounds.contains(entry.bounds));
            entry.fat_bounds = placed->fat_bounds;
            entry.query_step = step_;
            pairs_.requery(tree_, entry.fat_bounds, placed->node, entry.candidates);
            ++requeried_;
        }
        arrive_before(nullptr);
        for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
            ASSERT_TRUE(quillon_spatial::tree::quadtree_remove(tree_, keys_[*it]).has_value());
            keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(*it));
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        for (auto& [entity, entry] : fresh) {
            const auto at = std::lower_bound(keys_.begin(), keys_.end(), entity) - keys_.begin();
            keys_.insert(keys_.begin() + at, entity);
            entries_.insert(entries_.begin() + at, std::move(entry));
        }
        if (!fresh.empty() || !leaving.empty()) {
            pairs_.recollect();
            for (std::size_t i = 0; i < keys_.size(); ++i) {
                const std::uint32_t slot = keys_[i].index();
                if (slot >= slots_.size()) slots_.resize(slot + 1, 0xFFFF'FFFFu);
                slots_[slot] = static_cast<std::uint32_t>(i);
            }
        }
        query_steps_.resize(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) query_steps_[i] = entries_[i].query_step;
        pairs_.update({keys_, entries_, query_steps_, slots_}, step_);
    }

    // Every pair of entries whose fat boxes overlap (edges included), by position, ascending.
    std::vector<CandidatePair> overlapping_fat_boxes() const {
        std::vector<CandidatePair> out;
        for (std::uint32_t i = 0; i < entries_.size(); ++i) {
            for (std::uint32_t j = i + 1; j < entries_.size(); ++j) {
                if (entries_[i].fat_bounds.overlaps(entries_[j].fat_bounds)) out.push_back({i, j});
            }
        }
        return out;
    }

    std::vector<CandidatePair> pairs() const { return {pairs_.pairs().begin(), pairs_.pairs().end()}; }
    const std::vector<Entity>& keys() const { return keys_; }
    const std::vector<ColliderEntry>& entries() const { return entries_; }
    std::size_t requeried() const { return requeried_; }

private:
    broad_phase::Tree tree_;
    std::vector<Entity> keys_;
    std::vector<ColliderEntry> entries_;
    std::vector<std::uint64_t> query_steps_;
    std::vector<std::uint32_t> slots_;
    broad_phase::PairList pairs_;
    std::uint64_t step_ = 0;
    std::size_t requeried_ = 0;
};

Bounds box_at(double x, double y, double half_w, double half_h) {
    return Bounds{x - half_w, y - half_h, x + half_w, y + half_h};
}

std::string describe(const std::vector<CandidatePair>& pairs) {
    std::string out;
    for (const CandidatePair& pair : pairs)
        out += "(" + std::to_string(pair.first) + "," + std::to_string(pair.second) + ")";
    return out;
}

// Random boxes in a crowded square, moved by a step of their own each update; some
// leave, some come back (the same entity, or its slot under a new generation), some are
// new.
struct Scene {
    const char* name;
    int boxes;
    int updates;
    double area;          // the side of the square they live in
    double step;          // the largest move per update on each axis
    double leave;         // the chance an entry leaves in an update
    double come_back;     // the chance a gone entity comes back in an update
    bool new_generation;  // a box that comes back is the next generation of its slot
};

TEST(BroadPhase, ThePairsAreEveryPairOfOverlappingFatBoxesThroughMovesRemovalsAndReturns) {
    const Scene scenes[] = {
        {"still", 60, 10, 20, 0.0, 0.0, 0.0, false},
        {"creeping inside fat boxes", 80, 40, 24, 0.002, 0.0, 0.0, false},
        {"drifting out of fat boxes", 80, 60, 24, 0.4, 0.0, 0.0, false},
        {"jumping every update", 60, 40, 16, 6.0, 0.0, 0.0, false},
        {"leaving and coming back", 80, 60, 24, 0.4, 0.05, 0.3, false},
        {"coming back as new generations", 80, 60, 24, 0.4, 0.05, 0.3, true},
        {"crowded and shaken", 120, 40, 12, 1.0, 0.02, 0.5, true},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        std::mt19937 random(1234);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const auto place = [&] {
            return box_at(scene.area * unit(random), scene.area * unit(random), 0.2 + unit(random), 0.2 + unit(random));
        };
        Entries entries;
        std::vector<Entries::Arrival> first;
        for (int i = 0; i < scene.boxes; ++i) {
            first.push_back({Entity::from_parts(static_cast<std::uint32_t>(i), 0), place()});
        }
        std::vector<Entity> gone;
        entries.update({}, first, {});
        std::size_t parted = 0;
        std::size_t overlapping_boxes = 0;
        std::vector<CandidatePair> before;
        std::vector<Entity> before_keys;
        for (int update = 0; update <= scene.updates; ++update) {
            SCOPED_TRACE("update " + std::to_string(update));
            const std::vector<CandidatePair> expected = entries.overlapping_fat_boxes();
            const std::vector<CandidatePair> pairs = entries.pairs();
            ASSERT_EQ(pairs, expected) << "kept " << describe(pairs) << "\nexpected " << describe(expected);
            // Every pair of overlapping boxes is among them (a fat box holds its box).
            for (std::uint32_t i = 0; i < entries.entries().size(); ++i) {
                for (std::uint32_t j = i + 1; j < entries.entries().size(); ++j) {
                    if (!entries.entries()[i].bounds.overlaps(entries.entries()[j].bounds)) continue;
                    ++overlapping_boxes;
                    ASSERT_TRUE(std::binary_search(pairs.begin(), pairs.end(), CandidatePair{i, j}));
                }
            }
            // Pairs of the last update whose entities stay but that are no longer kept.
            for (const CandidatePair& pair : before) {
                const auto find = [&](Entity e) {
                    const auto it = std::lower_bound(entries.keys().begin(), entries.keys().end(), e);
                    return it != entries.keys().end() && *it == e
                               ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(it - entries.keys().begin()))
                               : std::nullopt;
                };
                const auto a = find(before_keys[pair.first]);
                const auto b = find(before_keys[pair.second]);
                if (a && b && !std::binary_search(pairs.begin(), pairs.end(), CandidatePair{*a, *b})) ++parted;
            }
            before = pairs;
            before_keys = entries.keys();
            if (update == scene.updates) break;

            std::vector<std::optional<Bounds>> moved(entries.entries().size());
            for (std::size_t i = 0; i < moved.size(); ++i) {
                if (scene.step == 0.0) continue;
                const Bounds& box = entries.entries()[i].bounds;
                const double dx = scene.step * (2.0 * unit(random) - 1.0);
                const double dy = scene.step * (2.0 * unit(random) - 1.0);
                moved[i] = Bounds{box.min_x + dx, box.min_y + dy, box.max_x + dx, box.max_y + dy};
            }
            std::vector<std::size_t> leaving;
            for (std::size_t i = 0; i < moved.size(); ++i) {
                if (unit(random) < scene.leave) leaving.push_back(i);
            }
            std::vector<Entries::Arrival> arrivals;
            std::vector<Entity> still_gone;
            for (const Entity e : gone) {
                if (unit(random) < scene.come_back) {
                    const Entity back = scene.new_generation ? Entity::from_parts(e.index(), e.generation() + 1) : e;
                    arrivals.push_back({back, place()});
                } else {
                    still_gone.push_back(e);
                }
            }
            gone = std::move(still_gone);
            for (const std::size_t i : leaving) gone.push_back(entries.keys()[i]);
            entries.update(moved, arrivals, leaving);
        }
        // Each scene does what its name says.
        EXPECT_GT(overlapping_boxes, 0u);
        // A fat box reaches at least 0.2 beyond its box on every side.
        if (scene.step * scene.updates < 0.2) {
            EXPECT_EQ(entries.requeried(), 0u);
        } else {
            EXPECT_GT(entries.requeried(), 0u);
            EXPECT_GT(parted, 0u);
        }
    }
}

TEST(BroadPhase, ABoxMovesToItsNewFatBoxOrTheTreeStaysAsItWas) {
    const Entity a = Entity::from_parts(1, 0);
    const Entity b = Entity::from_parts(2, 0);
    const Bounds box{0, 0, 2, 1};
    const Bounds fat = quillon_collision::world::fat_bounds_of(box).value();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto tree_with_a = [&] {
        broad_phase::Tree tree = broad_phase::Tree::create(Bounds{-64, -64, 64, 64}).value();
        EXPECT_EQ(broad_phase::insert_box(tree, a, box), (broad_phase::Placed{fat, 0}));
        return tree;
    };
    {
        // The tree holds the entity already, or the fat box is not finite: refused, the
        // tree unchanged.
        broad_phase::Tree tree = tree_with_a();
        EXPECT_EQ(broad_phase::insert_box(tree, a, Bounds{10, 10, 11, 11}), std::nullopt);
        EXPECT_EQ(broad_phase::insert_box(tree, b, Bounds{0, 0, inf, 1}), std::nullopt);
        EXPECT_FALSE(tree.locations.contains(b));
        EXPECT_EQ(quillon_spatial::tree::quadtree_remove(tree, a), fat);
    }
    struct Case {
        const char* name;
        Entity entity;
        Bounds box;
        bool moves;
    };
    const Case cases[] = {
        {"a hair out", a, Bounds{fat.min_x, fat.min_y, std::nextafter(fat.max_x, inf), fat.max_y}, true},
        {"far away", a, Bounds{40, 40, 42, 41}, true},
        {"outside the tree's region", a, Bounds{100, 0, 102, 1}, true},
        {"not finite", a, Bounds{0, 0, inf, 1}, false},
        {"not in the tree", b, Bounds{20, 20, 21, 21}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        broad_phase::Tree tree = tree_with_a();
        const std::optional<broad_phase::Placed> moved = broad_phase::move_box(tree, c.entity, c.box);
        const Bounds expected = c.moves ? quillon_collision::world::fat_bounds_of(c.box).value() : fat;
        // A move names the node that holds the entity afterwards.
        EXPECT_EQ(moved, c.moves ? std::optional(broad_phase::Placed{expected, tree.locations.at(a)}) : std::nullopt);
        // The tree holds the fat box it was given, and nothing else.
        EXPECT_FALSE(tree.locations.contains(b));
        EXPECT_EQ(quillon_spatial::tree::quadtree_remove(tree, a), expected);
    }
}

TEST(BroadPhase, APositionIsFoundThroughAStaleSlotTableAndAnOldGenerationIsNot) {
    const std::vector<Entity> keys{Entity::from_parts(7, 0), Entity::from_parts(5, 0), Entity::from_parts(3, 1)};
    ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Slots 5 and 7 as they were before the entries changed places; slot 3 as it is.
    const std::vector<std::uint32_t> slots{9, 9, 9, 2, 9, 0, 9, 1};
    struct Case {
        Entity entity;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {keys[0], 0},
        {keys[1], 1},
        {keys[2], 2},
        {Entity::from_parts(3, 0), std::nullopt},   // an older generation of a slot that has an entry
        {Entity::from_parts(12, 0), std::nullopt},  // beyond the table
    };
    for (const Case& c : cases) {
        EXPECT_EQ(broad_phase::position_of(keys, slots, c.entity), c.expected) << c.entity.to_bits();
    }
}

TEST(BroadPhase, PairsSortAscendingByComparisonsOrByCountingPasses) {
    // Distinct pairs in random order, few and many, among few and many positions: below
    // and above the sizes where the sort changes ways, the room reused from case to case.
    struct Case {
        std::size_t count;
        std::uint32_t bound;
    };
    const Case cases[] = {{0, 10},   {1, 10},      {63, 20},     {64, 20},      {64, 1000},
                          {65, 512}, {2000, 1001}, {5000, 5000}, {5000, 70000}, {20000, 300}};
    std::mt19937 random(29);
    broad_phase::PairSortRoom room;
    for (const Case& c : cases) {
        std::vector<CandidatePair> pairs;
        std::unordered_set<std::uint64_t> seen;
        std::uniform_int_distribution<std::uint32_t> position(0, c.bound - 1);
        while (pairs.size() < c.count) {
            const std::uint32_t a = position(random);
            const std::uint32_t b = position(random);
            if (a == b) continue;
            const CandidatePair pair{std::min(a, b), std::max(a, b)};
            const std::uint64_t key = (std::uint64_t{pair.first} << 32) | pair.second;
            if (!seen.insert(key).second) continue;
            pairs.push_back(pair);
        }
        std::vector<CandidatePair> expected = pairs;
        std::sort(expected.begin(), expected.end());
        broad_phase::sort_pairs(pairs, c.bound, room);
        EXPECT_EQ(pairs, expected) << c.count << " pairs below " << c.bound;
    }
}

}  // namespace
