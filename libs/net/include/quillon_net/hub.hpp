#pragma once
// `WsHub`: the one place where game code meets WebSocket connections, a resource the game
// inserts when it wants outside connections (the engine inserts none). It holds plain
// connections, whose raw events it collects, and managed links (link.hpp). Once per frame
// `pump_ws_hub` (added by `NetPlugin` to `FrameStart`, set `Main`) moves what the workers
// reported into `events` and `link_events` and drives the links' timers; game systems
// read the lists later in the same frame. The hub never waits on the network.
//
//     world.insert_resource(quillon::ws::WsHub::with_own_pool());
//     hub.open_link(7, "wss://example.com/feed");
//     ... later in a frame:
//     for (const auto& [id, event] : hub.link_events) { ... }

#include "quillon_net/channels.hpp"
#include "quillon_net/config.hpp"
#include "quillon_net/link.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_core/duration.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon::ws {

/// A plain connection under its id.
struct WsHubConnection {
    std::uint64_t id = 0;
    WsHandle handle;
};

/// A managed link under its id.
struct WsHubLink {
    std::uint64_t id = 0;
    WsLink link;
};

/// An event of a plain connection, tagged with its id.
struct WsHubEvent {
    std::uint64_t id = 0;
    WsEvent event;
};

/// An event of a link, tagged with its id.
struct WsHubLinkEvent {
    std::uint64_t id = 0;
    WsLinkEvent event;
};

struct WsHub {
    static constexpr std::string_view type_path = "quillon::ws::WsHub";

    /// A hub whose connections run on `task_pool`; `defaults` are the settings of the
    /// connections and links opened without settings of their own.
    explicit WsHub(quillon_tasks::TaskPool task_pool, WsLinkConfig defaults = {});
    /// A hub with a task pool of its own: one cpu worker and `io_workers` io workers. Each
    /// open connection holds an io worker, so give one more than the connections expected.
    static WsHub with_own_pool(std::size_t io_workers = 8, WsLinkConfig defaults = {});
    WsHub(WsHub&&) noexcept = default;
    /// Releases this hub's connections and links before its task pool handle goes.
    WsHub& operator=(WsHub&& other);
    // Connections are move-only; the world must see the hub as such.
    WsHub(const WsHub&) = delete;
    WsHub& operator=(const WsHub&) = delete;
    ~WsHub() = default;

    /// Runs the workers of the connections the hub opens (first: dropped last, once every
    /// connection was released).
    quillon_tasks::TaskPool task_pool;
    WsLinkConfig defaults;
    /// Plain connections, in the order they were added.
    std::vector<WsHubConnection> connections;
    /// Managed links, in the order they were added.
    std::vector<WsHubLink> links;
    /// The events the latest pump took from the plain connections.
    std::vector<WsHubEvent> events;
    /// Copies of the links' frame events of the latest pump.
    std::vector<WsHubLinkEvent> link_events;

    /// Opens a plain connection to `url` under `id` (with `defaults`, or `config`). A
    /// refused URL is `InvalidUrl` with the opening's text, and nothing is added.
    quillon::Expected<void, WsError> open_connection(std::uint64_t id, std::string_view url);
    quillon::Expected<void, WsError> open_connection(std::uint64_t id, std::string_view url,
                                                     const WsLinkConfig& config);
    /// Adds a connection opened elsewhere.
    void add_connection(std::uint64_t id, WsHandle handle);
    /// Sends on the first plain connection with `id` (`NotConnected` when there is none).
    quillon::Expected<void, WsError> send(std::uint64_t id, WsMessage message);
    /// Removes every plain connection with `id`, releasing them; how many were removed.
    std::size_t remove_connection(std::uint64_t id);

    /// Opens a link to `url` under `id` (with `defaults`, or `config`) and returns it.
    WsLink& open_link(std::uint64_t id, std::string url);
    WsLink& open_link(std::uint64_t id, std::string url, WsLinkConfig config);
    /// The first link with `id`, or null.
    WsLink* link(std::uint64_t id);
    /// Removes every link with `id`, releasing their connections; how many were removed.
    std::size_t remove_link(std::uint64_t id);
};

/// One pump at hub time `now`: `events` becomes every event the plain connections queued
/// since the last pump, in list and queue order; every link takes its frame step and
/// `link_events` becomes copies of their frame events, in list order.
void pump_ws_hub(WsHub& hub, quillon_core::Duration now);

/// The system: pumps the world's `WsHub` at `FrameTime`'s elapsed time. Without a hub (or
/// frame time) it does nothing.
void pump_ws_hub(quillon_ecs::World& world);

}  // namespace quillon::ws
