#pragma once
// `--pack-web DIR`: copies every file of the mods root into DIR for the browser build,
// with "manifest.txt" listing them. Files are listed and read only through the root's
// asset source, so nothing outside the mods root is ever listed or read (a directory
// source skips symbolic links when listing and refuses paths that resolve outside it).

#include "quillon_base/expected.hpp"
#include "quillon_vfs/error.hpp"
#include "quillon_vfs/source.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_demo {

/// The message of a manifest entry that is not a relative slash-separated path.
inline constexpr std::string_view MANIFEST_ENTRY_MESSAGE =
    "manifest entry is not a relative slash-separated path";

/// The manifest text of `paths`: the paths joined with line feeds, plus one final line feed.
std::string build_manifest(const std::vector<std::string>& paths);

/// The entries of a manifest text, in order. Each line loses one trailing carriage
/// return and its white space at both ends; empty lines and lines beginning with '#'
/// are skipped. Every entry must be a relative slash-separated path (no backslash, colon
/// or NUL, no empty, "." or ".." segment); the first that is not fails with a `VfsError`
/// carrying the entry, kind invalid data and `MANIFEST_ENTRY_MESSAGE`.
quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> read_manifest(std::string_view text);

/// Packs `source` into `out_dir`: lists every file, builds the manifest, checks all its
/// entries before copying anything, copies each entry (creating parent directories),
/// then writes `out_dir`/manifest.txt. Returns the number of entries copied. A failure
/// carries the entry (a read failure is the source's own error; a manifest write
/// failure carries "manifest.txt"); files written before it stay.
quillon::Expected<std::size_t, quillon_vfs::VfsError> pack_web(const quillon_vfs::AssetSource& source,
                                                                 const std::filesystem::path& out_dir);

}  // namespace quillon_demo
