#pragma once
// Definition keys, ids and references.
//
// Every definition has a key `mod:name`: both parts non-empty, every character an ASCII
// letter or digit, "_", "." or "-" (so exactly one ":"); keys compare as exact bytes. A
// loaded definition is addressed by its `DefId`, an index into one database's definition
// list. Definition values refer to other definitions with a `DefRef`, read as a key string
// and resolved against the `RefContext` that the database offers to component factories;
// `read_def_ref<T>` also requires that the target carries a component of type T.

#include "quillon_defs/diagnostic.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/type_path.hpp>
#include <quillon_ron/reader.hpp>

#include <quillon_base/format.hpp>

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillon_defs {

/// An index into the definition list of one loaded database; meaningful only there.
struct DefId {
    std::uint64_t index = 0;
    friend auto operator<=>(const DefId&, const DefId&) = default;
};

/// The message of every operation that is given a `DefId` not below the definition count.
inline constexpr std::string_view DEF_ID_OUT_OF_RANGE = "DefId index is out of range";

/// The reader's message for a reference string that is not a valid key.
inline constexpr std::string_view EXPECTED_DEF_REF = "expected a def reference in 'mod:name' form";

/// True when `text` is a valid definition key.
bool is_def_id(std::string_view text);

/// The failure of a reference, or of a value check reported through the references.
struct RefError {
    /// Field path of the failing reference or value, relative to the component value.
    std::string path;
    /// The key that failed to resolve, or empty.
    std::string id;
    /// A complete message replacing the default text.
    std::optional<std::string> message;

    /// The message when present, otherwise "unknown def '{id}'". The path is not shown.
    std::string to_string() const;
    /// The same error at `path`.
    RefError at_path(std::string path) const&;
    RefError at_path(std::string path) &&;
    /// An error at `path` with an empty id and `message`.
    static RefError with_message(std::string path, std::string message);
    /// A field error joined under `prefix`: "prefix.path" when both are non-empty, else
    /// whichever is non-empty; the field error's message becomes the message.
    static RefError from_field_error(std::string_view prefix, const FieldError& error);

    friend bool operator==(const RefError&, const RefError&) = default;
};

/// The process-wide identity of a component type.
using TypeIdentity = quillon_ecs::TypeId;

/// An order on type identities for the ordered maps and sets below. The order is stable
/// within a process and never shown.
struct TypeIdentityLess {
    bool operator()(TypeIdentity a, TypeIdentity b) const { return a.index() < b.index(); }
};

/// Map from definition key to `DefId`, searchable by `std::string_view`.
using DefIds = std::map<std::string, DefId, std::less<>>;

/// What a loaded database offers to component factories for resolving references.
struct RefContext {
    /// Every definition key and its id.
    DefIds ids;
    /// For every definition, the type identities of the components it carries.
    std::map<DefId, std::set<TypeIdentity, TypeIdentityLess>> def_types;
    /// For every registered component type, the name it is registered under.
    std::map<TypeIdentity, std::string, TypeIdentityLess> type_names;
};

/// The id of `key` in `ids`, or a `RefError` with an empty path, the key as id and no message.
quillon::Expected<DefId, RefError> lookup_def_id(const DefIds& ids, std::string_view key);

/// A reference to another definition, as read from a definition file.
struct DefRef {
    /// The target's id once resolution succeeded; cleared at the start of every attempt.
    std::optional<DefId> resolved;
    /// The target's key, always valid (readers refuse anything else).
    std::string id;

    /// An unresolved reference to `key`, or nothing when `key` is not a valid key.
    static std::optional<DefRef> parse(std::string_view key);

    /// Resolves the key in `ids`; on failure `resolved` stays empty and the lookup's error
    /// is returned with `path`.
    quillon::Expected<void, RefError> resolve(const DefIds& ids, std::string_view path);

    friend bool operator==(const DefRef&, const DefRef&) = default;
};

/// Reads a `DefRef` from one string; a string that is not a valid key fails the read with
/// "expected a def reference in 'mod:name' form" at the value.
void ron_read(quillon_ron::Reader& reader, DefRef& out);

/// Resolves `ref` and requires that the target carries a component of type `type`;
/// `type_path` names the type in the error when it is not registered. Behind `read_def_ref`.
quillon::Expected<void, RefError> read_def_ref_of(DefRef& ref, const RefContext& context, std::string_view path,
                                                  TypeIdentity type, std::string_view type_path);

/// Resolves `ref` against `context` at `path` and requires that its target carries a
/// component of type T: an unknown key gives "unknown def '{}'", a target without T
/// "def '{}' requires component '{}'" with T's registered name (or its type path when T
/// was never registered).
template <quillon_ecs::HasTypePath T>
quillon::Expected<void, RefError> read_def_ref(DefRef& ref, const RefContext& context, std::string_view path) {
    return read_def_ref_of(ref, context, path, quillon_ecs::type_id<T>(), quillon_ecs::type_path<T>());
}

}  // namespace quillon_defs

/// The debug form of a `DefId`: "DefId(3)".
template <>
struct fmt::formatter<quillon_defs::DefId> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(quillon_defs::DefId id, Context& ctx) const {
        return fmt::format_to(ctx.out(), "DefId({})", id.index);
    }
};
