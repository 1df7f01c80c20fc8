#pragma once
// Shared pieces of the library packages: raising errors from natives, calling callbacks,
// and the offset rules of slicing functions.

#include "interp.hpp"

#include "quillon_rhai/module.hpp"
#include "quillon_rhai/native.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace quillon_rhai::detail {

/// Marks the functions of a package whose work grows with their arguments (see
/// NativeFunction::cost), once the module is built.
inline void set_costs(Module& module, std::initializer_list<std::string_view> names, NativeFunction::Cost cost) {
    for (std::string_view name : names) module.set_cost(name, cost);
}

/// Registers `callable` as the method `name` and as the getter of the property `name`, so
/// that `42.is_odd` reads what `42.is_odd()` returns.
template <typename F>
void set_fn_and_getter(Module& module, std::string_view name, F callable) {
    module.set_fn(std::string(name), callable);
    module.set_fn(getter_name(name), std::move(callable));
}

/// Raises a runtime error (message as its value) at the native call's position.
[[noreturn]] void fail_native(NativeCallContext& ctx, std::string message);

/// The callback a function takes: a function pointer, or the name of a function.
FnPtr callback_of(NativeCallContext& ctx, const Value& callback, std::string_view function);

/// How many of `max` arguments the callback wants (`unknown` when it is no script function).
std::size_t callback_arity(NativeCallContext& ctx, const FnPtr& fn, std::size_t max, std::size_t unknown = 1);

/// Calls a callback on one element of an array: the `leading` arguments (the accumulator of
/// `reduce`), then the element and its index, as many as the callback takes (`arity`, from
/// `callback_arity`). A callback that takes only the leading arguments sees the element as
/// `this` (`a.map(|| this * 2)`, `a.reduce(|sum| sum + this, 0)`).
Value call_on_element(NativeCallContext& ctx, const FnPtr& fn, std::size_t arity, const Value* leading,
                      std::size_t leading_count, const Value& element, std::size_t index);

/// Calls a callback with the first `count` of `args`.
Value call_callback(NativeCallContext& ctx, const FnPtr& fn, Value* args, std::size_t count);

/// A callback's result as a boolean, or an error naming the function.
bool truthy(NativeCallContext& ctx, const Value& result, std::string_view function);

/// Offset and length of the part `start`, `length` of a sequence of `size` elements: a negative
/// start counts from the end, and both are clamped to the sequence.
std::pair<std::size_t, std::size_t> clamp_range(std::size_t size, std::int64_t start, std::int64_t length);
/// The part a range value selects, clamped.
std::pair<std::size_t, std::size_t> clamp_range(std::size_t size, const Value& range);

}  // namespace quillon_rhai::detail
