#include "quillon_ecs/detail/storage.hpp"

#include <new>

namespace quillon_ecs::detail {

Column::Column(Column&& other) noexcept
    : vtable_(other.vtable_),
      data_(other.data_),
      capacity_(other.capacity_),
      added_(std::move(other.added_)),
      changed_(std::move(other.changed_)) {
    other.data_ = nullptr;
    other.capacity_ = 0;
}

Column::~Column() {
    if (data_) ::operator delete(data_, std::align_val_t(vtable_->align));
}

void Column::reserve(std::size_t size, std::size_t capacity) {
    if (capacity <= capacity_) return;
    auto* fresh = static_cast<std::byte*>(::operator new(capacity * vtable_->size, std::align_val_t(vtable_->align)));
    if (data_) {
        if (size > 0) vtable_->relocate(fresh, data_, size);
        ::operator delete(data_, std::align_val_t(vtable_->align));
    }
    data_ = fresh;
    capacity_ = capacity;
    added_.reserve(capacity);
    changed_.reserve(capacity);
}

void Column::fill_hole_from_last(std::size_t row, std::size_t size) {
    std::size_t last = size - 1;
    if (row != last) {
        vtable_->relocate(at(row), at(last), 1);
        added_[row] = added_[last];
        changed_[row] = changed_[last];
    }
    added_.pop_back();
    changed_.pop_back();
}

void Column::destroy_all(std::size_t size) {
    for (std::size_t row = 0; row < size; ++row) vtable_->destroy(at(row));
    added_.clear();
    changed_.clear();
}

void Column::clamp_ticks(Tick now) {
    for (Tick& t : added_) t.clamp_to(now);
    for (Tick& t : changed_) t.clamp_to(now);
}

Archetype::~Archetype() {
    for (Column& column : columns) column.destroy_all(entities.size());
}

std::size_t Archetype::push_row(Entity entity) {
    std::size_t row = entities.size();
    if (row == capacity) {
        std::size_t grown = capacity < 8 ? 8 : capacity * 2;
        for (Column& column : columns) column.reserve(row, grown);
        capacity = grown;
    }
    entities.push_back(entity);
    return row;
}

}  // namespace quillon_ecs::detail
