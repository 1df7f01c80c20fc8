#pragma once
// Walking a real directory tree through directory handles. Every directory is opened
// relative to its parent and never through a symbolic link, so nothing outside the top
// is reached and no path is resolved again from the top: a walk costs a few system
// calls per entry, whatever the depth, and holds two descriptors however deep it goes.

#include "quillon_vfs/error.hpp"
#include "quillon_vfs/file_io.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quillon_vfs {

/// What tells one file or directory apart from every other: its device and inode.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileId&, const FileId&) = default;
};

/// The identity of the open file `fd`.
quillon::Expected<FileId, AtError> file_id(int fd);

/// The identity of `name` in the open directory `dir`, not following a link.
quillon::Expected<FileId, AtError> file_id_at(int dir, const char* name);

/// A position in a directory tree held through one open handle. It moves down by name,
/// never through a link, and back up through "..", checking that each directory it
/// returns to is the one it left; so it reaches any depth with one descriptor, and a
/// tree moved under it is noticed instead of followed.
class DirCursor {
public:
    /// A cursor on the open directory `top`, at depth 0.
    static quillon::Expected<DirCursor, AtError> open(UniqueFd top);

    /// The handle of the current directory, valid until the cursor moves.
    int fd() const { return fd_.get(); }
    /// The identity of the current directory.
    FileId id() const { return id_; }
    /// How many directories below the top the cursor is.
    std::size_t depth() const { return above_.size(); }

    /// Moves into the directory `name` of the current one (made first with `how.create`).
    /// A link there fails with reason `Link`; on failure the cursor stays where it was.
    quillon::Expected<void, AtError> enter(const char* name, const DirectoryOpen& how = {});

    /// Moves `levels` directories up (at most `depth()`). A directory reached that is not
    /// the one left fails with reason `Moved`; the cursor is then unusable.
    quillon::Expected<void, AtError> leave(std::size_t levels = 1);

private:
    DirCursor(UniqueFd fd, FileId id) : fd_(std::move(fd)), id_(id) {}

    UniqueFd fd_;
    FileId id_;
    std::vector<FileId> above_;  // the directories above the current one, top first
};

/// The type of a directory entry, read without following a link.
enum class EntryType : std::uint8_t { File, Directory, Link, Other };

/// One entry met by `walk_directory`. The views are valid during the visit only.
struct DirEntry {
    /// The open directory holding the entry.
    int dir_fd = -1;
    /// That directory's path: the walk's top path, then the names below it, joined by '/'.
    std::string_view dir;
    /// The entry's name as the file system holds it: any bytes but '/' and NUL.
    std::string_view name;
    /// `dir`, a '/' and `name`; only `name` when `dir` is empty.
    std::string_view path;
    EntryType type = EntryType::Other;
};

/// What the walk does after visiting an entry.
enum class WalkStep : std::uint8_t {
    /// Go on with the next entry.
    Next,
    /// Walk the entry's contents (a directory) before the next entry.
    Descend,
};

/// How `walk_directory` treats a directory it cannot enter.
struct WalkOptions {
    /// When not empty: a directory that has become a link when it is entered fails the
    /// walk with kind permission denied, its path and this message (else the loop error).
    std::string_view link_message = {};
    /// A directory removed before it is entered is passed over instead of failing the walk.
    bool skip_vanished = false;
};

/// Decides what to do with one entry; an error ends the walk and is returned by it.
using WalkVisitor = std::function<quillon::Expected<WalkStep, VfsError>(const DirEntry&)>;

/// Walks the open directory `top`, whose path is `top_path` ("" for a root), depth first:
/// `visit` sees every entry but "." and ".." in the order the operating system lists
/// them, and a directory it answers `Descend` for is walked before the next entry. Each
/// directory is read once. A failure to read a directory is the operating system's error
/// with the directory's path; a failure to read an entry's type or to enter a directory,
/// with the entry's path (see `WalkOptions`). The first error ends the walk.
quillon::Expected<void, VfsError> walk_directory(UniqueFd top, std::string_view top_path, const WalkVisitor& visit,
                                                 const WalkOptions& options = {});

}  // namespace quillon_vfs
