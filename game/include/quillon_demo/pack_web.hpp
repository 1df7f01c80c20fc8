#pragma once
// `--pack-web DIR`: copies every file of the mods root into DIR for the browser build,
// with "manifest.txt" listing them.
//
// Both trees are handled through directory handles, never through a symbolic link: the
// mods tree is walked once (links are skipped) and read entry by entry relative to its
// directories, and every directory and file of DIR is made relative to DIR's own handle.
// A file is written under a fresh temporary name and renamed into place, so a link
// planted in DIR is never written through; a link met on the way is refused. The
// manifest is written last. DIR itself, and the path leading to it, are the user's.

#include "quillon_base/expected.hpp"
#include "quillon_vfs/dir_source.hpp"
#include "quillon_vfs/error.hpp"
#include "quillon_vfs/file_io.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_demo {

/// The message of a manifest entry that is not a relative slash-separated path.
inline constexpr std::string_view MANIFEST_ENTRY_MESSAGE = "manifest entry is not a relative slash-separated path";

/// Messages of names the manifest cannot carry: its reader splits lines, trims white
/// space at both ends and skips lines beginning with '#'.
inline constexpr std::string_view PACK_LINE_FEED_MESSAGE = "name holds a line feed, which the manifest cannot carry";
inline constexpr std::string_view PACK_CARRIAGE_RETURN_MESSAGE =
    "name holds a carriage return, which the manifest cannot carry";
inline constexpr std::string_view PACK_EDGE_SPACE_MESSAGE =
    "name begins or ends with white space, which the manifest would trim";
inline constexpr std::string_view PACK_COMMENT_MESSAGE = "name begins with '#', which the manifest reads as a comment";

/// The message of an output directory that is the mods directory itself.
inline constexpr std::string_view PACK_INTO_MODS_MESSAGE = "the pack would write into the mods directory itself";

/// The message of a directory of the mods tree that became a link while it was listed.
inline constexpr std::string_view PACK_MODS_LINK_MESSAGE =
    "symbolic link in the mods directory; the pack never reads through links";

/// The largest file the pack copies unless told otherwise: 1 GiB.
inline constexpr std::uint64_t PACK_WEB_MAX_FILE_BYTES = std::uint64_t{1} << 30;

/// Settings of a pack.
struct PackWebLimits {
    /// The largest file copied, in bytes; a larger one fails the pack.
    std::uint64_t max_file_bytes = PACK_WEB_MAX_FILE_BYTES;
};

/// What the listing step found, ready to be written.
struct PackWebPlan {
    /// The mods root as it was listed; the copy reads below this handle.
    quillon_vfs::UniqueFd root;
    /// The files to copy, sorted by bytes: the manifest's entries as read back.
    std::vector<std::string> entries;
    /// The manifest text.
    std::string manifest;
    /// The largest file copied, in bytes.
    std::uint64_t max_file_bytes = PACK_WEB_MAX_FILE_BYTES;
};

/// The manifest text of `paths`: the paths joined with line feeds, plus one final line feed.
std::string build_manifest(const std::vector<std::string>& paths);

/// The entries of a manifest text, in order. Each line loses one trailing carriage
/// return and its white space at both ends; empty lines and lines beginning with '#'
/// are skipped. Every entry must be a relative slash-separated path (no backslash, colon
/// or NUL, no empty, "." or ".." segment); the first that is not fails with a `VfsError`
/// carrying the entry, kind invalid data and `MANIFEST_ENTRY_MESSAGE`.
quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> read_manifest(std::string_view text);

/// Lists the files of `source` for a pack into `out_dir` and checks them all before
/// anything is written: walks the tree once, skipping links (and `out_dir` when it lies
/// inside the tree), then takes the files in byte order. The first file that cannot be
/// packed fails, named by its path (invalid bytes shown as U+FFFD): a name that is not
/// UTF-8 (kind invalid data, "asset filename is not UTF-8"), a name the manifest cannot
/// carry (kind invalid data, the `PACK_*_MESSAGE` of the reason), a file larger than the
/// limit (kind file too large), an entry the manifest refuses (`read_manifest`). An
/// existing `out_dir` that is the mods root fails with `PACK_INTO_MODS_MESSAGE`.
quillon::Expected<PackWebPlan, quillon_vfs::VfsError> plan_pack_web(const quillon_vfs::DirSource& source,
                                                                    const std::filesystem::path& out_dir,
                                                                    const PackWebLimits& limits = {});

/// Writes `plan` into `out_dir`: creates `out_dir` with its ancestors, copies each entry
/// (creating its directories relative to `out_dir`, streaming the bytes into a new
/// temporary file renamed over the target), then writes manifest.txt the same way.
/// Returns the number of entries copied. A failure carries the entry ("manifest.txt" for
/// the manifest; the first entry when `out_dir` itself cannot be made); files written
/// before it stay, a failed file leaves nothing behind. Refused: a symbolic link on the
/// way in either tree, the target included (kind permission denied, the message names
/// the link); a file grown past the limit (kind file too large); a directory of the
/// output that is the mods root (`PACK_INTO_MODS_MESSAGE`).
quillon::Expected<std::size_t, quillon_vfs::VfsError> write_pack_web(const PackWebPlan& plan,
                                                                     const std::filesystem::path& out_dir);

/// `plan_pack_web`, then `write_pack_web`: the whole `--pack-web` step.
quillon::Expected<std::size_t, quillon_vfs::VfsError> pack_web(const quillon_vfs::DirSource& source,
                                                               const std::filesystem::path& out_dir,
                                                               const PackWebLimits& limits = {});

}  // namespace quillon_demo
