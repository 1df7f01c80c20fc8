#pragma once
// `DefComponents`: the resource through which plugins tell the definition database which
// component types a definition may name. Each plugin with definition types registers them
// into the registry held here while it builds; the engine registry collection later takes
// the filled registry out.

#include <quillon_core/app.hpp>
#include <quillon_defs/registry.hpp>

#include <string_view>

namespace quillon::plugins {

/// The definitions component registry of the application being built.
struct DefComponents {
    static constexpr std::string_view type_path = "quillon::plugins::DefComponents";

    /// Registered name to factory, type identity and reference graphs; empty by default.
    quillon_defs::registry::ComponentRegistry registry;

    /// The application's `DefComponents` for mutation, inserted empty when the world has
    /// none; the access marks the resource changed.
    static DefComponents& get_or_create(quillon_core::app::App& app);
};

}  // namespace quillon::plugins
