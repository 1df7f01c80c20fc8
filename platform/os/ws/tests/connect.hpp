#pragma once
// Drives the client against a loopback server with a deadline, for the connection tests.

#include "quillon_ws/client.hpp"

#include <quillon_base/clock.hpp>

#include <chrono>
#include <string_view>

namespace quillon_ws_tests {

inline constexpr std::chrono::seconds TEST_DEADLINE{5};

/// Resolves, connects and runs the handshake of `url` to its end.
inline quillon::Expected<quillon_ws::WebSocket, quillon_ws::Error> open_websocket(
    std::string_view url, quillon_ws::WebSocketConfig config = {}) {
    using namespace quillon_ws;
    auto request = build_client_request(url);
    if (!request) return quillon::unexpected(Error::url(request.error()));
    const auto deadline = quillon::MonotonicClock::now() + TEST_DEADLINE;
    const Url& parsed = request->url;
    auto addresses =
        resolve_host(parsed.host, parsed.host_kind, parsed.port.value_or(parsed.scheme == "wss" ? 443 : 80));
    if (!addresses) return quillon::unexpected(addresses.error());
    auto socket = connect_first(*addresses, deadline);
    if (!socket) return quillon::unexpected(socket.error());
    if (auto nodelay = set_nodelay(*socket); !nodelay) return quillon::unexpected(nodelay.error());
    if (auto nonblocking = set_nonblocking(*socket, true); !nonblocking)
        return quillon::unexpected(nonblocking.error());
    auto handshake = ClientHandshake::start(std::move(request).value(), std::move(socket).value(), config);
    if (!handshake) return quillon::unexpected(handshake.error());
    while (quillon::MonotonicClock::now() < deadline) {
        auto step = handshake->step();
        if (!step) return quillon::unexpected(step.error());
        if (step->has_value()) return std::move(**step);
        wait_for_socket(handshake->fd(), handshake->wants_write(), std::chrono::milliseconds(5));
    }
    return quillon::unexpected(Error::io(ETIMEDOUT));
}

/// Flushes and reads until an item arrives or an error ends the connection.
inline quillon::Expected<quillon_ws::Inbound, quillon_ws::Error> read_next(quillon_ws::WebSocket& ws) {
    const auto deadline = quillon::MonotonicClock::now() + TEST_DEADLINE;
    while (quillon::MonotonicClock::now() < deadline) {
        if (auto flushed = ws.flush(); !flushed) return quillon::unexpected(flushed.error());
        auto item = ws.read();
        if (!item) return quillon::unexpected(item.error());
        if (item->has_value()) return std::move(**item);
        quillon_ws::wait_for_socket(ws.fd(), ws.wants_write(), std::chrono::milliseconds(5));
    }
    return quillon::unexpected(quillon_ws::Error::io(ETIMEDOUT));
}

/// Flushes and reads until the connection ends; the error that ended it.
inline quillon_ws::Error read_until_end(quillon_ws::WebSocket& ws) {
    while (true) {
        auto item = read_next(ws);
        if (!item) return item.error();
    }
}

}  // namespace quillon_ws_tests
