/*
 * Manages the memory behind archetype columns and their entity lists. One block per column holds
 * the values, then the added ticks, then the changed ticks. An archetype grows its columns
 * together to one shared capacity. It also destroys their values, because the row count lives
 * there; a column's own destructor only frees its block.
 */
#include "quillon_ecs/detail/storage.hpp"

#include <algorithm>
#include <new>

namespace quillon_ecs::detail {

Column::Column(Column&& other) noexcept
    : vtable_(other.vtable_),
      data_(other.data_),
      added_(other.added_),
      changed_(other.changed_),
      value_size_(other.value_size_),
      trivially_relocatable_(other.trivially_relocatable_),
      trivially_destructible_(other.trivially_destructible_),
      plain_bytes_(other.plain_bytes_) {
    // Without this the moved-from column would free the block that the new one now owns.
    other.data_ = nullptr;
    other.added_ = nullptr;
    other.changed_ = nullptr;
}

namespace {
// Where the ticks start in a block of `capacity` values of `size` bytes.
std::size_t ticks_offset(std::size_t capacity, std::size_t size) {
    // Rounds the end of the values up to a Tick boundary: 3 values of 6 bytes with a Tick
    // alignment of 4 end at 18, so the ticks start at 20.
    const std::size_t values = capacity * size;
    return (values + alignof(Tick) - 1) / alignof(Tick) * alignof(Tick);
}
}  // namespace

Column::~Column() {
    if (data_) ::operator delete(data_, std::align_val_t(block_align()));
}

void Column::grow(std::size_t size, std::size_t capacity) {
    const std::size_t offset = ticks_offset(capacity, value_size_);
    auto* block =
        static_cast<std::byte*>(::operator new(offset + 2 * capacity * sizeof(Tick), std::align_val_t(block_align())));
    auto* added = reinterpret_cast<Tick*>(block + offset);
    auto* changed = added + capacity;
    if (data_) {
        if (size > 0) {
            // The old values are not destroyed on either path; relocation ends their life, so only
            // the old block is freed below.
            if (trivially_relocatable_) {
                std::memcpy(block, data_, size * value_size_);
            } else {
                vtable_->relocate(block, data_, size);
            }
            std::memcpy(added, added_, size * sizeof(Tick));
            std::memcpy(changed, changed_, size * sizeof(Tick));
        }
        ::operator delete(data_, std::align_val_t(block_align()));
    }
    data_ = block;
    added_ = added;
    changed_ = changed;
}

// With `out` the value is handed over, without it destroyed; either way the row is a hole before
// the last row fills it.
void Column::drop_row_through_type(std::size_t row, std::size_t last, void* out) {
    if (out) {
        move_out(row, out);
    } else {
        destroy(row);
    }
    fill_hole(row, last);
}

// Starts at `copied`, so the pairs before it must be handled by the caller.
void RowMove::relocate(std::size_t row, std::size_t last, std::size_t to_row) const {
    for (std::size_t i = copied; i < count; ++i) pairs[i].from->transfer_row(row, last, *pairs[i].to, to_row);
}

void Column::destroy_all(std::size_t size) {
    if (trivially_destructible_) return;
    vtable_->destroy_many(at(0), size);
}

void Column::clamp_ticks(Tick now, std::size_t size) {
    for (std::size_t row = 0; row < size; ++row) {
        added_[row].clamp_to(now);
        changed_[row].clamp_to(now);
    }
}

// Runs before the columns are destroyed, so the values die while their blocks still exist.
Archetype::~Archetype() {
    for (Column& column : columns) column.destroy_all(size_);
}

void Archetype::grow(std::uint64_t& layout_version, std::size_t at_least) {
    layout_version = next_layout_version();
    // From capacity 8, `at_least` 5 gives 16 and `at_least` 20 gives 20.
    const std::size_t grown = std::max(capacity < 8 ? 8 : capacity * 2, at_least);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i].grow(size_, grown);
        // Growing replaced the block, so the pointer kept by component id must follow.
        values_by_id[components[i]] = columns[i].data();
    }
    auto entities = std::make_unique_for_overwrite<Entity[]>(grown);
    std::copy_n(entities_.get(), size_, entities.get());
    entities_ = std::move(entities);
    capacity = grown;
}

}  // namespace quillon_ecs::detail
