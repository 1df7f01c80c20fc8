/*
 * Applies one patch document to the loaded definitions. The document is first read as a target id
 * and a list of operations kept as raw text; each operation is then parsed, located in the file
 * and applied in turn, so it sees the results of those before it. One-segment paths change the
 * target's children list, longer ones a component. Successful changes are also recorded in
 * `touches` and `conflicts`. The first failure ends the run, and the operations before it stay
 * applied in `loaded`.
 */
#include "patch.hpp"

#include "database_inheritance.hpp"
#include "patch_path.hpp"
#include "patch_value.hpp"
#include "quillon_defs/def_file.hpp"
#include "quillon_defs/kept_text.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <optional>
#include <span>
#include <string>

namespace quillon_defs::patch {
namespace {

using database::ComponentEntry;
using database::LoadedDef;
using database::LoadedDefs;
using def_file::line_column_of;
using patch_value::OperationKind;
using quillon_ron::Reader;

using Outcome = quillon::Expected<void, Diagnostic>;
using PathList = std::vector<std::vector<std::string>>;

struct ParsedDocument {
    std::string target;
    // Unparsed operations; each offset counts from the start of the document text.
    std::vector<RonText> operations;
};

struct ParsedOperation {
    OperationKind kind = OperationKind::Set;
    std::string path;
    // Stays empty for a remove. Its offset counts from the start of the operation's own text, not
    // the document's.
    std::optional<RonText> value;
};

// The order matters: `read_document` tells the fields apart by their index here, with 0 for the
// target.
constexpr quillon_ron::FieldSpec DOCUMENT_FIELDS[] = {{"target", true}, {"operations", true}};
constexpr quillon_ron::StructShape DOCUMENT_SHAPE{"PatchDocument", DOCUMENT_FIELDS};

// The variants in the order of `OperationKind`.
constexpr std::string_view OPERATION_NAMES[] = {"set", "add", "remove", "merge"};
constexpr quillon_ron::EnumShape OPERATION_SHAPE{"ParsedOperation", OPERATION_NAMES};
constexpr quillon_ron::FieldSpec VALUED_FIELDS[] = {{"path", true}, {"value", true}};
constexpr quillon_ron::FieldSpec PATH_FIELDS[] = {{"path", true}};
// Indexed by the variant number, so the order must match `OPERATION_NAMES`.
constexpr quillon_ron::StructShape OPERATION_BODIES[] = {
    {"set", VALUED_FIELDS}, {"add", VALUED_FIELDS}, {"remove", PATH_FIELDS}, {"merge", VALUED_FIELDS}};

ParsedDocument read_document(Reader& reader) {
    ParsedDocument document;
    if (!reader.begin_struct(DOCUMENT_SHAPE)) return document;
    int field;
    while ((field = reader.next_field()) >= 0) {
        if (field == 0) {
            document.target = reader.read_string();
        } else if (reader.begin_list()) {
            // Marks where the previous token ended, so that `capture_kept_text` can look for the
            // separator from there and keep comments written before the element. In "[a, b]", a
            // ends at offset 2, the comma moves the start to 3, and skipping the space makes b's
            // text begin at 4.
            std::size_t separator_end = reader.offset();
            while (reader.next_element()) {
                document.operations.push_back(capture_kept_text(reader, separator_end));
                separator_end = reader.offset();
            }
        }
    }
    return document;
}

ParsedOperation read_operation(Reader& reader) {
    ParsedOperation operation;
    const int variant = reader.read_variant(OPERATION_SHAPE);
    if (variant < 0) return operation;
    operation.kind = static_cast<OperationKind>(variant);
    if (!reader.begin_struct_body(OPERATION_BODIES[variant])) return operation;
    // Plays the same part as in `read_document`; here the field name and its colon are passed over
    // as well.
    std::size_t separator_end = reader.offset();
    int field;
    while ((field = reader.next_field()) >= 0) {
        if (field == 0) {
            operation.path = reader.read_string();
        } else {
            operation.value = capture_kept_text(reader, separator_end);
        }
        separator_end = reader.offset();
    }
    return operation;
}

// The caller must have checked that the target is loaded; a missing one panics instead of giving a
// diagnostic.
LoadedDef& known_target(LoadedDefs& loaded, const std::string& target) {
    const auto found = loaded.find(target);
    if (found == loaded.end()) quillon::panic("known patch target");
    return found->second;
}

// One operation ready to apply.
struct Prepared {
    OperationKind kind;
    // Empty for an operation without a value, in which case `value_location` is the operation's
    // own location.
    std::string value;
    // Either one segment for the children list, or "components", the component name and then the
    // path inside that component.
    std::vector<std::string> segments;
    SourceLocation operation_location;
    SourceLocation value_location;
    SourceLocation path_location;
};

Outcome fail_at(const SourceLocation& location, std::string message) {
    return quillon::unexpected(Diagnostic(location, std::move(message)));
}

// Notes where the changed paths were written and stores the entry.
void write_back(LoadedDef& def, const std::string& name, ComponentEntry entry, const PathList& changed,
                const SourceLocation& value_location) {
    for (const std::vector<std::string>& path : changed) {
        const std::string key = patch_value::segments_to_field_path(path);
        // Old spans go first because `emplace` leaves an existing key untouched, which would keep
        // the outdated location.
        std::erase_if(entry.spans, [&](const auto& span) { return diagnostic::path_starts_with(key, span.first); });
        entry.spans.emplace(key, value_location);
        entry.override_location = value_location;
    }
    // The entry may have come from inheritance; storing it here makes it the target's own.
    // Clearing the removal mark lets a component return after an earlier operation removed it.
    def.components.insert_or_assign(name, std::move(entry));
    def.removed_components.erase(name);
}

// Replaces or clears the children list as a whole. Set works whether or not a list exists, and
// remove succeeds even when there is none.
Outcome apply_children_operation(const Prepared& op, const std::string& target, LoadedDefs& loaded,
                                 PatchTouches& touches, std::vector<database::PatchConflict>& conflicts) {
    LoadedDef& def = known_target(loaded, target);
    if (op.kind == OperationKind::Add || op.kind == OperationKind::Merge) {
        return fail_at(op.path_location, "'/children' accepts only set (replace the list) or remove");
    }
    if (op.kind == OperationKind::Remove) {
        def.children.reset();
    } else {
        SourceLocation location = op.value_location;
        // The line and column still point into the patch, but the path must name the place in the
        // definition, not "operations[0].value".
        location.path = "children";
        def.children = ComponentEntry{op.value, std::move(location), std::nullopt, {}};
    }
    const PathList changed{{"children"}};
    record_patch_touches(touches, conflicts, target, op.operation_location, changed);
    return {};
}

Outcome apply_component_operation(const Prepared& op, const std::string& target, LoadedDefs& loaded,
                                  PatchTouches& touches, std::vector<database::PatchConflict>& conflicts) {
    // Needs at least two segments. For {"components", "Health", "max"} the name is "Health" and
    // `rest` is {"max"}; an empty `rest` means the whole component.
    const std::string& name = op.segments[1];
    const std::span<const std::string> rest = std::span(op.segments).subspan(2);

    // The component as the target has it now: own, inherited, or absent.
    std::optional<ComponentEntry> entry;
    {
        // Expanded anew for each operation, so changes made by earlier ones are included. The map
        // is local to this block, which is why the entry can be moved out of it.
        database::ExpandedMap expansion;
        if (auto expanded = database::expand_inheritance(target, loaded, expansion); !expanded) return expanded;
        const auto components = expansion.find(target);
        if (components == expansion.end()) quillon::panic("expanded patch target");
        if (auto found = components->second.find(name); found != components->second.end()) {
            entry = std::move(found->second);
        }
    }

    const auto missing = [&] { return fail_at(op.path_location, fmt::format("missing component '{}'", name)); };
    // Merge reports its paths relative to the component, while touches and spans use paths from
    // the definition's root.
    const auto prefixed = [&](std::span<const std::string> tail) {
        std::vector<std::string> path{"components", name};
        path.insert(path.end(), tail.begin(), tail.end());
        return path;
    };
    const PathList whole{{"components", name}};
    PathList changed;
    bool removal = false;

    if (!entry) {
        // Only an add of the whole component can create it; any other kind, or a path reaching
        // inside it, has nothing to work on.
        if (op.kind != OperationKind::Add || !rest.empty()) return missing();
        SourceLocation location = op.value_location;
        location.path = patch_value::segments_to_field_path(std::span(op.segments).first(2));
        entry = ComponentEntry{op.value, std::move(location), std::nullopt, {}};
        changed = whole;
    } else if (op.kind == OperationKind::Merge) {
        // The touched paths are worked out from the text as it was before the merge, so this must
        // come before `entry->text` is replaced.
        auto touched = patch_value::merge_touched_paths(entry->text, rest, op.value);
        if (!touched) return fail_at(op.path_location, std::move(touched).error());
        auto applied = patch_value::apply_at_path(entry->text, rest, {op.kind, op.value}, 0);
        if (!applied) return fail_at(op.path_location, std::move(applied).error());
        entry->text = std::move(applied->text);
        for (const std::vector<std::string>& path : *touched) changed.push_back(prefixed(path));
    } else if (rest.empty()) {
        // An inherited component counts as existing too, since `entry` comes from the expanded
        // target.
        if (op.kind == OperationKind::Add) {
            return fail_at(op.path_location, fmt::format("component '{}' already exists; use set", name));
        }
        // Only the text is replaced here; `write_back` updates the spans and the override
        // location.
        if (op.kind == OperationKind::Set) entry->text = op.value;
        removal = op.kind == OperationKind::Remove;
        changed = whole;
    } else {
        auto applied = patch_value::apply_at_path(entry->text, rest, {op.kind, op.value}, 0);
        if (!applied) return fail_at(op.path_location, std::move(applied).error());
        entry->text = std::move(applied->text);
        // `touched_depth` counts segments inside the component, and the 2 covers "components" and
        // the name. A depth of 1 therefore records the first three segments, even if the path goes
        // deeper.
        changed.push_back(std::vector<std::string>(
            op.segments.begin(), op.segments.begin() + static_cast<std::ptrdiff_t>(applied->touched_depth + 2)));
    }

    // A merge that touches nothing changes nothing and logs nothing.
    if (changed.empty()) return {};
    LoadedDef& def = known_target(loaded, target);
    if (removal) {
        // An inherited component is not in `components`, so erasing alone would leave no trace of
        // the removal; the name is noted in `removed_components` as well.
        def.components.erase(name);
        def.removed_components.insert(name);
    } else {
        write_back(def, name, std::move(*entry), changed, op.value_location);
    }
    record_patch_touches(touches, conflicts, target, op.operation_location, changed);
    return {};
}

}  // namespace

Outcome apply_patch_document(const quillon_vfs::AssetSource& source, std::string_view mod, std::string_view file,
                             database::LoadedDefs& loaded, PatchTouches& touches,
                             std::vector<database::PatchConflict>& conflicts) {
    const SourceLocation document_location = SourceLocation::synthetic(mod, file);
    const auto text = source.read_to_string_limited(file, def_file::MAX_DEF_FILE_BYTES);
    if (!text) return fail_at(document_location, text.error().to_string());
    auto document = parse_ron_at(*text, document_location, read_document);
    if (!document) return quillon::unexpected(std::move(document).error());
    const std::string& target = document->target;
    // This check is what `known_target` relies on later; no operation takes a definition out of
    // `loaded`.
    if (!is_def_id(target) || !loaded.contains(target)) {
        return fail_at(document_location.with_path("target"), fmt::format("unknown patch target '{}'", target));
    }

    for (std::size_t i = 0; i < document->operations.size(); ++i) {
        const RonText& element = document->operations[i];
        const std::string operation_path = fmt::format("operations[{}]", i);
        // Turns the element's offset into a line and column of the whole file, so errors inside
        // the operation point there and not into the cut-out text.
        const SourceLocation operation_location =
            line_column_of(document_location, *text, element.offset, operation_path);
        auto parsed = parse_ron_at(element.text, operation_location, read_operation);
        if (!parsed) return quillon::unexpected(std::move(parsed).error());

        Prepared op{parsed->kind, {}, {}, operation_location, operation_location, operation_location.with_path("path")};
        if (parsed->value) {
            op.value = std::string(parsed->value->text);
            // The two offsets add up because the value was captured from the element's text: an
            // element at 40 with its value at 25 gives 65 in the document.
            op.value_location = line_column_of(document_location, *text, element.offset + parsed->value->offset,
                                               operation_path + ".value");
        }
        auto segments = parse_patch_path(parsed->path);
        if (!segments) return fail_at(op.path_location, std::move(segments).error());
        op.segments = std::move(segments).value();

        const Outcome applied = op.segments.size() == 1
                                    ? apply_children_operation(op, target, loaded, touches, conflicts)
                                    : apply_component_operation(op, target, loaded, touches, conflicts);
        if (!applied) return applied;
    }
    return {};
}

}  // namespace quillon_defs::patch
