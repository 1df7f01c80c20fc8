/*
 * Ties the demo into content reloading in two phases, so that a bad reload is refused before the
 * world changes. The prepare hook computes the fallible parts (preview, scripts and clock
 * settings) and parks them in a shared slot. The apply hook takes them from there into the world,
 * then refreshes the text and re-enables the UI. Scene respawn and a script trigger are registered
 * beside them.
 */
#include "quillon_demo/reload_hooks.hpp"

#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/scene_switch.hpp"
#include "quillon_demo/scripting.hpp"
#include "quillon_demo/text.hpp"
#include "quillon_demo/time_settings.hpp"

#include <quillon/reload_hooks.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/rng.hpp>
#include <quillon_defs/diagnostic.hpp>
#include <quillon_script/host.hpp>

#include <memory>
#include <optional>

namespace quillon_demo {

using quillon::BoxedError;
using quillon::unexpected;

// Reads the world as const, so an error at any step leaves the running game as it was.
quillon::Expected<PreparedReload, BoxedError> prepare_demo_reload(const quillon_ecs::World& world,
                                                                  const quillon::reload::ReloadedContent& reloaded) {
    const auto& defs = *reloaded.defs;
    auto preview = content::build_content_preview(defs, world.resource<quillon_core::rng::SimulationRng>());
    if (!preview) {
        return unexpected(quillon::make_error<quillon_defs::diagnostic::DiagnosticError>(std::move(preview).error()));
    }
    auto scripts = scripting::setup_demo_scripting(*reloaded.mods.source, reloaded.mods, defs);
    if (!scripts) return unexpected(quillon::make_error<quillon::MessageError>(std::move(scripts).error()));
    auto clock = apply_time_settings(defs);
    if (!clock) return unexpected(std::move(clock).error());
    // Asks the running clock whether it would take the new settings, while refusing the reload is
    // still possible.
    if (auto accepted = world.resource<quillon_core::game_clock::GameClock>().check_reconfigure(*clock); !accepted) {
        return unexpected(clock_config_error(accepted.error()));
    }
    return PreparedReload{std::move(*preview), std::move(*scripts), std::move(*clock)};
}

// Consumes the prepared values and returns no error, so whatever can be refused has to be checked
// in prepare_demo_reload.
void apply_demo_reload(quillon_ecs::World& world, PreparedReload prepared) {
    world.insert_resource(std::move(prepared.preview));
    quillon_script::host::replace_scripts(world, std::move(prepared.scripts));
    auto& clock = world.resource_mut<quillon_core::game_clock::GameClock>();
    // The preview and scripts are already replaced at this point, so a refusal is logged and the
    // reload carries on.
    if (auto applied = clock.reconfigure(std::move(prepared.clock)); !applied) {
        quillon::log::error("quillon_demo", "clock reconfigure after validation failed: {}", applied.error());
    }
}

void refresh_text_ui(quillon_ecs::World& world, const quillon::reload::ReloadedContent& reloaded) {
    auto& text_ui = world.resource_mut<text::TextUi>();
    text_ui.font_family = reloaded.ui_font_family;
    // Dropped together with the family change, so text cached under the old fonts is not used
    // again.
    text_ui.cache.reset();
}

void resume_game_ui(quillon_ecs::World& world) {
    // A world without a GameUi is accepted and left alone.
    if (auto* game_ui = world.get_resource_mut<ui::GameUi>()) game_ui->disabled = false;
}

void register_reload_hooks(quillon_ecs::World& world) {
    // The prepared values of the reload in progress; a later prepare replaces unused ones.
    auto pending = std::make_shared<std::optional<PreparedReload>>();
    // Both lambdas hold the shared pointer by value, so the slot lives as long as the hooks do,
    // beyond this function's return.
    world.resource_mut<quillon::reload::ReloadHooks>()
        .add_prepare_hook(
            [pending](quillon_ecs::World& w,
                      const quillon::reload::ReloadedContent& reloaded) -> quillon::reload::PrepareResult {
                // Emptied before the work starts, so a failed prepare cannot leave an earlier
                // reload's values for the apply hook.
                pending->reset();
                auto prepared = prepare_demo_reload(w, reloaded);
                if (!prepared) return unexpected(std::move(prepared).error());
                *pending = std::move(*prepared);
                return {};
            })
        .add_apply_hook([pending](quillon_ecs::World& w, const quillon::reload::ReloadedContent& reloaded) {
            // An empty slot skips the prepared part, but the font and UI steps below still run.
            if (*pending) {
                apply_demo_reload(w, std::move(**pending));
                // Moving out of an optional leaves it engaged, so without this reset a second
                // apply would use moved-from values.
                pending->reset();
            }
            refresh_text_ui(w, reloaded);
            resume_game_ui(w);
        })
        .set_respawn_hook(scenes::spawn_scene)
        .add_finish_hook([](quillon_ecs::World& w, const quillon::reload::ReloadedContent&) {
            quillon_script::host::run_hook(w, quillon_script::defs::HookTrigger::ModsReloaded);
        });
}

}  // namespace quillon_demo
