/*
 * Starts work in one frame and finishes it in a later one, with `AgentJobs` holding what is still
 * open. Steps work through the game clock: the start queues a speed cap and a resume, and the
 * finish compares `GameTime` with the stored target and undoes both. Screenshots work through
 * `FrameCapture`: queuing asks for an image, and each later pass either takes it, asks again or
 * gives up. Delayed inputs are moved into `Input` once the frame counter reaches their due frame.
 */
#include "agent/jobs.hpp"

#include "agent/frame.hpp"
#include "agent/output.hpp"
#include "quillon/agent/screenshot.hpp"

#include <quillon_core/time.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>
#include <vector>

namespace quillon::agent {

using quillon::unexpected;
using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameTime;

quillon::Expected<void, std::string> submit_clock_request(quillon_ecs::World& world, ClockRequest request) {
    GameClock* clock = world.get_resource_mut<GameClock>();
    if (clock == nullptr) return unexpected(std::string(NO_GAME_CLOCK));
    // Read before the request is moved into the clock, because afterwards its variant can no
    // longer be relied on.
    const bool sets_multiplier = std::holds_alternative<ClockRequest::SetMultiplier>(request.value);
    if (auto queued = clock->request(std::move(request)); !queued) {
        std::string message(queued.error());
        // Name the speeds a refused multiplier could have been.
        if (sets_multiplier) {
            const ClockMode mode = clock->mode_after_requests();
            fmt::format_to(std::back_inserter(message), "; {} mode offers {}",
                           quillon_core::game_clock::to_string(mode), fmt::join(clock->multipliers_of(mode), ", "));
        }
        return unexpected(std::move(message));
    }
    return {};
}

quillon::Expected<void, std::string> start_step_job(quillon_ecs::World& world, std::uint64_t ticks) {
    AgentJobs& jobs = world.resource_mut<AgentJobs>();
    // One step at a time: there is a single job slot, and a second step would share the cap owner,
    // so the first to finish would release the cap for both.
    if (jobs.step) return unexpected(std::string("a step is already running"));
    GameClock* clock = world.get_resource_mut<GameClock>();
    if (clock == nullptr) return unexpected(std::string(NO_GAME_CLOCK));
    const GameTime* time = world.get_resource<GameTime>();
    if (time == nullptr) return unexpected(std::string(NO_GAME_TIME));

    const std::uint64_t count = ticks == 0 ? 1 : ticks;
    // Compares before adding, so the sum cannot wrap. Tick 10 with 3 ticks gives 13; a tick two
    // below the maximum with 5 ticks gives the maximum, not a small number that would end the step
    // at once.
    const std::uint64_t target = time->tick > std::numeric_limits<std::uint64_t>::max() - count
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : time->tick + count;
    // A pause or resume queued before the step (in the same frame) counts as applied.
    const bool was_paused = clock->paused_after_requests();
    // The pause state has to be read before the resume below is queued, or it would come out as
    // running and the clock would not be paused again at the end.
    ClockRequest cap = ClockRequest::SetSpeedCap{std::string(STEP_CAP_OWNER), clock->config.min_effective_multiplier};
    if (auto queued = clock->request(std::move(cap)); !queued) return unexpected(std::string(queued.error()));
    if (auto queued = clock->request(ClockRequest::Resume{}); !queued) return unexpected(std::string(queued.error()));
    // Stored only after the clock has accepted both requests, so a refusal leaves no job for
    // `finish_step_job` to wait on.
    jobs.step = StepJob{.target_tick = target, .was_paused = was_paused};
    return {};
}

quillon::Expected<std::uint64_t, std::string> queue_screenshot(quillon_ecs::World& world, std::string_view path) {
    if (auto checked = check_screenshot_path(path); !checked) return unexpected(std::move(checked).error());
    const std::uint64_t frame = world.resource<quillon_core::time::FrameTime>().frame;
    AgentJobs& jobs = world.resource_mut<AgentJobs>();
    // Raised only after the path check, so a refused path uses up no number.
    const std::uint64_t id = ++jobs.next_screenshot_id;
    jobs.screenshots.push_back({.path = std::string(path), .id = id, .requested_frame = frame});
    world.resource_mut<quillon_render::FrameCapture>().requested = true;
    return id;
}

void deliver_delayed_inputs(quillon_ecs::World& world) {
    const std::uint64_t frame = world.resource<quillon_core::time::FrameTime>().frame;
    auto& delayed = world.resource_mut<AgentJobs>().delayed_inputs;
    std::vector<quillon_input::state::InputEvent> due;
    // Stopping at the first later entry relies on the queue being ordered by due frame.
    // `schedule_input` keeps it so by appending the current frame plus one: an entry added in
    // frame 10 stays queued in frame 10 and leaves in frame 11.
    while (!delayed.empty() && delayed.front().due_frame <= frame) {
        due.push_back(std::move(delayed.front().event));
        delayed.pop_front();
    }
    if (due.empty()) return;
    auto& input = world.resource_mut<quillon_input::state::Input>();
    for (auto& event : due) input.push_event(std::move(event));
}

namespace {

/// The outcome of writing `image` to `path`: the path on success, else the message.
ScreenshotOutcome write_screenshot(std::uint64_t id, const std::string& path,
                                   const quillon_render::CaptureImage& image) {
    // Encoding comes first, so an image that cannot be encoded never reaches the file step.
    auto png = encode_screenshot_png(image);
    if (!png) return {.id = id, .ok = false, .text = std::move(png).error()};
    if (auto written = write_screenshot_file(path, *png); !written) {
        return {.id = id, .ok = false, .text = std::move(written).error()};
    }
    return {.id = id, .ok = true, .text = path};
}

}  // namespace

void advance_screenshots(quillon_ecs::World& world) {
    if (world.resource<AgentJobs>().screenshots.empty()) return;
    const std::uint64_t frame = world.resource<quillon_core::time::FrameTime>().frame;
    for (;;) {
        AgentJobs& jobs = world.resource_mut<AgentJobs>();
        if (jobs.screenshots.empty()) return;
        auto& capture = world.resource_mut<quillon_render::FrameCapture>();
        std::optional<quillon_render::CaptureImage> image = std::move(capture.image);
        // Moving out of an optional leaves it engaged, so it must be reset, or the next pass would
        // take the emptied image for a new capture. One image thus serves one job: with two
        // queued, the first is written and the second asks for its own capture.
        capture.image.reset();
        const ScreenshotJob& front = jobs.screenshots.front();
        ScreenshotOutcome outcome;
        if (!image) {
            // The comparison keeps the unsigned subtraction from wrapping. A request from frame
            // 100 still waits in frame 340 (240 frames) and fails in frame 341, after which the
            // loop turns to the next job.
            const std::uint64_t waited = frame > front.requested_frame ? frame - front.requested_frame : 0;
            if (waited <= SCREENSHOT_WAIT_FRAMES) {
                capture.requested = true;
                return;
            }
            outcome = {
                .id = front.id,
                .ok = false,
                .text = fmt::format("no captured frame within {} frames for {}", SCREENSHOT_WAIT_FRAMES, front.path)};
        } else {
            outcome = write_screenshot(front.id, front.path, *image);
        }
        // Both shapes name the file, so a reader matches a failure to its request.
        const std::string payload = outcome.ok ? fmt::format(R"("path":{},"ok":true)", json_quote(front.path))
                                               : fmt::format(R"("path":{},"ok":false,"error":{})",
                                                             json_quote(front.path), json_quote(outcome.text));
        // `front` refers into the queue and dies here, so the outcome and the payload are built
        // beforehand.
        jobs.screenshots.pop_front();
        jobs.screenshot_outcome = std::move(outcome);
        emit_agent_event(world, "screenshot", payload);
    }
}

void finish_step_job(quillon_ecs::World& world) {
    AgentJobs& jobs = world.resource_mut<AgentJobs>();
    if (!jobs.step) return;
    const GameTime* time = world.get_resource<GameTime>();
    if (time == nullptr || time->tick < jobs.step->target_tick) return;
    // Copied because the reset destroys the stored job, while its pause state and target are still
    // needed below.
    const StepJob job = *jobs.step;
    jobs.step.reset();
    if (GameClock* clock = world.get_resource_mut<GameClock>()) {
        // Both requests are always accepted: the owner is not empty, and pausing is free.
        (void)clock->request(ClockRequest::ClearSpeedCap{std::string(STEP_CAP_OWNER)});
        if (job.was_paused) (void)clock->request(ClockRequest::Pause{});
    }
    // Written even when the clock has gone. A step of 3 from a clock paused at tick 10 reports
    // target 13 and resumed false.
    emit_agent_event(world, "step",
                     fmt::format(R"("target":{},"resumed":{})", job.target_tick, job.was_paused ? "false" : "true"));
}

}  // namespace quillon::agent
