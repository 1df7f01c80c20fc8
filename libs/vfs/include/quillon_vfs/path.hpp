#pragma once
// Virtual paths: relative, slash-separated names of files and directories below a
// source's root. A valid path contains no backslash, colon or NUL, has only non-empty
// segments between its slashes (no leading, trailing or doubled slash) and no segment
// "." or "..". Paths compare and sort as byte strings.

#include "quillon_vfs/error.hpp"

#include <quillon_base/expected.hpp>

#include <string_view>

namespace quillon_vfs {

/// The message of every path that breaks the rule.
inline constexpr std::string_view INVALID_PATH_MESSAGE = "expected a relative slash-separated path without '.' or '..'";

/// Checks `path` against the virtual path rule. With `allow_empty` the empty string
/// (the root itself) passes; otherwise it fails. A failure has kind invalid input,
/// the given path and `INVALID_PATH_MESSAGE`.
quillon::Expected<void, VfsError> validate_vfs_path(std::string_view path, bool allow_empty);

/// Joins two virtual paths, either of which may be empty (the root): `dir/name`,
/// or the one that is not empty.
std::string join_vfs_path(std::string_view dir, std::string_view name);

}  // namespace quillon_vfs
