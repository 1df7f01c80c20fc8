#include "quillon/agent/stdin_reader.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/utf8.hpp>

#include <pthread.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace quillon::agent {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

/// Sends one cut line; false when the reader must end (not UTF-8, or no receiver).
bool send_line(LineSender& sender, std::string line) {
    if (!quillon::is_valid_utf8(line)) return false;
    return sender.send(std::move(line));
}

}  // namespace

void read_agent_lines(int fd, LineSender& sender) {
    std::string buffer;
    std::size_t scanned = 0;  // bytes of `buffer` known to hold no line feed
    char chunk[READ_CHUNK];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return;  // a closed descriptor (EBADF) is the end of the input; any other error ends it too
        }
        if (got == 0) {
            if (!buffer.empty()) send_line(sender, std::move(buffer));
            return;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (;;) {
            const void* found = std::memchr(buffer.data() + scanned, '\n', buffer.size() - scanned);
            if (found == nullptr) break;
            const auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
            std::size_t end = feed;
            if (end > start && buffer[end - 1] == '\r') --end;
            if (!send_line(sender, buffer.substr(start, end - start))) return;
            start = feed + 1;
            scanned = start;
        }
        buffer.erase(0, start);
        scanned = buffer.size();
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

void spawn_agent_stdin(AgentBridge& bridge) { spawn_line_reader(bridge, agent_stdin_thread); }

}  // namespace quillon::agent
