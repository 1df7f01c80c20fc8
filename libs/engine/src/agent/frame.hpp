#pragma once
// The agent frame: the system `quillon::agent::frame`, once per frame in `Update`, set
// `Early`, with the whole world to itself. In this order:
//
// 1. Without `AgentBridge` or `AgentJobs` it does nothing.
// 2. Lines from standard input: every line on the channel, in order. When the channel
//    has closed, the event "stdin" `"state":"closed"` is written, the channel dropped and
//    the exit requested (the program stops after this frame). The lines are submitted to
//    the console's queue; while the game runs that queue itself, each gets its hand-over
//    line first. A line the reader refused (too long, not UTF-8) is answered at once with
//    its error reply, after the lines before it (in standard-input mode only).
// 3. In standard-input mode, unless the game runs the queue: the console's queue is run
//    and each executed line answered with its result line, in order.
// 4. Delayed input events are delivered; 5. screenshots advanced; 6. the step job
//    examined; 7. the scenario advanced (scenario_runner.hpp).
//
// A line read from standard input is therefore answered in the frame that receives it;
// work a command only starts reports its end later as an event line.

#include <quillon_ecs/world.hpp>

#include <chrono>
#include <string_view>

namespace quillon::agent {

/// The system's name in the `Update` schedule.
inline constexpr std::string_view AGENT_FRAME_SYSTEM = "quillon::agent::frame";

/// The body of `quillon::agent::frame` (steps above).
void run_agent_frame(quillon_ecs::World& world);

/// Whether the agent can only go on with a new line from standard input: it reads standard
/// input (its channel open) and has nothing else to do (no scenario, no delayed input, no
/// screenshot, no step job, no line waiting in the console's queue).
bool agent_awaits_input(const quillon_ecs::World& world);

/// Between frames that took no simulation tick (a paused clock): while
/// `agent_awaits_input`, waits for the next line for at most `limit`, so that a paused run
/// driven from standard input does not spin; returns at once otherwise.
void wait_for_agent_input(quillon_ecs::World& world, std::chrono::nanoseconds limit);

/// Writes the event line `name` with `payload` (JSON members without braces, or empty)
/// when the world has an `AgentBridge` in standard-input mode; nothing otherwise.
void emit_agent_event(quillon_ecs::World& world, std::string_view name, std::string_view payload);

/// Writes one line to the bridge's stream, whatever its mode (the scenario's verdict
/// lines). A failed write is logged once as a warning (target `quillon::agent`).
void write_bridge_line(quillon_ecs::World& world, std::string_view line);

}  // namespace quillon::agent
