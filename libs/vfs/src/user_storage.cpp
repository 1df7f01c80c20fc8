/*
 * Keeps user files below one directory and replaces their content by rename. A virtual path is
 * checked, split and walked from the root one open directory at a time, refusing links; the final
 * name is then used relative to the last descriptor. Writing fills a temporary file beside the
 * target and renames it over the target. A temporary left by an interrupted write is hidden from
 * list, found by write_temporaries and deleted by remove_write_temporary. The UserStorage methods
 * are plain versions built on read, several of which DiskUserStorage replaces with ones that use
 * descriptors.
 */
#include "quillon_vfs/user_storage.hpp"

#include "quillon_base/utf8.hpp"
#include "quillon_vfs/dir_walk.hpp"
#include "quillon_vfs/file_io.hpp"
#include "quillon_vfs/path.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace quillon_vfs {

namespace fs = std::filesystem;
using quillon::Expected;
using quillon::unexpected;

namespace {

// A temporary is named prefix, target name, suffix, so "slot1.sav" is written as
// ".quillon-write-slot1.sav.tmp". Changing either part would leave temporaries already on disk
// unrecognised, and list would then show them as ordinary files.
constexpr std::string_view TEMP_PREFIX = ".quillon-write-";
constexpr std::string_view TEMP_SUFFIX = ".tmp";

/// The non-empty segments of a checked virtual path ("" has none).
std::vector<std::string> split_segments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start < path.size()) {
        // The min turns "no slash found" into the end of the path. For "a/b" the segments end at 1
        // and 3, and start then becomes 4, which ends the loop.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        segments.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

Expected<std::vector<std::string>, VfsError> checked_segments(std::string_view path, bool allow_empty) {
    // The check must come first: split_segments would keep the empty segment of "a//b", and "." or
    // ".." would go to the system as a name.
    if (auto valid = validate_vfs_path(path, allow_empty); !valid) return unexpected(std::move(valid).error());
    return split_segments(path);
}

VfsError link_refused(std::string_view path) {
    return VfsError::with_message(path, IoErrorKind::PermissionDenied, STORAGE_LINK_MESSAGE);
}

/// Opens the storage directory itself; with `create` it is made first when missing.
Expected<UniqueFd, VfsError> open_root(const fs::path& root, std::string_view path, bool create) {
    // Opening an empty path fails, so an empty root stands for the current directory.
    const fs::path dir = root.empty() ? fs::path(".") : root;
    if (create) {
        if (auto made = make_directories(dir); !made) return unexpected(VfsError::from_io(path, made.error()));
    }
    // Without O_NOFOLLOW the storage directory itself may be reached through a link; links are
    // refused only below it.
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return unexpected(VfsError::from_errno(path, errno));
    return fd;
}

/// Opens the directory `name` inside `parent` without following a link; with `create`
/// it is made (and flushed into `parent`) first when missing.
Expected<UniqueFd, VfsError> open_subdirectory(int parent, const std::string& name, std::string_view path,
                                               bool create) {
    auto fd = open_directory_at(parent, name.c_str(), DirectoryOpen{.create = create, .sync_created = create});
    if (!fd) return unexpected(fd.error().to_vfs(path, STORAGE_LINK_MESSAGE));
    return std::move(fd).value();
}

/// Opens the storage directory and walks down `segments` to the last directory.
Expected<UniqueFd, VfsError> open_directory_chain(const fs::path& root, std::span<const std::string> segments,
                                                  std::string_view path, bool create) {
    auto dir = open_root(root, path, create);
    if (!dir) return dir;
    for (const std::string& segment : segments) {
        auto next = open_subdirectory(dir->get(), segment, path, create);
        if (!next) return next;
        // The child was opened relative to the old descriptor, so the parent may be closed only
        // now. The child stays usable without it.
        dir = std::move(next);
    }
    return dir;
}

/// The directory holding a file of the storage, and the file's name in it.
struct Location {
    // Kept open for as long as the name is in use: later calls then act in this same directory,
    // even if it is renamed or its path is replaced meanwhile.
    UniqueFd dir;
    std::string name;
};

// Splits "p1/slot.sav" into the open directory p1 and the name "slot.sav". With create the missing
// directories are made, but not the file, whose existence is not checked here.
Expected<Location, VfsError> locate(const fs::path& root, std::string_view path, bool create) {
    auto segments = checked_segments(path, false);
    if (!segments) return unexpected(std::move(segments).error());
    // The check refused the empty path, so there is at least one segment to take.
    std::string name = std::move(segments->back());
    segments->pop_back();
    auto dir = open_directory_chain(root, *segments, path, create);
    if (!dir) return unexpected(std::move(dir).error());
    return Location{std::move(dir).value(), std::move(name)};
}

/// Opens the file `name` in the directory `dir` without following a link.
Expected<UniqueFd, VfsError> open_file(int dir, const std::string& name, std::string_view path, int flags,
                                       mode_t mode = 0) {
    auto fd = open_file_at(dir, name.c_str(), flags, mode);
    if (!fd) return unexpected(fd.error().to_vfs(path, STORAGE_LINK_MESSAGE));
    return std::move(fd).value();
}

/// The metadata of the file `at`, not following a link; a link is refused.
Expected<struct stat, VfsError> stat_file(const Location& at, std::string_view path) {
    struct stat info {};
    if (::fstatat(at.dir.get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return unexpected(VfsError::from_errno(path, errno));
    }
    if (S_ISLNK(info.st_mode)) return unexpected(link_refused(path));
    return info;
}

bool is_write_temp(std::string_view name) {
    // write_temporaries subtracts both lengths from the name's size and relies on this test to
    // keep the result from wrapping below zero.
    return name.size() >= TEMP_PREFIX.size() + TEMP_SUFFIX.size() && name.starts_with(TEMP_PREFIX) &&
           name.ends_with(TEMP_SUFFIX);
}

/// Appends the regular files below the open directory `dir` (virtual path `vdir`).
Expected<void, VfsError> walk(UniqueFd dir, const std::string& vdir, std::vector<std::string>& out) {
    const auto visit = [&](const DirEntry& entry) -> Expected<WalkStep, VfsError> {
        // Tested before the type, so an undecodable directory or temporary name is an error too.
        // The message names the containing directory, since the name itself cannot be shown as
        // text.
        if (!quillon::is_valid_utf8(entry.name)) {
            return unexpected(VfsError::with_message(entry.dir, IoErrorKind::InvalidData, "filename is not UTF-8"));
        }
        if (entry.type == EntryType::Directory) return WalkStep::Descend;
        // Entries that are neither directory nor file fall through to Next and are left out, as
        // are the temporaries of unfinished writes.
        if (entry.type == EntryType::File && !is_write_temp(entry.name)) out.emplace_back(entry.path);
        return WalkStep::Next;
    };
    // A directory removed meanwhile is passed over; one replaced by a link is refused.
    return walk_directory(std::move(dir), vdir, visit,
                          WalkOptions{.link_message = STORAGE_LINK_MESSAGE, .skip_vanished = true});
}

}  // namespace

// The result depends on the target's name alone. That lets a later write reuse a leftover, and
// lets remove_write_temporary find it from the target's path.
std::string write_temp_name(std::string_view name) {
    std::string temp;
    temp.reserve(TEMP_PREFIX.size() + name.size() + TEMP_SUFFIX.size());
    temp.append(TEMP_PREFIX).append(name).append(TEMP_SUFFIX);
    return temp;
}

Expected<std::string, VfsError> UserStorage::read_to_string(std::string_view path) const {
    auto bytes = read(path);
    if (!bytes) return unexpected(std::move(bytes).error());
    return decode_utf8_text(path, std::move(bytes).value());
}

// Views the characters as bytes without copying them, and does not check that they are UTF-8.
Expected<void, VfsError> UserStorage::write_atomic(std::string_view path, std::string_view text) const {
    return write_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Reads the whole file before comparing, so the limit bounds what is returned and not what is
// loaded. DiskUserStorage checks the size first.
Expected<Bytes, VfsError> UserStorage::read_limited(std::string_view path, std::uint64_t max_bytes) const {
    auto bytes = read(path);
    if (!bytes) return unexpected(std::move(bytes).error());
    if (bytes->size() > max_bytes) return unexpected(VfsError::file_too_large(path, bytes->size(), max_bytes));
    return bytes;
}

Expected<FilePrefix, VfsError> UserStorage::read_prefix(std::string_view path, std::uint64_t max_bytes) const {
    auto bytes = read(path);
    if (!bytes) return unexpected(std::move(bytes).error());
    // Taken before the cut, so the caller learns the full size: 100 bytes with a limit of 16 give
    // 16 bytes and size 100.
    const std::uint64_t size = bytes->size();
    if (size > max_bytes) bytes->resize(static_cast<std::size_t>(max_bytes));
    return FilePrefix{std::move(bytes).value(), size};
}

Expected<std::vector<std::string>, VfsError> UserStorage::write_temporaries(std::string_view dir) const {
    if (auto valid = validate_vfs_path(dir, true); !valid) return unexpected(std::move(valid).error());
    // The plain version reports no temporaries once the path is checked; remove_write_temporary
    // matches this by answering ENOENT for a valid path.
    return std::vector<std::string>();
}

Expected<void, VfsError> UserStorage::remove_write_temporary(std::string_view path) const {
    if (auto valid = validate_vfs_path(path, false); !valid) return unexpected(std::move(valid).error());
    return unexpected(VfsError::from_errno(path, ENOENT));
}

namespace {

/// Opens the file at `path` for reading when it is a regular file; its size comes with it.
struct OpenedFile {
    UniqueFd fd;
    // The size when the file was opened; the file may grow or shrink before it is read.
    std::uint64_t size = 0;
};

Expected<OpenedFile, VfsError> open_regular_file(const fs::path& root, std::string_view path) {
    auto at = locate(root, path, false);
    if (!at) return unexpected(std::move(at).error());
    // A named pipe would keep the open, and then the read, waiting for a writer.
    auto fd = open_file(at->dir.get(), at->name, path, O_RDONLY | O_NONBLOCK);
    if (!fd) return unexpected(std::move(fd).error());
    // Asked of the open descriptor and not of the name, so the file that was examined is the very
    // one that gets read, even if the name is replaced in between.
    auto size = regular_file_size(fd->get(), path);
    if (!size) return unexpected(std::move(size).error());
    return OpenedFile{std::move(fd).value(), *size};
}

}  // namespace

Expected<Bytes, VfsError> DiskUserStorage::read(std::string_view path) const {
    // With the largest limit the size comparisons cannot fail, which makes this an unlimited read.
    return read_limited(path, std::numeric_limits<std::uint64_t>::max());
}

Expected<Bytes, VfsError> DiskUserStorage::read_limited(std::string_view path, std::uint64_t max_bytes) const {
    auto file = open_regular_file(root_, path);
    if (!file) return unexpected(std::move(file).error());
    // A file already too large is refused before any of it is read, and the error can state its
    // size.
    if (file->size > max_bytes) return unexpected(VfsError::file_too_large(path, file->size, max_bytes));
    // One byte past the limit tells a file that grew since apart.
    const std::uint64_t bound = std::min<std::uint64_t>(max_bytes, SIZE_MAX - 1) + 1;
    auto bytes = read_all(file->fd.get(), static_cast<std::size_t>(bound));
    if (!bytes) return unexpected(VfsError::from_io(path, bytes.error()));
    // Reached when the file grew after its size was taken. Reading stopped at the bound, so the
    // present size is unknown.
    if (bytes->size() > max_bytes) return unexpected(VfsError::file_too_large(path, std::nullopt, max_bytes));
    return std::move(bytes).value();
}

Expected<FilePrefix, VfsError> DiskUserStorage::read_prefix(std::string_view path, std::uint64_t max_bytes) const {
    auto file = open_regular_file(root_, path);
    if (!file) return unexpected(std::move(file).error());
    // Stopping at the recorded size ignores bytes appended since. If the file shrank instead,
    // fewer bytes come back than the size in the result suggests.
    const std::uint64_t wanted = std::min<std::uint64_t>({max_bytes, file->size, SIZE_MAX});
    auto bytes = read_all(file->fd.get(), static_cast<std::size_t>(wanted));
    if (!bytes) return unexpected(VfsError::from_io(path, bytes.error()));
    return FilePrefix{std::move(bytes).value(), file->size};
}

// Until the rename the target keeps its old content, so a failure before it leaves the earlier
// file whole. Missing directories on the way are made first, and stay even if the write then
// fails.
Expected<void, VfsError> DiskUserStorage::write_atomic(std::string_view path,
                                                       std::span<const std::uint8_t> bytes) const {
    auto at = locate(root_, path, true);
    if (!at) return unexpected(std::move(at).error());
    if (at->name.empty()) {
        return unexpected(VfsError::from_io(path, IoError{IoErrorKind::InvalidInput, "write path needs a filename"}));
    }
    // A link planted at the target would be replaced rather than followed, but it is
    // refused all the same, as everywhere else in the storage.
    if (is_link_at(at->dir.get(), at->name.c_str())) return unexpected(link_refused(path));

    // A plain copy of the number: it is valid only while at holds the directory open, which is
    // until the method returns.
    const int dir = at->dir.get();
    const std::string temp = write_temp_name(at->name);
    // O_TRUNC empties a temporary left by an earlier write. open_file refuses a link under that
    // name, so the data cannot be sent elsewhere through it.
    auto file = open_file(dir, temp, path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file) return unexpected(std::move(file).error());
    // From here on a failure removes the temporary file again: a full disk would
    // otherwise keep what was written of it until the next save of this target.
    const auto abandon = [&](VfsError error) -> Expected<void, VfsError> {
        file->reset();
        ::unlinkat(dir, temp.c_str(), 0);
        return unexpected(std::move(error));
    };
    // The error is built as the argument, before abandon closes and unlinks; those calls could
    // otherwise change errno, which the rename case below reads.
    if (auto wrote = write_all(file->get(), bytes); !wrote) return abandon(VfsError::from_io(path, wrote.error()));
    // The data must be on the device before the rename. In the other order a crash could leave the
    // target's name on content that was not fully stored.
    if (auto synced = sync_fd(file->get()); !synced) return abandon(VfsError::from_io(path, synced.error()));
    file->reset();  // the data is on the device already
    if (::renameat(dir, temp.c_str(), dir, at->name.c_str()) != 0) return abandon(VfsError::from_errno(path, errno));
    // The rename is durable only once the directory entry itself is on the device.
    if (auto synced = sync_fd(dir); !synced) return unexpected(VfsError::from_io(path, synced.error()));
    // A failed directory flush above does not go through abandon: the rename has happened, so the
    // temporary's name is gone and the target already has the new content.
    return {};
}

Expected<std::vector<std::string>, VfsError> DiskUserStorage::list(std::string_view prefix) const {
    auto segments = checked_segments(prefix, true);
    if (!segments) return unexpected(std::move(segments).error());
    std::vector<std::string> files;
    auto dir = open_directory_chain(root_, *segments, prefix, false);
    if (!dir) {
        // A folder, or a whole storage, that was not created yet counts as empty. Other failures,
        // such as a link on the way, are still errors.
        if (dir.error().kind == IoErrorKind::NotFound) return files;
        return unexpected(std::move(dir).error());
    }
    if (auto walked = walk(std::move(dir).value(), std::string(prefix), files); !walked) {
        return unexpected(std::move(walked).error());
    }
    // Directory entries come in no useful order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

Expected<void, VfsError> DiskUserStorage::remove(std::string_view path) const {
    auto at = locate(root_, path, false);
    if (!at) return unexpected(std::move(at).error());
    // unlinkat would delete a link itself without complaint, so stat_file is asked first and
    // refuses it.
    if (auto info = stat_file(*at, path); !info) return unexpected(std::move(info).error());
    // With flags 0 this removes files only; for a directory the system returns an error.
    if (::unlinkat(at->dir.get(), at->name.c_str(), 0) != 0) return unexpected(VfsError::from_errno(path, errno));
    return {};
}

Expected<void, VfsError> DiskUserStorage::rename(std::string_view from, std::string_view to) const {
    auto source = locate(root_, from, false);
    if (!source) return unexpected(std::move(source).error());
    auto info = stat_file(*source, from);
    if (!info) return unexpected(std::move(info).error());
    // Only single files are moved. The source is fully examined before the target is located, so a
    // missing source or a directory does not leave newly made target folders behind.
    if (S_ISDIR(info->st_mode)) return unexpected(VfsError::from_errno(from, EISDIR));
    auto target = locate(root_, to, true);
    if (!target) return unexpected(std::move(target).error());
    if (is_link_at(target->dir.get(), target->name.c_str())) return unexpected(link_refused(to));
    // An existing file at the target is replaced in one step.
    if (::renameat(source->dir.get(), source->name.c_str(), target->dir.get(), target->name.c_str()) != 0) {
        return unexpected(VfsError::from_errno(from, errno));
    }
    // Durable once both directory entries are on the device.
    if (auto synced = sync_fd(target->dir.get()); !synced) return unexpected(VfsError::from_io(to, synced.error()));
    // Keeps the part up to the last slash: "a/b.sav" gives "a/". Without a slash rfind returns
    // npos, and adding 1 wraps to 0, which gives the empty string for the top folder.
    const auto parent = [](std::string_view path) { return path.substr(0, path.rfind('/') + 1); };
    // Within one folder the flush above already covered both the old and the new entry.
    if (parent(from) != parent(to)) {
        if (auto synced = sync_fd(source->dir.get()); !synced) {
            return unexpected(VfsError::from_io(from, synced.error()));
        }
    }
    return {};
}

// Gives whole seconds since 1970, or nothing when the file or a folder on its path is missing. A
// link is an error, while a directory gets a time like a file does.
Expected<std::optional<std::uint64_t>, VfsError> DiskUserStorage::modified(std::string_view path) const {
    auto at = locate(root_, path, false);
    if (!at && at.error().kind == IoErrorKind::NotFound) return std::optional<std::uint64_t>();
    if (!at) return unexpected(std::move(at).error());
    auto info = stat_file(*at, path);
    if (!info && info.error().kind == IoErrorKind::NotFound) return std::optional<std::uint64_t>();
    if (!info) return unexpected(std::move(info).error());
    // A time before 1970 would turn into a huge unsigned number, so it is treated as unknown.
    if (info->st_mtim.tv_sec < 0) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(info->st_mtim.tv_sec));
}

Expected<bool, VfsError> DiskUserStorage::exists(std::string_view path) const {
    // Opening and reading one byte answers "can it be read" without reading it all.
    auto file = open_regular_file(root_, path);
    // Only a missing file or folder means false. A link, a directory or a file that may not be
    // opened is reported as an error, so a caller does not take it for a free name.
    if (!file && file.error().kind == IoErrorKind::NotFound) return false;
    if (!file) return unexpected(std::move(file).error());
    std::uint8_t byte = 0;
    // Only a negative result is a failure; an empty file reads 0 bytes and still exists.
    while (::read(file->fd.get(), &byte, 1) < 0) {
        if (errno != EINTR) return unexpected(VfsError::from_errno(path, errno));
    }
    return true;
}

// Returns the paths of the targets, not of the temporaries, in the form remove_write_temporary
// takes.
Expected<std::vector<std::string>, VfsError> DiskUserStorage::write_temporaries(std::string_view dir) const {
    auto segments = checked_segments(dir, true);
    if (!segments) return unexpected(std::move(segments).error());
    std::vector<std::string> targets;
    auto opened = open_directory_chain(root_, *segments, dir, false);
    if (!opened) {
        if (opened.error().kind == IoErrorKind::NotFound) return targets;
        return unexpected(std::move(opened).error());
    }
    const auto visit = [&](const DirEntry& entry) -> Expected<WalkStep, VfsError> {
        // Directories get Next as well, not Descend, so only the given folder is searched and not
        // those below it.
        if (entry.type != EntryType::File || !is_write_temp(entry.name)) return WalkStep::Next;
        // For ".quillon-write-slot1.sav.tmp", 28 characters less 15 and 4 leave the 9 of
        // "slot1.sav".
        const std::string_view name =
            entry.name.substr(TEMP_PREFIX.size(), entry.name.size() - TEMP_PREFIX.size() - TEMP_SUFFIX.size());
        std::string target = dir.empty() ? std::string(name) : fmt::format("{}/{}", dir, name);
        // A name that gives no valid virtual path, such as an empty one or one with a colon, is
        // skipped: locate would refuse it as a target later.
        if (quillon::is_valid_utf8(name) && validate_vfs_path(target, false)) targets.push_back(std::move(target));
        return WalkStep::Next;
    };
    auto walked = walk_directory(std::move(opened).value(), std::string(dir), visit,
                                 WalkOptions{.link_message = STORAGE_LINK_MESSAGE, .skip_vanished = true});
    if (!walked) return unexpected(std::move(walked).error());
    std::sort(targets.begin(), targets.end());
    return targets;
}

Expected<void, VfsError> DiskUserStorage::remove_write_temporary(std::string_view path) const {
    auto at = locate(root_, path, false);
    if (!at) return unexpected(std::move(at).error());
    // Errors name the temporary, the file they are about.
    const std::string temp_path =
        std::string(path.substr(0, path.size() - at->name.size())) + write_temp_name(at->name);
    // Replaced only after temp_path is built, which needs the length of the original name to cut
    // it off the path: "p1/slot.sav" keeps "p1/".
    at->name = write_temp_name(at->name);
    if (auto info = stat_file(*at, temp_path); !info) return unexpected(std::move(info).error());
    if (::unlinkat(at->dir.get(), at->name.c_str(), 0) != 0) {
        return unexpected(VfsError::from_errno(temp_path, errno));
    }
    return {};
}

fs::path user_storage_root(std::string_view app, const UserEnvironment& env) {
    // With HOME "/home/u" and no XDG variables, application "app" gets
    // "/home/u/.local/share/app/saves".
    if (auto dirs = user_dirs(app, env)) return dirs->data_dir / "saves";
    // Without usable variables the storage is relative, so it depends on the directory the process
    // is in when files are opened.
    return fs::path("saves");
}

std::shared_ptr<DiskUserStorage> open_user_storage(std::string_view app, const UserEnvironment& env) {
    return std::make_shared<DiskUserStorage>(user_storage_root(app, env));
}

std::shared_ptr<DiskUserStorage> open_user_storage(std::string_view app) {
    // The variables are read at this call; later changes to them do not move a storage already
    // opened.
    return open_user_storage(app, UserEnvironment::from_process());
}

}  // namespace quillon_vfs
