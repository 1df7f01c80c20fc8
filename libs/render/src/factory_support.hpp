#pragma once
// The common steps of the render kinds' component factories: read the whole text by the
// kind's schema, resolve references by key at their field paths, box the value.

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>

#include <optional>
#include <string_view>
#include <utility>

namespace quillon_render::detail {

using quillon_defs::registry::BuiltComponent;
using quillon_defs::registry::ComponentEntry;
using quillon_defs::registry::FactoryResult;

/// The factory of a kind without references: the text read by T's schema, boxed.
template <typename T>
FactoryResult read_and_box(const ComponentEntry& entry) {
    auto value = quillon_defs::registry::read_component_text<T>(entry);
    if (!value) return quillon::unexpected(std::move(value).error());
    return BuiltComponent(std::move(value).value());
}

/// Resolves `ref` by key at `path`; a failure is the located "unknown def '{}'" diagnostic.
inline std::optional<quillon_defs::diagnostic::Diagnostic> resolve_at(const ComponentEntry& entry,
                                                                      quillon_defs::DefRef& ref,
                                                                      const quillon_defs::RefContext& context,
                                                                      std::string_view path) {
    auto resolved = ref.resolve(context.ids, path);
    if (resolved) return std::nullopt;
    return quillon_defs::registry::report_ref_error(entry, resolved.error());
}

}  // namespace quillon_render::detail
