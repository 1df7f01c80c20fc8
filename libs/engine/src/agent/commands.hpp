#pragma once
// The agent's console commands, registered by the agent plugin in this order:
//
//     tick                                   frame=F sim_tick=S [game_tick=G game_seconds=T]
//                                            [paused=B mode=Strategic|Tactical multiplier=M]
//     pause | resume                         clock requests, applied in the frame's game-tick pass
//     speed <multiplier>                     clamped into 0..4294967295
//     mode <strategic|tactical>
//     step [ticks]                           "stepping N game ticks"; the event "step" ends it
//     resources                              the inspectable resource names, sorted
//     entities [component]                   "{number}: {names}" lines, then "{n} entities ({m} shown)"
//     show <entity|resource> [name]          the inspected fields of one entity or resource
//     input.key <name> [down|up|tap]         tap: pressed now, released next frame
//     input.text <text>                      one text event per character
//     input.button <name> [down|up|click]    left, right, middle, back, forward
//     input.move <x> <y>                     physical pixels
//     input.click <x> <y> [button]           move, press now, release next frame
//     input.wheel <x> <y>                    lines
//     quit                                   the program stops at the next frame boundary
//     screenshot <path>                      the event "screenshot" reports the file
//
// The UI commands (`ui.tree`, `ui.activate`, `ui.focus`, `ui.dismiss`) belong between
// `show` and `input.key`; they arrive with the UI frame. Every command answers with an
// empty success, Info lines, or one Error line; none stops the program on what a user
// types.

#include <quillon_base/expected.hpp>
#include <quillon_debug/console.hpp>

#include <utility>
#include <vector>

namespace quillon::agent {

/// One agent command: its specification and its handler.
struct AgentCommand {
    quillon_debug::console::Command command;
    quillon_debug::console::CommandHandler handler;
};

/// The agent's commands in registration order.
std::vector<AgentCommand> agent_commands();

/// Registers `agent_commands()` into `console` in order, stopping at the first refusal,
/// which it returns.
quillon::Expected<void, quillon_debug::console::RegisterError> register_agent_commands(
    quillon_debug::console::DevConsole& console);

}  // namespace quillon::agent
