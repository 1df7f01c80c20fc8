/*
 * Starts the file watch that hot reload polls. The watcher's callback sends each result into a
 * channel, and the returned `ContentWatch` owns both the watcher and the receiving end, so the two
 * live and end together.
 */
#include "reload_state.hpp"

#include "log_targets.hpp"

#include <quillon_base/log.hpp>

#include <memory>
#include <system_error>

namespace quillon::reload {

namespace {}

std::optional<ContentWatch> start_content_watch(const std::filesystem::path& root) {
    std::error_code failed;
    // `pending_path` compares event paths with the stored root component by component, so the path
    // watched and the path stored must be this same one. A root that does not exist fails here.
    const std::filesystem::path canonical = std::filesystem::canonical(root, failed);
    if (failed) {
        quillon::log::warn(RELOAD_LOG, "Hot reload disabled: {}", failed.message());
        return std::nullopt;
    }
    auto [sender, receiver] = quillon::make_channel<quillon_fswatch::WatchResult>();
    // Shared ownership lets the callback be copied without copying the sender.
    auto shared = std::make_shared<quillon::Sender<quillon_fswatch::WatchResult>>(std::move(sender));
    auto watcher = quillon_fswatch::Watcher::create(
        [shared](quillon_fswatch::WatchResult result) { shared->send(std::move(result)); });
    if (!watcher) {
        quillon::log::warn(RELOAD_LOG, "Hot reload disabled: {}", watcher.error().display());
        return std::nullopt;
    }
    if (auto watched = watcher->watch(canonical, quillon_fswatch::RecursiveMode::Recursive); !watched) {
        quillon::log::warn(RELOAD_LOG, "Hot reload disabled: {}", watched.error().display());
        return std::nullopt;
    }
    quillon::log::info(RELOAD_LOG, "Hot reload watches {}", canonical.string());
    return ContentWatch{std::move(*watcher), canonical, RELOAD_DEBOUNCE, std::nullopt, std::move(receiver), {}};
}

}  // namespace quillon::reload
