/*
 * Turns each sub-path into a band of triangles around its line. Repeated points are dropped first,
 * then every remaining point gets a cap or a join, which creates its vertices and records the
 * corner indices where the adjoining segments end and start. Only when all corners are known does
 * a second pass lay two triangles along each segment. Caps, joins and dots share one fan routine
 * for their round parts. The first error from the builder stops the work and aborts the geometry.
 */
#include "quillon_tess/stroke.hpp"

#include <quillon_base/math.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillon_tess {
namespace {

struct Vec {
    double x = 0.0;
    double y = 0.0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double length(Vec a) { return std::sqrt(dot(a, a)); }
// A quarter turn that takes (1,0) to (0,1); a unit direction gives a unit normal. "Left" and
// "counter-clockwise" below follow this sense.
Vec left_normal(Vec d) { return {-d.y, d.x}; }

// The angle between two unit directions, from 0 to pi. The engine's own atan2 gives the same
// bits on every machine, so a stroke tessellates identically everywhere.
double angle_between(Vec a, Vec b) {
    // Taking the absolute value loses the sense of the turn, so the caller must add the sign
    // itself.
    return double(quillon::math::atan2(float(std::abs(cross(a, b))), float(dot(a, b))));
}

// Drops repeated points (and, for a closed sub-path, a last point equal to the first).
std::vector<Vec> distinct_points(const Path::SubPath& sub) {
    // With repeats gone every segment has a length above zero, which the division by the length in
    // `sub_path` relies on.
    std::vector<Vec> out;
    for (const Point p : sub.points) {
        const Vec v{p.x, p.y};
        if (out.empty() || out.back().x != v.x || out.back().y != v.y) out.push_back(v);
    }
    // The closing segment already leads back to the first point, so a repeated last point would
    // make it zero-length.
    if (sub.closed && out.size() > 1 && out.front().x == out.back().x && out.front().y == out.back().y) out.pop_back();
    return out;
}

// Strokes sub-paths one after another with the same settings. It keeps references to the options
// and the builder, so both must outlive it.
class Stroker {
public:
    Stroker(const StrokeOptions& options, StrokeGeometryBuilder& builder)
        : options_(options), builder_(builder), hw_(0.5 * double(options.line_width)) {}

    quillon::Expected<void, TessError> sub_path(const Path::SubPath& sub) {
        const std::vector<Vec> pts = distinct_points(sub);
        if (pts.empty()) return {};
        if (pts.size() == 1) return dot_at(pts[0]);
        const bool closed = sub.closed;
        const std::size_t n = pts.size();
        // Three points give three segments and three joins when closed, but two segments, one join
        // and two caps when open.
        const std::size_t segments = closed ? n : n - 1;
        std::vector<Vec> dir(segments);
        std::vector<double> len(segments);
        for (std::size_t i = 0; i < segments; ++i) {
            const Vec d = pts[(i + 1) % n] - pts[i];
            len[i] = length(d);
            dir[i] = d * (1.0 / len[i]);
        }
        // Corner vertices at each point: where the incoming segment ends and the outgoing
        // one starts, left and right of the path.
        struct Corners {
            // An open sub-path leaves the `in` pair of its first point and the `out` pair of its
            // last point at 0; the segment loop never reads those.
            std::uint32_t in_left = 0, in_right = 0, out_left = 0, out_right = 0;
        };
        std::vector<Corners> corners(n);
        for (std::size_t i = 0; i < n; ++i) {
            const bool has_in = closed || i > 0;
            const bool has_out = closed || i + 1 < n;
            Corners& c = corners[i];
            if (has_in && has_out) {
                // The incoming segment is the one before, wrapping round for a closed sub-path:
                // with three segments, point 0 takes segment 2.
                const std::size_t a = (i + segments - 1) % segments;
                if (auto joined = join(pts[i], dir[a], len[a], dir[i], len[i], c); !joined) return joined;
            } else if (has_out) {
                if (auto capped = cap(pts[i], dir[i], options_.start_cap, true, c.out_left, c.out_right); !capped) {
                    return capped;
                }
            } else {
                if (auto capped = cap(pts[i], dir[i - 1], options_.end_cap, false, c.in_left, c.in_right); !capped) {
                    return capped;
                }
            }
        }
        // A segment needs the corners at both of its ends, so this pass has to follow the loop
        // that fills them.
        for (std::size_t i = 0; i < segments; ++i) {
            const Corners& from = corners[i];
            const Corners& to = corners[(i + 1) % n];
            triangle(from.out_left, from.out_right, to.in_right);
            triangle(from.out_left, to.in_right, to.in_left);
        }
        return {};
    }

private:
    // `normal` is in half widths and not always of length 1: it is zero for a centre on the path
    // and longer for square cap corners and miter tips.
    quillon::Expected<std::uint32_t, TessError> vertex(Vec on_path, Vec normal) {
        return builder_.add_stroke_vertex(StrokeVertex{Point{float(on_path.x), float(on_path.y)},
                                                       Point{float(normal.x), float(normal.y)}, float(hw_)});
    }

    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (a == b || b == c || a == c) return;
        builder_.add_triangle(a, b, c);
    }

    // Steps for an arc of `sweep` radians whose chords stay within the tolerance: a chord
    // of angle `step` lies hw × (1 − cos(step / 2)) inside the circle at most.
    int arc_steps(double sweep) const {
        const double tol = options_.tolerance;
        // A step is never more than a quarter turn, which is also what a tolerance of the half
        // width or more gets.
        double step = std::numbers::pi / 2.0;
        if (tol < hw_) {
            const double c = 1.0 - tol / hw_;  // cos(step / 2)
            // This is the arc cosine of c, by way of the sine. With a width of 1 and a tolerance
            // of 0.1, c is 0.8, the half angle about 0.644 and the step about 1.287, so a half
            // turn (2.44 steps) is cut into 3.
            const double half = double(quillon::math::atan2(float(std::sqrt(1.0 - c * c)), float(c)));
            step = std::min(step, 2.0 * half);
        }
        // The small allowance keeps a quotient that is only a rounding error above a whole number
        // from costing an extra step.
        return std::clamp(int(std::ceil(std::abs(sweep) / step - 1e-9)), 1, 512);
    }

    // A fan around `center` from `first` (the unit direction `from`) turning by `sweep`
    // (counter-clockwise when positive); the end vertices are given, the ones between are made.
    quillon::Expected<void, TessError> arc(std::uint32_t center, Vec on_path, Vec from, double sweep,
                                           std::uint32_t first, std::uint32_t last) {
        // With a single step no vertex is made, and the fan is one triangle from `first` to
        // `last`.
        const int steps = arc_steps(sweep);
        const Vec side = left_normal(from);
        std::uint32_t previous = first;
        for (int k = 1; k < steps; ++k) {
            // Each angle is computed from k rather than by adding up steps, so rounding errors do
            // not build up along the arc.
            const double a = sweep * double(k) / double(steps);
            const Vec direction = from * quillon::math::cos_f64(a) + side * quillon::math::sin_f64(a);
            auto v = vertex(on_path, direction);
            if (!v) return quillon::unexpected(std::move(v).error());
            triangle(center, previous, *v);
            previous = *v;
        }
        // Ending on the given index ties the fan to the vertex the neighbouring triangles use.
        triangle(center, previous, last);
        return {};
    }

    // Makes the two corners of a segment's end and, for square and round caps, the part beyond it.
    // Left and right are taken along `d` at both ends, so the segment's triangles match up; a butt
    // cap adds only the two corners.
    quillon::Expected<void, TessError> cap(Vec p, Vec d, LineCap kind, bool start, std::uint32_t& left,
                                           std::uint32_t& right) {
        const Vec n = left_normal(d);
        auto l = vertex(p, n);
        if (!l) return quillon::unexpected(std::move(l).error());
        auto r = vertex(p, n * -1.0);
        if (!r) return quillon::unexpected(std::move(r).error());
        left = *l;
        right = *r;
        // The cap grows away from the segment: backwards at the start, forwards at the end.
        const Vec away = start ? d * -1.0 : d;
        // The outer corners move one half width sideways and one along `away`: for a start with d
        // = (1,0) the left one has the normal (-1,1).
        if (kind == LineCap::Square) {
            auto la = vertex(p, n + away);
            if (!la) return quillon::unexpected(std::move(la).error());
            auto ra = vertex(p, n * -1.0 + away);
            if (!ra) return quillon::unexpected(std::move(ra).error());
            triangle(left, right, *ra);
            triangle(left, *ra, *la);
        } else if (kind == LineCap::Round) {
            auto c = vertex(p, Vec{});
            if (!c) return quillon::unexpected(std::move(c).error());
            // Half a turn counter-clockwise: from the left side at the start, from the right at the end.
            const Vec from = start ? n : n * -1.0;
            const std::uint32_t first = start ? left : right;
            const std::uint32_t last = start ? right : left;
            return arc(*c, p, from, std::numbers::pi, first, last);
        }
        return {};
    }

    // A single point has no direction, so the shape is laid along the axes, and `start_cap` alone
    // decides which shape it is.
    quillon::Expected<void, TessError> dot_at(Vec p) {
        const LineCap kind = options_.start_cap;
        if (kind == LineCap::Butt) return {};
        const Vec d{1.0, 0.0};
        if (kind == LineCap::Square) {
            // Going one half width each way from the point gives a square with sides of
            // `line_width`.
            Vec normals[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            std::uint32_t ids[4];
            for (int i = 0; i < 4; ++i) {
                auto v = vertex(p, normals[i]);
                if (!v) return quillon::unexpected(std::move(v).error());
                ids[i] = *v;
            }
            triangle(ids[0], ids[1], ids[2]);
            triangle(ids[0], ids[2], ids[3]);
            return {};
        }
        auto c = vertex(p, Vec{});
        if (!c) return quillon::unexpected(std::move(c).error());
        auto first = vertex(p, d);
        if (!first) return quillon::unexpected(std::move(first).error());
        auto half = vertex(p, d * -1.0);
        if (!half) return quillon::unexpected(std::move(half).error());
        // Two half turns share the vertices `first` and `half`, so the circle closes without
        // doubled vertices at the seams.
        if (auto a = arc(*c, p, d, std::numbers::pi, *first, *half); !a) return a;
        return arc(*c, p, d * -1.0, std::numbers::pi, *half, *first);
    }

    // A template because `Corners` is local to `sub_path` and cannot be named here. It fills all
    // four corners of `c`, then covers the wedge on the outer side. `da` and `db` must be unit
    // vectors, as `turn` and `along` are used as the sine and cosine of the turn.
    template <typename Corners>
    quillon::Expected<void, TessError> join(Vec p, Vec da, double len_a, Vec db, double len_b, Corners& c) {
        const Vec na = left_normal(da);
        const Vec nb = left_normal(db);
        const double turn = cross(da, db);
        const double along = dot(da, db);
        // Nearly straight on: both segments share the incoming corners.
        if (std::abs(turn) <= 1e-12 && along > 0.0) {
            // There is no wedge to fill here, so two vertices serve both segments and the join
            // style plays no part.
            auto l = vertex(p, na);
            if (!l) return quillon::unexpected(std::move(l).error());
            auto r = vertex(p, na * -1.0);
            if (!r) return quillon::unexpected(std::move(r).error());
            c.in_left = c.out_left = *l;
            c.in_right = c.out_right = *r;
            return {};
        }
        // A left turn has its outer side on the right; a reversal counts as a left turn.
        const bool left_turn = turn >= 0.0;
        const double side = left_turn ? -1.0 : 1.0;  // the outer side's sign on the normals
        const Vec oa = na * side;
        const Vec ob = nb * side;
        const double angle = angle_between(da, db);  // 0 < angle <= pi

        // Inner corner: the crossing of the two inner band edges, when it lies on both
        // segments; it lies hw × tan(angle / 2) back along each, and tan(angle / 2) is
        // |sin| / (1 + cos) of the turn.
        std::uint32_t inner_in, inner_out, center;
        // For a right angle the sine is 1 and the cosine 0, so the reach equals the half width and
        // both segments must be at least that long. Close to a reversal the divisor nears zero; a
        // value longer than either segment is used instead, which makes `trimmed` false.
        const double reach = along > -0.99 ? hw_ * (std::abs(turn) / (1.0 + along)) : len_a + len_b + 1.0;
        const bool trimmed = reach <= len_a && reach <= len_b;
        if (trimmed) {
            // The offset goes to the inner side and back along the incoming segment. For a left
            // turn from (1,0) to (0,1) it is (0,1) - (1,0) = (-1,1), the same point as seen from
            // the outgoing segment.
            auto q = vertex(p, oa * -1.0 - da * (reach / hw_));
            if (!q) return quillon::unexpected(std::move(q).error());
            // The shared corner is also the fan's centre, because both segments now end on lines
            // from it to their outer corners.
            inner_in = inner_out = center = *q;
        } else {
            // The crossing would lie beyond a segment's end, so each segment keeps its own square
            // end, and the wedge fans out from the path point itself.
            auto a = vertex(p, oa * -1.0);
            if (!a) return quillon::unexpected(std::move(a).error());
            auto b = vertex(p, ob * -1.0);
            if (!b) return quillon::unexpected(std::move(b).error());
            auto m = vertex(p, Vec{});
            if (!m) return quillon::unexpected(std::move(m).error());
            inner_in = *a;
            inner_out = *b;
            center = *m;
        }
        auto outer_in = vertex(p, oa);
        if (!outer_in) return quillon::unexpected(std::move(outer_in).error());
        auto outer_out = vertex(p, ob);
        if (!outer_out) return quillon::unexpected(std::move(outer_out).error());
        // The outer side is the right on a left turn and the left on a right turn; the segment
        // loop knows only left and right.
        if (left_turn) {
            c.in_left = inner_in;
            c.out_left = inner_out;
            c.in_right = *outer_in;
            c.out_right = *outer_out;
        } else {
            c.in_right = inner_in;
            c.out_right = inner_out;
            c.in_left = *outer_in;
            c.out_left = *outer_out;
        }
        // On a reversal the two outer normals cancel out, so the miter's bisector would have no
        // length to divide by, and the bevel triangle would be flat.
        const bool reversal = along <= -1.0 + 1e-12 && std::abs(turn) <= 1e-12;
        LineJoin kind = options_.join;
        // 1 / cos(angle / 2), with cos(angle / 2) = sqrt((1 + cos) / 2).
        const double miter = 1.0 / std::sqrt(std::max(0.0, 0.5 * (1.0 + along)));
        // A right angle gives a miter of about 1.41, well within the default limit of 4, which is
        // passed at turns of roughly 151 degrees. A NaN limit fails the comparison and so also
        // gives a bevel.
        if (kind == LineJoin::Miter && !(miter <= double(options_.miter_limit) && !reversal)) kind = LineJoin::Bevel;
        switch (kind) {
            // On a reversal the angle is pi, and the fan becomes a half circle like a round cap.
            case LineJoin::Round: {
                // The outer normal turns the way the path turns.
                const double sweep = left_turn ? angle : -angle;
                return arc(center, p, oa, sweep, *outer_in, *outer_out);
            }
            case LineJoin::Miter: {
                const Vec bisector = oa + ob;
                // The sum of the outer normals points at the tip and is rescaled to the miter
                // length. For normals (0,-1) and (1,0) the sum (1,-1) already has length 1.41, so
                // the tip is (1,-1).
                const Vec tip_dir = bisector * (miter / length(bisector));
                auto tip = vertex(p, tip_dir);
                if (!tip) return quillon::unexpected(std::move(tip).error());
                triangle(center, *outer_in, *tip);
                triangle(center, *tip, *outer_out);
                return {};
            }
            case LineJoin::Bevel:
                if (!reversal) triangle(center, *outer_in, *outer_out);
                return {};
        }
        return {};
    }

    const StrokeOptions& options_;
    StrokeGeometryBuilder& builder_;
    double hw_;
};

}  // namespace

// Options and all coordinates are checked before `begin_geometry`, so these errors never reach the
// builder. The options are checked even for an empty path, which otherwise yields a begun and
// ended geometry without triangles.
quillon::Expected<void, TessError> stroke(const Path& path, const StrokeOptions& options,
                                          StrokeGeometryBuilder& builder) {
    if (!(std::isfinite(options.line_width) && options.line_width > 0.0f)) {
        return quillon::unexpected(TessError{"stroke width must be finite and positive"});
    }
    if (!(std::isfinite(options.tolerance) && options.tolerance > 0.0f)) {
        return quillon::unexpected(TessError{"stroke tolerance must be finite and positive"});
    }
    for (const Path::SubPath& sub : path.sub_paths()) {
        for (const Point p : sub.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                return quillon::unexpected(TessError{"path coordinates must be finite"});
            }
        }
    }
    builder.begin_geometry();
    Stroker stroker(options, builder);
    for (const Path::SubPath& sub : path.sub_paths()) {
        if (auto done = stroker.sub_path(sub); !done) {
            // Earlier sub-paths may already have handed over vertices and triangles, so the abort
            // applies to the whole path and not just to the sub-path that failed.
            builder.abort_geometry();
            return done;
        }
    }
    builder.end_geometry();
    return {};
}

}  // namespace quillon_tess
