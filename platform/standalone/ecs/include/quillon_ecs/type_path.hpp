#pragma once
// Type identities and registered type paths.
//
// Every component, resource and event type carries a type path: the full, qualified
// name that messages and the debug tools show (`quillon_core::transform::Transform2d`).
// It is declared by the type itself, never derived from the compiler's type info:
//
//     struct Transform2d {
//         static constexpr std::string_view type_path = "quillon_core::transform::Transform2d";
//         ...
//     };
//
// Generic types compose their path in a static function, and types that cannot carry
// members (enumerations, foreign types) specialise `TypePath`:
//
//     template <typename S> struct State {
//         static std::string type_path() {
//             return "quillon_core::state::State<" + quillon_ecs::type_path<S>() + ">";
//         }
//     };
//     template <> struct quillon_ecs::TypePath<Scene> {
//         static constexpr std::string_view value = "quillon_demo::Scene";
//     };

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillon_ecs {

/// Process-wide identity of a C++ type. Equal for the same type, different for
/// different types; the numeric value depends on first use and is never persisted
/// or used for ordering.
class TypeId {
public:
    constexpr TypeId() = default;
    constexpr explicit TypeId(std::uint32_t index) : index_(index) {}
    /// Dense index, usable to index tables.
    constexpr std::uint32_t index() const { return index_; }
    /// True for an identity obtained from `type_id<T>()`.
    constexpr bool valid() const { return index_ != UINT32_MAX; }
    friend constexpr bool operator==(TypeId, TypeId) = default;

private:
    std::uint32_t index_ = UINT32_MAX;
};

namespace detail {
/// A type's index before its first use: larger than every table, so a lookup by it
/// finds nothing.
inline constexpr std::uint32_t UNASSIGNED_TYPE_INDEX = UINT32_MAX;
/// The dense index of T, assigned on first use. Constant-initialised, so reading it
/// needs no guard and is right at any point of static initialisation.
template <typename T>
inline constinit std::atomic<std::uint32_t> type_index_slot{UNASSIGNED_TYPE_INDEX};
/// Gives `slot` the next free index unless another thread did first; returns it.
std::uint32_t assign_type_index(std::atomic<std::uint32_t>& slot);
/// T's index as stored: UNASSIGNED_TYPE_INDEX while T was never given one. Tables indexed
/// by type treat that as absent, so their lookups need no check of their own.
template <typename T>
[[gnu::always_inline]] inline std::uint32_t stored_type_index() {
    return type_index_slot<T>.load(std::memory_order_relaxed);
}
/// T's index, assigned now when it has none yet.
template <typename T>
[[gnu::always_inline]] inline std::uint32_t type_index_of() {
    const std::uint32_t index = stored_type_index<T>();
    if (index != UNASSIGNED_TYPE_INDEX) [[likely]]
        return index;
    return assign_type_index(type_index_slot<T>);
}
}  // namespace detail

/// The identity of type T (cv-qualifiers ignored).
template <typename T>
TypeId type_id() {
    return TypeId(detail::type_index_of<std::remove_cv_t<T>>());
}

/// Specialise for types that cannot declare their own `type_path` member: give it
/// `static constexpr std::string_view value` or `static std::string get()`.
template <typename T>
struct TypePath {};

namespace detail {
template <typename T>
concept TraitValuePath = requires {
    std::string_view(TypePath<T>::value);
};
template <typename T>
concept TraitFunctionPath = requires {
    std::string(TypePath<T>::get());
};
template <typename T>
concept MemberFunctionPath = requires {
    std::string(T::type_path());
};
template <typename T>
concept MemberValuePath = !MemberFunctionPath<T> && requires {
    std::string_view(T::type_path);
};
}  // namespace detail

/// True when T declares a type path (member or `TypePath` specialisation).
template <typename T>
concept HasTypePath = detail::TraitValuePath<T> || detail::TraitFunctionPath<T> || detail::MemberFunctionPath<T> ||
    detail::MemberValuePath<T>;

/// The declared type path of T.
template <HasTypePath T>
std::string type_path() {
    if constexpr (detail::TraitValuePath<T>) {
        return std::string(TypePath<T>::value);
    } else if constexpr (detail::TraitFunctionPath<T>) {
        return std::string(TypePath<T>::get());
    } else if constexpr (detail::MemberFunctionPath<T>) {
        return std::string(T::type_path());
    } else {
        return std::string(std::string_view(T::type_path));
    }
}

}  // namespace quillon_ecs

template <>
struct std::hash<quillon_ecs::TypeId> {
    std::size_t operator()(quillon_ecs::TypeId id) const noexcept { return id.index(); }
};
