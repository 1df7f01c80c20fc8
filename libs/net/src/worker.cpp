#include "worker.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_base/overloaded.hpp>
#include <quillon_ws/socket.hpp>

#include <fmt/format.h>

#include <cxxabi.h>
#include <poll.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>

namespace quillon::ws {

namespace {

using Clock = quillon::MonotonicClock;

/// `now` + `span`, saturating at the clock's last instant.
Clock::time_point deadline_after(Clock::time_point now, quillon_core::Duration span) {
    const quillon_core::u128 nanos = span.as_nanos();
    const auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now).count();
    if (nanos >= static_cast<quillon_core::u128>(room)) return Clock::time_point::max();
    return now + std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

/// What is left of the time before `deadline`, at most `cap` and never negative.
std::chrono::nanoseconds time_left(Clock::time_point deadline, std::chrono::nanoseconds cap) {
    const Clock::time_point now = Clock::now();
    if (deadline <= now) return std::chrono::nanoseconds::zero();
    const auto left = deadline - now;
    return left < cap ? std::chrono::duration_cast<std::chrono::nanoseconds>(left) : cap;
}

/// Blocks until `socket_fd` is ready for `events` (0: the socket is not watched), `wake_fd`
/// is readable (-1: none), or `timeout` has passed.
void wait_ready(int socket_fd, short events, int wake_fd, std::chrono::nanoseconds timeout) {
    pollfd entries[2] = {{events != 0 ? socket_fd : -1, events, 0}, {wake_fd, POLLIN, 0}};
    const std::int64_t nanos = std::max<std::int64_t>(timeout.count(), 0);
    const timespec span{static_cast<std::time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
    // An interruption or an error only ends this wait early; the loop looks again.
    (void)::ppoll(entries, 2, &span, nullptr);
}

std::size_t saturating_size(std::uint64_t value) {
    return value > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                           : static_cast<std::size_t>(value);
}

/// One run of the worker: the loop state of a single connection attempt.
class ConnectionRun {
public:
    ConnectionRun(WsWorkerJob job, const std::function<bool()>& stopping)
        : job_(std::move(job)), shared_(*job_.shared), stopping_(stopping) {}

    void run() {
        if (stopping_()) return finish();
        auto wake = WakeSignal::create();
        if (!wake) return fail(WsError{WsError::Connection{"no wake-up descriptor: " + wake.error()}});
        wake_.emplace(std::move(wake).value());
        const Clock::time_point deadline = deadline_after(Clock::now(), job_.connect_timeout);
        const quillon_ws::Url& url = job_.request.url;
        const std::uint16_t port = ws_target_port(url);
        if (url.host.empty()) return fail(WsError{WsError::Connection{"no host"}});

        auto addresses = quillon_ws::resolve_host(url.host, url.host_kind, port);
        if (!addresses) return fail(map_library_error(addresses.error()));
        if (addresses->empty()) return fail(WsError{WsError::Connection{"no address"}});
        auto socket = quillon_ws::connect_first(*addresses, deadline);
        if (!socket) return fail(map_library_error(socket.error()));
        if (auto nodelay = quillon_ws::set_nodelay(*socket); !nodelay) return fail(map_library_error(nodelay.error()));
        if (auto nonblocking = quillon_ws::set_nonblocking(*socket, true); !nonblocking) {
            return fail(map_library_error(nonblocking.error()));
        }

        auto handshake = quillon_ws::ClientHandshake::start(std::move(job_.request), std::move(socket).value(),
                                                            worker_library_config(job_.max_message_size));
        if (!handshake) return fail(map_library_error(handshake.error()));
        while (true) {
            auto step = handshake->step();
            if (!step) return fail(map_library_error(step.error()));
            if (step->has_value()) {
                ws_.emplace(std::move(**step));
                break;
            }
            if (Clock::now() >= deadline) return fail(WsError{WsError::TimedOut{}});
            if (stopping_()) return finish();
            const short events = static_cast<short>(POLLIN | (handshake->wants_write() ? POLLOUT : 0));
            wait_ready(handshake->fd(), events, -1, time_left(deadline, WORKER_STOP_CHECK));
        }
        push_ws_event(shared_, WsEvent{WsEvent::Opened{}});
        message_loop();
    }

    /// After a failure thrown out of `run` (out of memory among them): the connection is
    /// dropped at once, its buffers freed before anything else, and ends as `Failed` with
    /// `error` unless its terminal event is queued already.
    void end_after_exception(WsError error) {
        if (ws_) {
            ws_->shutdown();
            ws_.reset();
        }
        if (!job_.shared || shared_.terminal_queued.load(std::memory_order_acquire)) return;
        failure_ = std::move(error);
        finish();
    }

private:
    void message_loop() {
        while (true) {
            if (read_messages()) return finish();
            if (frame_stalled()) {
                // The server stopped in the middle of a frame: say goodbye and give up.
                write_close();
                (void)ws_->flush();
                return fail(WsError{WsError::TimedOut{}});
            }
            take_ready_commands();
            if (!closing() && (stopping_() || shared_.handle_count.load(std::memory_order_acquire) == 0)) {
                begin_closing();
            }
            if (closing() && !close_deadline_) close_deadline_ = deadline_after(Clock::now(), job_.close_timeout);
            if (closing() && !close_written_) write_close();
            if (!write_ended_) {
                if (auto flushed = ws_->flush(); !flushed) {
                    if (flushed.error().kind == quillon_ws::ErrorKind::ConnectionClosed) return finish();
                    if (!peer_close_) return fail(map_library_error(flushed.error()));
                    // After the peer's close frame a broken stream is left to the close timeout.
                    write_ended_ = true;
                }
            }
            if (failure_) return finish();
            if (close_deadline_ && Clock::now() >= *close_deadline_) return finish();
            wait_for_work();
        }
    }

    /// Blocks until the socket has something to read, takes buffered output, or a command
    /// or the sender's disconnect arrives; at most until the close deadline, and never
    /// longer than `WORKER_STOP_CHECK`, since a stopping pool raises no signal.
    void wait_for_work() {
        if (!job_.commands.begin_wait(*wake_)) return;
        short events = 0;
        if (!read_ended_) events |= POLLIN;
        if (!write_ended_ && ws_->wants_write()) events |= POLLOUT;
        const auto timeout = close_deadline_ ? time_left(*close_deadline_, WORKER_STOP_CHECK) : WORKER_STOP_CHECK;
        wait_ready(ws_->fd(), events, wake_->fd(), timeout);
        job_.commands.end_wait();
    }

    /// Reads until the socket would block; true when the close handshake is complete.
    bool read_messages() {
        while (true) {
            auto item = ws_->read();
            if (!item) {
                if (item.error().kind == quillon_ws::ErrorKind::ConnectionClosed) return true;
                // After the peer's close frame, a broken stream ends the connection as closed.
                if (!peer_close_) failure_ = map_library_error(item.error());
                read_ended_ = true;
                return false;
            }
            if (!item->has_value()) return false;
            bool refused = false;
            std::visit(
                quillon::Overloaded{
                    [&](quillon_ws::TextReceived& m) { refused = !deliver(WsMessage::text(std::move(m.text))); },
                    [&](quillon_ws::BinaryReceived& m) { refused = !deliver(WsMessage::binary(std::move(m.bytes))); },
                    [&](quillon_ws::CloseReceived& m) {
                        peer_close_ = std::move(m.frame);
                        begin_closing();
                    },
                    [](quillon_ws::PingReceived&) {},
                    [](quillon_ws::PongReceived&) {},
                },
                **item);
            if (refused) {
                failure_ = WsError{WsError::QueueFull{}};
                return false;
            }
        }
    }

    bool deliver(WsMessage message) {
        return push_ws_event_limited(shared_, WsEvent{WsEvent::Message{std::move(message)}});
    }

    /// Takes every command waiting: sends are written, or counted as dropped once closing
    /// has begun; a `Close` or a vanished sender begins closing.
    void take_ready_commands() {
        while (true) {
            Received<WsCommand> got = job_.commands.try_receive();
            if (got.status == ReceiveStatus::Empty) return;
            if (got.status == ReceiveStatus::Disconnected) {
                // Every sender is gone: nothing more will come.
                if (!closing()) begin_closing();
                return;
            }
            if (auto* send = std::get_if<WsCommand::Send>(&got.value->value)) {
                if (closing() || close_written_) {
                    ++discarded_;
                } else if (!write(std::move(send->message))) {
                    return;
                }
            } else if (!closing()) {
                begin_closing();
            }
        }
    }

    /// Writes one message; false when it failed the connection.
    bool write(WsMessage message) {
        auto written = std::visit(quillon::Overloaded{
                                      [&](const WsMessage::Text& m) { return ws_->write_text(m.text); },
                                      [&](const WsMessage::Binary& m) { return ws_->write_binary(m.bytes); },
                                  },
                                  message.value);
        if (written) return true;
        failure_ = map_library_error(written.error());
        return false;
    }

    /// True when a received frame has waited longer than the frame timeout for its next
    /// byte.
    bool frame_stalled() {
        const quillon_ws::ClientSession& session = ws_->session();
        if (!job_.frame_timeout || !session.frame_in_progress()) {
            stall_since_.reset();
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (!stall_since_ || session.bytes_received() != stall_bytes_) {
            stall_since_ = now;
            stall_bytes_ = session.bytes_received();
            return false;
        }
        return now >= deadline_after(*stall_since_, *job_.frame_timeout);
    }

    /// After the library failed the connection for the server's fault, it has queued a
    /// close frame with the reason: write it and read (throwing the input away) until the
    /// server ends the stream or the close timeout passes, so the frame is not lost to a
    /// reset when the socket closes with unread input.
    void send_failure_close() {
        if (!ws_ || !ws_->session().failed()) return;
        const Clock::time_point deadline = close_deadline_.value_or(deadline_after(Clock::now(), job_.close_timeout));
        while (true) {
            auto flushed = ws_->flush();
            if (!flushed) return;
            auto ended = ws_->discard_input();
            if (!ended || *ended) return;
            if (Clock::now() >= deadline || stopping_()) return;
            const short events = static_cast<short>(POLLIN | (ws_->wants_write() ? POLLOUT : 0));
            wait_ready(ws_->fd(), events, -1, time_left(deadline, WORKER_STOP_CHECK));
        }
    }

    bool closing() const { return shared_.close_requested.load(std::memory_order_acquire); }

    void begin_closing() {
        shared_.close_requested.store(true, std::memory_order_release);
        shared_.raise_state(WsConnState::Closed);
    }

    void write_close() {
        // 1000, normal closure: an empty close frame reads to the peer as 1005, "no status".
        (void)ws_->close();  // fails only when a close frame went out already
        close_written_ = true;
    }

    void fail(WsError error) {
        failure_ = std::move(error);
        finish();
    }

    /// The end of every path after the start: drop the connection, report the sends that
    /// were never written, push the terminal event, let go of the channel and the block.
    void finish() {
        if (ws_) {
            if (failure_) {
                send_failure_close();
            } else {
                ws_->shutdown();
            }
            ws_.reset();
        }
        while (true) {
            Received<WsCommand> got = job_.commands.try_receive();
            if (got.status != ReceiveStatus::Received) break;
            if (std::holds_alternative<WsCommand::Send>(got.value->value)) ++discarded_;
        }
        if (discarded_ != 0) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(discarded_, UINT32_MAX));
            push_ws_event(shared_, WsEvent{WsEvent::OutgoingDropped{count}});
            // Counted once, should a failure thrown after this bring the run back here.
            discarded_ = 0;
        }
        if (failure_) {
            push_ws_event(shared_, WsEvent{WsFailed{std::move(*failure_)}});
        } else if (peer_close_ && *peer_close_) {
            push_ws_event(shared_, WsEvent{WsClosed{(*peer_close_)->code, (*peer_close_)->reason}});
        } else {
            push_ws_event(shared_, WsEvent{WsClosed{std::nullopt, {}}});
        }
        job_.commands = WsCommandReceiver();
        job_.shared.reset();
    }

    WsWorkerJob job_;
    WsShared& shared_;
    const std::function<bool()>& stopping_;
    std::optional<WakeSignal> wake_;
    std::optional<quillon_ws::WebSocket> ws_;
    std::optional<WsError> failure_;
    // Nothing received; or the peer's close frame: its code and reason, or none.
    std::optional<std::optional<quillon_ws::CloseFrame>> peer_close_;
    std::optional<Clock::time_point> close_deadline_;
    bool close_written_ = false;
    // The stream failed after the peer's close frame: the socket is no longer watched for it.
    bool read_ended_ = false;
    bool write_ended_ = false;
    // Since when a received frame has been waiting for its next byte, and how many bytes
    // had arrived then.
    std::optional<Clock::time_point> stall_since_;
    std::uint64_t stall_bytes_ = 0;
    std::uint64_t discarded_ = 0;
};

}  // namespace

std::uint16_t ws_target_port(const quillon_ws::Url& url) { return url.port.value_or(url.scheme == "wss" ? 443 : 80); }

quillon_ws::WebSocketConfig worker_library_config(std::uint64_t max_message_size) {
    quillon_ws::WebSocketConfig config;
    config.read_buffer_size = 131'072;
    config.write_buffer_size = 131'072;
    const std::size_t limit = saturating_size(max_message_size);
    config.limits.max_message_size = limit;
    config.limits.max_frame_size = limit;
    constexpr std::size_t EXTRA = 1'048'576;
    constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
    config.limits.max_write_buffer = limit > (MAX - EXTRA) / 2 ? MAX : 2 * limit + EXTRA;
    return config;
}

WsError map_library_error(const quillon_ws::Error& error) {
    using quillon_ws::ErrorKind;
    switch (error.kind) {
        case ErrorKind::Io:
            if (error.is_timeout()) return WsError{WsError::TimedOut{}};
            return WsError{WsError::Connection{error.text}};
        case ErrorKind::Url: return WsError{WsError::InvalidUrl{error.text}};
        case ErrorKind::HttpStatus:
            return WsError{WsError::Connection{
                fmt::format("handshake rejected: HTTP {} {}", error.status, quillon_ws::reason_phrase(error.status))}};
        case ErrorKind::Capacity: return WsError{WsError::MessageTooLarge{}};
        case ErrorKind::WriteBufferFull: return WsError{WsError::QueueFull{}};
        case ErrorKind::Resolve:
        case ErrorKind::Tls:
        case ErrorKind::Protocol:
        case ErrorKind::Utf8:
        case ErrorKind::ConnectionClosed:
        case ErrorKind::ConnectionDropped:
        case ErrorKind::AlreadyClosed:
        case ErrorKind::HttpFormat: return WsError{WsError::Connection{error.text}};
    }
    return WsError{WsError::Connection{error.text}};
}

void ws_connection_worker(WsWorkerJob job, const std::function<bool()>& pool_stopping) {
    ConnectionRun run(std::move(job), pool_stopping);
    try {
        try {
            run.run();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const std::bad_alloc&) {
            run.end_after_exception(WsError{WsError::Connection{std::string(WORKER_OUT_OF_MEMORY_TEXT)}});
        } catch (const std::exception& e) {
            run.end_after_exception(
                WsError{WsError::Connection{fmt::format("connection worker failed: {}", e.what())}});
        } catch (...) {
            run.end_after_exception(WsError{WsError::Connection{"connection worker failed"}});
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Even the failure could not be queued: the reference goes with `run`, and the
        // next take reports the worker as stopped unexpectedly.
    }
}

}  // namespace quillon::ws
