/*
 * Opens TCP connections through the POSIX socket calls. resolve_host turns a host into a list of
 * addresses, connect_first tries them in order under one deadline, and connect_socket makes a
 * single attempt whose wait can be timed. A connected socket is handed out in blocking mode; the
 * small helpers then change its options or wait on it.
 */
#include "quillon_ws/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace quillon_ws {

// The descriptor held so far is closed before the new one is taken. The source is left at -1, so
// its destructor closes nothing.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SocketAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer);
        return fmt::format("{}:{}", buffer, ntohs(v4->sin_port));
    }
    // Every family but AF_INET is read as IPv6; resolve_host yields no others. The brackets keep
    // the port apart from the colons of the address.
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
    return fmt::format("[{}]:{}", buffer, ntohs(v6->sin6_port));
}

// An address literal is parsed directly and needs no lookup. If inet_pton refuses it, the text
// goes on to getaddrinfo like a name.
quillon::Expected<std::vector<SocketAddress>, Error> resolve_host(const std::string& host, HostKind kind,
                                                                  std::uint16_t port) {
    std::vector<SocketAddress> addresses;
    if (kind == HostKind::Ipv4) {
        SocketAddress address;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
            address.length = sizeof(sockaddr_in);
            addresses.push_back(address);
            return addresses;
        }
    } else if (kind == HostKind::Ipv6) {
        SocketAddress address;
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
            address.length = sizeof(sockaddr_in6);
            addresses.push_back(address);
            return addresses;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo could list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        // EAI_SYSTEM means that the real cause is in errno.
        const std::string text = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
        return quillon::unexpected(
            Error::make(ErrorKind::Resolve, fmt::format("failed to resolve {}: {}", host, text)));
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // Other families are skipped, so the list can come out empty; connect_first reports that
        // case.
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        SocketAddress address;
        // The address is copied because freeaddrinfo releases the list below.
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

quillon::Expected<Socket, Error> connect_socket(const SocketAddress& address, std::chrono::nanoseconds timeout) {
    Socket socket(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return quillon::unexpected(Error::io(errno));
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        // EINPROGRESS means that the connection is still being set up; any other error is final.
        if (errno != EINPROGRESS) return quillon::unexpected(Error::io(errno));
        const auto deadline = quillon::MonotonicClock::now() + timeout;
        while (true) {
            // Rounded up and kept at 1 or more, so that 0.3 ms left waits 1 ms instead of not at
            // all.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - quillon::MonotonicClock::now());
            const auto wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, INT_MAX));
            pollfd entry{socket.fd(), POLLOUT, 0};
            const int ready = ::poll(&entry, 1, wait_ms);
            // The time left is worked out again after a signal, so interruptions do not restart
            // the full timeout.
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return quillon::unexpected(Error::io(errno));
            if (ready == 0) return quillon::unexpected(Error::io(ETIMEDOUT));
            break;
        }
        // A socket also becomes ready when the connection failed, so SO_ERROR has to tell how the
        // attempt ended.
        int pending = 0;
        socklen_t size = sizeof pending;
        if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
            return quillon::unexpected(Error::io(errno));
        }
        if (pending != 0) return quillon::unexpected(Error::io(pending));
    }
    if (auto blocking = set_nonblocking(socket, false); !blocking) return quillon::unexpected(blocking.error());
    return socket;
}

quillon::Expected<Socket, Error> connect_first(const std::vector<SocketAddress>& addresses,
                                               quillon::MonotonicClock::time_point deadline) {
    std::optional<Error> last;
    for (const SocketAddress& address : addresses) {
        const auto now = quillon::MonotonicClock::now();
        if (now >= deadline) return quillon::unexpected(Error::io(ETIMEDOUT));
        // Each attempt gets all the time that is left: if 10 s are allowed and the first address
        // fails after 2 s, the second gets 8 s.
        auto connected = connect_socket(address, deadline - now);
        if (connected) return connected;
        last = std::move(connected).error();
    }
    // No stored error here means that the list was empty.
    if (!last) return quillon::unexpected(Error::make(ErrorKind::Resolve, "no address to connect to"));
    return quillon::unexpected(std::move(*last));
}

quillon::Expected<void, Error> set_nonblocking(const Socket& socket, bool nonblocking) {
    const int flags = fcntl(socket.fd(), F_GETFL);
    if (flags < 0) return quillon::unexpected(Error::io(errno));
    // Only the one flag changes; the others are written back as they were read.
    const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(socket.fd(), F_SETFL, wanted) != 0) return quillon::unexpected(Error::io(errno));
    return {};
}

quillon::Expected<void, Error> set_nodelay(const Socket& socket) {
    // Turns off Nagle's algorithm, so small frames are not held back to be joined with later data.
    const int on = 1;
    if (setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        return quillon::unexpected(Error::io(errno));
    }
    return {};
}

// Readiness, timeout and failure all look the same to the caller, who has to try the read or write
// to find out.
void wait_for_socket(int fd, bool want_write, std::chrono::milliseconds timeout) {
    // A negative timeout would make poll wait without end, so it is raised to 0.
    pollfd entry{fd, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
    (void)::poll(&entry, 1, static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 0, INT_MAX)));
}

}  // namespace quillon_ws
