#pragma once
// Patching RON values at the level of their text, one container at a time.
//
// A component value of a definition is kept as RON text; patch documents change it
// without knowing its typed shape. A container value is split into the exact texts of its
// direct items (`parse_container`), one item is replaced, inserted, removed or merged, and
// the container is written back (`render_container`). Items off the path keep their text.
//
// Layout of a written container (⏎ is one line feed): the opener, then every item followed
// by ⏎ and a comma, then the closer. Struct fields are written `r#name: value`, map keys
// as RON string literals: `Stats(hp:10,pos:(x:1,y:2))` is written back as
// `Stats(r#hp: 10⏎,r#pos: (x:1,y:2)⏎,)` and `[1,2]` as `[1⏎,2⏎,]`.
//
// Every function builds new text and returns a message on failure; nothing is changed then.

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_defs::patch_value {

/// Whether a container's items are ordered elements or keyed entries.
enum class ContainerKind {
    Sequence,  ///< lists, tuples, named tuples and tuple variants, Some(...)
    Fields,    ///< structs, struct variants, (), string-keyed maps
};

/// One item of a container: its key (`Fields` only; empty for `Sequence`) and its exact text.
struct RonItem {
    std::string key;
    std::string text;
    friend bool operator==(const RonItem&, const RonItem&) = default;
};

/// One level of a RON value, with owned copies of all texts.
struct RonContainer {
    ContainerKind kind = ContainerKind::Fields;
    /// The items in written order. A `Fields` key is the field name as written for a
    /// struct and the decoded string for a map.
    std::vector<RonItem> items;
    /// "[", "{", "(" or a name directly followed by "(" (`Sprite(`, `Some(`).
    std::string opener;
    /// ']', '}' or ')'.
    char closer = ')';
    /// True only for a map written with braces; its keys are written as string literals.
    bool string_keys = false;

    /// True for a list (opener exactly "["): the only container whose item count may change.
    bool is_list() const { return kind == ContainerKind::Sequence && opener == "["; }
    /// The first item whose key equals `key`, or null.
    RonItem* find(std::string_view key);
};

/// Reads `text` as exactly one container value (whitespace and comments may surround it).
/// Errors: the RON reader's ("line:column: message"; an unsuitable value gives "invalid
/// type: ..., expected a struct, string-keyed map, array or tuple"), "duplicate field
/// '{}'", and "cannot traverse a scalar or unit variant" for a bare identifier.
quillon::Expected<RonContainer, std::string> parse_container(std::string_view text);

/// Writes `container` back as RON text in the layout described at the top of this file.
std::string render_container(const RonContainer& container);

/// Merges the keyed items of `patch` into `target` (callers pass depth 0): items of the
/// patch that the target lacks are appended in the patch's order; a present item is merged
/// again when both sides are `Fields` containers and replaced otherwise; target items the
/// patch does not mention keep their text and place. Errors: "merge nesting exceeds 64
/// levels", "merge requires matching map/struct kinds; use set to change a variant",
/// "merge requires a struct or string-keyed map", and those of `parse_container`.
quillon::Expected<std::string, std::string> merge_ron_value(std::string_view target, std::string_view patch,
                                                            std::size_t depth);

/// A path of segments below a value: decimal indexes for sequences, keys for fields.
using SegmentPath = std::vector<std::string>;

/// Every path (starting with `path`) that merging `patch` into the value of `target` at
/// `path` would set. The walk neither limits depth nor compares kinds (the merge does).
/// Errors: "missing merge target '{}'" (a segment that selects no item), "merge requires a
/// struct or string-keyed map", and those of `parse_container`.
quillon::Expected<std::vector<SegmentPath>, std::string> merge_touched_paths(std::string_view target,
                                                                             std::span<const std::string> path,
                                                                             std::string_view patch);

/// The four operations of a patch.
enum class OperationKind { Set, Add, Remove, Merge };

/// One operation at a path: its kind and the exact RON text of its value (unused by remove).
struct PathOperation {
    OperationKind kind = OperationKind::Set;
    std::string_view value;
};

/// The result of `apply_at_path`: the new text, and the number of leading segments down
/// to the value that was replaced (for an insertion into or removal from a list: down to
/// the list itself).
struct AppliedChange {
    std::string text;
    std::size_t touched_depth = 0;
    friend bool operator==(const AppliedChange&, const AppliedChange&) = default;
};

/// Applies `operation` at `segments` inside `text`, `depth` being the number of segments
/// already walked (callers pass 0). Only the containers on the path are parsed and written.
/// Errors: "add/remove require a parent container", "array index must not have leading
/// zeroes", "invalid array index '{}'", "array index {} is out of bounds", "cannot change
/// the arity of a tuple or Option; replace it with set", "missing field '{}'", "field '{}'
/// already exists; use set", and those of `parse_container` and `merge_ron_value`.
quillon::Expected<AppliedChange, std::string> apply_at_path(std::string_view text,
                                                            std::span<const std::string> segments,
                                                            const PathOperation& operation, std::size_t depth);

/// Writes segments as a field path: the first as it is, an all-digit segment as "[n]",
/// any other after a ".": components, Sprite, frames, 2, x gives components.Sprite.frames[2].x.
std::string segments_to_field_path(std::span<const std::string> segments);

}  // namespace quillon_defs::patch_value
