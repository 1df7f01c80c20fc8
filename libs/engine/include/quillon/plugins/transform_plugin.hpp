#pragma once
// `TransformPlugin`, the fourth engine plugin: keeps the world transforms and the
// inherited visibility of the 2D hierarchy up to date once per fixed step.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class TransformPlugin final : public quillon_core::plugin::TypedPlugin<TransformPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::TransformPlugin";

    /// Adds `propagate_transforms2d` and then `propagate_visibility2d`, chained, to
    /// `FixedUpdate` in the set `Propagate`. Cannot fail.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
