#pragma once
// `GameUi`: the demo's game UI (resource): the retained UI runtime, the events its frames
// produced and the model its windows bind to. The scene entry publishes the scene choice
// into the model and opens the scene's window; a world without it has no game UI.

#include <quillon_ui/model.hpp>
#include <quillon_ui/system.hpp>
#include <quillon_ui/system/events.hpp>

#include <string_view>
#include <vector>

namespace quillon_demo::ui {

/// The game UI (resource).
struct GameUi {
    static constexpr std::string_view type_path = "quillon_demo::ui::GameUi";
    /// The retained UI runtime: loaded windows and which are open.
    quillon_ui::system::UiSystem ui;
    /// Events produced by UI frames and not yet handled.
    std::vector<quillon_ui::system::UiEvent> events;
    /// The values the UI binds to, keyed by dotted path.
    quillon_ui::model::UiModel model;
};

}  // namespace quillon_demo::ui
