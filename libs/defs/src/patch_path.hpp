#pragma once
// Patch paths: the places a patch operation addresses, written in the manner of a JSON
// Pointer. "/children" is a definition's children list; "/components/<name>" a whole
// component; further segments a field, map key or element inside the component's value
// ("/components/Sprite/frames/2/x"; "-" is the end of a list). Inside a segment "~0"
// stands for '~' and "~1" for '/'.

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_defs::patch {

/// The most segments a components path may have, "components" and the name included.
inline constexpr std::size_t MAX_PATCH_PATH_SEGMENTS = 64;

/// Decodes `path` into its segments (empty pieces included: "/" is one empty segment) and
/// checks that it selects something patchable. Errors, in the order checked: "patch path
/// must start with '/'", "only '~0' and '~1' escapes are valid in a patch path" (every
/// segment is decoded before the other checks), "patch path must select
/// '/components/<name>', a nested field or '/children'", "patch path exceeds 64 segments".
quillon::Expected<std::vector<std::string>, std::string> parse_patch_path(std::string_view path);

/// "/" followed by `segment` with every '~' written "~0", then every '/' written "~1".
std::string escape_pointer_segment(std::string_view segment);

/// The pointer form of a whole path: the concatenation of `escape_pointer_segment` over it.
std::string pointer_path(std::span<const std::string> segments);

}  // namespace quillon_defs::patch
