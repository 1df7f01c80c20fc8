/*
 * Exercises name resolution and connecting with real TCP sockets on the loopback interface.
 * `Listener` provides a port that accepts, `closed_port` one that refuses, and `loopback` turns
 * either into the `SocketAddress` the connect functions take. The timing tests use deadlines on
 * the monotonic clock, and nothing here ever calls `accept`, as the kernel completes handshakes
 * for a listening socket by itself.
 */
#include "quillon_ws/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

using quillon::MonotonicClock;
using quillon_ws::HostKind;
using quillon_ws::Socket;
using quillon_ws::SocketAddress;

/// A listening socket on 127.0.0.1 at a free port.
struct Listener {
    Socket socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::uint16_t port = 0;

    explicit Listener(int backlog = 16) {
        // Zero-initialising leaves the port at 0, which asks the kernel to pick a free one.
        // `getsockname` then reads back the choice, in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket.fd(), backlog), 0);
        socklen_t size = sizeof address;
        getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
};

/// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port() {
    Listener listener;
    return listener.port;  // closed when the listener goes
}

SocketAddress loopback(std::uint16_t port) {
    auto addresses = quillon_ws::resolve_host("127.0.0.1", HostKind::Ipv4, port);
    EXPECT_TRUE(addresses && addresses->size() == 1);
    return addresses->front();
}

TEST(Socket, LiteralAddressesNeedNoResolver) {
    const auto v4 = quillon_ws::resolve_host("127.0.0.1", HostKind::Ipv4, 443);
    ASSERT_TRUE(v4);
    ASSERT_EQ(v4->size(), 1u);
    EXPECT_EQ(v4->front().text(), "127.0.0.1:443");
    const auto v6 = quillon_ws::resolve_host("::1", HostKind::Ipv6, 9443);
    ASSERT_TRUE(v6);
    ASSERT_EQ(v6->size(), 1u);
    EXPECT_EQ(v6->front().text(), "[::1]:9443");
    // How many addresses "localhost" has depends on the machine (IPv4, IPv6 or both), so the test
    // asks just for a non-empty list.
    const auto named = quillon_ws::resolve_host("localhost", HostKind::Name, 80);
    ASSERT_TRUE(named) << named.error().text;
    EXPECT_FALSE(named->empty());
}

TEST(Socket, ConnectsToTheFirstAddressThatAccepts) {
    Listener listener;
    // The refusing address comes first, so success proves that the attempt moved on to the second.
    const std::vector<SocketAddress> addresses = {loopback(closed_port()), loopback(listener.port)};
    auto socket = quillon_ws::connect_first(addresses, MonotonicClock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(socket) << socket.error().text;
    EXPECT_TRUE(socket->valid());
    EXPECT_TRUE(quillon_ws::set_nodelay(*socket));
    EXPECT_TRUE(quillon_ws::set_nonblocking(*socket, true));
}

TEST(Socket, TheLastErrorWinsAndASpentBudgetIsATimeout) {
    const std::vector<SocketAddress> refused = {loopback(closed_port()), loopback(closed_port())};
    auto failed = quillon_ws::connect_first(refused, MonotonicClock::now() + std::chrono::seconds(5));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().os_error, ECONNREFUSED);

    // The deadline passed 1 ms ago. The result must be a timeout, although these addresses
    // answered with a refusal just above.
    auto late = quillon_ws::connect_first(refused, MonotonicClock::now() - std::chrono::milliseconds(1));
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().is_timeout());
}

TEST(Socket, AConnectThatNeverCompletesTimesOut) {
    // A listener that never accepts, with its queue filled: further handshakes get no answer.
    Listener listener(0);
    // Holds the filler sockets open until the test ends, so that their connections keep occupying
    // the queue during the timed attempt.
    std::vector<Socket> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, because once the queue is full a blocking `connect` would hang in this
        // loop. Its result is ignored, as a connection still in progress is expected.
        Socket filler(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const SocketAddress address = loopback(listener.port);
        ::connect(filler.fd(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
        fillers.push_back(std::move(filler));
    }
    const auto start = MonotonicClock::now();
    auto socket = quillon_ws::connect_socket(loopback(listener.port), std::chrono::milliseconds(200));
    ASSERT_FALSE(socket);
    EXPECT_TRUE(socket.error().is_timeout()) << socket.error().text;
    // Checks that the call really waited instead of failing at once. The bound is 10 ms under the
    // 200 ms timeout to leave room for timer rounding.
    EXPECT_GE(MonotonicClock::now() - start, std::chrono::milliseconds(190));
}

}  // namespace
