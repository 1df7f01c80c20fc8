#pragma once
// `AgentPlugin`, the seventeenth engine plugin: the automation agent. Its resources
// (`AgentBridge`, `AgentJobs`), its per-frame system and its console commands. The game
// starts the standard-input reader (`spawn_agent_stdin`) and hands over a scenario
// (`start_scenario`) after the plugins have built.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class AgentPlugin final : public quillon_core::plugin::TypedPlugin<AgentPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::AgentPlugin";

    /// Inserts a default `AgentBridge` and `AgentJobs` (replacing any), adds the system
    /// `quillon::agent::frame` to `Update` in the set `UpdateSet::Early`, inserts a new
    /// `DevConsole` when the world has none, and registers the agent commands into it in
    /// order; the first refusal is logged as the warning "agent commands not registered:
    /// {}" (target `quillon::plugins`) and the commands after it are skipped. Cannot fail.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
