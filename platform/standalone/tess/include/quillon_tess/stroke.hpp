#pragma once
// Stroking paths with triangles: a band of `line_width` centred on every sub-path.
//
// Segments become quads; at the joins of two segments the inner corners meet at the
// crossing of the two inner band edges (when both segments are long enough for it), so
// that the band does not overlap itself there, and the outer side gets a miter, a round
// fan or a bevel. Open sub-paths get butt, square or round caps at their ends; a sub-path
// of one point (or of equal points) is a dot with round or square caps and nothing with
// butt caps. Round parts are cut into arcs whose chords stay within `tolerance` of the
// circle. Zero-length segments are dropped.

#include "quillon_tess/path.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>

namespace quillon_tess {

enum class LineCap : std::uint8_t { Butt, Square, Round };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct StrokeOptions {
    float line_width = 1.0f;
    LineCap start_cap = LineCap::Butt;
    LineCap end_cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    /// Longest miter, in half widths, before a miter join falls back to a bevel.
    float miter_limit = 4.0f;
    /// Largest distance of an arc's chords from the true circle.
    float tolerance = 0.1f;
};

/// Strokes `path` into `builder`. Fails with "path coordinates must be finite", "stroke
/// width must be finite and positive", "stroke tolerance must be finite and positive", or
/// the builder's error (the geometry is then aborted).
quillon::Expected<void, TessError> stroke(const Path& path, const StrokeOptions& options,
                                          StrokeGeometryBuilder& builder);

}  // namespace quillon_tess
