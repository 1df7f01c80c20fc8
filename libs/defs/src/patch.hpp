#pragma once
// Patch documents: one file in a mod's "patches" folder changes one definition that a mod
// (as a rule another one) declared, without copying it:
//
//     PatchDocument(                   // the record name is optional
//         target: "core:tree",
//         operations: [
//             set(path: "/components/Sprite/size", value: 3),
//             add(path: "/components/Glow", value: Glow(radius: 2)),
//             merge(path: "/components/Stats", value: (hp: 20)),
//             remove(path: "/children"),
//         ],
//     )
//
// Operations apply in order, each seeing every earlier change of the build; a component
// the target only inherits becomes its own once changed. Every changed value remembers
// where the patch wrote it (the entry's spans), and every change is logged so that patches
// of different mods that change the same place are reported as conflicts.

#include "patch_provenance.hpp"
#include "quillon_defs/database_records.hpp"
#include "quillon_defs/diagnostic.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ron/reader.hpp>
#include <quillon_ron/schema.hpp>
#include <quillon_vfs/source.hpp>

#include <string_view>
#include <utility>
#include <vector>

namespace quillon_defs::patch {

using database::Diagnostic;
using database::SourceLocation;

/// Reads `text` with `read(reader)` (nesting limit 128, no extension unless the text
/// enables one, only whitespace and comments after the value); a reader error becomes
/// `Diagnostic::from_ron_error` at `location` extended by the reader's field path.
template <typename Read>
auto parse_ron_at(std::string_view text, const SourceLocation& location, Read&& read)
    -> quillon::Expected<decltype(read(std::declval<quillon_ron::Reader&>())), Diagnostic> {
    quillon_ron::Reader reader(text);
    auto value = read(reader);
    auto result = reader.finish(std::move(value));
    if (!result) return quillon::unexpected(Diagnostic::from_ron_error(location, result.error(), result.error().path));
    return std::move(result).value();
}

/// `parse_ron_at` for a type with a RON form of its own (strings, lists of strings, ...).
template <typename T>
quillon::Expected<T, Diagnostic> parse_ron_at(std::string_view text, const SourceLocation& location) {
    return parse_ron_at(text, location, [](quillon_ron::Reader& reader) {
        T value{};
        quillon_ron::read_value(reader, value);
        return value;
    });
}

/// Applies the patch document `file` of mod `mod`, read through `source`, to `loaded`,
/// logging its changes in `touches` and its overrides of other mods' changes in
/// `conflicts`. The first problem ends the document and is returned; the operations before
/// it stay applied. Messages: "VFS '{}': {}", the reader's, "unknown patch target '{}'",
/// those of the patch path grammar, "'/children' accepts only set (replace the list) or
/// remove", the inheritance diagnostics of the target, "component '{}' already exists; use
/// set", "missing component '{}'", and those of the value operations.
quillon::Expected<void, Diagnostic> apply_patch_document(const quillon_vfs::AssetSource& source, std::string_view mod,
                                                         std::string_view file, database::LoadedDefs& loaded,
                                                         PatchTouches& touches,
                                                         std::vector<database::PatchConflict>& conflicts);

}  // namespace quillon_defs::patch
