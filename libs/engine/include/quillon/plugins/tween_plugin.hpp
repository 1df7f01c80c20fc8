#pragma once
// `TweenPlugin`, the sixth engine plugin: the reduced-motion setting and the two tween
// systems, `advance_tweens` once per fixed step and `advance_visual_tweens` once per
// presented frame (libs/render, tween_systems.hpp). Tweens are started from definitions
// with `quillon::tween::play_tween` (quillon/tween.hpp).

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class TweenPlugin final : public quillon_core::plugin::TypedPlugin<TweenPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::TweenPlugin";

    /// Inserts `ReducedMotion` unset unless the world has one, adds `advance_tweens` to
    /// `FixedUpdate` in the set `Movement` and `advance_visual_tweens` to `Update` in the set
    /// `Early`, both free of ordering conflicts with other systems. Cannot fail.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
