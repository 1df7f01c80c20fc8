/*
 * Keeps connections and links under ids the caller picks and gathers their events into two lists,
 * each entry tagged with its id. A pump clears both lists before it refills them, so events must
 * be read before the next pump. A plain connection stays listed after it ends, until it is
 * removed, while a link is stepped and may reconnect by itself. Ids are not checked for
 * duplicates: a lookup finds the first match, a removal drops them all.
 */
#include "quillon_net/hub.hpp"

#include "open.hpp"

#include <quillon_core/time.hpp>
#include <quillon_ecs/ecs.hpp>

#include <algorithm>

namespace quillon::ws {

WsHub::WsHub(quillon_tasks::TaskPool task_pool, WsLinkConfig defaults)
    : task_pool(std::move(task_pool)), defaults(std::move(defaults)) {}

WsHub WsHub::with_own_pool(std::size_t io_workers, WsLinkConfig defaults) {
    // A connection's job holds an io worker until the connection ends, so `io_workers` bounds how
    // many run at once.
    return WsHub(quillon_tasks::TaskPool(quillon_tasks::TaskPoolDesc{.cpu_workers = 1, .io_workers = io_workers}),
                 std::move(defaults));
}

WsHub& WsHub::operator=(WsHub&& other) {
    if (this == &other) return *this;
    // The old handles go before the old pool is replaced, so their workers have been asked to
    // close by then.
    connections = std::move(other.connections);
    links = std::move(other.links);
    events = std::move(other.events);
    link_events = std::move(other.link_events);
    defaults = std::move(other.defaults);
    task_pool = std::move(other.task_pool);
    return *this;
}

quillon::Expected<void, WsError> WsHub::open_connection(std::uint64_t id, std::string_view url) {
    return open_connection(id, url, defaults);
}

quillon::Expected<void, WsError> WsHub::open_connection(std::uint64_t id, std::string_view url,
                                                        const WsLinkConfig& config) {
    auto opened = open_ws_connection(url, config, task_pool);
    // Only a refused URL fails here, and nothing is added then; network failures arrive later as
    // events.
    if (!opened) return quillon::unexpected(WsError{WsError::InvalidUrl{std::move(opened).error()}});
    connections.push_back({id, std::move(opened).value()});
    return {};
}

void WsHub::add_connection(std::uint64_t id, WsHandle handle) { connections.push_back({id, std::move(handle)}); }

quillon::Expected<void, WsError> WsHub::send(std::uint64_t id, WsMessage message) {
    for (WsHubConnection& entry : connections) {
        if (entry.id == id) return send_ws_message(entry.handle, std::move(message));
    }
    return quillon::unexpected(WsError{WsError::NotConnected{}});
}

std::size_t WsHub::remove_connection(std::uint64_t id) {
    // Dropping the handle releases it; events not yet taken from it are not reported.
    return std::erase_if(connections, [id](const WsHubConnection& entry) { return entry.id == id; });
}

WsLink& WsHub::open_link(std::uint64_t id, std::string url) { return open_link(id, std::move(url), defaults); }

WsLink& WsHub::open_link(std::uint64_t id, std::string url, WsLinkConfig config) {
    links.push_back({id, open_ws_link(std::move(url), std::move(config), task_pool)});
    // The reference points into `links`, so use it only until a link is added or removed.
    return links.back().link;
}

WsLink* WsHub::link(std::uint64_t id) {
    for (WsHubLink& entry : links) {
        if (entry.id == id) return &entry.link;
    }
    return nullptr;
}

std::size_t WsHub::remove_link(std::uint64_t id) {
    return std::erase_if(links, [id](const WsHubLink& entry) { return entry.id == id; });
}

void pump_ws_hub(WsHub& hub, quillon_core::Duration now) {
    hub.events.clear();
    for (WsHubConnection& entry : hub.connections) {
        // Moved, not copied: the payloads go straight into the hub's list.
        std::vector<WsEvent> taken = take_ws_events(entry.handle);
        for (WsEvent& event : taken) hub.events.push_back({entry.id, std::move(event)});
    }
    hub.link_events.clear();
    for (WsHubLink& entry : hub.links) {
        step_ws_link(entry.link, now);
        // Copied, so that the link's own `frame_events` stay readable until its next step.
        for (const WsLinkEvent& event : entry.link.frame_events) hub.link_events.push_back({entry.id, event});
    }
}

void pump_ws_hub(quillon_ecs::World& world) {
    const auto* time = world.get_resource<quillon_core::time::FrameTime>();
    if (time == nullptr || !world.contains_resource<WsHub>()) return;
    const quillon_core::Duration now = time->elapsed;
    pump_ws_hub(world.resource_mut<WsHub>(), now);
}

}  // namespace quillon::ws
