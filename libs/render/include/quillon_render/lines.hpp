#pragma once
// Debug lines: any system appends `DebugLine` records to the render scene for one frame,
// in 2D world space (`debug_lines`) or 3D world space (`debug_lines_3d`). Each frame the
// renderer validates them into 64-byte GPU instances, at most `MAX_DEBUG_LINES` per list,
// grouped into draw ranges by depth mode (3D) or into one range (2D). A line is a quad
// `width` physical pixels wide with round caps, whatever its distance.

#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quillon_render::lines {

/// Records examined per list and frame; the rest are dropped.
inline constexpr std::uint32_t MAX_DEBUG_LINES = 16384;

/// 3D depth modes (2D lines ignore theirs).
inline constexpr std::uint8_t DEPTH_ALWAYS = 0;      ///< drawn over everything
inline constexpr std::uint8_t DEPTH_TESTED = 1;      ///< hidden behind nearer geometry
inline constexpr std::uint8_t DEPTH_ON_SURFACE = 2;  ///< depth tested, biased toward the viewer
/// The depth mode of the 2D line pipeline (no depth attachment).
inline constexpr std::uint8_t DEPTH_NONE_2D = 255;

/// One segment for one frame.
struct DebugLine {
    std::array<float, 3> from{0.0f, 0.0f, 0.0f};
    std::array<float, 3> to{0.0f, 0.0f, 0.0f};
    /// Linear RGBA, passed to the shader unchanged.
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    /// Thickness in physical pixels; 0 or less draws nothing.
    float width = 1.0f;
    std::uint8_t depth_mode = DEPTH_ALWAYS;
    friend bool operator==(const DebugLine&, const DebugLine&) = default;
};

/// The line pipeline's per-instance record (64 bytes).
struct LineInstance {
    std::array<float, 4> p0{0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> p1{0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> color{0.0f, 0.0f, 0.0f, 0.0f};
    float width = 0.0f;
    std::array<float, 3> unused{0.0f, 0.0f, 0.0f};
    friend bool operator==(const LineInstance&, const LineInstance&) = default;
};
static_assert(sizeof(LineInstance) == 64);

/// Instances [`first`, `end`) drawn with one depth mode.
struct LineDraw {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    std::uint8_t depth_mode = 0;
    friend bool operator==(const LineDraw&, const LineDraw&) = default;
};

/// One list's instances and draw ranges, rebuilt every frame.
struct LineList {
    std::vector<LineInstance> instances;
    std::vector<LineDraw> draws;
    /// The list had more than `MAX_DEBUG_LINES` records.
    bool overflowed = false;
};

/// Rebuilds `out` from the first `MAX_DEBUG_LINES` of `records`: "non-finite debug line"
/// for any non-finite coordinate, colour component or width among them; lines of width
/// 0 or less are skipped. With `split_by_depth_mode`, consecutive lines of one depth mode
/// share a range; without, all kept lines form one range.
quillon::Expected<void, RenderError> collect_debug_lines(std::span<const DebugLine> records, bool split_by_depth_mode,
                                                         LineList& out);

}  // namespace quillon_render::lines
