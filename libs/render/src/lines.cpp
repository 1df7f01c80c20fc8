/*
 * Turns debug line records into an instance list and the draw ranges over it, ready for upload.
 */
#include "quillon_render/lines.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_render::lines {
namespace {

bool finite(const DebugLine& line) {
    const auto all = [](const auto& values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    };
    return all(line.from) && all(line.to) && all(line.color) && std::isfinite(line.width);
}

}  // namespace

// Ranges are half-open. With splitting, depth modes A, A, B, A give [0, 2), [2, 3), [3, 4);
// without it one range [0, 4) carries the first line's mode. Submission order is kept, so equal
// modes merge only when adjacent.
quillon::Expected<void, RenderError> collect_debug_lines(std::span<const DebugLine> records, bool split_by_depth_mode,
                                                         LineList& out) {
    out.instances.clear();
    out.draws.clear();
    out.overflowed = records.size() > MAX_DEBUG_LINES;
    for (const DebugLine& line : records.first(std::min<std::size_t>(records.size(), MAX_DEBUG_LINES))) {
        // A failure here leaves out holding the lines gathered so far.
        if (!finite(line)) return quillon::unexpected(RenderError::message("non-finite debug line"));
        // Skipped lines still count towards MAX_DEBUG_LINES, which is applied to the records
        // beforehand.
        if (line.width <= 0.0f) continue;
        const auto index = static_cast<std::uint32_t>(out.instances.size());
        out.instances.push_back({.p0 = {line.from[0], line.from[1], line.from[2], 0.0f},
                                 .p1 = {line.to[0], line.to[1], line.to[2], 0.0f},
                                 .color = line.color,
                                 .width = line.width,
                                 .unused = {}});
        if (!out.draws.empty() && (!split_by_depth_mode || out.draws.back().depth_mode == line.depth_mode)) {
            ++out.draws.back().end;
        } else {
            out.draws.push_back({index, index + 1, line.depth_mode});
        }
    }
    return {};
}

}  // namespace quillon_render::lines
