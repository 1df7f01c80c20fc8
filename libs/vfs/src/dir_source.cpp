#include "quillon_vfs/dir_source.hpp"

#include "open_beneath.hpp"

#include "quillon_base/log.hpp"
#include "quillon_base/utf8.hpp"
#include "quillon_vfs/dir_walk.hpp"
#include "quillon_vfs/file_io.hpp"
#include "quillon_vfs/path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quillon_vfs {

namespace fs = std::filesystem;
using quillon::Expected;
using quillon::unexpected;

namespace {

/// Opens the virtual path `path` (checked with `allow_empty`) below `root` with `flags`
/// (see `detail::open_beneath`); a way out of the root fails with kind permission denied
/// and `ESCAPES_ROOT_MESSAGE`.
Expected<UniqueFd, VfsError> open_under_root(const fs::path& root, std::string_view path, bool allow_empty, int flags) {
    if (auto valid = validate_vfs_path(path, allow_empty); !valid) return unexpected(std::move(valid).error());
    auto fd = detail::open_beneath(root, path, flags);
    if (fd) return std::move(fd).value();
    if (fd.error().reason == detail::BeneathError::Reason::Escapes) {
        return unexpected(VfsError::with_message(path, IoErrorKind::PermissionDenied, ESCAPES_ROOT_MESSAGE));
    }
    return unexpected(VfsError::from_errno(path, fd.error().errno_value));
}

/// Opens the file at `path` for reading when it is a regular file, with its size.
struct OpenFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

Expected<OpenFile, VfsError> open_regular(const fs::path& root, std::string_view path) {
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    auto fd = open_under_root(root, path, false, O_RDONLY | O_NONBLOCK);
    if (!fd) return unexpected(std::move(fd).error());
    auto size = regular_file_size(fd->get(), path);
    if (!size) return unexpected(std::move(size).error());
    return OpenFile{std::move(fd).value(), *size};
}

}  // namespace

Expected<std::shared_ptr<DirSource>, VfsError> DirSource::create(const fs::path& root) {
    const std::string given = root.string();
    std::error_code code;
    fs::path canonical = fs::canonical(root, code);
    if (code) return unexpected(VfsError::from_io(given, code));
    const fs::file_status status = fs::status(canonical, code);
    if (code || !fs::is_directory(status)) {
        return unexpected(VfsError::with_message(given, IoErrorKind::NotADirectory, "VFS root must be a directory"));
    }
    return std::shared_ptr<DirSource>(new DirSource(std::move(canonical)));
}

Expected<Bytes, VfsError> DirSource::read(std::string_view path) const { return read_at_most(path, SIZE_MAX); }

Expected<Bytes, VfsError> DirSource::read_at_most(std::string_view path, std::size_t max_bytes) const {
    auto file = open_regular(root_, path);
    if (!file) return unexpected(std::move(file).error());
    auto bytes = read_all(file->fd.get(), max_bytes);
    if (!bytes) return unexpected(VfsError::from_io(path, bytes.error()));
    return std::move(bytes).value();
}

Expected<std::uint64_t, VfsError> DirSource::file_size(std::string_view path) const {
    auto file = open_regular(root_, path);
    if (!file) return unexpected(std::move(file).error());
    return file->size;
}

Expected<void, VfsError> DirSource::read_streamed(std::string_view path, std::uint64_t max_bytes,
                                                  StreamSink& sink) const {
    auto file = open_regular(root_, path);
    if (!file) return unexpected(std::move(file).error());
    if (file->size > max_bytes) return unexpected(VfsError::file_too_large(path, file->size, max_bytes));
    sink.begin(file->size);
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::uint64_t total = 0;
    while (true) {
        const ssize_t got = ::read(file->fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unexpected(VfsError::from_errno(path, errno));
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        // Past the size told at the start the file is not the one the sink was told of.
        if (total > file->size) break;
        sink.piece(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (total != file->size) {
        return unexpected(VfsError::with_message(path, IoErrorKind::InvalidData, FILE_CHANGED_MESSAGE));
    }
    return {};
}

std::string listing_skip_reason(unsigned mode) {
    const auto kind = [](unsigned m) -> std::string_view {
        if (S_ISFIFO(m)) return "a named pipe, ";
        if (S_ISSOCK(m)) return "a socket, ";
        if (S_ISCHR(m)) return "a character device, ";
        if (S_ISBLK(m)) return "a block device, ";
        return "";
    };
    return fmt::format("{}not a regular file", kind(mode));
}

void DirSource::warn_skipped(std::string_view path, std::string_view why) const {
    {
        std::lock_guard lock(warned_mutex_);
        if (!warned_.emplace(path).second) return;
    }
    quillon::log::warn("quillon_vfs", "listing skips '{}': {}", path, why);
}

Expected<std::vector<std::string>, VfsError> DirSource::list(std::string_view prefix) const {
    auto top = open_under_root(root_, prefix, true, O_RDONLY | O_DIRECTORY);
    if (!top) return unexpected(std::move(top).error());

    // Below the resolved prefix the walk goes through directory handles and never
    // through a link, so every entry it meets lies inside the root without resolving
    // each path again from the root.
    std::vector<std::string> files;
    const auto visit = [&](const DirEntry& entry) -> Expected<WalkStep, VfsError> {
        if (!quillon::is_valid_utf8(entry.name)) {
            return unexpected(VfsError::with_message(entry.dir, IoErrorKind::InvalidData, NOT_UTF8_NAME_MESSAGE));
        }
        if (entry.type == EntryType::Link) {
            warn_skipped(entry.path, LISTING_SKIPS_LINK);
            return WalkStep::Next;
        }
        // The path rule holds for every name below the root ("." and ".." never show).
        if (entry.name.find_first_of("\\:") != std::string_view::npos) {
            return unexpected(VfsError::with_message(entry.path, IoErrorKind::InvalidInput, INVALID_PATH_MESSAGE));
        }
        if (entry.type == EntryType::Directory) return WalkStep::Descend;
        if (entry.type == EntryType::File) {
            files.emplace_back(entry.path);
        } else if (entry.type == EntryType::Other) {
            // Named by `name` within its open directory, never by a path resolved again.
            const std::string name(entry.name);
            struct stat info {};
            const unsigned mode = ::fstatat(entry.dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                                      ? static_cast<unsigned>(info.st_mode)
                                      : 0u;
            warn_skipped(entry.path, listing_skip_reason(mode));
        }
        return WalkStep::Next;
    };
    if (auto walked = walk_directory(std::move(top).value(), prefix, visit); !walked) {
        return unexpected(std::move(walked).error());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace quillon_vfs
