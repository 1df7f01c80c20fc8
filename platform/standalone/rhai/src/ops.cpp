// Operators on values, display and debug text, equality and ordering.

#include "interp.hpp"
#include "quillon_base/utf8.hpp"
#include "value_ops.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace quillon_rhai::detail {

// Applies operators to script values, turns values into text, and decides equality and order.
// Evaluation of a node ends in `binary_op` or `unary_op`, which try the built-in types first, then
// registered functions, and raise an error when nothing fits. `int_error` and `int_power` serve
// the integer side, while the small helpers below share one float and string comparison rule
// between operators, `equals` and `compare`. `format` is the single text writer behind display
// text, debug text and string concatenation. Most paths flatten shared values first, so the type
// tests see the value inside.
void Interp::int_error(Op op, std::int64_t x, std::int64_t y, Position position) {
    const auto message = [&]() -> std::string {
        switch (op) {
            case Op::Add: return fmt::format("Addition overflow: {} + {}", x, y);
            case Op::Sub: return fmt::format("Subtraction overflow: {} - {}", x, y);
            case Op::Mul: return fmt::format("Multiplication overflow: {} * {}", x, y);
            // Callers pass only the operator and its operands, so the two-way cases look at `y`
            // again to tell which of two failures happened.
            case Op::Div:
                return y == 0 ? fmt::format("Division by zero: {} / {}", x, y)
                              : fmt::format("Division overflow: {} / {}", x, y);
            case Op::Rem:
                return y == 0 ? fmt::format("Modulo division by zero: {} % {}", x, y)
                              : fmt::format("Modulo overflow: {} % {}", x, y);
            case Op::Pow:
                return y < 0 ? fmt::format("Integer raised to a negative power: {} ** {}", x, y)
                             : fmt::format("Exponential overflow: {} ** {}", x, y);
            case Op::Shl:
                return y < 0 ? fmt::format("Left-shift by a negative number: {} << {}", x, y)
                             : fmt::format("Left-shift by too many bits: {} << {}", x, y);
            case Op::Shr:
                return y < 0 ? fmt::format("Right-shift by a negative number: {} >> {}", x, y)
                             : fmt::format("Right-shift by too many bits: {} >> {}", x, y);
            default: return "Arithmetic error";
        }
    };
    fail(ErrorKind::Arithmetic, message(), position);
}

std::int64_t Interp::int_power(std::int64_t x, std::int64_t y, Position position) {
    // A negative power has no integer result in general, so it is refused before the loop, which
    // would otherwise skip its body and return 1.
    if (y < 0) int_error(Op::Pow, x, y, position);
    std::int64_t result = 1;
    std::int64_t base = x;
    std::int64_t exponent = y;
    // Square and multiply, one bit of the exponent per round. For 3 ** 5 the bits are 101: result
    // becomes 3, base goes 9 then 81, and the last bit gives 3 * 81 = 243. An exponent of zero
    // skips the loop and yields 1.
    while (exponent > 0) {
        if ((exponent & 1) != 0 && __builtin_mul_overflow(result, base, &result)) int_error(Op::Pow, x, y, position);
        exponent >>= 1;
        // The base is squared only while bits remain. In 10 ** 16 the last round multiplies in
        // 10^16, which fits; squaring once more would overflow and report an error for a valid
        // result. The message uses `x` and `y`, because `base` and `exponent` have changed by
        // then.
        if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) int_error(Op::Pow, x, y, position);
    }
    return result;
}

namespace {

bool is_number(const Value& v) { return v.is_int() || v.is_float(); }

/// A char and a string, in either order: they compare as two strings.
bool char_and_string(const Value& a, const Value& b) {
    return (a.is_char() && b.is_string()) || (a.is_string() && b.is_char());
}
/// The text of a string, or of a char as the string of that one character (in `buffer`).
std::string_view text_of(const Value& v, std::string& buffer) {
    if (v.is_string()) return v.as_string();
    // The character is appended, so `buffer` must come in empty, and it must outlive the returned
    // view, which points into it.
    quillon::append_utf8(buffer, v.as_char());
    return buffer;
}
// Integers beyond 2^53 can round in this conversion, so callers handle a pair of integers exactly
// before they come here.
double number(const Value& v) { return v.is_int() ? static_cast<double>(v.as_int()) : v.as_float(); }

/// Floats compare with the language's epsilon: two are equal when they are equal or at
/// most f64::EPSILON (2.220446049250313e-16) apart, so `0.1 + 0.2 == 0.3` and
/// `1e-16 == 0.0`; the order operators hold only between floats that are not equal so
/// (`1e-16 > 0` is false). NaN equals nothing and is ordered with nothing.
bool floats_equal(double x, double y) { return x == y || std::fabs(x - y) <= std::numeric_limits<double>::epsilon(); }

/// Float comparisons; false when the operator is not one.
bool float_compare(Op op, double x, double y, Value* out) {
    switch (op) {
        case Op::Eq: *out = Value(floats_equal(x, y)); return true;
        case Op::Ne: *out = Value(!floats_equal(x, y)); return true;
        // The strict operators exclude near-equal pairs and the inclusive ones admit them, so the
        // operators agree with each other: `0.3 < 0.1 + 0.2` is false while `0.3 <= 0.1 + 0.2` is
        // true, the gap being about 5.6e-17. With NaN only `!=` holds.
        case Op::Lt: *out = Value(x < y && !floats_equal(x, y)); return true;
        case Op::Le: *out = Value(x < y || floats_equal(x, y)); return true;
        case Op::Gt: *out = Value(x > y && !floats_equal(x, y)); return true;
        case Op::Ge: *out = Value(x > y || floats_equal(x, y)); return true;
        default: return false;
    }
}

/// Comparisons; false when the operator is not one.
template <typename T>
bool ordered(Op op, const T& x, const T& y, Value* out) {
    // `out` is written only when the result is true, so a caller can go on to its next rule after
    // a false.
    switch (op) {
        case Op::Eq: *out = Value(x == y); return true;
        case Op::Ne: *out = Value(x != y); return true;
        case Op::Lt: *out = Value(x < y); return true;
        case Op::Le: *out = Value(x <= y); return true;
        case Op::Gt: *out = Value(x > y); return true;
        case Op::Ge: *out = Value(x >= y); return true;
        default: return false;
    }
}

/// Float arithmetic and comparisons; false when the operator does not apply to floats.
bool float_binary(Op op, double x, double y, Value* out) {
    switch (op) {
        case Op::Add: *out = Value(x + y); return true;
        case Op::Sub: *out = Value(x - y); return true;
        case Op::Mul: *out = Value(x * y); return true;
        // Floats raise no arithmetic error: dividing by zero gives an infinity or NaN, unlike the
        // integer case.
        case Op::Div: *out = Value(x / y); return true;
        // The remainder takes the sign of the left operand, so -7.5 % 2.0 is -1.5.
        case Op::Rem: *out = Value(std::fmod(x, y)); return true;
        case Op::Pow: *out = Value(std::pow(x, y)); return true;
        // Bitwise operators and shifts end up here and come back false, which lets `binary_op`
        // look for a registered function instead.
        default: return float_compare(op, x, y, out);
    }
}

}  // namespace

Value Interp::eval_binary(const BinaryNode* node) {
    // A long chain `a + b + c + ...` nests to the left as deeply as it is long.
    check_native_stack(node->position);
    // Leaves are read in place; the left one only when the right side cannot change it.
    Value left;
    // These two own computed operands, while `a` and `b` point either at them or at a leaf's
    // value. They are declared out here so that the pointers stay valid until the operator has
    // run.
    Value right;
    const Value* b = peek_leaf(node->rhs);
    const Value* a = b != nullptr ? peek_leaf(node->lhs) : nullptr;
    // When neither side is a leaf, the left one is evaluated first, so side effects happen in
    // reading order.
    if (a == nullptr) {
        left = eval(node->lhs);
        a = &left;
    }
    if (b == nullptr) {
        right = eval(node->rhs);
        b = &right;
    }
    // The common integer case skips the general dispatch. `binary_op` repeats this test after
    // flattening, which covers integers held in shared values.
    if (a->is_int() && b->is_int()) [[likely]]
        return int_binary(node->op, a->as_int(), b->as_int(), node->position);
    return binary_op(node->op, *a, *b, node->position, &node->cache);
}

Value Interp::binary_op(Op op, const Value& a_in, const Value& b_in, Position position, CallCache* cache) {
    const Value& a = a_in.flatten_ref();
    const Value& b = b_in.flatten_ref();
    if (a.is_int() && b.is_int()) return int_binary(op, a.as_int(), b.as_int(), position);
    Value out;
    // A mixed pair is computed as floats, so 1 + 2.5 is 3.5. An operator floats do not have falls
    // through to the function lookup below.
    if (is_number(a) && is_number(b) && float_binary(op, number(a), number(b), &out)) return out;
    const bool custom = a.is_custom() || b.is_custom();
    // Custom values skip the built-in rules. This matters for `+` with a string, where a
    // registered operator must get its chance before the custom value is turned into text.
    if (!custom) {
        const Type ta = a.type();
        const Type tb = b.type();
        if (ta == Type::String && tb == Type::String && ordered(op, a.as_string(), b.as_string(), &out)) return out;
        if (ta == Type::Character && tb == Type::Character && ordered(op, a.as_char(), b.as_char(), &out)) return out;
        // At most one of the two buffers is filled, but either side can be the character, so each
        // has its own. Thus 'a' == "a" is true.
        if (char_and_string(a, b)) {
            std::string x_buffer;
            std::string y_buffer;
            if (ordered(op, text_of(a, x_buffer), text_of(b, y_buffer), &out)) return out;
        }
        // Both operands have been evaluated by now, so `&` and `|` on booleans do not
        // short-circuit.
        if (ta == Type::Boolean && tb == Type::Boolean) {
            switch (op) {
                case Op::BitAnd: return Value(a.as_bool() && b.as_bool());
                case Op::BitOr: return Value(a.as_bool() || b.as_bool());
                case Op::BitXor: return Value(a.as_bool() != b.as_bool());
                default:
                    // Booleans order with false before true. Operators that are not comparisons,
                    // such as `+`, leave the switch and reach the function lookup.
                    if (ordered(op, a.as_bool(), b.as_bool(), &out)) return out;
            }
        }
        // Only equality is built in for two units; other operators on them need a registered
        // function.
        if (ta == Type::Unit && tb == Type::Unit && (op == Op::Eq || op == Op::Ne)) return Value(op == Op::Eq);
        if (op == Op::Sub && ta == Type::String && (tb == Type::String || tb == Type::Character)) {
            std::string part;
            if (tb == Type::String)
                part = b.as_string();
            else
                quillon::append_utf8(part, b.as_char());
            // Subtraction cuts the right-hand text out of the left by replacing it with an empty
            // string.
            return Value(replace_all(a.as_string(), part, {}));
        }
        // Two characters join into a string, so 'a' + 'b' is "ab". Arrays and maps beside a string
        // are left out here, because a registered `+` takes precedence for them; without one, the
        // later concatenation rule applies.
        if (op == Op::Add && ((ta == Type::Character && tb == Type::Character) ||
                              ((ta == Type::String || tb == Type::String) && ta != Type::Array && tb != Type::Array &&
                               ta != Type::Map && tb != Type::Map))) {
            std::string text;
            format(text, a, false);
            format(text, b, false);
            // The limit is checked on the finished text, before it can become a script value.
            ensure_string_size(text.size(), position);
            return Value(std::move(text));
        }
    }
    // Native calls take mutable pointers, hence the casts. The operands themselves are passed,
    // without a copy.
    Value* args[] = {const_cast<Value*>(&a), const_cast<Value*>(&b)};
    const std::string_view name = op_text(op);
    if (const NativeFunction* fn = resolve_native(name, args, 2, cache))
        return call_native(fn, name, args, 2, position);
    // Strings concatenate with the display text of anything that has no operator of its own.
    if (op == Op::Add && (a.is_string() || b.is_string())) {
        std::string text;
        format(text, a, false);
        format(text, b, false);
        ensure_string_size(text.size(), position);
        return Value(std::move(text));
    }
    // Values of different types with no operator of their own are simply unequal: `"1" == 1` is
    // false and `"1" != 1` is true. An ordering such as `"1" < 1` raises the error below instead.
    if ((op == Op::Eq || op == Op::Ne) && a.type_key() != b.type_key()) return Value(op == Op::Ne);
    fail_not_found(name, args, 2, position);
}

void Interp::op_assign(Value& target_in, Op op, Value rhs_in, Position position, CallCache* cache) {
    // Flattening for writing makes the assignment reach the value inside a shared cell, so other
    // holders of that cell see the change.
    Value& target = target_in.flatten_mut();
    const Value& rhs = rhs_in.flatten_ref();
    if (target.is_int() && rhs.is_int()) {
        target = int_binary(op, target.as_int(), rhs.as_int(), position);
        return;
    }
    // A float target stays a float when an integer is added. An integer target with a float
    // operand is not handled here; unless an `op=` function is registered, it ends in `binary_op`
    // and the variable becomes a float.
    if (target.is_float() && is_number(rhs)) {
        Value out;
        if (float_binary(op, target.as_float(), number(rhs), &out)) {
            target = out;
            return;
        }
    }
    if (op == Op::Add && target.is_string() && !rhs.is_custom() && !rhs.is_array() && !rhs.is_map()) {
        // When the string's buffer may be changed directly, only the new text is appended, which
        // keeps building a string in a loop from copying all of it every time. Without such a
        // buffer the general path below makes a new string.
        if (std::string* buffer = target.unique_string()) {
            std::string text;
            std::string_view add;
            if (rhs.is_string()) {
                add = rhs.as_string();
            } else {
                format(text, rhs, false);
                add = text;
            }
            // The size is checked before the append, so a string that would grow past the limit is
            // left as it was.
            ensure_string_size(buffer->size() + add.size(), position);
            buffer->append(add);
            return;
        }
    }
    // An `op=` function of its own (appending to arrays, mixing maps), else `target = target op rhs`.
    std::string assign_name(op_text(op));
    assign_name += '=';
    // A native function receives mutable pointers, so it gets a copy of the right side rather than
    // the constant reference.
    Value rhs_copy = rhs;
    Value* args[] = {&target, &rhs_copy};
    if (const NativeFunction* fn = resolve_native(assign_name, args, 2, cache)) {
        // The function changes the target through its pointer, so its return value is not used.
        call_native(fn, assign_name, args, 2, position);
        return;
    }
    // The cache given to this method serves the lookup of the `op=` name. The plain operator is
    // another name, so it is resolved without that cache.
    target = binary_op(op, target, rhs_copy, position, nullptr);
}

Value Interp::eval_unary(const UnaryNode* node) { return unary_op(node, eval(node->operand)); }

Value Interp::unary_op(const UnaryNode* node, Value v) {
    switch (node->op) {
        case UnOp::Neg:
            if (v.is_int()) {
                // The smallest integer has no positive counterpart: 9223372036854775808 is one
                // more than the largest value, and negating it in C++ is undefined.
                if (v.as_int() == std::numeric_limits<std::int64_t>::min()) {
                    fail(ErrorKind::Arithmetic, fmt::format("Negation overflow: -({})", v.as_int()), node->position);
                }
                return Value(-v.as_int());
            }
            if (v.is_float()) return Value(-v.as_float());
            break;
        case UnOp::Plus:
            if (v.is_int() || v.is_float()) return v;
            break;
        case UnOp::NotOp:
            if (v.is_bool()) return Value(!v.as_bool());
            break;
    }
    // Operands without a built-in rule are handled by a function named after the operator, with
    // the node's own cache for the lookup.
    const std::string_view name = node->op == UnOp::Neg ? "-" : node->op == UnOp::Plus ? "+" : "!";
    Value* args[] = {&v};
    return call_global(name, args, 1, node->position, &node->cache);
}

// ---- text ----------------------------------------------------------------------------------

std::string Interp::display(const Value& value) {
    std::string out;
    format(out, value, false);
    return out;
}

std::string Interp::debug_text(const Value& value) {
    std::string out;
    format(out, value, true);
    return out;
}

void Interp::format(std::string& out, const Value& value_in, bool debug) {
    const Value& value = value_in.flatten_ref();
    switch (value.type()) {
        case Type::Unit:
            // A unit displays as nothing, so `"a" + ()` is "a"; only debug text shows the
            // parentheses.
            if (debug) out += "()";
            return;
        case Type::Boolean: out += value.as_bool() ? "true" : "false"; return;
        case Type::Integer: fmt::format_to(std::back_inserter(out), "{}", value.as_int()); return;
        case Type::Floating: out += format_float(value.as_float()); return;
        case Type::Character:
            if (debug) {
                std::string text;
                quillon::append_utf8(text, value.as_char());
                append_quoted(out, text, '\'');
            } else {
                quillon::append_utf8(out, value.as_char());
            }
            return;
        case Type::String:
            if (debug)
                append_quoted(out, value.as_string(), '"');
            else
                out += value.as_string();
            return;
        case Type::Array: {
            out += '[';
            bool first = true;
            for (const Value& item : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                // Elements are written in debug form even inside display text, which keeps strings
                // quoted and units visible: the array prints as ["a", ()].
                format(out, item, true);
            }
            out += ']';
            return;
        }
        case Type::Map: {
            out += "#{";
            bool first = true;
            // Entries are written in the order `sorted` gives, so the text does not depend on how
            // the map stores them.
            for (const Map::Entry* entry : value.as_map().sorted()) {
                if (!first) out += ", ";
                first = false;
                append_quoted(out, entry->key.view(), '"');
                out += ": ";
                format(out, entry->value, true);
            }
            out += '}';
            return;
        }
        case Type::FnPtr: {
            const FnPtr& fp = value.as_fn_ptr();
            out += "Fn(";
            out += fp.name().view();
            out += ')';
            return;
        }
        case Type::Range:
            fmt::format_to(std::back_inserter(out), "{}..{}", value.range_start(), value.range_end());
            return;
        case Type::RangeInclusive:
            fmt::format_to(std::back_inserter(out), "{}..={}", value.range_start(), value.range_end());
            return;
        case Type::StepRange:
            fmt::format_to(std::back_inserter(out), "range({}, {}, {})", value.range_start(), value.range_end(),
                           value.range_step());
            return;
        case Type::Custom: {
            // A registered to_debug / to_string for exactly this type, else the type's name.
            const TypeKey key = value.custom_key();
            // Debug text tries `to_debug` and falls back on `to_string`. For display text both
            // entries are `to_string`.
            for (std::string_view name : {debug ? std::string_view("to_debug") : std::string_view("to_string"),
                                          std::string_view("to_string")}) {
                if (const auto* list = state_.overloads(name)) {
                    for (const NativeFunction* fn : *list) {
                        // Only a function with this custom type as its sole parameter counts;
                        // overloads for other types share the name.
                        if (fn->params.size() == 1 && fn->params[0] == key) {
                            Value copy = value;
                            Value* args[] = {&copy};
                            // `format` gets no position of its own, so an error inside the native
                            // function is reported at the interpreter's current position.
                            const Value text = call_native(fn, name, args, 1, current_position_);
                            // A result that is not a string is ignored and the search goes on,
                            // ending at the type name if nothing better turns up.
                            if (text.is_string()) {
                                out += text.as_string();
                                return;
                            }
                        }
                    }
                }
            }
            out += type_name(value);
            return;
        }
        // Shared values were flattened at the top, so this case only completes the switch.
        case Type::Shared: return;
    }
}

// ---- equality and order ----------------------------------------------------------------------

bool Interp::equals(const Value& a_in, const Value& b_in, Position position) {
    const Value& a = a_in.flatten_ref();
    const Value& b = b_in.flatten_ref();
    if (is_number(a) && is_number(b)) {
        // Integers compare exactly, so 9007199254740992 and 9007199254740993 differ although both
        // convert to the same double.
        if (a.is_int() && b.is_int()) return a.as_int() == b.as_int();
        return floats_equal(number(a), number(b));
    }
    if (char_and_string(a, b)) {
        std::string x_buffer;
        std::string y_buffer;
        return text_of(a, x_buffer) == text_of(b, y_buffer);
    }
    // Different types are unequal and raise no error, after the number and character pairs that
    // may mix.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Type::Array:
        case Type::Map:
            // Elements go through this same method, so nested numbers follow the mixed rule too:
            // [1] equals [1.0].
            return containers_equal(a, b, [&](const Value& x, const Value& y) { return equals(x, y, position); });
        case Type::Custom: {
            if (a.custom_key() != b.custom_key()) return false;
            // The native `==` takes mutable pointers, so it works on copies of the two constants.
            Value x = a;
            Value y = b;
            Value* args[] = {&x, &y};
            if (const NativeFunction* fn = resolve_native("==", args, 2, nullptr)) {
                const Value result = call_native(fn, "==", args, 2, position);
                return result.is_bool() && result.as_bool();
            }
            // Without a registered `==`, two custom values are equal only when they point at the
            // same object.
            return a.custom_pointer() == b.custom_pointer();
        }
        default: return values_identical(a, b);
    }
}

int Interp::compare(const Value& a_in, const Value& b_in, Position position) {
    const Value& a = a_in.flatten_ref();
    const Value& b = b_in.flatten_ref();
    // Only `<` is used and nothing is subtracted, so the sign cannot overflow for integers far
    // apart.
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (a.is_int() && b.is_int()) return sign(a.as_int(), b.as_int());
    if (is_number(a) && is_number(b)) {
        const double x = number(a);
        const double y = number(b);
        // A total order: NaN after every number.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? (std::isnan(y) ? 0 : 1) : -1;
        return floats_equal(x, y) ? 0 : sign(x, y);
    }
    if (char_and_string(a, b)) {
        std::string x_buffer;
        std::string y_buffer;
        return sign(text_of(a, x_buffer), text_of(b, y_buffer));
    }
    if (a.type() == b.type()) {
        switch (a.type()) {
            case Type::String: return sign(a.as_string(), b.as_string());
            case Type::Character: return sign(a.as_char(), b.as_char());
            case Type::Boolean: return sign(a.as_bool(), b.as_bool());
            case Type::Unit: return 0;
            default: break;
        }
    }
    // Arrays, maps, custom values and mixed types such as a string with an integer have no order
    // here, and registered operators are not consulted.
    fail(ErrorKind::MismatchedType, fmt::format("Cannot compare {} with {}", type_name(a), type_name(b)), position);
}

}  // namespace quillon_rhai::detail
