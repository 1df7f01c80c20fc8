/*
 * Runs the client side of a WebSocket connection over a non-blocking transport. A
 * `ClientHandshake` is stepped until the request is sent and the response accepted, then hands its
 * transport to a `WebSocket`, along with the bytes read past the response head. From there input
 * goes from the transport into `session_`, which yields the items, and output queued in `session_`
 * leaves through `flush`. When the socket would block, the calls return without an error, and the
 * caller waits for the socket and calls again.
 */
#include "quillon_ws/client.hpp"

#include <array>

namespace quillon_ws {

// `received` was already taken off the socket during the handshake, so it must enter the session
// here; otherwise frames sent right behind the response would be lost.
WebSocket::WebSocket(std::unique_ptr<Transport> transport, WebSocketConfig config,
                     std::span<const std::uint8_t> received)
    : transport_(std::move(transport)), config_(config), session_(config.limits) {
    session_.receive(received);
}

// Polls the session before touching the transport, so items already buffered come out first and
// the end of the stream is reported only once they are used up. An empty optional means that
// nothing more can be read now.
quillon::Expected<std::optional<Inbound>, Error> WebSocket::read() {
    while (true) {
        auto item = session_.poll();
        if (!item || item->has_value()) return item;
        if (session_.is_closed())
            return quillon::unexpected(Error::make(ErrorKind::ConnectionClosed, "connection closed"));
        if (eof_) {
            // A server may end the stream right after its reply to our close frame.
            if (session_.close_received() && session_.close_sent()) {
                return quillon::unexpected(Error::make(ErrorKind::ConnectionClosed, "connection closed"));
            }
            return quillon::unexpected(Error::dropped());
        }
        const std::span<std::uint8_t> space = session_.input_space(config_.read_buffer_size);
        auto got = transport_->read(space);
        if (!got) {
            // Pairs the `input_space` call with a commit on the failure path too, saying that none
            // of the space was filled.
            session_.commit_input(0);
            return quillon::unexpected(std::move(got).error());
        }
        session_.commit_input(got->size);
        // The last read may bring bytes together with the end, so the loop polls once more before
        // it reports the end.
        if (got->eof) {
            eof_ = true;
            continue;
        }
        if (got->size == 0) return std::optional<Inbound>();
    }
}

// Below `write_buffer_size` a message just stays queued, so small writes need a later `flush` to
// be sent. A ConnectionClosed from the flush is not passed on as a failed write; `read` or the
// next `flush` reports it.
quillon::Expected<void, Error> WebSocket::after_write(quillon::Expected<void, Error> queued) {
    if (!queued) return queued;
    if (session_.buffered_output() < config_.write_buffer_size) return {};
    auto flushed = flush();
    if (!flushed && flushed.error().kind == ErrorKind::ConnectionClosed) return {};
    return flushed;
}

quillon::Expected<void, Error> WebSocket::write_text(std::string_view text) {
    return after_write(session_.send_text(text));
}

quillon::Expected<void, Error> WebSocket::write_binary(std::span<const std::uint8_t> bytes) {
    return after_write(session_.send_binary(bytes));
}

// Does not go through `after_write`, so nothing is sent from here: the caller has to flush.
quillon::Expected<void, Error> WebSocket::close(CloseFrame frame) { return session_.close(std::move(frame)); }

// Success does not mean that everything was sent: it is also the result when the transport takes
// no more bytes. `wants_write` tells whether to wait and call again.
quillon::Expected<void, Error> WebSocket::flush() {
    while (true) {
        const std::span<const std::uint8_t> waiting = session_.output();
        if (waiting.empty()) break;
        auto written = transport_->write(waiting);
        if (!written) return quillon::unexpected(std::move(written).error());
        if (*written == 0) return {};
        // Removes only what the transport took, so a partial write goes on at the first unsent
        // byte.
        session_.consume_output(*written);
    }
    auto drained = transport_->flush();
    if (!drained) return quillon::unexpected(std::move(drained).error());
    // The end is reported only once the transport is empty too; any earlier, the caller could drop
    // the socket with the closing bytes still inside.
    if (*drained && session_.is_closed()) {
        return quillon::unexpected(Error::make(ErrorKind::ConnectionClosed, "connection closed"));
    }
    return {};
}

void WebSocket::shutdown() { transport_->shutdown(); }

// Reads past the session and throws the bytes away: true at the end of the stream, false when
// nothing is available now. Frames arriving here never reach `read`, so call it only when no more
// messages are wanted.
quillon::Expected<bool, Error> WebSocket::discard_input() {
    if (eof_) return true;
    std::array<std::uint8_t, 4096> buffer;
    while (true) {
        auto got = transport_->read(buffer);
        if (!got) return quillon::unexpected(std::move(got).error());
        if (got->eof) {
            eof_ = true;
            return true;
        }
        if (got->size == 0) return false;
    }
}

bool WebSocket::wants_write() const { return session_.buffered_output() > 0 || transport_->wants_write(); }

// The scheme is compared exactly, so only lower-case "ws" and "wss" are accepted. Nothing of the
// request is sent until `step`.
quillon::Expected<ClientHandshake, Error> ClientHandshake::start(ClientRequest request, Socket socket,
                                                                 WebSocketConfig config) {
    const Url& url = request.url;
    std::unique_ptr<Transport> transport;
    if (url.scheme == "ws") {
        if (url.host.empty()) return quillon::unexpected(Error::url("URL contains empty host name"));
        transport = make_plain_transport(std::move(socket));
    } else if (url.scheme == "wss") {
        auto tls = make_tls_transport(std::move(socket), url.host, url.host_kind);
        if (!tls) return quillon::unexpected(std::move(tls).error());
        transport = std::move(tls).value();
    } else {
        return quillon::unexpected(Error::url("URL scheme not supported"));
    }
    // `key()` is a view into the headers of `request`, which ends with this call; the copy is
    // needed later to check the response.
    std::string key(request.key());
    return ClientHandshake(std::move(transport), request.serialize(), std::move(key), config);
}

bool ClientHandshake::wants_write() const { return request_sent_ < request_.size() || transport_->wants_write(); }

// The phases fall through, so one call goes as far as the socket allows. `phase_`, `request_sent_`
// and `response_` keep the progress for the next call. Once a WebSocket has been returned,
// `transport_` is empty and the handshake must not be used again.
quillon::Expected<std::optional<WebSocket>, Error> ClientHandshake::step() {
    if (phase_ == Phase::Tls) {
        auto done = transport_->handshake();
        if (!done) return quillon::unexpected(std::move(done).error());
        if (!*done) return std::optional<WebSocket>();
        phase_ = Phase::Request;
    }
    if (phase_ == Phase::Request) {
        while (request_sent_ < request_.size()) {
            const std::string_view rest = std::string_view(request_).substr(request_sent_);
            auto written = transport_->write({reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()});
            if (!written) return quillon::unexpected(std::move(written).error());
            if (*written == 0) return std::optional<WebSocket>();
            request_sent_ += *written;
        }
        // The transport may still hold part of the request; waiting for a response before it is
        // out could wait forever.
        auto drained = transport_->flush();
        if (!drained) return quillon::unexpected(std::move(drained).error());
        if (!*drained) return std::optional<WebSocket>();
        phase_ = Phase::Response;
    }
    while (true) {
        // Parses everything received so far from its start, before each read. The parser's size
        // limit also keeps `response_` from growing without end.
        auto head = parse_response_head(response_);
        if (!head) return quillon::unexpected(std::move(head).error());
        if (head->has_value()) {
            if (auto accepted = check_upgrade_response(**head, key_); !accepted) {
                return quillon::unexpected(std::move(accepted).error());
            }
            // Bytes after the head are the server's first frames.
            const std::string_view rest = std::string_view(response_).substr((*head)->size);
            return std::optional<WebSocket>(std::in_place, std::move(transport_), config_,
                                            std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
        }
        std::array<std::uint8_t, 4096> buffer;
        auto got = transport_->read(buffer);
        if (!got) return quillon::unexpected(std::move(got).error());
        // Only an end without new bytes is a drop; bytes that come together with the end are still
        // appended and parsed.
        if (got->size == 0) {
            if (got->eof) {
                return quillon::unexpected(
                    Error::make(ErrorKind::ConnectionDropped, "connection closed during the opening handshake"));
            }
            return std::optional<WebSocket>();
        }
        response_.append(reinterpret_cast<const char*>(buffer.data()), got->size);
    }
}

}  // namespace quillon_ws
