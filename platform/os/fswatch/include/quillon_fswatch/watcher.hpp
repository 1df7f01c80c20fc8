#pragma once
// `Watcher`: file-system change notifications over inotify, delivered from a thread of the
// watcher's own to an event handler, in the order the kernel reports them. A recursive
// watch covers a directory and everything below it, folders created or moved in later
// included: their watches are added as they appear, and what they already hold when the
// watch is added is reported as created, so no file of a fresh folder is missed.
//
//     auto [sender, receiver] = quillon::make_channel<quillon_fswatch::WatchResult>();
//     auto watcher = quillon_fswatch::Watcher::create(
//         [s = std::make_shared<decltype(sender)>(std::move(sender))](auto r) { s->send(std::move(r)); });
//     watcher->watch("/abs/mods", quillon_fswatch::RecursiveMode::Recursive);
//     // later, on the main thread: receiver.drain(results)
//
// Kinds: a created entry is `Create`; written data `Modify` (`Data`); changed
// attributes, a touch included, `Modify` (`Metadata`); the two halves of a rename `Modify`
// (`RenameFrom` with the old path, `RenameTo` with the new one; a rename out of or into
// the watched tree has only its half); a deleted entry, or a watched root that went,
// `Remove`; a file closed after writing `Access` (`CloseWrite`); an unmounted file system
// `Other`. A full kernel queue is reported as the error `QueueOverflow`: events were lost.
// Dropping the watcher stops and joins its thread, then releases the handler.

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_fswatch {

/// What happened to the paths of an event.
enum class EventKind : std::uint8_t {
    /// Something happened; the backend cannot tell what.
    Any,
    /// An entry was read or closed without a change of its content.
    Access,
    /// An entry appeared.
    Create,
    /// An entry's data, attributes or name changed.
    Modify,
    /// An entry went away.
    Remove,
    /// Something that is none of the above (an unmount).
    Other,
};

/// What more the backend knows of the change.
enum class EventDetail : std::uint8_t {
    None,
    /// Of `Create` and `Remove`: the entry is a file (anything but a folder).
    File,
    /// Of `Create` and `Remove`: the entry is a folder.
    Folder,
    /// Of `Modify`: the content was written.
    Data,
    /// Of `Modify`: attributes or times changed.
    Metadata,
    /// Of `Modify`: the entry was renamed away from this path.
    RenameFrom,
    /// Of `Modify`: the entry was renamed to this path.
    RenameTo,
    /// Of `Access`: a file opened for writing was closed.
    CloseWrite,
};

/// "any", "access", "create", "modify", "remove" or "other".
std::string_view event_kind_name(EventKind kind);

/// One change.
struct Event {
    EventKind kind = EventKind::Any;
    EventDetail detail = EventDetail::None;
    /// Absolute paths, as the watched path was given (made absolute) joined with the
    /// names the kernel reports.
    std::vector<std::filesystem::path> paths{};

    friend bool operator==(const Event&, const Event&) = default;
};

/// A failure of the watcher: setting it up, adding a watch, or while it runs.
class WatchError final : public quillon::Error {
public:
    enum class Kind : std::uint8_t {
        /// An operating-system call failed; the message is its text.
        Io,
        /// The path does not exist (or vanished while its watch was added).
        PathNotFound,
        /// The system's limit on watches or watcher instances is reached.
        Limit,
        /// The kernel's event queue overflowed: events were lost.
        QueueOverflow,
        /// `unwatch` of a path that is not watched.
        NotWatched,
    };

    WatchError(Kind kind, std::string message, std::vector<std::filesystem::path> paths = {})
        : kind_(kind), message_(std::move(message)), paths_(std::move(paths)) {}

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    /// The paths concerned; empty when none is.
    const std::vector<std::filesystem::path>& paths() const { return paths_; }

    /// The message, then " (path)" for each path.
    std::string display() const override;
    /// `WatchError { kind: Io, message: "...", paths: [...] }`.
    std::string debug() const override;

private:
    Kind kind_;
    std::string message_;
    std::vector<std::filesystem::path> paths_;
};

/// What the handler receives: an event, or an error met while running.
using WatchResult = quillon::Expected<Event, WatchError>;

/// Called on the watcher's thread, once per result, in order. It must not call back into
/// the watcher that calls it.
using EventHandler = std::function<void(WatchResult)>;

/// Whether a watch on a directory covers its subfolders.
enum class RecursiveMode : std::uint8_t { NonRecursive, Recursive };

class Watcher {
public:
    /// A watcher with no watches yet whose thread ("quillon-fswatch") is running.
    /// Fails when the inotify instance, the wake-up descriptor or the thread cannot be
    /// made (`Limit` for the per-user instance limit).
    static quillon::Expected<Watcher, WatchError> create(EventHandler handler);

    Watcher(Watcher&&) noexcept;
    Watcher& operator=(Watcher&&) noexcept;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    /// Stops and joins the thread, closes the descriptors, then releases the handler.
    ~Watcher();

    /// Watches `path` (a file, or a directory and, with `Recursive`, every folder below it;
    /// symbolic links are not followed). Watching a path again replaces its mode. On
    /// failure (`PathNotFound`, `Limit`, `Io`) the watches this call added are removed.
    quillon::Expected<void, WatchError> watch(const std::filesystem::path& path, RecursiveMode mode);

    /// Stops watching `path` and, for a recursive watch, every folder below it;
    /// `NotWatched` when `path` was not given to `watch`.
    quillon::Expected<void, WatchError> unwatch(const std::filesystem::path& path);

    /// The number of kernel watches held now (one per watched folder or file).
    std::size_t watch_count() const;

private:
    struct State;
    explicit Watcher(std::unique_ptr<State> state);
    void stop();
    std::unique_ptr<State> state_;
};

}  // namespace quillon_fswatch
