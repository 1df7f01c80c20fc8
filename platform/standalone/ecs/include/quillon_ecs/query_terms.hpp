#pragma once
// The terms of a query (`QueryState<Terms...>`, query.hpp): filters on presence and change
// ticks, optional terms, ticks, and `Mut<T>`, the write-on-demand handle.

#include "quillon_ecs/tick.hpp"

#include <utility>

namespace quillon_ecs {

/// Filter: the entity has T.
template <typename T>
struct With {};
/// Filter: the entity lacks T.
template <typename T>
struct Without {};
/// Filter: T was added after the window's last run.
template <typename T>
struct Added {};
/// Filter: T was changed (or added) after the window's last run.
template <typename T>
struct Changed {};
/// Filter: at least one of the filters holds.
template <typename... Filters>
struct Or {};
/// Fetch T only where present.
template <typename T>
struct Opt {};
/// Fetch T's change ticks.
template <typename T>
struct Ticks {};

/// Write access that stamps the changed tick only when written through.
template <typename T>
class Mut {
public:
    Mut(T* value, Tick* added, Tick* changed, Tick now) : value_(value), added_(added), changed_(changed), now_(now) {}

    /// The value, for reading (no stamp).
    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    /// The value, for writing: stamps the changed tick.
    T& write() {
        *changed_ = now_;
        return *value_;
    }
    /// Replaces the value (stamps).
    void set(T value) { write() = std::move(value); }
    /// Replaces the value only when it differs (a NaN never equals); true when written.
    bool set_if_neq(const T& value) {
        if (*value_ == value) return false;
        write() = value;
        return true;
    }
    /// Stamps the changed tick without writing.
    void stamp_changed() { *changed_ = now_; }
    /// The value's added and changed ticks.
    ComponentTicks ticks() const { return {*added_, *changed_}; }

private:
    T* value_;
    Tick* added_;
    Tick* changed_;
    Tick now_;
};

}  // namespace quillon_ecs
