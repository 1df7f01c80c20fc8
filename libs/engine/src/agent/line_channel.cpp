/*
 * Builds the channel for agent lines, bounded both by how many wait and by the total bytes of
 * their text.
 */
#include "quillon/agent/line_channel.hpp"

namespace quillon::agent {

std::pair<LineSender, LineReceiver> make_line_channel() {
    return quillon::make_channel<AgentLine>(quillon::ChannelBound<AgentLine>{
        .max_values = MAX_QUEUED_AGENT_LINES,
        .max_bytes = MAX_QUEUED_AGENT_BYTES,
        .size_of = [](const AgentLine& line) { return line.text.size(); },
    });
}

}  // namespace quillon::agent
