// The hub's pump over fake connections (order, tagging, clearing, vanished workers), and
// whole links against loopback servers through the world's system: echo, reconnects
// with their delays, TLS.
#include "quillon_net/hub.hpp"

#include "net_support.hpp"

#include <quillon_core/time.hpp>
#include <quillon_ecs/ecs.hpp>
#include <quillon_ws/tls.hpp>
#include <quillon_ws_testing/loopback_server.hpp>
#include <quillon_ws_testing/test_ca.hpp>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace quillon::ws;
using namespace std::chrono_literals;
using quillon_core::Duration;
using quillon_net_tests::closed_event;
using quillon_net_tests::FakeConnection;
using quillon_net_tests::opened;
using quillon_net_tests::text_event;
using quillon_ws_testing::LoopbackServer;
using quillon_ws_testing::ServerConnection;

WsHub small_hub(WsLinkConfig defaults = {}) { return WsHub::with_own_pool(4, std::move(defaults)); }

TEST(Hub, APumpCollectsEachConnectionsEventsInOrderUnderItsId) {
    WsHub hub = small_hub();
    FakeConnection first;
    FakeConnection second;
    hub.add_connection(7, first.take_handle());
    hub.add_connection(9, second.take_handle());
    first.push(opened());
    second.push(opened());
    first.push(text_event("a"));
    first.push(text_event("b"));
    first.push(closed_event(1000, "done"));
    pump_ws_hub(hub, Duration());
    const std::vector<std::pair<std::uint64_t, WsEvent>> expected = {
        {7, opened()}, {7, text_event("a")}, {7, text_event("b")}, {7, closed_event(1000, "done")}, {9, opened()}};
    ASSERT_EQ(hub.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(hub.events[i].id, expected[i].first) << i;
        EXPECT_EQ(hub.events[i].event, expected[i].second) << i;
    }
    // A quiet frame empties the lists; a closed connection stays listed and says nothing more.
    first.worker.reset();
    pump_ws_hub(hub, Duration());
    EXPECT_TRUE(hub.events.empty());
    EXPECT_TRUE(hub.link_events.empty());
    EXPECT_EQ(hub.connections.size(), 2u);
}

TEST(Hub, AVanishedWorkerShowsOnceInThePumpAfterTheOneThatFoundIt) {
    WsHub hub = small_hub();
    FakeConnection connection;
    hub.add_connection(3, connection.take_handle());
    connection.push(opened());
    connection.worker.reset();
    pump_ws_hub(hub, Duration());
    ASSERT_EQ(hub.events.size(), 1u);
    EXPECT_EQ(hub.events[0].event, opened());
    pump_ws_hub(hub, Duration());
    ASSERT_EQ(hub.events.size(), 1u);
    EXPECT_EQ(hub.events[0].event,
              (WsEvent{WsFailed{WsError{WsError::Connection{"connection worker stopped unexpectedly"}}}}));
    pump_ws_hub(hub, Duration());
    EXPECT_TRUE(hub.events.empty());
}

TEST(Hub, LinkEventsAreCopiesInLinkOrder) {
    WsHub hub = small_hub();
    FakeConnection first;
    FakeConnection second;
    WsLink a("wss://a/", {}, hub.task_pool);
    a.connection.emplace(first.take_handle());
    WsLink b("wss://b/", {}, hub.task_pool);
    b.connection.emplace(second.take_handle());
    hub.links.push_back({1, std::move(a)});
    hub.links.push_back({2, std::move(b)});
    second.push(opened());
    first.push(opened());
    first.push(text_event("from a"));
    second.push(text_event("from b"));
    pump_ws_hub(hub, Duration::from_secs(1));
    std::vector<std::uint64_t> ids;
    for (const auto& entry : hub.link_events) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 1, 2, 2}));
    EXPECT_EQ(hub.link_events[1].event, hub.link(1)->frame_events[1]);
    EXPECT_EQ(hub.link_events[3].event, hub.link(2)->frame_events[1]);
    EXPECT_EQ(hub.link_events[3].event, (WsLinkEvent{WsLinkEvent::Message{WsMessage::text("from b")}}));
    pump_ws_hub(hub, Duration::from_secs(2));
    EXPECT_TRUE(hub.link_events.empty());
    EXPECT_TRUE(hub.link(1)->frame_events.empty());
}

TEST(Hub, ConnectionsAndLinksAreFoundAndRemovedById) {
    WsHub hub = small_hub();
    FakeConnection connection;
    hub.add_connection(5, connection.take_handle());
    EXPECT_EQ(hub.send(6, WsMessage::text("x")).error(), WsError{WsError::NotConnected{}});
    EXPECT_EQ(hub.send(5, WsMessage::text("x")).error(), WsError{WsError::NotConnected{}});  // not open yet
    connection.push(opened());
    EXPECT_TRUE(hub.send(5, WsMessage::text("x")));
    // Text that is not UTF-8 is not sent, and the connection stays open.
    EXPECT_EQ(to_string(hub.send(5, WsMessage::text("\xC3")).error()),
              "message not sent: invalid UTF-8 in a text message to send: incomplete utf-8 byte sequence from index 0");
    EXPECT_FALSE(connection.shared->close_requested.load());
    EXPECT_EQ(connection.sent(), (std::vector<WsMessage>{WsMessage::text("x")}));
    EXPECT_EQ(hub.remove_connection(5), 1u);
    EXPECT_TRUE(connection.shared->close_requested.load());

    EXPECT_EQ(hub.open_connection(8, "ftp://example.com").error(),
              WsError{WsError::InvalidUrl{"unsupported scheme ftp://"}});
    EXPECT_TRUE(hub.connections.empty());
    WsLink& link = hub.open_link(4, "wss:///nothing");
    EXPECT_EQ(link.status, (WsStatus{WsFailed{WsError{WsError::InvalidUrl{"URL error: No host name in the URL"}}}}));
    EXPECT_EQ(hub.link(4), &link);
    EXPECT_EQ(hub.link(5), nullptr);
    EXPECT_EQ(hub.remove_link(4), 1u);
    EXPECT_TRUE(hub.links.empty());
}

/// Runs the world's pump like frames do, with `FrameTime` following the real clock, until
/// `done` holds for the hub or `wait` passes.
template <typename Done>
bool run_frames(quillon_ecs::World& world, Done done, std::chrono::milliseconds wait = 10'000ms) {
    const auto start = quillon::MonotonicClock::now();
    while (quillon::MonotonicClock::now() - start < wait) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(quillon::MonotonicClock::now() - start);
        world.resource_mut<quillon_core::time::FrameTime>().elapsed =
            Duration::from_nanos(static_cast<std::uint64_t>(elapsed.count()));
        pump_ws_hub(world);
        if (done(world.resource_mut<WsHub>())) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

bool link_event_is(const WsHub& hub, const WsLinkEvent& wanted) {
    for (const auto& entry : hub.link_events) {
        if (entry.event == wanted) return true;
    }
    return false;
}

TEST(Hub, WithoutAHubTheSystemDoesNothing) {
    quillon_ecs::World world;
    world.insert_resource(quillon_core::time::FrameTime{});
    pump_ws_hub(world);
    EXPECT_FALSE(world.contains_resource<WsHub>());
}

TEST(Hub, ALinkEchoesAndReconnectsAfterItsDelay) {
    std::atomic<int> served{0};
    LoopbackServer server([&](ServerConnection& connection) {
        // The first connection is dropped by the server after one echo; later ones stay.
        if (served.fetch_add(1) == 0) {
            connection.handshake();
            if (auto frame = connection.read_frame()) connection.send_frame(frame->opcode, frame->payload);
            connection.send_close(1012, "restarting");
            connection.wait_for_end(1000ms);
            return;
        }
        quillon_ws_testing::echo_handler(connection);
    });
    quillon_ecs::World world;
    world.insert_resource(quillon_core::time::FrameTime{});
    const WsLinkConfig config{
        .reconnect = {.base_delay = Duration::from_millis(50), .max_delay = Duration::from_millis(200)},
        .allow_plain_ws = true};
    world.insert_resource(small_hub(config));
    WsLink& link = world.resource_mut<WsHub>().open_link(1, server.url("/live"));
    ASSERT_TRUE(queue_link_message(link, WsMessage::text("first")));

    const WsLinkEvent open{WsLinkEvent::StatusChanged{WsStatus{WsStatus::Open{}}}};
    const WsLinkEvent echo{WsLinkEvent::Message{WsMessage::text("first")}};
    std::vector<WsLinkEvent> seen;
    const auto record = [&](WsHub& hub) {
        for (const auto& entry : hub.link_events) seen.push_back(entry.event);
        return false;
    };
    run_frames(world, [&](WsHub& hub) {
        record(hub);
        return link_event_is(hub, WsLinkEvent{WsLinkEvent::StatusChanged{WsStatus{WsStatus::Reconnecting{1}}}});
    });
    ASSERT_TRUE(run_frames(world, [&](WsHub& hub) {
        record(hub);
        return link_event_is(hub, open);
    }));
    EXPECT_EQ(seen, (std::vector<WsLinkEvent>{
                        open,
                        echo,
                        {WsLinkEvent::Disconnected{{WsClosed{1012, "restarting"}}}},
                        {WsLinkEvent::StatusChanged{WsStatus{WsStatus::Reconnecting{1}}}},
                        open,
                    }));
    const WsLink& relinked = *world.resource_mut<WsHub>().link(1);
    EXPECT_EQ(relinked.attempts, 0u);
    EXPECT_EQ(served.load(), 2);

    ASSERT_TRUE(queue_link_message(*world.resource_mut<WsHub>().link(1), WsMessage::text("again")));
    EXPECT_TRUE(run_frames(world, [](WsHub& hub) {
        return link_event_is(hub, WsLinkEvent{WsLinkEvent::Message{WsMessage::text("again")}});
    }));
}

TEST(Hub, PlainConnectionsOverTlsThroughTheWorld) {
    const auto certificates = quillon_ws_testing::make_test_certificates();
    ASSERT_TRUE(quillon_ws::trust_extra_root_for_tests(certificates.ca_pem));
    LoopbackServer server(quillon_ws_testing::echo_handler, &certificates);
    quillon_ecs::World world;
    world.insert_resource(quillon_core::time::FrameTime{});
    world.insert_resource(small_hub());
    ASSERT_TRUE(world.resource_mut<WsHub>().open_connection(42, server.url()));
    ASSERT_TRUE(run_frames(world, [](WsHub& hub) { return !hub.events.empty() && hub.events[0].event == opened(); }));
    ASSERT_TRUE(world.resource_mut<WsHub>().send(42, WsMessage::binary(quillon::Bytes(1024, 9))));
    EXPECT_TRUE(run_frames(world, [](WsHub& hub) {
        return !hub.events.empty() &&
               hub.events[0].event == WsEvent{WsEvent::Message{WsMessage::binary(quillon::Bytes(1024, 9))}} &&
               hub.events[0].id == 42;
    }));
    quillon_ws::clear_extra_roots_for_tests();
}

}  // namespace
