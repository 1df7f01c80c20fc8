#pragma once
// Component types: registration data, lifecycle hooks and boxed values.
//
// Any movable C++ type can be a component. A type is registered with a world the first
// time it is used (taking its declared type path, see type_path.hpp) or explicitly with
// World::register_component, which can also give it a name and lifecycle hooks.
// Copy-constructible components are "copyable": World::clone_components copies them.

#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/type_path.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_ecs {

class World;

/// Index of a component type within one world, in registration order.
using ComponentId = std::uint32_t;
/// No component.
inline constexpr ComponentId INVALID_COMPONENT = UINT32_MAX;

/// A lifecycle hook: runs with the world and the entity concerned. Hooks may change
/// the world freely; structural changes to the entity being despawned are discarded.
using ComponentHook = std::function<void(World&, Entity)>;

/// Lifecycle hooks of a component type; empty hooks are skipped.
struct ComponentHooks {
    /// After the component was added to an entity that did not have it.
    ComponentHook on_add = {};
    /// After every insert, new or replacing.
    ComponentHook on_insert = {};
    /// Before the value is replaced by an insert, removed, or despawned with its entity.
    ComponentHook on_replace = {};
    /// Before the component is removed, or despawned with its entity.
    ComponentHook on_remove = {};
};

/// The lifecycle steps of a component value, in the order they can happen.
enum class ComponentEvent : std::uint8_t { Add, Insert, Replace, Remove };

/// What a component observer receives (World::add_component_observer).
struct ComponentChange {
    ComponentEvent event;
    ComponentId component;
};

/// Where the values of a component type are stored.
enum class ComponentStorage : std::uint8_t {
    /// In the entity's archetype: one dense column per type, fastest to iterate; adding
    /// or removing the type moves the entity's row to another archetype.
    Table,
    /// In one sparse set per type beside the archetypes: adding or removing the type
    /// moves nothing else, at the price of a lookup per entity when iterated. For
    /// markers and values that come and go often.
    SparseSet,
};

/// The storage of component type T: `ComponentStorage::Table` unless T declares
/// `static constexpr quillon_ecs::ComponentStorage storage = ComponentStorage::SparseSet;`
/// or this trait is specialised for it (foreign types).
template <typename T>
struct StorageOf {
    static constexpr ComponentStorage value = [] {
        if constexpr (requires { ComponentStorage(T::storage); }) {
            return ComponentStorage(T::storage);
        } else {
            return ComponentStorage::Table;
        }
    }();
};

/// True when T's values live in a sparse set (see ComponentStorage).
template <typename T>
inline constexpr bool IS_SPARSE_COMPONENT = StorageOf<std::remove_cv_t<T>>::value == ComponentStorage::SparseSet;

/// Registration options of a component type; the zero value takes the declared type path.
struct ComponentDesc {
    /// The registered type path; empty means the type's declared one.
    std::string name = {};
    /// Lifecycle hooks.
    ComponentHooks hooks = {};
};

/// How the world moves, copies and destroys values of one type without knowing it.
struct ComponentVTable {
    std::size_t size;
    std::size_t align;
    /// Move-constructs into uninitialised `dst` from `src` (left moved-from).
    void (*move_construct)(void* dst, void* src);
    /// Destroys the value at `p`.
    void (*destroy)(void* p);
    /// Destroys the `count` values that follow one another from `first` on.
    void (*destroy_many)(void* first, std::size_t count);
    /// Moves `count` values from `src` into uninitialised `dst` and destroys the sources.
    void (*relocate)(void* dst, void* src, std::size_t count);
    /// Copy-constructs into uninitialised `dst`; null for types that cannot be copied.
    void (*copy_construct)(void* dst, const void* src);
    /// Deletes a value made with `new`.
    void (*delete_boxed)(void* p);
    /// True when a value may be moved by copying its bytes (and the source then
    /// forgotten): the storage moves such values with memcpy, without calls.
    bool trivially_relocatable;
    /// True when destroying a value does nothing.
    bool trivially_destructible;
};

namespace detail {
template <typename T>
const ComponentVTable* vtable_of() {
    static_assert(std::is_move_constructible_v<T>, "components and resources must be movable");
    static_assert(std::is_destructible_v<T>);
    static const ComponentVTable table{
        sizeof(T),
        alignof(T),
        [](void* dst, void* src) { ::new (dst) T(std::move(*static_cast<T*>(src))); },
        [](void* p) { static_cast<T*>(p)->~T(); },
        [](void* first, std::size_t count) { std::destroy_n(static_cast<T*>(first), count); },
        [](void* dst, void* src, std::size_t count) {
            T* d = static_cast<T*>(dst);
            T* s = static_cast<T*>(src);
            for (std::size_t i = 0; i < count; ++i) {
                ::new (d + i) T(std::move(s[i]));
                s[i].~T();
            }
        },
        []() -> void (*)(void*, const void*) {
            if constexpr (std::is_copy_constructible_v<T>) {
                return [](void* dst, const void* src) { ::new (dst) T(*static_cast<const T*>(src)); };
            } else {
                return nullptr;
            }
        }(),
        [](void* p) { delete static_cast<T*>(p); },
        std::is_trivially_copyable_v<T>,
        std::is_trivially_destructible_v<T>,
    };
    return &table;
}
}  // namespace detail

/// What a world knows about one registered component type.
struct ComponentInfo {
    /// The component's index in this world.
    ComponentId id = INVALID_COMPONENT;
    /// Its registered type path.
    std::string name;
    /// The C++ type.
    TypeId type;
    /// Type-erased operations.
    const ComponentVTable* vtable = nullptr;
    /// Lifecycle hooks.
    ComponentHooks hooks;
    /// Where its values are stored (StorageOf).
    ComponentStorage storage = ComponentStorage::Table;
    /// Bit per ComponentEvent that some component observer watches.
    std::uint8_t observed = 0;
    /// Components inserted (default-constructed) along with this one when missing.
    std::vector<std::pair<ComponentId, std::function<void(World&, Entity)>>> required;

    /// True when values can be copied (World::clone_components copies them).
    bool copyable() const { return vtable->copy_construct != nullptr; }
};

/// An owned component value whose type is known only at run time (for example a
/// definition factory's product). World::insert_boxed inserts it into an entity.
class BoxedComponent {
public:
    /// An empty box.
    BoxedComponent() = default;

    /// Boxes `value`.
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, BoxedComponent>) explicit BoxedComponent(T&& value)
        : value_(new std::remove_cvref_t<T>(std::forward<T>(value)),
                 [](void* p) { delete static_cast<std::remove_cvref_t<T>*>(p); }),
          type_(type_id<std::remove_cvref_t<T>>()),
          register_(&register_in<std::remove_cvref_t<T>>) {}

    /// True when the box holds no value.
    bool empty() const { return value_ == nullptr; }
    /// The identity of the boxed type (invalid when empty).
    TypeId type() const { return type_; }
    /// True when the box holds a T.
    template <typename T>
    bool is() const {
        return value_ && type_ == type_id<T>();
    }
    /// The boxed T, or null when the box holds something else.
    template <typename T>
    T* get() {
        return is<T>() ? static_cast<T*>(value_.get()) : nullptr;
    }
    /// Takes the T out (the box becomes empty), or nothing when it holds something else.
    template <typename T>
    std::optional<T> take() {
        if (!is<T>()) return std::nullopt;
        std::optional<T> out(std::move(*static_cast<T*>(value_.get())));
        value_.reset();
        type_ = {};
        return out;
    }

private:
    friend class World;
    template <typename T>
    static ComponentId register_in(World& world);

    std::unique_ptr<void, void (*)(void*)> value_{nullptr, [](void*) {}};
    TypeId type_;
    ComponentId (*register_)(World&) = nullptr;
};

}  // namespace quillon_ecs
