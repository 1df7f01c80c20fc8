#pragma once
// The line channel between the agent's standard-input reader and the main thread: the
// base library's channel (quillon_base/channel.hpp) of input lines, bounded, with exactly
// one sending end (the reader thread) and one receiving end (`AgentBridge`). A line is a
// UTF-8 text to run, or a line the reader refused (not UTF-8, or too long), which the
// agent answers with an error reply instead of running it.
//
// The channel holds at most `MAX_QUEUED_AGENT_LINES` lines and `MAX_QUEUED_AGENT_BYTES`
// bytes of text (a single line always fits when the channel is empty). A send into a full
// channel waits until the receiver takes lines, so a driver that writes faster than the
// frames run is held back by the pipe (the reader stops reading) and no line is lost.
// Dropping either end wakes a waiting send: it then fails when the receiver is gone.
//
//     auto [sender, receiver] = make_line_channel();
//     sender.send(AgentLine{"tick"});              // true while the receiver lives
//     std::vector<AgentLine> lines;
//     bool open = receiver.drain(lines);           // lines[0].text == "tick", open == true

#include <quillon_base/channel.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace quillon::agent {

/// One line of the agent's input.
struct AgentLine {
    /// The line without its terminator; for a refused line, the start of it that the
    /// error reply shows (at most `REFUSED_LINE_EXCERPT_BYTES`, possibly not UTF-8).
    std::string text;
    /// Why the reader refused the line; empty for a line to run.
    std::optional<std::string> refusal = std::nullopt;
    friend bool operator==(const AgentLine&, const AgentLine&) = default;
};

/// How much of a refused line its error reply shows.
inline constexpr std::size_t REFUSED_LINE_EXCERPT_BYTES = 64;

/// The most lines the channel holds before a send waits.
inline constexpr std::size_t MAX_QUEUED_AGENT_LINES = 256;
/// The most bytes of line text the channel holds before a send waits (8 MiB).
inline constexpr std::size_t MAX_QUEUED_AGENT_BYTES = std::size_t{8} << 20;

/// The sending end: owned by the reader thread.
using LineSender = quillon::Sender<AgentLine>;
/// The receiving end: kept by `AgentBridge` on the main thread. `drain(out, max_lines,
/// max_bytes)` counts the bytes of the lines' text.
using LineReceiver = quillon::Receiver<AgentLine>;

/// A new, open channel with the bounds above.
std::pair<LineSender, LineReceiver> make_line_channel();

}  // namespace quillon::agent
