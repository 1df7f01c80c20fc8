// The core and logic packages, the helpers every package shares, and register_standard.

#include "package_util.hpp"
#include "quillon_base/utf8.hpp"
#include "value_ops.hpp"

#include "quillon_rhai/engine.hpp"
#include "quillon_rhai/packages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillon_rhai {

namespace detail {

// Raises `message` as a runtime error. `ctx` is unused, so no call position is attached here.
// Callers such as `callback_of` end on this call without a return statement, so it must not come
// back to them.
void fail_native(NativeCallContext& ctx, std::string message) {
    (void)ctx;
    raise(runtime_error(std::move(message)));
}

// Accepts a function pointer as it is, or a string, which becomes a pointer to the function of
// that name. Anything else raises an error that names the calling `function` and the type it was
// given.
FnPtr callback_of(NativeCallContext& ctx, const Value& callback, std::string_view function) {
    const Value& value = callback.flatten_ref();
    if (value.is_fn_ptr()) return value.as_fn_ptr();
    if (value.is_string()) return FnPtr(value.as_immutable_string());
    fail_native(ctx, fmt::format("{}: expects a function pointer, not {}", function, ctx.interp().type_name(value)));
}

// Works out how many arguments to pass on top of the curried ones, capped at `max`. A pointer that
// carries its script function answers directly: arity 3 with 1 curried value and `max` 2 gives 2.
// If more values are curried than the function has parameters, the answer is 0 instead of a
// wrapped unsigned subtraction.
std::size_t callback_arity(NativeCallContext& ctx, const FnPtr& fn, std::size_t max, std::size_t unknown) {
    const std::size_t curried = fn.curry().size();
    if (const ScriptFunction* script = fn.function().get()) {
        return script->arity >= curried ? std::min<std::size_t>(script->arity - curried, max) : 0;
    }
    if (const Program* program = ctx.interp().current_program()) {
        // With just a name to go on, the current program is probed from the widest form down, so
        // when overloads with one and two parameters both exist, the two-parameter one wins. The
        // unsigned counter has to stop above 0, which is why zero extra arguments gets its own
        // lookup below.
        for (std::size_t n = max; n > 0; --n) {
            if (program->find(fn.name().view(), n + curried) != nullptr) return n;
        }
        if (program->find(fn.name().view(), curried) != nullptr) return 0;
    }
    // The program has no function of that name with a fitting parameter count, so the caller's own
    // guess is used.
    return std::min(unknown, max);
}

// Calls `fn` with the leading values, then the element, then its index, cut down to what `arity`
// accepts. With one leading value, arity 2 passes (leading, element) and arity 3 adds the index; a
// larger arity still gets three arguments.
Value call_on_element(NativeCallContext& ctx, const FnPtr& fn, std::size_t arity, const Value* leading,
                      std::size_t leading_count, const Value& element, std::size_t index) {
    // Four slots hold the leading values plus element and index, so `leading_count` must not
    // exceed 2.
    Value args[4];
    for (std::size_t i = 0; i < leading_count; ++i) args[i] = leading[i];
    // The callback has no parameter left for the element, so it is handed over separately through
    // the last argument of `call_fn_ptr`. That is a local `Value`, since `element` is const, and
    // the index is dropped.
    if (arity <= leading_count) {
        Value self = element;
        return ctx.interp().call_fn_ptr(fn, args, leading_count, ctx.position(), &self);
    }
    args[leading_count] = element;
    args[leading_count + 1] = Value(static_cast<std::int64_t>(index));
    return ctx.interp().call_fn_ptr(fn, args, std::min(arity, leading_count + 2), ctx.position());
}

Value call_callback(NativeCallContext& ctx, const FnPtr& fn, Value* args, std::size_t count) {
    return ctx.interp().call_fn_ptr(fn, args, count, ctx.position());
}

// There is no conversion to bool: a callback that returns 0 or an empty string raises an error
// instead of counting as false.
bool truthy(NativeCallContext& ctx, const Value& result, std::string_view function) {
    if (!result.is_bool()) {
        fail_native(
            ctx, fmt::format("{}: the callback must return a bool, not {}", function, ctx.interp().type_name(result)));
    }
    return result.as_bool();
}

// Turns a start and length into (first, count) with first + count within `size`. A negative start
// counts back from the end and stops at 0: for size 5, start -2 and length 10 give (3, 2), while
// start -9 gives first 0. A start past the end gives (size, 0).
std::pair<std::size_t, std::size_t> clamp_range(std::size_t size, std::int64_t start, std::int64_t length) {
    const auto n = static_cast<std::int64_t>(size);
    std::int64_t first = start < 0 ? std::max<std::int64_t>(0, start + n) : std::min(start, n);
    if (length <= 0) return {static_cast<std::size_t>(first), 0};
    // Comparing with the room left, rather than computing first + length, keeps a huge `length`
    // from overflowing.
    const std::int64_t count = std::min(length, n - first);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(count)};
}

// Unlike the overload above, a negative start is clamped to 0 and does not count from the end. For
// size 5, 1..=3 gives (1, 3), and a backward range such as 4..2 gives a count of 0.
std::pair<std::size_t, std::size_t> clamp_range(std::size_t size, const Value& range) {
    const auto n = static_cast<std::int64_t>(size);
    const std::int64_t start = std::clamp<std::int64_t>(range.range_start(), 0, n);
    std::int64_t end = range.range_end();
    // An inclusive end becomes an exclusive one by adding 1. The largest integer is left alone
    // because adding to it would overflow, and the clamp below cuts it to the size anyway.
    if (range.type() == Type::RangeInclusive) end = end == std::numeric_limits<std::int64_t>::max() ? end : end + 1;
    end = std::clamp<std::int64_t>(end, 0, n);
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(std::max<std::int64_t>(0, end - start))};
}

}  // namespace detail

namespace packages {

using detail::fail_native;

namespace {

using Int = std::int64_t;

// Puts the same message in the error's text and in its value. The noreturn mark matters to the
// `fail` lambdas below, which declare a result type but have no return statement after this call.
[[noreturn]] void arithmetic_error(std::string message) {
    EvalError error;
    error.kind = ErrorKind::Arithmetic;
    error.message = message;
    error.value = Value(message);
    detail::raise(std::move(error));
}

// The result is a view into the caller's storage, so it is valid just as long as that text. The
// casts to unsigned char are required because `std::isspace` is undefined for negative char
// values.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Reads an optionally signed integer, ignoring surrounding whitespace and letter case: " -FF " in
// radix 16 gives -255. Radix 36 is the ceiling because the digits are 0-9 and a-z. Prefixes get no
// special treatment, so "0x1f" in radix 16 fails at the x. Errors quote the untrimmed text.
Int parse_integer(std::string_view original, Int radix) {
    if (radix < 2 || radix > 36) arithmetic_error(fmt::format("Invalid radix: '{}'", radix));
    const std::string_view s = trimmed(original);
    auto fail = [&](std::string_view why) -> Int {
        arithmetic_error(fmt::format("Error parsing integer number '{}': {}", original, why));
    };
    if (s.empty()) return fail("cannot parse integer from empty string");
    std::size_t at = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        at = 1;
        if (s.size() == 1) return fail("invalid digit found in string");
    }
    // The magnitude is built without its sign in 128 bits. Since it is checked against 2^63 after
    // each digit, the next multiply by at most 36 stays below 2^69 and cannot overflow.
    unsigned __int128 value = 0;
    for (; at < s.size(); ++at) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[at])));
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        if (digit < 0 || digit >= radix) return fail("invalid digit found in string");
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        // Exactly 2^63 passes here, because it is the magnitude of the smallest 64-bit integer.
        // The test after the loop then rejects it for non-negative input.
        if (value > (static_cast<unsigned __int128>(1) << 63)) {
            return fail(negative ? "number too small to fit in target type" : "number too large to fit in target type");
        }
    }
    if (!negative && value == (static_cast<unsigned __int128>(1) << 63))
        return fail("number too large to fit in target type");
    // Negating in 128 bits before narrowing lets 2^63 become the smallest integer; negating after
    // the cast would overflow.
    return negative ? static_cast<Int>(-static_cast<__int128>(value)) : static_cast<Int>(value);
}

// Checks the grammar by hand and leaves the conversion to `std::strtod`. On its own, `strtod`
// would also take hexadecimal floats and stop quietly at trailing text; here "0x10" and "1.5abc"
// are errors.
double parse_floating(std::string_view original) {
    const std::string_view s = trimmed(original);
    auto fail = [&]() -> double {
        arithmetic_error(fmt::format("Error parsing floating-point number '{}': invalid float literal", original));
    };
    std::string lower;
    for (char c : s) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::string_view body = lower;
    bool negative = false;
    // The sign is removed so that the words below match with or without it. For "nan" the sign has
    // no effect.
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == "inf" || body == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
    if (body == "nan") return std::numeric_limits<double>::quiet_NaN();
    std::size_t at = 0;
    std::size_t digits = 0;
    while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at]))) ++at, ++digits;
    if (at < body.size() && body[at] == '.') {
        ++at;
        while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at]))) ++at, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" are accepted while
    // "." and an empty string fail.
    if (digits == 0) return fail();
    if (at < body.size() && body[at] == 'e') {
        ++at;
        if (at < body.size() && (body[at] == '+' || body[at] == '-')) ++at;
        std::size_t exponent_digits = 0;
        while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at]))) ++at, ++exponent_digits;
        // An exponent marker needs at least one digit: "1e5" is fine, "1e" and "1e+" are not.
        if (exponent_digits == 0) return fail();
    }
    if (at != body.size()) return fail();
    // Converts `s`, which still has its sign, through a `std::string` because `strtod` needs a
    // terminated string. A value too large for a double, such as "1e999", comes back as infinity
    // and not as an error.
    return std::strtod(std::string(s).c_str(), nullptr);
}

// Registers all six operators for one ordered pair of operand types. Mixed types therefore need
// two calls, one for each order.
void register_comparisons(Module& m, TypeKey a, TypeKey b) {
    static constexpr std::string_view names[] = {"==", "!=", "<", "<=", ">", ">="};
    for (std::size_t op = 0; op < 6; ++op) {
        NativeFunction fn =
            make_native_function(std::string(names[op]), [op](NativeCallContext& ctx, const Value& x, const Value& y) {
                // For `==` the equality result is compared with true, for `!=` with false, which
                // inverts it. The other four operators read the sign of one three-way comparison.
                if (op < 2) return ctx.interp().equals(x, y, ctx.position()) == (op == 0);
                const int c = ctx.interp().compare(x, y, ctx.position());
                switch (op) {
                    case 2: return c < 0;
                    case 3: return c <= 0;
                    case 4: return c > 0;
                    default: return c >= 0;
                }
            });
        // The lambda takes plain `Value` operands, so the types it serves have to be written into
        // `params` by hand.
        fn.params = {a, b};
        m.set_native_fn(std::move(fn));
    }
}

}  // namespace

// The module is built on the first call, and later calls return the same const instance. C++
// guarantees that the static is initialised once even when threads race to it.
std::shared_ptr<const Module> core() {
    static const std::shared_ptr<const Module> module = [] {
        auto m = std::make_shared<Module>("core");
        m->set_fn("to_string", [](NativeCallContext& ctx, const Value& v) { return ctx.to_display(v); });
        m->set_fn("to_debug", [](NativeCallContext& ctx, const Value& v) { return ctx.to_debug(v); });
        m->set_fn("parse_int", [](std::string_view s) { return parse_integer(s, 10); });
        m->set_fn("parse_int", [](std::string_view s, Int radix) { return parse_integer(s, radix); });
        m->set_fn("parse_float", [](std::string_view s) { return parse_floating(s); });

        m->set_fn("abs", [](Int x) {
            // The smallest integer has no positive counterpart: its magnitude, 2^63, is one above
            // the largest value. Negating it would be undefined behaviour, so it raises an error.
            if (x == std::numeric_limits<Int>::min()) arithmetic_error(fmt::format("Negation overflow: -({})", x));
            return x < 0 ? -x : x;
        });
        m->set_fn("abs", [](double x) { return std::fabs(x); });
        m->set_fn("sign", [](Int x) -> Int { return x > 0 ? 1 : (x < 0 ? -1 : 0); });
        // A NaN fails both comparisons and yields 0, as do 0.0 and -0.0.
        m->set_fn("sign", [](double x) -> Int { return x > 0 ? 1 : (x < 0 ? -1 : 0); });
        m->set_fn("min", [](Int a, Int b) { return std::min(a, b); });
        m->set_fn("max", [](Int a, Int b) { return std::max(a, b); });
        m->set_fn("min", [](double a, double b) { return a <= b ? a : b; });
        m->set_fn("max", [](double a, double b) { return a >= b ? a : b; });
        // In the mixed forms the integer is widened to double and the result is a double even when
        // the integer wins: `max(3, 2.5)` gives 3.0.
        m->set_fn("min", [](Int a, double b) { return static_cast<double>(a) <= b ? static_cast<double>(a) : b; });
        m->set_fn("max", [](Int a, double b) { return static_cast<double>(a) >= b ? static_cast<double>(a) : b; });
        m->set_fn("min", [](double a, Int b) { return a <= static_cast<double>(b) ? a : static_cast<double>(b); });
        m->set_fn("max", [](double a, Int b) { return a >= static_cast<double>(b) ? a : static_cast<double>(b); });
        detail::set_fn_and_getter(*m, "is_zero", [](Int x) { return x == 0; });
        detail::set_fn_and_getter(*m, "is_zero", [](double x) { return x == 0.0; });
        // Tested against 0 and not 1, because in C++ the remainder of a negative odd number is -1.
        detail::set_fn_and_getter(*m, "is_odd", [](Int x) { return x % 2 != 0; });
        detail::set_fn_and_getter(*m, "is_even", [](Int x) { return x % 2 == 0; });

        m->set_fn("range", [](Int from, Int to) { return Value::range(from, to, false); });
        m->set_fn("range", [](Int from, Int to, Int step) {
            // A step of zero would leave the range stuck at its start.
            if (step == 0) detail::raise(runtime_error("range: the step cannot be zero"));
            return Value::step_range(from, to, step);
        });
        m->set_fn("range", [](double from, double to, double step) {
            // NaN compares unequal to 0, so it needs its own test. Float ranges travel as a custom
            // value, while the integer forms use the built-in range values.
            if (step == 0 || std::isnan(step)) detail::raise(runtime_error("range: the step cannot be zero"));
            return Value::custom(std::make_shared<detail::FloatStepRange>(detail::FloatStepRange{from, to, step}));
        });
        for (TypeKey range_type : {type_key(Type::Range), type_key(Type::RangeInclusive)}) {
            // Registers `f` twice, as a function and as a property getter, so both `r.start()` and
            // `r.start` work. The first parameter is set to the current range type because the
            // lambdas accept a plain `Value`.
            auto add = [&](std::string name, auto f) {
                NativeFunction fn = make_native_function(name, f);
                fn.params[0] = range_type;
                m->set_native_fn(fn);
                NativeFunction getter = make_native_function(getter_name(name), f);
                getter.params[0] = range_type;
                m->set_native_fn(getter);
            };
            add("start", [](const Value& r) { return r.range_start(); });
            add("end", [](const Value& r) { return r.range_end(); });
            add("is_inclusive", [](const Value& r) { return r.type() == Type::RangeInclusive; });
            add("is_exclusive", [](const Value& r) { return r.type() == Type::Range; });
            // The two kinds differ when the bounds are equal: 3..3 is empty, but 3..=3 still holds
            // 3.
            add("is_empty", [](const Value& r) {
                return r.type() == Type::Range ? r.range_start() >= r.range_end() : r.range_start() > r.range_end();
            });
            for (TypeKey number : {type_key(Type::Integer), type_key(Type::Floating)}) {
                // Registered for integer and float operands, so a float can be tested against
                // integer bounds.
                NativeFunction contains = make_native_function("contains", [](const Value& r, const Value& x) {
                    return detail::range_contains(x, r.range_start(), r.range_end(), r.type() == Type::RangeInclusive);
                });
                contains.params = {range_type, number};
                m->set_native_fn(contains);
            }
        }

        detail::set_fn_and_getter(*m, "name", [](const FnPtr& f) { return f.name(); });
        detail::set_fn_and_getter(*m, "is_anonymous", [](const FnPtr& f) { return f.is_anonymous(); });

        detail::set_fn_and_getter(*m, "len",
                                  [](std::string_view s) { return static_cast<Int>(quillon::utf8_length(s)); });
        detail::set_fn_and_getter(*m, "is_empty", [](std::string_view s) { return s.empty(); });

        // Exit travels as an error of its own kind, which unwinds the running script and carries
        // the result in `value`. The `Value` return type is never used, as `raise` does not come
        // back.
        auto exit_with = [](Value value) -> Value {
            EvalError error;
            error.kind = ErrorKind::Exit;
            error.message = "Exit";
            error.value = std::move(value);
            detail::raise(std::move(error));
        };
        m->set_fn("exit", [exit_with]() { return exit_with(Value()); });
        m->set_fn("exit", [exit_with](Value v) { return exit_with(std::move(v)); });
        detail::set_costs(*m, {"to_string", "to_debug", "parse_int", "parse_float"}, NativeFunction::Cost::Linear);
        return std::shared_ptr<const Module>(std::move(m));
    }();
    return module;
}

// Comparisons for the basic types. Integer with float and character with string are listed in both
// orders because the operand types are matched by position.
std::shared_ptr<const Module> logic() {
    static const std::shared_ptr<const Module> module = [] {
        auto m = std::make_shared<Module>("logic");
        const TypeKey i = type_key(Type::Integer);
        const TypeKey f = type_key(Type::Floating);
        register_comparisons(*m, i, i);
        register_comparisons(*m, f, f);
        register_comparisons(*m, i, f);
        register_comparisons(*m, f, i);
        register_comparisons(*m, type_key(Type::String), type_key(Type::String));
        register_comparisons(*m, type_key(Type::Character), type_key(Type::Character));
        register_comparisons(*m, type_key(Type::Character), type_key(Type::String));
        register_comparisons(*m, type_key(Type::String), type_key(Type::Character));
        register_comparisons(*m, type_key(Type::Boolean), type_key(Type::Boolean));
        m->set_fn("!", [](bool b) { return !b; });
        return std::shared_ptr<const Module>(std::move(m));
    }();
    return module;
}

// `core()`, `logic()` and `map()` hand out one static instance each, so engines set up here share
// those modules and nothing may depend on changing them per engine.
void register_standard(Engine& engine) {
    engine.register_global_module(core());
    engine.register_global_module(logic());
    engine.register_global_module(array());
    engine.register_global_module(map());
    engine.register_global_module(more_string());
}

}  // namespace packages

}  // namespace quillon_rhai
