#pragma once
// TCP sockets for the client: resolving a host, connecting within a deadline, the socket
// options a WebSocket connection wants, and waiting until a socket is ready.

#include "quillon_ws/error.hpp"
#include "quillon_ws/url.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_base/expected.hpp>

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillon_ws {

/// An owned socket descriptor, closed when dropped.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// One address to connect to.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    /// "127.0.0.1:9443" or "[::1]:9443".
    std::string text() const;
};

/// The addresses of `host` at `port`: a literal IPv4 or IPv6 address is used as it is,
/// a name is asked of the system resolver (a `Resolve` error with the resolver's text;
/// an empty answer is an empty list).
quillon::Expected<std::vector<SocketAddress>, Error> resolve_host(const std::string& host, HostKind kind,
                                                                  std::uint16_t port);

/// Connects a close-on-exec stream socket to `address`, waiting at most `timeout` (whole
/// milliseconds, at least 1); the socket is blocking again on success. A wait that runs
/// out is the `Io` error ETIMEDOUT.
quillon::Expected<Socket, Error> connect_socket(const SocketAddress& address, std::chrono::nanoseconds timeout);

/// Tries `addresses` in order until one connects, each with the time left before
/// `deadline`. With no time left before an address the result is ETIMEDOUT, whatever
/// earlier addresses failed with; when all fail, the last address's error.
quillon::Expected<Socket, Error> connect_first(const std::vector<SocketAddress>& addresses,
                                               quillon::MonotonicClock::time_point deadline);

/// Switches `socket` between non-blocking and blocking mode.
quillon::Expected<void, Error> set_nonblocking(const Socket& socket, bool nonblocking);
/// Turns Nagle's delay off.
quillon::Expected<void, Error> set_nodelay(const Socket& socket);

/// Waits at most `timeout` until `fd` is readable, or writable too when `want_write`.
void wait_for_socket(int fd, bool want_write, std::chrono::milliseconds timeout);

}  // namespace quillon_ws
