/*
 * Puts together the engine's plugins as a list of owned, default-constructed objects in a fixed
 * order. Nothing is built here: the caller takes the list by value and hands it to an app, as
 * `collect_engine_registry` does through `add_plugins`. The order of the `add` calls is the order
 * of the list.
 */
#include "quillon/plugins/engine_plugins.hpp"

#include "quillon/plugins/agent_plugin.hpp"
#include "quillon/plugins/audio_plugin.hpp"
#include "quillon/plugins/collision_plugin.hpp"
#include "quillon/plugins/debug_plugin.hpp"
#include "quillon/plugins/defs_plugin.hpp"
#include "quillon/plugins/input_plugin.hpp"
#include "quillon/plugins/net_plugin.hpp"
#include "quillon/plugins/particles_plugin.hpp"
#include "quillon/plugins/pathfinding_plugin.hpp"
#include "quillon/plugins/physics_plugin.hpp"
#include "quillon/plugins/render_plugin.hpp"
#include "quillon/plugins/save_plugin.hpp"
#include "quillon/plugins/script_plugin.hpp"
#include "quillon/plugins/tilemap_plugin.hpp"
#include "quillon/plugins/timer_plugin.hpp"
#include "quillon/plugins/transform_plugin.hpp"
#include "quillon/plugins/tween_plugin.hpp"
#include "quillon/plugins/ui_plugin.hpp"

namespace quillon::plugins {

namespace {

template <typename P>
void add(PluginList& list) {
    // Each plugin type needs a default constructor, since no arguments are passed on, and the list
    // becomes the sole owner of the new object.
    list.push_back(std::make_unique<P>());
}

}  // namespace

PluginList engine_plugins() {
    PluginList list;
    // One slot for each `add` call below, 18 in all. The number just saves reallocation, so a
    // differing count would still give a correct list.
    list.reserve(18);
    // One line per slot, in registration order. A slot whose subsystem is not built yet
    // is a comment; the subsystem's plugin replaces it.
    add<DefsPlugin>(list);
    add<InputPlugin>(list);
    add<TimerPlugin>(list);
    add<TransformPlugin>(list);
    add<RenderPlugin>(list);
    add<TweenPlugin>(list);
    add<ParticlesPlugin>(list);
    add<TilemapPlugin>(list);
    add<PathfindingPlugin>(list);
    add<CollisionPlugin>(list);
    add<PhysicsPlugin>(list);
    add<UiPlugin>(list);
    add<AudioPlugin>(list);
    add<ScriptPlugin>(list);
    add<DebugPlugin>(list);
    add<SavePlugin>(list);
    add<AgentPlugin>(list);
    add<NetPlugin>(list);
    return list;
}

}  // namespace quillon::plugins
