#pragma once
// The line channel between the agent's standard-input reader and the main thread: a
// bounded first-in-first-out queue of input lines with exactly one sending end (the reader
// thread) and one receiving end (`AgentBridge`). A line is a UTF-8 text to run, or a line
// the reader refused (not UTF-8, or too long), which the agent answers with an error reply
// instead of running it.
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

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

namespace detail {
struct LineChannelState {
    std::mutex mutex;
    std::condition_variable room;
    /// Signalled when a line arrives and when the sender goes.
    std::condition_variable arrived;
    std::deque<AgentLine> lines;
    std::size_t bytes = 0;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

class LineSender;
class LineReceiver;

/// A new, open channel.
std::pair<LineSender, LineReceiver> make_line_channel();

/// The sending end: owned by the reader thread.
class LineSender {
public:
    LineSender(LineSender&&) noexcept = default;
    LineSender& operator=(LineSender&& other) noexcept;
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;
    /// Closes the channel.
    ~LineSender() { close(); }

    /// Appends `line`, first waiting while the channel is full; false (the line dropped)
    /// when the receiving end is gone.
    bool send(AgentLine line);

private:
    friend std::pair<LineSender, LineReceiver> make_line_channel();
    explicit LineSender(std::shared_ptr<detail::LineChannelState> state) : state_(std::move(state)) {}
    void close();
    std::shared_ptr<detail::LineChannelState> state_;
};

/// The receiving end, for the main thread.
class LineReceiver {
public:
    LineReceiver(LineReceiver&&) noexcept = default;
    LineReceiver& operator=(LineReceiver&& other) noexcept;
    LineReceiver(const LineReceiver&) = delete;
    LineReceiver& operator=(const LineReceiver&) = delete;
    /// Makes later sends fail, a waiting one included.
    ~LineReceiver() { close(); }

    /// Moves the lines sent so far to the end of `out`, oldest first, without waiting:
    /// at most `max_lines` of them and, past the first, no more than `max_bytes` of text
    /// in all. False when the sender is gone and no line is left: the channel is closed
    /// for good.
    bool drain(std::vector<AgentLine>& out, std::size_t max_lines = SIZE_MAX, std::size_t max_bytes = SIZE_MAX);

    /// Waits at most `limit` for a line to be queued or the sender to go, and says whether
    /// either happened; returns at once when a line is already queued or the sender is
    /// gone. Takes nothing.
    bool wait_for(std::chrono::nanoseconds limit);

private:
    friend std::pair<LineSender, LineReceiver> make_line_channel();
    explicit LineReceiver(std::shared_ptr<detail::LineChannelState> state) : state_(std::move(state)) {}
    void close();
    std::shared_ptr<detail::LineChannelState> state_;
};

}  // namespace quillon::agent
