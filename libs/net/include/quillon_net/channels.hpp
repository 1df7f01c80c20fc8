#pragma once
// The two sides of one WebSocket connection meet in `WsShared`: the connection worker on
// a task-pool thread pushes `WsEvent`s into its queue, the main thread takes them once per
// frame through its `WsHandle` and sends `WsCommand`s through the bounded command channel
// kept in the block. Neither side ever waits for the network: takes are queue swaps,
// sends are try-sends.
//
//     auto events = quillon::ws::take_ws_events(handle);            // in queue order
//     auto sent = quillon::ws::send_ws_message(handle, quillon::ws::WsMessage::text("hi"));
//     // dropping the last handle makes the worker close the connection

#include "quillon_net/channel.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon::ws {

/// One WebSocket message; the payload is owned.
struct WsMessage {
    /// Kind 0: UTF-8 text.
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    /// Kind 1: bytes.
    struct Binary {
        quillon::Bytes bytes;
        friend bool operator==(const Binary&, const Binary&) = default;
    };

    std::variant<Text, Binary> value;

    static WsMessage text(std::string text) { return {Text{std::move(text)}}; }
    static WsMessage binary(quillon::Bytes bytes) { return {Binary{std::move(bytes)}}; }
    bool is_text() const { return value.index() == 0; }
    /// The payload's length in bytes.
    std::size_t size() const;

    friend bool operator==(const WsMessage&, const WsMessage&) = default;
};

/// Why a connection, an opening or a send failed.
struct WsError {
    /// The URL was refused, by the opening or by the library.
    struct InvalidUrl {
        std::string text;
        friend bool operator==(const InvalidUrl&, const InvalidUrl&) = default;
    };
    /// Resolving, connecting, TLS, a refused handshake, a protocol error, a vanished worker.
    struct Connection {
        std::string text;
        friend bool operator==(const Connection&, const Connection&) = default;
    };
    /// The connect budget ran out, an OS timeout, or a heartbeat got no answer in time.
    struct TimedOut {
        friend bool operator==(const TimedOut&, const TimedOut&) = default;
    };
    /// A send while the connection is not open, or its worker has ended.
    struct NotConnected {
        friend bool operator==(const NotConnected&, const NotConnected&) = default;
    };
    /// A message above the connection's `max_message_size`.
    struct MessageTooLarge {
        friend bool operator==(const MessageTooLarge&, const MessageTooLarge&) = default;
    };
    /// The command channel, the inbound queue or the write buffer is full.
    struct QueueFull {
        friend bool operator==(const QueueFull&, const QueueFull&) = default;
    };
    /// A message refused where it was handed over (a text that is not UTF-8), with what is
    /// wrong with it; the connection is as it was.
    struct NotSent {
        std::string text;
        friend bool operator==(const NotSent&, const NotSent&) = default;
    };

    std::variant<InvalidUrl, Connection, TimedOut, NotConnected, MessageTooLarge, QueueFull, NotSent> value;

    template <typename Kind>
    bool is() const {
        return std::holds_alternative<Kind>(value);
    }
    friend bool operator==(const WsError&, const WsError&) = default;
};

/// "invalid URL: {text}", "connection error: {text}", "timed out", "not connected",
/// "message too large", "queue full", "message not sent: {text}".
std::string to_string(const WsError& error);

/// How a connection closed: the code of the peer's close frame (absent when it sent none,
/// or one without code) and its reason (empty when absent).
struct WsClosed {
    std::optional<std::uint16_t> code;
    std::string reason;
    friend bool operator==(const WsClosed&, const WsClosed&) = default;
};

/// How a connection failed.
struct WsFailed {
    WsError error;
    friend bool operator==(const WsFailed&, const WsFailed&) = default;
};

/// What a connection worker reports, in this order: `Opened`, `Message`s, at most one
/// `OutgoingDropped`, then exactly one terminal `Closed` or `Failed`.
struct WsEvent {
    using Closed = WsClosed;
    using Failed = WsFailed;
    struct Opened {
        friend bool operator==(const Opened&, const Opened&) = default;
    };
    struct Message {
        WsMessage message;
        friend bool operator==(const Message&, const Message&) = default;
    };
    /// Send commands the worker never wrote.
    struct OutgoingDropped {
        std::uint32_t count = 0;
        friend bool operator==(const OutgoingDropped&, const OutgoingDropped&) = default;
    };

    std::variant<Closed, Failed, Opened, Message, OutgoingDropped> value;

    /// True for `Closed` and `Failed`.
    bool is_terminal() const { return value.index() <= 1; }
    friend bool operator==(const WsEvent&, const WsEvent&) = default;
};

/// What the main thread asks of a worker.
struct WsCommand {
    /// Write one message (unless closing has begun).
    struct Send {
        WsMessage message;
    };
    /// Begin closing.
    struct Close {};

    std::variant<Send, Close> value;
};

/// How far a connection has got; only ever raised.
enum class WsConnState : std::uint8_t { Connecting = 0, Open = 1, Closed = 2 };

using WsCommandSender = ChannelSender<WsCommand>;
using WsCommandReceiver = ChannelReceiver<WsCommand>;

/// The block both sides of one connection share.
struct WsShared {
    WsShared(std::uint64_t inbound_limit, std::uint64_t inbound_byte_limit, std::uint64_t max_message_size)
        : inbound_limit(inbound_limit), inbound_byte_limit(inbound_byte_limit), max_message_size(max_message_size) {}
    WsShared(const WsShared&) = delete;
    WsShared& operator=(const WsShared&) = delete;

    /// Events from the worker, oldest first; guarded by `events_mutex`.
    std::mutex events_mutex;
    std::vector<WsEvent> events;
    /// The payload bytes of the `Message`s in `events`; guarded by `events_mutex`.
    std::uint64_t event_bytes = 0;
    /// A `Message` is queued only while fewer events than this are waiting.
    const std::uint64_t inbound_limit;
    /// ... and only while its payload fits beside `event_bytes` within this, or no payload
    /// byte is waiting.
    const std::uint64_t inbound_byte_limit;
    /// The largest payload `send_ws_message` takes.
    const std::uint64_t max_message_size;
    /// Live `WsHandle`s.
    std::atomic<std::uint64_t> handle_count{1};
    /// The sending end of the command channel, guarded by `sender_mutex`.
    std::mutex sender_mutex;
    std::optional<WsCommandSender> command_sender;
    /// A `WsConnState`, raised with an atomic maximum.
    std::atomic<std::uint8_t> state{0};
    std::atomic<bool> close_requested{false};
    std::atomic<bool> terminal_queued{false};
    /// 1 while the worker holds its reference (`WsWorkerRef`), else 0.
    std::atomic<std::uint64_t> worker_references{0};

    WsConnState conn_state() const { return static_cast<WsConnState>(state.load(std::memory_order_acquire)); }
    /// Raises `state` to at least `to`, never lowering it.
    void raise_state(WsConnState to);
    /// The references held: the handles and the worker's.
    std::uint64_t strong_count() const {
        return handle_count.load(std::memory_order_acquire) + worker_references.load(std::memory_order_acquire);
    }
};

/// The worker's reference to its `WsShared`: counted while held, so that the interface side
/// can tell a worker that is gone.
class WsWorkerRef {
public:
    WsWorkerRef() = default;
    explicit WsWorkerRef(std::shared_ptr<WsShared> shared);
    WsWorkerRef(WsWorkerRef&& other) noexcept = default;
    WsWorkerRef& operator=(WsWorkerRef&& other) noexcept;
    WsWorkerRef(const WsWorkerRef&) = delete;
    WsWorkerRef& operator=(const WsWorkerRef&) = delete;
    ~WsWorkerRef() { reset(); }

    WsShared& operator*() const { return *shared_; }
    WsShared* operator->() const { return shared_.get(); }
    explicit operator bool() const { return shared_ != nullptr; }
    /// Lets go of the reference.
    void reset();

private:
    std::shared_ptr<WsShared> shared_;
};

/// The interface side's hold on a connection; move-only. Dropping it is
/// `release_ws_handle`.
class WsHandle {
public:
    /// Takes the creating reference of `shared` (counted in `handle_count` already).
    explicit WsHandle(std::shared_ptr<WsShared> shared) : shared_(std::move(shared)) {}
    WsHandle(WsHandle&& other) noexcept = default;
    WsHandle& operator=(WsHandle&& other) noexcept;
    WsHandle(const WsHandle&) = delete;
    WsHandle& operator=(const WsHandle&) = delete;
    ~WsHandle();

    WsShared& shared() const { return *shared_; }
    WsConnState state() const { return shared_->conn_state(); }

private:
    friend void release_ws_handle(WsHandle&& handle);
    std::shared_ptr<WsShared> shared_;
};

/// Worker side: queues `event` (a `Message`'s payload counted in `event_bytes`). `Opened`
/// raises the state to `Open`; `Closed` and `Failed` set `terminal_queued` and raise it
/// to `Closed`.
void push_ws_event(WsShared& shared, WsEvent event);

/// Worker side: as `push_ws_event`, except that a `Message` is refused (false, and the
/// event is dropped) while the queue already holds `inbound_limit` events, or when its
/// payload would take `event_bytes` past `inbound_byte_limit` while some are queued.
bool push_ws_event_limited(WsShared& shared, WsEvent event);

/// Interface side, once per frame: every event queued since the last take, in order. When
/// the worker is gone without a terminal event, a `Failed` event with `Connection` "connection
/// worker stopped unexpectedly" is queued for the next take, once.
std::vector<WsEvent> take_ws_events(WsHandle& handle);

/// Succeeds for a message the connection can send: a text message must be UTF-8, else
/// `NotSent` with the client library's text ("message not sent: invalid UTF-8 in a text
/// message to send: ..."). Checked where a message is handed over, so that it never reaches the worker,
/// whose write would fail the whole connection.
quillon::Expected<void, WsError> check_ws_message(const WsMessage& message);

/// Interface side: hands `message` to the worker without waiting. Errors: `NotConnected`
/// (not open, no sender, the worker gone), `MessageTooLarge` (above `max_message_size`),
/// `check_ws_message`'s for text that is not UTF-8, `QueueFull` (the channel is full). The
/// message is consumed either way; a refused one leaves the connection as it was.
quillon::Expected<void, WsError> send_ws_message(WsHandle& handle, WsMessage message);

/// What dropping a handle does: the last handle sets `close_requested`, raises the state
/// to `Closed`, offers the worker a `Close` and drops the command sender.
void release_ws_handle(WsHandle&& handle);

/// The text of the failure `take_ws_events` reports for a vanished worker.
inline constexpr std::string_view WORKER_STOPPED_TEXT = "connection worker stopped unexpectedly";

}  // namespace quillon::ws
