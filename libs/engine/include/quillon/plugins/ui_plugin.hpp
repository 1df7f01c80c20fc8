#pragma once
// `UiPlugin`, the twelfth engine plugin: the UI resources that always exist, the four UI
// definition types and the UI frame driver (drive/ui.hpp). Content installation builds the
// `UiSystem` itself from the loaded definitions; until it exists the driver does nothing.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class UiPlugin final : public quillon_core::plugin::TypedPlugin<UiPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::UiPlugin";

    /// Inserts `ScreenStack`, `UiModel`, `UiEvents` and `UiDriver` where absent (existing
    /// values stay), appends `drive_ui` to the frame drivers, and registers "UiWindowDef",
    /// "UiThemeDef", "UiTemplateDef" and "UiScreenDef"; a name already registered fails the
    /// build with the registry's message.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
