#include "quillon_ecs/component_batch.hpp"

#include <algorithm>
#include <cstring>

namespace quillon_ecs {

ComponentBatch::~ComponentBatch() {
    clear();
    if (buffer_) ::operator delete(buffer_, std::align_val_t(align_));
}

void ComponentBatch::clear() {
    for (const detail::BatchValue& entry : entries_) {
        if (!entry.vtable->trivially_destructible) entry.vtable->destroy(entry.value);
    }
    forget();
}

void ComponentBatch::pop_back() {
    if (entries_.empty()) return;
    const detail::BatchValue last = entries_.back();
    if (!last.vtable->trivially_destructible) last.vtable->destroy(last.value);
    entries_.pop_back();
    // The value began at or after the end of the one before it.
    used_ = static_cast<std::size_t>(static_cast<std::byte*>(last.value) - buffer_);
}

void ComponentBatch::grow(std::size_t capacity, std::size_t align) {
    auto* buffer = static_cast<std::byte*>(::operator new(capacity, std::align_val_t(align)));
    // Offsets stay as they are: the new buffer is aligned at least as strictly as the old.
    for (detail::BatchValue& entry : entries_) {
        void* moved = buffer + (static_cast<std::byte*>(entry.value) - buffer_);
        if (entry.vtable->trivially_relocatable) {
            std::memcpy(moved, entry.value, entry.vtable->size);
        } else {
            entry.vtable->relocate(moved, entry.value, 1);
        }
        entry.value = moved;
    }
    if (buffer_) ::operator delete(buffer_, std::align_val_t(align_));
    buffer_ = buffer;
    capacity_ = capacity;
    align_ = align;
}

}  // namespace quillon_ecs
