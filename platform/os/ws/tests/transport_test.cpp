#include "quillon_ws/transport.hpp"

#include <quillon_base/bytes.hpp>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

namespace {

using quillon_ws::Socket;

struct Pair {
    Socket ours;
    Socket theirs;
};

Pair socket_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    return {Socket(fds[0]), Socket(fds[1])};
}

TEST(Transport, PlainReadsWouldBlockThenDataThenTheEnd) {
    auto [ours, theirs] = socket_pair();
    const int peer = theirs.fd();
    auto transport = quillon_ws::make_plain_transport(std::move(ours));
    EXPECT_EQ(transport->handshake().value(), true);
    std::array<std::uint8_t, 16> buffer{};
    auto nothing = transport->read(buffer);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->size, 0u);
    EXPECT_FALSE(nothing->eof);

    ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
    auto got = transport->read(buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size, 3u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "abc");

    const std::string text = "xyz";
    ASSERT_EQ(transport->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).value(), 3u);
    char echoed[3];
    EXPECT_EQ(::recv(peer, echoed, 3, 0), 3);

    theirs = Socket();  // the peer goes away
    auto end = transport->read(buffer);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->eof);
}

TEST(Transport, WritingToAPeerThatLeftIsAnErrorNotASignal) {
    auto [ours, theirs] = socket_pair();
    auto transport = quillon_ws::make_plain_transport(std::move(ours));
    theirs = Socket();
    const std::uint8_t byte = 1;
    auto written = transport->write(std::span(&byte, 1));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().os_error, EPIPE);
}

TEST(Transport, AFullSocketTakesNothingMore) {
    auto [ours, theirs] = socket_pair();
    auto transport = quillon_ws::make_plain_transport(std::move(ours));
    const quillon::Bytes chunk(1 << 16, 0x55);
    std::size_t total = 0;
    while (true) {
        auto written = transport->write(chunk);
        ASSERT_TRUE(written);
        if (*written == 0) break;
        total += *written;
        ASSERT_LT(total, std::size_t{1} << 30);
    }
    EXPECT_GT(total, 0u);
}

TEST(Transport, TlsNeedsAServerName) {
    auto [ours, theirs] = socket_pair();
    auto transport = quillon_ws::make_tls_transport(std::move(ours), "", quillon_ws::HostKind::Name);
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error().text, "URL error: URL contains empty host name");
}

}  // namespace
