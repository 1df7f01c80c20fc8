#pragma once
// What hot reload keeps between frames: `ContentState`, with the running file watcher on
// the mods directory (`ContentWatch`), the settings every reload loads with and the content
// hashes of the files reloaded so far. Dropping `ContentState` (or the world) stops the
// watcher's thread and closes its channel.

#include "quillon/content_load.hpp"

#include <quillon_base/channel.hpp>
#include <quillon_base/clock.hpp>
#include <quillon_core/duration.hpp>
#include <quillon_fswatch/watcher.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillon::reload {

/// The quiet time after the last accepted change before a batch is reloaded: 250 ms.
inline constexpr quillon_core::Duration RELOAD_DEBOUNCE = quillon_core::Duration::from_millis(250);

/// The running watch of the mods directory.
struct ContentWatch {
    /// Stops its thread and closes the channel when dropped.
    quillon_fswatch::Watcher watcher;
    /// The canonical absolute path of the watched directory.
    std::filesystem::path root;
    /// The quiet time reload poll waits after the last accepted change.
    quillon_core::Duration debounce = RELOAD_DEBOUNCE;
    /// When the last accepted change arrived; none while idle.
    std::optional<quillon::MonotonicClock::time_point> last_change{};
    /// Every result of the watcher, in the order it produced them.
    quillon::Receiver<quillon_fswatch::WatchResult> events;
    /// Paths relative to `root` ("core/defs/a.ron"), waiting for the quiet time to pass.
    std::set<std::string> pending{};
};

/// Everything hot reload needs between frames (resource).
struct ContentState {
    static constexpr std::string_view type_path = "quillon::reload::ContentState";

    /// Absent when hot reload is off or could not start.
    std::optional<ContentWatch> watch{};
    /// What every reload loads with; a reload never changes them.
    content::ContentSettings settings{};
    /// Relative path to the hash of its content when last released (none: unreadable).
    std::map<std::string, std::optional<std::uint64_t>> file_hashes{};
};

/// Starts the watch of `root`: canonicalises it, makes the channel, creates the watcher
/// and watches the root recursively; then logs "Hot reload watches {}" (info, target
/// `quillon::reload`) with the canonical root. Any failure is logged once as "Hot reload
/// disabled: {}" (warning) with the error's text, and gives no watch.
std::optional<ContentWatch> start_content_watch(const std::filesystem::path& root);

}  // namespace quillon::reload
