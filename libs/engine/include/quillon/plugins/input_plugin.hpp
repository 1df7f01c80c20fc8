#pragma once
// `InputPlugin`, the second engine plugin: the input state resource, advanced twice over
// (once per presented frame for per-frame code, once per fixed step for game logic, each
// with its own press edges), the pointer capture request, and the two definition types
// from which the input map is compiled.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class InputPlugin final : public quillon_core::plugin::TypedPlugin<InputPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::InputPlugin";
    /// The name both of the plugin's systems run under.
    static constexpr std::string_view SYSTEM_NAME = "quillon::plugins::InputPlugin::build";

    /// Inserts an empty `quillon_input::state::Input` and an idle `quillon_input::PointerCapture`
    /// unless the world holds them; adds the frame update to `FrameStart` in the set `Early`
    /// and the fixed-step update to `FixedStart`; registers "ActionDef" and then "BindingDef"
    /// into `DefComponents`. A refused registration ends the build with the registry's
    /// message (a `RegistryError`); the resources and systems are in place by then.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
