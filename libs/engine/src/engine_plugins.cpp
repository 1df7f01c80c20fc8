#include "quillon/plugins/engine_plugins.hpp"

#include "quillon/plugins/defs_plugin.hpp"
#include "quillon/plugins/save_plugin.hpp"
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
    // One line per slot, in registration order; a subsystem's plugin takes its slot's
    // line when the subsystem is built.
    add<DefsPlugin>(list);         //  1
    /* InputPlugin */              //  2
    add<TimerPlugin>(list);        //  3
    add<TransformPlugin>(list);    //  4
    /* RenderPlugin */             //  5
    /* TweenPlugin */              //  6
    /* ParticlesPlugin */          //  7
    /* TilemapPlugin */            //  8
    /* PathfindingPlugin */        //  9
    /* CollisionPlugin */          // 10
    /* PhysicsPlugin */            // 11
    /* UiPlugin */                 // 12
    /* AudioPlugin */              // 13
    /* ScriptPlugin */             // 14
    /* DebugPlugin */              // 15
    add<SavePlugin>(list);         // 16
    /* AgentPlugin */              // 17
    /* NetPlugin */                // 18
    return list;
}

}  // namespace quillon::plugins
