#pragma once
// Opening a path below a directory so that nothing on the way can lead out of it: each
// component is opened relative to the directory handle before it and never through a
// link; a link met on the way is read and its target walked in the same manner, and
// ".." steps back along the walked names, never past the directory it started from.
// A link swapped in between two steps is met as a link at the next one, so there is no
// moment at which a path outside can be opened.

#include "quillon_vfs/file_io.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillon_vfs::detail {

/// Why `open_beneath` failed.
struct BeneathError {
    enum class Reason : std::uint8_t {
        /// The operating system refused; `errno_value` says why.
        System,
        /// The path, or a link on it, leads outside the directory.
        Escapes,
    };
    Reason reason = Reason::System;
    int errno_value = 0;
};

/// At most this many links are followed on one path (the system's own limit), then the
/// path fails with ELOOP.
inline constexpr int MAX_BENEATH_LINKS = 40;

/// Opens `path` (slash-separated, relative; "" is `root` itself) below the absolute,
/// canonical directory `root` with `flags` (O_NOFOLLOW and O_CLOEXEC are added). Links
/// are followed while they stay below `root`: a relative target from where the link
/// is, an absolute one when it names `root` or a path below it.
quillon::Expected<UniqueFd, BeneathError> open_beneath(const std::filesystem::path& root, std::string_view path,
                                                       int flags);

}  // namespace quillon_vfs::detail
