#pragma once
// Values of one component type for many entities, gathered for one spawn.
//
// A loader that decodes the same component for many entities fills one column per type,
// in entity order, and hands the columns to BulkLoader::spawn_reserved_columns
// (bulk_load.hpp), which moves the values into the archetype one column at a time
// instead of one entity at a time.
// A spawn takes values from the front of each column; what is left (or the whole column,
// when it is never spawned) is destroyed with the column.
//
//     auto positions = ComponentColumn::of<Position>();
//     auto healths = ComponentColumn::of<Health>();
//     for (const Saved& saved : list) {
//         positions.emplace_back<Position>() = saved.position;
//         healths.emplace_back<Health>() = saved.health;
//     }
//     ComponentColumn* columns[] = {&positions, &healths};
//     BulkLoader(world).spawn_reserved_columns(reserved, columns);   // both are empty again

#include "quillon_ecs/component.hpp"
#include "quillon_ecs/type_path.hpp"
#include "quillon_ecs/world.hpp"

#include <quillon_base/panic.hpp>

#include <cstddef>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillon_ecs {

class ComponentColumn {
public:
    /// An empty column of component type T.
    template <typename T>
    static ComponentColumn of() {
        static_assert(std::is_default_constructible_v<T>, "a column fills default-constructed values");
        return ComponentColumn(detail::vtable_of<T>(), type_id<T>(), StorageOf<T>::value, &register_type<T>,
                               &find_type<T>);
    }

    ComponentColumn(ComponentColumn&& other) noexcept;
    ComponentColumn& operator=(ComponentColumn&&) = delete;
    ComponentColumn(const ComponentColumn&) = delete;
    ComponentColumn& operator=(const ComponentColumn&) = delete;
    /// Destroys the values still held.
    ~ComponentColumn();

    /// Adds a default-constructed value at the end and returns it, for a caller that fills
    /// it in place. T must be the column's type. The reference stays valid until the next
    /// value is added.
    template <typename T>
    T& emplace_back() {
        if (type_id<T>() != type_) [[unlikely]]
            panic_wrong_type();
        return *::new (append()) T();
    }
    /// Destroys the value added last (nothing when empty).
    void pop_back();
    /// Makes room for `count` values in all before the buffer moves.
    void reserve(std::size_t count);

    /// Number of values held (not yet spawned).
    std::size_t size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    /// Value `index` of those held, read as T (the column's type).
    template <typename T>
    const T& at(std::size_t index) const {
        if (type_id<T>() != type_) [[unlikely]]
            panic_wrong_type();
        return *reinterpret_cast<const T*>(buffer_ + (begin_ + index) * vtable_->size);
    }

    /// The column's type.
    TypeId type() const { return type_; }
    /// Where the type's values are stored.
    ComponentStorage storage() const { return storage_; }
    /// The type's id in `world`, registering it there on first use.
    ComponentId component_id(World& world) const { return register_(world); }
    /// The type's id in `world` when registered there, else nothing.
    std::optional<ComponentId> find_component_id(const World& world) const { return find_(world); }

private:
    friend class BulkLoader;
    ComponentColumn(const ComponentVTable* vtable, TypeId type, ComponentStorage storage,
                    ComponentId (*register_fn)(World&), std::optional<ComponentId> (*find_fn)(const World&))
        : vtable_(vtable), type_(type), storage_(storage), register_(register_fn), find_(find_fn) {}
    template <typename T>
    static ComponentId register_type(World& world) {
        return world.component_id<T>();
    }
    template <typename T>
    static std::optional<ComponentId> find_type(const World& world) {
        return world.find_component_id<T>();
    }
    [[noreturn]] static void panic_wrong_type();

    // Room for one more value at the end.
    void* append() {
        if (end_ == capacity_) [[unlikely]]
            grow(end_ + 1);
        return buffer_ + end_++ * vtable_->size;
    }
    void grow(std::size_t needed);
    // The first value held.
    std::byte* front() { return buffer_ + begin_ * vtable_->size; }
    // Forgets the first `count` values without destroying them: the world moved them out.
    // An emptied column fills its buffer from the start again.
    void forget_front(std::size_t count) {
        begin_ += count;
        if (begin_ == end_) begin_ = end_ = 0;
    }

    const ComponentVTable* vtable_;
    TypeId type_;
    ComponentStorage storage_;
    ComponentId (*register_)(World&);
    std::optional<ComponentId> (*find_)(const World&);
    // Slots [begin_, end_) hold values; those before `begin_` were spawned.
    std::byte* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace quillon_ecs
