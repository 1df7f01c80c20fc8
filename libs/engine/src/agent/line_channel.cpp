#include "quillon/agent/line_channel.hpp"

#include <deque>
#include <iterator>
#include <mutex>

namespace quillon::agent {

namespace detail {
struct LineChannelState {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

std::pair<LineSender, LineReceiver> make_line_channel() {
    auto state = std::make_shared<detail::LineChannelState>();
    return {LineSender(state), LineReceiver(state)};
}

void LineSender::close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
}

LineSender& LineSender::operator=(LineSender&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

LineSender::~LineSender() { close(); }

bool LineSender::send(std::string line) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->lines.push_back(std::move(line));
    return true;
}

void LineReceiver::close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->lines.clear();
}

LineReceiver& LineReceiver::operator=(LineReceiver&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

LineReceiver::~LineReceiver() { close(); }

bool LineReceiver::drain(std::vector<std::string>& out) {
    std::lock_guard lock(state_->mutex);
    out.insert(out.end(), std::make_move_iterator(state_->lines.begin()), std::make_move_iterator(state_->lines.end()));
    state_->lines.clear();
    return state_->sender_alive;
}

}  // namespace quillon::agent
