#include "quillon_tess/dash.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_tess {
namespace {

Point to_point(double x, double y) { return Point{static_cast<float>(x), static_cast<float>(y)}; }

TessError too_many_dashes() { return TessError{"path has too many dashes"}; }

// One sub-path's walk, appending its dashes to `out` and counting them in `dashes`; false
// once the path has more than `MAX_DASHES`.
bool dash_sub_path(const Path::SubPath& sub, const DashPattern& pattern, Path& out, std::size_t& dashes) {
    if (sub.points.empty()) return true;
    if (++dashes > MAX_DASHES) return false;
    double x = sub.points[0].x;
    double y = sub.points[0].y;
    bool in_dash = true;
    double left = pattern.dash;
    out.begin(sub.points[0]);
    const std::size_t n = sub.points.size();
    const std::size_t targets = sub.closed && n > 1 ? n : n - 1;
    for (std::size_t i = 1; i <= targets; ++i) {
        const Point target = sub.points[i % n];
        const double tx = target.x, ty = target.y;
        double remaining = std::sqrt((tx - x) * (tx - x) + (ty - y) * (ty - y));
        if (!(remaining > DASH_EPSILON)) continue;  // also NaN
        while (remaining > DASH_EPSILON) {
            const double step = std::min(remaining, left);
            if (step == remaining) {
                x = tx;
                y = ty;
            } else {
                const double t = step / remaining;
                x += (tx - x) * t;
                y += (ty - y) * t;
            }
            remaining -= step;
            left -= step;
            if (in_dash) {
                out.line_to(to_point(x, y));
                if (left <= DASH_EPSILON) {
                    out.end(false);
                    in_dash = false;
                    left = pattern.gap;
                }
            } else if (left <= DASH_EPSILON) {
                // Every turn of this loop ends a dash, a gap or the segment, so counting the
                // dashes bounds the walk however short the pattern is against the path.
                if (++dashes > MAX_DASHES) return false;
                out.begin(to_point(x, y));
                in_dash = true;
                left = pattern.dash;
            }
        }
    }
    if (in_dash) out.end(false);
    return true;
}

}  // namespace

quillon::Expected<Path, TessError> dash(const Path& path, const DashPattern& pattern) {
    if (!(std::isfinite(pattern.dash) && pattern.dash > 0.0f && std::isfinite(pattern.gap) && pattern.gap > 0.0f)) {
        return quillon::unexpected(TessError{"dash and gap must be finite and positive"});
    }
    Path out;
    std::size_t dashes = 0;
    for (const Path::SubPath& sub : path.sub_paths()) {
        if (!dash_sub_path(sub, pattern, out, dashes)) return quillon::unexpected(too_many_dashes());
    }
    return out;
}

}  // namespace quillon_tess
