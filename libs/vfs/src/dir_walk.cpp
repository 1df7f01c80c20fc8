/*
 * Walks a directory tree depth first through open directory handles instead of paths resolved
 * again from the root. `walk_directory` keeps a stack of listings and one path buffer, while a
 * `DirCursor` holds the handle of the current directory, and the visitor decides which directories
 * to enter. The stack and the cursor must move together: each pushed frame below the top belongs
 * to one `enter`, each popped one to one `leave`. On the way up the cursor compares file ids, so a
 * directory moved during the walk ends it with an error.
 */
#include "quillon_vfs/dir_walk.hpp"

#include "quillon_base/panic.hpp"
#include "quillon_vfs/path.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <string>

namespace quillon_vfs {

using quillon::Expected;
using quillon::unexpected;

namespace {

AtError system_error(int errno_value) { return AtError{AtError::Reason::System, errno_value}; }

// An inode number is unique only within its file system, so the device number is part of the
// identity.
FileId id_of(const struct stat& info) {
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

EntryType type_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISDIR(mode)) return EntryType::Directory;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

// The name is a copy because the next `readdir` may overwrite the entry it came from.
struct Child {
    std::string name;
    EntryType type = EntryType::Other;
};

/// The entries of the open directory `fd` (path `dir`, for errors), in the order the
/// operating system lists them, with their types.
Expected<std::vector<Child>, VfsError> read_entries(int fd, std::string_view dir) {
    // The stream owns a duplicate, so the cursor's own handle stays open.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return unexpected(VfsError::from_errno(dir, errno));
    DIR* raw = ::fdopendir(copy);
    if (raw == nullptr) {
        // Saved first, since `close` may change errno.
        const int error = errno;
        ::close(copy);
        return unexpected(VfsError::from_errno(dir, error));
    }
    // From here `closedir` also closes `copy`, so the returns below must not close it themselves.
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(raw, ::closedir);
    ::rewinddir(raw);  // the duplicate shares its position with `fd`
    std::vector<Child> children;
    while (true) {
        // `readdir` returns null both at the end and on failure and sets errno only on failure, so
        // a value left by an earlier call must be cleared before each one.
        errno = 0;
        const dirent* entry = ::readdir(raw);
        if (entry == nullptr) {
            if (errno != 0) return unexpected(VfsError::from_errno(dir, errno));
            return children;
        }
        const std::string_view name = entry->d_name;
        // Entering "." would repeat this directory without end, and ".." would lead out of the
        // tree.
        if (name == "." || name == "..") continue;
        EntryType type = EntryType::Other;
        switch (entry->d_type) {
            case DT_REG: type = EntryType::File; break;
            case DT_DIR: type = EntryType::Directory; break;
            case DT_LNK: type = EntryType::Link; break;
            case DT_UNKNOWN: {
                // Some file systems leave the type out of the listing.
                struct stat info {};
                if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    return unexpected(VfsError::from_errno(join_vfs_path(dir, name), errno));
                }
                type = type_of_mode(info.st_mode);
                break;
            }
            default: break;
        }
        children.push_back(Child{std::string(name), type});
    }
}

}  // namespace

Expected<FileId, AtError> file_id(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return unexpected(system_error(errno));
    return id_of(info);
}

// The id of a link is that of the link itself, not of its target.
Expected<FileId, AtError> file_id_at(int dir, const char* name) {
    struct stat info {};
    if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return unexpected(system_error(errno));
    return id_of(info);
}

Expected<DirCursor, AtError> DirCursor::open(UniqueFd top) {
    auto id = file_id(top.get());
    if (!id) return unexpected(id.error());
    return DirCursor(std::move(top), *id);
}

// The members change only after both the open and the id lookup have succeeded. A failed `enter`
// therefore leaves the cursor where it was, which `walk_directory` relies on when it skips a
// vanished directory and goes on with the next sibling.
Expected<void, AtError> DirCursor::enter(const char* name, const DirectoryOpen& how) {
    auto next = open_directory_at(fd_.get(), name, how);
    if (!next) return unexpected(next.error());
    auto id = file_id(next->get());
    if (!id) return unexpected(id.error());
    above_.push_back(id_);
    fd_ = std::move(next).value();
    id_ = *id;
    return {};
}

// Climbs one level at a time, checking each parent against the id stored by `enter`. With ids {A,
// B} above, `leave(2)` must find B, then A. Each level is complete before the next starts, so a
// failure at A leaves the cursor in B. More levels than were entered is a panic.
Expected<void, AtError> DirCursor::leave(std::size_t levels) {
    if (levels > above_.size()) quillon::panic("DirCursor::leave past the top of the walk");
    for (; levels > 0; --levels) {
        UniqueFd up;
        do {
            up = UniqueFd(::openat(fd_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        } while (!up.valid() && errno == EINTR);
        if (!up.valid()) return unexpected(system_error(errno));
        auto id = file_id(up.get());
        if (!id) return unexpected(id.error());
        // ".." is never a link, but the directory may have been moved elsewhere since it
        // was entered; then its parent is not the directory the walk came from.
        if (*id != above_.back()) return unexpected(AtError{AtError::Reason::Moved, 0});
        // Only now is the lower directory's handle closed; until the check passed, the cursor
        // still stood there.
        fd_ = std::move(up);
        id_ = *id;
        above_.pop_back();
    }
    return {};
}

Expected<void, VfsError> walk_directory(UniqueFd top, std::string_view top_path, const WalkVisitor& visit,
                                        const WalkOptions& options) {
    auto opened = DirCursor::open(std::move(top));
    if (!opened) return unexpected(opened.error().to_vfs(top_path, options.link_message));
    DirCursor cursor = std::move(opened).value();

    // A directory whose listing is partly visited; `next` is where the walk resumes after coming
    // back from a child.
    struct Frame {
        std::vector<Child> children;
        std::size_t next = 0;
        std::size_t path_size = 0;  // the directory's path is path[0, path_size)
    };
    std::string path(top_path);
    std::vector<Frame> frames;
    auto first = read_entries(cursor.fd(), path);
    if (!first) return unexpected(std::move(first).error());
    frames.push_back(Frame{std::move(first).value(), 0, path.size()});

    while (true) {
        Frame& frame = frames.back();
        if (frame.next == frame.children.size()) {
            frames.pop_back();
            if (frames.empty()) return {};
            // Cut back before `leave`, so that an error from it names the parent directory.
            path.resize(frames.back().path_size);
            if (auto up = cursor.leave(); !up) return unexpected(up.error().to_vfs(path, options.link_message));
            continue;
        }
        const Child& child = frame.children[frame.next++];
        // Drops what the previous sibling left. In directory "a/b" (size 3) the buffer may still
        // hold "a/b/old"; it is cut to "a/b" and becomes "a/b/new". Under an empty top path no
        // slash is added, so the entry is "new", not "/new".
        path.resize(frame.path_size);
        if (!path.empty()) path.push_back('/');
        path += child.name;
        // `dir` and the entry's path are views into the shared buffer, which the next step
        // rewrites; a visitor that keeps them must copy.
        const std::string_view dir = std::string_view(path).substr(0, frame.path_size);
        auto step = visit(DirEntry{cursor.fd(), dir, child.name, path, child.type});
        if (!step) return unexpected(std::move(step).error());
        // `Descend` for anything but a directory counts as `Next`.
        if (*step != WalkStep::Descend || child.type != EntryType::Directory) continue;

        if (auto entered = cursor.enter(child.name.c_str()); !entered) {
            const AtError& error = entered.error();
            // The directory was removed between the listing and the open. No frame was pushed and
            // the cursor did not move, so no `leave` is due.
            if (error.reason == AtError::Reason::System && error.errno_value == ENOENT && options.skip_vanished) {
                continue;
            }
            if (error.reason == AtError::Reason::Link && options.link_message.empty()) {
                return unexpected(VfsError::from_errno(path, ELOOP));
            }
            return unexpected(error.to_vfs(path, options.link_message));
        }
        auto children = read_entries(cursor.fd(), path);
        if (!children) return unexpected(std::move(children).error());
        // `frame` and `child` are not used past this point: the push may move them.
        frames.push_back(Frame{std::move(children).value(), 0, path.size()});
    }
}

}  // namespace quillon_vfs
