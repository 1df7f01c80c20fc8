#pragma once
// The line channel between the agent's standard-input reader and the main thread: an
// unbounded first-in-first-out queue of owned UTF-8 lines with exactly one sending end and
// one receiving end. The sender never waits; the receiver never waits either, it takes
// what is there. Dropping the sending end closes the channel: the receiver still gets
// every line sent before and then learns that the sender is gone. Dropping the receiving
// end makes the next send fail.
//
//     auto [sender, receiver] = make_line_channel();
//     sender.send("tick");                         // true while the receiver lives
//     std::vector<std::string> lines;
//     bool open = receiver.drain(lines);           // lines == {"tick"}, open == true

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillon::agent {

namespace detail {
struct LineChannelState;
}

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
    ~LineSender();

    /// Appends `line`; false (the line dropped) when the receiving end is gone.
    bool send(std::string line);

private:
    friend std::pair<LineSender, LineReceiver> make_line_channel();
    explicit LineSender(std::shared_ptr<detail::LineChannelState> state) : state_(std::move(state)) {}
    void close();
    std::shared_ptr<detail::LineChannelState> state_;
};

/// The receiving end: kept by `AgentBridge` on the main thread.
class LineReceiver {
public:
    LineReceiver(LineReceiver&&) noexcept = default;
    LineReceiver& operator=(LineReceiver&& other) noexcept;
    LineReceiver(const LineReceiver&) = delete;
    LineReceiver& operator=(const LineReceiver&) = delete;
    /// Makes later sends fail.
    ~LineReceiver();

    /// Moves every line sent so far to the end of `out`, oldest first, without waiting.
    /// False when the sender is gone: the lines moved now were the last ones, and the
    /// channel is closed for good.
    bool drain(std::vector<std::string>& out);

private:
    friend std::pair<LineSender, LineReceiver> make_line_channel();
    explicit LineReceiver(std::shared_ptr<detail::LineChannelState> state) : state_(std::move(state)) {}
    void close();
    std::shared_ptr<detail::LineChannelState> state_;
};

}  // namespace quillon::agent
