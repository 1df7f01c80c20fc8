#pragma once
// Cutting paths into dashes.
//
// `dash` walks every sub-path from its first point (a closed one back to its first point
// again), starting inside a dash, and returns a path whose open sub-paths are the dashes:
// `dash` units drawn, `gap` units left out, and so on. Every sub-path starts with a full
// dash. Segments of at most `DASH_EPSILON` are skipped without moving on, and a dash or gap
// ends once at most `DASH_EPSILON` of it is left, so rounding never makes slivers. A gap that
// ends exactly at the end of a sub-path still begins a dash there, which stays a single
// point (a dot under round or square caps).

#include "quillon_tess/path.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>

namespace quillon_tess {

/// Lengths along the path, in path units: both finite and above 0.
struct DashPattern {
    float dash = 1.0f;
    float gap = 1.0f;
};

/// Lengths this short count as nothing in the walk.
inline constexpr double DASH_EPSILON = 0.000001;

/// The most dashes one path may be cut into: a pattern far finer than its path would
/// otherwise take unbounded time and memory.
inline constexpr std::size_t MAX_DASHES = std::size_t{1} << 20;

/// The dashes of `path`. Fails with "dash and gap must be finite and positive", or with
/// "path has too many dashes" beyond `MAX_DASHES`.
quillon::Expected<Path, TessError> dash(const Path& path, const DashPattern& pattern);

}  // namespace quillon_tess
