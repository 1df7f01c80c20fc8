#include "agent/frame.hpp"

#include "agent/jobs.hpp"
#include "agent/output.hpp"
#include "quillon/agent/resources.hpp"
#include "quillon/agent/scenario_runner.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/app.hpp>
#include <quillon_debug/console.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quillon::agent {

using quillon_debug::console::DevConsole;

namespace {

void write_line(AgentBridge& bridge, std::string_view line) {
    if (write_agent_line(bridge.out, line) || bridge.write_failed) return;
    bridge.write_failed = true;
    quillon::log::warn("quillon::agent", "agent output failed: {}", std::strerror(errno));
}

/// Step 3: in standard-input mode the console's queue is run here and answered.
void answer_queued_lines(quillon_ecs::World& world) {
    if (!world.resource<AgentBridge>().stdin_mode) return;
    if (world.resource<DevConsole>().game_runs_queue()) return;
    for (const auto& outcome : DevConsole::run_queued(world)) write_bridge_line(world, result_line(outcome));
}

/// Step 2: the lines that arrived on the channel go to the console's queue; a line the
/// reader refused is answered with its error reply after the lines before it.
void take_stdin_lines(quillon_ecs::World& world) {
    AgentBridge& bridge = world.resource_mut<AgentBridge>();
    if (!bridge.lines) return;
    // Lines the game runs itself wait in the console's queue: it is filled only up to the
    // channel's own bounds, and the rest stays in the channel, which holds the reader back.
    std::size_t room_lines = SIZE_MAX;
    std::size_t room_bytes = SIZE_MAX;
    if (const DevConsole& console = world.resource<DevConsole>(); console.game_runs_queue()) {
        std::size_t waiting_bytes = 0;
        for (const std::string& line : console.pending()) waiting_bytes += line.size();
        const std::size_t waiting = console.pending().size();
        room_lines = MAX_QUEUED_AGENT_LINES - std::min(waiting, MAX_QUEUED_AGENT_LINES);
        room_bytes = MAX_QUEUED_AGENT_BYTES - std::min(waiting_bytes, MAX_QUEUED_AGENT_BYTES);
        if (room_bytes == 0) room_lines = 0;
    }
    std::vector<AgentLine> lines;
    if (!bridge.lines->drain(lines, room_lines, room_bytes)) {
        bridge.lines.reset();
        emit_agent_event(world, "stdin", R"("state":"closed")");
        world.resource_mut<quillon_core::app::ExitRequested>().value = true;
    }
    for (AgentLine& line : lines) {
        DevConsole& console = world.resource_mut<DevConsole>();
        if (line.refusal) {
            if (!world.resource<AgentBridge>().stdin_mode) continue;
            answer_queued_lines(world);  // replies keep the order of the input
            write_bridge_line(world, refused_line(line.text, *line.refusal));
            continue;
        }
        if (console.game_runs_queue()) write_bridge_line(world, handover_line(line.text));
        console.submit(std::move(line.text));
    }
}

}  // namespace

void write_bridge_line(quillon_ecs::World& world, std::string_view line) {
    if (AgentBridge* bridge = world.get_resource_mut<AgentBridge>()) write_line(*bridge, line);
}

void emit_agent_event(quillon_ecs::World& world, std::string_view name, std::string_view payload) {
    AgentBridge* bridge = world.get_resource_mut<AgentBridge>();
    if (bridge == nullptr || !bridge->stdin_mode) return;
    write_line(*bridge, event_line(name, payload));
}

bool agent_awaits_input(const quillon_ecs::World& world) {
    const auto* bridge = world.get_resource<AgentBridge>();
    const auto* jobs = world.get_resource<AgentJobs>();
    if (bridge == nullptr || jobs == nullptr || !bridge->lines || bridge->run) return false;
    if (!jobs->delayed_inputs.empty() || !jobs->screenshots.empty() || jobs->step) return false;
    const auto* console = world.get_resource<DevConsole>();
    return console == nullptr || console->pending().empty();
}

void wait_for_agent_input(quillon_ecs::World& world, std::chrono::nanoseconds limit) {
    if (!agent_awaits_input(world)) return;
    world.resource_mut<AgentBridge>().lines->wait_for(limit);
}

void run_agent_frame(quillon_ecs::World& world) {
    if (!world.contains_resource<AgentBridge>() || !world.contains_resource<AgentJobs>()) return;
    take_stdin_lines(world);
    answer_queued_lines(world);
    deliver_delayed_inputs(world);
    advance_screenshots(world);
    finish_step_job(world);
    advance_scenario(world);
}

}  // namespace quillon::agent
