#pragma once
// `Expected<T, E>`: either a value of T or an error of E, with the interface of
// C++23's std::expected (which g++ 12 and clang 14 do not ship). Accessing the value
// of an error, or the error of a value, is a broken invariant and panics.

#include "quillon_base/panic.hpp"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillon {

/// Wraps an error so that it can initialise an `Expected`.
template <typename E>
class Unexpected {
public:
    constexpr explicit Unexpected(E error) : error_(std::move(error)) {}
    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }

private:
    E error_;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

/// Builds an `Unexpected` from an error value: `return unexpected(VfsError{...});`.
template <typename E>
constexpr Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <typename T, typename E>
class [[nodiscard]] Expected {
public:
    using value_type = T;
    using error_type = E;

    constexpr Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    template <typename U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>) constexpr Expected(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <typename G>
    constexpr Expected(const Unexpected<G>& error) : state_(std::in_place_index<1>, error.error()) {}
    template <typename G>
    constexpr Expected(Unexpected<G>&& error) : state_(std::in_place_index<1>, std::move(error).error()) {}

    constexpr bool has_value() const noexcept { return state_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr T& value() & {
        check_value();
        return *std::get_if<0>(&state_);
    }
    constexpr const T& value() const& {
        check_value();
        return *std::get_if<0>(&state_);
    }
    constexpr T&& value() && {
        check_value();
        return std::move(*std::get_if<0>(&state_));
    }

    constexpr E& error() & {
        check_error();
        return *std::get_if<1>(&state_);
    }
    constexpr const E& error() const& {
        check_error();
        return *std::get_if<1>(&state_);
    }
    constexpr E&& error() && {
        check_error();
        return std::move(*std::get_if<1>(&state_));
    }

    constexpr T& operator*() & { return value(); }
    constexpr const T& operator*() const& { return value(); }
    constexpr T&& operator*() && { return std::move(*this).value(); }
    constexpr T* operator->() { return &value(); }
    constexpr const T* operator->() const { return &value(); }

    template <typename U>
    constexpr T value_or(U&& fallback) const& {
        return has_value() ? *std::get_if<0>(&state_) : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    constexpr T value_or(U&& fallback) && {
        return has_value() ? std::move(*std::get_if<0>(&state_)) : static_cast<T>(std::forward<U>(fallback));
    }

    /// Maps the value with `f`; an error passes through.
    template <typename F>
    constexpr auto transform(F&& f) const& -> Expected<std::invoke_result_t<F, const T&>, E> {
        if (has_value()) return std::forward<F>(f)(value());
        return Unexpected<E>(error());
    }
    /// Continues with `f` (which returns an Expected) on a value; an error passes through.
    template <typename F>
    constexpr auto and_then(F&& f) const& -> std::invoke_result_t<F, const T&> {
        if (has_value()) return std::forward<F>(f)(value());
        return Unexpected<E>(error());
    }
    /// Maps the error with `f`; a value passes through.
    template <typename F>
    constexpr auto transform_error(F&& f) const& -> Expected<T, std::invoke_result_t<F, const E&>> {
        if (has_value()) return value();
        return Unexpected<std::invoke_result_t<F, const E&>>(std::forward<F>(f)(error()));
    }

    friend constexpr bool operator==(const Expected& a, const Expected& b) = default;

private:
    constexpr void check_value() const {
        if (!has_value()) panic("called value() on an Expected holding an error");
    }
    constexpr void check_error() const {
        if (has_value()) panic("called error() on an Expected holding a value");
    }

    std::variant<T, E> state_;
};

/// `Expected<void, E>`: success without a value, or an error.
template <typename E>
class [[nodiscard]] Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Expected() = default;
    template <typename G>
    constexpr Expected(const Unexpected<G>& error) : error_(std::in_place, error.error()) {}
    template <typename G>
    constexpr Expected(Unexpected<G>&& error) : error_(std::in_place, std::move(error).error()) {}

    constexpr bool has_value() const noexcept { return !error_.has_value(); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void value() const {
        if (!has_value()) panic("called value() on an Expected holding an error");
    }
    constexpr E& error() & {
        check_error();
        return *error_;
    }
    constexpr const E& error() const& {
        check_error();
        return *error_;
    }
    constexpr E&& error() && {
        check_error();
        return std::move(*error_);
    }

    friend constexpr bool operator==(const Expected& a, const Expected& b) = default;

private:
    constexpr void check_error() const {
        if (has_value()) panic("called error() on an Expected holding a value");
    }

    std::optional<E> error_;
};

}  // namespace quillon
