#pragma once
// `SavePlugin`, the sixteenth engine plugin: it turns the save codecs that the plugins
// before it queued on `SaveCodecs` into the live registry of the save service `Saves`,
// together with the engine's own codecs. Coming late in the list, it finds every earlier
// plugin's codecs already queued. It also gives the developer console "save <slot>" and
// "load <slot>".

#include <quillon_base/expected.hpp>
#include <quillon_core/plugin.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_save/codecs.hpp>

#include <string_view>

namespace quillon::plugins {

/// Registers the codec "engine:from_def", version 1, for `quillon::content::FromDef`: the
/// definition key as a byte-length varint and its UTF-8 bytes. A payload with bytes
/// after the key fails with "{n} trailing bytes". Every `FromDef` entity without a
/// `SaveId` gets one before a save.
void register_from_def_codec(quillon_save::codecs::SaveRegistry& registry);

/// "save": "Save the world into a slot", one required text argument "slot".
quillon_debug::console::Command save_command();
/// "load": "Load the world from a slot", one required text argument "slot".
quillon_debug::console::Command load_command();

/// The handler of "save": `save_world_to_slot`'s text as one line, or its error; "usage:
/// save <slot>" without a text slot.
quillon_debug::console::CommandReply run_save_command(quillon_ecs::World& world,
                                                      const quillon_debug::console::CommandArgs& args);
/// The handler of "load": `load_world_from_slot`'s text as one line, or its error;
/// "usage: load <slot>" without a text slot.
quillon_debug::console::CommandReply run_load_command(quillon_ecs::World& world,
                                                      const quillon_debug::console::CommandArgs& args);

/// Registers "save" and then "load"; the first refusal stops and is returned.
quillon::Expected<void, quillon_debug::console::RegisterError> register_save_commands(
    quillon_debug::console::DevConsole& console);

class SavePlugin final : public quillon_core::plugin::TypedPlugin<SavePlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::SavePlugin";

    /// Queues `register_core_codecs` and then `register_from_def_codec` on `SaveCodecs`
    /// (created when absent). When the world already has `Saves`, applies the queue to its
    /// registry; otherwise inserts the `Saves` that `Saves::from_world` makes, which
    /// applies it. Then registers the console commands into `DevConsole` (created when
    /// absent); a refusal is logged as "save commands not registered: {}" (warning, target
    /// `quillon::plugins`). Adds no systems and cannot fail.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
