/*
 * Tests the game's side of a connection and the state it shares with the worker, with no socket or
 * worker thread. A `FakeConnection` holds both sides: the tests push events as a worker would and
 * collect them with `take_ws_events`, while messages sent on the handle come out of the command
 * receiver. Sends are refused until an opened event has been pushed, so most send tests start with
 * one. Letting go of the handle, the command receiver or the worker reference plays one side
 * leaving.
 */
#include "quillon_net/channels.hpp"

#include "net_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon::ws;
using quillon_net_tests::closed_event;
using quillon_net_tests::FakeConnection;
using quillon_net_tests::opened;
using quillon_net_tests::text_event;

TEST(Channels, TakesReturnWhatWasPushedInOrderAndStateFollows) {
    FakeConnection connection;
    WsHandle& handle = *connection.handle;
    EXPECT_TRUE(take_ws_events(handle).empty());
    EXPECT_EQ(handle.state(), WsConnState::Connecting);
    connection.push(opened());
    // The state changes with the push itself; the opened event is still queued and is taken only
    // further down.
    EXPECT_EQ(handle.state(), WsConnState::Open);
    connection.push(text_event("a"));
    connection.push(text_event("b"));
    EXPECT_EQ(take_ws_events(handle), (std::vector<WsEvent>{opened(), text_event("a"), text_event("b")}));
    EXPECT_TRUE(take_ws_events(handle).empty());
    connection.push(closed_event(1000, "bye"));
    EXPECT_EQ(handle.state(), WsConnState::Closed);
    EXPECT_TRUE(connection.shared->terminal_queued.load());
    // The state is only ever raised.
    connection.push(opened());
    EXPECT_EQ(handle.state(), WsConnState::Closed);
}

TEST(Channels, SendsNeedAnOpenConnectionAndRespectTheSizeLimit) {
    FakeConnection connection(64, 10);
    WsHandle& handle = *connection.handle;
    // Refused for the state alone, as the five bytes are well within the limit of 10.
    EXPECT_EQ(send_ws_message(handle, WsMessage::text("early")).error(), WsError{WsError::NotConnected{}});
    connection.push(opened());
    EXPECT_TRUE(send_ws_message(handle, WsMessage::text(std::string(10, 'x'))));
    // One byte over the limit of 10; the text of exactly 10 bytes above still passes.
    EXPECT_EQ(send_ws_message(handle, WsMessage::binary(quillon::Bytes(11))).error(),
              WsError{WsError::MessageTooLarge{}});
    // Only the accepted message reached the command channel; the early and the oversized one left
    // nothing behind.
    EXPECT_EQ(connection.sent(), (std::vector<WsMessage>{WsMessage::text(std::string(10, 'x'))}));
}

TEST(Channels, TextThatIsNotUtf8IsRefusedAndNeverReachesTheWorker) {
    FakeConnection connection;
    WsHandle& handle = *connection.handle;
    connection.push(opened());
    // The byte 0xFF occurs nowhere in valid UTF-8, so the check fails at index 0.
    EXPECT_EQ(send_ws_message(handle, WsMessage::text("\xFF")).error(),
              WsError{WsError::NotSent{
                  "invalid UTF-8 in a text message to send: invalid utf-8 sequence of 1 bytes from index 0"}});
    EXPECT_EQ(to_string(send_ws_message(handle, WsMessage::text("\xFF")).error()),
              "message not sent: invalid UTF-8 in a text message to send: invalid utf-8 sequence of 1 bytes from "
              "index 0");
    EXPECT_TRUE(send_ws_message(handle, WsMessage::text("fine")));
    EXPECT_EQ(connection.sent(), (std::vector<WsMessage>{WsMessage::text("fine")}));
    // A refused text is an error for the caller only: no close is requested and the connection
    // stays usable, as the send of "fine" shows.
    EXPECT_FALSE(connection.shared->close_requested.load());
}

TEST(Channels, AFullChannelAndAGoneWorkerAreErrors) {
    // The third argument is the capacity of the command channel: two messages fit and the third
    // finds it full.
    FakeConnection connection(64, 100, 2);
    WsHandle& handle = *connection.handle;
    connection.push(opened());
    EXPECT_TRUE(send_ws_message(handle, WsMessage::text("1")));
    EXPECT_TRUE(send_ws_message(handle, WsMessage::text("2")));
    EXPECT_EQ(send_ws_message(handle, WsMessage::text("3")).error(), WsError{WsError::QueueFull{}});
    // Replacing the receiver destroys the old one and disconnects the channel. No terminal event
    // was pushed and the two messages were never taken, yet the next send must report
    // `NotConnected` and not `QueueFull`.
    connection.commands = WsCommandReceiver();  // the worker ended
    EXPECT_EQ(send_ws_message(handle, WsMessage::text("4")).error(), WsError{WsError::NotConnected{}});
}

TEST(Channels, TheInboundLimitCountsEveryQueuedEvent) {
    {
        // With a limit of 0 even the first message into an empty queue is refused.
        FakeConnection connection(0);
        EXPECT_FALSE(push_ws_event_limited(*connection.shared, text_event("refused")));
        EXPECT_TRUE(take_ws_events(*connection.handle).empty());
    }
    // The opened event uses one of the three places, so messages "1" and "2" fit and "3" does not.
    FakeConnection connection(3);
    EXPECT_TRUE(push_ws_event_limited(*connection.shared, opened()));
    EXPECT_TRUE(push_ws_event_limited(*connection.shared, text_event("1")));
    EXPECT_TRUE(push_ws_event_limited(*connection.shared, text_event("2")));
    EXPECT_FALSE(push_ws_event_limited(*connection.shared, text_event("3")));
    // Other events are never refused.
    EXPECT_TRUE(push_ws_event_limited(*connection.shared, closed_event()));
    // Four events with a limit of three: opened, "1", "2" and the closed event, which goes in over
    // the limit so that the end of a connection is not lost.
    EXPECT_EQ(take_ws_events(*connection.handle).size(), 4u);
    // The limited push looks at room only, not at the state, which is already closed here.
    EXPECT_TRUE(push_ws_event_limited(*connection.shared, text_event("room again")));
}

// Steps against a queue of at most 10 payload bytes: "limited" and "push" queue a message
// of `size` bytes through the limited and the plain push, "opened" an event without
// payload, "take" empties the queue; `accepted` is what a limited push answers.
TEST(Channels, TheInboundByteLimitCountsThePayloadsQueued) {
    struct Step {
        std::string what;
        std::size_t size;
        // Compared only for "limited" steps; the other kinds ignore it.
        bool accepted;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // A limited push is refused when something is queued and the bytes would exceed 10. So 4 + 6
    // fits, one more byte does not, and an empty message still does, since the sum stays 10. With
    // nothing queued, 11 bytes are let in, or such a message could never be delivered; after that
    // even an empty one is refused, as the sum is already 11.
    const std::vector<Case> cases = {
        {"up to the limit exactly",
         {{"limited", 4, true}, {"limited", 6, true}, {"limited", 1, false}, {"limited", 0, true}}},
        {"an oversized message fits an empty queue alone",
         {{"limited", 11, true}, {"limited", 0, false}, {"take", 0, true}, {"limited", 10, true}}},
        {"a take makes room again",
         {{"limited", 9, true}, {"limited", 2, false}, {"take", 0, true}, {"limited", 2, true}, {"limited", 8, true}}},
        {"the plain push counts too", {{"push", 8, true}, {"limited", 3, false}, {"limited", 2, true}}},
        {"other events hold no bytes",
         {{"opened", 0, true}, {"limited", 10, true}, {"opened", 0, true}, {"limited", 1, false}}},
    };
    for (const Case& c : cases) {
        // 64 events and 1000 bytes per message are beyond what the steps reach, so only the limit
        // of 10 queued bytes can refuse anything.
        FakeConnection connection(64, 1000, 8, 10);
        // Events expected in the queue. A "take" compares it with what comes out, which shows a
        // refused message that was queued after all or an accepted one that was lost.
        std::size_t queued = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const WsEvent message{WsEvent::Message{WsMessage::binary(quillon::Bytes(step.size, 7))}};
            if (step.what == "take") {
                EXPECT_EQ(take_ws_events(*connection.handle).size(), queued) << c.name << " step " << i;
                queued = 0;
            } else if (step.what == "push") {
                // The plain push has no limit to fail, so the event counts as queued without a
                // check.
                connection.push(message);
                ++queued;
            } else if (step.what == "opened") {
                EXPECT_TRUE(push_ws_event_limited(*connection.shared, opened())) << c.name << " step " << i;
                ++queued;
            } else {
                EXPECT_EQ(push_ws_event_limited(*connection.shared, message), step.accepted) << c.name << " step " << i;
                if (step.accepted) ++queued;
            }
        }
    }
}

TEST(Channels, AWorkerThatVanishedIsReportedOnceOnTheFollowingTake) {
    FakeConnection connection;
    WsHandle& handle = *connection.handle;
    connection.push(opened());
    connection.push(text_event("last"));
    connection.worker.reset();  // ends without a terminal event
    // The first take hands over what the worker left and says nothing of its end yet; the failure
    // comes alone with the next take, and later takes stay empty.
    EXPECT_EQ(take_ws_events(handle), (std::vector<WsEvent>{opened(), text_event("last")}));
    EXPECT_EQ(
        take_ws_events(handle),
        (std::vector<WsEvent>{{WsFailed{WsError{WsError::Connection{"connection worker stopped unexpectedly"}}}}}));
    EXPECT_TRUE(take_ws_events(handle).empty());
    EXPECT_TRUE(take_ws_events(handle).empty());
}

TEST(Channels, AWorkerThatEndedNormallyIsNotReportedAsVanished) {
    FakeConnection connection;
    // The closed event marks the end as reported, so the missing worker reference adds no failure
    // afterwards.
    connection.push(closed_event());
    connection.worker.reset();
    EXPECT_EQ(take_ws_events(*connection.handle), (std::vector<WsEvent>{closed_event()}));
    EXPECT_TRUE(take_ws_events(*connection.handle).empty());
}

TEST(Channels, ReleasingTheLastHandleClosesAndDisconnects) {
    FakeConnection connection;
    // Keeps the shared block within reach once the handle is gone. The `shared_ptr`s of the test
    // are not part of `strong_count()`, which is why one reference is expected at the end.
    std::shared_ptr<WsShared> shared = connection.shared;
    release_ws_handle(connection.take_handle());
    // Closed at once for the game's side, although the worker has pushed no event.
    EXPECT_EQ(shared->conn_state(), WsConnState::Closed);
    EXPECT_TRUE(shared->close_requested.load());
    EXPECT_FALSE(shared->command_sender.has_value());
    EXPECT_EQ(shared->handle_count.load(), 0u);
    // The close command is queued before the sender is dropped, so the worker receives it first
    // and the disconnect after it.
    auto close = connection.commands.try_receive();
    ASSERT_EQ(close.status, ReceiveStatus::Received);
    EXPECT_TRUE(std::holds_alternative<WsCommand::Close>(close.value->value));
    EXPECT_EQ(connection.commands.try_receive().status, ReceiveStatus::Disconnected);
    // The worker goes on alone: one reference left.
    EXPECT_EQ(shared->strong_count(), 1u);
}

TEST(Channels, ACloseThatDoesNotFitIsDroppedButTheChannelStillDisconnects) {
    FakeConnection connection(64, 100, 1);
    connection.push(opened());
    // Fills the only place of the command channel; the rest of the test means nothing unless this
    // send succeeds.
    ASSERT_TRUE(send_ws_message(*connection.handle, WsMessage::text("fills it")));
    std::shared_ptr<WsShared> shared = connection.shared;
    { WsHandle dropped = connection.take_handle(); }  // dropping is releasing
    // With no room for the command, the flag and the disconnect are what still tell the worker to
    // close.
    EXPECT_TRUE(shared->close_requested.load());
    EXPECT_EQ(connection.sent(), (std::vector<WsMessage>{WsMessage::text("fills it")}));
    EXPECT_EQ(connection.commands.try_receive().status, ReceiveStatus::Disconnected);
}

// Errors with a detail print a fixed prefix, a colon and the detail; the others print a fixed
// text.
TEST(Channels, ErrorTexts) {
    EXPECT_EQ(to_string(WsError{WsError::InvalidUrl{"missing scheme"}}), "invalid URL: missing scheme");
    EXPECT_EQ(to_string(WsError{WsError::Connection{"no host"}}), "connection error: no host");
    EXPECT_EQ(to_string(WsError{WsError::NotSent{"bad text"}}), "message not sent: bad text");
    EXPECT_EQ(to_string(WsError{WsError::TimedOut{}}), "timed out");
    EXPECT_EQ(to_string(WsError{WsError::NotConnected{}}), "not connected");
    EXPECT_EQ(to_string(WsError{WsError::MessageTooLarge{}}), "message too large");
    EXPECT_EQ(to_string(WsError{WsError::QueueFull{}}), "queue full");
}

}  // namespace
