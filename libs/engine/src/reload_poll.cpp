/*
 * Turns file watcher events into at most one content reload per call. `poll_at` drains the channel
 * into a set of relative paths made by `pending_path`, and each accepted path restarts the quiet
 * time. Once that has passed, the batch is hashed through `look_at` and compared with the hashes
 * of earlier batches, and only a difference leads to `apply_reload`. The pending set, the time of
 * the last change and the hashes live in `ContentState`, so one burst of changes may span many
 * calls.
 */
#include "reload_poll.hpp"

#include "log_targets.hpp"

#include "quillon/reload_apply.hpp"
#include "reload_state.hpp"

#include <quillon_audio/library.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_base/utf8.hpp>
#include <quillon_debug/resources.hpp>
#include <quillon_defs/def_file.hpp>
#include <quillon_localization/loading.hpp>
#include <quillon_mods/manifest.hpp>
#include <quillon_render/model_data.hpp>
#include <quillon_render/text.hpp>
#include <quillon_render/texture_files.hpp>
#include <quillon_save/siphash.hpp>
#include <quillon_script/scripts.hpp>
#include <quillon_tilemap/tiled.hpp>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillon::reload {

namespace {

bool ignored_component(std::string_view name) {
    // `front()` and `back()` need a non-empty name. An empty component is not ignored here;
    // `pending_path` skips it without giving up the path.
    if (name.empty()) return false;
    if (name.front() == '#' || name.front() == '.' || name.back() == '~') return true;
    for (const std::string_view suffix : {".tmp", ".swp", ".swx", ".part"}) {
        if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
    }
    return false;
}

// Whether `now` is `debounce` or more after `since` (a clock that went back counts as 0).
bool quiet_for(quillon::MonotonicClock::time_point since, quillon::MonotonicClock::time_point now,
               quillon_core::Duration debounce) {
    // Clamped to 0 before the cast below: a negative count would turn into a huge unsigned value
    // and pass as quiet at once.
    const auto elapsed = now <= since ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now - since).count();
    // Reaching the limit is enough: with a debounce of 250 ms, 249 ms still waits and exactly 250
    // ms passes.
    return static_cast<quillon_core::u128>(elapsed) >= debounce.as_nanos();
}

// The content hash of a file fed piece by piece: its length first, then its bytes.
class HashSink final : public quillon_vfs::StreamSink {
public:
    // The length goes in before the bytes and the keys are zero, as in `content_hash`. Both must
    // change together, or the same file would get two different hashes.
    void begin(std::uint64_t size) override { hasher_.write_u64_le(size); }
    void piece(std::span<const std::uint8_t> bytes) override { hasher_.write(bytes); }
    std::uint64_t finish() const { return hasher_.finish(); }

private:
    quillon_save::SipHasher13 hasher_{0, 0};
};

// What reading a pending file gave: its hash, none (the file could not be read), or that
// it was left out for its size.
struct FileLook {
    std::optional<std::uint64_t> hash;
    bool too_large = false;
};

// Hashes the file in one streaming pass, never holding it. A file over the limit of its
// kind is not read: no loader would take it.
FileLook look_at(const quillon_vfs::AssetSource& source, const std::string& path) {
    HashSink sink;
    auto read = source.read_streamed(path, max_reload_file_bytes(path), sink);
    if (read) return FileLook{sink.finish(), false};
    if (read.error().kind == quillon_vfs::IoErrorKind::FileTooLarge) {
        quillon::log::warn(RELOAD_LOG, "Hot reload: {}; not read", read.error().to_string());
        // The flag tells this case apart from an unreadable file, which has no hash either but can
        // count as a change.
        return FileLook{std::nullopt, true};
    }
    // Other read errors end here, such as a file deleted since its event. With no hash, it differs
    // from a file that had one, so a deletion triggers a reload.
    return FileLook{};
}

bool has_suffix(std::string_view path, std::initializer_list<std::string_view> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](std::string_view suffix) { return path.ends_with(suffix); });
}

// The bytes of a path component as text, each byte that starts no valid character as U+FFFD.
std::string lossy_text(std::string_view bytes) {
    if (quillon::is_valid_utf8(bytes)) return std::string(bytes);
    std::string text;
    // `next_utf8` moves `offset` forward, which is what ends the loop.
    for (std::size_t offset = 0; offset < bytes.size();) quillon::append_utf8(text, quillon::next_utf8(bytes, &offset));
    return text;
}

}  // namespace

std::uint64_t max_reload_file_bytes(std::string_view path) {
    // The slash keeps the match to the whole file name: "core/mod.toml" gets the manifest limit,
    // while "core/mymod.toml" falls through to the last return.
    if (path == "mod.toml" || path.ends_with("/mod.toml")) return quillon_mods::manifest::MAX_MANIFEST_BYTES;
    if (has_suffix(path, {".ron"})) return quillon_defs::def_file::MAX_DEF_FILE_BYTES;
    if (has_suffix(path, {".ftl"})) return quillon_localization::MAX_FLUENT_RESOURCE_BYTES;
    if (has_suffix(path, {".rhai"})) return quillon_script::scripts::MAX_SCRIPT_SOURCE_BYTES;
    if (has_suffix(path, {".png"})) return quillon_render::atlas::MAX_TEXTURE_FILE_BYTES;
    if (has_suffix(path, {".ttf", ".otf", ".ttc"})) return quillon_render::text::MAX_FONT_FILE_BYTES;
    if (has_suffix(path, {".wav", ".flac", ".ogg", ".mp3"})) return quillon_audio::library::MAX_SOUND_FILE_BYTES;
    if (has_suffix(path, {".json", ".tmj", ".tsj"})) return quillon_tilemap::tiled::MAX_TILED_FILE_BYTES;
    // Models, their buffers and whatever else a definition may name: the largest limit
    // any reader has, that of models and textures.
    return std::max(quillon_render::mesh3d::model::ModelImportOptions{}.max_file_bytes,
                    quillon_render::atlas::MAX_TEXTURE_FILE_BYTES);
}

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) {
    quillon_save::SipHasher13 hasher(0, 0);
    hasher.write_u64_le(bytes.size());
    hasher.write(bytes);
    return hasher.finish();
}

std::optional<std::string> pending_path(const std::filesystem::path& root, const std::filesystem::path& path) {
    // A trailing separator of the root names the same folder.
    const std::filesystem::path base = root.has_filename() ? root : root.parent_path();
    auto it = path.begin();
    // Comparing whole components keeps "/mods2/a.ron" out of the root "/mods", which a plain
    // string prefix would let in.
    for (const std::filesystem::path& component : base) {
        if (it == path.end() || *it != component) return std::nullopt;
        ++it;
    }
    std::string joined;
    bool any = false;
    for (; it != path.end(); ++it) {
        const std::string component = lossy_text(it->native());
        // One ignored component rejects the whole path, so "core/.git/config" is out because of
        // its folder. The root's own components are already passed, so a root below a hidden
        // folder still works.
        if (ignored_component(component)) return std::nullopt;
        if (component.empty()) continue;
        if (any) joined += '/';
        joined += component;
        any = true;
    }
    if (!any) return std::nullopt;
    return joined;
}

void poll_at(quillon_ecs::World& world, quillon::MonotonicClock::time_point now) {
    auto* state = world.get_resource_mut<ContentState>();
    if (state == nullptr || !state->watch) return;
    ContentWatch& watch = *state->watch;

    std::vector<quillon_fswatch::WatchResult> results;
    watch.events.drain(results);
    for (const quillon_fswatch::WatchResult& result : results) {
        // Watcher errors are dropped: they add no path and do not restart the quiet time.
        if (!result) continue;
        const quillon_fswatch::EventKind kind = result->kind;
        using quillon_fswatch::EventKind;
        if (kind != EventKind::Create && kind != EventKind::Modify && kind != EventKind::Remove) continue;
        for (const std::filesystem::path& path : result->paths) {
            std::error_code ignored;
            // The overload with an error code does not throw, and a path that no longer exists
            // gives false. Removed files therefore stay in, which the `Remove` kind needs.
            if (std::filesystem::is_directory(path, ignored)) continue;
            auto relative = pending_path(watch.root, path);
            if (!relative) continue;
            // The set folds repeated events: three writes of one file leave one entry and cost one
            // hash.
            watch.pending.insert(std::move(*relative));
            // The time of this call, not of the event, so everything drained together shares one
            // time.
            watch.last_change = now;
        }
    }

    // Returning here leaves the batch pending for a later call. With a debounce of 250 ms, changes
    // taken in at 0 and 200 ms are handled by the first call at 450 ms or later.
    if (!watch.last_change || watch.pending.empty() || !quiet_for(*watch.last_change, now, watch.debounce)) return;
    const std::set<std::string> batch = std::move(watch.pending);
    // A moved-from set is valid but its content is unspecified, so it is cleared explicitly.
    // Together with the reset below this returns the watch to idle before the reload starts.
    watch.pending.clear();
    watch.last_change.reset();

    bool changed = false;
    // The loop goes on after the first difference, because every file of the batch needs its hash
    // recorded for the next comparison.
    for (const std::string& path : batch) {
        const FileLook look = look_at(*state->settings.source, path);
        const auto known = state->file_hashes.find(path);
        // A file left out for its size changes nothing by itself: the reload would refuse it.
        if (!look.too_large && (known == state->file_hashes.end() || known->second != look.hash)) changed = true;
        // Written only after the comparison, since `[]` inserts a missing key. It also happens
        // before `apply_reload`, whatever that returns. An oversized file is stored without a
        // hash, so it counts as changed once it shrinks below its limit and can be read.
        state->file_hashes[path] = look.hash;
    }
    if (!changed) {
        quillon::log::debug(RELOAD_LOG, "Hot reload: {} file(s) touched without changes, skipped", batch.size());
        return;
    }
    // Checked before the reload, so that a missing status resource stops the run before any
    // content is applied.
    if (!world.contains_resource<quillon_debug::HotReloadStatus>()) {
        quillon::panic("hot reload needs the quillon_debug::HotReloadStatus resource; install_content inserts it");
    }
    quillon::log::info(RELOAD_LOG, "Hot reload: {} file(s) changed", batch.size());
    auto applied = apply_reload(world);
    // Fetched only now, because `apply_reload` gets the whole world to change and an earlier
    // reference might not outlast it.
    auto& status = world.resource_mut<quillon_debug::HotReloadStatus>();
    if (applied) {
        // Logged first, since the next line moves the value out.
        quillon::log::info(RELOAD_LOG, "Hot reload applied: {}", *applied);
        status.record_success(std::move(*applied));
    } else {
        const std::string text = applied.error()->display();
        quillon::log::warn(RELOAD_LOG, "Hot reload failed, keeping the running data: {}", text);
        status.record_failure(text);
    }
}

void poll(quillon_ecs::World& world) { poll_at(world, quillon::MonotonicClock::now()); }

}  // namespace quillon::reload
