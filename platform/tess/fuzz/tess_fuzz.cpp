// Fills, strokes and dashes arbitrary paths; none may crash, hang, hand out an index it
// was not given or fail on finite input. Paths on a small lattice of whole numbers are also
// checked point by point: the fill covers every point inside by its rule exactly once and
// nothing outside.
//
// Input: six bytes of options (flags, width, miter limit, tolerance, dash, gap), then point
// records: a control byte (bit 0 starts a sub-path, bit 1 closes the one before) and the
// coordinates, two bytes on the lattice (flags bit 0) or two raw floats otherwise.
#include "quillon_tess/dash.hpp"
#include "quillon_tess/fill.hpp"
#include "quillon_tess/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace quillon_tess;

constexpr int LATTICE = 41;
constexpr std::size_t MAX_POINTS = 256;
/// Paths are dashed only when they make about this many dashes at most.
constexpr std::size_t MAX_STROKED_DASHES = 4096;

void check(bool condition) {
    if (!condition) std::abort();
}

struct Mesh final : FillGeometryBuilder, StrokeGeometryBuilder {
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;
    int begun = 0, ended = 0, aborted = 0;
    bool finite_input = true;

    void begin_geometry() override { ++begun; }
    void end_geometry() override { ++ended; }
    void abort_geometry() override { ++aborted; }
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
        check(a < vertices.size() && b < vertices.size() && c < vertices.size());
        check(a != b && b != c && a != c);
        indices.insert(indices.end(), {a, b, c});
    }
    quillon::Expected<std::uint32_t, TessError> add_fill_vertex(Point p) override {
        check(!finite_input || (std::isfinite(p.x) && std::isfinite(p.y)));
        vertices.push_back(p);
        return static_cast<std::uint32_t>(vertices.size() - 1);
    }
    quillon::Expected<std::uint32_t, TessError> add_stroke_vertex(const StrokeVertex& v) override {
        check(!finite_input || (std::isfinite(v.position.x) && std::isfinite(v.position.y) &&
                                std::isfinite(v.normal.x) && std::isfinite(v.normal.y)));
        vertices.push_back({v.position.x + v.normal.x * v.half_width, v.position.y + v.normal.y * v.half_width});
        return static_cast<std::uint32_t>(vertices.size() - 1);
    }

    // One run's bookkeeping: a success began and ended once, a failure aborted what it began.
    void check_outcome(bool succeeded) const {
        check(begun <= 1 && ended + aborted == begun);
        check(succeeded ? aborted == 0 : ended == 0);
    }
};

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more(std::size_t n) const { return size - at >= n; }
    std::uint8_t byte() { return data[at++]; }
    float raw_float() {
        float f;
        std::memcpy(&f, data + at, sizeof f);
        at += sizeof f;
        return f;
    }
};

// The length of every sub-path, a closed one with its closing edge.
double path_length(const Path& path) {
    double length = 0.0;
    for (const auto& sub : path.sub_paths()) {
        const auto& p = sub.points;
        for (std::size_t i = 1; i <= p.size(); ++i) {
            if (i == p.size() && !sub.closed) break;
            const Point a = p[i - 1], b = p[i % p.size()];
            length += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        }
    }
    return length;
}

// Winding number of the path around (x, y), every sub-path closed.
int winding(const Path& path, double x, double y) {
    int w = 0;
    for (const auto& sub : path.sub_paths()) {
        const auto& p = sub.points;
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double x0 = p[j].x, y0 = p[j].y, x1 = p[i].x, y1 = p[i].y;
            if ((y0 > y) == (y1 > y)) continue;
            if (x < (x1 - x0) * (y - y0) / (y1 - y0) + x0) w += y1 > y0 ? 1 : -1;
        }
    }
    return w;
}

// Whether (x, y) lies within `margin` of an edge of the path, where the rounding of the
// crossings may move the fill's boundary.
bool near_an_edge(const Path& path, double x, double y, double margin) {
    for (const auto& sub : path.sub_paths()) {
        const auto& p = sub.points;
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double ax = p[j].x, ay = p[j].y, dx = p[i].x - ax, dy = p[i].y - ay;
            const double length2 = dx * dx + dy * dy;
            const double t = length2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0, 1.0) : 0.0;
            if (std::hypot(ax + t * dx - x, ay + t * dy - y) < margin) return true;
        }
    }
    return false;
}

int cover_count(const Mesh& mesh, double x, double y) {
    int count = 0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const Point a = mesh.vertices[mesh.indices[t]], b = mesh.vertices[mesh.indices[t + 1]],
                    c = mesh.vertices[mesh.indices[t + 2]];
        const auto side = [&](Point p, Point q) {
            return (double(q.x) - p.x) * (y - p.y) - (double(q.y) - p.y) * (x - p.x);
        };
        const double d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
        if ((d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0)) ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    if (!in.more(6)) return 0;
    const std::uint8_t flags = in.byte();
    const bool lattice = flags & 1;
    const FillRule rule = flags & 2 ? FillRule::NonZero : FillRule::EvenOdd;
    const std::uint8_t width_code = in.byte(), miter_code = in.byte(), tolerance_code = in.byte();
    const std::uint8_t dash_code = in.byte(), gap_code = in.byte();

    Path path;
    bool finite = true;
    std::size_t points = 0;
    const std::size_t record = lattice ? 3 : 9;
    while (in.more(record) && points < MAX_POINTS) {
        const std::uint8_t control = in.byte();
        Point p;
        if (lattice) {
            p.x = float(in.byte() % LATTICE);
            p.y = float(in.byte() % LATTICE);
        } else {
            p.x = in.raw_float();
            p.y = in.raw_float();
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        }
        if (control & 1) {
            path.end(control & 2);
            path.begin(p);
        } else {
            path.line_to(p);
        }
        ++points;
    }
    path.end(flags & 4);

    // The fill.
    Mesh fill_mesh;
    fill_mesh.finite_input = finite;
    const auto filled = fill(path, FillOptions{rule}, fill_mesh);
    fill_mesh.check_outcome(filled.has_value());
    check(filled.has_value() == finite);
    if (lattice) {
        // Sample points off the lattice and away from the edges.
        for (double y = 0.173; y < LATTICE; y += 2.0) {
            for (double x = 0.311; x < LATTICE; x += 2.0) {
                if (near_an_edge(path, x, y, 1e-3)) continue;
                const int w = winding(path, x, y);
                const bool inside = rule == FillRule::EvenOdd ? (w & 1) != 0 : w != 0;
                check(cover_count(fill_mesh, x, y) == (inside ? 1 : 0));
            }
        }
    }

    // The stroke, of the path and of its dashes. A width code of 255 is refused.
    const float width = width_code == 255 ? NAN : float(width_code % 64 + 1) * 0.25f;
    const StrokeOptions options{.line_width = width,
                                .start_cap = static_cast<LineCap>((flags >> 3) % 3),
                                .end_cap = static_cast<LineCap>((flags >> 5) % 3),
                                .join = static_cast<LineJoin>(miter_code % 3),
                                .miter_limit = 1.0f + float(miter_code / 3 % 16),
                                .tolerance = 0.01f * float(1 + tolerance_code % 100)};
    Mesh stroke_mesh;
    stroke_mesh.finite_input = finite;
    const auto stroked = stroke(path, options, stroke_mesh);
    stroke_mesh.check_outcome(stroked.has_value());
    check(stroked.has_value() == (finite && std::isfinite(width)));

    // Dashes only of paths short enough for a few thousand (the limit has its own test).
    const DashPattern pattern{float(dash_code % 32 + 1) * 0.25f, float(gap_code % 32 + 1) * 0.25f};
    if (!(path_length(path) <= double(MAX_STROKED_DASHES) * (pattern.dash + pattern.gap))) return 0;
    const auto dashed = dash(path, pattern);
    check(dashed.has_value());
    if (dashed->sub_paths().size() <= MAX_STROKED_DASHES + points) {
        Mesh dash_mesh;
        dash_mesh.finite_input = finite;
        const auto done = stroke(*dashed, options, dash_mesh);
        dash_mesh.check_outcome(done.has_value());
    }
    return 0;
}
