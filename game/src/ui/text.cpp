/*
 * Holds the text UI's font and language action, and switches to the next loaded language when that
 * action is pressed. setup_text_ui must succeed before tick runs, since tick reads the TextUi it
 * inserts.
 */
#include "quillon_demo/text.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_input/state/input.hpp>

namespace quillon_demo::text {

quillon::Expected<void, std::string> setup_text_ui(quillon_ecs::World& world, std::string font_family) {
    auto action = require_demo_action(world.resource<quillon_input::state::Input>().map(), "core:language");
    if (!action) return quillon::unexpected(std::move(action).error());
    world.insert_resource(TextUi{.font_family = std::move(font_family), .language_action = *action, .cache = {}});
    return {};
}

// Steps through the loaded tags in order and wraps: with de, en and fr, en gives fr and fr gives
// de. A current locale that is not loaded leads to the first tag.
std::optional<std::string> next_locale(const quillon_localization::Localization& localization) {
    const auto& loaded = localization.loaded_locales;  // ordered by tag
    if (loaded.empty()) return std::nullopt;
    auto current = loaded.find(localization.locale());
    if (current == loaded.end() || ++current == loaded.end()) return *loaded.begin();
    return *current;
}

void tick(quillon_ecs::World& world) {
    const auto& input = world.resource<quillon_input::state::Input>();
    if (!input.action_state(world.resource<TextUi>().language_action).just_pressed) return;
    auto& localization = world.resource_mut<quillon_localization::Localization>();
    // Nothing loaded: there is no language to switch to.
    const auto next = next_locale(localization);
    if (!next) return;
    // The tag was just taken from the loaded set, so a refusal means broken state and not bad
    // input.
    if (!localization.set_locale(*next)) quillon::panic("loaded locale is valid");
    // Drops what was cached under the previous language.
    world.resource_mut<TextUi>().cache.reset();
    quillon::log::info("quillon_demo::text", "Language: {}", *next);
}

}  // namespace quillon_demo::text
