#pragma once
// `RenderPlugin`, the fifth engine plugin: the resources the renderer reads every frame,
// the two render-side frame drivers, the render definition kinds and the render save codecs.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class RenderPlugin final : public quillon_core::plugin::TypedPlugin<RenderPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::RenderPlugin";

    /// Inserts, replacing earlier values, an empty `RenderScene`, zeroed `RenderDiagnostics`,
    /// a `FrameCapture` with nothing pending and `SpriteAutoRender` on; appends the frame
    /// drivers `drive_camera2d` and then `collect_sprites`; registers the render definition
    /// kinds into `DefComponents` in their order; queues `register_render_saves` on
    /// `SaveCodecs`. The first refused registration ends the build with the registry's
    /// message (a `RegistryError`); what came before it stays, and no codec is queued.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
