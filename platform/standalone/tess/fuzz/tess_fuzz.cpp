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

#include "../tests/coverage.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace quillon_tess;
using testing::cover_count;
using testing::near_an_edge;
using testing::winding;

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
        // Sample points off the lattice, away from the outline (where the rounding of the
        // crossings may move the fill's boundary) and off the triangles' edges.
        for (double y = 0.173; y < LATTICE; y += 2.0) {
            for (double x = 0.311; x < LATTICE; x += 2.0) {
                if (near_an_edge(path, x, y, 1e-3)) continue;
                const auto covered = cover_count(fill_mesh.vertices, fill_mesh.indices, x, y);
                if (!covered) continue;
                const int w = winding(path, x, y);
                const bool inside = rule == FillRule::EvenOdd ? (w & 1) != 0 : w != 0;
                check(*covered == (inside ? 1 : 0));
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
