#include "quillon_ecs/component_column.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace quillon_ecs {

ComponentColumn::ComponentColumn(ComponentColumn&& other) noexcept
    : vtable_(other.vtable_),
      type_(other.type_),
      storage_(other.storage_),
      register_(other.register_),
      find_(other.find_),
      buffer_(std::exchange(other.buffer_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      begin_(std::exchange(other.begin_, 0)),
      end_(std::exchange(other.end_, 0)) {}

ComponentColumn::~ComponentColumn() {
    if (!vtable_->trivially_destructible) {
        for (std::size_t i = begin_; i < end_; ++i) vtable_->destroy(buffer_ + i * vtable_->size);
    }
    if (buffer_) ::operator delete(buffer_, std::align_val_t(vtable_->align));
}

void ComponentColumn::panic_wrong_type() { quillon::panic("a component column was used with another type"); }

void ComponentColumn::pop_back() {
    if (empty()) return;
    --end_;
    if (!vtable_->trivially_destructible) vtable_->destroy(buffer_ + end_ * vtable_->size);
}

void ComponentColumn::reserve(std::size_t count) {
    if (begin_ + count > capacity_) grow(begin_ + count);
}

void ComponentColumn::grow(std::size_t needed) {
    // The values held move to the start of the new buffer; spawned slots are dropped.
    const std::size_t held = size();
    const std::size_t capacity = std::max({needed - begin_, 2 * held, std::size_t{16}});
    auto* buffer = static_cast<std::byte*>(::operator new(capacity * vtable_->size, std::align_val_t(vtable_->align)));
    if (held > 0) {
        if (vtable_->trivially_relocatable) {
            std::memcpy(buffer, front(), held * vtable_->size);
        } else {
            vtable_->relocate(buffer, front(), held);
        }
    }
    if (buffer_) ::operator delete(buffer_, std::align_val_t(vtable_->align));
    buffer_ = buffer;
    capacity_ = capacity;
    begin_ = 0;
    end_ = held;
}

namespace {

// `count` copies of `ticks` from `out` on, copied in doubling runs of whole bytes.
void fill_ticks(ComponentTicks* out, std::size_t count, ComponentTicks ticks) {
    static_assert(std::is_trivially_copyable_v<ComponentTicks>);
    if (count == 0) return;
    out[0] = ticks;
    for (std::size_t filled = 1; filled < count;) {
        const std::size_t run = std::min(filled, count - filled);
        std::memcpy(out + filled, out, run * sizeof(ComponentTicks));
        filled += run;
    }
}

}  // namespace

bool World::inserts_plainly(const ComponentColumn& column) const {
    const std::optional<ComponentId> id = column.find_component_id(*this);
    if (!id) return column.storage() == ComponentStorage::Table;
    return component_work_[*id] == 0 && !sparse_set(*id);
}

std::optional<detail::ArchetypeId> World::reserved_columns_target(std::span<const Entity> entities,
                                                                  std::span<const ComponentColumn* const> types,
                                                                  std::vector<detail::BatchValue>& values) {
    for (std::size_t k = 0; k < types.size(); ++k) {
        if (!inserts_plainly(*types[k])) return std::nullopt;
        for (std::size_t j = 0; j < k; ++j) {
            if (types[j]->type() == types[k]->type()) return std::nullopt;
        }
    }
    for (const Entity entity : entities) {
        if (!is_reserved(entity)) return std::nullopt;
    }
    if (entities.empty()) return detail::NO_ARCHETYPE;
    values.clear();
    values.reserve(types.size());
    for (const ComponentColumn* type : types) {
        const ComponentId id = type->component_id(*this);
        values.push_back(detail::BatchValue{id, components_[id].vtable, nullptr});
    }
    // Where spawn_reserved_batch would take each of them, through the same archetypes.
    return batch_target(0, values);
}

void World::place_reserved_rows(detail::Archetype& archetype, std::span<const Entity> entities) {
    archetype.reserve_rows(entities.size(), layout_version_);
    std::size_t row = archetype.push_rows(entities);
    // The entities were checked to be reserved; one that is not any more came earlier in
    // the list.
    for (const Entity entity : entities) {
        detail::EntityMeta& meta = entities_[entity.index()];
        if (meta.archetype != detail::RESERVED_ARCHETYPE) [[unlikely]]
            quillon::panic("spawning reserved entities: entity {} is listed twice", entity);
        meta.archetype = archetype.id;
        meta.row = static_cast<std::uint32_t>(row++);
    }
    live_count_ += entities.size();
    structure_version_ += entities.size();
}

void World::stamp_new_rows(detail::Column& column, std::size_t first, std::size_t count) const {
    fill_ticks(column.tick_rows() + first, count, {change_tick_, change_tick_});
}

bool World::spawn_reserved_columns(std::span<const Entity> entities, std::span<ComponentColumn* const> columns) {
    for (const ComponentColumn* column : columns) {
        if (column->size() < entities.size()) {
            quillon::panic("spawn_reserved_columns: a column holds {} values for {} entities", column->size(),
                           entities.size());
        }
    }
    const std::vector<const ComponentColumn*> types(columns.begin(), columns.end());
    std::vector<detail::BatchValue> values;
    const std::optional<detail::ArchetypeId> target = reserved_columns_target(entities, types, values);
    if (!target) return false;
    if (*target == detail::NO_ARCHETYPE) return true;  // no entities

    detail::Archetype& archetype = *archetypes_[*target];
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
        source.forget_front(count);
        stamp_new_rows(column, first, count);
    }
    return true;
}

bool World::spawn_reserved_in_place(std::span<const Entity> entities, std::span<const ComponentColumn* const> types,
                                    const ColumnFill& fill, std::size_t rows_expected) {
    std::vector<detail::BatchValue> values;
    const std::optional<detail::ArchetypeId> target = reserved_columns_target(entities, types, values);
    if (!target) return false;
    if (*target == detail::NO_ARCHETYPE) return true;  // no entities

    detail::Archetype& archetype = *archetypes_[*target];
    const std::size_t count = entities.size();
    archetype.reserve_rows(std::max(count, rows_expected), layout_version_);
    const std::size_t first = archetype.size();
    // The values go into the room past the last row; should a fill fail (or throw), the
    // values of the types filled before it are destroyed and the rows never appear.
    std::size_t filled = 0;
    struct Unfill {
        World& world;
        detail::Archetype& archetype;
        const std::vector<detail::BatchValue>& values;
        std::size_t first;
        std::size_t count;
        std::size_t& filled;
        bool kept = false;
        ~Unfill() {
            if (kept) return;
            for (std::size_t k = 0; k < filled; ++k) {
                detail::Column& column = archetype.columns[archetype.column_index[values[k].id]];
                for (std::size_t i = 0; i < count; ++i) column.destroy(first + i);
            }
        }
    } unfill{*this, archetype, values, first, count, filled};
    for (; filled < types.size(); ++filled) {
        detail::Column& column = archetype.columns[archetype.column_index[values[filled].id]];
        if (!fill(filled, column.at(first), count)) return false;
    }
    unfill.kept = true;
    place_reserved_rows(archetype, entities);
    for (const detail::BatchValue& value : values) {
        stamp_new_rows(archetype.columns[archetype.column_index[value.id]], first, count);
    }
    return true;
}

}  // namespace quillon_ecs
