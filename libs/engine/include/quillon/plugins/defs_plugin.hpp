#pragma once
// `DefsPlugin`, the first engine plugin: it registers the definition types every game
// needs before any other subsystem adds its own, in this order: "Transform2d",
// "Visibility", "CurveDef", "FormulaDef" (then its reference graph "formulas"),
// "WeightedTableDef", "SceneDef". It adds no resource of its own, no system and no save codec.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class DefsPlugin final : public quillon_core::plugin::TypedPlugin<DefsPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::DefsPlugin";

    /// Registers the core definition types into `DefComponents`. The first refused
    /// registration ends the build with the registry's message (a `RegistryError`); what
    /// was registered before it stays.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
