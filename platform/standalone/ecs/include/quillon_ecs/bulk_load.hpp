#pragma once
// Bulk spawning for loaders: many reserved entities made in one go.
//
// This is for code that restores a whole world from stored data (a save loader): it
// reserves every entity first, so that stored references between them resolve, then
// spawns them with their values a batch or a column at a time. Game code and systems
// use World's own spawn, insert and reserve_entity instead.
//
//     BulkLoader loader(world);
//     std::vector<Entity> reserved = loader.reserve_entities(count);
//     ComponentColumn* columns[] = {&positions, &healths};   // component_column.hpp
//     loader.spawn_reserved_columns(reserved, columns);      // the columns are empty again
//
// Every operation here gives the same world as the one-entity-at-a-time path it
// replaces (spawn_reserved, insert_batch); it only skips the work in between.

#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/fwd.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quillon_ecs {

namespace detail {
struct Archetype;
struct BatchValue;
class Column;
}  // namespace detail

class BulkLoader {
public:
    /// Bulk operations on `world`, which must outlive the loader.
    explicit BulkLoader(World& world) : world_(world) {}

    /// Reserves `count` entities at once: the identifiers that `count` calls of
    /// World::reserve_entity() would hand out, in the order they would hand them out.
    std::vector<Entity> reserve_entities(std::size_t count);

    /// Spawns a reserved entity with every value of `batch`, as World::spawn_reserved()
    /// and then World::insert_batch() do (where nothing runs on insert, the entity goes
    /// straight to its archetype), and empties the batch. False, the values dropped, when
    /// `entity` is not a reserved, not yet spawned identifier.
    bool spawn_reserved_batch(Entity entity, ComponentBatch& batch);

    /// True when inserting the values of `batch` runs nothing: no hook, observer or
    /// required component of their types, and no type twice.
    bool inserts_plainly(const ComponentBatch& batch) const;

    /// True when inserting a value of the column's type runs nothing: no hook, observer
    /// or required component, and a table component (a type not yet registered: true
    /// unless it is a sparse-set type).
    bool inserts_plainly(const ComponentColumn& column) const;

    /// Spawns reserved entities column by column (component_column.hpp): entity i gets
    /// value i, counted from the front, of every column, as spawn_reserved_batch() of each
    /// entity in turn with those values in column order would. The values of each column
    /// move into the archetype in one go and leave the column. False, with nothing
    /// changed, when inserting the columns' types would run something (see
    /// inserts_plainly()) or an entity is not a reserved, not yet spawned identifier.
    /// Panics when a column holds fewer values than there are entities, or an entity is
    /// listed twice.
    bool spawn_reserved_columns(std::span<const Entity> entities, std::span<ComponentColumn* const> columns);

    /// Constructs the values of one component type for a run of entities where they are
    /// stored: `count` values, in entity order, in the uninitialised room at `values`.
    /// Returns true, or false having left nothing constructed there.
    using ColumnFill = std::function<bool(std::size_t type, void* values, std::size_t count)>;

    /// Spawns reserved entities as spawn_reserved_columns() does, with values of the
    /// columns' types (the columns' own values are not used) that `fill` constructs in
    /// place, once per type in column order: nothing is moved. False, with nothing
    /// changed, when a fill fails, when inserting the types would run something or when an
    /// entity is not a reserved, not yet spawned identifier. Panics when an entity is
    /// listed twice.
    /// `rows_expected` is how many rows, these entities' first, the caller expects to add
    /// to the same archetype from this call on: an archetype without room for them all
    /// is given room for them all at once, instead of growing step by step as the calls
    /// come (each step copying every row so far).
    bool spawn_reserved_in_place(std::span<const Entity> entities, std::span<const ComponentColumn* const> types,
                                 const ColumnFill& fill, std::size_t rows_expected = 0);

private:
    // Where spawning reserved `entities` with values of `types` takes them (the types' ids
    // and vtables in `values`): null when there are no entities; nothing when inserting
    // the types would run something, a type repeats or an entity is not reserved.
    std::optional<detail::Archetype*> reserved_columns_target(std::span<const Entity> entities,
                                                              std::span<const ComponentColumn* const> types,
                                                              std::vector<detail::BatchValue>& values);
    // Gives reserved entities the next rows of `archetype` and counts them as live; their
    // values are (or are about to be) in place.
    void place_reserved_rows(detail::Archetype& archetype, std::span<const Entity> entities);
    // Sets the added and changed ticks of `count` new rows from `first` to now.
    void stamp_new_rows(detail::Column& column, std::size_t first, std::size_t count) const;

    World& world_;
};

}  // namespace quillon_ecs
