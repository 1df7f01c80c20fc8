#include "quillon_collision/world.hpp"

#include <quillon_spatial/tree_query.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace quillon_collision::world {

namespace {

using quillon_core::transform::Transform2d;
using quillon_ecs::World;
namespace tree = quillon_spatial::tree;

// Whether two boxes overlap, edges included, once each is grown by `margin`.
bool within(const Bounds& a, const Bounds& b, double margin) {
    return a.max_x + margin >= b.min_x && b.max_x + margin >= a.min_x && a.max_y + margin >= b.min_y &&
           b.max_y + margin >= a.min_y;
}

bool same_inputs(const ColliderEntry& entry, const ColliderSnapshot& snapshot) {
    return entry.collider == snapshot.collider && entry.transform == snapshot.transform &&
           entry.layers == snapshot.layers && entry.mask == snapshot.mask && entry.sensor == snapshot.sensor;
}

Bounds bounds_of(const WorldShape& shape) {
    return Bounds{shape.bounds.min_x, shape.bounds.min_y, shape.bounds.max_x, shape.bounds.max_y};
}

constexpr std::uint32_t NO_ENTRY = 0xFFFF'FFFFu;

// The position of `entity` among the entries: through the slot table kept by the last
// update (checked against the key, since code outside the update may change the map),
// else by a binary search.
inline std::optional<std::size_t> entry_position(const CollisionWorld& cw, Entity entity) {
    const std::vector<std::uint32_t>& slots = cw.scratch.slot_entries;
    const std::uint32_t slot = entity.index();
    if (slot < slots.size()) {
        const std::uint32_t position = slots[slot];
        if (position < cw.entries.size() && cw.entries.keys()[position] == entity) return position;
    }
    return cw.entries.index_of(entity);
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

// Steps 2 and 4a: every collider is compared with its entry as the query yields it; an
// unchanged one only marks its entry seen, the others become snapshots. `order` lists the
// snapshots in ascending entity order; the order of the last update is reused while the
// query yields the same changed entities in the same order.
void take_snapshots(World& world, CollisionWorld& cw) {
    if (!cw.query_cache) cw.query_cache.emplace();
    cw.snapshots.clear();
    const std::span<ColliderEntry> values = cw.entries.values();
    cw.query_cache->for_each(world, [&](Entity entity, const Collider& collider, const GlobalTransform2d* global,
                                        const Transform2d* local, const CollisionLayers* layers, const Sensor* sensor) {
        GlobalTransform2d transform;
        if (global != nullptr) {
            transform = *global;
        } else if (local != nullptr) {
            transform = quillon_core::transform::local_matrix(*local);
        }
        const std::uint32_t layer_bits = layers != nullptr ? layers->layers : 1u;
        const std::uint32_t mask = layers != nullptr ? layers->mask : 0xFFFF'FFFFu;
        const bool is_sensor = sensor != nullptr;
        if (const auto position = entry_position(cw, entity)) {
            ColliderEntry& entry = values[*position];
            if (entry.collider == collider && entry.transform == transform && entry.layers == layer_bits &&
                entry.mask == mask && entry.sensor == is_sensor) {
                entry.seen_step = cw.step;
                entry.changed = false;
                return;
            }
        }
        cw.snapshots.push_back(ColliderSnapshot{entity, transform, layer_bits, mask, collider, is_sensor});
    });
    CollisionWorld::Scratch& s = cw.scratch;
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

// Copies a snapshot's inputs and its new shape into an entry.
void fill_entry(ColliderEntry& entry, const ColliderSnapshot& snapshot, const WorldShape& shape, const Bounds& box,
                std::uint64_t step) {
    entry.transform = snapshot.transform;
    entry.shape = shape;
    entry.bounds = box;
    entry.layers = snapshot.layers;
    entry.mask = snapshot.mask;
    entry.collider = snapshot.collider;
    entry.sensor = snapshot.sensor;
    entry.seen_step = step;
    entry.changed = true;
}

void requery(CollisionWorld& cw, ColliderEntry& entry) {
    entry.candidates.clear();
    tree::quadtree_query(cw.tree, entry.fat_bounds, entry.candidates);
    std::sort(entry.candidates.begin(), entry.candidates.end());
}

// Step 4: refreshes the entries of changed colliders and creates new ones; new entries
// wait in the scratch lists, ascending, until step 5 is done.
void refresh_entries(CollisionWorld& cw) {
    CollisionWorld::Scratch& s = cw.scratch;
    s.changed_entries = 0;
    s.new_keys.clear();
    s.new_values.clear();
    const std::span<ColliderEntry> values = cw.entries.values();
    for (const std::uint32_t index : s.order) {
        const ColliderSnapshot& snapshot = cw.snapshots[index];
        const auto position = entry_position(cw, snapshot.entity);
        ColliderEntry* existing = position ? &values[*position] : nullptr;
        if (existing != nullptr && same_inputs(*existing, snapshot)) {
            existing->seen_step = cw.step;
            existing->changed = false;
            continue;
        }
        const std::optional<WorldShape> shape = shape::validate(snapshot.collider.shape)
                                                    ? shape::build_world_shape(snapshot.collider, snapshot.transform)
                                                    : std::nullopt;
        if (!shape) {
            ++cw.invalid_colliders;
            continue;
        }
        const Bounds box = bounds_of(*shape);
        if (existing != nullptr) {
            if (!existing->fat_bounds.contains(box)) {
                const std::optional<Bounds> fat = fat_bounds_of(box);
                if (!fat || !tree::quadtree_update(cw.tree, snapshot.entity, *fat)) {
                    ++cw.invalid_colliders;
                    continue;
                }
                existing->fat_bounds = *fat;
                existing->query_step = cw.step;
            }
            fill_entry(*existing, snapshot, *shape, box, cw.step);
            if (existing->query_step == cw.step) requery(cw, *existing);
            ++s.changed_entries;
            continue;
        }
        const std::optional<Bounds> fat = fat_bounds_of(box);
        if (!fat || cw.tree.locations.contains(snapshot.entity)) {
            ++cw.invalid_colliders;
            continue;
        }
        tree::quadtree_insert(cw.tree, snapshot.entity, *fat);
        ColliderEntry& entry = s.new_values.emplace_back();
        s.new_keys.push_back(snapshot.entity);
        entry.fat_bounds = *fat;
        entry.query_step = cw.step;
        fill_entry(entry, snapshot, *shape, box, cw.step);
        requery(cw, entry);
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
        if (retired > 0) index_entries(cw);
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
}

Contact contact_of(const ContactManifold& manifold, bool sensor, std::uint64_t step) {
    return Contact{manifold.normal, manifold.depth, manifold, sensor, step};
}

// Step 6: every pair with a changed side, tested once. Existing contacts are refreshed in
// place or marked for removal; new ones wait in the scratch lists.
// Fills the scratch tables the pair tests read: each entry's query step and change mark
// in entry order, and where each entry's contacts as first collider begin.
void index_for_pair_tests(CollisionWorld& cw) {
    CollisionWorld::Scratch& s = cw.scratch;
    const std::span<const ColliderEntry> values = cw.entries.values();
    s.pair_test_entries.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        s.pair_test_entries[i] = {values[i].query_step, values[i].changed};
    }
    s.contact_starts.assign(values.size(), NO_ENTRY);
    const std::span<const PairKey> contacts = cw.contacts.keys();
    if (contacts.size() >= NO_ENTRY) quillon::panic("collision world: {} contacts", contacts.size());
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        if (k > 0 && contacts[k - 1].first == contacts[k].first) continue;
        if (const auto position = entry_position(cw, contacts[k].first)) {
            s.contact_starts[*position] = static_cast<std::uint32_t>(k);
        }
    }
}

// The position of the contact `key` whose first collider is the entry at `first_position`.
std::optional<std::size_t> find_contact(const CollisionWorld& cw, std::size_t first_position, const PairKey& key) {
    const std::uint32_t start = cw.scratch.contact_starts[first_position];
    if (start == NO_ENTRY) return std::nullopt;
    const std::span<const PairKey> contacts = cw.contacts.keys();
    for (std::size_t k = start; k < contacts.size() && contacts[k].first == key.first; ++k) {
        if (contacts[k].second == key.second) return k;
        if (key.second < contacts[k].second) break;
    }
    return std::nullopt;
}

void test_pairs(CollisionWorld& cw) {
    CollisionWorld::Scratch& s = cw.scratch;
    s.contact_tested.assign(cw.contacts.size(), 0);
    s.touching_found.clear();
    s.added_keys.clear();
    s.added_values.clear();
    if (s.changed_entries == 0) return;  // every pair has an unchanged side
    index_for_pair_tests(cw);
    const std::span<const Entity> keys = cw.entries.keys();
    const std::span<const ColliderEntry> values = cw.entries.values();
    const std::span<const CollisionWorld::Scratch::PairTestEntry> tested = s.pair_test_entries;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Entity e = keys[i];
        const CollisionWorld::Scratch::PairTestEntry mine = tested[i];
        for (const Entity c : values[i].candidates) {
            if (c == e) continue;
            const auto other_index = entry_position(cw, c);
            if (!other_index) continue;
            const CollisionWorld::Scratch::PairTestEntry theirs = tested[*other_index];
            if (!mine.changed && !theirs.changed) continue;
            if (!(theirs.query_step < mine.query_step || (theirs.query_step == mine.query_step && c < e))) continue;
            const ColliderEntry& entry = values[i];
            const ColliderEntry& other = values[*other_index];
            const bool e_is_first = e < c;
            const PairKey key{e_is_first ? e : c, e_is_first ? c : e};
            const bool sensor = entry.sensor || other.sensor;
            // Measured from `first` toward `second` whichever side tests the pair, so that
            // the result does not depend on which entry's candidates are the newer (which a
            // load does not restore).
            const ColliderEntry& first = e_is_first ? entry : other;
            const ColliderEntry& second = e_is_first ? other : entry;
            std::optional<ContactManifold> manifold;
            if ((entry.layers & other.mask) != 0 && (other.layers & entry.mask) != 0) {
                if (sensor) {
                    if (first.bounds.overlaps(second.bounds)) {
                        manifold = manifold::contact_manifold(first.shape, second.shape);
                    }
                } else {
                    const float margin = touch_margin(first.shape, second.shape);
                    if (within(first.bounds, second.bounds, margin)) {
                        manifold = manifold::contact_manifold_within(first.shape, second.shape, margin);
                    }
                    // Touching, not overlapping: kept apart from the contacts.
                    if (manifold && !(manifold->depth > 0.0f)) {
                        s.touching_found.emplace_back(key, *manifold);
                        manifold.reset();
                    }
                }
            }
            const auto existing = find_contact(cw, e_is_first ? i : *other_index, key);
            if (existing) {
                s.contact_tested[*existing] = 1;
                Contact& contact = cw.contacts.values()[*existing];
                if (manifold) {
                    contact = contact_of(*manifold, sensor, cw.step);
                } else {
                    cw.ended.push_back(CollisionEnded{key.first, key.second, contact.sensor});
                    s.contact_tested[*existing] = 2;
                }
            } else if (manifold) {
                s.added_keys.push_back(key);
                s.added_values.push_back(contact_of(*manifold, sensor, cw.step));
                cw.started.push_back(CollisionStarted{key.first, key.second, sensor});
            }
        }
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

// Steps 7 to 9: the contacts rebuilt in key order from the refreshed ones, the untested
// ones that may stay and the new ones; the event lists sorted.
void sweep_contacts(CollisionWorld& cw) {
    CollisionWorld::Scratch& s = cw.scratch;
    s.added_order.resize(s.added_keys.size());
    std::iota(s.added_order.begin(), s.added_order.end(), 0u);
    std::sort(s.added_order.begin(), s.added_order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return s.added_keys[a] < s.added_keys[b]; });
    s.contact_keys.clear();
    s.contact_values.clear();
    const std::span<const PairKey> keys = cw.contacts.keys();
    const std::span<Contact> values = cw.contacts.values();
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
        if (s.contact_tested[i] == 2) continue;
        Contact& contact = values[i];
        if (s.contact_tested[i] == 0 && contact.step != cw.step) {
            const auto first_at = entry_position(cw, keys[i].first);
            const auto second_at = entry_position(cw, keys[i].second);
            const ColliderEntry* first = first_at ? &cw.entries.values()[*first_at] : nullptr;
            const ColliderEntry* second = second_at ? &cw.entries.values()[*second_at] : nullptr;
            if (first == nullptr || second == nullptr || first->changed || second->changed) {
                cw.ended.push_back(CollisionEnded{keys[i].first, keys[i].second, contact.sensor});
                continue;
            }
            contact.step = cw.step;
        }
        s.contact_keys.push_back(keys[i]);
        s.contact_values.push_back(contact);
    }
    take_added_before(nullptr);
    cw.contacts.swap_sorted(s.contact_keys, s.contact_values);
    const auto by_pair = [](const auto& a, const auto& b) {
        return PairKey{a.first, a.second} < PairKey{b.first, b.second};
    };
    std::sort(cw.started.begin(), cw.started.end(), by_pair);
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
    const float side_a = std::max(a.bounds.max_x - a.bounds.min_x, a.bounds.max_y - a.bounds.min_y);
    const float side_b = std::max(b.bounds.max_x - b.bounds.min_x, b.bounds.max_y - b.bounds.min_y);
    return std::min(side_a, side_b) * 0.0001f;
}

std::optional<Bounds> fat_bounds_of(const Bounds& bounds) {
    const double margin_x = (bounds.max_x - bounds.min_x) * 0.25 + 0.1;
    const double margin_y = (bounds.max_y - bounds.min_y) * 0.25 + 0.1;
    const Bounds fat{bounds.min_x - margin_x, bounds.min_y - margin_y, bounds.max_x + margin_x,
                     bounds.max_y + margin_y};
    if (!fat.is_valid()) return std::nullopt;
    return fat;
}

void update_collisions(World& world) {
    if (!world.contains_resource<CollisionWorld>()) world.insert_resource(CollisionWorld::create());
    world.resource_scope<CollisionWorld>([](World& w, CollisionWorld& cw) {
        ++cw.step;
        cw.invalid_colliders = 0;
        cw.started.clear();
        cw.ended.clear();
        take_snapshots(w, cw);
        refresh_entries(cw);
        retire_and_merge(cw);
        if (cw.test_every_pair) mark_every_entry_changed(cw);
        test_pairs(cw);
        sweep_contacts(cw);
        sweep_touching(cw);
    });
    const CollisionWorld& cw = world.resource<CollisionWorld>();
    if (cw.ended.empty() && cw.started.empty()) return;
    const std::vector<CollisionEnded> ended = cw.ended;
    const std::vector<CollisionStarted> started = cw.started;
    for (const CollisionEnded& event : ended) world.trigger(event);
    for (const CollisionStarted& event : started) world.trigger(event);
}

void refresh_colliders(World& world) {
    if (!world.contains_resource<CollisionWorld>()) world.insert_resource(CollisionWorld::create());
    world.resource_scope<CollisionWorld>([](World& w, CollisionWorld& cw) {
        ++cw.step;
        cw.invalid_colliders = 0;
        cw.started.clear();
        cw.ended.clear();
        take_snapshots(w, cw);
        refresh_entries(cw);
        retire_and_merge(cw);
        cw.test_every_pair = true;
    });
}

}  // namespace quillon_collision::world
