#pragma once
// Splits one RON container value into its members, each kept as the exact text of one
// complete value, so that patch documents can step into a value and write it back.
//
// Accepted: a struct with field names (named or not), a map whose keys are strings, the
// unit value `()` and a bare identifier (no members) give `Fields`; a list, a tuple (named
// or not, a named empty tuple included) and `Some(v)` give `Items`. Anything else fails
// with "invalid type: {found}, expected a struct, string-keyed map, array or tuple"; a
// repeated key with "duplicate field '{}'"; malformed text with the RON reader's error.

#include <quillon_base/expected.hpp>
#include <quillon_ron/error.hpp>
#include <quillon_ron/reader.hpp>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_defs::container_members {

/// What the reader expects of the value, quoted in every rejection of an unsuitable value.
inline constexpr std::string_view CONTAINER_EXPECTATION = "a struct, string-keyed map, array or tuple";

/// The members of one container value. Value texts view the source text and live as long
/// as it; keys are copied. Members keep their written order.
struct ContainerMembers {
    /// One keyed member: a struct field's name or a map's decoded string key.
    struct Entry {
        std::string key;
        std::string_view value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    /// Structs, string-keyed maps and unit values.
    struct Fields {
        std::vector<Entry> entries;
        friend bool operator==(const Fields&, const Fields&) = default;
    };
    /// Lists, tuples and an option's present value.
    struct Items {
        std::vector<std::string_view> items;
        friend bool operator==(const Items&, const Items&) = default;
    };

    std::variant<Fields, Items> form;

    bool is_fields() const { return std::holds_alternative<Fields>(form); }
    const Fields& fields() const { return std::get<Fields>(form); }
    const Items& items() const { return std::get<Items>(form); }
};

/// Reads the members of the value at the reader's position. The reader is left after the
/// value (the caller checks what follows). On failure nothing of the members is kept and the
/// reader's error (with its position) is returned.
quillon::Expected<ContainerMembers, quillon_ron::Error> read_container_members(quillon_ron::Reader& reader);

}  // namespace quillon_defs::container_members
