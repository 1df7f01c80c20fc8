#pragma once
// Host functions: what a registered C++ function is to the engine, and the conversions that
// let plain C++ callables be registered. A callable's parameter types choose the argument
// types it accepts:
//
//   std::int64_t, double, bool, char32_t        the script's i64, f64, bool, char
//   std::string, std::string_view, ImmutableString   string
//   Array, const Array&, Array&                 array (Array& changes the argument in place)
//   Map, const Map&, Map&                       map
//   FnPtr, const FnPtr&                         Fn
//   Value, const Value&, Value&                 any value
//   std::shared_ptr<T>, T&, const T&, T         a custom type registered with register_type<T>
//
// and an optional first parameter `NativeCallContext&`. Results convert back the same way
// (void gives `()`); `quillon::Expected<R, std::string>` or `Expected<R, EvalError>` results
// report failures as runtime errors that scripts can catch.

#include "quillon_rhai/error.hpp"
#include "quillon_rhai/value.hpp"

#include "quillon_base/expected.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_rhai {

class Engine;
class NativeCallContext;

namespace detail {
class Interp;
}

/// Calls a native function: `args` points at the argument values (the first may be the
/// object of a method call, changed in place); `state` is the function's own data.
using NativeInvoke = Value (*)(NativeCallContext& context, Value** args, const void* state);

/// A function implemented in C++.
struct NativeFunction {
    std::string name;
    /// Parameter types; `ANY_TYPE` accepts every value.
    std::vector<TypeKey> params;
    NativeInvoke invoke = nullptr;
    /// Data of the callable (a registered lambda lives here).
    std::shared_ptr<const void> state;
    /// True when the function changes its first argument in place.
    bool mutates_first = false;
    /// How its work grows with its arguments, charged as operations after each call (see
    /// NativeCallContext::charge): constant; in proportion to the sizes of the first two
    /// arguments (elements of arrays and maps, bytes of strings); that times its logarithm;
    /// or in proportion to the second argument alone (what is added to the first).
    enum class Cost : std::uint8_t { Constant, Linear, NLogN, Added };
    Cost cost = Cost::Constant;
};

/// How many of `params` take any type, when they accept the argument types; more than
/// `count` when they do not.
inline std::size_t matching_any_count(const TypeKey* params, const TypeKey* types, std::size_t count) {
    std::size_t any = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (params[i] == ANY_TYPE)
            ++any;
        else if (params[i] != types[i])
            return count + 1;
    }
    return any;
}

/// What a running host function can ask of the engine.
class NativeCallContext {
public:
    NativeCallContext(detail::Interp* interp, std::string_view name, Position position)
        : interp_(interp), name_(name), position_(position) {}

    /// Name under which the function was called.
    std::string_view function_name() const { return name_; }
    /// Where in the script the call happened.
    Position position() const { return position_; }
    /// Calls a function pointer (with its curried arguments first).
    quillon::Expected<Value, EvalError> call_fn_ptr(const FnPtr& fn, std::vector<Value> args);
    /// The display text of a value as `to_string` gives it.
    std::string to_display(const Value& value);
    /// The debug text of a value as `to_debug` gives it.
    std::string to_debug(const Value& value);
    /// Charges the run for bulk work: one operation for every 16 elements (or bytes) handled,
    /// so that the operation limit and the progress callback also bound work done in C++.
    void charge(std::uint64_t elements);
    /// The operation count of the running run so far (what the progress hook would be
    /// asked with at this point).
    std::uint64_t operations() const;
    /// Makes the progress hook be asked no later than when the run's count reaches
    /// `operations` (at the next counted operation when that is not past the current
    /// count), whatever count it named last: for hosts whose hook decides on more than the
    /// count, such as a budget that host functions charge apart from it.
    void ask_progress_by(std::uint64_t operations);

    detail::Interp& interp() { return *interp_; }

private:
    detail::Interp* interp_;
    std::string_view name_;
    Position position_;
};

namespace detail {

/// Raises an error out of a native function into the engine (the engine catches it).
[[noreturn]] void raise(EvalError error);

template <typename T>
struct IsExpected : std::false_type {};
template <typename T, typename E>
struct IsExpected<quillon::Expected<T, E>> : std::true_type {};

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename B>
constexpr bool is_builtin_class_v =
    std::is_same_v<B, std::string> || std::is_same_v<B, std::string_view> || std::is_same_v<B, ImmutableString> ||
    std::is_same_v<B, Array> || std::is_same_v<B, Map> || std::is_same_v<B, FnPtr> || std::is_same_v<B, Value>;

/// How a declared parameter type P reads its argument.
template <typename P>
struct Arg {
    using Bare = std::remove_cvref_t<P>;
    static constexpr bool mutable_ref = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

    static TypeKey key() {
        if constexpr (std::is_same_v<Bare, bool>)
            return type_key(Type::Boolean);
        else if constexpr (std::is_same_v<Bare, char32_t>)
            return type_key(Type::Character);
        else if constexpr (std::is_integral_v<Bare>)
            return type_key(Type::Integer);
        else if constexpr (std::is_floating_point_v<Bare>)
            return type_key(Type::Floating);
        else if constexpr (std::is_same_v<Bare, std::string> || std::is_same_v<Bare, std::string_view> ||
                           std::is_same_v<Bare, ImmutableString>)
            return type_key(Type::String);
        else if constexpr (std::is_same_v<Bare, Array>)
            return type_key(Type::Array);
        else if constexpr (std::is_same_v<Bare, Map>)
            return type_key(Type::Map);
        else if constexpr (std::is_same_v<Bare, FnPtr>)
            return type_key(Type::FnPtr);
        else if constexpr (std::is_same_v<Bare, Value>)
            return ANY_TYPE;
        else if constexpr (IsSharedPtr<Bare>::value)
            return custom_type_key<typename IsSharedPtr<Bare>::Element>();
        else
            return custom_type_key<Bare>();
    }

    /// True when the argument is changed in place (a mutable reference to a value kind).
    static constexpr bool mutates() {
        return mutable_ref && (std::is_same_v<Bare, Array> || std::is_same_v<Bare, Map> || std::is_same_v<Bare, Value>);
    }

    static decltype(auto) get(Value& value) {
        if constexpr (std::is_same_v<Bare, bool>)
            return value.as_bool();
        else if constexpr (std::is_same_v<Bare, char32_t>)
            return value.as_char();
        else if constexpr (std::is_integral_v<Bare>)
            return static_cast<Bare>(value.as_int());
        else if constexpr (std::is_floating_point_v<Bare>)
            return static_cast<Bare>(value.as_float());
        else if constexpr (std::is_same_v<Bare, std::string>)
            return std::string(value.as_string());
        else if constexpr (std::is_same_v<Bare, std::string_view>)
            return value.as_string();
        else if constexpr (std::is_same_v<Bare, ImmutableString>)
            return value.as_immutable_string();
        else if constexpr (std::is_same_v<Bare, Array>) {
            if constexpr (mutable_ref)
                return static_cast<Array&>(value.array_mut());
            else if constexpr (std::is_reference_v<P>)
                return static_cast<const Array&>(value.as_array());
            else
                return Array(value.as_array());
        } else if constexpr (std::is_same_v<Bare, Map>) {
            if constexpr (mutable_ref)
                return static_cast<Map&>(value.map_mut());
            else if constexpr (std::is_reference_v<P>)
                return static_cast<const Map&>(value.as_map());
            else
                return Map(value.as_map());
        } else if constexpr (std::is_same_v<Bare, FnPtr>) {
            if constexpr (std::is_reference_v<P>)
                return static_cast<const FnPtr&>(value.as_fn_ptr());
            else
                return FnPtr(value.as_fn_ptr());
        } else if constexpr (std::is_same_v<Bare, Value>) {
            if constexpr (mutable_ref)
                return static_cast<Value&>(value);
            else if constexpr (std::is_reference_v<P>)
                return static_cast<const Value&>(value);
            else
                return Value(value);
        } else if constexpr (IsSharedPtr<Bare>::value) {
            return value.as_custom<typename IsSharedPtr<Bare>::Element>();
        } else {
            if constexpr (std::is_reference_v<P>)
                return static_cast<P>(*value.as_custom<Bare>());
            else
                return Bare(*value.as_custom<Bare>());
        }
    }
};

/// Converts a native result into a value.
template <typename R>
Value to_value(R&& result) {
    using Bare = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<Bare, Value>)
        return Value(std::forward<R>(result));
    else if constexpr (std::is_same_v<Bare, bool>)
        return Value(static_cast<bool>(result));
    else if constexpr (std::is_same_v<Bare, char32_t>)
        return Value(static_cast<char32_t>(result));
    else if constexpr (std::is_integral_v<Bare>)
        return Value(static_cast<std::int64_t>(result));
    else if constexpr (std::is_floating_point_v<Bare>)
        return Value(static_cast<double>(result));
    else if constexpr (std::is_same_v<Bare, std::string> || std::is_same_v<Bare, std::string_view> ||
                       std::is_same_v<Bare, ImmutableString> || std::is_same_v<Bare, Array> ||
                       std::is_same_v<Bare, Map> || std::is_same_v<Bare, FnPtr>)
        return Value(std::forward<R>(result));
    else if constexpr (std::is_same_v<Bare, const char*> || std::is_same_v<Bare, char*>)
        return Value(std::string_view(result));
    else if constexpr (IsSharedPtr<Bare>::value) {
        if (!result) return Value();
        return Value::custom(std::forward<R>(result));
    } else if constexpr (IsOptional<Bare>::value) {
        if (!result.has_value()) return Value();
        return to_value(std::move(*result));
    } else if constexpr (IsExpected<Bare>::value) {
        if (!result.has_value()) {
            using E = typename Bare::error_type;
            if constexpr (std::is_same_v<E, EvalError>)
                raise(std::move(result).error());
            else
                raise(runtime_error(std::string(std::move(result).error())));
        }
        if constexpr (std::is_void_v<typename Bare::value_type>)
            return Value();
        else
            return to_value(std::move(result).value());
    } else {
        return Value::custom(std::make_shared<Bare>(std::forward<R>(result)));
    }
}

template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
};
template <typename R, typename... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

template <typename Tuple>
struct TakesContext : std::false_type {};
template <typename First, typename... Rest>
struct TakesContext<std::tuple<First, Rest...>> : std::is_same<First, NativeCallContext&> {};

template <typename Tuple>
struct DropFirst {
    using Type = std::tuple<>;
};
template <typename First, typename... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
    using Type = std::tuple<Rest...>;
};

template <typename F, typename Params, bool with_context>
struct Binder;

template <typename F, typename... P, bool with_context>
struct Binder<F, std::tuple<P...>, with_context> {
    static Value invoke(NativeCallContext& context, Value** args, const void* state) {
        const F& f = *static_cast<const F*>(state);
        return call(context, args, f, std::index_sequence_for<P...>{});
    }
    template <std::size_t... I>
    static Value call(NativeCallContext& context, Value** args, const F& f, std::index_sequence<I...>) {
        using R = decltype(call_raw(context, args, f, std::index_sequence<I...>{}));
        if constexpr (std::is_void_v<R>) {
            call_raw(context, args, f, std::index_sequence<I...>{});
            return Value();
        } else {
            return to_value(call_raw(context, args, f, std::index_sequence<I...>{}));
        }
    }
    template <std::size_t... I>
    static decltype(auto) call_raw([[maybe_unused]] NativeCallContext& context, [[maybe_unused]] Value** args,
                                   const F& f, std::index_sequence<I...>) {
        if constexpr (with_context)
            return f(context, Arg<P>::get(*args[I])...);
        else
            return f(Arg<P>::get(*args[I])...);
    }
    static std::vector<TypeKey> keys() { return {Arg<P>::key()...}; }
    static bool mutates_first() {
        bool flags[] = {false, Arg<P>::mutates()...};
        return sizeof...(P) > 0 && flags[1];
    }
};

}  // namespace detail

/// Wraps a C++ callable as a native function called `name`.
template <typename F>
NativeFunction make_native_function(std::string name, F&& callable) {
    using Callable = std::decay_t<F>;
    using Sig = detail::Signature<Callable>;
    using AllParams = typename Sig::Params;
    constexpr bool with_context = detail::TakesContext<AllParams>::value;
    using Params = std::conditional_t<with_context, typename detail::DropFirst<AllParams>::Type, AllParams>;
    using B = detail::Binder<Callable, Params, with_context>;
    NativeFunction fn;
    fn.name = std::move(name);
    fn.params = B::keys();
    fn.invoke = &B::invoke;
    fn.state = std::make_shared<const Callable>(std::forward<F>(callable));
    fn.mutates_first = B::mutates_first();
    return fn;
}

/// Name of the property getter function for `property`.
inline std::string getter_name(std::string_view property) { return "get$" + std::string(property); }
/// Name of the property setter function for `property`.
inline std::string setter_name(std::string_view property) { return "set$" + std::string(property); }
/// Name of the index getter functions.
inline constexpr std::string_view INDEX_GETTER_NAME = "index$get$";
/// Name of the index setter functions.
inline constexpr std::string_view INDEX_SETTER_NAME = "index$set$";

}  // namespace quillon_rhai
