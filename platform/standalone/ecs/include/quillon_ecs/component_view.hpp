#pragma once
// Typed random access to one component type, for code that looks up many entities'
// values of the same type (a pool-style `get`).
//
//     ComponentView<const Transform2d> transforms(world);    // reads; a const world will do
//     ComponentView<Health> health(world);                   // reads and writes
//     if (const Transform2d* t = transforms.get(entity)) { ... }
//     if (Health* h = health.get_mut(entity)) h->points -= 1; // stamps the changed tick
//
// A view resolves T's component id and keeps, by archetype, where T's values and changed
// ticks are, so a get checks the entity's slot and reads the value: no type lookup, no
// per-archetype table. It refreshes itself when the world's storage layout changed (an
// archetype was made or columns grew; the world numbers its layouts): every get compares
// that one number first, so a view never reads a column that has moved. It
// answers exactly as World::get / get_mut do, including for a sparse-set T (whose values
// it looks up in the set). A view refers to its world, which must outlive it and stay
// where it is; pointers it returns stay valid until the next structural change.

#include "quillon_ecs/world.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace quillon_ecs {

template <typename Term>
class ComponentView {
public:
    /// The component type.
    using Component = std::remove_const_t<Term>;
    /// True for ComponentView<T>, which also writes; ComponentView<const T> only reads.
    static constexpr bool WRITES = !std::is_const_v<Term>;
    static_assert(!std::is_reference_v<Term> && !std::is_same_v<Component, Entity>,
                  "a view is of a plain component type");

    explicit ComponentView(std::conditional_t<WRITES, World, const World>& world) : world_(&world) { refresh(); }

    /// The entity's value for reading, or null when it is dead or lacks one.
    const Component* get(Entity entity) const {
        if constexpr (IS_SPARSE_COMPONENT<Component>) {
            return world_->template get<Component>(entity);
        } else {
            if (world_->layout_version_ != version_) [[unlikely]]
                refresh();
            // Read before any branch, so that a loop of gets keeps them in registers.
            const detail::ArchetypeId main = main_archetype_;
            const Component* const main_values = main_values_;
            const detail::EntityMeta& meta = world_->slot_falling_to(entity);
            if (meta.entity != entity) return nullptr;
            if (meta.archetype == main) [[likely]]
                return main_values + meta.row;
            return get_elsewhere(meta);
        }
    }

    /// The entity's value for writing (its changed tick stamped, as World::get_mut
    /// does), or null when it is dead or lacks one.
    Component* get_mut(Entity entity) requires WRITES {
        if constexpr (IS_SPARSE_COMPONENT<Component>) {
            return const_cast<World*>(world_)->template get_mut<Component>(entity);
        } else {
            const Place place = find(entity);
            if (!place.values) return nullptr;
            columns_[place.table]->tick_rows()[place.row].changed = world_->change_tick_;
            return place.values + place.row;
        }
    }

private:
    // Where an entity's value is: the values of its archetype's column (null when the
    // entity is dead or its archetype lacks T), the row, and the archetype's entry in
    // the tables.
    struct Place {
        Component* values;
        std::uint32_t row;
        std::uint32_t table;
    };
    // The entry of a slot's archetype is its id + 2, so that the markers of a slot without
    // archetype (RESERVED_ARCHETYPE, NO_ARCHETYPE) fall on the empty entries 0 and 1: read
    // as signed numbers they are -2 and -1 (and ids below MAX_ARCHETYPES are never
    // negative), so the id indexes the tables from entry 2 on with one sign-extending load.
    // The slot is the one the entity's index falls on (World::slot_falling_to: an index
    // past the table falls on a slot that holds another identifier), checked with one
    // compare of its identifier. The tables and the slots are read before any branch, so
    // that a loop of gets keeps them in registers.
    Place find(Entity entity) const {
        static_assert(static_cast<std::int32_t>(detail::RESERVED_ARCHETYPE) == -2 &&
                      static_cast<std::int32_t>(detail::NO_ARCHETYPE) == -1);
        if (world_->layout_version_ != version_) [[unlikely]]
            refresh();
        Component* const* values = values_.data() + 2;
        const detail::EntityMeta& meta = world_->slot_falling_to(entity);
        if (meta.entity != entity) return {nullptr, 0, 0};
        const std::ptrdiff_t archetype = static_cast<std::int32_t>(meta.archetype);
        return {values[archetype], meta.row, static_cast<std::uint32_t>(archetype + 2)};
    }

    // get of a live entity outside the main archetype.
    [[gnu::noinline]] const Component* get_elsewhere(const detail::EntityMeta& meta) const {
        const Component* values = values_[static_cast<std::int32_t>(meta.archetype) + 2];
        return values ? values + meta.row : nullptr;
    }

    [[gnu::noinline]] void refresh() const {
        const World& world = *world_;
        version_ = world.layout_version_;
        main_archetype_ = detail::NO_EDGE_SOURCE;
        main_values_ = nullptr;
        if constexpr (!IS_SPARSE_COMPONENT<Component>) {
            const ComponentId id = world.template lookup_component<Component>();
            values_.assign(world.archetypes_.size() + 2, nullptr);
            columns_.assign(world.archetypes_.size() + 2, nullptr);
            if (id == INVALID_COMPONENT) return;
            std::size_t most = 0;
            for (const auto& archetype : world.archetypes_) {
                if (detail::Column* column = const_cast<detail::Archetype&>(*archetype).column_ptr(id)) {
                    values_[archetype->id + 2] = reinterpret_cast<Component*>(column->data());
                    columns_[archetype->id + 2] = column;
                    if (archetype->size() >= most) {
                        most = archetype->size();
                        main_archetype_ = archetype->id;
                        main_values_ = values_[archetype->id + 2];
                    }
                }
            }
        }
    }

    const World* world_;
    // The world's layout version these tables were made at.
    mutable std::uint64_t version_ = 0;
    // By archetype id + 2: T's values and column there, null where T is absent. A write
    // stamps its tick through the column, which first writes a stamp a query left
    // pending there.
    mutable std::vector<Component*> values_;
    mutable std::vector<detail::Column*> columns_;
    // The archetype holding T that held the most entities when the tables were made (or
    // NO_EDGE_SOURCE, which no slot names), and its values: a get of one of its entities
    // reads no table and tests nothing more.
    mutable detail::ArchetypeId main_archetype_ = detail::NO_EDGE_SOURCE;
    mutable Component* main_values_ = nullptr;
};

}  // namespace quillon_ecs
