#pragma once
// `TimerPlugin`, the third engine plugin: the `Timers` resource and the two systems that
// advance every timer of the world and trigger `TimerFinished` for the finished ones.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class TimerPlugin final : public quillon_core::plugin::TypedPlugin<TimerPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::TimerPlugin";

    /// Inserts an empty `Timers` resource unless one exists, adds `advance_timers` to
    /// `FixedUpdate` in the set `PreLogic` and `advance_visual_timers` to `Update` in the
    /// set `UpdateSet::Early`, both free of ordering conflicts with other systems. Cannot fail.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
