/*
 * Checks the syntax of def ids, looks them up in a DefIds map, and reports failures as RefError
 * values that carry the path of the field concerned. Text comes in through DefRef::parse or
 * ron_read, which test syntax only and leave the reference unresolved. DefRef::resolve fills in
 * the index later, and read_def_ref_of builds on it by also requiring that the target has a given
 * component type.
 */
#include "quillon_defs/refs.hpp"

namespace quillon_defs {
namespace {

bool is_key_part(std::string_view part) {
    if (part.empty()) return false;
    for (const char c : part) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '.' && c != '-') return false;
    }
    return true;
}

}  // namespace

// Exactly one colon can pass: the split is at the first, and a second would fall into the
// right-hand part, where ':' is refused. So "a:b.c" is accepted, while "a:b:c", ":b" and "a:" are
// not.
bool is_def_id(std::string_view text) {
    // Every accepted character is ASCII, so checking bytes checks the decoded text.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    return is_key_part(text.substr(0, colon)) && is_key_part(text.substr(colon + 1));
}

std::string RefError::to_string() const {
    // A finished message wins; without one the text is made from the id, as for the errors of
    // lookup_def_id.
    if (message) return *message;
    return fmt::format("unknown def '{}'", id);
}

RefError RefError::at_path(std::string new_path) const& {
    RefError out = *this;
    out.path = std::move(new_path);
    return out;
}

RefError RefError::at_path(std::string new_path) && {
    path = std::move(new_path);
    return std::move(*this);
}

RefError RefError::with_message(std::string path, std::string message) {
    return RefError{std::move(path), {}, std::move(message)};
}

RefError RefError::from_field_error(std::string_view prefix, const FieldError& error) {
    std::string path;
    // The dot is added only when both sides have text: "a" and "b" give "a.b", and a lone side is
    // used as it is.
    if (!prefix.empty() && !error.path.empty())
        path = fmt::format("{}.{}", prefix, error.path);
    else if (!prefix.empty())
        path = prefix;
    else
        path = error.path;
    return with_message(std::move(path), error.message);
}

quillon::Expected<DefId, RefError> lookup_def_id(const DefIds& ids, std::string_view key) {
    const auto found = ids.find(key);
    if (found == ids.end()) return quillon::unexpected(RefError{{}, std::string(key), std::nullopt});
    return found->second;
}

std::optional<DefRef> DefRef::parse(std::string_view key) {
    if (!is_def_id(key)) return std::nullopt;
    return DefRef{std::nullopt, std::string(key)};
}

quillon::Expected<void, RefError> DefRef::resolve(const DefIds& ids, std::string_view path) {
    // Cleared first, so a failed lookup cannot leave the index of an earlier resolve behind.
    resolved.reset();
    auto found = lookup_def_id(ids, id);
    if (!found) return quillon::unexpected(std::move(found).error().at_path(std::string(path)));
    resolved = *found;
    return {};
}

void ron_read(quillon_ron::Reader& reader, DefRef& out) {
    const std::string_view text = reader.read_str();
    // On either failure out keeps its former value.
    if (!reader.ok()) return;
    if (!is_def_id(text)) {
        reader.fail_value(std::string(EXPECTED_DEF_REF));
        return;
    }
    out = DefRef{std::nullopt, std::string(text)};
}

quillon::Expected<void, RefError> read_def_ref_of(DefRef& ref, const RefContext& context, std::string_view path,
                                                  TypeIdentity type, std::string_view type_path) {
    if (auto resolved = ref.resolve(context.ids, path); !resolved) return resolved;
    const auto types = context.def_types.find(*ref.resolved);
    if (types != context.def_types.end() && types->second.contains(type)) return {};
    // resolve has already stored the index by now; dropping it keeps the rule that a failed call
    // leaves the reference unresolved.
    ref.resolved.reset();
    const auto name = context.type_names.find(type);
    // Prefers the registered component name and falls back to the type path when the type has
    // none.
    const std::string_view component = name != context.type_names.end() ? std::string_view(name->second) : type_path;
    return quillon::unexpected(
        RefError::with_message(std::string(path), fmt::format("def '{}' requires component '{}'", ref.id, component)));
}

}  // namespace quillon_defs
