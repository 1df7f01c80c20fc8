#pragma once
// The line channel between the agent's standard-input reader and the main thread: the
// base library's unbounded channel (quillon_base/channel.hpp) of input lines, with exactly
// one sending end (the reader thread) and one receiving end (`AgentBridge`). A line is a
// UTF-8 text to run, or a line the reader refused (not UTF-8, or too long), which the
// agent answers with an error reply instead of running it.
//
//     auto [sender, receiver] = make_line_channel();
//     sender.send(AgentLine{"tick"});              // true while the receiver lives
//     std::vector<AgentLine> lines;
//     bool open = receiver.drain(lines);           // lines[0].text == "tick", open == true

#include <quillon_base/channel.hpp>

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

/// The sending end: owned by the reader thread.
using LineSender = quillon::Sender<AgentLine>;
/// The receiving end: kept by `AgentBridge` on the main thread.
using LineReceiver = quillon::Receiver<AgentLine>;

/// A new, open channel.
inline std::pair<LineSender, LineReceiver> make_line_channel() { return quillon::make_channel<AgentLine>(); }

}  // namespace quillon::agent
