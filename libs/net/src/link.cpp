/*
 * Keeps a link to one URL going across connections: messages wait in an outbox, a heartbeat
 * detects a dead peer, and a lost connection is opened again after a growing delay. `step_ws_link`
 * drives it, taking the worker's events, flushing the outbox, then running the heartbeat or a due
 * reconnect. What happens is collected in `pending_events`, also between steps, and becomes
 * visible in `frame_events` at the next step. The `now` values of one link must come from the same
 * clock. Nothing here locks the link, so calls on it must not overlap.
 */
#include "quillon_net/link.hpp"

#include "open.hpp"

#include <quillon_base/log.hpp>
#include <quillon_ws/url.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quillon::ws {

namespace {

using quillon_core::Duration;

constexpr std::string_view LOG_TARGET = "quillon::ws";
constexpr std::uint8_t HEARTBEAT_MAGIC[4] = {0x00, 0x71, 0x68, 0x62};

void emit(WsLink& link, WsLinkEvent event) { link.pending_events.push_back(std::move(event)); }

void count_dropped(WsLink& link, std::uint64_t count) {
    // Added in 64 bits so that the total stops at UINT32_MAX instead of wrapping to a small
    // number.
    const std::uint64_t total = std::uint64_t{link.dropped_outgoing} + count;
    link.dropped_outgoing = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

/// Step 2 of the frame step: the link's own drops as one event.
void report_dropped(WsLink& link) {
    if (link.dropped_outgoing == 0) return;
    emit(link, WsLinkEvent{WsLinkEvent::OutgoingDropped{link.dropped_outgoing}});
    link.dropped_outgoing = 0;
}

/// True when `bytes` has the heartbeat magic and length.
bool is_heartbeat(const quillon::Bytes& bytes) {
    // The size is compared first, since `memcmp` reads four bytes.
    return bytes.size() == HEARTBEAT_PAYLOAD_SIZE && std::memcmp(bytes.data(), HEARTBEAT_MAGIC, 4) == 0;
}

std::uint64_t heartbeat_value(const quillon::Bytes& bytes) {
    std::uint64_t value = 0;
    // Little-endian, from the highest byte down: bytes 5 and 6 holding 0x02 and 0x01, the rest 0,
    // give 0x0102, or 258. The caller has to check the length first.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[5 + static_cast<std::size_t>(i)];
    return value;
}

// The send result is ignored: a ping that could not be queued still counts as sent in
// `run_heartbeat` and ends in its timeout.
void send_heartbeat(WsLink& link, std::uint8_t kind, std::uint64_t value) {
    if (!link.connection) return;
    (void)send_ws_message(*link.connection, WsMessage::binary(ws_heartbeat_payload(kind, value)));
}

void handle_binary(WsLink& link, WsMessage&& message, Duration now) {
    const quillon::Bytes& bytes = std::get<WsMessage::Binary>(message.value).bytes;
    // Without a heartbeat configured, a payload of this shape is an ordinary message and reaches
    // the user.
    if (!link.config.heartbeat || !is_heartbeat(bytes)) {
        emit(link, WsLinkEvent{WsLinkEvent::Message{std::move(message)}});
        return;
    }
    const std::uint8_t kind = bytes[4];
    const std::uint64_t value = heartbeat_value(bytes);
    if (kind == HEARTBEAT_PING) {
        send_heartbeat(link, HEARTBEAT_PONG, value);
    } else if (kind == HEARTBEAT_PONG && link.ping_sent_at && value == link.ping_outstanding) {
        // Only the pong that echoes the outstanding value counts: with ping 7 out, a pong for 6
        // changes nothing and the timeout runs on. The next ping is timed from the pong's arrival,
        // so with an interval of 10 s a pong at 102 s sets it to 112 s.
        link.last_rtt = now.saturating_sub(*link.ping_sent_at);
        link.ping_sent_at.reset();
        link.next_ping_at = now.saturating_add(link.config.heartbeat->interval);
    }
    // Any other heartbeat payload is swallowed.
}

void handle_opened(WsLink& link, Duration now) {
    if (link.status.is_final()) return;
    // An opened connection ends the series of failures: the next disconnect is attempt 1 again,
    // with the shortest delay.
    link.attempts = 0;
    link.reconnect_at.reset();
    link.ping_sent_at.reset();
    if (link.config.heartbeat) {
        link.next_ping_at = now.saturating_add(link.config.heartbeat->interval);
    } else {
        link.next_ping_at.reset();
    }
    set_link_status(link, WsStatus{WsStatus::Open{}});
    flush_link_outbox(link);
}

/// Step 3: the connection's events, in order; false once the connection ended.
void handle_connection_events(WsLink& link, Duration now) {
    // The events are moved out of the shared block first, so the loop can go on to release the
    // connection they came from. The caller makes sure there is a connection.
    std::vector<WsEvent> events = take_ws_events(*link.connection);
    for (WsEvent& event : events) {
        if (auto* closed = std::get_if<WsClosed>(&event.value)) {
            handle_link_disconnect(link, WsDisconnect{std::move(*closed)}, now);
            return;  // a worker reports nothing after its terminal event
        }
        if (auto* failed = std::get_if<WsFailed>(&event.value)) {
            handle_link_disconnect(link, WsDisconnect{std::move(*failed)}, now);
            return;
        }
        if (std::holds_alternative<WsEvent::Opened>(event.value)) {
            handle_opened(link, now);
        } else if (auto* dropped = std::get_if<WsEvent::OutgoingDropped>(&event.value)) {
            emit(link, WsLinkEvent{WsLinkEvent::OutgoingDropped{dropped->count}});
        } else if (auto* message = std::get_if<WsEvent::Message>(&event.value)) {
            if (message->message.is_text()) {
                emit(link, WsLinkEvent{WsLinkEvent::Message{std::move(message->message)}});
            } else {
                handle_binary(link, std::move(message->message), now);
            }
        }
    }
}

void run_heartbeat(WsLink& link, Duration now) {
    const WsHeartbeat& heartbeat = *link.config.heartbeat;
    if (link.ping_sent_at) {
        // With a timeout of 5 s, a ping sent at 100 s ends the connection in the first step at or
        // after 105 s. Until then no second ping goes out.
        if (now.saturating_sub(*link.ping_sent_at) >= heartbeat.timeout) {
            handle_link_disconnect(link, WsDisconnect{WsFailed{WsError{WsError::TimedOut{}}}}, now);
        }
        return;
    }
    if (link.next_ping_at && now >= *link.next_ping_at) {
        // The counter is not reset on reconnect, so a new connection's pings continue the
        // numbering.
        ++link.ping_counter;
        send_heartbeat(link, HEARTBEAT_PING, link.ping_counter);
        link.ping_outstanding = link.ping_counter;
        link.ping_sent_at = now;
        // `next_ping_at` stays: only a matching pong sets it again.
    }
}

void reconnect(WsLink& link) {
    auto opened = open_ws_connection(link.url, link.config, link.task_pool);
    if (opened) {
        // The status stays `Reconnecting` until the worker reports `Opened`; the connection held
        // here keeps later steps from opening another.
        link.connection.emplace(std::move(opened).value());
        return;
    }
    quillon::log::warn(LOG_TARGET, "link to {}: URL refused: {}", quillon_ws::url_for_log(link.url), opened.error());
    // A refused URL would be refused again, so this ends the link instead of scheduling another
    // attempt.
    set_link_status(link, WsStatus{WsFailed{WsError{WsError::InvalidUrl{std::move(opened).error()}}}});
}

std::string describe(const WsDisconnect& reason) {
    if (const auto* closed = std::get_if<WsClosed>(&reason.value)) {
        return closed->code ? fmt::format("closed with code {}", *closed->code) : std::string("closed");
    }
    return to_string(std::get<WsFailed>(reason.value).error);
}

/// `base`^`exponent` in u32, saturating.
std::uint32_t saturating_pow(std::uint32_t base, std::uint32_t exponent) {
    std::uint64_t result = 1;
    // A base of 2 or more saturates within 32 steps.
    for (std::uint32_t i = 0; i < exponent && result < UINT32_MAX; ++i) {
        // Both factors fit in 32 bits, so the product fits in 64 before it is capped. For 3 to the
        // 4th the result runs 3, 9, 27, 81.
        result = std::min<std::uint64_t>(result * base, UINT32_MAX);
        // Powers of 1 stay 1; without this exit a huge attempt count would be looped through in
        // full.
        if (base == 1) break;
    }
    return static_cast<std::uint32_t>(result);
}

}  // namespace

WsLink::WsLink(std::string url, WsLinkConfig config, quillon_tasks::TaskPool task_pool)
    : task_pool(std::move(task_pool)), url(std::move(url)), config(std::move(config)) {}

WsLink open_ws_link(std::string url, WsLinkConfig config, quillon_tasks::TaskPool task_pool) {
    WsLink link(std::move(url), std::move(config), std::move(task_pool));
    auto opened = open_ws_connection(link.url, link.config, link.task_pool);
    if (opened) {
        link.connection.emplace(std::move(opened).value());
    } else {
        quillon::log::warn(LOG_TARGET, "link to {}: URL refused: {}", quillon_ws::url_for_log(link.url),
                           opened.error());
        // The caller gets a link even for a refused URL; its first step reports the failed status.
        set_link_status(link, WsStatus{WsFailed{WsError{WsError::InvalidUrl{std::move(opened).error()}}}});
    }
    return link;
}

void step_ws_link(WsLink& link, Duration now) {
    link.frame_events.clear();
    // Events raised since the last step, by queueing or closing, come first in this frame.
    std::swap(link.frame_events, link.pending_events);
    // Everything this step raises goes to `pending_events` and is appended below.
    report_dropped(link);
    const bool live = link.status.is<WsStatus::Connecting>() || link.status.is<WsStatus::Open>() ||
                      link.status.is<WsStatus::Reconnecting>();
    if (live && link.connection) handle_connection_events(link, now);

    // The status is read again because the events above may have changed it. A link that opened in
    // this step flushes at once, and one that lost its connection there with a delay of zero
    // reconnects in the same step.
    if (link.status.is<WsStatus::Open>()) {
        // Messages left over from a full command queue get another try in each step.
        flush_link_outbox(link);
        if (link.config.heartbeat) run_heartbeat(link, now);
    } else if (link.status.is<WsStatus::Reconnecting>() && !link.connection && link.reconnect_at &&
               now >= *link.reconnect_at) {
        reconnect(link);
    }
    // Messages dropped by this step's flush are reported in the same frame.
    report_dropped(link);
    link.frame_events.insert(link.frame_events.end(), std::make_move_iterator(link.pending_events.begin()),
                             std::make_move_iterator(link.pending_events.end()));
    link.pending_events.clear();
}

void handle_link_disconnect(WsLink& link, WsDisconnect reason, Duration now) {
    if (link.connection) {
        release_ws_handle(std::move(*link.connection));
        // The released handle is empty but the optional still engaged; `link.connection` must test
        // false for a reconnect to start.
        link.connection.reset();
    }
    link.ping_sent_at.reset();
    emit(link, WsLinkEvent{WsLinkEvent::Disconnected{reason}});
    // With `UpTo` and `max_attempts` 3, three disconnects in a row without an open between them
    // each schedule a reconnect, and the fourth ends the link. The outbox is left alone, so
    // waiting messages go to the next connection.
    const std::uint32_t attempt = link.attempts == UINT32_MAX ? UINT32_MAX : link.attempts + 1;
    const WsReconnectPolicy& policy = link.config.reconnect;
    if (policy.mode == WsReconnectPolicy::Mode::Never ||
        (policy.mode == WsReconnectPolicy::Mode::UpTo && attempt > policy.max_attempts)) {
        quillon::log::info(LOG_TARGET, "link to {}: {}; not reconnecting", quillon_ws::url_for_log(link.url),
                           describe(reason));
        if (auto* closed = std::get_if<WsClosed>(&reason.value)) {
            set_link_status(link, WsStatus{std::move(*closed)});
        } else {
            set_link_status(link, WsStatus{std::move(std::get<WsFailed>(reason.value))});
        }
        return;
    }
    link.attempts = attempt;
    const Duration delay = reconnect_delay(policy, attempt, link.url);
    link.reconnect_at = now.saturating_add(delay);
    quillon::log::debug(LOG_TARGET, "link to {}: {}; reconnect attempt {} in {}", quillon_ws::url_for_log(link.url),
                        describe(reason), attempt, quillon_core::format_short(delay));
    set_link_status(link, WsStatus{WsStatus::Reconnecting{attempt}});
}

void set_link_status(WsLink& link, WsStatus status) {
    // Setting the same status again raises no event.
    if (status == link.status) return;
    link.status = status;
    emit(link, WsLinkEvent{WsLinkEvent::StatusChanged{std::move(status)}});
}

void flush_link_outbox(WsLink& link) {
    if (!link.connection) return;
    WsHandle& connection = *link.connection;
    while (!link.outbox.empty()) {
        // Not open: every send would fail; the queue waits without being copied.
        if (connection.state() != WsConnState::Open) return;
        // A message that can never be sent is dropped and counted here; left at the front, it
        // would block the ones behind it.
        if (link.outbox.front().size() > connection.shared().max_message_size ||
            !check_ws_message(link.outbox.front())) {
            link.outbox.pop_front();
            count_dropped(link, 1);
            continue;
        }
        // Sends a copy, so that the message is still at the front of the outbox when the queue
        // turns out to be full.
        auto sent = send_ws_message(connection, link.outbox.front());
        if (sent) {
            link.outbox.pop_front();
            continue;
        }
        if (sent.error().is<WsError::MessageTooLarge>()) {
            link.outbox.pop_front();
            count_dropped(link, 1);
            continue;
        }
        // A full queue or a closed connection may pass: the message keeps its place and a later
        // flush tries again in the same order.
        return;
    }
}

quillon::Bytes ws_heartbeat_payload(std::uint8_t kind, std::uint64_t value) {
    quillon::Bytes payload(HEARTBEAT_MAGIC, HEARTBEAT_MAGIC + 4);
    payload.push_back(kind);
    // Lowest byte first, as `heartbeat_value` reads it: 258 becomes 0x02, 0x01 and six zeros. The
    // payload is 4 + 1 + 8 = 13 bytes long.
    for (int i = 0; i < 8; ++i) payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return payload;
}

Duration reconnect_delay(const WsReconnectPolicy& policy, std::uint32_t attempt, std::string_view url) {
    // Attempts 0 and 1 both give a factor of 1, and a multiplier of 0 counts as 1. With a base of
    // 1 s and a multiplier of 2, attempt 4 gives 8 s before the cap.
    const std::uint32_t factor_count =
        saturating_pow(std::max<std::uint32_t>(policy.multiplier, 1), attempt == 0 ? 0 : attempt - 1);
    const Duration delay = std::min(policy.base_delay.saturating_mul(factor_count), policy.max_delay);
    // The jitter seed: FNV-1a's prime over the URL's bytes, started from the attempt.
    std::uint64_t h = std::uint64_t{attempt} + 0x9E3779B9u;
    // The cast keeps bytes of 0x80 and above from being sign-extended where `char` is signed. The
    // product may wrap; unsigned arithmetic defines that.
    for (const char c : url) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001B3u;
    // The factor runs from 0.75 to 1.2495, so 8 s becomes 6 s to just under 10 s. It depends only
    // on URL and attempt, so the same pair waits equally long each time.
    const double factor = 0.75 + static_cast<double>(h % 1000) / 2000.0;
    const std::optional<Duration> jittered = Duration::try_from_secs_f64(delay.as_secs_f64() * factor);
    if (!jittered) return policy.max_delay;  // too large for a duration: beyond any cap
    return std::min(*jittered, policy.max_delay);
}

quillon::Expected<void, WsError> queue_link_message(WsLink& link, WsMessage message) {
    // Text that fails the check is returned as an error but not counted as dropped, unlike the two
    // refusals below.
    if (auto checked = check_ws_message(message); !checked) return checked;
    if (link.status.is_final()) {
        count_dropped(link, 1);
        return quillon::unexpected(WsError{WsError::NotConnected{}});
    }
    if (link.outbox.size() >= link.config.outbox_limit) {
        count_dropped(link, 1);
        return quillon::unexpected(WsError{WsError::QueueFull{}});
    }
    link.outbox.push_back(std::move(message));
    // Success only means the outbox took the message. One above the size limit is dropped by a
    // flush and shows up as `OutgoingDropped` in a later step.
    if (link.status.is<WsStatus::Open>()) flush_link_outbox(link);
    return {};
}

void close_ws_link(WsLink& link) {
    if (link.connection) {
        release_ws_handle(std::move(*link.connection));
        link.connection.reset();
    }
    // Messages still waiting are counted as dropped, and the next step reports them even though
    // the link is closed.
    count_dropped(link, link.outbox.size());
    link.outbox.clear();
    link.reconnect_at.reset();
    link.next_ping_at.reset();
    link.ping_sent_at.reset();
    set_link_status(link, WsStatus{WsClosed{std::nullopt, {}}});
}

}  // namespace quillon::ws
