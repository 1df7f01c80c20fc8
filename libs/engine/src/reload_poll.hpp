#pragma once
// `quillon::reload::poll`: the frame-side half of hot reload. Once per frame it drains the
// watcher's channel, keeps the content files below the watched root (no folders, hidden
// entries, editor backups, swap or partial files), waits until 250 ms pass without a new
// accepted change, skips the batch when no file's bytes changed, and otherwise runs
// `apply_reload` once for the whole batch. The outcome goes to the log (target
// `quillon::reload`) and to `HotReloadStatus`.

#include <quillon_base/bytes.hpp>
#include <quillon_base/clock.hpp>
#include <quillon_ecs/world.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon::reload {

/// The most bytes poll reads of a pending file: the limit of the loader of its kind (by
/// its name: mod.toml, .ron, .ftl, .rhai, .png, fonts, sounds, Tiled .json/.tmj/.tsj),
/// else that of models and textures, the largest. A larger file is not read: it is
/// skipped with a warning that names it and the limit, and counts as no change.
std::uint64_t max_reload_file_bytes(std::string_view path);

/// The hash poll compares file contents by: SipHash-1-3 with both keys zero over the
/// length as a little-endian u64 followed by the bytes. Poll hashes each file in one
/// streaming pass, never holding it whole.
std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

/// The text under which an event path is pending: relative to `root`, components joined by
/// "/" (invalid UTF-8 replaced); none for a path outside the root, the root itself, or a
/// path with a component that starts with "#" or "." or ends with "~", ".tmp", ".swp",
/// ".swx" or ".part". Does not look at the file system.
std::optional<std::string> pending_path(const std::filesystem::path& root, const std::filesystem::path& path);

/// One run of the system with `now` as the current time (tests pass their own clock).
void poll_at(quillon_ecs::World& world, quillon::MonotonicClock::time_point now);

/// The system: `poll_at` with the monotonic clock's current time. Does nothing without a
/// watch in `ContentState`.
void poll(quillon_ecs::World& world);

}  // namespace quillon::reload
