/*
 * Enlarges entity boxes before they enter a quadtree, and keeps a sorted list of candidate pairs,
 * each naming two entries by their positions in the key array. Requeries come first in a step:
 * they refill an entry's candidates and raise a flag. The update then turns candidate lists into
 * pairs, from scratch or only around the entries queried in that step.
 */
#include "quillon_collision/detail/broad_phase.hpp"

#include "quillon_collision/world.hpp"

#include <quillon_spatial/tree_query.hpp>

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace quillon_collision {

namespace world {

std::optional<Bounds> fat_bounds_of(const Bounds& bounds) {
    // A box 2 wide gets 2 * 0.25 + 0.1 = 0.6 on each side, so 0 to 2 becomes -0.6 to 2.6; the 0.1
    // leaves a margin even at zero width.
    const double margin_x = (bounds.max_x - bounds.min_x) * 0.25 + 0.1;
    const double margin_y = (bounds.max_y - bounds.min_y) * 0.25 + 0.1;
    const Bounds fat{bounds.min_x - margin_x, bounds.min_y - margin_y, bounds.max_x + margin_x,
                     bounds.max_y + margin_y};
    if (!fat.is_valid()) return std::nullopt;
    return fat;
}

}  // namespace world

namespace detail::broad_phase {

namespace tree = quillon_spatial::tree;

std::optional<Placed> move_box(Tree& tree, Entity entity, const Bounds& box) {
    const std::optional<Bounds> fat = world::fat_bounds_of(box);
    if (!fat) return std::nullopt;
    const std::uint32_t node = tree::quadtree_move(tree, entity, *fat);
    if (node == tree::NO_NODE) return std::nullopt;
    return Placed{*fat, node};
}

std::optional<Placed> insert_box(Tree& tree, Entity entity, const Bounds& box) {
    const std::optional<Bounds> fat = world::fat_bounds_of(box);
    if (!fat || tree.locations.contains(entity)) return std::nullopt;
    return Placed{*fat, tree::quadtree_insert(tree, entity, *fat)};
}

// The keys must be ascending for the binary search, which stops at the first key not below
// `entity`, hence the equality test.
std::optional<std::size_t> search_position(std::span<const Entity> keys, Entity entity) {
    const auto it = std::lower_bound(keys.begin(), keys.end(), entity);
    if (it == keys.end() || *it != entity) return std::nullopt;
    return static_cast<std::size_t>(it - keys.begin());
}

void PairList::requery(const Tree& tree, const Bounds& fat_bounds, std::uint32_t near,
                       std::vector<Entity>& candidates) {
    // One flag serves the whole list; `update` tells which entries were queried by their query
    // step, so that step must be recorded there.
    requeried_ = true;
    candidates.clear();
    tree::quadtree_query_near(tree, near, fat_bounds, candidates);
    std::sort(candidates.begin(), candidates.end());
}

namespace {

// Fewer pairs than this, or fewer than one per `COUNTING_SORT_SPREAD` positions, sort
// faster by comparisons than by counting passes over every position.
constexpr std::size_t COUNTING_SORT_MIN = 64;
constexpr std::size_t COUNTING_SORT_SPREAD = 8;

// Writes `from` into `to` ordered by `digit` (a position below `bound`), keeping the
// order of pairs with equal digits.
template <class Digit>
void counting_pass(std::span<const CandidatePair> from, std::span<CandidatePair> to, std::size_t bound,
                   std::vector<std::uint32_t>& starts, Digit digit) {
    // Counting one slot up makes the running sum give the number of pairs with smaller digits.
    // Digits 2, 0, 2 with bound 3 sum to 0, 1, 1, 3: digit 0 goes to slot 0, the 2s to slots 1 and
    // 2.
    starts.assign(bound + 1, 0);
    for (const CandidatePair& pair : from) ++starts[digit(pair) + 1];
    for (std::size_t d = 1; d <= bound; ++d) starts[d] += starts[d - 1];
    for (const CandidatePair& pair : from) to[starts[digit(pair)]++] = pair;
}

}  // namespace

void sort_pairs(std::vector<CandidatePair>& pairs, std::size_t bound, PairSortRoom& room) {
    if (pairs.size() < COUNTING_SORT_MIN || pairs.size() * COUNTING_SORT_SPREAD < bound) {
        std::sort(pairs.begin(), pairs.end());
        return;
    }
    room.pairs.resize(pairs.size());
    // The less significant position goes first: the second pass keeps its order among equal firsts
    // and brings the result back into `pairs`.
    counting_pass(pairs, room.pairs, bound, room.starts, [](const CandidatePair& p) { return p.second; });
    counting_pass(room.pairs, pairs, bound, room.starts, [](const CandidatePair& p) { return p.first; });
}

namespace {

// The pairs of the entry at position `i` that its list owns: those of its candidates with
// entries of their own whose lists are older, or as old and of a smaller entity.
void collect_pairs_of(const Entries& entries, std::size_t i, std::vector<CandidatePair>& out) {
    const Entity e = entries.keys[i];
    const std::uint64_t mine = entries.query_steps[i];
    for (const Entity c : entries.entries[i].candidates) {
        if (c == e) continue;
        const std::optional<std::size_t> other = position_of(entries.keys, entries.slots, c);
        if (!other) continue;
        const std::uint64_t theirs = entries.query_steps[*other];
        // When two lists name each other, one owns the pair, so it is emitted once: of steps 5 and
        // 3 the entry queried at 5, at equal steps the larger entity.
        if (!(theirs < mine || (theirs == mine && c < e))) continue;
        const auto here = static_cast<std::uint32_t>(i);
        const auto there = static_cast<std::uint32_t>(*other);
        out.push_back(e < c ? CandidatePair{here, there} : CandidatePair{there, here});
    }
}

}  // namespace

void PairList::update(const Entries& entries, std::uint64_t step) {
    const bool requeried = std::exchange(requeried_, false);
    if (!current_) {
        pairs_.clear();
        for (std::size_t i = 0; i < entries.keys.size(); ++i) collect_pairs_of(entries, i, pairs_);
        sort_pairs(pairs_, entries.keys.size(), sort_room_);
        current_ = true;
        return;
    }
    if (!requeried) return;
    const std::span<const std::uint64_t> query_steps = entries.query_steps;
    // Pairs without a requeried entry keep their owner and stay, still in order; the others are
    // collected again below, so the merge meets no pair twice.
    std::erase_if(pairs_, [&](const CandidatePair& pair) {
        return query_steps[pair.first] == step || query_steps[pair.second] == step;
    });
    new_pairs_.clear();
    for (std::size_t i = 0; i < query_steps.size(); ++i) {
        if (query_steps[i] == step) collect_pairs_of(entries, i, new_pairs_);
    }
    sort_pairs(new_pairs_, entries.keys.size(), sort_room_);
    merged_.clear();
    std::merge(pairs_.begin(), pairs_.end(), new_pairs_.begin(), new_pairs_.end(), std::back_inserter(merged_));
    pairs_.swap(merged_);
}

}  // namespace detail::broad_phase

}  // namespace quillon_collision
