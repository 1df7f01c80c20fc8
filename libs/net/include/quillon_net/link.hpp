#pragma once
// `WsLink`: a long-lived connection to one URL that outlives single connections. It keeps
// an outbox sent once it is open, reports every status change, runs an optional heartbeat
// of its own in binary messages (round-trip times, a silent peer detected) and reconnects
// after each lost connection with an exponentially growing, jittered delay.
//
// Links live on the main thread; the hub's pump calls `step_ws_link` once per frame with
// the hub's time (`FrameTime`'s elapsed real time). Events raised between pumps wait in
// `pending_events` and reach `frame_events` in the next step.
//
//     WsLink link = quillon::ws::open_ws_link("wss://example.com/feed", config, pool);
//     auto queued = quillon::ws::queue_link_message(link, quillon::ws::WsMessage::text("hello"));
//     quillon::ws::step_ws_link(link, now);
//     for (const WsLinkEvent& event : link.frame_events) { ... }

#include "quillon_net/channels.hpp"
#include "quillon_net/config.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_core/duration.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon::ws {

/// Where a link stands.
struct WsStatus {
    /// Final: the last connection closed and no reconnect follows.
    using Closed = WsClosed;
    /// Final: the last connection failed, or a URL was refused, and no reconnect follows.
    using Failed = WsFailed;
    /// A first connection is being opened.
    struct Connecting {
        friend bool operator==(const Connecting&, const Connecting&) = default;
    };
    /// The connection is open.
    struct Open {
        friend bool operator==(const Open&, const Open&) = default;
    };
    /// A reconnect is waiting or under way; `attempt` counts from 1.
    struct Reconnecting {
        std::uint32_t attempt = 1;
        friend bool operator==(const Reconnecting&, const Reconnecting&) = default;
    };

    std::variant<Closed, Failed, Connecting, Open, Reconnecting> value;

    template <typename Kind>
    bool is() const {
        return std::holds_alternative<Kind>(value);
    }
    /// True for `Closed` and `Failed`.
    bool is_final() const { return value.index() <= 1; }
    friend bool operator==(const WsStatus&, const WsStatus&) = default;
};

/// Why a connection of a link ended: the payload of its terminal event.
struct WsDisconnect {
    using Closed = WsClosed;
    using Failed = WsFailed;
    std::variant<Closed, Failed> value;
    friend bool operator==(const WsDisconnect&, const WsDisconnect&) = default;
};

/// What a link reports.
struct WsLinkEvent {
    /// The status changed to `status`.
    struct StatusChanged {
        WsStatus status;
        friend bool operator==(const StatusChanged&, const StatusChanged&) = default;
    };
    /// A message arrived that is not a heartbeat payload.
    struct Message {
        WsMessage message;
        friend bool operator==(const Message&, const Message&) = default;
    };
    /// A connection ended, or its heartbeat timed out.
    struct Disconnected {
        WsDisconnect reason;
        friend bool operator==(const Disconnected&, const Disconnected&) = default;
    };
    /// Outgoing messages were discarded, by the worker or by the link.
    struct OutgoingDropped {
        std::uint32_t count = 0;
        friend bool operator==(const OutgoingDropped&, const OutgoingDropped&) = default;
    };

    std::variant<StatusChanged, Message, Disconnected, OutgoingDropped> value;
    friend bool operator==(const WsLinkEvent&, const WsLinkEvent&) = default;
};

/// Heartbeat payload: 13 bytes, the magic 00 71 68 62, the kind, the value (u64 little-endian).
inline constexpr std::size_t HEARTBEAT_PAYLOAD_SIZE = 13;
inline constexpr std::uint8_t HEARTBEAT_PING = 1;
inline constexpr std::uint8_t HEARTBEAT_PONG = 2;

struct WsLink {
    WsLink(std::string url, WsLinkConfig config, quillon_tasks::TaskPool task_pool);

    /// Runs this link's connection workers (first: outlives `connection`).
    quillon_tasks::TaskPool task_pool;
    /// The URL; also the seed text of the reconnect jitter. Log it only through `url_for_log`.
    std::string url;
    /// Messages waiting to be sent, oldest first.
    std::deque<WsMessage> outbox;
    /// Events raised outside the pump; the next frame step delivers them.
    std::vector<WsLinkEvent> pending_events;
    /// The events of the latest frame step.
    std::vector<WsLinkEvent> frame_events;
    WsLinkConfig config;
    /// When the next connection may be opened (hub time).
    std::optional<quillon_core::Duration> reconnect_at;
    /// When the next heartbeat ping is due.
    std::optional<quillon_core::Duration> next_ping_at;
    /// Round trip of the latest matching pong; zero until then.
    quillon_core::Duration last_rtt;
    /// The value of the last ping sent.
    std::uint64_t ping_outstanding = 0;
    /// When that ping was sent; absent while none is outstanding.
    std::optional<quillon_core::Duration> ping_sent_at;
    WsStatus status{WsStatus::Connecting{}};
    /// The current connection.
    std::optional<WsHandle> connection;
    /// The last ping value used.
    std::uint64_t ping_counter = 0;
    /// Outgoing messages discarded on this side since the last frame step.
    std::uint32_t dropped_outgoing = 0;
    /// Reconnect attempts since the link was last open.
    std::uint32_t attempts = 0;
};

/// A new link to `url`, its first connection opened at once with status `Connecting`. A
/// refused URL leaves it `Failed` with `InvalidUrl` (reported by the first frame step).
WsLink open_ws_link(std::string url, WsLinkConfig config, quillon_tasks::TaskPool task_pool);

/// The frame step: deliver pending events and drops, handle the connection's events,
/// flush the outbox and run the heartbeat while open, reconnect when due.
void step_ws_link(WsLink& link, quillon_core::Duration now);

/// Ends the current connection for `reason` and applies the reconnect policy: `Reconnecting`
/// with the next attempt and its delay, or the final status carrying `reason`.
void handle_link_disconnect(WsLink& link, WsDisconnect reason, quillon_core::Duration now);

/// Changes the status and raises `StatusChanged`, unless `status` equals the current one.
void set_link_status(WsLink& link, WsStatus status);

/// Sends queued messages, oldest first, until a send fails; the failed message stays first.
/// A message larger than the connection's `max_message_size`, or one `check_ws_message`
/// refuses (put into `outbox` by hand), can never be sent: it is dropped and counted in
/// `dropped_outgoing` instead of holding back the rest.
void flush_link_outbox(WsLink& link);

/// The 13-byte heartbeat payload of `kind` and `value`.
quillon::Bytes ws_heartbeat_payload(std::uint8_t kind, std::uint64_t value);

/// The delay before reconnect `attempt` (from 1): `base_delay` × multiplier^(attempt − 1),
/// capped at `max_delay`, times a jitter factor in [0.75, 1.2495] drawn from `url` and the
/// attempt, capped again. Every step saturates.
quillon_core::Duration reconnect_delay(const WsReconnectPolicy& policy, std::uint32_t attempt, std::string_view url);

/// Queues `message` for sending (sent at once when the link is open). A message no
/// connection can send (text that is not UTF-8) is refused with `check_ws_message`'s error
/// and not queued. A final link (`NotConnected`) or a full outbox (`outbox_limit`,
/// `QueueFull`) drops it and counts it in `dropped_outgoing`.
quillon::Expected<void, WsError> queue_link_message(WsLink& link, WsMessage message);

/// Closes the link for good: the connection is released (its worker closes it), messages
/// still queued are counted as dropped, and the status becomes `Closed` without code.
void close_ws_link(WsLink& link);

}  // namespace quillon::ws
