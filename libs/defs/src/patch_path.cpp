/*
 * Splits a patch path into decoded segments and builds the written form again from segments.
 * Escapes are decoded while splitting, so the checks that follow see plain text. Joining is the
 * exact reverse: "/components/a~1b" becomes "components" and "a/b", and these are written back as
 * the same path.
 */
#include "patch_path.hpp"

namespace quillon_defs::patch {

quillon::Expected<std::vector<std::string>, std::string> parse_patch_path(std::string_view path) {
    const auto fail = [](const char* message) { return quillon::unexpected(std::string(message)); };
    if (path.empty() || path.front() != '/') return fail("patch path must start with '/'");

    std::vector<std::string> segments(1);
    for (std::size_t at = 1; at < path.size(); ++at) {
        const char c = path[at];
        if (c == '/') {
            segments.emplace_back();
        } else if (c == '~') {
            // A '~' that ends the path yields '\0' here and so fails as a bad escape.
            const char next = at + 1 < path.size() ? path[at + 1] : '\0';
            if (next != '0' && next != '1') return fail("only '~0' and '~1' escapes are valid in a patch path");
            segments.back() += next == '0' ? '~' : '/';
            // Steps over the escape digit so that it is not read again: "~01" gives "~1", not '/'.
            ++at;
        } else {
            segments.back() += c;
        }
    }

    const bool children = segments.size() == 1 && segments.front() == "children";
    // Only the component name must be non-empty; deeper empty segments pass.
    const bool component = segments.size() >= 2 && segments[0] == "components" && !segments[1].empty();
    if (!children && !component) {
        return fail("patch path must select '/components/<name>', a nested field or '/children'");
    }
    if (segments.size() > MAX_PATCH_PATH_SEGMENTS) return fail("patch path exceeds 64 segments");
    return segments;
}

std::string escape_pointer_segment(std::string_view segment) {
    std::string out = "/";
    for (const char c : segment) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

std::string pointer_path(std::span<const std::string> segments) {
    std::string out;
    for (const std::string& segment : segments) out += escape_pointer_segment(segment);
    return out;
}

}  // namespace quillon_defs::patch
