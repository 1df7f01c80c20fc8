#pragma once
// The agent's standard-input reader. Reading blocks and the world lives on the main
// thread, so one thread of its own ("agent-stdin") cuts standard input into lines and
// sends them on the line channel; the agent frame drains the channel once per frame. The
// channel is bounded: while it is full the reader waits and reads nothing, so a driver
// that writes faster than the game takes lines is held back by the pipe, and no line is lost.
//
// A line is the bytes up to a line feed, without it and without one carriage return right
// before it; the last line counts without a line feed too, and an empty line is an empty
// text. A line longer than `MAX_AGENT_LINE_BYTES` is not held: its bytes are dropped up to
// its line feed and it is sent refused ("line refused: longer than 1048576 bytes"), as is a
// line that is not UTF-8 ("line refused: not UTF-8 ({})" with the decoding error); the
// agent answers both with an error reply and reading goes on. The reader ends, silently,
// at the end of the input, on a read error, or when the receiving end is gone; ending
// drops the sending end, which closes the channel. Lines sent before stay receivable.
//
//     spawn_agent_stdin(world.resource_mut<AgentBridge>());   // at start-up, once

#include "quillon/agent/line_channel.hpp"
#include "quillon/agent/resources.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace quillon::agent {

/// The longest line the reader passes on (1 MiB), terminator not counted.
inline constexpr std::size_t MAX_AGENT_LINE_BYTES = std::size_t{1} << 20;

/// Cuts what `fd` yields into lines and sends them until one of the ends above. A read
/// interrupted by a signal is repeated; a descriptor that is not open is an empty input.
void read_agent_lines(int fd, LineSender& sender);

/// The reader thread's body: holds the process's standard-input stream lock for its whole
/// life and runs `read_agent_lines` on standard input; the sender is dropped at the end.
void agent_stdin_thread(LineSender sender);

/// Sets `bridge.stdin_mode`, creates a channel and starts `body` with its sending end on a
/// detached thread named "agent-stdin"; on success the receiving end replaces
/// `bridge.lines`. A thread that cannot be started is logged as the warning "agent stdin
/// reader: {}" (target `quillon::agent`, the system's text) and `bridge.lines` is left as
/// it was.
void spawn_line_reader(AgentBridge& bridge, std::function<void(LineSender)> body);

/// Makes descriptors 0, 1 and 2 open, once at start-up before anything opens a file: one
/// that is not open is opened on /dev/null (0 for reading, 1 and 2 for writing), so that no
/// file opened later (a thread's name, a save, a log) takes its number and is read as
/// standard input or written as standard output. Standard input that was closed then reads
/// as an input that has ended. Gives false when descriptor 0 was not open, and the error
/// "descriptor {} is not open and /dev/null cannot take its place: {}" when /dev/null
/// cannot be opened.
quillon::Expected<bool, std::string> open_standard_descriptors();

/// `spawn_line_reader` with `agent_stdin_thread`: called once at start-up in agent mode.
/// It also sets the process to ignore SIGPIPE, so that a reader of standard output that
/// goes away makes the agent's writes fail (logged once) instead of ending the program.
void spawn_agent_stdin(AgentBridge& bridge);

}  // namespace quillon::agent
