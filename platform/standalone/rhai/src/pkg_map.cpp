// The object map package.

#include "package_util.hpp"
#include "quillon_base/utf8.hpp"
#include "value_ops.hpp"

#include "quillon_rhai/packages.hpp"

#include <fmt/format.h>

#include <cmath>

namespace quillon_rhai::packages {

using detail::call_callback;
using detail::callback_arity;
using detail::callback_of;
using detail::fail_native;
using detail::truthy;

namespace {

using Int = std::int64_t;

/// Calls `f(key, value)` and reads the answer as a boolean.
bool entry_matches(NativeCallContext& ctx, const FnPtr& fn, std::size_t arity, const Map::Entry& entry,
                   std::string_view name) {
    // Both values are prepared, but `arity` decides how many are passed: with 1 the callback sees
    // the key alone.
    Value args[2] = {Value(entry.key), entry.value};
    return truthy(ctx, call_callback(ctx, fn, args, arity), name);
}

/// Keeps the entries for which the callback says `keep`, returns the others.
Map split_where(NativeCallContext& ctx, Map& map, const Value& callback, bool keep, std::string_view name) {
    // Works in two passes: the callbacks run first and the rejected keys are collected, then the
    // entries are removed. Removing inside the first loop would change the map while pointers to
    // its entries are in use. It also means that a callback that raises an error leaves this
    // function's removals undone as a whole, not half applied.
    const FnPtr fn = callback_of(ctx, callback, name);
    // An arity of 0 is raised to 1, so the callback is given at least the key.
    const std::size_t arity = callback_arity(ctx, fn, 2) >= 2 ? 2 : 1;
    // Holds keys and not entry pointers, because each removal can invalidate the pointers that
    // `sorted()` gave out.
    std::vector<ImmutableString> remove;
    for (const Map::Entry* entry : map.sorted()) {
        if (entry_matches(ctx, fn, arity, *entry, name) != keep) remove.push_back(entry->key);
    }
    Map removed;
    for (const ImmutableString& key : remove) {
        std::optional<Value> value = map.remove(key.view());
        if (value.has_value()) removed.set(key, std::move(*value));
    }
    return removed;
}

/// A JSON string literal: quotes, backslashes and control characters escaped.
void write_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<int>(c));
                else
                    out.push_back(c);
        }
    }
    out.push_back('"');
}

// Appends the JSON form of one value to `out` and calls itself for array items and map values. If
// an error is raised midway, `out` holds unfinished text and has to be thrown away, as `to_json`
// does with its local string.
void write_json(NativeCallContext& ctx, std::string& out, const Value& value_in, std::uint32_t depth) {
    const Value& value = value_in.flatten_ref();
    // Bounds the recursion so that deep nesting ends in a script error before it can exhaust the
    // native stack. The outermost map is depth 0, so depth 256 is still written and 257 fails.
    if (depth > 256) fail_native(ctx, "to_json: the value nests too deeply");
    switch (value.type()) {
        case Type::Unit: out += "null"; return;
        case Type::Boolean: out += value.as_bool() ? "true" : "false"; return;
        case Type::Integer: fmt::format_to(std::back_inserter(out), "{}", value.as_int()); return;
        case Type::Floating: {
            const double f = value.as_float();
            // JSON has no notation for infinity or NaN, so they are written as null.
            if (!std::isfinite(f)) {
                out += "null";
                return;
            }
            out += detail::format_float(f);
            return;
        }
        // JSON has no character type, so a character becomes a one-character string with the same
        // escaping.
        case Type::Character: {
            std::string text;
            quillon::append_utf8(text, value.as_char());
            write_json_string(out, text);
            return;
        }
        case Type::String: write_json_string(out, value.as_string()); return;
        case Type::Array: {
            out += '[';
            bool first = true;
            for (const Value& item : value.as_array()) {
                if (!first) out += ',';
                first = false;
                write_json(ctx, out, item, depth + 1);
            }
            out += ']';
            return;
        }
        case Type::Map: {
            out += '{';
            bool first = true;
            // Entries are written in the order of `sorted()`, the same order that `keys` and
            // `values` use.
            for (const Map::Entry* entry : value.as_map().sorted()) {
                if (!first) out += ',';
                first = false;
                write_json_string(out, entry->key.view());
                out += ':';
                write_json(ctx, out, entry->value, depth + 1);
            }
            out += '}';
            return;
        }
        // Types without a JSON counterpart are written as their display text in quotes, which
        // keeps the output well-formed.
        default: write_json_string(out, ctx.to_display(value)); return;
    }
}

}  // namespace

// Built once on first use and shared as const afterwards, like the modules in pkg_core.cpp.
std::shared_ptr<const Module> map() {
    static const std::shared_ptr<const Module> module = [] {
        auto m = std::make_shared<Module>("map");
        m->set_fn("len", [](const Map& map) { return static_cast<Int>(map.size()); });
        m->set_fn("is_empty", [](const Map& map) { return map.empty(); });
        // A missing key gives a default `Value` and no error. A stored default `Value` looks the
        // same, so `contains` is the way to tell them apart.
        m->set_fn("get", [](const Map& map, std::string_view key) {
            const Value* found = map.find(key);
            return found != nullptr ? *found : Value();
        });
        m->set_fn("set", [](Map& map, ImmutableString key, Value value) { map.set(std::move(key), std::move(value)); });
        m->set_fn("remove", [](Map& map, std::string_view key) {
            std::optional<Value> removed = map.remove(key);
            return removed.has_value() ? std::move(*removed) : Value();
        });
        m->set_fn("clear", [](Map& map) { map.clear(); });
        m->set_fn("contains", [](const Map& map, std::string_view key) { return map.contains(key); });
        m->set_fn("keys", [](const Map& map) {
            Array out;
            out.reserve(map.size());
            for (const Map::Entry* entry : map.sorted()) out.push(Value(entry->key));
            return out;
        });
        // Walks the same order as `keys`, so on an unchanged map position i in one array belongs
        // to position i in the other.
        m->set_fn("values", [](const Map& map) {
            Array out;
            out.reserve(map.size());
            for (const Map::Entry* entry : map.sorted()) out.push(entry->value);
            return out;
        });
        // `drain` and `retain` both return what they take out, with opposite tests. For {a: 1, b:
        // 2} and the test value > 1, `drain` returns {b: 2} and leaves {a: 1}, while `retain`
        // returns {a: 1} and leaves {b: 2}.
        m->set_fn("drain", [](NativeCallContext& ctx, Map& map, const Value& f) {
            return split_where(ctx, map, f, false, "drain");
        });
        m->set_fn("retain", [](NativeCallContext& ctx, Map& map, const Value& f) {
            return split_where(ctx, map, f, true, "retain");
        });
        // Unlike `retain`, this builds a new map from the matching entries and does not remove the
        // others from the source.
        m->set_fn("filter", [](NativeCallContext& ctx, const Map& map, const Value& f) {
            const FnPtr fn = callback_of(ctx, f, "filter");
            const std::size_t arity = callback_arity(ctx, fn, 2) >= 2 ? 2 : 1;
            Map out;
            for (const Map::Entry* entry : map.sorted()) {
                if (entry_matches(ctx, fn, arity, *entry, "filter")) out.set(entry->key, entry->value);
            }
            return out;
        });
        auto mixin = [](NativeCallContext& ctx, Map& map, const Map& other) {
            // The sum is an upper bound, since shared keys are counted twice: maps of 3 and 2
            // entries with one key in common are checked as 5 though the result has 4. Checking
            // before the first write means a refused merge leaves the map as it was.
            ctx.interp().ensure_map_size(map.size() + other.size(), ctx.position());
            for (const Map::Entry* entry : other.sorted()) map.set(entry->key, entry->value);
        };
        m->set_fn("mixin", mixin);
        m->set_fn("+=", mixin);
        m->set_fn("+", [mixin](NativeCallContext& ctx, const Map& a, const Map& b) {
            // Merging into a copy leaves both operands alone. The right side wins on shared keys,
            // so {x: 1} + {x: 2} is {x: 2}.
            Map out = a;
            mixin(ctx, out, b);
            return out;
        });
        // The counterpart of `mixin`: keys already present keep their value, and just the absent
        // ones are added. This suits filling in defaults.
        m->set_fn("fill_with", [](NativeCallContext& ctx, Map& map, const Map& other) {
            ctx.interp().ensure_map_size(map.size() + other.size(), ctx.position());
            for (const Map::Entry* entry : other.sorted()) {
                if (!map.contains(entry->key.view())) map.set(entry->key, entry->value);
            }
        });
        for (bool negate : {false, true}) {
            NativeFunction compare = make_native_function(
                negate ? "!=" : "==", [negate](NativeCallContext& ctx, const Value& a, const Value& b) {
                    // Comparing with `negate` yields the equality result for `==` and its inverse
                    // for `!=`.
                    return ctx.interp().equals(a, b, ctx.position()) != negate;
                });
            compare.params = {type_key(Type::Map), type_key(Type::Map)};
            m->set_native_fn(compare);
        }
        NativeFunction to_json = make_native_function("to_json", [](NativeCallContext& ctx, const Value& map) {
            std::string out;
            write_json(ctx, out, map, 0);
            return out;
        });
        // The lambda takes a plain `Value` because `write_json` works on values. Setting the
        // parameter type limits direct calls to maps, while nested values may be of any type.
        to_json.params[0] = type_key(Type::Map);
        m->set_native_fn(std::move(to_json));
        detail::set_costs(*m, {"keys", "values", "+", "==", "!=", "to_json"}, NativeFunction::Cost::Linear);
        detail::set_costs(*m, {"mixin", "fill_with", "+="}, NativeFunction::Cost::Added);
        return std::shared_ptr<const Module>(std::move(m));
    }();
    return module;
}

}  // namespace quillon_rhai::packages
