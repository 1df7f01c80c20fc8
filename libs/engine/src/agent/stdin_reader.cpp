#include "quillon/agent/stdin_reader.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/utf8.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillon::agent {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

std::string excerpt_of(std::string_view line) {
    return std::string(line.substr(0, std::min(line.size(), REFUSED_LINE_EXCERPT_BYTES)));
}

AgentLine refused(std::string_view line, std::string reason) {
    return AgentLine{.text = excerpt_of(line), .refusal = std::move(reason)};
}

std::string too_long_reason() { return fmt::format("line refused: longer than {} bytes", MAX_AGENT_LINE_BYTES); }

/// The line to send for the bytes of one whole line (terminator removed).
AgentLine checked_line(std::string line) {
    if (line.size() > MAX_AGENT_LINE_BYTES) return refused(line, too_long_reason());
    if (auto bad = quillon::find_utf8_error(line)) {
        return refused(line, fmt::format("line refused: not UTF-8 ({})", bad->description()));
    }
    return AgentLine{.text = std::move(line), .refusal = std::nullopt};
}

/// Cuts the bytes it is fed into lines. A line is held only up to the cap (and one
/// carriage return past it): beyond that its bytes are dropped up to its line feed and it
/// is sent as refused, so memory stays bounded whatever the input holds.
class LineCutter {
public:
    explicit LineCutter(LineSender& sender) : sender_(sender) {}

    /// False when the receiver is gone.
    bool feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view part = bytes.substr(0, end);
            if (skipping_) {
                if (end == std::string_view::npos) return true;
                skipping_ = false;
                if (!sender_.send(refused(excerpt_, too_long_reason()))) return false;
            } else if (end == std::string_view::npos) {
                held_.append(part);
                // One byte more than the cap may be the carriage return of "\r\n".
                if (held_.size() > MAX_AGENT_LINE_BYTES + 1) {
                    excerpt_ = excerpt_of(held_);
                    held_.clear();
                    held_.shrink_to_fit();
                    skipping_ = true;
                }
                return true;
            } else {
                held_.append(part);
                if (!held_.empty() && held_.back() == '\r') held_.pop_back();
                if (!sender_.send(checked_line(std::exchange(held_, {})))) return false;
            }
            bytes.remove_prefix(end + 1);
        }
        return true;
    }

    /// The end of the input: the last line without a line feed.
    void finish() {
        if (skipping_) {
            sender_.send(refused(excerpt_, too_long_reason()));
        } else if (!held_.empty()) {
            sender_.send(checked_line(std::move(held_)));
        }
    }

private:
    LineSender& sender_;
    std::string held_;
    std::string excerpt_;
    bool skipping_ = false;
};

}  // namespace

void read_agent_lines(int fd, LineSender& sender) {
    LineCutter cutter(sender);
    std::vector<char> chunk(READ_CHUNK);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return;  // a closed descriptor (EBADF) is the end of the input; any other error ends it too
        }
        if (got == 0) {
            cutter.finish();
            return;
        }
        if (!cutter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) return;
    }
}

void agent_stdin_thread(LineSender sender) {
    // Nothing else in the process reads standard input while the reader lives.
    ::flockfile(stdin);
    read_agent_lines(STDIN_FILENO, sender);
    ::funlockfile(stdin);
}

void spawn_line_reader(AgentBridge& bridge, std::function<void(LineSender)> body) {
    bridge.stdin_mode = true;
    auto [sender, receiver] = make_line_channel();
    try {
        std::thread thread([body = std::move(body), sender = std::move(sender)]() mutable { body(std::move(sender)); });
        ::pthread_setname_np(thread.native_handle(), "agent-stdin");
        thread.detach();
    } catch (const std::system_error& error) {
        quillon::log::warn("quillon::agent", "agent stdin reader: {}", error.code().message());
        return;
    }
    bridge.lines = std::move(receiver);
}

quillon::Expected<bool, std::string> open_standard_descriptors() {
    bool input_open = true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDIN_FILENO) input_open = false;
        // The lowest free number is `fd` itself: the ones below it are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            const std::string why = opened < 0 ? std::strerror(errno) : "it took another number";
            if (opened >= 0) ::close(opened);
            return quillon::unexpected(
                fmt::format("descriptor {} is not open and /dev/null cannot take its place: {}", fd, why));
        }
    }
    return input_open;
}

void spawn_agent_stdin(AgentBridge& bridge) {
    // A closed output pipe must fail the write, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    spawn_line_reader(bridge, agent_stdin_thread);
}

}  // namespace quillon::agent
