#pragma once
// `DebugPlugin`, the fifteenth engine plugin: the developer console that later plugins and
// the game add their commands to, with the inspector's `set` and the profiler's
// `profiler` commands in it, and the inspector's registry, empty, for the game to fill.
// It adds no systems: the window loop and the automation agent run the console.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class DebugPlugin final : public quillon_core::plugin::TypedPlugin<DebugPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::DebugPlugin";

    /// Builds a new `DevConsole`, registers "set" and then "profiler" into it (a refusal
    /// is logged as the warning "inspector commands not registered: {}", target
    /// `quillon::plugins`, and the commands after it are skipped), then inserts the
    /// console and an empty `InspectRegistry`, replacing any present. Cannot fail; plugins
    /// that register commands come after it.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
