/*
 * Writes script values as RON text and reads them back, for single values and for the saved state
 * of a whole world. The same writer serves the check of a state value and the save itself, and the
 * check starts at the depth the value will have inside the payload, so nesting is judged alike in
 * both. Reading goes through a RON value tree. Plain data comes back as data, but function
 * pointers and host values do not come back as such. Loading replaces the script state only after
 * the whole payload has been read.
 */
#include "quillon_script/state_codec.hpp"

#include "quillon_script/host.hpp"

#include <quillon_base/utf8.hpp>
#include <quillon_ron/reader.hpp>
#include <quillon_ron/value.hpp>
#include <quillon_ron/writer.hpp>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <utility>

namespace quillon_script::state_codec {

namespace {

using quillon_rhai::Array;
using quillon_rhai::Map;
using quillon_rhai::Type;
using quillon_rhai::Value;

constexpr std::string_view TOO_DEEP = "Exceeded recursion limit";
constexpr std::string_view NOT_PLAIN = "state must be plain data: numbers, strings, arrays and maps";
// Levels open around a script's value inside the payload: the outer map and its value.
constexpr std::uint32_t PAYLOAD_LEVELS = 2;

enum class Failure : std::uint8_t { None, TooDeep, TooLong, NotPlain };

// Writes values compactly, counting nesting as the RON reader does and stopping at the
// first failure.
class ValueWriter {
public:
    // names is borrowed and may be null; the namer it points to must outlive the writer. With
    // plain_only set, function pointers and host values are failures instead of being written as
    // text.
    ValueWriter(const TypeNamer* names, std::size_t max_bytes, bool plain_only)
        : names_(names), max_bytes_(max_bytes), plain_only_(plain_only) {}

    // `open`: levels open around the value (its own element level included).
    bool value(const Value& shared, std::uint32_t open) {
        // A shared value is written as the value it holds, so the sharing itself is not recorded.
        const Value& v = shared.flatten_ref();
        switch (v.type()) {
            case Type::Unit: out_ += "()"; break;
            case Type::Boolean: quillon_ron::write_bool(out_, v.as_bool()); break;
            case Type::Integer: quillon_ron::write_i64(out_, v.as_int()); break;
            case Type::Floating: quillon_ron::write_f64(out_, v.as_float()); break;
            case Type::Character: quillon_ron::write_char(out_, v.as_char()); break;
            case Type::String: quillon_ron::write_string(out_, v.as_string()); break;
            case Type::Array: return list(v.as_array().items(), open);
            case Type::Map: return map(v.as_map(), open);
            case Type::FnPtr: {
                if (plain_only_) return fail(Failure::NotPlain);
                const quillon_rhai::FnPtr& fn = v.as_fn_ptr();
                if (fn.curry().empty()) {
                    quillon_ron::write_string(out_, fn.name().view());
                    break;
                }
                // A pointer with curried arguments becomes a list of its name followed by the
                // arguments, while one without them is just its name. Either way, reading the text
                // gives a string or an array and no function pointer.
                std::vector<Value> items{Value(fn.name())};
                items.insert(items.end(), fn.curry().begin(), fn.curry().end());
                return list(items, open);
            }
            default: {
                if (plain_only_) return fail(Failure::NotPlain);
                // Without a namer, or with an empty one, the built-in type name is written. Only
                // the name is kept, not the contents of the value.
                const std::string name =
                    names_ != nullptr && *names_ ? (*names_)(v) : std::string(v.builtin_type_name());
                quillon_ron::write_string(out_, name);
                break;
            }
        }
        return fits();
    }

    // A map from texts to values, keys in the order given.
    template <typename Entries>
    bool entries(const Entries& items, std::uint32_t open) {
        // A container counts as one level and each element as another, hence open + 1 here and
        // open + 2 below. With open at NESTING_LIMIT - 1 an empty map still passes, but one with
        // an entry is too deep.
        if (open + 1 > NESTING_LIMIT) return fail(Failure::TooDeep);
        out_ += '{';
        bool first = true;
        for (const auto& [key, item] : items) {
            if (!first) out_ += ',';
            first = false;
            quillon_ron::write_string(out_, key);
            out_ += ':';
            if (open + 2 > NESTING_LIMIT) return fail(Failure::TooDeep);
            if (!value(item, open + 2)) return false;
        }
        out_ += '}';
        return fits();
    }

    Failure failure() const { return failure_; }
    // After a failure this is the length of the text written up to that point, which
    // check_state_value passes on to its caller.
    std::size_t size() const { return out_.size(); }
    std::string take() { return std::move(out_); }

private:
    bool list(const std::vector<Value>& items, std::uint32_t open) {
        if (open + 1 > NESTING_LIMIT) return fail(Failure::TooDeep);
        out_ += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out_ += ',';
            if (open + 2 > NESTING_LIMIT) return fail(Failure::TooDeep);
            if (!value(items[i], open + 2)) return false;
        }
        out_ += ']';
        return fits();
    }

    bool map(const Map& m, std::uint32_t open) {
        // Taking the keys in sorted order makes equal maps give equal text. The pairs refer to
        // keys and values inside m, so no value is copied.
        std::vector<std::pair<std::string_view, const Value&>> sorted;
        sorted.reserve(m.size());
        for (const Map::Entry* entry : m.sorted()) sorted.emplace_back(entry->key.view(), entry->value);
        return entries(sorted, open);
    }

    // Tested after each value and not before, so the text may already exceed the limit when
    // writing stops.
    bool fits() { return out_.size() <= max_bytes_ || fail(Failure::TooLong); }
    bool fail(Failure failure) {
        failure_ = failure;
        return false;
    }

    const TypeNamer* names_;
    std::size_t max_bytes_;
    bool plain_only_;
    std::string out_;
    Failure failure_ = Failure::None;
};

std::string error_text(const quillon_ron::Error& error) { return error.to_string(); }

// Converts a node and its children recursively; the first error ends the conversion and is
// returned as text. RON knows more kinds than script values do, so several of them fall together:
// tuples become arrays and structs become maps.
quillon::Expected<Value, std::string> tree_value(const quillon_ron::ValueRef& node) {
    using quillon_ron::ValueKind;
    switch (node.kind()) {
        case ValueKind::Bool: return Value(node.text() == "true");
        case ValueKind::Integer: {
            // The number is read from the node by the RON reader, so one it cannot read as a
            // signed 64-bit integer returns the reader's error.
            quillon_ron::Reader reader = node.reader();
            const std::int64_t i = reader.read_int<std::int64_t>();
            if (!reader.ok()) return quillon::unexpected(error_text(reader.error()));
            return Value(i);
        }
        case ValueKind::Float: {
            quillon_ron::Reader reader = node.reader();
            const double f = reader.read_f64();
            if (!reader.ok()) return quillon::unexpected(error_text(reader.error()));
            return Value(f);
        }
        case ValueKind::Char: {
            quillon_ron::Reader reader = node.reader();
            const char32_t c = reader.read_char();
            if (!reader.ok()) return quillon::unexpected(error_text(reader.error()));
            return Value(c);
        }
        case ValueKind::String:
        // A bare identifier is turned into a string with the same text.
        case ValueKind::Identifier: return Value(node.text());
        case ValueKind::ByteString: {
            std::vector<Value> bytes;
            // The cast goes through unsigned char because plain char may be signed: byte 0xFF must
            // give 255 and not -1.
            for (const char byte : node.text()) bytes.emplace_back(std::int64_t{static_cast<unsigned char>(byte)});
            return Value(Array(std::move(bytes)));
        }
        case ValueKind::Unit:
        case ValueKind::None: return Value();
        // The wrapper is dropped, so Some(5) gives 5, just as None gives the unit value.
        case ValueKind::Some: return tree_value(node.child(0));
        case ValueKind::List:
        case ValueKind::Tuple: {
            std::vector<Value> items;
            for (const quillon_ron::ValueRef& child : node.children()) {
                auto item = tree_value(child);
                if (!item) return item;
                items.push_back(std::move(*item));
            }
            return Value(Array(std::move(items)));
        }
        case ValueKind::Map: {
            Map map;
            const std::vector<quillon_ron::ValueRef> children = node.children();
            // Keys and values alternate among the children, so the value of key i is child i + 1.
            for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
                if (children[i].kind() != ValueKind::String) {
                    quillon_ron::Reader reader = children[i].reader();
                    reader.read_str();  // fails: the key is no string
                    return quillon::unexpected(error_text(reader.error()));
                }
                auto item = tree_value(children[i + 1]);
                if (!item) return item;
                map.set(quillon_rhai::ImmutableString(children[i].text()), std::move(*item));
            }
            return Value(std::move(map));
        }
        case ValueKind::Struct: {
            Map map;
            for (const quillon_ron::ValueRef& child : node.children()) {
                auto item = tree_value(child);
                if (!item) return item;
                // The field labels become the keys, and the name of the struct is not kept.
                map.set(quillon_rhai::ImmutableString(child.label()), std::move(*item));
            }
            return Value(std::move(map));
        }
    }
    return Value();
}

}  // namespace

quillon::Expected<std::string, std::string> script_value_to_ron(const Value& value, const TypeNamer& names) {
    ValueWriter writer(&names, std::numeric_limits<std::size_t>::max(), false);
    // Without a byte limit and with all kinds allowed, depth is the only way to fail, so the error
    // text can be fixed.
    if (!writer.value(value, 0)) return quillon::unexpected(std::string(TOO_DEEP));
    return writer.take();
}

// Returns nothing when the value may be stored, otherwise the reason. It writes the value in full
// to measure it, and written receives the length even when the check fails.
std::optional<std::string> check_state_value(const Value& value, std::uint64_t max_bytes, std::uint64_t* written) {
    // On a platform whose size_t is narrower than 64 bits, a larger limit is lowered to the
    // greatest size instead of being cut off.
    const std::size_t limit =
        max_bytes > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max() : max_bytes;
    ValueWriter writer(nullptr, limit, true);
    const bool plain = writer.value(value, PAYLOAD_LEVELS);
    if (written != nullptr) *written = writer.size();
    if (plain) return std::nullopt;
    if (writer.failure() == Failure::TooLong) return fmt::format("state is larger than {} bytes", max_bytes);
    // Every failure other than size gets this text, nesting that is too deep included.
    return std::string(NOT_PLAIN);
}

quillon::Expected<Value, std::string> ron_to_script_value(std::string_view text) {
    auto tree = quillon_ron::read_value_tree(text);
    if (!tree) return quillon::unexpected(error_text(tree.error()));
    return tree_value(tree->root());
}

quillon::Expected<std::optional<quillon::Bytes>, std::string> encode_script_state(const quillon_ecs::World& world) {
    const auto* data = world.get_resource<host::ScriptData>();
    // No resource and no states are treated alike: the result is a success without a payload.
    if (data == nullptr || data->states.empty()) return std::optional<quillon::Bytes>();
    // Host values are written under their registered names when the interpreter is at hand.
    TypeNamer names;
    if (const auto* host = world.get_resource<host::ScriptHost>(); host != nullptr && host->scripts.engine) {
        // The lambda holds a bare pointer to the engine, which is fine because the namer is gone
        // when this function returns.
        names = [engine = host->scripts.engine.get()](const Value& v) { return engine->type_name(v); };
    }
    ValueWriter writer(&names, std::numeric_limits<std::size_t>::max(), false);
    // Starting at 0, each state is written with two levels open, the same number check_state_value
    // assumes through PAYLOAD_LEVELS.
    if (!writer.entries(data->states, 0)) return quillon::unexpected(std::string(TOO_DEEP));
    const std::string text = writer.take();
    return std::optional<quillon::Bytes>(quillon::Bytes(text.begin(), text.end()));
}

quillon::Expected<void, std::string> decode_script_state(quillon_ecs::World& world, quillon_save::ByteView payload) {
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (auto bad = quillon::find_utf8_error(text)) return quillon::unexpected(bad->description());
    quillon_ron::Reader reader(text);
    std::map<std::string, Value, std::less<>> states;
    if (reader.begin_map()) {
        while (reader.next_entry()) {
            std::string key(reader.read_str());
            // A reader failure only leaves the loop; the error stays in the reader and is returned
            // by the check after it.
            if (!reader.ok() || !reader.map_value(key)) break;
            quillon_ron::ValueTree tree;
            if (!reader.read_value(tree)) break;
            auto value = tree_value(tree.root());
            if (!value) return quillon::unexpected(std::move(value).error());
            // If a key occurs twice, the later value wins.
            states.insert_or_assign(std::move(key), std::move(*value));
        }
    }
    // The end of the text is checked only when the map was read without error, so an earlier error
    // is the one reported.
    if (reader.ok()) reader.end();
    if (!reader.ok()) return quillon::unexpected(error_text(reader.error()));
    // Reached only when everything was read, so a bad payload leaves the world as it was. The
    // states already there are replaced, not merged.
    world.insert_resource(host::ScriptData{std::move(states)});
    return {};
}

// Ties the two functions above to the save name and version of the script state. The lambda only
// drops the load context, which decoding does not use.
void register_script_state_save(quillon_save::codecs::SaveRegistry& registry) {
    quillon_save::codecs::register_resource_codec(
        registry, SCRIPT_STATE_SAVE_NAME, SCRIPT_STATE_VERSION, {}, &encode_script_state,
        [](quillon_ecs::World& world, quillon_save::ByteView payload, const quillon_save::LoadContext&) {
            return decode_script_state(world, payload);
        });
}

}  // namespace quillon_script::state_codec
