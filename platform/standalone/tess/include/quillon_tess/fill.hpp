#pragma once
// Filling paths with triangles.
//
// Every sub-path counts as closed. The fill splits the edges where they cross, cuts the
// plane into horizontal slabs at every vertex and crossing, and in each slab pairs the
// edges left to right by the fill rule into trapezoids. Self-crossing, touching,
// overlapping and degenerate outlines are handled; empty spans give no triangle, and no
// triangle repeats a vertex. Vertices lie only on the outline; equal positions share one
// vertex. Intermediate arithmetic is in 64-bit floats.

#include "quillon_tess/path.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>

namespace quillon_tess {

/// Which points are inside: an odd number of crossings (even-odd), or a winding number
/// other than zero (non-zero).
enum class FillRule : std::uint8_t { EvenOdd, NonZero };

struct FillOptions {
    FillRule rule = FillRule::EvenOdd;
};

/// Fills `path` into `builder`. Fails with "path coordinates must be finite" or with the
/// builder's error (the geometry is then aborted).
quillon::Expected<void, TessError> fill(const Path& path, const FillOptions& options, FillGeometryBuilder& builder);

}  // namespace quillon_tess
