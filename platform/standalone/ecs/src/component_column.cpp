/*
 * Keeps a run of values of one type, known only through a vtable, in one raw aligned buffer. The
 * live values fill slots begin_ to end_ - 1; pop_back shortens that run at its end, and reserve
 * calls grow when begin_ plus the requested count passes the capacity. Growing moves the run to
 * slot 0 of a new buffer, so pointers into the old one become invalid.
 */
#include "quillon_ecs/component_column.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillon_ecs {

// The source keeps vtable_, which its destructor still reads; with an empty range and no buffer it
// then destroys and frees nothing.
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
    // With begin_ 6, end_ 16 and needed 17, held is 10 and the capacity becomes max(11, 20, 16) =
    // 20.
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

}  // namespace quillon_ecs
