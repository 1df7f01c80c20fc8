#pragma once
// The localisers the engine hands to UI frames. `TranslationLocalizer` resolves the UI's
// texts through the game's translation resource: keys in "mod:name" form are looked up as
// they are, the UI's own "ui.date." keys map onto the core mod ("ui.date.month.3" becomes
// "core:ui-date-month-3"), and any other key shows as "?" and the key without a lookup.
// Bidirectional isolation marks are removed from every result, since the UI lays text out
// itself. `FallbackLocalizer` is what a game without translations uses: every key is its
// own text.
//
//     TranslationLocalizer localizer{world.resource<Localization>()};
//     auto title = localizer.localize("ui.date.month.12");     // core:ui-date-month-12

#include "quillon_ui/system/text.hpp"

#include <quillon_localization/localization.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// The translation key a UI key is looked up under: "mod:name" keys unchanged, "ui.date.X"
/// as "core:ui-date-X" with every '.' of X made '-', others unchanged.
std::string map_ui_key(std::string_view key);

/// A `UiLocalizer` over a translation resource, which must outlive it.
class TranslationLocalizer final : public UiLocalizer {
public:
    explicit TranslationLocalizer(quillon_localization::Localization& translations) : translations_(translations) {}

    /// `format` without arguments.
    std::string localize(std::string_view key) override;
    /// The translation of the mapped key with the arguments by name (the last of a name
    /// wins), isolation marks removed; "?" and the key when the mapped key is no
    /// "mod:name" key.
    std::string format(std::string_view key, std::span<const UiFormatArgument> arguments) override;
    /// The resource's revision.
    std::uint64_t revision() const override;
    /// The resource's identity.
    std::uint64_t identity() const override;

private:
    quillon_localization::Localization& translations_;
};

/// A `UiLocalizer` without translations: every key is its own text, revision 0.
class FallbackLocalizer final : public UiLocalizer {
public:
    std::string localize(std::string_view key) override { return std::string(key); }
    std::string format(std::string_view key, std::span<const UiFormatArgument>) override { return std::string(key); }
    std::uint64_t revision() const override { return 0; }
};

}  // namespace quillon_ui::system
