#include "quillon_demo/pack_web.hpp"

#include "quillon_base/panic.hpp"
#include "quillon_base/utf8.hpp"
#include "quillon_vfs/dir_walk.hpp"
#include "quillon_vfs/path.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace quillon_demo {

namespace fs = std::filesystem;
using quillon::unexpected;
using quillon_vfs::AtError;
using quillon_vfs::DirCursor;
using quillon_vfs::EntryType;
using quillon_vfs::FileId;
using quillon_vfs::IoErrorKind;
using quillon_vfs::UniqueFd;
using quillon_vfs::VfsError;
using quillon_vfs::WalkStep;

constexpr std::string_view MANIFEST_NAME = "manifest.txt";

namespace {

// Length of the UTF-8 white-space character that `text` begins with, or 0. White space
// is the Unicode White_Space property: ASCII tab to carriage return and space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::size_t leading_space(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) == ' ' || (byte(0) >= 0x09 && byte(0) <= 0x0d)) return 1;
    if (text.size() >= 2 && byte(0) == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
    if (text.size() < 3) return 0;
    const unsigned code = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    const bool space = code == 0xe19a80 ||                        // U+1680
                       (code >= 0xe28080 && code <= 0xe2808a) ||  // U+2000..U+200A
                       code == 0xe280a8 || code == 0xe280a9 ||    // U+2028, U+2029
                       code == 0xe280af || code == 0xe2819f ||    // U+202F, U+205F
                       code == 0xe38080;                          // U+3000
    return space ? 3 : 0;
}

// Length of the white-space character that `text` ends with, or 0.
std::size_t trailing_space(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        const std::string_view tail = text.substr(text.size() - length);
        if (leading_space(tail) == length) return length;
    }
    return 0;
}

std::string_view trim_space(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

// `raw` with every byte that does not start a well-formed UTF-8 character replaced by
// U+FFFD, so that a name that is not UTF-8 can still be shown.
std::string lossy_utf8(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t offset = 0; offset < raw.size();) quillon::append_utf8(text, quillon::next_utf8(raw, &offset));
    return text;
}

VfsError with_lossy_path(VfsError error) {
    if (!quillon::is_valid_utf8(error.path)) error.path = lossy_utf8(error.path);
    return error;
}

// Why the manifest could not carry the path `path` of a listed file, or nothing. Its
// reader splits lines at line feeds, drops a carriage return, trims white space and skips
// lines that begin with '#'. White space is refused at both ends of every name, not only
// of the whole path, so that no name of the browser build is ambiguous.
std::optional<std::string_view> manifest_name_problem(std::string_view path) {
    if (path.find('\n') != std::string_view::npos) return PACK_LINE_FEED_MESSAGE;
    if (path.find('\r') != std::string_view::npos) return PACK_CARRIAGE_RETURN_MESSAGE;
    if (path.starts_with('#')) return PACK_COMMENT_MESSAGE;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, slash - start);
        if (leading_space(name) != 0 || trailing_space(name) != 0) return PACK_EDGE_SPACE_MESSAGE;
        start = slash + 1;
    }
    return std::nullopt;
}

VfsError too_large(std::string_view entry, std::uint64_t size, std::uint64_t limit) {
    return VfsError{.path = std::string(entry),
                    .kind = IoErrorKind::FileTooLarge,
                    .message = fmt::format("file of {} bytes is larger than the pack limit of {} bytes", size, limit)};
}

VfsError mods_link(std::string_view entry, std::string_view link) {
    return VfsError{.path = std::string(entry),
                    .kind = IoErrorKind::PermissionDenied,
                    .message = fmt::format(
                        "'{}' is a symbolic link in the mods directory; the pack never reads through links", link)};
}

VfsError output_link(std::string_view entry, std::string_view link) {
    return VfsError{.path = std::string(entry),
                    .kind = IoErrorKind::PermissionDenied,
                    .message = fmt::format(
                        "'{}' is a symbolic link in the output directory; the pack never writes through links", link)};
}

// The output directory as the system takes it: an empty path is the current directory.
const char* output_path(const fs::path& out_dir) { return out_dir.empty() ? "." : out_dir.c_str(); }

VfsError into_mods(std::string_view path) {
    return VfsError::with_message(path, IoErrorKind::InvalidInput, PACK_INTO_MODS_MESSAGE);
}

// A second handle on the open directory `fd`, for a walk or cursor that takes ownership.
quillon::Expected<UniqueFd, VfsError> duplicate(int fd, std::string_view error_path) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) return unexpected(VfsError::from_errno(error_path, errno));
    return copy;
}

// Writes the files of a pack into one output tree. Each file is written under a new
// temporary name, created exclusively so that nothing already there is followed or
// reused, then renamed over its target: a reader sees the old file or the whole new one.
class PackWriter {
public:
    explicit PackWriter(std::uint64_t max_file_bytes) : max_file_bytes_(max_file_bytes), buffer_(256 * 1024) {}

    // Copies the file `name` of the open mods directory `from` to `name` in the open
    // output directory `to`, streaming it; `entry` names the file in errors.
    quillon::Expected<void, VfsError> copy(int from, int to, const std::string& name, std::string_view entry) {
        auto opened = quillon_vfs::open_file_at(from, name.c_str(), O_RDONLY | O_NONBLOCK);
        if (!opened) {
            if (opened.error().reason == AtError::Reason::Link) return unexpected(mods_link(entry, entry));
            return unexpected(VfsError::from_errno(entry, opened.error().errno_value));
        }
        const int in = opened->get();
        auto regular = quillon_vfs::regular_file_size(in, entry);
        if (!regular) return unexpected(std::move(regular).error());
        const std::uint64_t size = *regular;
        if (size > max_file_bytes_) return unexpected(too_large(entry, size, max_file_bytes_));
        return replace(to, name, entry, [&](int out) -> quillon::Expected<void, VfsError> {
            std::uint64_t copied = 0;
            while (true) {
                const ssize_t got = ::read(in, buffer_.data(), buffer_.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return unexpected(VfsError::from_errno(entry, errno));
                if (got == 0) return {};
                copied += static_cast<std::uint64_t>(got);
                if (copied > max_file_bytes_) {
                    return unexpected(
                        VfsError{.path = std::string(entry),
                                 .kind = IoErrorKind::FileTooLarge,
                                 .message = fmt::format("file grew past the pack limit of {} bytes while it was copied",
                                                        max_file_bytes_)});
                }
                const std::span<const std::uint8_t> chunk(buffer_.data(), static_cast<std::size_t>(got));
                if (auto wrote = quillon_vfs::write_all(out, chunk); !wrote) {
                    return unexpected(VfsError::from_io(entry, wrote.error()));
                }
            }
        });
    }

    // Writes `bytes` to `name` in the open output directory `to`.
    quillon::Expected<void, VfsError> write(int to, const std::string& name, std::span<const std::uint8_t> bytes) {
        return replace(to, name, name, [&](int out) -> quillon::Expected<void, VfsError> {
            if (auto wrote = quillon_vfs::write_all(out, bytes); !wrote) {
                return unexpected(VfsError::from_io(name, wrote.error()));
            }
            return {};
        });
    }

private:
    using Fill = std::function<quillon::Expected<void, VfsError>(int fd)>;

    struct TempFile {
        std::string name;
        UniqueFd fd;
    };

    // Makes `name` in `dir` hold what `fill` writes: into a new temporary file first,
    // renamed over `name` once complete. A link at `name` is refused; on failure the
    // temporary file is removed and `name` is left as it was.
    quillon::Expected<void, VfsError> replace(int dir, const std::string& name, std::string_view entry,
                                              const Fill& fill) {
        if (quillon_vfs::is_link_at(dir, name.c_str())) return unexpected(output_link(entry, entry));
        auto created = create_temp(dir, entry);
        if (!created) return unexpected(std::move(created).error());
        TempFile& temp = *created;
        const auto fail = [&](VfsError error) -> quillon::Expected<void, VfsError> {
            temp.fd.reset();
            ::unlinkat(dir, temp.name.c_str(), 0);
            return unexpected(std::move(error));
        };
        if (auto filled = fill(temp.fd.get()); !filled) return fail(std::move(filled).error());
        // Closing can report a write the file system deferred.
        if (::close(temp.fd.release()) != 0) return fail(VfsError::from_errno(entry, errno));
        if (::renameat(dir, temp.name.c_str(), dir, name.c_str()) != 0) return fail(VfsError::from_errno(entry, errno));
        return {};
    }

    // A new file in `dir` under a name nothing holds yet, created exclusively.
    quillon::Expected<TempFile, VfsError> create_temp(int dir, std::string_view entry) {
        while (true) {
            std::string temp_name = fmt::format(".quillon-pack-{}-{}.tmp", ::getpid(), next_temp_++);
            auto file = quillon_vfs::open_file_at(dir, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (file) return TempFile{std::move(temp_name), std::move(file).value()};
            // Whatever holds the name already, a file or a link, is left alone.
            if (file.error().reason == AtError::Reason::System && file.error().errno_value == EEXIST) continue;
            return unexpected(VfsError::from_errno(entry, file.error().errno_value));
        }
    }

    std::uint64_t max_file_bytes_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t next_temp_ = 0;
};
// The mods tree and the output tree walked in step: both cursors stand in directories of
// the same relative path. Entries come sorted, so the files of one directory follow each
// other and each directory is entered once; the output's directories are made on the way.
class TwinTrees {
public:
    static quillon::Expected<TwinTrees, VfsError> open(int mods_root, int output_root, std::string_view error_path) {
        auto mods_id = quillon_vfs::file_id(mods_root);
        if (!mods_id) return unexpected(VfsError::from_errno(error_path, mods_id.error().errno_value));
        auto mods = cursor_on(mods_root, error_path);
        if (!mods) return unexpected(std::move(mods).error());
        auto output = cursor_on(output_root, error_path);
        if (!output) return unexpected(std::move(output).error());
        return TwinTrees(*mods_id, std::move(mods).value(), std::move(output).value());
    }

    int mods_fd() const { return mods_.fd(); }
    int output_fd() const { return output_.fd(); }
    // True when the output's current directory is the mods root itself.
    bool output_is_mods() const { return output_.id() == mods_id_; }

    // Moves both cursors to the directory `dir` ("" for the tops); `entry` names the file
    // in errors. A link on the way in either tree is refused.
    quillon::Expected<void, VfsError> move_to(std::string_view dir, std::string_view entry) {
        std::vector<std::string_view> names;
        for (std::size_t start = 0; start < dir.size();) {
            const std::size_t slash = std::min(dir.find('/', start), dir.size());
            names.push_back(dir.substr(start, slash - start));
            start = slash + 1;
        }
        std::size_t common = 0;
        while (common < at_.size() && common < names.size() && at_[common] == names[common]) ++common;
        if (const std::size_t up = at_.size() - common; up > 0) {
            if (auto left = mods_.leave(up); !left) return unexpected(left.error().to_vfs(entry, ""));
            if (auto left = output_.leave(up); !left) return unexpected(left.error().to_vfs(entry, ""));
            at_.resize(common);
        }
        for (std::size_t i = common; i < names.size(); ++i) {
            const std::string name(names[i]);
            const std::string_view so_far = dir.substr(0, static_cast<std::size_t>(names[i].end() - dir.begin()));
            if (auto entered = mods_.enter(name.c_str()); !entered) {
                if (entered.error().reason == AtError::Reason::Link) return unexpected(mods_link(entry, so_far));
                return unexpected(VfsError::from_errno(entry, entered.error().errno_value));
            }
            if (auto entered = output_.enter(name.c_str(), quillon_vfs::DirectoryOpen{.create = true}); !entered) {
                if (entered.error().reason == AtError::Reason::Link) return unexpected(output_link(entry, so_far));
                return unexpected(VfsError::from_errno(entry, entered.error().errno_value));
            }
            // An output path that leads back into the tree would overwrite its files.
            if (output_is_mods()) return unexpected(into_mods(entry));
            at_.emplace_back(name);
        }
        return {};
    }

private:
    TwinTrees(FileId mods_id, DirCursor mods, DirCursor output)
        : mods_id_(mods_id), mods_(std::move(mods)), output_(std::move(output)) {}

    static quillon::Expected<DirCursor, VfsError> cursor_on(int dir, std::string_view error_path) {
        auto handle = duplicate(dir, error_path);
        if (!handle) return unexpected(std::move(handle).error());
        auto cursor = DirCursor::open(std::move(handle).value());
        if (!cursor) return unexpected(VfsError::from_errno(error_path, cursor.error().errno_value));
        return std::move(cursor).value();
    }

    FileId mods_id_;
    DirCursor mods_;
    DirCursor output_;
    std::vector<std::string> at_;  // the names from the tops to where both cursors are
};

}  // namespace

std::string build_manifest(const std::vector<std::string>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += paths[i];
    }
    text.push_back('\n');
    return text;
}

quillon::Expected<std::vector<std::string>, VfsError> read_manifest(std::string_view text) {
    std::vector<std::string> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_space(line);
        if (line.empty() || line.starts_with('#')) continue;
        if (!quillon_vfs::validate_vfs_path(line, false)) {
            return unexpected(VfsError::with_message(line, IoErrorKind::InvalidData, MANIFEST_ENTRY_MESSAGE));
        }
        entries.emplace_back(line);
    }
    return entries;
}

quillon::Expected<PackWebPlan, VfsError> plan_pack_web(const quillon_vfs::DirSource& source, const fs::path& out_dir,
                                                       const PackWebLimits& limits) {
    UniqueFd root(::open(source.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return unexpected(VfsError::from_errno("", errno));
    auto root_id = quillon_vfs::file_id(root.get());
    if (!root_id) return unexpected(VfsError::from_errno("", root_id.error().errno_value));

    // An output directory that already exists inside the tree is left out of the listing,
    // so that a pack does not take in the previous one; the tree itself cannot be it.
    std::optional<FileId> out_id;
    if (struct stat info{}; ::stat(output_path(out_dir), &info) == 0 && S_ISDIR(info.st_mode)) {
        out_id = FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
        if (*out_id == *root_id) return unexpected(into_mods(out_dir.string()));
    }

    struct Listed {
        std::string path;
        std::uint64_t size = 0;
    };
    std::vector<Listed> listed;
    const auto visit = [&](const quillon_vfs::DirEntry& entry) -> quillon::Expected<WalkStep, VfsError> {
        if (entry.type == EntryType::Directory) {
            if (!out_id) return WalkStep::Descend;
            auto id = quillon_vfs::file_id_at(entry.dir_fd, std::string(entry.name).c_str());
            if (!id) return unexpected(VfsError::from_errno(entry.path, id.error().errno_value));
            return *id == *out_id ? WalkStep::Next : WalkStep::Descend;
        }
        if (entry.type != EntryType::File) return WalkStep::Next;  // links and special files
        struct stat info {};
        if (::fstatat(entry.dir_fd, std::string(entry.name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return unexpected(VfsError::from_errno(entry.path, errno));
        }
        if (S_ISREG(info.st_mode)) {
            listed.push_back(Listed{std::string(entry.path), static_cast<std::uint64_t>(info.st_size)});
        }
        return WalkStep::Next;
    };
    auto walk_root = duplicate(root.get(), "");
    if (!walk_root) return unexpected(std::move(walk_root).error());
    if (auto walked = quillon_vfs::walk_directory(std::move(walk_root).value(), "", visit,
                                                  quillon_vfs::WalkOptions{.link_message = PACK_MODS_LINK_MESSAGE});
        !walked) {
        return unexpected(with_lossy_path(std::move(walked).error()));
    }

    // Checked in manifest order, so the same tree always fails on the same file.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.path < b.path; });
    std::vector<std::string> paths;
    paths.reserve(listed.size());
    for (Listed& file : listed) {
        if (!quillon::is_valid_utf8(file.path)) {
            return unexpected(VfsError::with_message(lossy_utf8(file.path), IoErrorKind::InvalidData,
                                                     quillon_vfs::NOT_UTF8_NAME_MESSAGE));
        }
        if (auto problem = manifest_name_problem(file.path)) {
            return unexpected(VfsError::with_message(file.path, IoErrorKind::InvalidData, *problem));
        }
        if (file.size > limits.max_file_bytes) {
            return unexpected(too_large(file.path, file.size, limits.max_file_bytes));
        }
        paths.push_back(std::move(file.path));
    }

    std::string manifest = build_manifest(paths);
    // Every entry is checked before anything is written.
    auto entries = read_manifest(manifest);
    if (!entries) return unexpected(std::move(entries).error());
    if (*entries != paths) quillon::panic("pack-web: the manifest does not read back as the listed files");
    return PackWebPlan{std::move(root), std::move(entries).value(), std::move(manifest), limits.max_file_bytes};
}

quillon::Expected<std::size_t, VfsError> write_pack_web(const PackWebPlan& plan, const fs::path& out_dir) {
    // Until the first file is written, a failure names what was about to be written.
    const std::string_view first = plan.entries.empty() ? std::string_view(MANIFEST_NAME) : plan.entries.front();
    if (!out_dir.empty()) {
        std::error_code code;
        fs::create_directories(out_dir, code);
        if (code) return unexpected(VfsError::from_io(first, code));
    }
    UniqueFd out_top(::open(output_path(out_dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out_top.valid()) return unexpected(VfsError::from_errno(first, errno));
    auto trees = TwinTrees::open(plan.root.get(), out_top.get(), first);
    if (!trees) return unexpected(std::move(trees).error());
    if (trees->output_is_mods()) return unexpected(into_mods(out_dir.string()));

    PackWriter writer(plan.max_file_bytes);
    for (const std::string& entry : plan.entries) {
        const std::size_t slash = entry.rfind('/');
        const bool nested = slash != std::string::npos;
        const std::string_view dir = nested ? std::string_view(entry).substr(0, slash) : std::string_view();
        if (auto moved = trees->move_to(dir, entry); !moved) return unexpected(std::move(moved).error());
        const std::string name = entry.substr(nested ? slash + 1 : 0);
        if (auto copied = writer.copy(trees->mods_fd(), trees->output_fd(), name, entry); !copied) {
            return unexpected(std::move(copied).error());
        }
    }

    const std::span<const std::uint8_t> manifest(reinterpret_cast<const std::uint8_t*>(plan.manifest.data()),
                                                 plan.manifest.size());
    if (auto written = writer.write(out_top.get(), std::string(MANIFEST_NAME), manifest); !written) {
        return unexpected(std::move(written).error());
    }
    return plan.entries.size();
}

quillon::Expected<std::size_t, VfsError> pack_web(const quillon_vfs::DirSource& source, const fs::path& out_dir,
                                                  const PackWebLimits& limits) {
    auto plan = plan_pack_web(source, out_dir, limits);
    if (!plan) return unexpected(std::move(plan).error());
    return write_pack_web(*plan, out_dir);
}
}  // namespace quillon_demo
