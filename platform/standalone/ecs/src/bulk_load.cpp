/*
 * Turns entities that were set aside without components into live rows, either one entity with a
 * batch of values or many entities filled column by column. Reserving marks each slot with
 * RESERVED_ARCHETYPE, and spawning checks for that mark and replaces it with a real archetype and
 * row. The column paths first have reserved_columns_target pick the archetype; a refusal there
 * becomes a false result before any row is added. Values then go straight into the columns of the
 * final archetype, and their ticks are stamped last.
 */
#include "quillon_ecs/bulk_load.hpp"

#include "quillon_ecs/component_batch.hpp"
#include "quillon_ecs/component_column.hpp"
#include "quillon_ecs/world.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace quillon_ecs {

namespace {

// `count` copies of `ticks` from `out` on, copied in doubling runs of whole bytes.
void fill_ticks(ComponentTicks* out, std::size_t count, ComponentTicks ticks) {
    // The runs are copied with memcpy, which is only defined for trivially copyable types.
    static_assert(std::is_trivially_copyable_v<ComponentTicks>);
    if (count == 0) return;
    out[0] = ticks;
    for (std::size_t filled = 1; filled < count;) {
        // For a count of 5 the runs are 1, 2 and 1, so filled goes 1, 2, 4, 5. A run is never
        // longer than what is filled, so source and destination cannot overlap.
        const std::size_t run = std::min(filled, count - filled);
        std::memcpy(out + filled, out, run * sizeof(ComponentTicks));
        filled += run;
    }
}

}  // namespace

std::vector<Entity> BulkLoader::reserve_entities(std::size_t count) {
    World& w = world_;
    std::vector<Entity> reserved;
    reserved.reserve(count);
    // Free slots first, from the top of their stack, as allocate_entity takes them.
    std::uint32_t head = w.free_head_;
    std::size_t taken = 0;
    for (; taken < count && head != World::NO_FREE_SLOT; ++taken) {
        detail::EntityMeta& meta = w.slot_at(head);
        reserved.push_back(meta.entity);
        meta.archetype = detail::RESERVED_ARCHETYPE;
        // While a slot is free, its row holds the index of the next free slot, so it serves as the
        // link here and not as a position in an archetype.
        head = meta.row;
    }
    w.free_head_ = head;
    // Then new slots, in index order.
    const std::size_t fresh = count - taken;
    // Asking for 5 with 2 free slots leaves 3 fresh ones; with slot_count_ at 10 they are slots
    // 10, 11 and 12.
    if (fresh == 0) return reserved;
    const std::uint32_t first = w.slot_count_;
    w.add_slots(fresh);
    for (std::uint32_t k = first; k < w.slot_count_; ++k) {
        w.slot_at(k).archetype = detail::RESERVED_ARCHETYPE;
        reserved.push_back(w.slot_at(k).entity);
    }
    return reserved;
}

// Returns false, with the batch cleared and nothing spawned, when the entity is not reserved any
// more.
bool BulkLoader::spawn_reserved_batch(Entity entity, ComponentBatch& batch) {
    World& w = world_;
    if (!w.is_reserved(entity)) {
        batch.clear();
        return false;
    }
    const std::span<const detail::BatchValue> values = batch.entries_;
    // An empty batch, or one with values that are not plain, takes the general way: a row in
    // archetype 0 first, then insert_batch. Plain values skip that step and are written once, into
    // a row of the final archetype.
    if (values.empty() || !w.plain_values(values)) {
        w.spawn_row(0, entity);
        w.insert_batch(entity, batch);
        return true;
    }
    const detail::ArchetypeId target = w.batch_target(0, values);
    const std::size_t row = w.spawn_row(target, entity).second;
    w.place_values(*w.archetypes_[target], row, *w.archetypes_[0], values, true);
    batch.forget();  // the values were relocated
    return true;
}

bool BulkLoader::inserts_plainly(const ComponentBatch& batch) const { return world_.plain_values(batch.entries_); }

bool BulkLoader::inserts_plainly(const ComponentColumn& column) const {
    const std::optional<ComponentId> id = column.find_component_id(world_);
    // A type without an id in this world has no entry in component_work_ to look up, so the
    // column's own storage kind decides.
    if (!id) return column.storage() == ComponentStorage::Table;
    return world_.component_work_[*id] == 0 && !world_.sparse_set(*id);
}

// Has three outcomes: nullopt when the direct path does not apply, a null pointer when there are
// no entities, otherwise the target archetype. In the last case values[k] describes types[k], an
// order both callers index by; its value pointer stays null because only the id and vtable are
// used.
std::optional<detail::Archetype*> BulkLoader::reserved_columns_target(std::span<const Entity> entities,
                                                                      std::span<const ComponentColumn* const> types,
                                                                      std::vector<detail::BatchValue>& values) {
    for (std::size_t k = 0; k < types.size(); ++k) {
        if (!inserts_plainly(*types[k])) return std::nullopt;
        // Two columns of one type would map to the same archetype column, and the second would
        // overwrite the values of the first.
        for (std::size_t j = 0; j < k; ++j) {
            if (types[j]->type() == types[k]->type()) return std::nullopt;
        }
    }
    for (const Entity entity : entities) {
        if (!world_.is_reserved(entity)) return std::nullopt;
    }
    if (entities.empty()) return nullptr;
    values.clear();
    values.reserve(types.size());
    for (const ComponentColumn* type : types) {
        const ComponentId id = type->component_id(world_);
        values.push_back(detail::BatchValue{id, world_.components_[id].vtable, nullptr});
    }
    // Where spawn_reserved_batch would take each of them, through the same archetypes.
    return world_.archetypes_[world_.batch_target(0, values)].get();
}

// Adds the rows and points the entities' slots at them, in list order: if the first new row is 8,
// three entities get 8, 9 and 10. Component values are left to the caller, which moves them in
// either after this call or, for in-place filling, before it.
void BulkLoader::place_reserved_rows(detail::Archetype& archetype, std::span<const Entity> entities) {
    World& w = world_;
    archetype.reserve_rows(entities.size(), w.layout_version_);
    std::size_t row = archetype.push_rows(entities);
    // The entities were checked to be reserved; one that is not any more came earlier in
    // the list.
    for (const Entity entity : entities) {
        detail::EntityMeta& meta = w.slot_of_live(entity);
        if (meta.archetype != detail::RESERVED_ARCHETYPE) [[unlikely]]
            quillon::panic("spawning reserved entities: entity {} is listed twice", entity);
        meta.archetype = archetype.id;
        meta.row = static_cast<std::uint32_t>(row++);
    }
    w.live_count_ += entities.size();
    w.structure_version_ += entities.size();
}

void BulkLoader::stamp_new_rows(detail::Column& column, std::size_t first, std::size_t count) const {
    fill_ticks(column.tick_rows() + first, count, {world_.change_tick_, world_.change_tick_});
}

// Takes the first entities.size() values of each column, so a column may hold more but not fewer.
// On false the columns still own all their values.
bool BulkLoader::spawn_reserved_columns(std::span<const Entity> entities, std::span<ComponentColumn* const> columns) {
    for (const ComponentColumn* column : columns) {
        if (column->size() < entities.size()) {
            quillon::panic("spawn_reserved_columns: a column holds {} values for {} entities", column->size(),
                           entities.size());
        }
    }
    const std::vector<const ComponentColumn*> types(columns.begin(), columns.end());
    std::vector<detail::BatchValue> values;
    const std::optional<detail::Archetype*> target = reserved_columns_target(entities, types, values);
    if (!target) return false;
    if (!*target) return true;  // no entities

    detail::Archetype& archetype = **target;
    // Read before the rows are added, since afterwards size() no longer gives the first new row.
    const std::size_t first = archetype.size();
    place_reserved_rows(archetype, entities);
    const std::size_t count = entities.size();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        ComponentColumn& source = *columns[k];
        detail::Column& column = archetype.columns[archetype.column_index[values[k].id]];
        if (values[k].vtable->trivially_relocatable) {
            std::memcpy(column.at(first), source.front(), count * values[k].vtable->size);
        } else {
            values[k].vtable->relocate(column.at(first), source.front(), count);
        }
        // These values now belong to the archetype, so the source has to give them up without
        // destroying them.
        source.forget_front(count);
        stamp_new_rows(column, first, count);
    }
    return true;
}

// Calls fill once per type with its index, the address of the first new cell and the count. A fill
// that returns false must leave none of its own values behind, because the cleanup covers only the
// types before it. False can therefore mean a refused target or a failed fill.
bool BulkLoader::spawn_reserved_in_place(std::span<const Entity> entities,
                                         std::span<const ComponentColumn* const> types, const ColumnFill& fill,
                                         std::size_t rows_expected) {
    std::vector<detail::BatchValue> values;
    const std::optional<detail::Archetype*> target = reserved_columns_target(entities, types, values);
    if (!target) return false;
    if (!*target) return true;  // no entities

    detail::Archetype& archetype = **target;
    const std::size_t count = entities.size();
    // Room is made before any cell address is handed to fill. With 100 entities and 1000 rows
    // expected, it reserves for 1000, so that later calls can find the room already there.
    archetype.reserve_rows(std::max(count, rows_expected), world_.layout_version_);
    const std::size_t first = archetype.size();
    // The values go into the room past the last row; should a fill fail (or throw), the
    // values of the types filled before it are destroyed and the rows never appear.
    std::size_t filled = 0;
    struct Unfill {
        detail::Archetype& archetype;
        const std::vector<detail::BatchValue>& values;
        std::size_t first;
        std::size_t count;
        // A reference, so the destructor sees how far the loop got: if the third fill fails,
        // filled is 2 and the first two types are destroyed.
        std::size_t& filled;
        bool kept = false;
        ~Unfill() {
            if (kept) return;
            for (std::size_t k = 0; k < filled; ++k) {
                detail::Column& column = archetype.columns[archetype.column_index[values[k].id]];
                for (std::size_t i = 0; i < count; ++i) column.destroy(first + i);
            }
        }
    } unfill{archetype, values, first, count, filled};
    for (; filled < types.size(); ++filled) {
        detail::Column& column = archetype.columns[archetype.column_index[values[filled].id]];
        if (!fill(filled, column.at(first), count)) return false;
    }
    // Set before the rows are added, because from then on the archetype owns the values and
    // destroying them here would leave live rows with dead components.
    unfill.kept = true;
    place_reserved_rows(archetype, entities);
    for (const detail::BatchValue& value : values) {
        stamp_new_rows(archetype.columns[archetype.column_index[value.id]], first, count);
    }
    return true;
}

}  // namespace quillon_ecs
