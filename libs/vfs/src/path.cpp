/*
 * Checks virtual paths segment by segment and joins them with single slashes.
 */
#include "quillon_vfs/path.hpp"

namespace quillon_vfs {

quillon::Expected<void, VfsError> validate_vfs_path(std::string_view path, bool allow_empty) {
    if (allow_empty && path.empty()) return {};
    auto invalid = [&] {
        return quillon::unexpected(VfsError::with_message(path, IoErrorKind::InvalidInput, INVALID_PATH_MESSAGE));
    };
    // The forbidden characters are looked for over the whole string first.
    if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return invalid();
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty segment covers "/a", "a//b", "a/" and, when not allowed above, the empty path.
        // For "a/" the next start equals the length, where substr still yields an empty view.
        if (segment.empty() || segment == "." || segment == "..") return invalid();
        if (slash == std::string_view::npos) return {};
        start = slash + 1;
    }
}

// No slash is added beside an empty part: "a" and "b" give "a/b", "a" and "" give "a". The parts
// are not checked here.
std::string join_vfs_path(std::string_view dir, std::string_view name) {
    std::string joined;
    joined.reserve(dir.size() + 1 + name.size());
    joined.append(dir);
    if (!dir.empty() && !name.empty()) joined.push_back('/');
    joined.append(name);
    return joined;
}

}  // namespace quillon_vfs
