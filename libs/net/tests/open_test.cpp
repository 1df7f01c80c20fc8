#include "open.hpp"

#include "net_support.hpp"

#include <quillon_ws/base64.hpp>
#include <quillon_ws_testing/loopback_server.hpp>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace quillon::ws;
using namespace std::chrono_literals;
using quillon_net_tests::events_until;
using quillon_net_tests::events_until_end;
using quillon_net_tests::is_opened;
using quillon_ws_testing::LoopbackServer;
using quillon_ws_testing::ServerConnection;

using quillon_net_tests::small_pool;

TEST(Open, TheSchemeDecidesBeforeAnythingStarts) {
    const struct {
        std::string url;
        bool allow_plain;
        std::optional<std::string> error;
    } cases[] = {
        {"wss://example.com", false, {}},
        {"ws://example.com", true, {}},
        {"ws://example.com", false, "plain ws:// is not allowed (use wss:// or set allow_plain_ws)"},
        {"WSS://example.com", true, "unsupported scheme WSS://"},
        {"http://example.com", true, "unsupported scheme http://"},
        {"://example.com", true, "unsupported scheme ://"},
        {"example.com", true, "missing scheme"},
        {"wss:/example.com", true, "missing scheme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto checked = check_ws_scheme(c.url, c.allow_plain);
        if (c.error) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), *c.error);
        } else {
            EXPECT_TRUE(checked);
        }
    }
}

TEST(Open, RefusedUrlsStartNoWorker) {
    quillon_tasks::TaskPool pool = small_pool();
    const std::pair<std::string, std::string> cases[] = {
        {"ws://h/", "plain ws:// is not allowed (use wss:// or set allow_plain_ws)"},
        {"wss:///x", "URL error: No host name in the URL"},
        {"wss://me@/x", "URL error: URL contains empty host name"},
        {"wss://h:123456/", "HTTP format error: invalid port"},
        {"wss://h/a b", "HTTP format error: invalid uri character"},
    };
    for (const auto& [url, text] : cases) {
        const auto handle = open_ws_connection(url, WsLinkConfig{}, pool);
        ASSERT_FALSE(handle) << url;
        EXPECT_EQ(handle.error(), text);
    }
}

TEST(Open, EveryOpeningSendsItsOwnKeyAndTheHostAsWritten) {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> seen;  // key, host
    LoopbackServer server([&](ServerConnection& connection) {
        // The handler returns without accepting the upgrade, so both openings end soon after their
        // request was recorded.
        if (!connection.read_request()) return;
        std::lock_guard lock(mutex);
        seen.emplace_back(connection.request_header("Sec-WebSocket-Key"), connection.request_header("Host"));
    });
    quillon_tasks::TaskPool pool = small_pool();
    const WsLinkConfig config{.allow_plain_ws = true};
    auto first = open_ws_connection(server.url(""), config, pool);
    auto second = open_ws_connection(server.url(""), config, pool);
    ASSERT_TRUE(first && second);
    events_until_end(*first);
    events_until_end(*second);
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].first, seen[1].first);
    for (const auto& [key, host] : seen) {
        // Sixteen random bytes make six base64 groups of four characters, padding included: 24.
        EXPECT_EQ(key.size(), 24u);
        EXPECT_EQ(quillon_ws::base64_decode(key)->size(), 16u);
        EXPECT_EQ(host, "127.0.0.1:" + std::to_string(server.port()));
    }
}

TEST(Open, ARendezvousChannelTakesMessagesWhileTheWorkerWaits) {
    LoopbackServer server(quillon_ws_testing::echo_handler);
    quillon_tasks::TaskPool pool = small_pool();
    auto handle = open_ws_connection(server.url(), WsLinkConfig{.command_capacity = 0, .allow_plain_ws = true}, pool);
    ASSERT_TRUE(handle);
    ASSERT_FALSE(events_until(*handle, is_opened).empty());
    // The worker takes a message only while it waits for one; in between sends are full.
    const auto deadline = quillon::MonotonicClock::now() + 10s;
    while (quillon::MonotonicClock::now() < deadline) {
        auto sent = send_ws_message(*handle, WsMessage::text("through"));
        if (sent) break;
        // QueueFull is the one refusal to retry; another error fails the test at once.
        ASSERT_EQ(sent.error(), WsError{WsError::QueueFull{}});
    }
    // Index 3 is the Message alternative of the event.
    const auto events = events_until(*handle, [](const WsEvent& e) { return e.value.index() == 3; });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (WsEvent{WsEvent::Message{WsMessage::text("through")}}));
}

}  // namespace
