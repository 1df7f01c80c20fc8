// The connection worker against loopback servers: what each way a connection can go
// reports, in order, through the shared block.
#include "worker.hpp"

#include "net_support.hpp"
#include "open.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_test/sanitizers.hpp>
#include <quillon_ws/handshake.hpp>
#include <quillon_ws/tls.hpp>
#include <quillon_ws_testing/loopback_server.hpp>
#include <quillon_ws_testing/test_ca.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillon::ws;
using namespace std::chrono_literals;
using quillon_core::Duration;
using quillon_net_tests::closed_event;
using quillon_net_tests::events_until;
using quillon_net_tests::events_until_end;
using quillon_net_tests::failed_event;
using quillon_net_tests::is_opened;
using quillon_net_tests::opened;
using quillon_net_tests::text_event;
using quillon_ws_testing::LoopbackServer;
using quillon_ws_testing::ServerConnection;

using quillon_net_tests::small_pool;

WsLinkConfig plain(WsLinkConfig config = {}) {
    config.allow_plain_ws = true;
    return config;
}

constexpr bool SHADOW_MEMORY_SANITIZER = quillon_test::UNDER_SHADOW_MEMORY_SANITIZER;

/// The size of the process's address space, from /proc/self/statm.
std::size_t virtual_memory_bytes() {
    // The first number in statm is the total program size in pages: 1000 pages of 4096 bytes give
    // 4,096,000. If the file cannot be read, pages stays 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Turns a refusal into an exception, which gtest reports as a failure of the running test, so
// callers get a usable handle without an assertion of their own.
WsHandle open(const std::string& url, const WsLinkConfig& config, quillon_tasks::TaskPool& pool) {
    auto handle = open_ws_connection(url, config, pool);
    if (!handle) throw std::runtime_error(handle.error());
    return std::move(handle).value();
}

/// Sends the worker a `Close` command, as a game would through its own operation.
void request_close(WsHandle& handle) {
    // The sender is reached straight through the shared block, so its mutex is held for the call.
    // A failed ASSERT_EQ leaves this helper only: the test is marked as failed, but its body runs
    // on.
    std::lock_guard lock(handle.shared().sender_mutex);
    ASSERT_EQ(handle.shared().command_sender->try_send(WsCommand{WsCommand::Close{}}), TrySendResult::Sent);
}

/// A server that does the handshake and then reads until the client's close frame, which
/// it leaves unanswered, and the end of the stream.
void ignore_close(ServerConnection& connection) {
    connection.handshake();
    // Reading on after the close frame keeps the handler busy and the stream open, so the worker
    // has to run into its close timeout.
    while (connection.read_frame()) {}
}

TEST(Worker, ConnectsToTheUrlsPortOrTheSchemesDefault) {
    // A port in the URL wins over the scheme's default: wss with :9443 gives 9443, not 443.
    const std::pair<std::string, std::uint16_t> cases[] = {
        {"wss://example.com/", 443}, {"ws://example.com/", 80}, {"wss://example.com:9443/", 9443}, {"ws://h:1/", 1}};
    for (const auto& [url, port] : cases) EXPECT_EQ(ws_target_port(*quillon_ws::parse_url(url)), port) << url;
}

TEST(Worker, LibraryLimitsFollowTheMessageSize) {
    const auto config = worker_library_config(1000);
    // Both buffers are 128 KiB, although the message limit here is only 1000 bytes.
    EXPECT_EQ(config.read_buffer_size, 131'072u);
    EXPECT_EQ(config.write_buffer_size, 131'072u);
    EXPECT_EQ(config.limits.max_message_size, 1000u);
    EXPECT_EQ(config.limits.max_frame_size, 1000u);
    // The bound is twice the message size plus 1 MiB: 2,000 + 1,048,576 = 1,050,576 bytes.
    EXPECT_EQ(config.limits.max_write_buffer, 2'000u + 1'048'576u);
    // Doubling the largest 64-bit number would wrap around to a small bound, so the result has to
    // stop at SIZE_MAX.
    EXPECT_EQ(worker_library_config(UINT64_MAX).limits.max_write_buffer, SIZE_MAX);
}

// Timeouts, oversized messages and a full write buffer become kinds of their own and lose their
// text. URL errors keep their text under InvalidUrl, and the remaining rows end up as Connection
// with a text a user can read.
TEST(Worker, LibraryErrorsMapOntoConnectionErrors) {
    using quillon_ws::Error;
    using quillon_ws::ErrorKind;
    Error rejected = Error::make(ErrorKind::HttpStatus, "HTTP error: 403");
    rejected.status = 403;
    // The copy keeps the text "HTTP error: 403" and changes only the status. Its expected message
    // speaks of 599, which shows that the mapping words a rejection from the status and not from
    // the text.
    Error odd = rejected;
    odd.status = 599;
    const std::pair<Error, WsError> cases[] = {
        {Error::io(ETIMEDOUT), WsError{WsError::TimedOut{}}},
        {Error::io(ECONNRESET), WsError{WsError::Connection{Error::io(ECONNRESET).text}}},
        {Error::url("URL scheme not supported"), WsError{WsError::InvalidUrl{"URL error: URL scheme not supported"}}},
        {rejected, WsError{WsError::Connection{"handshake rejected: HTTP 403 Forbidden"}}},
        {odd, WsError{WsError::Connection{"handshake rejected: HTTP 599 <unknown status code>"}}},
        {Error::make(ErrorKind::Capacity, "too big"), WsError{WsError::MessageTooLarge{}}},
        {Error::make(ErrorKind::WriteBufferFull, "full"), WsError{WsError::QueueFull{}}},
        {Error::make(ErrorKind::Tls, "TLS error: x"), WsError{WsError::Connection{"TLS error: x"}}},
        {Error::protocol("bad"), WsError{WsError::Connection{"protocol error: bad"}}},
        {Error::make(ErrorKind::Resolve, "failed to resolve h: x"),
         WsError{WsError::Connection{"failed to resolve h: x"}}},
    };
    for (const auto& [error, mapped] : cases) EXPECT_EQ(map_library_error(error), mapped) << error.text;
}

TEST(Worker, EchoesMessagesAndClosesOnRequest) {
    LoopbackServer server(quillon_ws_testing::echo_handler);
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url("/echo"), plain(), pool);
    ASSERT_EQ(events_until(handle, is_opened), (std::vector<WsEvent>{opened()}));
    EXPECT_EQ(handle.state(), WsConnState::Open);
    ASSERT_TRUE(send_ws_message(handle, WsMessage::text("hello")));
    // 100,000 bytes are more than the 65,535 that the 16-bit length of a WebSocket frame can
    // state, so a single frame holding them needs the 64-bit form.
    ASSERT_TRUE(send_ws_message(handle, WsMessage::binary(quillon::Bytes(100'000, 3))));
    // The binary message was sent last and echoes come back in order, so once it arrives the text
    // echo is in the list as well.
    const auto echoes = events_until(handle, [](const WsEvent& e) {
        const auto* message = std::get_if<WsEvent::Message>(&e.value);
        return message != nullptr && !message->message.is_text();
    });
    EXPECT_EQ(echoes, (std::vector<WsEvent>{text_event("hello"),
                                            {WsEvent::Message{WsMessage::binary(quillon::Bytes(100'000, 3))}}}));
    request_close(handle);
    // The worker's close frame says 1000, normal closure, and the server echoes it.
    EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{closed_event(1000)}));
    // After the terminal event a send is refused at the call, with no further event.
    EXPECT_EQ(send_ws_message(handle, WsMessage::text("late")).error(), WsError{WsError::NotConnected{}});
}

TEST(Worker, TextThatIsNotUtf8IsRefusedAtTheCallAndTheConnectionLivesOn) {
    LoopbackServer server(quillon_ws_testing::echo_handler);
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url("/echo"), plain(), pool);
    ASSERT_EQ(events_until(handle, is_opened), (std::vector<WsEvent>{opened()}));
    // 0xC3 opens a two-byte sequence and needs a byte from 0x80 to 0xBF after it, but 0x28 is an
    // opening bracket. "bad " fills indexes 0 to 3, so the error points at index 4.
    EXPECT_EQ(send_ws_message(handle, WsMessage::text("bad \xC3\x28")).error(),
              WsError{WsError::NotSent{
                  "invalid UTF-8 in a text message to send: invalid utf-8 sequence of 1 bytes from index 4"}});
    // Bytes are bytes: the same payload goes as a binary message.
    ASSERT_TRUE(send_ws_message(handle, WsMessage::binary(quillon::Bytes{0xC3, 0x28})));
    ASSERT_TRUE(send_ws_message(handle, WsMessage::text("still here")));
    // The wait ends at the text echo or at an event that is not a message, so a connection that
    // failed after the refused send shows up at once in the comparison below.
    const auto echoes = events_until(handle, [](const WsEvent& e) {
        const auto* message = std::get_if<WsEvent::Message>(&e.value);
        return message == nullptr || message->message.is_text();
    });
    EXPECT_EQ(echoes, (std::vector<WsEvent>{{WsEvent::Message{WsMessage::binary(quillon::Bytes{0xC3, 0x28})}},
                                            text_event("still here")}));
    request_close(handle);
    EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{closed_event(1000)}));
}

TEST(Worker, AServerThatDropsTheTcpConnectionIsNamedSo) {
    LoopbackServer server([](ServerConnection& c) {
        c.handshake();
        // The socket goes away with no close frame before it. The worker must report this as a
        // failure and not as Closed, since the server never said it was done.
        c.close_socket();
    });
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain(), pool);
    EXPECT_EQ(events_until_end(handle),
              (std::vector<WsEvent>{
                  opened(), failed_event(WsError{WsError::Connection{"connection closed without a Close frame"}})}));
}

TEST(Worker, OverTlsTheCertificateIsChecked) {
    const auto certificates = quillon_ws_testing::make_test_certificates();
    // The extra root has to be in place before the opening, because the handshake checks the
    // server's certificate against it. No field of the config carries it, so it stays in force
    // until it is cleared.
    ASSERT_TRUE(quillon_ws::trust_extra_root_for_tests(certificates.ca_pem));
    LoopbackServer server(quillon_ws_testing::echo_handler, &certificates);
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), WsLinkConfig{}, pool);
    ASSERT_EQ(events_until(handle, is_opened), (std::vector<WsEvent>{opened()}));
    ASSERT_TRUE(send_ws_message(handle, WsMessage::text("secure")));
    // The predicate accepts whatever event comes first, so the comparison also fails if something
    // precedes the echo.
    EXPECT_EQ(events_until(handle, [](const WsEvent&) { return true; }), (std::vector<WsEvent>{text_event("secure")}));
    quillon_ws::clear_extra_roots_for_tests();

    // The server and its certificate are the same as before; only the trusted root is gone. That
    // makes the missing issuer the one reason for the refusal.
    WsHandle refused = open(server.url(), WsLinkConfig{}, pool);
    const auto events = events_until_end(refused);
    // Verification fails before the WebSocket handshake can finish, so Failed stands alone with no
    // Opened before it.
    ASSERT_EQ(events.size(), 1u);
    const auto* failed = std::get_if<WsFailed>(&events[0].value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(
        failed->error,
        WsError{WsError::Connection{"TLS error: certificate verify failed: unable to get local issuer certificate"}});
}

TEST(Worker, AServerThatRefusesTheUpgradeNeverOpens) {
    LoopbackServer server([](ServerConnection& c) {
        // The empty body is announced with Content-Length, so the answer is complete as sent. The
        // worker reports the status and never reaches the open state, which leaves Failed as the
        // only event.
        if (c.read_request()) c.send_raw("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    });
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain(), pool);
    EXPECT_EQ(
        events_until_end(handle),
        (std::vector<WsEvent>{failed_event(WsError{WsError::Connection{"handshake rejected: HTTP 403 Forbidden"}})}));
}

TEST(Worker, AServerThatNeverAnswersTimesOut) {
    LoopbackServer server([](ServerConnection& c) { c.wait_for_end(); });
    quillon_tasks::TaskPool pool = small_pool();
    // The loopback server takes the TCP connection and then stays silent. The 300 ms therefore
    // have to cover the wait for the handshake's answer and not just the connect.
    WsHandle handle = open(server.url(), plain({.connect_timeout = Duration::from_millis(300)}), pool);
    EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{failed_event(WsError{WsError::TimedOut{}})}));
}

TEST(Worker, NobodyListeningIsAConnectionError) {
    std::uint16_t port = 0;
    {
        // This server lives only to obtain a port number. It is gone at the end of the inner
        // scope, so the later connect finds no listener and gets ECONNREFUSED, which is error 111
        // on Linux.
        LoopbackServer gone([](ServerConnection&) {});
        port = gone.port();
    }
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open("ws://127.0.0.1:" + std::to_string(port) + "/", plain(), pool);
    EXPECT_EQ(events_until_end(handle),
              (std::vector<WsEvent>{failed_event(WsError{WsError::Connection{"Connection refused (os error 111)"}})}));
}

TEST(Worker, TheServersCloseIsAnsweredByTheLibraryAlone) {
    std::promise<std::vector<std::string>> frames;
    LoopbackServer server([&](ServerConnection& c) {
        c.handshake();
        c.send_close(1000, "bye");
        // Each frame is noted as its opcode, a colon and its payload. The loop runs until the
        // stream ends or two seconds pass without a frame, so a second close frame would appear as
        // a second entry. The expected entry is opcode 8 with the bytes 03 E8, which is 0x03E8 =
        // 1000; the reason "bye" is not sent back.
        std::vector<std::string> seen;
        while (auto frame = c.read_frame(2000ms)) seen.push_back(std::to_string(frame->opcode) + ":" + frame->text());
        frames.set_value(seen);
    });
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain(), pool);
    EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{opened(), closed_event(1000, "bye")}));
    // One close frame, the reply echoing the code, and then the end of the stream.
    EXPECT_EQ(frames.get_future().get(), (std::vector<std::string>{std::string("8:\x03\xE8", 4)}));
}

TEST(Worker, AServerThatDropsTheStreamRightAfterItsCloseEndsAsClosedWithItsCode) {
    LoopbackServer server([](ServerConnection& c) {
        c.handshake();
        c.send_close(1001, "gone");
        c.close_socket();  // the reply to this close finds no reader
    });
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain({.close_timeout = Duration::from_millis(200)}), pool);
    // The close frame that was received decides the outcome. Whether or not the reply could be
    // written, the event is Closed with the server's code and reason, not a connection error.
    EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{opened(), closed_event(1001, "gone")}));
}

TEST(Worker, AServerThatIgnoresTheCloseIsLeftAfterTheCloseTimeout) {
    LoopbackServer server(ignore_close);
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain({.close_timeout = Duration::from_millis(200)}), pool);
    ASSERT_EQ(events_until(handle, is_opened), (std::vector<WsEvent>{opened()}));
    // The clock starts before the request, so the whole close timeout falls inside the measured
    // time.
    const auto start = quillon::MonotonicClock::now();
    request_close(handle);
    // The server never sent a close frame, so the event has neither code nor reason.
    EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{closed_event()}));
    // Only the lower bound is checked, so a slow machine cannot fail it. The 10 ms below the 200
    // ms timeout leave room for timer rounding.
    EXPECT_GE(quillon::MonotonicClock::now() - start, 190ms);
}

TEST(Worker, MoreInboundMessagesThanTheLimitFailTheConnection) {
    LoopbackServer server([](ServerConnection& c) {
        c.handshake();
        for (int i = 0; i < 50; ++i) c.send_text("flood " + std::to_string(i));
        c.wait_for_end();
    });
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain({.inbound_limit = 5}), pool);
    // Nobody takes events until the worker has given up.
    const auto deadline = quillon::MonotonicClock::now() + 30s;
    // The flag is polled because taking events would make room in the queue and let the flood go
    // on.
    while (!handle.shared().terminal_queued.load() && quillon::MonotonicClock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    const auto events = take_ws_events(handle);
    // Opened takes one of the five places and "flood 0" to "flood 3" take the other four, so
    // "flood 4" finds the queue full. The Failed event is queued beyond the limit, which gives 1 +
    // 4 + 1 = 6.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0], opened());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(events[1 + i], text_event("flood " + std::to_string(i)));
    EXPECT_EQ(events[5], failed_event(WsError{WsError::QueueFull{}}));
}

// The inbound queue is bounded in payload bytes as well as in events; a message always
// fits while no payload waits. Each case: how many of a flood of 1000-byte messages reach
// the queue before the connection fails with `QueueFull`.
TEST(Worker, InboundMessagesPastTheByteLimitFailTheConnection) {
    struct Case {
        std::uint64_t inbound_limit;
        std::uint64_t inbound_byte_limit;
        int delivered;
    };
    // A sum equal to the byte limit still fits: four payloads make 4000. With 3999 the fourth
    // would go one byte over, so three get in. With 10 the first message enters because no payload
    // waits, and the second is refused. In the last row Opened and three messages fill the four
    // places.
    const Case cases[] = {
        {4096, 4000, 4},  // exactly four payloads
        {4096, 3999, 3},
        {4096, 10, 1},       // one oversized message alone
        {4, UINT64_MAX, 3},  // the count bound, with `Opened` among the events
    };
    LoopbackServer server([](ServerConnection& c) {
        c.handshake();
        // Each payload is filled with its own number, so the comparison shows a lost, repeated or
        // reordered message.
        for (int i = 0; i < 50; ++i) c.send_binary(quillon::Bytes(1000, static_cast<std::uint8_t>(i)));
        c.wait_for_end();
    });
    for (const Case& c : cases) {
        quillon_tasks::TaskPool pool = small_pool();
        WsHandle handle = open(
            server.url(), plain({.inbound_limit = c.inbound_limit, .inbound_byte_limit = c.inbound_byte_limit}), pool);
        const auto deadline = quillon::MonotonicClock::now() + 30s;
        // As long as nothing is taken, the byte count can only grow, which makes the number of
        // delivered messages exact.
        while (!handle.shared().terminal_queued.load() && quillon::MonotonicClock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        std::vector<WsEvent> expected{opened()};
        for (int i = 0; i < c.delivered; ++i) {
            expected.push_back(
                {WsEvent::Message{WsMessage::binary(quillon::Bytes(1000, static_cast<std::uint8_t>(i)))}});
        }
        expected.push_back(failed_event(WsError{WsError::QueueFull{}}));
        EXPECT_EQ(take_ws_events(handle), expected)
            << c.inbound_limit << " events, " << c.inbound_byte_limit << " bytes";
    }
}

/// A worker run on a thread of its own, whose stop check throws what `thrower` throws
/// from the first check made once the connection is open (or the very first check,
/// with `before_open`).
struct ThrowingWorker {
    // The handle, the job and the stop check all work on this one block; the events a test takes
    // from the handle are those the worker put there.
    std::shared_ptr<WsShared> shared;
    std::optional<WsHandle> handle;
    // The worker thread reaches this through the object's address, so the object must stay where
    // it is until the thread is joined.
    std::function<bool()> stopping;
    std::thread thread;

    ThrowingWorker(const std::string& url, std::function<void()> thrower, bool before_open)
        : shared(std::make_shared<WsShared>(64, 1 << 20, 1 << 20)) {
        // The two ends of the command channel part here: the sender goes into the shared block for
        // the handle's side, and the receiver moves into the job.
        auto [sender, receiver] = make_channel<WsCommand>(8);
        shared->command_sender.emplace(std::move(sender));
        handle.emplace(shared);
        stopping = [this, thrower = std::move(thrower), before_open] {
            // The state is looked at anew on each check, so without before_open the throw waits
            // for the first check that finds the connection open. Otherwise the answer is false,
            // and the worker is never asked to stop.
            if (before_open || shared->conn_state() == WsConnState::Open) thrower();
            return false;
        };
        WsWorkerJob job{.request = quillon_ws::build_client_request(url).value(),
                        .commands = std::move(receiver),
                        .connect_timeout = Duration::from_secs(5),
                        .close_timeout = Duration::from_millis(200),
                        .frame_timeout = std::nullopt,
                        .max_message_size = 1 << 20,
                        .shared = WsWorkerRef(shared)};
        // The thread starts last, once everything it uses is set. The lambda is mutable because it
        // moves the job out of its own capture.
        thread =
            std::thread([this, job = std::move(job)]() mutable { ws_connection_worker(std::move(job), stopping); });
    }
    // The join comes before the members are destroyed, since the running worker still calls the
    // stop check. The handle is alive until then, so the worker must end through the exception and
    // not through a released handle; if it did not end, the test would hang here.
    ~ThrowingWorker() { thread.join(); }
};

TEST(Worker, AFailureThrownInsideTheWorkerEndsTheConnectionAsFailed) {
    struct Case {
        std::string name;
        std::function<void()> thrower;
        std::string text;
    };
    // Running out of memory has a fixed text of its own. A panic or a standard exception adds its
    // message after "connection worker failed: ", and a thrown int has no message to add, so the
    // bare prefix remains.
    const std::vector<Case> cases = {
        {"out of memory", [] { throw std::bad_alloc(); }, std::string(WORKER_OUT_OF_MEMORY_TEXT)},
        {"a broken invariant", [] { quillon::panic("lost count"); }, "connection worker failed: lost count"},
        {"a standard exception", [] { throw std::length_error("too long"); }, "connection worker failed: too long"},
        {"anything else", [] { throw 7; }, "connection worker failed"},
    };
    LoopbackServer server([](ServerConnection& c) {
        c.handshake();
        c.send_text("before");
        c.wait_for_end();
    });
    for (const Case& c : cases) {
        // A throw before the opening must give Failed alone, and one after it Opened and then
        // Failed.
        for (const bool before_open : {false, true}) {
            ThrowingWorker worker(server.url(), c.thrower, before_open);
            std::vector<WsEvent> events = events_until_end(*worker.handle);
            // Once open, the worker may or may not have read the server's message first.
            std::erase(events, text_event("before"));
            std::vector<WsEvent> expected;
            if (!before_open) expected.push_back(opened());
            expected.push_back(failed_event(WsError{WsError::Connection{c.text}}));
            EXPECT_EQ(events, expected) << c.name << (before_open ? ", before opening" : ", once open");
            // The terminal event is the worker's own, so no vanished-worker failure follows.
            EXPECT_TRUE(take_ws_events(*worker.handle).empty()) << c.name;
        }
    }
}

// Memory that runs out in the worker while a hostile server floods a connection nobody
// reads: the connection still ends with `Failed`, the messages queued before intact. Run in
// a child process whose address space is limited, so that nothing else of the test runs
// short.
TEST(Worker, RunningOutOfMemoryEndsTheConnectionAsFailed) {
    if (SHADOW_MEMORY_SANITIZER) GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
    constexpr std::size_t MESSAGE = 1 << 20;
    // The server is made before the fork and its threads stay in the parent, so the memory limit
    // set in the child does not touch it.
    LoopbackServer server([](ServerConnection& c) {
        c.handshake();
        const quillon::Bytes payload(MESSAGE, 9);
        // Far more than the child's memory holds; sends fail fast once the child is gone.
        for (int i = 0; i < 1024; ++i) c.send_binary(payload);
    });
    // Only the forking thread goes on in the child. The pool is therefore created after the fork,
    // as worker threads made earlier would not exist there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child: exit codes say what went wrong (0: all as expected).
        quillon_tasks::TaskPool pool = small_pool(1);
        // The other bounds are set out of reach, so that memory is what gives out: 2 MiB a message
        // against the 1 MiB sent, 1,048,576 events against 1024 messages, and no real bound on
        // bytes.
        auto opened_handle = open_ws_connection(
            server.url(),
            plain({.max_message_size = 2 * MESSAGE, .inbound_limit = 1 << 20, .inbound_byte_limit = UINT64_MAX}), pool);
        // _exit ends the child at once, without destructors or the exit handlers inherited from
        // the test program. A plain return would carry on with the parent's tests in a second
        // process.
        if (!opened_handle) ::_exit(10);
        WsHandle& handle = *opened_handle;
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
        // The room left is 256 MiB above what the process has mapped now, while the server offers
        // 1024 messages of 1 MiB. The allowance is relative because the size at this point differs
        // from build to build.
        limit.rlim_cur = virtual_memory_bytes() + (std::size_t{256} << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(12);
        const auto deadline = quillon::MonotonicClock::now() + 30s;
        // Taking events here would free their payloads and put off the shortage, so the loop only
        // watches the flag.
        while (!handle.shared().terminal_queued.load() && quillon::MonotonicClock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        if (!handle.shared().terminal_queued.load()) ::_exit(13);
        std::vector<WsEvent> events = take_ws_events(handle);
        // At least Opened, one whole message and the terminal event must be there; with fewer, the
        // check of the messages between would have nothing to look at.
        if (events.size() < 3 || events.front() != opened()) ::_exit(14);
        if (events.back() != failed_event(WsError{WsError::Connection{std::string(WORKER_OUT_OF_MEMORY_TEXT)}})) {
            ::_exit(15);
        }
        // The first and last events are checked above. Those between must be complete payloads, so
        // a message cut short by the failed allocation would be noticed.
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            if (events[i] != WsEvent{WsEvent::Message{WsMessage::binary(quillon::Bytes(MESSAGE, 9))}}) ::_exit(16);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this case is told apart first and the signal
    // is printed. Codes 10 to 16 each belong to one step in the child.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Worker, SendsAfterClosingBeganAreReportedAsDropped) {
    LoopbackServer server(ignore_close);
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain({.close_timeout = Duration::from_millis(200)}), pool);
    ASSERT_EQ(events_until(handle, is_opened), (std::vector<WsEvent>{opened()}));
    {
        std::lock_guard lock(handle.shared().sender_mutex);
        auto& sender = *handle.shared().command_sender;
        // The close command goes first and the five sends queue behind it, so the worker meets
        // them when it has already begun to close. Writing to the channel directly keeps this
        // order fixed.
        ASSERT_EQ(sender.try_send(WsCommand{WsCommand::Close{}}), TrySendResult::Sent);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(sender.try_send(WsCommand{WsCommand::Send{WsMessage::text("too late")}}), TrySendResult::Sent);
        }
    }
    // The five sends are counted into one event, which comes before the terminal one. Closed has
    // no code, as this server leaves the close frame unanswered.
    EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{{WsEvent::OutgoingDropped{5}}, closed_event()}));
}

TEST(Worker, PingsAreAnsweredAndRaiseNoEvent) {
    std::promise<std::string> pong;
    LoopbackServer server([&](ServerConnection& c) {
        c.handshake();
        c.send_ping("beat");
        // A pong has opcode 0xA and must return the ping's payload, here "beat". Other outcomes
        // still set the promise, so the test fails on the text and does not wait forever.
        auto frame = c.read_frame();
        pong.set_value(frame && frame->opcode == 0xA ? frame->text() : "no pong");
        // The text gives the client something to wait for. It is sent after the pong was read, so
        // an event raised for the ping would stand before it in the list.
        c.send_text("after");
        c.wait_for_end();
    });
    quillon_tasks::TaskPool pool = small_pool();
    // The handler does not answer a close frame, so the short close timeout keeps the end of the
    // test quick.
    WsHandle handle = open(server.url(), plain({.close_timeout = Duration::from_millis(100)}), pool);
    EXPECT_EQ(events_until(handle, [](const WsEvent& e) { return e.value.index() == 3; }),
              (std::vector<WsEvent>{opened(), text_event("after")}));
    EXPECT_EQ(pong.get_future().get(), "beat");
}

TEST(Worker, AProtocolViolationFailsTheConnectionWithACloseFrameThatSaysWhy) {
    struct Case {
        std::string name;
        std::function<void(ServerConnection&)> misbehave;
        WsError error;
        // The close code the worker must send: 1002 for a protocol error, 1007 for text that is
        // not UTF-8 and 1009 for a message that is too big.
        std::uint16_t code;
    };
    // 300 bytes against the limit of 200 set in the config below.
    const std::string big(300, 'b');
    // Some rows sit right at an edge. A ping of 126 bytes is one over what a control frame may
    // hold, and 1005 stands for "no code received" and may not be sent in a frame. In the text row
    // "ok" fills indexes 0 and 1, and 0xC0 can never begin a UTF-8 sequence, so the error points
    // at index 2.
    const Case cases[] = {
        {"masked frame", [](ServerConnection& c) { c.send_frame(0x1, quillon::Bytes{'x'}, true, true); },
         WsError{WsError::Connection{"protocol error: masked frame from the server"}}, 1002},
        {"reserved bit", [](ServerConnection& c) { c.send_frame(0x1, quillon::Bytes{'x'}, true, false, 4); },
         WsError{WsError::Connection{"protocol error: reserved bits set without an extension"}}, 1002},
        {"reserved opcode", [](ServerConnection& c) { c.send_frame(0x3, quillon::Bytes{}); },
         WsError{WsError::Connection{"protocol error: reserved opcode 3"}}, 1002},
        {"long ping", [](ServerConnection& c) { c.send_ping(std::string(126, 'p')); },
         WsError{WsError::Connection{"protocol error: control frame payload over 125 bytes"}}, 1002},
        {"bad close code", [](ServerConnection& c) { c.send_close(1005); },
         WsError{WsError::Connection{"protocol error: invalid close code 1005"}}, 1002},
        {"text not UTF-8", [](ServerConnection& c) { c.send_text("ok\xC0\xAF"); },
         WsError{
             WsError::Connection{"invalid UTF-8 in a text message: invalid utf-8 sequence of 1 bytes from index 2"}},
         1007},
        {"close reason not UTF-8", [](ServerConnection& c) { c.send_close(1000, "\xFF"); },
         WsError{
             WsError::Connection{"invalid UTF-8 in a close reason: invalid utf-8 sequence of 1 bytes from index 0"}},
         1007},
        {"message over the limit", [&](ServerConnection& c) { c.send_text(big); }, WsError{WsError::MessageTooLarge{}},
         1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<std::string> close_frame;
        LoopbackServer server([&](ServerConnection& connection) {
            connection.handshake();
            c.misbehave(connection);
            std::string seen = "no close frame";
            // Frames other than a close are skipped. If none comes, the promise still gets the
            // placeholder text, whose first two bytes match no expected code, so the test fails
            // and does not hang.
            while (auto frame = connection.read_frame(2000ms)) {
                if (frame->opcode == 0x8) {
                    seen = frame->text();
                    break;
                }
            }
            close_frame.set_value(seen);
            // The answer lets the worker finish its close without waiting for the timeout.
            connection.send_close(1000);
            connection.close_socket();
        });
        quillon_tasks::TaskPool pool = small_pool();
        WsHandle handle = open(server.url(), plain({.max_message_size = 200}), pool);
        EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{opened(), failed_event(c.error)}));
        const std::string payload = close_frame.get_future().get();
        ASSERT_GE(payload.size(), 2u) << payload;
        // The code comes first in the payload, high byte first: 03 EA is 3 * 256 + 234 = 1002. The
        // casts matter because char may be signed, and 0xEA would then turn negative and spoil the
        // result.
        EXPECT_EQ((static_cast<std::uint8_t>(payload[0]) << 8) | static_cast<std::uint8_t>(payload[1]), c.code);
    }
}

TEST(Worker, AServerThatStallsMidFrameTimesOutWhenAFrameTimeoutIsSet) {
    std::promise<bool> close_frame;
    LoopbackServer server([&](ServerConnection& c) {
        c.handshake();
        // 0x81 marks a final text frame and 0x05 an unmasked payload of five bytes, of which "he"
        // supplies two.
        c.send_raw(std::string_view("\x81\x05he", 4));  // three bytes of a five-byte text never come
        // The worker gives up after 200 ms, well within these three seconds, and still has to send
        // a close frame although the incoming frame is incomplete.
        auto frame = c.read_frame(3000ms);
        close_frame.set_value(frame && frame->opcode == 0x8);
        c.wait_for_end();
    });
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain({.frame_timeout = Duration::from_millis(200)}), pool);
    EXPECT_EQ(events_until_end(handle), (std::vector<WsEvent>{opened(), failed_event(WsError{WsError::TimedOut{}})}));
    EXPECT_TRUE(close_frame.get_future().get());
}

TEST(Worker, AFrameThatKeepsArrivingSlowlyIsNoStall) {
    LoopbackServer server([](ServerConnection& c) {
        c.handshake();
        const std::string frame("\x81\x05hello", 7);
        // Seven bytes with 60 ms between them take about 360 ms, more than twice the frame timeout
        // of 150 ms, yet no single gap reaches it. The message arrives only if the timeout is
        // counted from the last progress and not from the start of the frame.
        for (const char byte : frame) {
            c.send_raw(std::string_view(&byte, 1));
            std::this_thread::sleep_for(60ms);
        }
        // Answering the close frame spares the end of the test the wait for the close timeout.
        while (auto frame = c.read_frame(2000ms)) {
            if (frame->opcode == 0x8) {
                c.send_close(1000);
                break;
            }
        }
    });
    quillon_tasks::TaskPool pool = small_pool();
    WsHandle handle = open(server.url(), plain({.frame_timeout = Duration::from_millis(150)}), pool);
    EXPECT_EQ(events_until(handle, [](const WsEvent& e) { return e.value.index() == 3; }),
              (std::vector<WsEvent>{opened(), text_event("hello")}));
}

TEST(Worker, StoppingThePoolClosesOpenConnectionsPolitely) {
    LoopbackServer server([](ServerConnection& c) {
        c.handshake();
        while (auto frame = c.read_frame()) {
            if (frame->opcode == 0x8) {
                // The event expected below carries this code and reason, so it shows that the
                // worker waited for the server's answer before it ended.
                c.send_close(1001, "going away");
                break;
            }
        }
        c.wait_for_end();
    });
    // The optional lets the test destroy the pool at a chosen moment while the handle lives on.
    std::optional<quillon_tasks::TaskPool> pool = small_pool();
    WsHandle handle = open(server.url(), plain(), *pool);
    ASSERT_EQ(events_until(handle, is_opened), (std::vector<WsEvent>{opened()}));
    pool.reset();  // the last pool handle: shutdown waits for the worker
    // The worker has ended by now, so its last event is already queued and one take without
    // waiting is enough.
    EXPECT_EQ(take_ws_events(handle), (std::vector<WsEvent>{closed_event(1001, "going away")}));
}

TEST(Worker, StoppingThePoolWhileConnectingClosesWithoutCode) {
    std::promise<void> asked;
    LoopbackServer server([&](ServerConnection& c) {
        c.read_request();
        // From here on the worker is known to be in the middle of the handshake. Stopping the pool
        // earlier could drop the job before it began, which ends differently.
        asked.set_value();
        c.wait_for_end();
    });
    std::optional<quillon_tasks::TaskPool> pool = small_pool();
    WsHandle handle = open(server.url(), plain(), *pool);
    asked.get_future().wait();
    pool.reset();
    // A stop during the handshake is not a failure: Closed comes alone, with no Opened before it
    // and no code, as no close frame was received.
    EXPECT_EQ(take_ws_events(handle), (std::vector<WsEvent>{closed_event()}));
}

TEST(Worker, AJobThePoolDroppedUnstartedIsReportedAsAVanishedWorker) {
    std::promise<void> asked;
    LoopbackServer server([&](ServerConnection& c) {
        // Only the first job ever connects, so the promise is set once.
        c.read_request();
        asked.set_value();
        c.wait_for_end();
    });
    std::optional<quillon_tasks::TaskPool> pool = small_pool(1);
    WsHandle busy = open(server.url(), plain(), *pool);  // holds the only io worker
    asked.get_future().wait();
    // This job has to wait in the pool, because the single io worker is held by a handshake the
    // server never answers.
    WsHandle queued = open(server.url(), plain(), *pool);
    pool.reset();
    EXPECT_EQ(take_ws_events(busy), (std::vector<WsEvent>{closed_event()}));
    // The first take finds the queue empty, the second reports the vanished worker, and the third
    // shows that the failure is given only once.
    EXPECT_TRUE(take_ws_events(queued).empty());
    EXPECT_EQ(
        take_ws_events(queued),
        (std::vector<WsEvent>{failed_event(WsError{WsError::Connection{"connection worker stopped unexpectedly"}})}));
    EXPECT_TRUE(take_ws_events(queued).empty());
}

TEST(Worker, ReleasingTheHandleWhileConnectingStillCompletesAndCloses) {
    std::promise<std::string> after_upgrade;
    LoopbackServer server([&](ServerConnection& c) {
        if (!c.read_request()) return;
        // The pause keeps the request unanswered while the test releases the handle, so the
        // release falls before the upgrade.
        std::this_thread::sleep_for(100ms);
        c.accept_upgrade();
        // The first frame after the upgrade must be the worker's close. This shows that it
        // completed the handshake for a handle already gone and then closed in the regular way.
        auto frame = c.read_frame();
        after_upgrade.set_value(frame ? std::to_string(frame->opcode) + ":" + frame->text() : "nothing");
        if (frame && frame->opcode == 0x8) c.send_close();
        c.wait_for_end();
    });
    quillon_tasks::TaskPool pool = small_pool();
    { WsHandle dropped = open(server.url(), plain(), pool); }
    // A close frame with 1000 (normal closure), not an empty one the server would log as 1005.
    EXPECT_EQ(after_upgrade.get_future().get(), std::string("8:\x03\xE8", 4));
}

}  // namespace
