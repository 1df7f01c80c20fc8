#pragma once
// Opening a connection: the scheme check, the upgrade request, the shared block with its
// command channel, and the worker job queued on the task pool's io class. It returns at
// once, before any network traffic; what happens next arrives as events.
//
//     auto handle = quillon::ws::open_ws_connection("wss://example.com/feed", config, pool);
//     if (!handle) report(quillon::ws::WsError{quillon::ws::WsError::InvalidUrl{handle.error()}});

#include "quillon_net/channels.hpp"
#include "quillon_net/config.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <string>
#include <string_view>

namespace quillon::ws {

/// Checks the scheme before "://" (case-sensitive): "wss" passes, "ws" only with
/// `allow_plain_ws`. Errors: "missing scheme", "plain ws:// is not allowed (use wss:// or
/// set allow_plain_ws)", "unsupported scheme {scheme}://".
quillon::Expected<void, std::string> check_ws_scheme(std::string_view url, bool allow_plain_ws);

/// Opens a connection to `url` with `config`'s connection settings, its worker queued on
/// `pool`'s io class (priority 1, key 0) and detached. Errors: the scheme check's texts
/// and the upgrade request's (see quillon_ws/handshake.hpp); then nothing was started.
quillon::Expected<WsHandle, std::string> open_ws_connection(std::string_view url, const WsLinkConfig& config,
                                                            quillon_tasks::TaskPool& pool);

}  // namespace quillon::ws
