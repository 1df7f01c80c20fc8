/*
 * Translates inotify records into events for a handler, on a thread owned by the watcher. The
 * thread sleeps in poll on two descriptors: the inotify queue, and an eventfd that stop() writes
 * to end it. Records are translated under a mutex and the handler is called after the mutex is
 * released. The same mutex guards the maps that link kernel descriptors, paths and roots, which
 * watch, unwatch and watch_count use from other threads. Create opens both descriptors before it
 * starts the thread, and stop() joins the thread before the state is destroyed.
 */
#include "quillon_fswatch/watcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace quillon_fswatch {

namespace fs = std::filesystem;

// The switch has no default, which lets a compiler warn when a new enumerator is not handled. The
// return after it serves values outside the enumeration.
std::string_view event_kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::Any: return "any";
        case EventKind::Access: return "access";
        case EventKind::Create: return "create";
        case EventKind::Modify: return "modify";
        case EventKind::Remove: return "remove";
        case EventKind::Other: return "other";
    }
    return "any";
}

namespace {

// Names for debug(), spelled like the enumerators. A value outside the enumeration falls back to
// "Io".
std::string_view error_kind_name(WatchError::Kind kind) {
    switch (kind) {
        case WatchError::Kind::Io: return "Io";
        case WatchError::Kind::PathNotFound: return "PathNotFound";
        case WatchError::Kind::Limit: return "Limit";
        case WatchError::Kind::QueueOverflow: return "QueueOverflow";
        case WatchError::Kind::NotWatched: return "NotWatched";
    }
    return "Io";
}

// The events every watch asks for. Reads, opens and closes without writing are left out:
// they change nothing, and the watcher's own readers would flood the queue with them.
constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Takes the errno value as an argument, so a caller must read it before another call can change
// it. ENOSPC gets its own text because the system's wording speaks of a full device, whereas
// inotify means its limit on watches.
WatchError errno_error(int error, const fs::path& path) {
    switch (error) {
        case ENOENT: return {WatchError::Kind::PathNotFound, std::strerror(error), {path}};
        case ENOSPC:
            return {WatchError::Kind::Limit,
                    "the system's limit on inotify watches is reached (fs.inotify.max_user_watches)",
                    {path}};
        default: return {WatchError::Kind::Io, std::strerror(error), {path}};
    }
}

// True when `path` is `dir` or lies below it (compared by components).
bool is_within(const fs::path& path, const fs::path& dir) {
    // Walks both paths side by side. "/m/ab" is not within "/m/a", although the text is a prefix,
    // because the components "ab" and "a" differ.
    auto p = path.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
        if (d->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *d) return false;
    }
    return true;
}

// What is remembered for one kernel descriptor. Events carry just the descriptor and perhaps a
// name, so the path must come from here; 'recursive' decides whether a folder that appears inside
// gets watches too.
struct WatchEntry {
    fs::path path;
    bool recursive = false;
    bool folder = false;
};

}  // namespace

// For an unwatched path this gives "the path is not watched (/abs/mods)".
std::string WatchError::display() const {
    std::string text = message_;
    for (const fs::path& path : paths_) text += fmt::format(" ({})", path.string());
    return text;
}

std::string WatchError::debug() const {
    std::string paths;
    for (const fs::path& path : paths_) {
        if (!paths.empty()) paths += ", ";
        paths += quillon::debug_quoted(path.string());
    }
    // The doubled braces are fmt's escape for literal ones.
    return fmt::format("WatchError {{ kind: {}, message: {}, paths: [{}] }}", error_kind_name(kind_),
                       quillon::debug_quoted(message_), paths);
}

// Lives on the heap at a fixed address, because the thread holds a raw pointer to it while the
// Watcher that owns it may be moved.
struct Watcher::State {
    // Minus one means not opened, which lets the destructor run after a create() that failed
    // halfway.
    int inotify_fd = -1;
    int wake_fd = -1;
    // Set before the thread starts and called only from it, so it needs no lock.
    EventHandler handler;
    std::thread thread;

    // Guards the three maps below. It is not held while the handler runs.
    mutable std::mutex mutex;
    // by_wd and by_path are two directions of the same relation, so add_one and forget update
    // both. A new path for a known descriptor has to replace the old name in each.
    std::unordered_map<int, WatchEntry> by_wd;
    std::map<fs::path, int> by_path;
    /// The paths given to `watch` and whether they are recursive.
    std::map<fs::path, bool> roots;

    // Runs after the thread has been joined, or when it never started. The members are destroyed
    // after this body, so the handler is released once both descriptors are closed.
    ~State() {
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (wake_fd >= 0) ::close(wake_fd);
    }

    // ---- bookkeeping (callers hold `mutex`) -----------------------------------------------

    /// Adds (or renews) the kernel watch of one folder or file; true in `created` when the
    /// descriptor is new.
    quillon::Expected<int, WatchError> add_one(const fs::path& path, bool folder, bool recursive, bool& created) {
        // IN_ONLYDIR makes the call fail if a folder was replaced by something else since it was
        // examined. For an inode that is already watched the kernel returns the existing
        // descriptor, which is why the insertion below may find an entry.
        const int wd = inotify_add_watch(inotify_fd, path.c_str(), WATCH_MASK | (folder ? IN_ONLYDIR : 0));
        if (wd < 0) return quillon::unexpected(errno_error(errno, path));
        auto [it, fresh] = by_wd.try_emplace(wd, WatchEntry{path, recursive, folder});
        // Callers collect only new descriptors for undoing, so a watch that existed before is not
        // removed when a later step fails.
        created = fresh;
        if (!fresh) {
            // The same inode under a new path (it moved), or watched again.
            if (it->second.path != path) by_path.erase(it->second.path);
            it->second.path = path;
            it->second.recursive = it->second.recursive || recursive;
        }
        by_path[path] = wd;
        return wd;
    }

    void forget(int wd) {
        auto it = by_wd.find(wd);
        if (it == by_wd.end()) return;
        auto named = by_path.find(it->second.path);
        // The path may already belong to a newer descriptor. If "/m/a" had descriptor 3 and was
        // deleted and created again as 7, a late forget(3) must leave the entry for 7 in place.
        if (named != by_path.end() && named->second == wd) by_path.erase(named);
        by_wd.erase(it);
    }

    /// True when a root other than `except` covers `path`.
    bool covered_elsewhere(const fs::path& path, const fs::path& except) const {
        // With the roots "/m" (recursive) and "/m/a", giving up "/m/a" keeps the watch of
        // "/m/a/x", since "/m" still covers it. A non-recursive root covers just its own path.
        for (const auto& [root, recursive] : roots) {
            if (root == except) continue;
            if (root == path || (recursive && is_within(path, root))) return true;
        }
        return false;
    }

    /// Removes the kernel watches of `dir` and everything below it.
    void remove_below(const fs::path& dir, const fs::path* keep_roots_except) {
        // Collected first, because forget() erases from by_path and would invalidate the iterator
        // of this loop.
        std::vector<int> gone;
        for (const auto& [path, wd] : by_path) {
            // A null keep_roots_except removes everything below 'dir', whichever root asked for
            // it; that is used for trees that moved away.
            if (!is_within(path, dir)) continue;
            if (keep_roots_except && covered_elsewhere(path, *keep_roots_except)) continue;
            gone.push_back(wd);
        }
        for (const int wd : gone) {
            // The kernel answers a removal with a queued IN_IGNORED. By the time it is read the
            // descriptor is unknown here, and translate() drops it.
            inotify_rm_watch(inotify_fd, wd);
            forget(wd);
        }
    }

    /// Watches `dir` and, with `recursive`, every folder below it. Each new descriptor goes
    /// to `added`; with `found`, every entry below `dir` is reported there as created
    /// (folders before what they hold). Entries that vanish during the walk are passed over.
    quillon::Expected<void, WatchError> add_tree(const fs::path& dir, bool recursive, std::vector<int>& added,
                                                 std::vector<Event>* found) {
        bool created = false;
        // The watch is added before the folder is listed. An entry created in between is then seen
        // by the listing, by an event, or by both, so it can be reported twice but not missed. The
        // other order would leave a gap.
        if (auto one = add_one(dir, true, recursive, created); !one) return quillon::unexpected(std::move(one).error());
        if (created) added.push_back(by_path[dir]);
        // With no subfolders to watch and nothing to report, the listing can be skipped.
        if (!recursive && !found) return {};
        std::error_code ec;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec) {
            // The folder went away after its watch was added, which counts as success with nothing
            // found.
            if (ec == std::errc::no_such_file_or_directory) return {};
            return quillon::unexpected(WatchError(WatchError::Kind::Io, ec.message(), {dir}));
        }
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& entry = *it;
            std::error_code status_ec;
            // A link to a folder counts as a file here, so it gets no watch.
            const bool folder = !entry.is_symlink(status_ec) && entry.is_directory(status_ec);
            if (!recursive) it.disable_recursion_pending();
            if (folder && recursive) {
                // Happens before the iterator steps into the folder, which keeps the
                // watch-then-list order at each level.
                auto one = add_one(entry.path(), true, true, created);
                if (!one) {
                    // The subfolder vanished before it could be watched. The 'continue' also skips
                    // the report below, so it is not announced as created.
                    if (one.error().kind() == WatchError::Kind::PathNotFound) continue;
                    return quillon::unexpected(std::move(one).error());
                }
                if (created) added.push_back(*one);
            }
            if (found) {
                found->push_back(
                    Event{EventKind::Create, folder ? EventDetail::Folder : EventDetail::File, {entry.path()}});
            }
        }
        if (ec && ec != std::errc::no_such_file_or_directory) {
            return quillon::unexpected(WatchError(WatchError::Kind::Io, ec.message(), {dir}));
        }
        return {};
    }

    // ---- the thread ------------------------------------------------------------------------

    void run() {
        // Linux allows 15 characters and a terminator for a thread name, and this one uses all 15.
        pthread_setname_np(pthread_self(), "quillon-fswatch");
        // Aligned for the record type and large enough for many records per read. The kernel
        // writes whole records, so one is not split between two reads.
        alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
        std::array<pollfd, 2> fds{{{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
        std::vector<WatchResult> results;
        while (true) {
            // Waits without a timeout; only a descriptor becoming ready, a signal or an error ends
            // the wait.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                handler(quillon::unexpected(WatchError(WatchError::Kind::Io, std::strerror(errno))));
                return;
            }
            // The wake-up is checked before the queue, so events still unread when stop() writes
            // are not delivered.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            const ssize_t n = ::read(inotify_fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                handler(quillon::unexpected(WatchError(WatchError::Kind::Io, std::strerror(errno))));
                return;
            }
            {
                // The lock covers a whole batch and ends before the handler is called, so a slow
                // handler does not hold up watch() or unwatch() on other threads.
                std::lock_guard lock(mutex);
                // Records vary in length, so the loop has no fixed step. A 16-byte header with the
                // name "a.txt", padded to 16 bytes, puts the next record 32 bytes on.
                for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
                    inotify_event event;
                    std::memcpy(&event, buffer.data() + at, sizeof event);
                    const char* name = buffer.data() + at + sizeof(inotify_event);
                    // len counts the zero bytes that pad the name, so strnlen finds its real end.
                    // A len of 0 means the event concerns the watched entry itself.
                    translate(event, event.len > 0 ? std::string_view(name, ::strnlen(name, event.len)) : "", results);
                    at += sizeof(inotify_event) + event.len;
                }
            }
            for (WatchResult& result : results) handler(std::move(result));
            results.clear();
        }
    }

    /// One kernel event as results (bookkeeping done under `mutex`).
    void translate(const inotify_event& raw, std::string_view name, std::vector<WatchResult>& out) {
        // Must come before the lookup: an overflow record belongs to no watch and carries
        // descriptor -1.
        if (raw.mask & IN_Q_OVERFLOW) {
            out.emplace_back(quillon::unexpected(
                WatchError(WatchError::Kind::QueueOverflow, "the kernel's event queue overflowed; events were lost")));
            return;
        }
        auto found = by_wd.find(raw.wd);
        if (found == by_wd.end()) return;  // a watch removed while its events were queued
        // The kernel has ended this watch itself, for example after a deletion, so the maps drop
        // it too.
        if (raw.mask & IN_IGNORED) {
            forget(raw.wd);
            return;
        }
        // A copy, because the calls below add to and erase from by_wd. The entry may be gone while
        // its path is still needed.
        const WatchEntry entry = found->second;
        // A watch on "/abs/mods" with the name "a.txt" gives "/abs/mods/a.txt"; without a name the
        // watched path itself is meant.
        const fs::path path = name.empty() ? entry.path : entry.path / fs::path(name);
        const bool folder = (raw.mask & IN_ISDIR) != 0;
        const EventDetail what = folder ? EventDetail::Folder : EventDetail::File;
        auto emit = [&](EventKind kind, EventDetail detail) { out.emplace_back(Event{kind, detail, {path}}); };

        if (raw.mask & IN_CREATE) {
            emit(EventKind::Create, what);
            if (folder && entry.recursive) watch_new_folder(path, out);
        }
        if (raw.mask & IN_MOVED_FROM) {
            emit(EventKind::Modify, EventDetail::RenameFrom);
            // The descriptors would follow the moved folders and report them under old paths. If
            // the folder stays inside a recursive watch, IN_MOVED_TO adds its watches again under
            // the new path.
            if (folder) remove_below(path, nullptr);
        }
        if (raw.mask & IN_MOVED_TO) {
            emit(EventKind::Modify, EventDetail::RenameTo);
            if (folder && entry.recursive) watch_new_folder(path, out);
        }
        if (raw.mask & IN_MODIFY) emit(EventKind::Modify, EventDetail::Data);
        if (raw.mask & IN_ATTRIB) emit(EventKind::Modify, EventDetail::Metadata);
        if (raw.mask & IN_CLOSE_WRITE) emit(EventKind::Access, EventDetail::CloseWrite);
        if (raw.mask & IN_DELETE) emit(EventKind::Remove, what);
        // The folder's own removal or move: its parent's watch reports it, unless it is a
        // root, whose parent is not watched.
        const bool root = roots.contains(entry.path);
        if ((raw.mask & IN_DELETE_SELF) && root) {
            // Uses the kind stored when the watch was added rather than the flag of this event.
            emit(EventKind::Remove, entry.folder ? EventDetail::Folder : EventDetail::File);
        }
        if ((raw.mask & IN_MOVE_SELF) && root) {
            // Events of the moved tree would name paths that are gone: its watches end here.
            emit(EventKind::Modify, EventDetail::RenameFrom);
            remove_below(entry.path, nullptr);
        }
        if (raw.mask & IN_UNMOUNT) emit(EventKind::Other, EventDetail::None);
    }

    /// A folder created or moved in below a recursive watch: its watches, and what it holds
    /// already reported as created.
    void watch_new_folder(const fs::path& path, std::vector<WatchResult>& out) {
        std::vector<int> added;
        std::vector<Event> found;
        auto done = add_tree(path, true, added, &found);
        // Forwarded even when the walk failed, so entries found before the error are still
        // reported, ahead of the error.
        for (Event& event : found) out.emplace_back(std::move(event));
        // A folder that is already gone is not an error here.
        if (!done && done.error().kind() != WatchError::Kind::PathNotFound) {
            out.emplace_back(quillon::unexpected(std::move(done).error()));
        }
    }
};

quillon::Expected<Watcher, WatchError> Watcher::create(EventHandler handler) {
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    // Non-blocking, so a read that finds an empty queue returns EAGAIN instead of holding the
    // thread where the wake-up cannot reach it.
    state->inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state->inotify_fd < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == EMFILE) {
            return quillon::unexpected(WatchError(WatchError::Kind::Limit,
                                                  "the system's limit on inotify instances is reached "
                                                  "(fs.inotify.max_user_instances)"));
        }
        return quillon::unexpected(WatchError(WatchError::Kind::Io, std::strerror(error)));
    }
    state->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->wake_fd < 0) return quillon::unexpected(WatchError(WatchError::Kind::Io, std::strerror(errno)));
    try {
        // Started last, because run() reads the handler and both descriptors without a lock. The
        // raw pointer stays valid since stop() joins the thread before it frees the state.
        state->thread = std::thread([raw = state.get()] { raw->run(); });
    } catch (const std::system_error& error) {
        return quillon::unexpected(WatchError(WatchError::Kind::Io, error.what()));
    }
    return Watcher(std::move(state));
}

Watcher::Watcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
Watcher::Watcher(Watcher&&) noexcept = default;

Watcher& Watcher::operator=(Watcher&& other) noexcept {
    // Without this check a self-assignment would stop the thread and lose the state. Otherwise the
    // old thread is ended first, as destroying a joinable std::thread terminates the program.
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

Watcher::~Watcher() { stop(); }

void Watcher::stop() {
    // A moved-from watcher has no state and nothing to stop.
    if (!state_) return;
    if (state_->thread.joinable()) {
        const std::uint64_t one = 1;
        // Makes the eventfd readable, which ends the thread's unlimited poll. Without it the join
        // below would wait forever on a quiet file system.
        [[maybe_unused]] const ssize_t written = ::write(state_->wake_fd, &one, sizeof one);
        state_->thread.join();
    }
    state_.reset();  // closes the descriptors, then releases the handler
}

quillon::Expected<void, WatchError> Watcher::watch(const fs::path& given, RecursiveMode mode) {
    std::error_code ec;
    // Made absolute and normalized, "/abs/x/../mods" becoming "/abs/mods". unwatch() does the
    // same, so both arrive at the same key in 'roots'.
    const fs::path path = fs::absolute(given, ec).lexically_normal();
    if (ec) return quillon::unexpected(WatchError(WatchError::Kind::Io, ec.message(), {given}));
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return quillon::unexpected(errno_error(ENOENT, path));
    const bool recursive = mode == RecursiveMode::Recursive;

    // Held through the whole walk. The thread may read an event of a new descriptor at once, but
    // cannot translate it until by_wd knows that descriptor.
    std::lock_guard lock(state_->mutex);
    state_->roots[path] = recursive;
    std::vector<int> added;
    quillon::Expected<void, WatchError> done;
    if (fs::is_directory(status)) {
        // The null argument means that what the folder already holds is not reported, unlike the
        // contents of a folder that appears later.
        done = state_->add_tree(path, recursive, added, nullptr);
    } else {
        bool created = false;
        auto one = state_->add_one(path, false, false, created);
        if (!one) done = quillon::unexpected(std::move(one).error());
    }
    if (!done) {
        // Holds just the descriptors made by this call, so watches that other roots already had
        // stay.
        for (const int wd : added) {
            inotify_rm_watch(state_->inotify_fd, wd);
            state_->forget(wd);
        }
        state_->roots.erase(path);
    }
    return done;
}

quillon::Expected<void, WatchError> Watcher::unwatch(const fs::path& given) {
    std::error_code ec;
    const fs::path path = fs::absolute(given, ec).lexically_normal();
    std::lock_guard lock(state_->mutex);
    auto root = state_->roots.find(path);
    if (ec || root == state_->roots.end()) {
        return quillon::unexpected(WatchError(WatchError::Kind::NotWatched, "the path is not watched", {given}));
    }
    const bool recursive = root->second;
    if (recursive) {
        // Passing the path as the exception keeps the watches that another root still needs.
        state_->remove_below(path, &path);
    } else if (auto wd = state_->by_path.find(path);
               wd != state_->by_path.end() && !state_->covered_elsewhere(path, path)) {
        // Reached only when the path still has a watch and no other root covers it. If the watched
        // entry was deleted earlier, just the root is dropped.
        inotify_rm_watch(state_->inotify_fd, wd->second);
        state_->forget(wd->second);
    }
    state_->roots.erase(path);
    return {};
}

std::size_t Watcher::watch_count() const {
    std::lock_guard lock(state_->mutex);
    // Counts descriptors, not roots: one recursive root with three folders below it gives 4.
    return state_->by_wd.size();
}

}  // namespace quillon_fswatch
