#pragma once
// Archetype storage (internal). Entities with the same set of component types share
// an archetype; each component type of an archetype is one dense column, and row r of
// every column belongs to entities[r]. Queries walk columns directly.
//
// Columns hold raw slots for `capacity` rows that the archetype grows together: one block
// per column with the values, then each row's added and changed ticks side by side (a row
// move copies a row's ticks at once, and a value's ticks share their line). A query loop that writes
// every row of a column stamps it once, as a pending stamp of its rows, instead of
// writing each row's tick: the loop then touches the values alone. The column writes the
// stamp into its ticks the first time anything else reads or writes them, and the
// archetype before any row moves, so every tick read is the one of the last write.
// In a large column each of the two runs starts a few lines further on (by the column's
// colour), so that moving a row does not make the same row of a dozen runs evict one another.
// Values of trivially copyable types move with memcpy, others through their vtable. Each
// archetype has a dense table from component id to column, and caches its transitions
// (add or remove one component) as edges in a table by component id. An edge holds the
// column mapping of its transition, worked out once: which column goes where, the
// trivially relocatable ones apart, so a row moves between archetypes without searching,
// a trivially relocatable value with one copy of its bytes.

#include "quillon_ecs/component.hpp"
#include "quillon_ecs/cursor_log.hpp"
#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/tick.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quillon_ecs::detail {

using ArchetypeId = std::uint32_t;
inline constexpr ArchetypeId NO_ARCHETYPE = UINT32_MAX;
/// Marks a slot whose identifier was handed out by Commands but not yet spawned.
inline constexpr ArchetypeId RESERVED_ARCHETYPE = UINT32_MAX - 1;
/// Archetype ids stay below 2^31 (a world panics past that), so that read as signed
/// numbers they are never negative, and the markers above are -2 and -1.
inline constexpr std::size_t MAX_ARCHETYPES = std::size_t{1} << 31;
/// The source of an edge that no entity's slot names (not an archetype id, nor one of
/// the markers above): the world's placeholder edge, which no row ever takes.
inline constexpr ArchetypeId NO_EDGE_SOURCE = static_cast<ArchetypeId>(MAX_ARCHETYPES);
/// The column of a component that an archetype does not have.
inline constexpr std::uint32_t NO_COLUMN = UINT32_MAX;

/// A number no storage layout of any world had before (a world numbers its layouts so
/// that component views notice when columns moved), unique in the process.
std::uint64_t next_layout_version();

/// Copies `size` bytes, the common small sizes without a library call (the most common
/// first: two floats, then one).
[[gnu::always_inline]] inline void copy_bytes(void* dst, const void* src, std::size_t size) {
    if (size == 8) [[likely]] {
        std::memcpy(dst, src, 8);
    } else if (size == 4) {
        std::memcpy(dst, src, 4);
    } else if (size == 16) {
        std::memcpy(dst, src, 16);
    } else if (size == 12) {
        std::memcpy(dst, src, 12);
    } else {
        std::memcpy(dst, src, size);
    }
}

/// One dense column of component values with their change ticks, in one block. The
/// archetype keeps the row count and grows every column to the same capacity; a column
/// only holds the slots.
class Column {
public:
    /// `colour` shifts where a large column's runs start within their block (see grow),
    /// so that the runs of columns of different colours do not compete for the same
    /// cache sets; any number will do.
    explicit Column(const ComponentVTable* vtable, std::uint32_t colour = 0)
        : vtable_(vtable),
          colour_(colour),
          value_size_(vtable->size),
          trivially_relocatable_(vtable->trivially_relocatable),
          trivially_destructible_(vtable->trivially_destructible),
          plain_bytes_(trivially_relocatable_ && trivially_destructible_) {}
    Column(Column&& other) noexcept;
    Column& operator=(Column&&) = delete;
    Column(const Column&) = delete;
    /// Frees the slots; the archetype destroys the values first.
    ~Column();

    const ComponentVTable* vtable() const { return vtable_; }
    void* at(std::size_t row) { return data_ + row * value_size_; }
    const void* at(std::size_t row) const { return data_ + row * value_size_; }
    std::byte* data() { return data_; }
    const std::byte* data() const { return data_; }
    /// The ticks of each row, with a pending stamp written into them first.
    ComponentTicks* tick_rows() {
        settle();
        return ticks_;
    }
    /// The ticks of each row for reading their added ticks, which a pending stamp leaves
    /// alone (the changed ticks may lie under one: read them through tick_rows()).
    const ComponentTicks* added_tick_rows() const { return ticks_; }
    ComponentTicks ticks(std::size_t row) const {
        return {ticks_[row].added, row < stamped_rows_ ? stamp_ : ticks_[row].changed};
    }
    /// Sets the ticks of a new row (one past any pending stamp).
    void set_ticks(std::size_t row, ComponentTicks ticks) {
#ifndef NDEBUG
        if (row < stamped_rows_) quillon::panic("set_ticks on row {} under a pending stamp", row);
#endif
        ticks_[row] = ticks;
    }
    /// Stamps the changed ticks of the rows below `rows` (all the rows) with `now`,
    /// pending: written into the ticks by `settle`. Rows appended later lie past the
    /// stamp; a row that moves within or out of the column must not carry a pending tick,
    /// so the archetype must be told (Archetype::stamps_pending): it settles its columns
    /// before a row leaves.
    void stamp_all(std::size_t rows, Tick now) {
        stamped_rows_ = rows;
        stamp_ = now;
    }
    /// Writes a pending stamp into the changed ticks.
    void settle() {
        if (stamped_rows_ != 0) [[unlikely]]
            write_stamp();
    }
    /// Forgets a pending stamp (the rows are gone).
    void drop_stamp() { stamped_rows_ = 0; }

    /// Makes room for `capacity` rows, keeping rows below `size`.
    void grow(std::size_t size, std::size_t capacity);
    /// Destroys the value of `row`.
    void destroy(std::size_t row) {
        if (!trivially_destructible_) vtable_->destroy(at(row));
    }
    /// Moves the value of `row` into uninitialised `dst`, ending the source's lifetime.
    void move_out(std::size_t row, void* dst) {
        if (trivially_relocatable_) {
            copy_bytes(dst, at(row), value_size_);
        } else {
            vtable_->relocate(dst, at(row), 1);
        }
    }
    /// Moves value and ticks of `row` into the empty `to_row` of `to` (same type).
    void move_row_to(std::size_t row, Column& to, std::size_t to_row) {
        move_out(row, to.at(to_row));
        to.ticks_[to_row] = ticks_[row];
    }
    /// Moves the row `last` into `row`, whose value is already gone (nothing when equal).
    void fill_hole(std::size_t row, std::size_t last) {
        if (row != last) move_row_to(last, *this, row);
    }
    /// Destroys the value of `row` (or, with `out`, moves it into `out`) and fills the hole
    /// with the row `last`.
    void drop_row(std::size_t row, std::size_t last, void* out) {
        if (out || !plain_bytes_) [[unlikely]] {
            drop_row_through_type(row, last, out);
            return;
        }
        fill_hole_bytes(row, last);
    }
    /// transfer_row for a trivially relocatable type: the value's bytes are copied. With
    /// FILL false `row` is the last row and leaves no hole. Every address is read before
    /// anything is written, since a store through a byte pointer might change the
    /// columns' own fields as far as the compiler knows.
    /// With SIZE, the value size, known to be SIZE bytes.
    template <bool FILL, std::size_t SIZE = 0>
    [[gnu::always_inline]] void transfer_row_bytes(std::size_t row, std::size_t last, Column& to, std::size_t to_row) {
        const std::size_t size = SIZE != 0 ? SIZE : value_size_;
        std::byte* const data = data_;
        ComponentTicks* const ticks = ticks_;
        if constexpr (SIZE == 8) {
            // Every value read before any is written, each address formed where it is used.
            std::byte* const target_data = to.data_;
            ComponentTicks* const target_ticks = to.ticks_;
            std::uint64_t value;
            std::memcpy(&value, data + row * 8, 8);
            const ComponentTicks value_ticks = ticks[row];
            if constexpr (FILL) {
                std::uint64_t tail;
                std::memcpy(&tail, data + last * 8, 8);
                const ComponentTicks tail_ticks = ticks[last];
                std::memcpy(target_data + to_row * 8, &value, 8);
                target_ticks[to_row] = value_ticks;
                std::memcpy(data + row * 8, &tail, 8);
                ticks[row] = tail_ticks;
            } else {
                std::memcpy(target_data + to_row * 8, &value, 8);
                target_ticks[to_row] = value_ticks;
            }
            return;
        }
        std::byte* const target = to.data_ + to_row * size;
        ComponentTicks* const target_ticks = to.ticks_ + to_row;
        std::byte* const hole = data + row * size;
        copy_bytes(target, hole, size);
        *target_ticks = ticks[row];
        if constexpr (FILL) {
            copy_bytes(hole, data + last * size, size);
            ticks[row] = ticks[last];
        }
    }
    /// drop_row for a column whose values are their bytes, without `out`: the row `last`
    /// is copied into `row` (nothing when equal).
    [[gnu::always_inline]] void fill_hole_bytes(std::size_t row, std::size_t last) {
        if (row == last) return;
        fill_other_hole_bytes(row, last);
    }
    /// fill_hole_bytes where `row` is not `last`; with SIZE, the value size, known to be
    /// SIZE bytes.
    template <std::size_t SIZE = 0>
    [[gnu::always_inline]] void fill_other_hole_bytes(std::size_t row, std::size_t last) {
        std::byte* const data = data_;
        ComponentTicks* const ticks = ticks_;
        const std::size_t size = SIZE != 0 ? SIZE : value_size_;
        // The common sizes with addresses that need no multiplication.
        if (size == 8) {
            std::memcpy(data + row * 8, data + last * 8, 8);
        } else if (size == 4) {
            std::memcpy(data + row * 4, data + last * 4, 4);
        } else {
            std::memcpy(data + row * size, data + last * size, size);
        }
        ticks[row] = ticks[last];
    }
    std::size_t value_size() const { return value_size_; }
    bool trivially_relocatable() const { return trivially_relocatable_; }
    /// True when a value is its bytes, to copy and to forget.
    bool plain_bytes() const { return plain_bytes_; }

    /// Moves value and ticks of `row` into the empty `to_row` of `to` (same type), then
    /// the row `last` into `row`: one row leaving a column that stays dense.
    void transfer_row(std::size_t row, std::size_t last, Column& to, std::size_t to_row) {
        std::byte* hole = data_ + row * value_size_;
        std::byte* dst = to.data_ + to_row * value_size_;
        const std::byte* tail = data_ + last * value_size_;
        if (trivially_relocatable_) {
            copy_bytes(dst, hole, value_size_);
            if (row != last) copy_bytes(hole, tail, value_size_);
        } else {
            vtable_->relocate(dst, hole, 1);
            if (row != last) vtable_->relocate(hole, const_cast<std::byte*>(tail), 1);
        }
        to.ticks_[to_row] = ticks_[row];
        ticks_[row] = ticks_[last];
    }
    /// Destroys the values of rows below `size`.
    void destroy_all(std::size_t size);
    /// drop_row's general case, out of line.
    void drop_row_through_type(std::size_t row, std::size_t last, void* out);
    /// Clamps the ticks of rows below `size` to at most MAX_CHANGE_AGE before `now`.
    void clamp_ticks(Tick now, std::size_t size);

private:
    std::size_t block_align() const { return std::max<std::size_t>(vtable_->align, 8); }
    [[gnu::noinline]] void write_stamp();

    const ComponentVTable* vtable_;
    std::uint32_t colour_;
    // The allocation; data_ lies at or a few lines after its start.
    std::byte* block_ = nullptr;
    std::byte* data_ = nullptr;
    ComponentTicks* ticks_ = nullptr;
    // A pending stamp: the changed tick of the rows below stamped_rows_ is stamp_.
    std::size_t stamped_rows_ = 0;
    Tick stamp_{};
    std::size_t value_size_;
    bool trivially_relocatable_;
    bool trivially_destructible_;
    // Both: a value is its bytes, to copy and to forget.
    bool plain_bytes_;
};

struct Archetype;

/// How a row moves between two archetypes, worked out once per transition: for every
/// component both hold, its column in the source and in the target. The trivially
/// relocatable ones are kept apart: their values move by copying bytes.
struct RowMove {
    struct Pair {
        Column* from;
        Column* to;
    };
    RowMove() = default;
    // other_end and copied_end point into `pairs`.
    RowMove(const RowMove&) = delete;
    RowMove& operator=(const RowMove&) = delete;

    /// Sets the shared columns: the trivially relocatable ones of 8-byte values, the other
    /// trivially relocatable ones, and those whose values move through their type.
    void arrange(std::span<const Pair> eight_bytes, std::span<const Pair> other_bytes, std::span<const Pair> typed) {
        pairs.assign(other_bytes.begin(), other_bytes.end());
        pairs.insert(pairs.end(), eight_bytes.begin(), eight_bytes.end());
        pairs.insert(pairs.end(), typed.begin(), typed.end());
        copied = static_cast<std::uint32_t>(eight_bytes.size() + other_bytes.size());
        count = static_cast<std::uint32_t>(pairs.size());
        other_end = pairs.data() + other_bytes.size();
        copied_end = pairs.data() + copied;
    }

    /// The shared columns: first the `copied` trivially relocatable ones (those of other
    /// sizes up to `other_end`, then those of 8-byte values), then those whose values move
    /// through their type. The ends are kept as addresses, which a loop compares with no
    /// arithmetic.
    std::vector<Pair> pairs;
    const Pair* other_end = nullptr;
    const Pair* copied_end = nullptr;
    std::uint32_t copied = 0;
    std::uint32_t count = 0;

    /// Moves `row` of every shared column into `to_row` of its target column, filling the
    /// hole with the source's `last` row. Always inlined: it is the heart of every insert
    /// and remove, and a unit holding many sources would otherwise call it.
    [[gnu::always_inline]] inline void apply(std::size_t row, std::size_t last, std::size_t to_row) const {
        if (copied != count) relocate(row, last, to_row);
        apply_bytes(row, last, to_row);
    }
    /// apply for the `copied` trivially relocatable pairs.
    [[gnu::always_inline]] inline void apply_bytes(std::size_t row, std::size_t last, std::size_t to_row) const {
        if (row != last) [[likely]] {
            apply_bytes<true>(row, last, to_row);
        } else {
            apply_bytes<false>(row, last, to_row);
        }
    }
    /// apply_bytes where whether the last row fills a hole (FILL: `row` is not `last`) is
    /// known, as it is the same for every column. The 8-byte values, the most common
    /// size, move with addresses that need no multiplication and so take fewer registers.
    template <bool FILL>
    [[gnu::always_inline]] inline void apply_bytes(std::size_t row, std::size_t last, std::size_t to_row) const {
        const Pair* pair = pairs.data();
        for (const Pair* const end = other_end; pair != end; ++pair) {
            pair->from->transfer_row_bytes<FILL>(row, last, *pair->to, to_row);
        }
        for (const Pair* const end = copied_end; pair != end; ++pair) {
            pair->from->transfer_row_bytes<FILL, 8>(row, last, *pair->to, to_row);
        }
    }
    /// The part of apply for the columns that move through their type.
    void relocate(std::size_t row, std::size_t last, std::size_t to_row) const;
};

/// A cached transition between two archetypes that differ by one component: `target` is
/// reached by adding (or removing) `component`. `column` is that component's column: in
/// the target when adding, in the source when removing. Columns are never reallocated as
/// objects (only their slots grow), so the edge can point at them.
struct Edge {
    /// `kind` bits: the edge adds the component (else it removes it)...
    static constexpr std::uint8_t ADDS = 1;
    /// ...and taking it runs nothing (no hook, observer or required component of the
    /// component for that step; the world keeps this in step with registrations).
    static constexpr std::uint8_t PLAIN = 2;
    /// ...and every value it moves or drops is its bytes: the shared columns are trivially
    /// relocatable and, when removing, the removed component's column is too and trivially
    /// destructible (fixed when the edge is made: it depends on the types alone).
    static constexpr std::uint8_t BYTES = 4;

    /// ADDS, PLAIN and BYTES: an edge a row takes the quick way.
    static constexpr std::uint8_t QUICK = ADDS | PLAIN | BYTES;

    ComponentId component = INVALID_COMPONENT;
    std::uint8_t kind = 0;
    bool adding() const { return (kind & ADDS) != 0; }
    /// True when the edge moves rows the quick way (World::move_row_quickly): nothing
    /// runs, and every value it moves or drops is its bytes.
    bool quick() const { return (kind | ADDS) == QUICK; }
    /// The archetype the edge leaves (NO_EDGE_SOURCE for the world's placeholder edge).
    ArchetypeId source = NO_ARCHETYPE;
    /// `source` as the quick way compares it with an entity's archetype: NO_EDGE_SOURCE,
    /// which no slot names, while a stamp is pending in the source (Archetype::
    /// stamps_pending), whose rows must not move before it is written; so one compare
    /// checks both.
    ArchetypeId quick_source = NO_EDGE_SOURCE;
    ArchetypeId target = NO_ARCHETYPE;
    /// The component's removal record (the world keeps it where its records are).
    CursorLog<Entity>* removals = nullptr;
    Archetype* from = nullptr;
    Archetype* to = nullptr;
    Column* column = nullptr;
    RowMove shared;
};

/// A cached transition of an insert of several components: `target` is reached from the
/// archetype holding it by inserting `components`, in that order (duplicates allowed).
struct BatchEdge {
    std::vector<ComponentId> components;
    ArchetypeId target = NO_ARCHETYPE;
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
    /// The column of each component id up to the largest one here (NO_COLUMN if absent).
    std::vector<std::uint32_t> column_index;
    /// The values of each component id's column, same extent (null if absent): a read by
    /// id goes from the entity's slot to its value in two steps.
    std::vector<std::byte*> values_by_id;
    std::size_t capacity = 0;
    /// True when adding a component of this archetype can run something: an on_add or
    /// on_insert hook, an Add or Insert observer, or required components.
    bool add_work = false;
    /// True when removing one can run something: an on_replace or on_remove hook, or a
    /// Replace or Remove observer.
    bool remove_work = false;
    /// True when despawning an entity here takes more than dropping its row: remove_work,
    /// or `Children` to despawn with it.
    bool despawn_work = false;
    /// Cached transitions by component id (null where none was taken yet). An archetype
    /// either holds a component or not, so one table serves both: the edge of a component
    /// it holds removes it, any other adds it.
    std::vector<std::unique_ptr<Edge>> edges;
    /// Cached transitions of inserts of several components (a few, most recent last).
    std::vector<BatchEdge> batch_edges;
    /// True when a column may hold a pending stamp (Column::stamp_all); a row leaves
    /// (pop_row, or its values moved out) only after `settle_stamps`. Rows appended lie
    /// past every stamp. Set through note_stamps_pending.
    bool stamps_pending = false;

    /// Writes the columns' pending stamps into their ticks.
    void settle_stamps() {
        if (stamps_pending) [[unlikely]]
            write_stamps();
    }
    /// Records that a column got a pending stamp: the edges leaving take rows the quick
    /// way again once it is written (Edge::quick_source).
    void note_stamps_pending() {
        if (!stamps_pending) [[unlikely]]
            hold_quick_edges();
    }

    /// Number of rows.
    std::size_t size() const { return size_; }
    /// The entity of each row.
    const Entity* entities() const { return entities_.get(); }
    Entity entity(std::size_t row) const { return entities_[row]; }

    /// Column index of `id`, or NO_COLUMN.
    std::uint32_t column_of(ComponentId id) const { return id < column_index.size() ? column_index[id] : NO_COLUMN; }
    bool has(ComponentId id) const { return column_of(id) != NO_COLUMN; }
    /// The column of `id`, or null.
    Column* column_ptr(ComponentId id) {
        const std::uint32_t index = column_of(id);
        return index == NO_COLUMN ? nullptr : &columns[index];
    }
    const Column* column_ptr(ComponentId id) const { return const_cast<Archetype*>(this)->column_ptr(id); }

    /// The cached edge for `id`, or null.
    const Edge* edge(ComponentId id) const { return id < edges.size() ? edges[id].get() : nullptr; }
    /// Caches `edge` as the transition for `id` (in `edges`, which may grow).
    Edge& keep_edge(ComponentId id, std::unique_ptr<Edge> edge);

    /// Appends a row for `entity`; the caller constructs every column's value and ticks.
    /// When the columns have to grow (their slots move), `layout_version` takes a new value.
    std::size_t push_row(Entity entity, std::uint64_t& layout_version) {
        if (!has_room()) [[unlikely]]
            grow(layout_version);
        return push_row_in_room(entity);
    }
    /// True when push_row needs no growth.
    bool has_room() const { return size_ != capacity; }
    /// push_row where has_room() holds.
    std::size_t push_row_in_room(Entity entity) {
        entities_[size_] = entity;
        return size_++;
    }
    /// Drops row `row` (the columns move their last row into it) by moving the last row's
    /// entity into it; true, with that entity in `moved`, unless `row` was the last row.
    bool pop_row(std::size_t row, Entity& moved) {
        settle_stamps();
        return pop_settled_row(row, moved);
    }
    /// Drops the last row (`last`, size() - 1), whose values are gone, where no stamp is
    /// pending; returns its entity (the caller moves it into the hole its columns fill,
    /// unless that was the row).
    Entity drop_settled_last_row(std::size_t last) {
        size_ = last;
        return entities_[last];
    }
    /// Puts `entity` into `row`'s place in the entity list.
    void set_entity(std::size_t row, Entity entity) { entities_[row] = entity; }
    /// pop_row where no stamp is pending (stamps_pending is false).
    bool pop_settled_row(std::size_t row, Entity& moved) {
        --size_;
        if (row == size_) return false;
        moved = entities_[size_];
        entities_[row] = moved;
        return true;
    }
    /// Destroys every row's values and drops the rows.
    void clear_rows() {
        for (Column& column : columns) {
            column.destroy_all(size_);
            column.drop_stamp();
        }
        if (stamps_pending) release_quick_edges();
        size_ = 0;
    }
    /// Appends a row for each of `entities`, in order, into room made with `reserve_rows`;
    /// returns the first new row. The caller constructs every column's values and ticks.
    std::size_t push_rows(std::span<const Entity> entities) {
        if (entities.size() > capacity - size_) [[unlikely]]
            quillon::panic("push_rows: {} rows without room for them", entities.size());
        std::copy(entities.begin(), entities.end(), entities_.get() + size_);
        const std::size_t first = size_;
        size_ += entities.size();
        return first;
    }
    /// Makes room for `count` more rows, so that as many `push_row`s do not grow the
    /// columns; when they grow, `layout_version` takes a new value.
    void reserve_rows(std::size_t count, std::uint64_t& layout_version) {
        if (count > capacity - size_) grow(layout_version, size_ + count);
    }

private:
    [[gnu::noinline]] void write_stamps();
    // Sets stamps_pending and makes the edges leaving this archetype refuse the quick way.
    [[gnu::noinline]] void hold_quick_edges();
    // Clears stamps_pending and lets the edges leaving take the quick way again.
    void release_quick_edges();
    // Doubles the capacity, or more to reach `at_least` rows; `layout_version` takes a new
    // value.
    void grow(std::uint64_t& layout_version, std::size_t at_least = 0);

    std::unique_ptr<Entity[]> entities_;
    std::size_t size_ = 0;
    // The edges of `edges`, without its gaps: what hold_quick_edges and release_quick_edges
    // walk.
    std::vector<Edge*> edge_list_;
};

/// The values of one sparse-set component type: packed rows of (entity, value, ticks)
/// and, by entity slot index, the row that holds the slot's value. Adding or removing a
/// value touches only this set; removal fills the hole with the last row. The world keeps
/// it in step with its entities (a despawn drops the entity's value), so a slot's row
/// always belongs to the entity living in it.
class SparseSet {
public:
    static constexpr std::uint32_t NO_ROW = UINT32_MAX;

    explicit SparseSet(const ComponentVTable* vtable) : column_(vtable) {}
    SparseSet(const SparseSet&) = delete;
    SparseSet& operator=(const SparseSet&) = delete;
    ~SparseSet() { column_.destroy_all(entities_.size()); }

    /// Number of values.
    std::size_t size() const { return entities_.size(); }
    bool empty() const { return entities_.empty(); }
    /// The row of a live entity's value, or NO_ROW.
    std::uint32_t row_of(Entity entity) const {
        const std::uint32_t index = entity.index();
        return index < rows_.size() ? rows_[index] : NO_ROW;
    }
    bool contains(Entity entity) const { return row_of(entity) != NO_ROW; }
    /// The values, their ticks and their entities, by row.
    Column& column() { return column_; }
    const Column& column() const { return column_; }
    const Entity* entities() const { return entities_.data(); }

    /// Appends a row for `entity` (which has none); the caller constructs value and ticks.
    std::uint32_t push(Entity entity) {
        const auto row = static_cast<std::uint32_t>(entities_.size());
        if (row == capacity_) {
            const std::size_t grown = capacity_ < 8 ? 8 : capacity_ * 2;
            column_.grow(row, grown);
            capacity_ = grown;
        }
        const std::uint32_t index = entity.index();
        if (index >= rows_.size()) rows_.resize(std::max<std::size_t>(index + 1, rows_.size() * 2), NO_ROW);
        rows_[index] = row;
        entities_.push_back(entity);
        return row;
    }
    /// Drops `row`, whose value is already gone (destroyed or moved out), moving the last
    /// row into it.
    void pop(std::uint32_t row) {
        const auto last = static_cast<std::uint32_t>(entities_.size() - 1);
        rows_[entities_[row].index()] = NO_ROW;
        if (row != last) {
            column_.fill_hole(row, last);
            const Entity moved = entities_[last];
            entities_[row] = moved;
            rows_[moved.index()] = row;
        }
        entities_.pop_back();
    }
    /// Destroys (or, with `out`, moves into `out`) the value of `row` and drops the row.
    void erase(std::uint32_t row, void* out) {
        if (out) {
            column_.move_out(row, out);
        } else {
            column_.destroy(row);
        }
        pop(row);
    }

private:
    Column column_;
    std::vector<Entity> entities_;
    std::vector<std::uint32_t> rows_;
    std::size_t capacity_ = 0;
};

/// One value handed to an insert of several components: the world moves it out and the
/// owner destroys what is left.
struct BatchValue {
    ComponentId id = INVALID_COMPONENT;
    const ComponentVTable* vtable = nullptr;
    void* value = nullptr;
};

/// An entity slot: the identifier of the slot's current entity (its index and generation,
/// so that one compare checks both), and where that entity's values are stored. 16 bytes,
/// so that a slot never straddles two lines. A slot past the used ones holds the
/// placeholder identifier and no archetype.
struct EntityMeta {
    Entity entity;
    ArchetypeId archetype = NO_ARCHETYPE;
    std::uint32_t row = 0;
    std::uint32_t generation() const { return entity.generation(); }
};
static_assert(sizeof(EntityMeta) == 16);

}  // namespace quillon_ecs::detail
