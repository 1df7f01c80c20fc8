/*
 * Connects the owner of a connection with its worker through one shared block. The worker's events
 * go into a list under `events_mutex` and are taken out all at once; messages to send go the other
 * way through the command sender, under `sender_mutex`. The connection state can only rise,
 * whichever thread raises it. Both sides are counted: releasing the last handle asks the worker to
 * close, and a take that finds no worker reference and no terminal event queues a failure in the
 * worker's place.
 */
#include "quillon_net/channels.hpp"

#include "worker.hpp"

#include <quillon_ws/session.hpp>

#include <fmt/format.h>

namespace quillon::ws {

std::size_t WsMessage::size() const {
    if (const auto* text = std::get_if<Text>(&value)) return text->text.size();
    return std::get<Binary>(value).bytes.size();
}

// A new error kind without its overload in `Text` fails to compile at the visit.
std::string to_string(const WsError& error) {
    struct Text {
        std::string operator()(const WsError::InvalidUrl& e) const { return fmt::format("invalid URL: {}", e.text); }
        std::string operator()(const WsError::Connection& e) const {
            return fmt::format("connection error: {}", e.text);
        }
        std::string operator()(const WsError::TimedOut&) const { return "timed out"; }
        std::string operator()(const WsError::NotConnected&) const { return "not connected"; }
        std::string operator()(const WsError::MessageTooLarge&) const { return "message too large"; }
        std::string operator()(const WsError::QueueFull&) const { return "queue full"; }
        std::string operator()(const WsError::NotSent& e) const { return fmt::format("message not sent: {}", e.text); }
    };
    return std::visit(Text{}, error.value);
}

// Only text has something to check here; a binary message passes as it is.
quillon::Expected<void, WsError> check_ws_message(const WsMessage& message) {
    const auto* text = std::get_if<WsMessage::Text>(&message.value);
    if (text == nullptr) return {};
    auto checked = quillon_ws::check_text_to_send(text->text);
    if (!checked) return quillon::unexpected(WsError{WsError::NotSent{checked.error().text}});
    return {};
}

void WsShared::raise_state(WsConnState to) {
    const auto wanted = static_cast<std::uint8_t>(to);
    std::uint8_t seen = state.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop also ends once another thread has raised the
    // state as far. A late raise to a lower state changes nothing.
    while (seen < wanted && !state.compare_exchange_weak(seen, wanted, std::memory_order_acq_rel)) {}
}

WsWorkerRef::WsWorkerRef(std::shared_ptr<WsShared> shared) : shared_(std::move(shared)) {
    // `shared` must not be null. The count goes up before the worker runs, and `reset` takes it
    // down once.
    shared_->worker_references.fetch_add(1, std::memory_order_acq_rel);
}

WsWorkerRef& WsWorkerRef::operator=(WsWorkerRef&& other) noexcept {
    if (this != &other) {
        reset();
        // The move leaves `other` empty, so its count passes to this reference and the total stays
        // the same.
        shared_ = std::move(other.shared_);
    }
    return *this;
}

void WsWorkerRef::reset() {
    if (!shared_) return;
    // Released before the block can go, so that a take after it sees the worker gone
    // together with everything the worker queued.
    shared_->worker_references.fetch_sub(1, std::memory_order_acq_rel);
    shared_.reset();
}

WsHandle& WsHandle::operator=(WsHandle&& other) noexcept {
    if (this != &other) {
        // Releasing the old connection can close it, if this was its last handle.
        if (shared_) release_ws_handle(std::move(*this));
        shared_ = std::move(other.shared_);
    }
    return *this;
}

WsHandle::~WsHandle() {
    if (shared_) release_ws_handle(std::move(*this));
}

namespace {

/// The payload bytes `event` holds: a message's size, 0 for every other event.
std::uint64_t payload_bytes(const WsEvent& event) {
    const auto* message = std::get_if<WsEvent::Message>(&event.value);
    return message != nullptr ? message->message.size() : 0;
}

}  // namespace

void push_ws_event(WsShared& shared, WsEvent event) {
    const bool opened = std::holds_alternative<WsEvent::Opened>(event.value);
    const bool terminal = event.is_terminal();
    const std::uint64_t bytes = payload_bytes(event);
    {
        // The event is queued before the flag and the state change below, so a thread that sees
        // `terminal_queued` set knows the event was already in the list.
        std::lock_guard lock(shared.events_mutex);
        shared.events.push_back(std::move(event));
        shared.event_bytes += bytes;
    }
    if (opened) shared.raise_state(WsConnState::Open);
    if (terminal) {
        shared.terminal_queued.store(true, std::memory_order_release);
        shared.raise_state(WsConnState::Closed);
    }
}

bool push_ws_event_limited(WsShared& shared, WsEvent event) {
    if (!std::holds_alternative<WsEvent::Message>(event.value)) {
        // Only messages are bounded; other events must get through even when the list is full.
        // This call locks `events_mutex` itself, so it has to come before the lock below.
        push_ws_event(shared, std::move(event));
        return true;
    }
    const std::uint64_t bytes = payload_bytes(event);
    std::lock_guard lock(shared.events_mutex);
    if (shared.events.size() >= shared.inbound_limit) return false;
    // A message always fits while no payload byte waits, so `event_bytes` may stand above the bound.
    const std::uint64_t limit = shared.inbound_byte_limit;
    // With a limit of 100 and 60 bytes waiting, 40 more fit and 41 are refused. After a single
    // 500-byte message the first comparison refuses, which also keeps the subtraction from
    // wrapping below zero.
    if (shared.event_bytes > 0 && (shared.event_bytes > limit || bytes > limit - shared.event_bytes)) return false;
    shared.events.push_back(std::move(event));
    shared.event_bytes += bytes;
    return true;
}

std::vector<WsEvent> take_ws_events(WsHandle& handle) {
    WsShared& shared = handle.shared();
    std::vector<WsEvent> taken;
    {
        std::lock_guard lock(shared.events_mutex);
        taken.swap(shared.events);
        shared.event_bytes = 0;
    }
    // Checked after the swap, so the failure queued here is returned by the next take, not this
    // one. Pushing it sets `terminal_queued`, so it is made only once.
    if (shared.worker_references.load(std::memory_order_acquire) == 0 &&
        !shared.terminal_queued.load(std::memory_order_acquire)) {
        push_ws_event(shared, WsEvent{WsFailed{WsError{WsError::Connection{std::string(WORKER_STOPPED_TEXT)}}}});
    }
    return taken;
}

quillon::Expected<void, WsError> send_ws_message(WsHandle& handle, WsMessage message) {
    WsShared& shared = handle.shared();
    // An early answer without the lock; the sender can still go before the lock is taken, hence
    // the second check below. Success means queued for the worker, not written to the socket.
    if (shared.conn_state() != WsConnState::Open) return quillon::unexpected(WsError{WsError::NotConnected{}});
    if (message.size() > shared.max_message_size) return quillon::unexpected(WsError{WsError::MessageTooLarge{}});
    if (auto checked = check_ws_message(message); !checked) return checked;
    std::lock_guard lock(shared.sender_mutex);
    if (!shared.command_sender) return quillon::unexpected(WsError{WsError::NotConnected{}});
    switch (shared.command_sender->try_send(WsCommand{WsCommand::Send{std::move(message)}})) {
        case TrySendResult::Sent: return {};
        case TrySendResult::Full: return quillon::unexpected(WsError{WsError::QueueFull{}});
        case TrySendResult::Disconnected: return quillon::unexpected(WsError{WsError::NotConnected{}});
    }
    return quillon::unexpected(WsError{WsError::NotConnected{}});
}

void release_ws_handle(WsHandle&& handle) {
    std::shared_ptr<WsShared> shared = std::move(handle.shared_);
    if (!shared) return;
    // `fetch_sub` returns the count before the subtraction: of two handles the first release sees
    // 2 and stops, the last sees 1 and closes.
    if (shared->handle_count.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
    shared->close_requested.store(true, std::memory_order_release);
    shared->raise_state(WsConnState::Closed);
    std::optional<WsCommandSender> sender;
    {
        std::lock_guard lock(shared->sender_mutex);
        // A Close that does not fit is dropped: the worker sees `close_requested` or
        // the disconnect instead.
        if (shared->command_sender) (void)shared->command_sender->try_send(WsCommand{WsCommand::Close{}});
    }
    {
        std::lock_guard lock(shared->sender_mutex);
        sender = std::move(shared->command_sender);
        // Moving out of an optional leaves it engaged, so without the reset `send_ws_message`
        // would still find a sender.
        shared->command_sender.reset();
    }
    // The sender goes here, outside the lock; the channel disconnects once it is empty.
}

}  // namespace quillon::ws
