#pragma once
// The references of a Fluent entry to other messages and terms, as written: what a
// bundle can check once all its files are loaded. Variables are the formatting call's
// and functions the game's, so neither is collected.

#include <quillon_fluent/ast.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace quillon_localization::detail {

/// One reference: `name`, `name.attribute`, `-name` or `-name.attribute`.
struct EntryReference {
    bool term = false;
    std::string_view id;
    std::optional<std::string_view> attribute;
    /// The byte offset of the reference (its "-" for a term) in the file.
    std::size_t offset = 0;
};

/// Calls `visit` for every message and term reference of `pattern`, in text order
/// (selectors, variants, call arguments and nested placeables included).
void for_each_reference(const quillon_fluent::ast::Pattern& pattern,
                        const std::function<void(const EntryReference&)>& visit);

}  // namespace quillon_localization::detail
