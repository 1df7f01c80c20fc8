/*
 * Splits one container value into the raw texts of its members, without reading what the members
 * themselves mean. The kind of value seen at the reader's position picks a branch, and each branch
 * walks the reader through the members and stores their text in written order. Failures live in
 * the reader: a branch that hits one just stops, and one check at the end turns the reader's error
 * into the result. The stored value texts point into the source, so that source must outlive the
 * members.
 */
#include "container_members.hpp"

#include <fmt/format.h>

namespace quillon_defs::container_members {
namespace {

using quillon_ron::Error;
using quillon_ron::ErrorCode;
using quillon_ron::Reader;
using quillon_ron::ValueKind;

// The invalid-type description of a value that cannot be stepped into.
std::string describe_found(ValueKind kind, std::string_view text) {
    // The raw text is quoted as written, so the integer 5 gives "integer `5`". Byte strings are
    // reported without their content.
    switch (kind) {
        case ValueKind::Bool: return fmt::format("boolean `{}`", text);
        case ValueKind::Integer: return fmt::format("integer `{}`", text);
        case ValueKind::Float: return fmt::format("floating point `{}`", text);
        case ValueKind::Char: return fmt::format("character {}", text);
        case ValueKind::String: return fmt::format("string {}", text);
        case ValueKind::ByteString: return "byte array";
        default: return "Option value";
    }
}

// A key equal to an earlier one of the same container fails the read (linear scan).
bool check_new_key(Reader& reader, const std::vector<ContainerMembers::Entry>& entries, std::string_view key) {
    // A duplicate is recorded as the reader's error, so the caller only has to leave its loop. The
    // scan compares against all earlier keys, so its cost grows with the square of the member
    // count.
    for (const ContainerMembers::Entry& entry : entries) {
        if (entry.key == key) {
            reader.fail_value(fmt::format("duplicate field '{}'", key));
            return false;
        }
    }
    return true;
}

}  // namespace

quillon::Expected<ContainerMembers, Error> read_container_members(Reader& reader) {
    using quillon_ron::TokenKind;
    const TokenKind token = reader.peek();
    // None of these tokens can start a value, so they are turned away before the kind of value is
    // asked for.
    if (token == TokenKind::End || token == TokenKind::Other || token == TokenKind::Close ||
        token == TokenKind::CloseBracket || token == TokenKind::CloseBrace || token == TokenKind::Comma ||
        token == TokenKind::Colon) {
        reader.read_raw();  // reports the reader's own error for what stands here
        return quillon::unexpected(reader.error());
    }
    std::string_view name;
    // The name is filled in here because begin_tuple needs it below to enter a named tuple.
    const ValueKind kind = reader.peek_value_kind(&name);
    ContainerMembers members;
    switch (kind) {
        case ValueKind::Struct: {
            ContainerMembers::Fields fields;
            if (reader.begin_fields()) {
                std::string_view field;
                // An empty name ends the loop, whether the fields ran out or the reader failed;
                // the check after the switch tells the two apart.
                while (!(field = reader.next_any_field()).empty()) {
                    if (!check_new_key(reader, fields.entries, field)) break;
                    const quillon_ron::RawValue value = reader.read_raw();
                    if (!reader.ok()) break;
                    // The name is copied into the entry, while the value stays a view of the
                    // source.
                    fields.entries.push_back({std::string(field), value.text});
                }
            }
            members.form = std::move(fields);
            break;
        }
        case ValueKind::Map: {
            ContainerMembers::Fields fields;
            if (reader.begin_map()) {
                while (reader.next_entry()) {
                    std::string key(reader.read_str());
                    // The reader is checked first, so that a key that failed to read, such as a
                    // number, is not compared with the earlier ones. With {"a": 1, "a": 2} the
                    // first pair is stored and the second key fails the read.
                    if (!reader.ok() || !check_new_key(reader, fields.entries, key)) break;
                    if (!reader.map_value(key)) break;
                    const quillon_ron::RawValue value = reader.read_raw();
                    if (!reader.ok()) break;
                    fields.entries.push_back({std::move(key), value.text});
                }
            }
            members.form = std::move(fields);
            break;
        }
        case ValueKind::Unit:
            reader.read_unit();
            members.form = ContainerMembers::Fields{};
            break;
        case ValueKind::Identifier: {
            bool raw = false;
            // A plain `Some` with no value is not taken for a unit name. It is consumed and then
            // rejected at its start, while the raw identifier spelling counts as an ordinary name.
            if (reader.peek_identifier(&raw) == "Some" && !raw) {
                const quillon_ron::RawValue value = reader.read_raw();
                Error error = Error::of(ErrorCode::InvalidType);
                error.found = "Option value";
                error.expected = std::string(CONTAINER_EXPECTATION);
                // The rejection is set only when the raw read succeeded, so the reader's own error
                // is not replaced.
                if (reader.ok()) reader.fail_at(value.span.start, std::move(error));
                break;
            }
            reader.read_identifier();
            // The name itself is dropped: `Hidden` gives the same empty Fields as `()`.
            members.form = ContainerMembers::Fields{};
            break;
        }
        case ValueKind::List:
        case ValueKind::Tuple: {
            ContainerMembers::Items items;
            if (kind == ValueKind::List ? reader.begin_list() : reader.begin_tuple(name, true)) {
                while (reader.next_element()) {
                    const quillon_ron::RawValue value = reader.read_raw();
                    if (!reader.ok()) break;
                    items.items.push_back(value.text);
                }
            }
            members.form = std::move(items);
            break;
        }
        case ValueKind::Some: {
            ContainerMembers::Items items;
            if (reader.begin_option()) {
                const quillon_ron::RawValue value = reader.read_raw();
                // The value counts only once the option has closed properly, so `Some(5)` gives
                // the single item "5".
                if (reader.end_option()) items.items.push_back(value.text);
            }
            members.form = std::move(items);
            break;
        }
        default: {
            // Read the whole value first: a malformed literal is the reader's own error.
            const quillon_ron::RawValue value = reader.read_raw();
            if (!reader.ok()) break;
            Error error = Error::of(ErrorCode::InvalidType);
            error.found = describe_found(kind, value.text);
            error.expected = std::string(CONTAINER_EXPECTATION);
            // The reader already stands after the value, so the error is placed back at the
            // value's start.
            reader.fail_at(value.span.start, std::move(error));
            break;
        }
    }
    // Members gathered before a failure are discarded here, so a caller does not see a partial
    // list.
    if (!reader.ok()) return quillon::unexpected(reader.error());
    return members;
}

}  // namespace quillon_defs::container_members
