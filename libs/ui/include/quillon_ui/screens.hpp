#pragma once
// Screens: groups of windows. `UiScreenDef` is the definition component "UiScreenDef",
// written `UiScreenDef(windows: ["m:hud", "m:map"], transparent: true)` (the record name
// optional, `windows` required); `ScreenStack` is the resource the UI plugin installs
// empty, kept for the game's own screen flow.

#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::screens {

/// A group of windows, by name in written order, and whether the screen lets the screens
/// below it show through. The list is kept as written (empty and repeated names included).
struct UiScreenDef {
    static constexpr std::string_view type_path = "quillon_ui::screens::UiScreenDef";

    std::vector<std::string> windows{};
    bool transparent = false;

    friend bool operator==(const UiScreenDef&, const UiScreenDef&) = default;
};

/// One entry of the screen stack's second list: a number and a screen name.
struct ScreenStackEntry {
    std::uint64_t stamp = 0;
    std::string screen{};
    friend bool operator==(const ScreenStackEntry&, const ScreenStackEntry&) = default;
};

/// The screen stack resource. Nothing in the engine fills or reads it after the UI plugin
/// installed it empty; its four fields are the game's to use. Copies are deep.
struct ScreenStack {
    static constexpr std::string_view type_path = "quillon_ui::screens::ScreenStack";

    /// Screen names, in the game's order.
    std::vector<std::string> names{};
    /// Numbered screen entries.
    std::vector<ScreenStackEntry> entries{};
    /// Screen definitions by name.
    std::map<std::string, UiScreenDef, std::less<>> screens{};
    /// A set of names.
    std::set<std::string, std::less<>> marks{};

    friend bool operator==(const ScreenStack&, const ScreenStack&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<UiScreenDef>) {
    using namespace quillon_ron;
    return record<UiScreenDef>("UiScreenDef", field<&UiScreenDef::windows>("windows"),
                               field<&UiScreenDef::transparent>("transparent", with_default));
}

}  // namespace quillon_ui::screens
