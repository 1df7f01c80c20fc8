#pragma once
// The WebSocket client over a connected socket: `ClientHandshake` sets up TLS for `wss`
// URLs and runs the opening handshake in non-blocking steps, and hands over a
// `WebSocket`, which reads and writes messages without ever blocking.
//
//     auto handshake = quillon_ws::ClientHandshake::start(std::move(request), std::move(socket), {});
//     std::optional<quillon_ws::WebSocket> ws;
//     while (!ws) { auto step = handshake->step(); /* error, or wait and retry */ ws = std::move(*step); }
//     ws->write_text("hello");
//     ws->flush();
//     auto item = ws->read();   // a message, nothing (would block), or an error

#include "quillon_ws/error.hpp"
#include "quillon_ws/handshake.hpp"
#include "quillon_ws/session.hpp"
#include "quillon_ws/socket.hpp"
#include "quillon_ws/transport.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ws {

/// Buffer sizes and limits of a connection; the zero values are the defaults.
struct WebSocketConfig {
    /// Bytes asked of the socket per read.
    std::size_t read_buffer_size = 131'072;
    /// Buffered output at which a write pushes the buffer to the socket at once.
    std::size_t write_buffer_size = 131'072;
    /// Message, frame and write-buffer limits.
    SessionLimits limits{};
};

/// An open connection.
class WebSocket {
public:
    WebSocket(std::unique_ptr<Transport> transport, WebSocketConfig config, std::span<const std::uint8_t> received);

    /// The next message or control frame, nothing when none is complete and the socket
    /// has nothing more. Errors: `ConnectionClosed` once the close handshake is complete;
    /// the session's protocol, UTF-8 and size errors; the transport's; `ConnectionDropped`
    /// "connection closed without a Close frame" when the stream ends before the close
    /// handshake.
    quillon::Expected<std::optional<Inbound>, Error> read();

    /// Queues a text message and pushes the buffer to the socket once it holds
    /// `write_buffer_size` bytes (a socket that would block is no error: the frame stays
    /// buffered). The session's send errors.
    quillon::Expected<void, Error> write_text(std::string_view text);
    /// As `write_text`, for a binary message.
    quillon::Expected<void, Error> write_binary(std::span<const std::uint8_t> bytes);
    /// Starts the close handshake with a close frame carrying `frame`: by default code 1000
    /// (normal closure) and no reason. The session's errors for a code or reason it refuses;
    /// `AlreadyClosed` when this side sent its close frame before (also as the reply to the
    /// peer's).
    quillon::Expected<void, Error> close(CloseFrame frame = {});
    /// Pushes buffered frames to the socket, a would-block socket being no error.
    /// `ConnectionClosed` once the close handshake is complete and everything is written.
    quillon::Expected<void, Error> flush();
    /// Ends the stream politely (TLS close_notify), best effort; for dropping the connection.
    void shutdown();
    /// Reads and throws away whatever the socket holds, without blocking: after a failure,
    /// while the close frame goes out, so that closing the socket with unread input does
    /// not reset the connection under that frame. True once the stream has ended.
    quillon::Expected<bool, Error> discard_input();

    /// True while frames wait to be written.
    bool wants_write() const;
    int fd() const { return transport_->fd(); }
    const ClientSession& session() const { return session_; }

private:
    quillon::Expected<void, Error> after_write(quillon::Expected<void, Error> queued);

    std::unique_ptr<Transport> transport_;
    WebSocketConfig config_;
    ClientSession session_;
    bool eof_ = false;
};

/// The opening handshake in progress.
class ClientHandshake {
public:
    /// Starts the client side of `request` on `socket`, which must be connected and
    /// non-blocking: "ws" plainly, "wss" over TLS with `request`'s host as the server name.
    /// A `Url` error for another scheme or an empty host.
    static quillon::Expected<ClientHandshake, Error> start(ClientRequest request, Socket socket,
                                                           WebSocketConfig config = {});

    /// Runs the handshake as far as it goes without waiting: the open `WebSocket` once the
    /// server accepted, nothing when the socket would block. Errors: the transport's (TLS
    /// failures among them), `HttpFormat` for a malformed response, `HttpStatus` for a
    /// refusal, `Protocol` when the response does not accept the upgrade, `ConnectionDropped`
    /// "connection closed during the opening handshake" when the stream ends.
    quillon::Expected<std::optional<WebSocket>, Error> step();

    /// True while request bytes wait for the socket.
    bool wants_write() const;
    int fd() const { return transport_->fd(); }

private:
    enum class Phase : std::uint8_t { Tls, Request, Response };

    ClientHandshake(std::unique_ptr<Transport> transport, std::string request, std::string key, WebSocketConfig config)
        : transport_(std::move(transport)), request_(std::move(request)), key_(std::move(key)), config_(config) {}

    std::unique_ptr<Transport> transport_;
    std::string request_;
    std::size_t request_sent_ = 0;
    std::string key_;
    WebSocketConfig config_;
    Phase phase_ = Phase::Tls;
    std::string response_;
};

}  // namespace quillon_ws
