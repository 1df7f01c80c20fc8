/*
 * Turns a URL and a configuration into a running connection job and the handle that controls it,
 * without waiting for the network. The checks that can refuse the URL come first, so an error
 * leaves no job behind. Handle and worker then share one block: the job carries the receiving end
 * of the command channel, the block the sending end.
 */
#include "open.hpp"

#include "worker.hpp"

#include <quillon_ws/handshake.hpp>

#include <fmt/format.h>

#include <limits>

namespace quillon::ws {

quillon::Expected<void, std::string> check_ws_scheme(std::string_view url, bool allow_plain_ws) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) return quillon::unexpected(std::string("missing scheme"));
    const std::string_view scheme = url.substr(0, separator);
    if (scheme == "wss") return {};
    if (scheme == "ws") {
        if (allow_plain_ws) return {};
        return quillon::unexpected(std::string("plain ws:// is not allowed (use wss:// or set allow_plain_ws)"));
    }
    return quillon::unexpected(fmt::format("unsupported scheme {}://", scheme));
}

quillon::Expected<WsHandle, std::string> open_ws_connection(std::string_view url, const WsLinkConfig& config,
                                                            quillon_tasks::TaskPool& pool) {
    if (auto scheme = check_ws_scheme(url, config.allow_plain_ws); !scheme) return quillon::unexpected(scheme.error());
    auto request = quillon_ws::build_client_request(url);
    if (!request) return quillon::unexpected(std::move(request).error());

    auto shared = std::make_shared<WsShared>(config.inbound_limit, config.inbound_byte_limit, config.max_message_size);
    // Clamped, so that a large setting is not cut to a small one where `size_t` is narrower.
    const std::size_t capacity = config.command_capacity > std::numeric_limits<std::size_t>::max()
                                     ? std::numeric_limits<std::size_t>::max()
                                     : static_cast<std::size_t>(config.command_capacity);
    auto [sender, receiver] = make_channel<WsCommand>(capacity);
    // The worker reference is counted before the job is queued, so `take_ws_events` does not take
    // a job still waiting for a thread for a stopped one.
    WsWorkerJob job{.request = std::move(request).value(),
                    .commands = std::move(receiver),
                    .connect_timeout = config.connect_timeout,
                    .close_timeout = config.close_timeout,
                    .frame_timeout = config.frame_timeout,
                    .max_message_size = config.max_message_size,
                    .shared = WsWorkerRef(shared)};
    // Detached: the job's end shows only in the shared block.
    (void)pool.spawn(
        quillon_tasks::TaskSpec{
            .name = "ws connection", .order = 0, .task_class = quillon_tasks::TaskClass::Io, .priority = 1},
        [job = std::move(job)](quillon_tasks::TaskContext& context) mutable {
            ws_connection_worker(std::move(job), [&context] { return context.is_cancelled(); });
        });
    std::optional<WsCommandSender> previous;
    {
        std::lock_guard lock(shared->sender_mutex);
        // The worker may be running already; until this exchange the local `sender` keeps its
        // channel connected. A sender that was there before is destroyed outside the lock.
        previous = std::exchange(shared->command_sender, std::move(sender));
    }
    return WsHandle(std::move(shared));
}

}  // namespace quillon::ws
