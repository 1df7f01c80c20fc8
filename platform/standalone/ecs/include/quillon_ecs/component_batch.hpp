#pragma once
// Component values gathered for one insert whose types are known only at run time.
//
// A loader that decodes several components of one entity pushes them into a batch and
// hands the batch to World::insert_batch, which moves the entity once, straight to the
// archetype that holds all of them, instead of once per component. The batch owns its
// values until then; clear() (or the destructor) destroys what is left. Its buffer is
// kept, so one batch reused for many entities allocates only while it grows.
//
//     ComponentBatch batch;
//     batch.push(world, Position{});
//     batch.push(world, Health{3});
//     world.insert_batch(entity, batch);   // the batch is empty again

#include "quillon_ecs/component.hpp"
#include "quillon_ecs/world.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_ecs {

class ComponentBatch {
public:
    ComponentBatch() = default;
    ComponentBatch(ComponentBatch&& other) noexcept
        : entries_(std::move(other.entries_)),
          buffer_(std::exchange(other.buffer_, nullptr)),
          capacity_(std::exchange(other.capacity_, 0)),
          align_(std::exchange(other.align_, alignof(std::max_align_t))),
          used_(std::exchange(other.used_, 0)) {}
    ComponentBatch& operator=(ComponentBatch&&) = delete;
    ComponentBatch(const ComponentBatch&) = delete;
    ComponentBatch& operator=(const ComponentBatch&) = delete;
    /// Destroys the values still held.
    ~ComponentBatch();

    /// Adds a value of component type T (registered with `world` on first use). Two
    /// values of one type are inserted one after the other, the second replacing.
    template <typename T>
    void push(World& world, T&& value) {
        using C = std::remove_cvref_t<T>;
        void* slot = allocate(world.component_id<C>(), detail::vtable_of<C>());
        ::new (slot) C(std::forward<T>(value));
    }

    /// Adds a default-constructed value of component type T and returns it, for a caller
    /// that fills it in place. The reference stays valid until the next value is added.
    template <typename T>
    T& emplace(World& world) {
        static_assert(std::is_default_constructible_v<T>, "emplace needs a default-constructible type");
        void* slot = allocate(world.component_id<T>(), detail::vtable_of<T>());
        return *::new (slot) T();
    }

    /// Destroys the value added last (nothing when empty).
    void pop_back();

    /// Number of values held.
    std::size_t size() const { return entries_.size(); }
    /// True when the batch holds no value.
    bool empty() const { return entries_.empty(); }
    /// Destroys every value held; the buffer is kept for reuse.
    void clear();

private:
    friend class World;
    friend class BulkLoader;
    // Room for one value of `vtable`'s type, recorded as the next entry.
    void* allocate(ComponentId id, const ComponentVTable* vtable) {
        // Alignments are powers of two.
        const std::size_t offset = (used_ + vtable->align - 1) & ~(vtable->align - 1);
        const std::size_t end = offset + vtable->size;
        if (end > capacity_ || vtable->align > align_) [[unlikely]] {
            grow(std::max({end, 2 * capacity_, std::size_t{256}}), std::max(align_, vtable->align));
        }
        void* slot = buffer_ + offset;
        entries_.push_back({id, vtable, slot});
        used_ = end;
        return slot;
    }
    // Moves the values into a buffer of `capacity` bytes aligned to `align`.
    void grow(std::size_t capacity, std::size_t align);
    // Forgets every entry without destroying it: the world moved the values out.
    void forget() {
        entries_.clear();
        used_ = 0;
    }

    // The values in push order; each points into the buffer.
    std::vector<detail::BatchValue> entries_;
    std::byte* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t align_ = alignof(std::max_align_t);
    std::size_t used_ = 0;
};

}  // namespace quillon_ecs
