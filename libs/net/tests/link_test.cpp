// Managed links, driven through connections whose worker side is the test: statuses,
// reconnect delays and limits, the heartbeat, the outbox.
#include "quillon_net/link.hpp"

#include "net_support.hpp"

#include <quillon_test/log_capture.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quillon::ws;
using quillon_core::Duration;
using quillon_net_tests::closed_event;
using quillon_net_tests::failed_event;
using quillon_net_tests::FakeConnection;
using quillon_net_tests::opened;
using quillon_net_tests::text_event;

Duration ms(std::uint64_t millis) { return Duration::from_millis(millis); }
Duration secs(std::uint64_t seconds) { return Duration::from_secs(seconds); }

quillon_tasks::TaskPool& pool() {
    static quillon_tasks::TaskPool shared({.cpu_workers = 1, .io_workers = 2});
    return shared;
}

/// A link on a fake connection, with the status a fresh link has.
struct Fixture {
    FakeConnection connection;
    WsLink link;

    explicit Fixture(WsLinkConfig config = {}, std::string url = "wss://example.com/feed")
        : connection(64, 1000, 8), link(std::move(url), std::move(config), pool()) {
        link.connection.emplace(connection.take_handle());
    }

    std::vector<WsLinkEvent> step(Duration now) {
        step_ws_link(link, now);
        return link.frame_events;
    }
};

WsLinkEvent status_changed(WsStatus status) { return {WsLinkEvent::StatusChanged{std::move(status)}}; }
WsStatus open_status() { return {WsStatus::Open{}}; }
WsStatus reconnecting(std::uint32_t attempt) { return {WsStatus::Reconnecting{attempt}}; }
WsLinkEvent disconnected(WsEvent event) {
    if (auto* closed = std::get_if<WsClosed>(&event.value)) return {WsLinkEvent::Disconnected{{*closed}}};
    return {WsLinkEvent::Disconnected{{std::get<WsFailed>(event.value)}}};
}
WsLinkEvent message(std::string text) { return {WsLinkEvent::Message{WsMessage::text(std::move(text))}}; }
WsLinkEvent dropped(std::uint32_t count) { return {WsLinkEvent::OutgoingDropped{count}}; }

quillon::Bytes heartbeat_with(std::size_t size, std::uint8_t kind, std::uint64_t value) {
    quillon::Bytes bytes = ws_heartbeat_payload(kind, value);
    bytes.resize(size, 0);
    return bytes;
}

TEST(Link, ReconnectDelaysGrowToTheCapWithJitter) {
    const WsReconnectPolicy policy{.base_delay = secs(1), .max_delay = secs(30), .multiplier = 2};
    const double before_jitter[] = {1, 2, 4, 8, 16, 30, 30};
    for (const std::string url : {"wss://a.example/", "wss://b.example/x", "", "ws://127.0.0.1:1/"}) {
        for (std::uint32_t attempt = 1; attempt <= 7; ++attempt) {
            const double delay = reconnect_delay(policy, attempt, url).as_secs_f64();
            const double base = before_jitter[attempt - 1];
            EXPECT_GE(delay, base * 0.75 - 1e-9) << url << " " << attempt;
            EXPECT_LE(delay, std::min(base * 1.2495, 30.0) + 1e-9) << url << " " << attempt;
        }
    }
}

TEST(Link, TheJitterIsAFunctionOfTheUrlAndTheAttempt) {
    const WsReconnectPolicy policy{.base_delay = secs(1), .max_delay = secs(30), .multiplier = 2};
    EXPECT_EQ(reconnect_delay(policy, 1, "abc"), Duration(1, 229'000'000));
    EXPECT_EQ(reconnect_delay(policy, 2, "abc"), Duration(2, 161'000'000));
    EXPECT_EQ(reconnect_delay(policy, 3, "abc"), Duration(4, 112'000'000));
    EXPECT_EQ(reconnect_delay(policy, 1, ""), Duration(1, 135'000'000));
}

TEST(Link, DelaysNeverOverflowAndAMultiplierOfZeroCountsAsOne) {
    const WsReconnectPolicy zero{.base_delay = secs(2), .max_delay = secs(30), .multiplier = 0};
    const WsReconnectPolicy one{.base_delay = secs(2), .max_delay = secs(30), .multiplier = 1};
    for (std::uint32_t attempt : {1u, 2u, 9u, 1000u}) {
        EXPECT_EQ(reconnect_delay(zero, attempt, "u"), reconnect_delay(one, attempt, "u"));
        EXPECT_LE(reconnect_delay(zero, attempt, "u"), Duration(2, 499'000'000));
    }
    // Saturated products: a factor above 1 (h mod 1000 = 958 for "abc") goes past the largest
    // duration and counts as more than the cap; the cap holds before and after the jitter.
    const WsReconnectPolicy huge{.base_delay = Duration::max(), .max_delay = Duration::max(), .multiplier = 1000};
    EXPECT_EQ(reconnect_delay(huge, 1, "abc"), Duration::max());
    EXPECT_GE(reconnect_delay(huge, UINT32_MAX, "u").as_secs_f64(), 0.74 * Duration::max().as_secs_f64());
    const WsReconnectPolicy capped{.base_delay = Duration::max(), .max_delay = secs(30), .multiplier = 7};
    EXPECT_GE(reconnect_delay(capped, 40, "u"), Duration(22, 500'000'000));
    EXPECT_LE(reconnect_delay(capped, 40, "u"), secs(30));
}

TEST(Link, OpeningMakesTheLinkOpenAndFlushesTheOutbox) {
    Fixture f;
    ASSERT_TRUE(queue_link_message(f.link, WsMessage::text("queued early")));
    EXPECT_TRUE(f.step(ms(0)).empty());
    f.connection.push(opened());
    f.connection.push(text_event("welcome"));
    EXPECT_EQ(f.step(ms(16)), (std::vector<WsLinkEvent>{status_changed(open_status()), message("welcome")}));
    EXPECT_EQ(f.connection.sent(), (std::vector<WsMessage>{WsMessage::text("queued early")}));
    EXPECT_TRUE(f.link.outbox.empty());
    // Queued while open: sent at once.
    ASSERT_TRUE(queue_link_message(f.link, WsMessage::text("now")));
    EXPECT_EQ(f.connection.sent(), (std::vector<WsMessage>{WsMessage::text("now")}));
    EXPECT_TRUE(f.step(ms(32)).empty());
}

TEST(Link, TextThatIsNotUtf8IsRefusedAtTheCallNotQueued) {
    Fixture f;
    f.connection.push(opened());
    f.step(ms(0));
    const WsError refused{
        WsError::NotSent{"invalid UTF-8 in a text message to send: incomplete utf-8 byte sequence from index 1"}};
    EXPECT_EQ(queue_link_message(f.link, WsMessage::text("a\xE2\x82")).error(), refused);
    EXPECT_TRUE(f.link.outbox.empty());
    ASSERT_TRUE(queue_link_message(f.link, WsMessage::text("b")));
    EXPECT_EQ(f.connection.sent(), (std::vector<WsMessage>{WsMessage::text("b")}));
    // Refused, not dropped: the caller was told, and the link stays open.
    EXPECT_TRUE(f.step(ms(16)).empty());
    EXPECT_TRUE(f.link.status.is<WsStatus::Open>());
    // Put into the outbox by hand, it can never be sent: dropped and counted.
    f.link.outbox.push_back(WsMessage::text("c\xFF"));
    f.link.outbox.push_back(WsMessage::text("d"));
    flush_link_outbox(f.link);
    EXPECT_EQ(f.connection.sent(), (std::vector<WsMessage>{WsMessage::text("d")}));
    EXPECT_EQ(f.step(ms(32)), (std::vector<WsLinkEvent>{dropped(1)}));
}

TEST(Link, AFullChannelKeepsTheMessageAtTheHeadForTheNextStep) {
    FakeConnection connection(64, 1000, 2);
    WsLink link("wss://h/", {}, pool());
    link.connection.emplace(connection.take_handle());
    for (const char* text : {"1", "2", "3"}) ASSERT_TRUE(queue_link_message(link, WsMessage::text(text)));
    connection.push(opened());
    step_ws_link(link, ms(0));
    EXPECT_EQ(connection.sent(), (std::vector<WsMessage>{WsMessage::text("1"), WsMessage::text("2")}));
    ASSERT_EQ(link.outbox.size(), 1u);
    step_ws_link(link, ms(16));
    EXPECT_EQ(connection.sent(), (std::vector<WsMessage>{WsMessage::text("3")}));
}

TEST(Link, AMessageTooLargeToEverSendIsDroppedAndReportedNotLeftBlockingTheQueue) {
    FakeConnection connection(64, 10, 8);
    WsLink link("wss://h/", {}, pool());
    link.connection.emplace(connection.take_handle());
    ASSERT_TRUE(queue_link_message(link, WsMessage::text("small")));
    ASSERT_TRUE(queue_link_message(link, WsMessage::binary(quillon::Bytes(11, 1))));
    ASSERT_TRUE(queue_link_message(link, WsMessage::text("after")));
    connection.push(opened());
    step_ws_link(link, ms(0));
    EXPECT_EQ(link.frame_events, (std::vector<WsLinkEvent>{status_changed(open_status()), dropped(1)}));
    EXPECT_EQ(connection.sent(), (std::vector<WsMessage>{WsMessage::text("small"), WsMessage::text("after")}));
    EXPECT_TRUE(link.outbox.empty());
}

TEST(Link, LostConnectionsReconnectWithTheNextAttempt) {
    Fixture f({.reconnect = {.base_delay = secs(1), .max_delay = secs(30), .multiplier = 2}, .allow_plain_ws = true},
              "ws://127.0.0.1:1/");
    f.connection.push(opened());
    f.step(ms(0));
    f.connection.push(closed_event(1011, "restart"));
    EXPECT_EQ(f.step(secs(10)),
              (std::vector<WsLinkEvent>{disconnected(closed_event(1011, "restart")), status_changed(reconnecting(1))}));
    EXPECT_FALSE(f.link.connection);
    EXPECT_EQ(f.link.attempts, 1u);
    const Duration due = secs(10).saturating_add(reconnect_delay(f.link.config.reconnect, 1, f.link.url));
    EXPECT_EQ(f.link.reconnect_at, due);
    // Not yet due: nothing happens; once due, a new connection is opened and the status stays.
    f.step(due.saturating_sub(ms(1)));
    EXPECT_FALSE(f.link.connection);
    EXPECT_TRUE(f.step(due).empty());
    EXPECT_TRUE(f.link.connection);
    EXPECT_EQ(f.link.status, reconnecting(1));
}

TEST(Link, UpToZeroAttemptsEndsAtTheFirstLoss) {
    Fixture f({.reconnect = {.mode = WsReconnectPolicy::Mode::UpTo, .max_attempts = 0}});
    f.connection.push(opened());
    f.step(ms(0));
    f.connection.push(failed_event(WsError{WsError::Connection{"reset"}}));
    const WsFailed reason{WsError{WsError::Connection{"reset"}}};
    EXPECT_EQ(f.step(ms(5)),
              (std::vector<WsLinkEvent>{disconnected(failed_event(reason.error)), status_changed(WsStatus{reason})}));
    EXPECT_FALSE(f.link.reconnect_at);
    // A final link stays where it is.
    EXPECT_TRUE(f.step(secs(100)).empty());
    EXPECT_FALSE(f.link.connection);
}

TEST(Link, UpToThreeCountsLossesSinceTheLastOpen) {
    const WsLinkConfig config{.reconnect = {.mode = WsReconnectPolicy::Mode::UpTo, .max_attempts = 3}};
    WsLink link("wss://h/", config, pool());
    const WsDisconnect lost{WsClosed{std::nullopt, {}}};
    for (std::uint32_t n = 1; n <= 3; ++n) {
        handle_link_disconnect(link, lost, ms(0));
        EXPECT_EQ(link.status, reconnecting(n));
    }
    // An open connection in between starts the count again.
    FakeConnection connection;
    link.connection.emplace(connection.take_handle());
    connection.push(opened());
    step_ws_link(link, ms(0));
    EXPECT_EQ(link.attempts, 0u);
    for (std::uint32_t n = 1; n <= 3; ++n) handle_link_disconnect(link, lost, ms(0));
    EXPECT_EQ(link.status, reconnecting(3));
    handle_link_disconnect(link, lost, ms(0));
    EXPECT_EQ(link.status, (WsStatus{WsClosed{std::nullopt, {}}}));
}

TEST(Link, StatusChangesAreRaisedOnlyForRealChanges) {
    WsLink link("wss://h/", {}, pool());
    set_link_status(link, reconnecting(3));
    set_link_status(link, reconnecting(3));
    set_link_status(link, reconnecting(4));
    set_link_status(link, WsStatus{WsFailed{WsError{WsError::Connection{"a"}}}});
    set_link_status(link, WsStatus{WsFailed{WsError{WsError::Connection{"a"}}}});
    set_link_status(link, WsStatus{WsFailed{WsError{WsError::Connection{"b"}}}});
    set_link_status(link, WsStatus{WsFailed{WsError{WsError::TimedOut{}}}});
    set_link_status(link, WsStatus{WsFailed{WsError{WsError::TimedOut{}}}});
    set_link_status(link, WsStatus{WsClosed{1000, "x"}});
    set_link_status(link, WsStatus{WsClosed{1000, "x"}});
    set_link_status(link, WsStatus{WsClosed{std::nullopt, "x"}});
    EXPECT_EQ(link.pending_events.size(), 7u);
}

TEST(Link, TheHeartbeatPingsMeasuresAndTimesOut) {
    Fixture f({.heartbeat = WsHeartbeat{.interval = secs(5), .timeout = secs(10)}});
    f.connection.push(opened());
    f.step(secs(0));
    EXPECT_EQ(f.link.next_ping_at, secs(5));
    f.step(Duration(4, 999'999'999));
    EXPECT_TRUE(f.connection.sent().empty());
    f.step(secs(5));
    EXPECT_EQ(f.connection.sent(),
              (std::vector<WsMessage>{WsMessage::binary(ws_heartbeat_payload(HEARTBEAT_PING, 1))}));
    EXPECT_EQ(f.link.ping_outstanding, 1u);
    EXPECT_EQ(f.link.ping_sent_at, secs(5));

    // A pong for another ping is swallowed and the ping stays outstanding.
    f.connection.push({WsEvent::Message{WsMessage::binary(ws_heartbeat_payload(HEARTBEAT_PONG, 9))}});
    EXPECT_TRUE(f.step(Duration(5, 100'000'000)).empty());
    EXPECT_EQ(f.link.ping_sent_at, secs(5));

    f.connection.push({WsEvent::Message{WsMessage::binary(ws_heartbeat_payload(HEARTBEAT_PONG, 1))}});
    EXPECT_TRUE(f.step(Duration(5, 200'000'000)).empty());
    EXPECT_EQ(f.link.last_rtt, ms(200));
    EXPECT_FALSE(f.link.ping_sent_at);
    EXPECT_EQ(f.link.next_ping_at, Duration(10, 200'000'000));

    // The next ping goes unanswered.
    f.step(Duration(10, 200'000'000));
    EXPECT_EQ(f.connection.sent(),
              (std::vector<WsMessage>{WsMessage::binary(ws_heartbeat_payload(HEARTBEAT_PING, 2))}));
    EXPECT_TRUE(f.step(Duration(20, 199'999'999)).empty());
    const auto events = f.step(Duration(20, 200'000'000));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], disconnected(failed_event(WsError{WsError::TimedOut{}})));
    EXPECT_TRUE(f.link.status.is<WsStatus::Reconnecting>());
}

TEST(Link, HeartbeatPayloadsAreRecognisedOnlyWithAHeartbeat) {
    const quillon::Bytes odd_kind = heartbeat_with(13, 7, 1);
    const quillon::Bytes short_one = heartbeat_with(12, HEARTBEAT_PONG, 1);
    const quillon::Bytes long_one = heartbeat_with(14, HEARTBEAT_PONG, 1);
    const quillon::Bytes other_start = {1, 0x71, 0x68, 0x62, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const bool with_heartbeat : {true, false}) {
        SCOPED_TRACE(with_heartbeat);
        WsLinkConfig config;
        if (with_heartbeat) config.heartbeat = WsHeartbeat{};
        Fixture f(config);
        f.connection.push(opened());
        for (const auto& bytes : {odd_kind, short_one, long_one, other_start}) {
            f.connection.push({WsEvent::Message{WsMessage::binary(bytes)}});
        }
        std::vector<WsLinkEvent> expected = {status_changed(open_status())};
        if (!with_heartbeat) expected.push_back({WsLinkEvent::Message{WsMessage::binary(odd_kind)}});
        for (const auto& bytes : {short_one, long_one, other_start}) {
            expected.push_back({WsLinkEvent::Message{WsMessage::binary(bytes)}});
        }
        EXPECT_EQ(f.step(secs(0)), expected);
    }
}

TEST(Link, ThePeersPingIsAnsweredWithItsValue) {
    Fixture f({.heartbeat = WsHeartbeat{.interval = secs(60), .timeout = secs(60)}});
    f.connection.push(opened());
    f.connection.push({WsEvent::Message{WsMessage::binary(ws_heartbeat_payload(HEARTBEAT_PING, 0x0102030405060708))}});
    EXPECT_EQ(f.step(secs(0)), (std::vector<WsLinkEvent>{status_changed(open_status())}));
    const auto sent = f.connection.sent();
    ASSERT_EQ(sent.size(), 1u);
    const quillon::Bytes expected = {0x00, 0x71, 0x68, 0x62, 2, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(sent[0], WsMessage::binary(expected));
}

TEST(Link, AFinalLinkDeliversOnlyWhatItIsGiven) {
    Fixture f;
    f.connection.push(opened());
    f.step(ms(0));
    close_ws_link(f.link);
    EXPECT_EQ(f.connection.shared->handle_count.load(), 0u);
    EXPECT_TRUE(f.connection.shared->close_requested.load());
    EXPECT_EQ(queue_link_message(f.link, WsMessage::text("nobody listens")).error(), WsError{WsError::NotConnected{}});
    f.link.pending_events.push_back(message("given"));
    EXPECT_EQ(f.step(ms(16)), (std::vector<WsLinkEvent>{status_changed(WsStatus{WsClosed{std::nullopt, {}}}),
                                                        message("given"), dropped(1)}));
    f.link.reconnect_at = ms(0);
    EXPECT_TRUE(f.step(secs(100)).empty());
    EXPECT_FALSE(f.link.connection);
}

TEST(Link, DropsOfTheWorkerAndOfTheLinkAreReported) {
    Fixture f({.outbox_limit = 2});
    EXPECT_TRUE(queue_link_message(f.link, WsMessage::text("1")));
    EXPECT_TRUE(queue_link_message(f.link, WsMessage::text("2")));
    EXPECT_EQ(queue_link_message(f.link, WsMessage::text("3")).error(), WsError{WsError::QueueFull{}});
    f.connection.push({WsEvent::OutgoingDropped{4}});
    EXPECT_EQ(f.step(ms(0)), (std::vector<WsLinkEvent>{dropped(1), dropped(4)}));
}

TEST(Link, ARefusedUrlEndsTheLinkAndItsLogNeverShowsTheUserPart) {
    quillon_test::LogCapture log;
    WsLink link = open_ws_link("wss://user:secret@example.com:99999/x", {}, pool());
    EXPECT_EQ(link.status, (WsStatus{WsFailed{WsError{WsError::InvalidUrl{"HTTP format error: invalid port"}}}}));
    step_ws_link(link, ms(0));
    EXPECT_EQ(link.frame_events, (std::vector<WsLinkEvent>{status_changed(link.status)}));

    Fixture f({}, "wss://token:hunter2@example.com/feed");
    f.connection.push(closed_event());
    f.step(ms(0));
    ASSERT_GE(log.lines.size(), 2u);
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("token"), std::string::npos) << line;
    }
    EXPECT_EQ(log.lines[0],
              "WARN quillon::ws link to wss://example.com:99999/x: URL refused: HTTP format error: invalid port");
}

}  // namespace
