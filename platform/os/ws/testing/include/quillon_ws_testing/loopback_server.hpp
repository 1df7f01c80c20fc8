#pragma once
// A WebSocket server for tests, on 127.0.0.1 only: plain or TLS (with certificates from
// test_ca.hpp). Each accepted connection runs a handler on its own thread with blocking,
// time-limited I/O, so that a test scripts exactly what the server does: accept or refuse
// the upgrade, send frames (well-formed or not), stay silent, close.
//
//     quillon_ws_testing::LoopbackServer server(quillon_ws_testing::echo_handler);
//     connect_to(server.url("/feed"));   // "ws://127.0.0.1:PORT/feed"
//
// Its frame reading and writing is written here on its own, apart from the client's codec,
// so that the two check each other.

#include "quillon_ws_testing/test_ca.hpp"

#include <quillon_base/bytes.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillon_ws_testing {

/// One frame as the server read it, unmasked.
struct ServerFrame {
    bool fin = true;
    std::uint8_t opcode = 0;
    bool masked = false;
    quillon::Bytes payload;

    std::string text() const { return std::string(payload.begin(), payload.end()); }
};

/// Longest any single server-side wait lasts.
inline constexpr std::chrono::milliseconds DEFAULT_SERVER_WAIT{5000};

/// The server's side of one accepted connection.
class ServerConnection {
public:
    ServerConnection(int fd, void* ssl, const std::atomic<bool>& stopping);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    /// Reads the upgrade request's head (through its empty line); nothing at the end of the
    /// stream or after `wait`.
    std::optional<std::string> read_request(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    /// The value of a header of the last request read (case-insensitive name), or empty.
    std::string request_header(std::string_view name) const;
    /// The request line of the last request read ("GET / HTTP/1.1").
    std::string request_line() const;
    /// Answers the last request with 101 and the right accept value.
    void accept_upgrade();
    /// Reads the request and accepts it; false when no request came.
    bool handshake();

    /// Writes raw bytes.
    void send_raw(std::span<const std::uint8_t> bytes);
    void send_raw(std::string_view text);
    /// Writes one frame; unmasked unless `mask`.
    void send_frame(std::uint8_t opcode, std::span<const std::uint8_t> payload, bool fin = true, bool mask = false,
                    std::uint8_t rsv = 0);
    void send_text(std::string_view text, bool fin = true);
    void send_binary(std::span<const std::uint8_t> bytes);
    void send_ping(std::string_view payload);
    /// A close frame: with a code (and reason) or empty.
    void send_close(std::optional<std::uint16_t> code = std::nullopt, std::string_view reason = {});

    /// The next frame; nothing at the end of the stream, on a malformed frame, or after `wait`.
    std::optional<ServerFrame> read_frame(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    /// True when the client ends the stream within `wait` (frames before it are dropped).
    bool wait_for_end(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    /// Closes the TCP connection.
    void close_socket();

    /// The server name the client asked for by SNI (TLS), empty when none.
    std::string server_name() const;

private:
    /// Fills the buffer with at least `size` bytes; false at the end, on timeout or stop.
    bool fill(std::size_t size, std::chrono::steady_clock::time_point deadline);
    std::size_t read_some(std::uint8_t* out, std::size_t size, std::chrono::steady_clock::time_point deadline,
                          bool* ended);

    int fd_;
    void* ssl_;
    const std::atomic<bool>& stopping_;
    quillon::Bytes buffer_;
    std::string request_;
    std::mutex write_mutex_;
};

/// What a server does with each connection.
using ConnectionHandler = std::function<void(ServerConnection&)>;

/// Handshake, then echo every message as a whole (fragments joined), answer pings,
/// answer a close frame with the same code and end the stream.
void echo_handler(ServerConnection& connection);

class LoopbackServer {
public:
    /// Listens on 127.0.0.1 at a free port; TLS with `certificates` when given.
    explicit LoopbackServer(ConnectionHandler handler, const TestCertificates* certificates = nullptr);
    /// Stops accepting, ends open connections and joins every thread.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    /// "ws://127.0.0.1:PORT{path}", or "wss://" for a TLS server; `host` replaces the address.
    std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;
    /// Connections accepted so far.
    std::size_t accepted() const { return accepted_.load(); }
    /// Waits until `count` connections were accepted; false after `wait`.
    bool wait_for_accepted(std::size_t count, std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT) const;

private:
    void accept_loop();

    ConnectionHandler handler_;
    void* context_ = nullptr;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::mutex mutex_;
    std::vector<int> open_fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace quillon_ws_testing
