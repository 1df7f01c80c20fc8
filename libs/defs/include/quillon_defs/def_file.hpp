#pragma once
// Definition files: one definition per ".ron" file, written as one RON struct
//
//     ParsedDef(                       // the record name is optional
//         id: "core:tree",             // required; any single RON value is kept
//         parent: Some("core:base"),   // None, Some(v), or v alone under implicit_some
//         abstract: false,
//         components: { "Sprite": Sprite(size: 2), "Transform2d": (x: 1) },
//         children: ["core:leaf"],
//     )
//
// with nothing but whitespace and comments after it. The reader keeps the exact source text
// of every value (`RonText`) instead of interpreting it; component factories and the
// database build read those texts later and report their problems at positions computed
// from where each text starts in the file.

#include "quillon_defs/database_records.hpp"
#include "quillon_defs/diagnostic.hpp"
#include "quillon_defs/kept_text.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ron/error.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_defs::def_file {

using diagnostic::SourceLocation;

/// The largest definition or patch file read (64 MiB); a larger one is refused before it is
/// read, with the VFS error "file of {} bytes is larger than the limit of {} bytes".
inline constexpr std::uint64_t MAX_DEF_FILE_BYTES = std::uint64_t{64} << 20;

/// The description of what `components` expects, used where the reader names it.
inline constexpr std::string_view COMPONENTS_EXPECTATION = "a map of unique component names to RON values";

/// One definition as written in its file. Every text views the file text, which must
/// outlive it.
struct ParsedDef {
    RonText id;
    /// The inner value of `Some(...)`; absent for `None` or when not written.
    std::optional<RonText> parent;
    bool abstract = false;
    /// Component name (decoded from its RON string) to value text, in byte order of names.
    std::map<std::string, RonText, std::less<>> components;
    /// The children value as written (`None` included); absent when not written.
    std::optional<RonText> children;
};

/// Reads the whole text of one definition file (nesting limit 128, no extension enabled
/// unless the file enables one). The error carries the reader's message, the position of
/// its start in the file and the field path at which it arose (`components.Sprite` inside
/// a component value, `components` for "duplicate component '{}'").
quillon::Expected<ParsedDef, quillon_ron::Error> parse_def_file(std::string_view text);

/// The location of byte `spot` of `text`, which starts at `base`: base's mod and file, the
/// given path, the line moved down by the line feeds before the spot, and the column moved
/// right by the code points before it (counted from 1 again after the last line feed).
/// `spot` must be on a character boundary inside the text (a broken invariant otherwise).
SourceLocation line_column_of(const SourceLocation& base, std::string_view text, std::size_t spot,
                              std::string_view path);

/// The component entries of one definition: for each name, in byte order, an owned copy of
/// its kept text located in the file at path "components.{name}"; no override location
/// and no spans.
database::ComponentMap build_component_entries(const std::map<std::string, RonText, std::less<>>& components,
                                               const SourceLocation& file_location, std::string_view file_text);

/// An entry for any other kept text of the file (the children list), located at `path`.
database::ComponentEntry kept_entry(const RonText& kept, const SourceLocation& file_location,
                                    std::string_view file_text, std::string_view path);

/// A copy of `key` when it has the `mod:name` form of definition ids; otherwise path "key"
/// and "expected a localization key in 'mod:name' form".
quillon::Expected<std::string, FieldError> parse_loc_key(std::string_view key);

}  // namespace quillon_defs::def_file
