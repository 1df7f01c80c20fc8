#pragma once
// The line channel between the agent's standard-input reader and the main thread: the
// base library's unbounded channel (quillon_base/channel.hpp) of owned UTF-8 lines, with
// exactly one sending end (the reader thread) and one receiving end (`AgentBridge`).
//
//     auto [sender, receiver] = make_line_channel();
//     sender.send("tick");                         // true while the receiver lives
//     std::vector<std::string> lines;
//     bool open = receiver.drain(lines);           // lines == {"tick"}, open == true

#include <quillon_base/channel.hpp>

#include <string>
#include <utility>

namespace quillon::agent {

/// The sending end: owned by the reader thread.
using LineSender = quillon::Sender<std::string>;
/// The receiving end: kept by `AgentBridge` on the main thread.
using LineReceiver = quillon::Receiver<std::string>;

/// A new, open channel.
inline std::pair<LineSender, LineReceiver> make_line_channel() { return quillon::make_channel<std::string>(); }

}  // namespace quillon::agent
