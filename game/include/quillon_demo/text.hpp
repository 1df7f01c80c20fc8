#pragma once
// The language switch: `TextUi` holds the game UI's font family and the id of
// "core:language"; each press of that action switches the translations to the next loaded
// locale, in ascending tag order, wrapping after the last.

#include "quillon_demo/actions.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_localization/localization.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillon_demo::text {

/// The language-switch state (resource).
struct TextUi {
    static constexpr std::string_view type_path = "quillon_demo::text::TextUi";

    /// The font family the game UI and the city's map labels use by default; a hot reload
    /// writes it again.
    std::string font_family;
    /// The id of "core:language".
    ActionId language_action;
    /// A cached text; the language switch and a hot reload empty it.
    std::optional<std::string> cache;
};

/// Inserts `TextUi` with `font_family` and the id of "core:language" ("demo requires
/// ActionDef 'core:language'" without it). Requires `Input`.
quillon::Expected<void, std::string> setup_text_ui(quillon_ecs::World& world, std::string font_family);

/// The locale after `current` among `localization`'s loaded locales in ascending tag order
/// (after the last, the first; a current tag that is not loaded gives the first); none when
/// nothing is loaded.
std::optional<std::string> next_locale(const quillon_localization::Localization& localization);

/// The system `quillon_demo::text::tick`: on a press of the language action, switches to
/// `next_locale`, empties the cache and logs "Language: {}" (info, `quillon_demo::text`).
/// Requires `Input`, `Localization` and `TextUi`.
void tick(quillon_ecs::World& world);

}  // namespace quillon_demo::text
