#pragma once
// Archetype storage (internal). Entities with the same set of component types share
// an archetype; each component type of an archetype is one dense column, and row r of
// every column belongs to entities[r]. Queries walk columns directly.

#include "quillon_ecs/component.hpp"
#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/tick.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace quillon_ecs::detail {

using ArchetypeId = std::uint32_t;
inline constexpr ArchetypeId NO_ARCHETYPE = UINT32_MAX;
/// Marks a slot whose identifier was handed out by Commands but not yet spawned.
inline constexpr ArchetypeId RESERVED_ARCHETYPE = UINT32_MAX - 1;

/// One dense column of component values with their change ticks.
class Column {
public:
    explicit Column(const ComponentVTable* vtable) : vtable_(vtable) {}
    Column(Column&& other) noexcept;
    Column& operator=(Column&&) = delete;
    Column(const Column&) = delete;
    ~Column();

    const ComponentVTable* vtable() const { return vtable_; }
    void* at(std::size_t row) { return data_ + row * vtable_->size; }
    const void* at(std::size_t row) const { return data_ + row * vtable_->size; }
    std::byte* data() { return data_; }
    Tick* added() { return added_.data(); }
    Tick* changed() { return changed_.data(); }
    const Tick* added() const { return added_.data(); }
    const Tick* changed() const { return changed_.data(); }

    /// Makes room for `capacity` rows (rows below `size` are kept).
    void reserve(std::size_t size, std::size_t capacity);
    /// Appends tick slots for one row whose value the caller constructs at at(size).
    void push_ticks(ComponentTicks ticks) {
        added_.push_back(ticks.added);
        changed_.push_back(ticks.changed);
    }
    /// Moves the last row into `row` (whose value is already gone) and drops the last row.
    void fill_hole_from_last(std::size_t row, std::size_t size);
    /// Destroys all `size` values.
    void destroy_all(std::size_t size);
    /// Clamps every tick to at most MAX_CHANGE_AGE before `now`.
    void clamp_ticks(Tick now);

private:
    const ComponentVTable* vtable_;
    std::byte* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::vector<Tick> added_;
    std::vector<Tick> changed_;
};

struct Archetype {
    Archetype() = default;
    Archetype(const Archetype&) = delete;
    Archetype& operator=(const Archetype&) = delete;
    ~Archetype();

    ArchetypeId id = 0;
    /// Component ids, ascending.
    std::vector<ComponentId> components;
    /// One column per component id, same order.
    std::vector<Column> columns;
    /// The entity of each row.
    std::vector<Entity> entities;
    std::size_t capacity = 0;
    /// True when some component has an on_replace or on_remove hook.
    bool has_remove_hooks = false;
    /// Cached transitions: the archetype reached by adding / removing one component.
    std::vector<std::pair<ComponentId, ArchetypeId>> add_edges;
    std::vector<std::pair<ComponentId, ArchetypeId>> remove_edges;

    std::size_t size() const { return entities.size(); }

    /// Column index of `id`, or -1.
    int find(ComponentId id) const {
        auto it = std::lower_bound(components.begin(), components.end(), id);
        if (it == components.end() || *it != id) return -1;
        return static_cast<int>(it - components.begin());
    }
    bool has(ComponentId id) const { return find(id) >= 0; }

    using Edges = std::vector<std::pair<ComponentId, ArchetypeId>>;
    /// The cached edge for `id` (edges are sorted by component id), or NO_ARCHETYPE.
    static ArchetypeId edge(const Edges& edges, ComponentId id) {
        auto it = std::lower_bound(edges.begin(), edges.end(), id,
                                   [](const auto& e, ComponentId c) { return e.first < c; });
        return it != edges.end() && it->first == id ? it->second : UINT32_MAX;
    }
    /// Caches an edge, keeping the list sorted.
    static void set_edge(Edges& edges, ComponentId id, ArchetypeId target) {
        auto it = std::lower_bound(edges.begin(), edges.end(), id,
                                   [](const auto& e, ComponentId c) { return e.first < c; });
        if (it != edges.end() && it->first == id) {
            it->second = target;
        } else {
            edges.insert(it, {id, target});
        }
    }

    /// Appends a row for `entity`; the caller constructs every column's value at the row.
    std::size_t push_row(Entity entity);
};

/// Where a live entity's values are stored.
struct EntityMeta {
    std::uint32_t generation = 0;
    ArchetypeId archetype = NO_ARCHETYPE;
    std::uint32_t row = 0;
};

}  // namespace quillon_ecs::detail
