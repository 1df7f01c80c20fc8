// A game resource holding the UI system in place of the engine's resource, found through a
// UiHome: how a game keeps its own UI.
#pragma once

#include <quillon_ui/system.hpp>

#include <string_view>

namespace quillon::testing {

struct GameHeldUi {
    static constexpr std::string_view type_path = "GameHeldUi";
    quillon_ui::system::UiSystem ui;
};

}  // namespace quillon::testing
