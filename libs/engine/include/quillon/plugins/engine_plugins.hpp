#pragma once
// `engine_plugins`: the one list through which the engine joins its subsystems to an
// application. A game adds it first (`app.add_plugins(engine_plugins())`), then loads its
// content and adds its own systems. The order is the order of registration, so a plugin
// may rely on what the plugins before it registered (the definitions registry that
// `DefsPlugin` fills first, the save codecs that `SavePlugin` collects last).
//
// The full order has eighteen slots: DefsPlugin, InputPlugin, TimerPlugin,
// TransformPlugin, RenderPlugin, TweenPlugin, ParticlesPlugin, TilemapPlugin,
// PathfindingPlugin, CollisionPlugin, PhysicsPlugin, UiPlugin, AudioPlugin, ScriptPlugin,
// DebugPlugin, SavePlugin, AgentPlugin, NetPlugin (all in `quillon::plugins`). The list
// holds the plugins of the subsystems built so far, in their slots; README.md says which.

#include <quillon_core/plugin.hpp>

#include <memory>
#include <vector>

namespace quillon::plugins {

/// An owned list of plugins, as `App::add_plugins` takes it.
using PluginList = std::vector<std::unique_ptr<quillon_core::plugin::Plugin>>;

/// A fresh list of the engine plugins, in registration order. Every call builds new,
/// independent plugin objects; it cannot fail.
PluginList engine_plugins();

}  // namespace quillon::plugins
