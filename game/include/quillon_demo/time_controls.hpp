#pragma once
// The time controls: seven actions that steer the game clock (pause and resume, strategic
// or tactical mode, speeds 1 to 5 of the current mode's multiplier list). The system only
// queues clock requests; the clock applies them once per frame after `Update`.

#include <quillon_core/game_clock.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_input/mapping/action_map.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_demo::time_controls {

using quillon_input::mapping::ActionId;

/// The ids of "core:pause", "core:tactical" and "core:speed_1" to "core:speed_5" (resource).
struct TimeActions {
    static constexpr std::string_view type_path = "quillon_demo::time_controls::TimeActions";
    ActionId pause;
    ActionId tactical;
    std::array<ActionId, 5> speeds;
};

/// The clock part of the window title, kept by the render-side system (resource).
struct ClockTitle {
    static constexpr std::string_view type_path = "quillon_demo::time_controls::ClockTitle";
    std::string text;
};

/// What one run asks of the clock, in order: pause or resume, a mode change, then each
/// pressed speed k (1 to 5) that the list of the (possibly new) mode has.
struct PressedTimeActions {
    bool pause = false;
    bool tactical = false;
    std::array<bool, 5> speeds{};
};

/// The requests for `pressed` against the clock's applied state.
std::vector<quillon_core::game_clock::ClockRequest> time_requests(const quillon_core::game_clock::GameClock& clock,
                                                                  const PressedTimeActions& pressed);

/// The system `quillon_demo::time_controls::tick`: reads the just-pressed flags of the
/// seven actions (fixed-step state) and queues `time_requests` on the clock. A refused
/// request (another source changed the mode earlier in the frame) is logged as a warning.
/// Does nothing without a game clock.
void tick(quillon_ecs::World& world);

/// Looks up the seven actions in the map of `Input` and inserts `TimeActions` and an
/// empty `ClockTitle`; the first missing action gives "demo requires ActionDef '{}'".
quillon::Expected<void, std::string> register_time_actions(quillon_ecs::World& world);

}  // namespace quillon_demo::time_controls
