// The client against a plain loopback server: handshake, echo, pings, both close
// handshakes and the ways a server can refuse or break the connection.
#include "quillon_ws/client.hpp"

#include "connect.hpp"
#include "frame_bytes.hpp"

#include <quillon_ws_testing/loopback_server.hpp>

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace {

using quillon_ws::BinaryReceived;
using quillon_ws::CloseReceived;
using quillon_ws::ErrorKind;
using quillon_ws::TextReceived;
using quillon_ws_testing::LoopbackServer;
using quillon_ws_testing::ServerConnection;
using quillon_ws_tests::open_websocket;
using quillon_ws_tests::read_next;
using quillon_ws_tests::read_until_end;

// The sizes sit on both sides of each change in the frame length encoding: 125 is the last
// one-byte length, 126 to 65,535 use two extra bytes, and 65,536 needs eight. The largest size
// also makes a message that is unlikely to pass through the socket in one piece, so read_next has
// to flush and read repeatedly.
TEST(Client, EchoesTextAndBinaryMessagesOfEverySize) {
    LoopbackServer server(quillon_ws_testing::echo_handler);
    auto ws = open_websocket(server.url("/echo"));
    ASSERT_TRUE(ws) << ws.error().text;
    for (const std::size_t size : {0u, 1u, 125u, 126u, 65'535u, 65'536u, 3'000'000u}) {
        SCOPED_TRACE(size);
        const std::string text(size, 't');
        ASSERT_TRUE(ws->write_text(text));
        auto echoed = read_next(*ws);
        ASSERT_TRUE(echoed) << echoed.error().text;
        ASSERT_TRUE(std::holds_alternative<TextReceived>(*echoed));
        EXPECT_EQ(std::get<TextReceived>(*echoed).text, text);

        const quillon::Bytes bytes(size, 0xB7);
        ASSERT_TRUE(ws->write_binary(bytes));
        echoed = read_next(*ws);
        ASSERT_TRUE(echoed) << echoed.error().text;
        ASSERT_TRUE(std::holds_alternative<BinaryReceived>(*echoed));
        EXPECT_EQ(std::get<BinaryReceived>(*echoed).bytes, bytes);
    }
}

TEST(Client, SendsTheUpgradeRequestTheUrlAsks) {
    // The handler captures the promise by reference, so it is declared before the server and
    // destroyed after it.
    std::promise<std::pair<std::string, std::string>> seen;
    LoopbackServer server([&](ServerConnection& connection) {
        connection.handshake();
        seen.set_value({connection.request_line(), connection.request_header("Host")});
        // Waiting for a frame keeps the handler from returning while the client is still finishing
        // its handshake.
        connection.read_frame();
    });
    auto ws = open_websocket(server.url("/feed?room=7"));
    ASSERT_TRUE(ws) << ws.error().text;
    const auto [line, host] = seen.get_future().get();
    EXPECT_EQ(line, "GET /feed?room=7 HTTP/1.1");
    EXPECT_EQ(host, "127.0.0.1:" + std::to_string(server.port()));
}

// The test body never sends a pong. The server sends "done" only after its read returns, so
// receiving that text shows that the client's reading and flushing alone produced the answer. The
// ping is still reported to the caller as an item of its own.
TEST(Client, AnswersPingsItself) {
    std::promise<std::string> pong;
    LoopbackServer server([&](ServerConnection& connection) {
        connection.handshake();
        connection.send_ping("are you there");
        auto frame = connection.read_frame();
        // The promise is set even when the frame is missing or of another kind, so the get() at
        // the end yields a readable mismatch instead of waiting. Opcode 0xA is a pong, which must
        // carry the ping's payload back.
        pong.set_value(frame && frame->opcode == 0xA ? frame->text() : "no pong");
        connection.send_text("done");
        connection.read_frame();
    });
    auto ws = open_websocket(server.url());
    ASSERT_TRUE(ws);
    auto first = read_next(*ws);
    ASSERT_TRUE(first && std::holds_alternative<quillon_ws::PingReceived>(*first));
    auto done = read_next(*ws);
    ASSERT_TRUE(done && std::holds_alternative<TextReceived>(*done));
    EXPECT_EQ(pong.get_future().get(), "are you there");
}

// The caller sees the server's code and reason, while the reply on the wire repeats only the code:
// 1000 is 0x03E8, so the payload is the two bytes 03 E8 without "bye".
TEST(Client, ServerStartedCloseIsAnsweredAndEndsTheConnection) {
    std::promise<std::string> reply;
    LoopbackServer server([&](ServerConnection& connection) {
        connection.handshake();
        connection.send_close(1000, "bye");
        auto frame = connection.read_frame();
        reply.set_value(frame && frame->opcode == 0x8 ? frame->text() : "no close frame");
        connection.close_socket();
    });
    auto ws = open_websocket(server.url());
    ASSERT_TRUE(ws);
    auto closed = read_next(*ws);
    ASSERT_TRUE(closed && std::holds_alternative<CloseReceived>(*closed));
    EXPECT_EQ(std::get<CloseReceived>(*closed).frame, (quillon_ws::CloseFrame{1000, "bye"}));
    // Reading on is what drives the exchange to its end, because read_next flushes before each
    // read and so pushes out any part of the close reply still waiting. ConnectionClosed marks the
    // orderly ending, unlike ConnectionDropped.
    EXPECT_EQ(read_until_end(*ws).kind, ErrorKind::ConnectionClosed);
    EXPECT_EQ(reply.get_future().get(), quillon_ws_tests::close_payload(1000));
}

TEST(Client, ClientStartedCloseCompletesWhenTheServerAnswers) {
    LoopbackServer server(quillon_ws_testing::echo_handler);
    auto ws = open_websocket(server.url());
    ASSERT_TRUE(ws);
    ASSERT_TRUE(ws->close());
    // Writing is refused as soon as close() has been called, before the server has answered, yet
    // reading must go on working so that the reply can be collected.
    EXPECT_EQ(ws->write_text("late").error().kind, ErrorKind::AlreadyClosed);
    auto reply = read_next(*ws);
    ASSERT_TRUE(reply && std::holds_alternative<CloseReceived>(*reply));
    // The close frame said 1000 (normal closure), which the server echoes.
    EXPECT_EQ(std::get<CloseReceived>(*reply).frame, (quillon_ws::CloseFrame{1000, ""}));
    EXPECT_EQ(read_until_end(*ws).kind, ErrorKind::ConnectionClosed);
}

TEST(Client, FramesSentWithTheResponseAreNotLost) {
    LoopbackServer server([](ServerConnection& connection) {
        // The handler reads the request itself instead of calling handshake(), because it needs to
        // build the response by hand and attach a frame to it.
        if (!connection.read_request()) return;
        // The response and the first frame in one write.
        const std::string accept = quillon_ws::accept_key_for(connection.request_header("Sec-WebSocket-Key"));
        const quillon::Bytes frame = quillon_ws_tests::server_frame(0x1, "first");
        connection.send_raw(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n" + std::string(frame.begin(), frame.end()));
        connection.read_frame();
    });
    auto ws = open_websocket(server.url());
    ASSERT_TRUE(ws) << ws.error().text;
    // The frame's bytes may have been read from the socket together with the response head. They
    // have to be carried over into the open connection, since the server sends nothing more and a
    // client that dropped them would run into the deadline here.
    auto first = read_next(*ws);
    ASSERT_TRUE(first && std::holds_alternative<TextReceived>(*first));
    EXPECT_EQ(std::get<TextReceived>(*first).text, "first");
}

TEST(Client, RefusalsAndBrokenHandshakesAreErrors) {
    // Each server reads the whole request before misbehaving, so the failure falls in the response
    // phase. The cases separate a valid HTTP refusal, a 101 that breaks the WebSocket rules, bytes
    // that are not HTTP, and a connection that ends with no response.
    const struct {
        std::string name;
        std::function<void(ServerConnection&)> server;
        ErrorKind kind;
    } cases[] = {
        {"403",
         [](ServerConnection& c) {
             if (c.read_request()) c.send_raw("HTTP/1.1 403 Forbidden\r\n\r\n");
         },
         ErrorKind::HttpStatus},
        {"wrong accept value",
         [](ServerConnection& c) {
             // This accept value belongs to the sample key in RFC 6455, so it cannot match the
             // random key the client sent, although the rest of the response is in order.
             if (c.read_request()) {
                 c.send_raw(
                     "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
             }
         },
         ErrorKind::Protocol},
        {"garbage",
         [](ServerConnection& c) {
             if (c.read_request()) c.send_raw("SSH-2.0-nope\r\n\r\n");
         },
         ErrorKind::HttpFormat},
        {"hang-up",
         [](ServerConnection& c) {
             if (c.read_request()) c.close_socket();
         },
         ErrorKind::ConnectionDropped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.server);
        auto ws = open_websocket(server.url());
        ASSERT_FALSE(ws);
        EXPECT_EQ(ws.error().kind, c.kind) << ws.error().text;
    }
}

// Data that came before the end is still delivered; the error appears only on a later read.
TEST(Client, AStreamThatEndsWithoutACloseHandshakeIsAnError) {
    LoopbackServer server([](ServerConnection& connection) {
        connection.handshake();
        connection.send_text("last words");
        connection.close_socket();
    });
    auto ws = open_websocket(server.url());
    ASSERT_TRUE(ws);
    auto last = read_next(*ws);
    ASSERT_TRUE(last && std::holds_alternative<TextReceived>(*last));
    const auto end = read_until_end(*ws);
    // A plain TCP close: no protocol rule was broken, the connection just ended.
    EXPECT_EQ(end.kind, ErrorKind::ConnectionDropped);
    EXPECT_EQ(end.text, "connection closed without a Close frame");
}

// The request builder accepts an http URL, so the scheme is rejected by start(). The
// default-constructed socket is enough because the refusal needs no connection.
TEST(Client, OnlyWebSocketSchemesStart) {
    auto request = quillon_ws::build_client_request("http://127.0.0.1:1/");
    ASSERT_TRUE(request);
    auto started = quillon_ws::ClientHandshake::start(std::move(request).value(), quillon_ws::Socket());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, ErrorKind::Url);
    EXPECT_EQ(started.error().text, "URL error: URL scheme not supported");
}

}  // namespace
