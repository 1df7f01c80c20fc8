#pragma once
// The user bindings file: one RON `Overrides` record that gives named bindings a new source
// and new options without touching the mods' definitions.
//
//     #![enable(implicit_some)]            // optional: lets `source` be written without Some
//     Overrides(
//         version: 1,
//         bindings: {
//             "core:jump_key": (source: Some(Key(KeyJ))),
//             "core:fire_pad": (source: None),                 // unbinds
//             "core:look_x": (source: Some(PointerDeltaX), scale: 0.5, consume: false),
//         },
//     )
//
// The file is untrusted input and is only ever read: a refused file leaves the map exactly
// as it was. An entry for a name no binding has stays in the map's `overrides` and yields a
// warning. Every field an entry leaves out takes its fixed default, not the definition's value.

#include "quillon_input/mapping/action_map.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ron/error.hpp>
#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_input::overrides {

using mapping::StoredOverride;

/// The only format version.
inline constexpr std::uint32_t OVERRIDES_VERSION = 1;

/// The largest overrides (bindings) file read (1 MiB); a larger one is refused with the
/// file and the limit.
inline constexpr std::uint64_t MAX_OVERRIDES_FILE_BYTES = std::uint64_t{1} << 20;

/// The file's record.
struct Overrides {
    std::uint32_t version = 0;
    /// Binding name to its override; a name given twice keeps the later entry.
    std::map<std::string, StoredOverride, std::less<>> bindings;
    friend bool operator==(const Overrides&, const Overrides&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<Overrides>) {
    using namespace quillon_ron;
    return record<Overrides>("Overrides", field<&Overrides::version>("version"),
                             field<&Overrides::bindings>("bindings"));
}

/// Reads the file text (nesting limited to 128 levels, only whitespace and comments after
/// the record); the version is not checked here.
quillon::Expected<Overrides, quillon_ron::Error> read_input_overrides(std::string_view text);

/// Applies the file text to `map`: reads it ("input overrides: {line}:{column}: {message}"),
/// requires version 1 ("input overrides: unsupported version (expected 1)"), tests each
/// override with a source against its binding's action kind, names in byte order ("input
/// overrides '{name}'.{path}: {message}" for the first that fails), then records the
/// overrides and rebuilds `bindings` from `default_bindings`. Returns the warnings, one
/// "unknown binding '{}'; override retained in user file" per unknown name; on any error
/// the map is unchanged.
quillon::Expected<std::vector<std::string>, std::string> apply_input_overrides(mapping::ActionMap& map,
                                                                               std::string_view text);

}  // namespace quillon_input::overrides
