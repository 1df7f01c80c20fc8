/*
 * Sets up the developer console with its inspector and profiler commands and puts it into the
 * world beside an empty inspect registry.
 */
#include "quillon/plugins/debug_plugin.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/app.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_debug/inspect.hpp>
#include <quillon_debug/profiler.hpp>

namespace quillon::plugins {

quillon_core::plugin::BuildResult DebugPlugin::build(quillon_core::app::App& app) {
    quillon_debug::console::DevConsole console;
    auto registered =
        console.register_command(quillon_debug::inspect::set_command(), quillon_debug::inspect::inspector_set);
    // The second command is tried only after the first succeeded, so `registered` keeps the first
    // error. A failure is only logged: the console is inserted and the build succeeds either way.
    if (registered) {
        registered = console.register_command(quillon_debug::profiler::profiler_command(),
                                              quillon_debug::profiler::reset_timings_command);
    }
    if (!registered) {
        quillon::log::warn("quillon::plugins", "inspector commands not registered: {}", registered.error().message());
    }
    app.world().insert_resource(std::move(console));
    app.world().insert_resource(quillon_debug::inspect::InspectRegistry{});
    return {};
}

}  // namespace quillon::plugins
