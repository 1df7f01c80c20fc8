#pragma once
// The kinds of RON values as the self-describing read recognises them.

#include <cstdint>
#include <string_view>

namespace quillon_ron {

/// The kind of a value, as recognised from its text.
enum class ValueKind : std::uint8_t {
    Bool,     ///< true / false
    Integer,  ///< integer literal or byte literal (b'a')
    Float,    ///< float literal, inf, NaN
    Char,
    String,      ///< quoted or raw string (text(): decoded)
    ByteString,  ///< text(): the bytes
    Identifier,  ///< a bare identifier: unit struct or unit variant (text(): the name)
    Unit,        ///< ()
    None,        ///< the absent option
    Some,        ///< Some(v): one child
    List,        ///< [a, b]
    Map,         ///< {k: v}: children alternate key, value
    Tuple,       ///< (a, b) or Name(a, b): name() holds the name
    Struct,      ///< (x: 1) or Name(x: 1): each child's label() is its field name
};

/// A short name of a kind ("boolean", "integer", ...).
std::string_view kind_name(ValueKind kind);

}  // namespace quillon_ron
