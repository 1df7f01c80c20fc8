#include "quillon/plugins/engine_plugins.hpp"

#include "quillon/plugins/collision_plugin.hpp"
#include "quillon/plugins/defs_plugin.hpp"
#include "quillon/plugins/input_plugin.hpp"
#include "quillon/plugins/physics_plugin.hpp"
#include "quillon/plugins/render_plugin.hpp"
#include "quillon/plugins/save_plugin.hpp"
#include "quillon/plugins/script_plugin.hpp"
#include "quillon/plugins/timer_plugin.hpp"
#include "quillon/plugins/transform_plugin.hpp"

namespace quillon::plugins {

namespace {

template <typename P>
void add(PluginList& list) {
    list.push_back(std::make_unique<P>());
}

}  // namespace

PluginList engine_plugins() {
    PluginList list;
    list.reserve(18);
    // One line per slot, in registration order. A slot whose subsystem is not built yet
    // is a comment; the subsystem's plugin replaces it.
    add<DefsPlugin>(list);
    add<InputPlugin>(list);
    add<TimerPlugin>(list);
    add<TransformPlugin>(list);
    add<RenderPlugin>(list);
    // TweenPlugin: not built yet
    // ParticlesPlugin: not built yet
    // TilemapPlugin: not built yet
    // PathfindingPlugin: not built yet
    add<CollisionPlugin>(list);
    add<PhysicsPlugin>(list);
    // UiPlugin: not built yet
    // AudioPlugin: not built yet
    add<ScriptPlugin>(list);
    // DebugPlugin: not built yet
    add<SavePlugin>(list);
    // AgentPlugin: not built yet
    // NetPlugin: not built yet
    return list;
}

}  // namespace quillon::plugins
