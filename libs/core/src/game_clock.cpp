/*
 * Turns real frame time into whole game steps and the events that announce them. Requests wait in
 * a queue until accumulate applies them and adds the clamped frame time to an integer backlog.
 * While step_due holds, a step can be taken: GameTime::advance moves the time, then
 * push_clock_events pays for the step from the backlog and queues its events. check_lag belongs
 * after the steps of a frame, since it judges the backlog they leave, and flush_clock_events hands
 * the queued events to the world.
 */
#include "quillon_core/game_clock.hpp"

#include "quillon_base/overloaded.hpp"
#include "quillon_base/panic.hpp"

#include <quillon_ecs/world.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quillon_core::game_clock {

namespace {

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string time_fields(const GameTime& time) {
    return fmt::format("seconds: {}, tick: {}, last_step: {}", time.seconds, time.tick, time.last_step);
}

}  // namespace

void GameTime::advance(std::uint32_t step) {
    // Both limits are tested before any field changes. Subtracting from the maximum keeps the test
    // itself from wrapping, which seconds + step could do.
    if (seconds > std::numeric_limits<std::uint64_t>::max() - step) quillon::panic("game time overflow");
    if (tick == std::numeric_limits<std::uint64_t>::max()) quillon::panic("game tick overflow");
    seconds += step;
    ++tick;
    last_step = step;
}

std::string_view to_string(ClockMode mode) { return mode == ClockMode::Tactical ? "Tactical" : "Strategic"; }

std::string to_string(const ClockEvent& event) {
    return std::visit(
        quillon::Overloaded{
            [](const ClockEvent::Tick& e) { return "Tick(" + time_fields(e.time) + ")"; },
            [](const ClockEvent::Round& e) { return "Round(" + time_fields(e.time) + ")"; },
            [](const ClockEvent::Minute& e) { return fmt::format("Minute(first: {}, last: {})", e.first, e.last); },
            [](const ClockEvent::Hour& e) { return fmt::format("Hour(first: {}, last: {})", e.first, e.last); },
            [](const ClockEvent::Day& e) { return fmt::format("Day(first: {}, last: {})", e.first, e.last); },
            [](const ClockEvent::Paused&) { return std::string("Paused"); },
            [](const ClockEvent::Resumed&) { return std::string("Resumed"); },
            [](const ClockEvent::ModeChanged& e) { return fmt::format("ModeChanged({})", to_string(e.mode)); },
            [](const ClockEvent::SpeedLimited& e) {
                return fmt::format("SpeedLimited(owner: \"{}\", multiplier: {}, effective: {})", e.owner, e.multiplier,
                                   e.effective);
            },
        },
        event.value);
}

std::ostream& operator<<(std::ostream& out, const ClockEvent& event) { return out << to_string(event); }

// Both multipliers read config, because settings has already been moved from. This needs config to
// be declared ahead of them in the class, as members are initialised in declaration order.
GameClock::GameClock(GameClockConfig settings)
    : config(std::move(settings)),
      multiplier(config.min_effective_multiplier),
      strategic_multiplier(config.min_effective_multiplier) {}

// The constructor checks nothing, so validation has to come first. It also ensures that the
// starting multiplier, the minimum, is in the lists of both modes.
quillon::Expected<GameClock, std::string_view> GameClock::create(GameClockConfig settings) {
    if (auto valid = settings.validate(); !valid) return quillon::unexpected(valid.error());
    return GameClock(std::move(settings));
}

const std::vector<std::uint32_t>& GameClock::multipliers_of(ClockMode of) const {
    return of == ClockMode::Tactical ? config.tactical_multipliers : config.strategic_multipliers;
}

// The smallest of the chosen multiplier and all caps: multiplier 8 with caps 4 and 2 gives 2. The
// chosen value itself is kept, so clearing the caps brings back 8.
std::uint32_t GameClock::effective_multiplier() const {
    std::uint32_t effective = multiplier;
    for (const auto& [owner, cap] : speed_caps) effective = std::min(effective, cap);
    return effective;
}

std::uint32_t GameClock::step_game_seconds() const {
    return mode == ClockMode::Tactical ? config.round_game_seconds : config.tick_game_seconds;
}

// One game second costs round_real_millis * 10^9 backlog units in either mode. A backlog left over
// from one mode is therefore worth the same game time in the other, and a mode change needs no
// conversion.
u128 GameClock::step_cost() const {
    // At most (2^32)^2 * 10^9 < 2^94: exact.
    return u128{step_game_seconds()} * config.round_real_millis * Duration::NANOS_PER_SEC;
}

// Backlog units earned per real nanosecond, scaled to match step_cost so that no division or
// rounding is needed. In Tactical mode the round length cancels out: with round_real_millis 6000
// and an effective multiplier of 2, a round takes 3 real seconds. In Strategic mode
// round_real_millis cancels out instead.
u128 GameClock::units_per_nanosecond() const {
    // Below 2^96 either way: exact.
    const u128 effective = effective_multiplier();
    if (mode == ClockMode::Tactical) return 1000 * effective * config.round_game_seconds;
    return effective * config.strategic_game_seconds_per_real_second * config.round_real_millis;
}

// The tick limit bounds the work of one frame. Whatever backlog is left stays for later frames and
// is what check_lag looks at.
bool GameClock::step_due() const {
    return !paused && backlog >= step_cost() && ticks_this_frame < config.max_ticks_per_frame;
}

// Checks multipliers as well as caps. in_force is the mode that will hold when the request is
// applied, because each mode has its own multiplier list; kinds of request not named here pass.
quillon::Expected<void, std::string_view> GameClock::validate_speed_cap(const ClockRequest& request,
                                                                        ClockMode in_force) const {
    using Result = quillon::Expected<void, std::string_view>;
    return std::visit(quillon::Overloaded{
                          [&](const ClockRequest::SetSpeedCap& r) -> Result {
                              if (r.owner.empty() || r.multiplier < config.min_effective_multiplier) {
                                  return quillon::unexpected(
                                      std::string_view("speed cap requires an owner and a valid positive multiplier"));
                              }
                              return {};
                          },
                          [](const ClockRequest::ClearSpeedCap& r) -> Result {
                              if (r.owner.empty())
                                  return quillon::unexpected(std::string_view("speed cap owner is empty"));
                              return {};
                          },
                          [&](const ClockRequest::SetMultiplier& r) -> Result {
                              if (!contains(multipliers_of(in_force), r.multiplier)) {
                                  return quillon::unexpected(std::string_view("unsupported game clock multiplier"));
                              }
                              return {};
                          },
                          [](const auto&) -> Result { return {}; },
                      },
                      request.value);
}

// Walks from the newest request back, since the last SetMode wins. With SetMode Tactical queued in
// Strategic mode, a following SetMultiplier is checked against the tactical list.
ClockMode GameClock::mode_after_requests() const {
    for (auto queued = requests.rbegin(); queued != requests.rend(); ++queued) {
        if (const auto* set_mode = std::get_if<ClockRequest::SetMode>(&queued->value)) return set_mode->mode;
    }
    return mode;
}

// Checks a request when it is queued, because apply_requests does not check again. A rejected
// request leaves the queue as it was, and an accepted one has no effect before the next
// accumulate.
quillon::Expected<void, std::string_view> GameClock::request(ClockRequest request) {
    if (auto valid = validate_speed_cap(request, mode_after_requests()); !valid) return valid;
    requests.push_back(std::move(request));
    return {};
}

// The newest Pause or Resume in the queue decides; with neither queued, the current state stands.
bool GameClock::paused_after_requests() const {
    for (auto queued = requests.rbegin(); queued != requests.rend(); ++queued) {
        if (std::holds_alternative<ClockRequest::Pause>(queued->value)) return true;
        if (std::holds_alternative<ClockRequest::Resume>(queued->value)) return false;
    }
    return paused;
}

// An owner is named only if its cap really lowers the speed: with multiplier 4, a cap of 4 names
// nobody and a cap of 2 names its owner. Of several equal lowest caps, the first in the order of
// speed_caps is named.
void GameClock::recompute_limits() {
    const std::uint32_t effective = effective_multiplier();
    limiting_owner.reset();
    for (const auto& [owner, cap] : speed_caps) {
        if (cap == effective && cap < multiplier) {
            limiting_owner = owner;
            break;
        }
    }
    at_high_speed = effective >= config.high_speed_multiplier;
}

void GameClock::apply_requests() {
    // Taken before the queue runs, so that the end of the method can tell whether the limit
    // changed.
    const std::uint32_t effective_before = effective_multiplier();
    const std::optional<std::string> owner_before = limiting_owner;
    std::vector<ClockRequest> queue;
    queue.swap(requests);
    for (ClockRequest& request : queue) {
        std::visit(quillon::Overloaded{
                       [&](const ClockRequest::Pause&) {
                           if (paused) return;
                           paused = true;
                           events.emplace_back(ClockEvent::Paused{});
                       },
                       [&](const ClockRequest::Resume&) {
                           if (!paused) return;
                           paused = false;
                           events.emplace_back(ClockEvent::Resumed{});
                       },
                       [&](const ClockRequest::SetMultiplier& r) {
                           multiplier = r.multiplier;
                           // strategic_multiplier follows the choice only in Strategic mode, so a
                           // tactical choice does not overwrite the speed to return to.
                           if (mode == ClockMode::Strategic) strategic_multiplier = r.multiplier;
                       },
                       [&](const ClockRequest::SetMode& r) {
                           if (r.mode == mode) return;
                           if (r.mode == ClockMode::Tactical) {
                               // Tactical mode starts at the minimum, and the strategic speed is
                               // put aside for the way back: with minimum 1, going from Strategic
                               // at 8 to Tactical gives 1, and returning gives 8 again.
                               strategic_multiplier = multiplier;
                               multiplier = config.min_effective_multiplier;
                           } else {
                               multiplier = strategic_multiplier;
                           }
                           mode = r.mode;
                           events.emplace_back(ClockEvent::ModeChanged{r.mode});
                       },
                       [&](ClockRequest::SetSpeedCap& r) { speed_caps[std::move(r.owner)] = r.multiplier; },
                       [&](const ClockRequest::ClearSpeedCap& r) { speed_caps.erase(r.owner); },
                   },
                   request.value);
    }
    // Done once after the whole queue, so several cap requests in one frame lead to at most one
    // SpeedLimited event.
    recompute_limits();
    if (!limiting_owner) return;
    const std::uint32_t effective = effective_multiplier();
    // Silent while the same owner holds the same speed: raising the multiplier from 4 to 8 under a
    // cap of 2 adds no event.
    if (effective == effective_before && owner_before == limiting_owner) return;
    events.emplace_back(ClockEvent::SpeedLimited{*limiting_owner, multiplier, effective});
}

void GameClock::accumulate(Duration frame_delta) {
    // These values describe a single frame and start afresh here; backlog and lag_frames carry
    // over from frame to frame.
    suggested_multiplier.reset();
    dropped_time = Duration();
    ticks_this_frame = 0;
    rounds_this_frame = 0;
    lagging = false;
    at_high_speed = false;
    // Must come before the time is added: the whole frame then counts at the new multiplier, and a
    // Pause just applied keeps it out of the backlog.
    apply_requests();
    // One long frame cannot flood the backlog: a delta of 1 s with a maximum of 250 ms adds 250 ms
    // and reports 750 ms as dropped.
    const Duration clamped = std::min(frame_delta, config.max_frame_delta);
    dropped_time = frame_delta - clamped;
    if (!paused) {
        // Validation keeps one frame's increase within 128 bits; the checks guard a clock
        // whose fields were edited by hand.
        const u128 nanos = clamped.as_nanos();
        const u128 per_nano = units_per_nanosecond();
        if (per_nano != 0 && nanos > U128_MAX / per_nano) quillon::panic("game clock backlog overflow");
        const u128 added = nanos * per_nano;
        if (backlog > U128_MAX - added) quillon::panic("game clock backlog overflow");
        backlog += added;
    }
    recompute_limits();
}

void GameClock::check_lag() {
    if (paused) {
        lagging = false;
        lag_frames = 0;
        return;
    }
    // A whole step still unpaid after the frame's steps means the clock is behind; a smaller
    // remainder is normal.
    lagging = backlog >= step_cost();
    if (!lagging) {
        lag_frames = 0;
    } else if (lag_frames != std::numeric_limits<std::uint32_t>::max()) {
        ++lag_frames;
    }
    if (lag_frames < config.lag_frames_before_suggestion) return;
    const std::uint32_t effective = effective_multiplier();
    const std::vector<std::uint32_t>& list = multipliers_of(mode);
    // The lists rise strictly, so the first smaller value from the back is the next speed down:
    // {1, 2, 4, 8} at effective 4 gives 2. At the lowest speed there is nothing to suggest.
    const auto lower = std::find_if(list.rbegin(), list.rend(), [effective](std::uint32_t m) { return m < effective; });
    if (lower == list.rend()) return;
    suggested_multiplier = *lower;
    if (config.auto_reduce_multiplier) {
        (void)request(ClockRequest::SetMultiplier{*lower});
        // The queued request works only from the next accumulate on, so the count restarts to give
        // the lower speed time to show.
        lag_frames = 0;
    }
}

quillon::Expected<void, std::string_view> GameClock::check_reconfigure(const GameClockConfig& next) const {
    if (auto valid = next.validate(); !valid) return valid;
    // round_real_millis is part of the backlog unit, so a change would alter the worth of time
    // already stored. Caps in speed_caps were checked against the minimum multiplier in force.
    if (next.tick_game_seconds != config.tick_game_seconds || next.round_real_millis != config.round_real_millis ||
        next.min_effective_multiplier != config.min_effective_multiplier) {
        return quillon::unexpected(
            std::string_view("tick length, round real time and minimum multiplier cannot change while the game runs"));
    }
    return {};
}

// A refused configuration changes nothing. On success, speeds that the new lists no longer hold
// fall back to the minimum, which validation puts in both lists.
quillon::Expected<void, std::string_view> GameClock::reconfigure(GameClockConfig next) {
    if (auto allowed = check_reconfigure(next); !allowed) return allowed;
    config = std::move(next);
    if (!contains(config.strategic_multipliers, strategic_multiplier)) {
        strategic_multiplier = config.min_effective_multiplier;
    }
    if (!contains(multipliers_of(mode), multiplier)) multiplier = config.min_effective_multiplier;
    std::vector<ClockRequest> queue;
    queue.swap(requests);
    // Replays the mode changes in queue order, so each request is checked against the mode it will
    // meet. Those that no longer fit are dropped and the rest keep their order.
    ClockMode in_force = mode;
    for (ClockRequest& request : queue) {
        if (!validate_speed_cap(request, in_force)) continue;
        if (const auto* set_mode = std::get_if<ClockRequest::SetMode>(&request.value)) in_force = set_mode->mode;
        requests.push_back(std::move(request));
    }
    return {};
}

// Expects a time that has already advanced by this step. Events are queued from the finest to the
// coarsest: Tick, Round, Minute, Hour, Day.
void push_clock_events(GameClock& clock, const GameTime& time) {
    const u128 cost = clock.step_cost();
    if (clock.backlog < cost) quillon::panic("game step taken without a whole step in the backlog");
    clock.backlog -= cost;
    if (clock.ticks_this_frame != std::numeric_limits<std::uint32_t>::max()) ++clock.ticks_this_frame;
    clock.events.emplace_back(ClockEvent::Tick{time});
    if (clock.mode == ClockMode::Tactical) {
        if (clock.rounds_this_frame != std::numeric_limits<std::uint32_t>::max()) ++clock.rounds_this_frame;
        clock.events.emplace_back(ClockEvent::Round{time});
    }
    const std::uint64_t previous = time.seconds_before_step();
    const auto crossed = [&](std::uint64_t period, auto make) {
        if (time.seconds / period != previous / period) {
            // One event covers all boundaries the step passed: from 50 to 190 seconds with period
            // 60, the quotients 0 and 3 give first 1 and last 3.
            clock.events.emplace_back(make(previous / period + 1, time.seconds / period));
        }
    };
    crossed(MINUTE_SECONDS, [](std::uint64_t first, std::uint64_t last) { return ClockEvent::Minute{first, last}; });
    crossed(HOUR_SECONDS, [](std::uint64_t first, std::uint64_t last) { return ClockEvent::Hour{first, last}; });
    crossed(DAY_SECONDS, [](std::uint64_t first, std::uint64_t last) { return ClockEvent::Day{first, last}; });
}

void flush_clock_events(quillon_ecs::World& world) {
    if (world.resource<GameClock>().events.empty()) return;  // no change stamp for nothing
    std::vector<ClockEvent> queue;
    // Emptied before the loop, so events added to the clock during a trigger go to a new list and
    // wait for the next flush, leaving the loop's own list untouched.
    queue.swap(world.resource_mut<GameClock>().events);
    for (const ClockEvent& event : queue) world.trigger(event);
}

}  // namespace quillon_core::game_clock
