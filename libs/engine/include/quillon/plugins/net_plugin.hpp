#pragma once
// `NetPlugin`, the eighteenth and last engine plugin: the WebSocket hub's pump at the
// start of every frame. It inserts no hub: the pump works once the game inserts a
// `quillon::ws::WsHub`.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class NetPlugin final : public quillon_core::plugin::TypedPlugin<NetPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::NetPlugin";

    /// Adds `pump_ws_hub` to `FrameStart` in the set `Main`, and nothing else. Cannot fail.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
