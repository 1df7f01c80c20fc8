/*
 * Connects saving and loading to an app and its developer console. `SavePlugin::build` queues the
 * save codecs, brings them into the `Saves` resource and registers the two console commands. Both
 * commands run through `run_slot_command`, which hands the slot name to the matching function in
 * `saves`.
 */
#include "quillon/plugins/save_plugin.hpp"

#include "quillon/content.hpp"
#include "quillon/saves.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/app.hpp>
#include <quillon_save/core_codecs.hpp>

namespace quillon::plugins {

void register_from_def_codec(quillon_save::codecs::SaveRegistry& registry) {
    quillon_save::codecs::register_typed_component<content::FromDef>(registry, "engine:from_def", 1, {});
}

using quillon_debug::console::CommandArgs;
using quillon_debug::console::CommandReply;

namespace {

// `operation` takes the world and the slot name and gives a line of text or an error. Its error
// text becomes the reply, and a missing slot gives `usage` without calling it.
template <typename Operation>
CommandReply run_slot_command(quillon_ecs::World& world, const CommandArgs& args, std::string_view usage,
                              Operation operation) {
    const auto slot = args.text("slot");
    if (!slot) return CommandReply::error(std::string(usage));
    auto done = operation(world, *slot);
    if (!done) return CommandReply::error(done.error().display());
    return CommandReply::success().line(std::move(*done));
}

}  // namespace

quillon_debug::console::Command save_command() {
    // The argument name must stay the "slot" that `run_slot_command` looks up, here and in
    // `load_command`.
    return quillon_debug::console::Command{.name = "save", .description = "Save the world into a slot"}.arg(
        {.name = "slot", .kind = quillon_debug::console::arg::Text{}});
}

quillon_debug::console::Command load_command() {
    return quillon_debug::console::Command{.name = "load", .description = "Load the world from a slot"}.arg(
        {.name = "slot", .kind = quillon_debug::console::arg::Text{}});
}

CommandReply run_save_command(quillon_ecs::World& world, const CommandArgs& args) {
    return run_slot_command(world, args, "usage: save <slot>", saves::save_world_to_slot);
}

CommandReply run_load_command(quillon_ecs::World& world, const CommandArgs& args) {
    return run_slot_command(world, args, "usage: load <slot>", saves::load_world_from_slot);
}

quillon::Expected<void, quillon_debug::console::RegisterError> register_save_commands(
    quillon_debug::console::DevConsole& console) {
    // If `save` cannot be registered, `load` is not tried; if only `load` fails, `save` stays
    // registered.
    if (auto saved = console.register_command(save_command(), run_save_command); !saved) return saved;
    return console.register_command(load_command(), run_load_command);
}

quillon_core::plugin::BuildResult SavePlugin::build(quillon_core::app::App& app) {
    quillon_ecs::World& world = app.world();
    quillon_save::codecs::SaveCodecs& queue = quillon_save::codecs::save_codecs_mut(world);
    // Queued before the branch below, because both of its sides run what is in the queue at that
    // moment.
    queue.push(quillon_save::register_core_codecs);
    queue.push(register_from_def_codec);
    if (world.contains_resource<saves::Saves>()) {
        // An existing `Saves` keeps its storage and schema and only gains the queued codecs. The
        // other branch needs no such call, since `from_world` runs the queue itself.
        saves::apply_pending_codecs(world);
    } else {
        world.insert_resource(saves::Saves::from_world(world));
    }
    world.init_resource<quillon_debug::console::DevConsole>();
    if (auto registered = register_save_commands(world.resource_mut<quillon_debug::console::DevConsole>());
        !registered) {
        // Only a warning: the `saves` functions work without the console commands, so the build
        // still succeeds.
        quillon::log::warn("quillon::plugins", "save commands not registered: {}", registered.error().message());
    }
    return {};
}

}  // namespace quillon::plugins
