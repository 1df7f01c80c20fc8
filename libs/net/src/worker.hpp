#pragma once
// `ws_connection_worker`: one connection attempt from start to end, as a job on a
// task-pool io thread. It resolves the host, connects within the connect budget, sets up
// TLS for `wss`, runs the handshake and then pumps messages both ways until the
// connection ends, reporting everything as `WsEvent`s in its `WsShared` and taking its
// orders from the command channel. Nothing in it touches the world or logs.
//
// Each loop turn: read every message that has arrived, take every ready command, notice
// a stopping pool or released handles, write the close frame once closing has begun,
// flush, then block in poll until there is work: the socket readable (or writable while
// output waits), or a command or the disconnect signalled by the command channel. The
// wait is cut short only by the close deadline and, for the pool's stop flag, which
// signals nothing, by `WORKER_STOP_CHECK`.

#include "quillon_net/channels.hpp"

#include <quillon_core/duration.hpp>
#include <quillon_ws/client.hpp>
#include <quillon_ws/error.hpp>
#include <quillon_ws/handshake.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quillon::ws {

/// Longest wait of a worker with nothing to do before it looks at the pool's stop flag
/// again; sockets and commands wake it at once.
inline constexpr std::chrono::milliseconds WORKER_STOP_CHECK{10};

/// Everything a worker owns, moved into its job when the connection is opened.
struct WsWorkerJob {
    /// The upgrade request; scheme, host and port come from its URL.
    quillon_ws::ClientRequest request;
    /// The receiving end of the command channel.
    WsCommandReceiver commands;
    /// Budget for resolving, connecting, TLS and the handshake, from the job's start.
    quillon_core::Duration connect_timeout;
    /// Longest closing phase, from the moment closing begins.
    quillon_core::Duration close_timeout;
    /// Longest an unfinished received frame may wait for its next byte; absent: no limit.
    std::optional<quillon_core::Duration> frame_timeout;
    /// The library's message and frame limit.
    std::uint64_t max_message_size = 0;
    /// The worker's reference to the shared block.
    WsWorkerRef shared;
};

/// The library settings of a worker's connection: 128 KiB read and write buffers, the
/// message and frame limits at `max_message_size`, and a write buffer of at most twice
/// that plus 1 MiB.
quillon_ws::WebSocketConfig worker_library_config(std::uint64_t max_message_size);

/// The port a worker connects to: the URL's own, else 443 for the scheme "wss" and 80
/// for any other.
std::uint16_t ws_target_port(const quillon_ws::Url& url);

/// How a library error reaches game code: OS timeouts as `TimedOut`, refused URLs as
/// `InvalidUrl`, size errors as `MessageTooLarge`, a full write buffer as `QueueFull`, a
/// refused upgrade as `Connection` "handshake rejected: HTTP {status} {phrase}", every
/// other failure as `Connection` with the library's text.
WsError map_library_error(const quillon_ws::Error& error);

/// Runs the connection of `job` to its end. `pool_stopping` reports the task pool's stop
/// flag; it is read while connecting and in every loop turn. A failure thrown inside
/// (a broken invariant, or memory running out while a message is read or queued) drops
/// the socket and ends the connection with `Failed`: `Connection` with
/// `WORKER_OUT_OF_MEMORY_TEXT` for memory, "connection worker failed: {what}" for the
/// others. Should even that event find no memory, the worker's reference still goes, and
/// `take_ws_events` reports the worker as stopped unexpectedly.
void ws_connection_worker(WsWorkerJob job, const std::function<bool()>& pool_stopping);

/// The text of the failure of a worker that ran out of memory.
inline constexpr std::string_view WORKER_OUT_OF_MEMORY_TEXT = "connection worker ran out of memory";

}  // namespace quillon::ws
