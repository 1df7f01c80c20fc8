#pragma once
// The settings of WebSocket connections and links. Every field has its default, so
// `WsLinkConfig{.allow_plain_ws = true}` is a complete configuration.

#include <quillon_core/duration.hpp>

#include <cstdint>
#include <optional>

namespace quillon::ws {

/// When a link opens its next connection after losing one.
struct WsReconnectPolicy {
    enum class Mode : std::uint8_t {
        /// Reconnect after every loss.
        Forever,
        /// Reconnect at most `max_attempts` times in a row without an open connection.
        UpTo,
        /// Never reconnect: the first loss is final.
        Never,
    };
    Mode mode = Mode::Forever;
    /// Read in mode `UpTo`.
    std::uint32_t max_attempts = 10;
    /// The delay before the first reconnect.
    quillon_core::Duration base_delay = quillon_core::Duration::from_secs(1);
    /// No delay is longer than this.
    quillon_core::Duration max_delay = quillon_core::Duration::from_secs(30);
    /// Each further attempt waits this many times longer (0 counts as 1).
    std::uint32_t multiplier = 2;
};

/// The link's own heartbeat, in binary messages (see link.hpp).
struct WsHeartbeat {
    /// From opening, or from a matching pong, to the next ping.
    quillon_core::Duration interval = quillon_core::Duration::from_secs(15);
    /// Longest wait for the pong of an outstanding ping.
    quillon_core::Duration timeout = quillon_core::Duration::from_secs(30);
};

/// The settings of a link and of every connection it opens.
struct WsLinkConfig {
    WsReconnectPolicy reconnect{};
    /// Absent: no heartbeat.
    std::optional<WsHeartbeat> heartbeat{};
    /// One budget for resolving, connecting, TLS and the handshake.
    quillon_core::Duration connect_timeout = quillon_core::Duration::from_secs(10);
    /// Longest wait for the closing handshake.
    quillon_core::Duration close_timeout = quillon_core::Duration::from_secs(5);
    /// Longest a received frame may stay unfinished with no further byte arriving before
    /// the connection fails with `TimedOut` (a server stalled mid-frame). Absent: no
    /// limit, and a stalled server keeps the connection open until the link's heartbeat
    /// (if any) gives up.
    std::optional<quillon_core::Duration> frame_timeout{};
    /// Largest message sent or received, in bytes.
    std::uint64_t max_message_size = std::uint64_t{16} << 20;
    /// Most events a connection queues while nobody takes them; more inbound messages
    /// fail the connection with `QueueFull`.
    std::uint64_t inbound_limit = 4096;
    /// Most payload bytes of inbound messages a connection queues while nobody takes them
    /// (64 MiB); a message that does not fit beside those queued fails the connection with
    /// `QueueFull`. A message always fits while no payload byte is queued, so one of up to
    /// `max_message_size` bytes gets through whatever this is.
    std::uint64_t inbound_byte_limit = std::uint64_t{64} << 20;
    /// Capacity of the command channel to the worker; 0 makes it a rendezvous channel.
    std::uint64_t command_capacity = 256;
    /// Accept the unencrypted `ws` scheme.
    bool allow_plain_ws = false;
    /// Most messages a link's outbox holds; a message queued beyond it is dropped and
    /// reported as `OutgoingDropped`.
    std::uint64_t outbox_limit = 4096;
};

}  // namespace quillon::ws
