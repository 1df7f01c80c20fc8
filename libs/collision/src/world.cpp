#include "quillon_collision/world.hpp"

#include "world_shape_build.hpp"

#include <quillon_spatial/tree_query.hpp>
#include <quillon_tasks/slices.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>

namespace quillon_collision::world {

namespace {

using quillon_core::transform::Transform2d;
using quillon_ecs::World;
namespace tree = quillon_spatial::tree;
namespace broad_phase = detail::broad_phase;

// Whether two shapes' boxes overlap, edges included, once each is grown by `margin`
// (sums in 64-bit floats; the boxes are the shapes' float boxes, held as doubles).
// The four comparisons are all made and joined without branches: which pairs pass follows
// no pattern a branch predictor could learn.
bool within(const Bounds& a, const Bounds& b, double margin) {
    const bool x = (a.max_x + margin >= b.min_x) & (b.max_x + margin >= a.min_x);
    const bool y = (a.max_y + margin >= b.min_y) & (b.max_y + margin >= a.min_y);
    return x & y;
}

Bounds bounds_of(const WorldShape& shape) {
    return Bounds{shape.bounds.min_x, shape.bounds.min_y, shape.bounds.max_x, shape.bounds.max_y};
}

constexpr std::uint32_t NO_ENTRY = 0xFFFF'FFFFu;

// The larger side of a shape's box, and the touch margin of two shapes by those sides.
float larger_side(const shape::ShapeBounds& box) { return std::max(box.max_x - box.min_x, box.max_y - box.min_y); }
float margin_of_sides(float side_a, float side_b) { return std::min(side_a, side_b) * 0.0001f; }

// The position of `entity` among the entries: through the slot table kept by the last
// update (checked against the key, since code outside the update may change the map),
// else by a binary search.
inline std::optional<std::size_t> entry_position(const CollisionWorld& cw, Entity entity) {
    return broad_phase::position_of(cw.entries.keys(), cw.scratch.slot_entries, entity);
}

// Records where each entry now sits, after the map changed its layout.
void index_entries(CollisionWorld& cw) {
    std::vector<std::uint32_t>& slots = cw.scratch.slot_entries;
    const std::span<const Entity> keys = cw.entries.keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t slot = keys[i].index();
        if (slot >= slots.size()) slots.resize(static_cast<std::size_t>(slot) + 1, NO_ENTRY);
        slots[slot] = static_cast<std::uint32_t>(i);
    }
}

// How many slices a pass over `items` is cut into: one per "cpu" worker, none shorter than
// the resource's least, and one without a pool.
std::size_t slice_count(const CollisionTasks* tasks, std::size_t items) {
    if (tasks == nullptr) return 1;
    return quillon_tasks::slice_count(&tasks->pool, items, tasks->min_slice_pairs);
}

// Calls work(slice, begin, end) for each of `slices` even slices of `items` on the pool
// (`tasks` is not null when `slices` is above 1); see `quillon_tasks::run_slices`.
template <typename Work>
void run_slices(const CollisionTasks* tasks, std::size_t slices, std::size_t items, const Work& work) {
    quillon_tasks::run_slices(tasks != nullptr ? &tasks->pool : nullptr, "collision", slices, items, work);
}

// `local_matrix` of an entity's transform. The linear part depends on the rotation and the
// scale alone, so while they are the slot's last ones to the bit it is taken from there.
GlobalTransform2d matrix_of(std::vector<CollisionWorld::Scratch::LinearPart>& parts, Entity entity,
                            const Transform2d& local) {
    const std::uint32_t slot = entity.index();
    if (slot >= parts.size()) parts.resize(static_cast<std::size_t>(slot) + 1);
    CollisionWorld::Scratch::LinearPart& part = parts[slot];
    const auto rotation = std::bit_cast<std::uint32_t>(local.rotation);
    const auto scale_x = std::bit_cast<std::uint32_t>(local.scale.x);
    const auto scale_y = std::bit_cast<std::uint32_t>(local.scale.y);
    if (part.known && part.rotation == rotation && part.scale_x == scale_x && part.scale_y == scale_y) {
        return GlobalTransform2d{part.a, part.b, part.c, part.d, local.translation.x, local.translation.y};
    }
    const GlobalTransform2d matrix = quillon_core::transform::local_matrix(local);
    part = {rotation, scale_x, scale_y, true, matrix.a, matrix.b, matrix.c, matrix.d};
    return matrix;
}

// Steps 2 and 4a: every collider is compared with its entry as the query yields it; an
// unchanged one only marks its entry seen, the others become snapshots. `order` lists the
// snapshots in ascending entity order; the order of the last update is reused while the
// query yields the same changed entities in the same order.
void take_snapshots(World& world, CollisionWorld& cw) {
    if (!cw.query_cache) cw.query_cache.emplace();
    CollisionWorld::Scratch& s = cw.scratch;
    cw.snapshots.clear();
    s.snapshot_entries.clear();
    const std::span<ColliderEntry> values = cw.entries.values();
    cw.query_cache->for_each(world, [&](Entity entity, const Collider& collider, const GlobalTransform2d* global,
                                        const Transform2d* local, const CollisionLayers* layers, const Sensor* sensor) {
        GlobalTransform2d transform;
        if (global != nullptr) {
            transform = *global;
        } else if (local != nullptr) {
            transform = matrix_of(s.linear_parts, entity, *local);
        }
        const std::uint32_t layer_bits = layers != nullptr ? layers->layers : 1u;
        const std::uint32_t mask = layers != nullptr ? layers->mask : 0xFFFF'FFFFu;
        const bool is_sensor = sensor != nullptr;
        std::uint32_t at = NO_ENTRY;
        if (const auto position = entry_position(cw, entity)) {
            ColliderEntry& entry = values[*position];
            // The transform first: it is what differs when a body moved.
            if (entry.transform == transform && entry.collider == collider && entry.layers == layer_bits &&
                entry.mask == mask && entry.sensor == is_sensor) {
                entry.seen_step = cw.step;
                entry.changed = false;
                return;
            }
            at = static_cast<std::uint32_t>(*position);
        }
        cw.snapshots.push_back(ColliderSnapshot{entity, transform, layer_bits, mask, &collider, is_sensor});
        s.snapshot_entries.push_back(at);
    });
    const bool same_order =
        s.last_query_order.size() == cw.snapshots.size() &&
        std::equal(cw.snapshots.begin(), cw.snapshots.end(), s.last_query_order.begin(),
                   [](const ColliderSnapshot& snapshot, Entity entity) { return snapshot.entity == entity; });
    if (same_order) return;
    s.last_query_order.clear();
    for (const ColliderSnapshot& snapshot : cw.snapshots) s.last_query_order.push_back(snapshot.entity);
    s.order.resize(cw.snapshots.size());
    std::iota(s.order.begin(), s.order.end(), 0u);
    const auto by_entity = [&](std::uint32_t a, std::uint32_t b) {
        return cw.snapshots[a].entity < cw.snapshots[b].entity;
    };
    if (std::is_sorted(s.order.begin(), s.order.end(), by_entity)) return;
    std::reverse(s.order.begin(), s.order.end());
    if (std::is_sorted(s.order.begin(), s.order.end(), by_entity)) return;
    std::sort(s.order.begin(), s.order.end(), by_entity);
}

// Copies a snapshot's inputs and its new shape's box into an entry, which holds the shape.
void fill_entry(ColliderEntry& entry, const ColliderSnapshot& snapshot, const Bounds& box, std::uint64_t step) {
    entry.transform = snapshot.transform;
    entry.bounds = box;
    entry.layers = snapshot.layers;
    entry.mask = snapshot.mask;
    entry.collider = *snapshot.collider;
    entry.sensor = snapshot.sensor;
    entry.seen_step = step;
    entry.changed = true;
}

// The room a new entry's candidate list starts with: a box in a pile meets about nine
// fat boxes, itself included.
constexpr std::size_t INITIAL_CANDIDATES = 16;

// `near`: the tree node that holds the entry's fat box.
void requery(CollisionWorld& cw, ColliderEntry& entry, std::uint32_t near) {
    cw.scratch.pair_list.requery(cw.tree, entry.fat_bounds, near, entry.candidates);
}

// Step 4b for one snapshot: its world shape written into `out`; false for an invalid
// collider.
bool shape_of(const ColliderSnapshot& snapshot, WorldShape& out) {
    if (!shape::validate(snapshot.collider->shape)) return false;
    return shape::detail::rebuild_world_shape(*snapshot.collider, snapshot.transform, out);
}

// With more than one slice, step 4b for every snapshot, ahead of the rest of step 4 (which
// needs the tree as each entry before it left it), on the pool; returns whether it did.
bool build_shapes(CollisionWorld& cw, const CollisionTasks* tasks) {
    CollisionWorld::Scratch& s = cw.scratch;
    const std::size_t slices = slice_count(tasks, cw.snapshots.size());
    if (slices == 1) return false;
    if (s.shapes.size() < cw.snapshots.size()) s.shapes.resize(cw.snapshots.size());
    s.shapes_valid.resize(cw.snapshots.size());
    run_slices(tasks, slices, cw.snapshots.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) s.shapes_valid[i] = shape_of(cw.snapshots[i], s.shapes[i]) ? 1 : 0;
    });
    return true;
}

// How many snapshots ahead the refresh fetches an entry, from how many entries on (fewer
// stay in the second-level cache between the passes, where a fetch costs instructions and
// saves nothing), and the fetch of the lines of its world shape that a rebuild writes (its
// box, points, count, normals and extents).
constexpr std::size_t PREFETCH_AHEAD = 4;
constexpr std::size_t PREFETCH_FROM_ENTRIES = 256;
void prefetch_shape(const ColliderEntry& entry) {
    const char* shape = reinterpret_cast<const char*>(&entry.shape);
    for (std::size_t offset = 0; offset < sizeof(WorldShape); offset += 64) __builtin_prefetch(shape + offset, 1);
}

// Step 4: refreshes the entries of changed colliders and creates new ones; new entries
// wait in the scratch lists, ascending, until step 5 is done.
void refresh_entries(CollisionWorld& cw, const CollisionTasks* tasks) {
    CollisionWorld::Scratch& s = cw.scratch;
    const bool built = build_shapes(cw, tasks);
    s.changed_entries = 0;
    s.new_keys.clear();
    s.new_values.clear();
    const std::span<ColliderEntry> values = cw.entries.values();
    const std::size_t fetched = values.size() >= PREFETCH_FROM_ENTRIES ? s.order.size() : 0;
    for (std::size_t k = 0; k < s.order.size(); ++k) {
        // The entries are far larger than a cache line and were last read a pass ago: the
        // one a few snapshots ahead is fetched while this one is rebuilt.
        if (k + PREFETCH_AHEAD < fetched) {
            const std::uint32_t ahead = s.snapshot_entries[s.order[k + PREFETCH_AHEAD]];
            if (ahead != NO_ENTRY) prefetch_shape(values[ahead]);
        }
        const std::uint32_t index = s.order[k];
        const ColliderSnapshot& snapshot = cw.snapshots[index];
        // A snapshot's inputs differ from its entry's: the snapshot pass kept the others out.
        const std::uint32_t position = s.snapshot_entries[index];
        ColliderEntry* existing = position != NO_ENTRY ? &values[position] : nullptr;
        // The shape goes straight into its entry (built here on one thread). A collider found
        // invalid leaves no entry: a new one is dropped, an existing one is not seen in this
        // update and retires, so the shape written over its old one is never read.
        ColliderEntry& entry = existing != nullptr ? *existing : s.new_values.emplace_back();
        const bool valid = built ? s.shapes_valid[index] != 0 : shape_of(snapshot, entry.shape);
        if (built && valid) entry.shape = s.shapes[index];
        if (!valid) {
            if (existing == nullptr) s.new_values.pop_back();
            ++cw.invalid_colliders;
            continue;
        }
        const Bounds box = bounds_of(entry.shape);
        if (existing != nullptr) {
            // The node that holds the fat box, where known: the query starts there.
            std::uint32_t near = 0;
            if (!existing->fat_bounds.contains(box)) {
                const std::optional<broad_phase::Placed> moved = broad_phase::move_box(cw.tree, snapshot.entity, box);
                if (!moved) {
                    ++cw.invalid_colliders;
                    continue;
                }
                existing->fat_bounds = moved->fat_bounds;
                existing->query_step = cw.step;
                near = moved->node;
            }
            fill_entry(*existing, snapshot, box, cw.step);
            if (existing->query_step == cw.step) requery(cw, *existing, near);
            ++s.changed_entries;
            continue;
        }
        const std::optional<broad_phase::Placed> placed = broad_phase::insert_box(cw.tree, snapshot.entity, box);
        if (!placed) {
            s.new_values.pop_back();
            ++cw.invalid_colliders;
            continue;
        }
        s.new_keys.push_back(snapshot.entity);
        entry.fat_bounds = placed->fat_bounds;
        entry.query_step = cw.step;
        fill_entry(entry, snapshot, box, cw.step);
        // Room for the candidates of a crowded neighbourhood at once, instead of the list
        // growing in four steps over the first updates.
        entry.candidates.reserve(INITIAL_CANDIDATES);
        requery(cw, entry, placed->node);
        ++s.changed_entries;
    }
}

// Step 5, then the new entries merged in: entries not seen in this update leave the tree
// and the map, in ascending entity order.
void retire_and_merge(CollisionWorld& cw) {
    const std::size_t retired = cw.entries.erase_if([&](const Entity& entity, const ColliderEntry& entry) {
        if (entry.seen_step == cw.step) return false;
        tree::quadtree_remove(cw.tree, entity);
        return true;
    });
    CollisionWorld::Scratch& s = cw.scratch;
    if (s.new_keys.empty()) {
        if (retired > 0) {
            index_entries(cw);
            s.pair_list.recollect();
        }
        return;
    }
    s.merged_keys.clear();
    s.merged_values.clear();
    const std::span<const Entity> keys = cw.entries.keys();
    const std::span<ColliderEntry> values = cw.entries.values();
    std::size_t old = 0;
    std::size_t fresh = 0;
    while (old < keys.size() || fresh < s.new_keys.size()) {
        if (fresh == s.new_keys.size() || (old < keys.size() && keys[old] < s.new_keys[fresh])) {
            s.merged_keys.push_back(keys[old]);
            s.merged_values.push_back(std::move(values[old]));
            ++old;
        } else {
            s.merged_keys.push_back(s.new_keys[fresh]);
            s.merged_values.push_back(std::move(s.new_values[fresh]));
            ++fresh;
        }
    }
    cw.entries.swap_sorted(s.merged_keys, s.merged_values);
    s.new_keys.clear();
    s.new_values.clear();
    index_entries(cw);
    s.pair_list.recollect();
}

Contact contact_of(const ContactManifold& manifold, bool sensor, std::uint64_t step) {
    return Contact{manifold.normal, manifold.depth, manifold, sensor, step};
}

// Fills the scratch table the pair tests read: what each entry's pairs are tested by, in
// entry order.
void index_for_pair_tests(CollisionWorld& cw) {
    CollisionWorld::Scratch& s = cw.scratch;
    const std::span<const ColliderEntry> values = cw.entries.values();
    s.pair_test_entries.resize(values.size());
    s.query_steps.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ColliderEntry& entry = values[i];
        s.pair_test_entries[i] = {
            entry.bounds, larger_side(entry.shape.bounds), entry.layers, entry.mask, entry.changed, entry.sensor};
        s.query_steps[i] = entry.query_step;
    }
}

// The manifold of a pair whose layers accept each other both ways and whose boxes meet
// (within the touch margin unless a sensor takes part), of the first shape against the
// second; returned as it comes, so that the pair pass holds it without a copy.
std::optional<ContactManifold> pair_manifold(const CollisionWorld::Scratch::PairTestEntry& a,
                                             const CollisionWorld::Scratch::PairTestEntry& b, const WorldShape& first,
                                             const WorldShape& second, bool sensor) {
    if ((a.layers & b.mask) == 0 || (b.layers & a.mask) == 0) return std::nullopt;
    if (sensor) {
        if (!within(a.bounds, b.bounds, 0.0)) return std::nullopt;
        return manifold::contact_manifold(first, second);
    }
    // `touch_margin` of the two shapes.
    const float margin = margin_of_sides(a.side, b.side);
    if (!within(a.bounds, b.bounds, margin)) return std::nullopt;
    return manifold::contact_manifold_within(first, second, margin);
}

// Steps 6b and d to g for a slice of the pairs. Existing contacts are refreshed in place
// (each pair is tested once, so no two slices write the same contact); contacts found
// apart, new contacts and touching pairs go to `out`. The pairs ascend as the contacts'
// keys do, so a pair's contact is found by walking the contacts alongside.
void test_pair_slice(CollisionWorld& cw, std::span<const broad_phase::CandidatePair> pairs,
                     CollisionWorld::Scratch::PairResults& out) {
    CollisionWorld::Scratch& s = cw.scratch;
    const std::span<const Entity> keys = cw.entries.keys();
    const std::span<const ColliderEntry> values = cw.entries.values();
    const std::span<const CollisionWorld::Scratch::PairTestEntry> tested = s.pair_test_entries;
    const std::span<const PairKey> contact_keys = cw.contacts.keys();
    const std::span<Contact> contacts = cw.contacts.values();
    std::size_t next_contact = 0;
    if (!pairs.empty()) {
        const PairKey start{keys[pairs.front().first], keys[pairs.front().second]};
        next_contact = static_cast<std::size_t>(std::lower_bound(contact_keys.begin(), contact_keys.end(), start) -
                                                contact_keys.begin());
    }
    for (const broad_phase::CandidatePair& pair : pairs) {
        const CollisionWorld::Scratch::PairTestEntry& a = tested[pair.first];
        const CollisionWorld::Scratch::PairTestEntry& b = tested[pair.second];
        if (!a.changed && !b.changed) continue;
        const PairKey key{keys[pair.first], keys[pair.second]};
        const bool sensor = a.sensor | b.sensor;
        // Measured from `first` toward `second` whichever side owns the pair, so that the
        // result does not depend on which entry's candidates are the newer (which a load
        // does not restore).
        const std::optional<ContactManifold> found =
            pair_manifold(a, b, values[pair.first].shape, values[pair.second].shape, sensor);
        // Touching, not overlapping: kept apart from the contacts.
        const bool touching = !sensor && found && !(found->depth > 0.0f);
        if (touching) out.touching.emplace_back(key, *found);
        const ContactManifold* manifold = found && !touching ? &*found : nullptr;
        while (next_contact < contact_keys.size() && contact_keys[next_contact] < key) ++next_contact;
        const std::optional<std::size_t> existing =
            next_contact < contact_keys.size() && contact_keys[next_contact] == key ? std::optional(next_contact)
                                                                                    : std::nullopt;
        if (existing) {
            s.contact_tested[*existing] = 1;
            if (manifold) {
                contacts[*existing] = contact_of(*manifold, sensor, cw.step);
            } else {
                s.contact_tested[*existing] = 2;
                out.ended.push_back(static_cast<std::uint32_t>(*existing));
            }
        } else if (manifold) {
            out.added_keys.push_back(key);
            out.added_values.push_back(contact_of(*manifold, sensor, cw.step));
        }
    }
}

void clear_results(CollisionWorld::Scratch::PairResults& results) {
    results.ended.clear();
    results.added_keys.clear();
    results.added_values.clear();
    results.touching.clear();
}

// Step 6: every pair with a changed side, tested once; then what the slices found, in
// slice order: contacts found apart end, new contacts start and wait in the scratch lists.
void test_pairs(CollisionWorld& cw, const CollisionTasks* tasks) {
    CollisionWorld::Scratch& s = cw.scratch;
    s.contact_tested.assign(cw.contacts.size(), 0);
    s.touching_found.clear();
    s.added_keys.clear();
    s.added_values.clear();
    if (s.changed_entries == 0) return;  // every pair has an unchanged side
    index_for_pair_tests(cw);
    // Steps 6a and c: the pairs of candidates with entries, each from the side that owns it.
    s.pair_list.update({cw.entries.keys(), cw.entries.values(), s.query_steps, s.slot_entries}, cw.step);
    const std::span<const broad_phase::CandidatePair> pairs = s.pair_list.pairs();
    const std::size_t slices = slice_count(tasks, pairs.size());
    if (s.slices.size() < slices) s.slices.resize(slices);
    for (std::size_t i = 0; i < slices; ++i) clear_results(s.slices[i]);
    run_slices(tasks, slices, pairs.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
        test_pair_slice(cw, pairs.subspan(begin, end - begin), s.slices[slice]);
    });
    const std::span<const PairKey> keys = cw.contacts.keys();
    const std::span<const Contact> values = cw.contacts.values();
    for (std::size_t i = 0; i < slices; ++i) {
        const CollisionWorld::Scratch::PairResults& results = s.slices[i];
        for (const std::uint32_t k : results.ended) {
            cw.ended.push_back(CollisionEnded{keys[k].first, keys[k].second, values[k].sensor});
        }
        for (std::size_t j = 0; j < results.added_keys.size(); ++j) {
            const PairKey& key = results.added_keys[j];
            s.added_keys.push_back(key);
            s.added_values.push_back(results.added_values[j]);
            cw.started.push_back(CollisionStarted{key.first, key.second, results.added_values[j].sensor});
        }
        s.touching_found.insert(s.touching_found.end(), results.touching.begin(), results.touching.end());
    }
}

// The touching pairs rebuilt in key order: those found by this update's tests, and the
// untested ones whose two entries exist unchanged.
void sweep_touching(CollisionWorld& cw) {
    CollisionWorld::Scratch& s = cw.scratch;
    const std::span<const PairKey> keys = cw.touching.keys();
    const std::span<const ContactManifold> values = cw.touching.values();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto first_at = entry_position(cw, keys[i].first);
        const auto second_at = entry_position(cw, keys[i].second);
        if (!first_at || !second_at) continue;
        if (cw.entries.values()[*first_at].changed || cw.entries.values()[*second_at].changed) continue;
        s.touching_found.emplace_back(keys[i], values[i]);
    }
    std::sort(s.touching_found.begin(), s.touching_found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    s.touching_keys.clear();
    s.touching_values.clear();
    for (const auto& [key, manifold] : s.touching_found) {
        s.touching_keys.push_back(key);
        s.touching_values.push_back(manifold);
    }
    cw.touching.swap_sorted(s.touching_keys, s.touching_values);
}

// The contacts rebuilt in key order from those that stay (`stays(i)` for each position)
// and the new ones, in the sorted order `added_order` gives them.
template <typename Stays>
void merge_contacts(CollisionWorld& cw, const Stays& stays) {
    CollisionWorld::Scratch& s = cw.scratch;
    s.contact_keys.clear();
    s.contact_values.clear();
    const std::span<const PairKey> keys = cw.contacts.keys();
    const std::span<const Contact> values = cw.contacts.values();
    std::size_t added = 0;
    auto take_added_before = [&](const PairKey* limit) {
        while (added < s.added_order.size() && (limit == nullptr || s.added_keys[s.added_order[added]] < *limit)) {
            const std::uint32_t index = s.added_order[added++];
            s.contact_keys.push_back(s.added_keys[index]);
            s.contact_values.push_back(s.added_values[index]);
        }
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        take_added_before(&keys[i]);
        if (!stays(i)) continue;
        s.contact_keys.push_back(keys[i]);
        s.contact_values.push_back(values[i]);
    }
    take_added_before(nullptr);
    cw.contacts.swap_sorted(s.contact_keys, s.contact_values);
}

// Steps 7 to 9: the contacts rebuilt in key order from the refreshed ones, the untested
// ones that may stay and the new ones; the event lists sorted.
void sweep_contacts(CollisionWorld& cw) {
    CollisionWorld::Scratch& s = cw.scratch;
    // The pair pass finds new contacts in pair order, which is key order; a sort stays for
    // any other source.
    s.added_order.resize(s.added_keys.size());
    std::iota(s.added_order.begin(), s.added_order.end(), 0u);
    if (!std::is_sorted(s.added_keys.begin(), s.added_keys.end())) {
        std::sort(s.added_order.begin(), s.added_order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return s.added_keys[a] < s.added_keys[b]; });
    }
    const std::span<const PairKey> keys = cw.contacts.keys();
    const std::span<Contact> values = cw.contacts.values();
    // Whether the contact at position i stays: tested and found, or untested with both
    // entries there unchanged; one that goes is ended.
    const auto stays = [&](std::size_t i) {
        if (s.contact_tested[i] == 2) return false;
        Contact& contact = values[i];
        if (s.contact_tested[i] == 0 && contact.step != cw.step) {
            const auto first_at = entry_position(cw, keys[i].first);
            const auto second_at = entry_position(cw, keys[i].second);
            const ColliderEntry* first = first_at ? &cw.entries.values()[*first_at] : nullptr;
            const ColliderEntry* second = second_at ? &cw.entries.values()[*second_at] : nullptr;
            if (first == nullptr || second == nullptr || first->changed || second->changed) {
                cw.ended.push_back(CollisionEnded{keys[i].first, keys[i].second, contact.sensor});
                return false;
            }
            contact.step = cw.step;
        }
        return true;
    };
    if (s.added_order.empty()) {
        // Nothing to merge in: the contacts that go leave the map where it stands (a value is
        // still in its place when it is asked about).
        cw.contacts.erase_if([&](const PairKey&, const Contact& contact) {
            return !stays(static_cast<std::size_t>(&contact - values.data()));
        });
    } else {
        merge_contacts(cw, stays);
    }
    const auto by_pair = [](const auto& a, const auto& b) {
        return PairKey{a.first, a.second} < PairKey{b.first, b.second};
    };
    if (!std::is_sorted(cw.started.begin(), cw.started.end(), by_pair)) {
        std::sort(cw.started.begin(), cw.started.end(), by_pair);
    }
    if (!std::is_sorted(cw.ended.begin(), cw.ended.end(), by_pair))
        std::sort(cw.ended.begin(), cw.ended.end(), by_pair);
}

// Every entry counts as changed in this update, so that every pair is tested.
void mark_every_entry_changed(CollisionWorld& cw) {
    for (ColliderEntry& entry : cw.entries.values()) entry.changed = true;
    cw.scratch.changed_entries = cw.entries.size();
    cw.test_every_pair = false;
}

}  // namespace

CollisionWorld CollisionWorld::create() {
    auto world = with_bounds(DEFAULT_WORLD_BOUNDS);
    if (!world) quillon::panic("the default bounds are finite and ordered");
    return std::move(*world);
}

std::optional<CollisionWorld> CollisionWorld::with_bounds(const Bounds& region) {
    auto tree = Tree::create(region);
    if (!tree) return std::nullopt;
    return CollisionWorld(std::move(*tree));
}

const WorldShape* CollisionWorld::shape(Entity entity) const {
    const ColliderEntry* entry = entries.find(entity);
    return entry != nullptr ? &entry->shape : nullptr;
}

const Contact* CollisionWorld::contact(Entity a, Entity b) const {
    return contacts.find(a < b ? PairKey{a, b} : PairKey{b, a});
}

std::vector<Overlap> CollisionWorld::overlaps(const Bounds& region, const OverlapFilter& filter) const {
    std::vector<Entity> ids;
    tree::quadtree_query(tree, region, ids);
    if (ids.size() <= 20) {
        for (std::size_t i = 1; i < ids.size(); ++i) {
            for (std::size_t j = i; j > 0 && ids[j] < ids[j - 1]; --j) std::swap(ids[j], ids[j - 1]);
        }
    } else {
        std::sort(ids.begin(), ids.end());
    }
    std::vector<Overlap> found;
    for (const Entity id : ids) {
        const ColliderEntry* entry = entries.find(id);
        if (entry == nullptr) continue;
        if (filter.exclude && *filter.exclude == id) continue;
        if ((entry->layers & filter.mask) == 0) continue;
        if (entry->sensor && !filter.include_sensors) continue;
        found.push_back(Overlap{id, entry});
    }
    return found;
}

float touch_margin(const WorldShape& a, const WorldShape& b) {
    return margin_of_sides(larger_side(a.bounds), larger_side(b.bounds));
}

namespace {

// What every update of the collision world begins with: a new step without events, the
// colliders' snapshots, and the entries refreshed from them.
void begin_update(World& w, CollisionWorld& cw, const CollisionTasks* tasks) {
    ++cw.step;
    cw.invalid_colliders = 0;
    cw.started.clear();
    cw.ended.clear();
    take_snapshots(w, cw);
    refresh_entries(cw, tasks);
    retire_and_merge(cw);
}

}  // namespace

void update_collisions(World& world) {
    if (!world.contains_resource<CollisionWorld>()) world.insert_resource(CollisionWorld::create());
    world.resource_scope<CollisionWorld>([](World& w, CollisionWorld& cw) {
        const CollisionTasks* tasks = w.get_resource<CollisionTasks>();
        begin_update(w, cw, tasks);
        if (cw.test_every_pair) mark_every_entry_changed(cw);
        test_pairs(cw, tasks);
        sweep_contacts(cw);
        sweep_touching(cw);
    });
    const CollisionWorld& cw = world.resource<CollisionWorld>();
    if (cw.ended.empty() && cw.started.empty()) return;
    // The events are triggered from copies in storage taken out of the scratch for the
    // while (an observer may change the lists, or update again) and put back after, so a
    // steady run of events allocates nothing.
    std::vector<CollisionEnded> ended = std::exchange(cw.scratch.ended_triggered, {});
    std::vector<CollisionStarted> started = std::exchange(cw.scratch.started_triggered, {});
    ended.assign(cw.ended.begin(), cw.ended.end());
    started.assign(cw.started.begin(), cw.started.end());
    for (const CollisionEnded& event : ended) world.trigger(event);
    for (const CollisionStarted& event : started) world.trigger(event);
    if (const CollisionWorld* after = world.get_resource<CollisionWorld>()) {
        after->scratch.ended_triggered = std::move(ended);
        after->scratch.started_triggered = std::move(started);
    }
}

void refresh_colliders(World& world) {
    if (!world.contains_resource<CollisionWorld>()) world.insert_resource(CollisionWorld::create());
    world.resource_scope<CollisionWorld>([](World& w, CollisionWorld& cw) {
        begin_update(w, cw, w.get_resource<CollisionTasks>());
        // The candidate lists re-queried here are not this update's to the next one.
        cw.scratch.pair_list.recollect();
        cw.test_every_pair = true;
    });
}

}  // namespace quillon_collision::world
