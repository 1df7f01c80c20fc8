// Jobs that end in a later frame: the step job with the clock's cap and pause state (also
// when a pause or resume was asked in the same frame), and
// screenshots served in order by captured frames or failed after 240 frames.
#include "agent/jobs.hpp"

#include "agent/output.hpp"
#include "agent_fixture.hpp"

#include <quillon_core/game_clock.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_test/temp_tree.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace quillon::agent;
using quillon::agent::fixture::AgentApp;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameTime;
using quillon_debug::console::DevConsole;
using Lines = std::vector<std::string>;

// The game's own tick, which stands still while the clock is paused, unlike the frame number.
std::uint64_t game_tick(AgentApp& agent) { return agent.world().resource<GameTime>().tick; }

// Two by two pixels at four bytes each, 16 bytes in all, so the buffer agrees with the stated
// size.
quillon_render::CaptureImage small_image() {
    return {.pixels = quillon::Bytes(2 * 2 * 4, 128), .width = 2, .height = 2};
}

// A refused step must leave nothing behind: no job, no request to the clock, and no change to a
// step that is already running.
TEST(AgentJobs, StepRefusalsLeaveNoJob) {
    AgentApp no_clock;
    EXPECT_EQ(start_step_job(no_clock.world(), 1).error(), "no game clock in this world");
    EXPECT_EQ(submit_clock_request(no_clock.world(), ClockRequest::Pause{}).error(), "no game clock in this world");

    // The second flag gives the app a game clock. GameTime is then taken away, so the clock is
    // there but the tick to count from is not.
    AgentApp clock_only(true, true);
    clock_only.world().remove_resource<GameTime>();
    EXPECT_EQ(start_step_job(clock_only.world(), 1).error(), "no game time in this world");
    // The refusal comes before anything is asked of the clock. A request left here would alter the
    // clock with no job to undo it.
    EXPECT_TRUE(clock_only.world().resource<GameClock>().requests.empty());
    EXPECT_FALSE(clock_only.jobs().step.has_value());

    AgentApp running(true, true);
    ASSERT_TRUE(start_step_job(running.world(), 5).has_value());
    // A copy, so the comparison below would notice if the refused second call had changed the
    // running job.
    const StepJob job = *running.jobs().step;
    EXPECT_EQ(start_step_job(running.world(), 1).error(), "a step is already running");
    EXPECT_EQ(running.jobs().step, job);
}

TEST(AgentJobs, AStepFromAPausedClockRunsCappedAndPausesAgain) {
    AgentApp agent(true, true);
    ASSERT_TRUE(submit_clock_request(agent.world(), ClockRequest::Pause{}).has_value());
    ASSERT_TRUE(submit_clock_request(agent.world(), ClockRequest::SetMultiplier{5}).has_value());
    // Requests only wait in the clock until a frame applies them, so the pause and the multiplier
    // need this frame before the step starts.
    agent.frame();
    ASSERT_TRUE(agent.world().resource<GameClock>().paused);
    const std::uint64_t start = game_tick(agent);

    ASSERT_TRUE(start_step_job(agent.world(), 0).has_value());  // 0 steps one tick
    EXPECT_EQ(agent.jobs().step, (StepJob{.target_tick = start + 1, .was_paused = true}));
    // Bounded, so a step that never ends fails the assertion after the loop instead of hanging the
    // test.
    for (int frame = 0; frame < 20 && agent.jobs().step; ++frame) {
        agent.frame();
        if (agent.jobs().step) {
            // While it runs, the cap holds the clock at its slowest speed.
            EXPECT_EQ(agent.world().resource<GameClock>().effective_multiplier(), 1u);
        }
    }
    ASSERT_FALSE(agent.jobs().step.has_value());
    const std::uint64_t ended = game_tick(agent);
    EXPECT_GE(ended, start + 1);
    // The event names the target, not the tick reached, which may lie beyond it. "resumed" is
    // false because the clock was paused before the step.
    EXPECT_EQ(agent.take_lines(),
              (Lines{fmt::format(R"({{"type":"event","event":"step","target":{},"resumed":false}})", start + 1)}));
    // The clock is looked at one frame after the job ended. By then it is paused, the cap is gone
    // and the multiplier of 5 is back in force, and no further tick has passed.
    agent.frame();
    const GameClock& clock = agent.world().resource<GameClock>();
    EXPECT_TRUE(clock.paused);
    EXPECT_TRUE(clock.speed_caps.empty());
    EXPECT_EQ(clock.multiplier, 5u);
    EXPECT_EQ(game_tick(agent), ended);
}

TEST(AgentJobs, AStepFromARunningClockKeepsItRunning) {
    AgentApp agent(true, true);
    agent.frame();
    ASSERT_TRUE(start_step_job(agent.world(), 3).has_value());
    // Read while the job exists, since the job is gone by the time the event is checked.
    const std::uint64_t target = agent.jobs().step->target_tick;
    for (int frame = 0; frame < 30 && agent.jobs().step; ++frame) agent.frame();
    ASSERT_FALSE(agent.jobs().step.has_value());
    EXPECT_EQ(agent.take_lines(),
              (Lines{fmt::format(R"({{"type":"event","event":"step","target":{},"resumed":true}})", target)}));
    agent.frame();
    EXPECT_FALSE(agent.world().resource<GameClock>().paused);
}

// What counts is the state the earlier lines asked for, not the one the frame began with. With a
// running clock, "pause" then "step 1" must end paused; with a paused one, "resume" then "step 1"
// must end running.
TEST(AgentJobs, AStepLeavesTheClockAsTheCommandsBeforeItInTheSameFrameLeftIt) {
    struct Case {
        bool paused_before;
        std::vector<std::string> lines;
        bool paused_after;
    };
    for (const Case& c : std::vector<Case>{
             {false, {"pause", "step 1"}, true},
             {true, {"resume", "step 1"}, false},
             {false, {"pause", "resume", "step 1"}, false},
             {false, {"step 1"}, false},
             {true, {"step 1"}, true},
         }) {
        AgentApp agent(true, true);
        if (c.paused_before) {
            ASSERT_TRUE(submit_clock_request(agent.world(), ClockRequest::Pause{}).has_value());
        }
        agent.frame();
        for (const std::string& line : c.lines) agent.world().resource_mut<DevConsole>().submit(line);
        agent.frame();  // every line answered in this one frame
        for (int frame = 0; frame < 30 && agent.jobs().step; ++frame) agent.frame();
        ASSERT_FALSE(agent.jobs().step.has_value()) << c.lines.front();
        agent.frame();
        EXPECT_EQ(agent.world().resource<GameClock>().paused, c.paused_after) << c.lines.front();
        const std::uint64_t tick = game_tick(agent);
        for (int frame = 0; frame < 5; ++frame) agent.frame();
        // Checks the effect as well as the flag: over five frames a paused clock keeps its tick
        // and a running one must have moved on.
        EXPECT_EQ(game_tick(agent) == tick, c.paused_after) << c.lines.front();
    }
}

TEST(AgentJobs, CapturedFramesServeScreenshotsInOrder) {
    quillon_test::TempDir dir;
    AgentApp agent;
    agent.frame();
    const std::string first = (dir / "shots/first.png").string();
    const std::string second = (dir / "second.png").string();
    EXPECT_EQ(queue_screenshot(agent.world(), first).value(), 1u);
    EXPECT_EQ(queue_screenshot(agent.world(), second).value(), 2u);
    EXPECT_TRUE(agent.world().resource<quillon_render::FrameCapture>().requested);
    // The job remembers the frame it was requested in, here 1, from which its time limit is
    // counted.
    EXPECT_EQ(agent.jobs().screenshots.front(), (ScreenshotJob{.path = first, .id = 1, .requested_frame = 1}));

    // Plays the part of the renderer by putting a finished image where a captured frame would
    // appear.
    agent.world().resource_mut<quillon_render::FrameCapture>().image = small_image();
    agent.frame();  // one captured frame serves one job
    // The shots directory did not exist before, so it is created on the way to the file.
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(agent.take_lines(),
              (Lines{R"({"type":"event","event":"screenshot","path":)" + json_quote(first) + R"(,"ok":true})"}));
    EXPECT_EQ(agent.jobs().screenshot_outcome, (ScreenshotOutcome{.id = 1, .ok = true, .text = first}));
    // The second job still waits, so another frame has to be requested. Without that it would
    // never get an image.
    EXPECT_TRUE(agent.world().resource<quillon_render::FrameCapture>().requested);

    // A frame without a new image writes nothing, which also shows that the first image was used
    // up and not served twice.
    agent.frame();
    EXPECT_TRUE(agent.take_lines().empty());
    agent.world().resource_mut<quillon_render::FrameCapture>().image = small_image();
    agent.frame();
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(agent.take_lines(),
              (Lines{R"({"type":"event","event":"screenshot","path":)" + json_quote(second) + R"(,"ok":true})"}));
    EXPECT_TRUE(agent.jobs().screenshots.empty());
}

TEST(AgentJobs, AScreenshotWithoutACapturedFrameFailsAfter240Frames) {
    AgentApp agent;
    agent.frame();
    ASSERT_TRUE(queue_screenshot(agent.world(), "never.png").has_value());  // requested at frame 1
    agent.frame();
    ASSERT_TRUE(queue_screenshot(agent.world(), "later.png").has_value());  // requested at frame 2
    while (agent.world().resource<quillon_core::time::FrameTime>().frame < 241) agent.frame();
    // At frame 241 the first request is 241 - 1 = 240 frames old, which is still allowed; it fails
    // only once the limit is passed.
    EXPECT_TRUE(agent.take_lines().empty());
    EXPECT_EQ(agent.jobs().screenshots.size(), 2u);

    agent.frame();  // frame 242: 241 frames after the first request
    EXPECT_EQ(
        agent.take_lines(),
        (Lines{
            R"({"type":"event","event":"screenshot","path":"never.png","ok":false,"error":"no captured frame within 240 frames for never.png"})"}));
    EXPECT_EQ(agent.jobs().screenshot_outcome,
              (ScreenshotOutcome{.id = 1, .ok = false, .text = "no captured frame within 240 frames for never.png"}));
    // Frame 243 is 241 frames after the second request at frame 2. Each job runs out by its own
    // age, so the two fail one frame apart.
    agent.frame();
    EXPECT_EQ(
        agent.take_lines(),
        (Lines{
            R"({"type":"event","event":"screenshot","path":"later.png","ok":false,"error":"no captured frame within 240 frames for later.png"})"}));
    EXPECT_FALSE(std::filesystem::exists("never.png"));
}

TEST(AgentJobs, AScreenshotThatCannotBeWrittenIsReported) {
    quillon_test::TempDir dir;
    AgentApp agent;
    const std::string path = (dir / "blocked/shot.png").string();
    // Accepted because nothing named "blocked" exists yet. The file written next takes the place
    // of the directory, so the failure only appears when the image is saved, and is reported as an
    // event.
    ASSERT_TRUE(queue_screenshot(agent.world(), path).has_value());
    dir.write("blocked", "a file where the directory should be");  // after the check
    agent.world().resource_mut<quillon_render::FrameCapture>().image = small_image();
    agent.frame();
    EXPECT_EQ(agent.take_lines(), (Lines{R"({"type":"event","event":"screenshot","path":)" + json_quote(path) +
                                         R"(,"ok":false,"error":"Not a directory"})"}));
    EXPECT_EQ(queue_screenshot(agent.world(), "").error(), "screenshot path is empty");
    // Still 1, the number given to the first screenshot: a refused path uses up no id.
    EXPECT_EQ(agent.jobs().next_screenshot_id, 1u);
}

}  // namespace
