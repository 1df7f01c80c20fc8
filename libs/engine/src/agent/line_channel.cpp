#include "quillon/agent/line_channel.hpp"

#include <algorithm>

namespace quillon::agent {

std::pair<LineSender, LineReceiver> make_line_channel() {
    auto state = std::make_shared<detail::LineChannelState>();
    return {LineSender(state), LineReceiver(state)};
}

LineSender& LineSender::operator=(LineSender&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool LineSender::send(AgentLine line) {
    detail::LineChannelState& state = *state_;
    std::unique_lock lock(state.mutex);
    // An empty channel takes any line, so a line larger than the byte bound still passes.
    state.room.wait(lock, [&] {
        return !state.receiver_alive || state.lines.empty() ||
               (state.lines.size() < MAX_QUEUED_AGENT_LINES &&
                line.text.size() <= MAX_QUEUED_AGENT_BYTES - std::min(state.bytes, MAX_QUEUED_AGENT_BYTES));
    });
    if (!state.receiver_alive) return false;
    state.bytes += line.text.size();
    state.lines.push_back(std::move(line));
    lock.unlock();
    state.arrived.notify_one();
    return true;
}

void LineSender::close() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_alive = false;
    }
    state_->arrived.notify_all();
}

LineReceiver& LineReceiver::operator=(LineReceiver&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool LineReceiver::drain(std::vector<AgentLine>& out, std::size_t max_lines, std::size_t max_bytes) {
    detail::LineChannelState& state = *state_;
    bool took = false;
    bool open = true;
    {
        std::lock_guard lock(state.mutex);
        std::size_t lines = 0;
        std::size_t bytes = 0;
        while (!state.lines.empty() && lines < max_lines) {
            const std::size_t size = state.lines.front().text.size();
            if (lines > 0 && size > max_bytes - std::min(bytes, max_bytes)) break;
            out.push_back(std::move(state.lines.front()));
            state.lines.pop_front();
            state.bytes -= size;
            bytes += size;
            ++lines;
        }
        took = lines > 0;
        open = state.sender_alive || !state.lines.empty();
    }
    if (took) state.room.notify_all();
    return open;
}

bool LineReceiver::wait_for(std::chrono::nanoseconds limit) {
    detail::LineChannelState& state = *state_;
    std::unique_lock lock(state.mutex);
    return state.arrived.wait_for(lock, limit, [&] { return !state.lines.empty() || !state.sender_alive; });
}

void LineReceiver::close() {
    if (!state_) return;
    std::deque<AgentLine> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->lines);
        state_->bytes = 0;
    }
    state_->room.notify_all();
}

}  // namespace quillon::agent
