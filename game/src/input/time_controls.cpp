/*
 * Turns key presses into requests for the game clock. tick reads which time actions were just
 * pressed, time_requests converts them into a list without changing the clock, and each request is
 * then queued on it. register_time_actions must have run first, because tick reads the TimeActions
 * resource it inserts.
 */
#include "quillon_demo/time_controls.hpp"

#include "quillon_demo/actions.hpp"

#include <quillon_base/log.hpp>
#include <quillon_input/state/input.hpp>

#include <fmt/format.h>

namespace quillon_demo::time_controls {

using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;

// Order matters: pause or resume, then mode, then speed. In Strategic mode, pressing tactical and
// the second speed together gives SetMode Tactical, then SetMultiplier with
// tactical_multipliers[1].
std::vector<ClockRequest> time_requests(const GameClock& clock, const PressedTimeActions& pressed) {
    std::vector<ClockRequest> requests;
    if (pressed.pause) {
        if (clock.paused) {
            requests.emplace_back(ClockRequest::Resume{});
        } else {
            requests.emplace_back(ClockRequest::Pause{});
        }
    }
    // A local copy that follows the toggle below, so the speeds are picked from the mode being
    // entered and not the one being left.
    ClockMode mode = clock.mode;
    if (pressed.tactical) {
        mode = mode == ClockMode::Strategic ? ClockMode::Tactical : ClockMode::Strategic;
        requests.emplace_back(ClockRequest::SetMode{mode});
    }
    const std::vector<std::uint32_t>& multipliers =
        mode == ClockMode::Strategic ? clock.config.strategic_multipliers : clock.config.tactical_multipliers;
    for (std::size_t k = 0; k < pressed.speeds.size(); ++k) {
        // A speed key past the end of the list does nothing: with three multipliers, index 3 is
        // skipped. Several pressed keys each add a request, in index order.
        if (pressed.speeds[k] && k < multipliers.size()) {
            requests.emplace_back(ClockRequest::SetMultiplier{multipliers[k]});
        }
    }
    return requests;
}

void tick(quillon_ecs::World& world) {
    const auto& actions = world.resource<TimeActions>();
    const auto& input = world.resource<quillon_input::state::Input>();
    PressedTimeActions pressed;
    pressed.pause = input.action_state(actions.pause).just_pressed;
    pressed.tactical = input.action_state(actions.tactical).just_pressed;
    bool any = pressed.pause || pressed.tactical;
    for (std::size_t k = 0; k < actions.speeds.size(); ++k) {
        pressed.speeds[k] = input.action_state(actions.speeds[k]).just_pressed;
        any = any || pressed.speeds[k];
    }
    // Ticks without a press leave before asking for mutable access to the clock.
    if (!any) return;
    GameClock* clock = world.get_resource_mut<GameClock>();
    if (!clock) return;
    for (ClockRequest& request : time_requests(*clock, pressed)) {
        // A refused request is logged and the rest are still queued.
        if (auto queued = clock->request(std::move(request)); !queued) {
            quillon::log::warn("quillon_demo::time_controls", "Clock request refused: {}", queued.error());
        }
    }
}

quillon::Expected<void, std::string> register_time_actions(quillon_ecs::World& world) {
    const auto& map = world.resource<quillon_input::state::Input>().map();
    TimeActions actions;
    auto look_up = [&](std::string_view name, ActionId& out) -> quillon::Expected<void, std::string> {
        auto id = require_demo_action(map, name);
        if (!id) return quillon::unexpected(std::move(id).error());
        out = *id;
        return {};
    };
    if (auto found = look_up("core:pause", actions.pause); !found) return found;
    if (auto found = look_up("core:tactical", actions.tactical); !found) return found;
    for (std::size_t k = 0; k < actions.speeds.size(); ++k) {
        // Names count from 1 while the array counts from 0, so speeds[0] is "core:speed_1".
        if (auto found = look_up(fmt::format("core:speed_{}", k + 1), actions.speeds[k]); !found) return found;
    }
    // Inserted only once all names are found, so a failed lookup leaves neither resource behind.
    world.insert_resource(std::move(actions));
    world.insert_resource(ClockTitle{});
    return {};
}

}  // namespace quillon_demo::time_controls
