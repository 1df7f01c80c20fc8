#pragma once
// `ScriptPlugin`, the fourteenth engine plugin: the script definition types and the save
// codec of the scripts' state. It adds no systems: the game loads its scripts and installs
// the script host itself (`quillon_script::host::install_scripting`).

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class ScriptPlugin final : public quillon_core::plugin::TypedPlugin<ScriptPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::ScriptPlugin";

    /// Registers "ScriptDef" (`quillon_script::defs::ScriptDef`) and then "EventDef"
    /// (`quillon_script::events::EventDef`) into `DefComponents`, then queues
    /// `register_script_state_save` ("script:state") on `SaveCodecs`. The first refused
    /// registration ends the build with the registry's message, and nothing after it is
    /// registered or queued.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
