#include "quillon_collision/world_shape.hpp"
#include "quillon_base/math.hpp"

#include "lanes.hpp"
#include "world_shape_build.hpp"

#include "quillon_collision/vec_math.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

namespace quillon_collision::shape {

namespace {

using quillon_core::transform::GlobalTransform2d;

// The collider's frame in world space: the linear part M (its x and y axes) and the origin.
struct Frame {
    Vec2 x_axis;
    Vec2 y_axis;
    Vec2 origin;

    Vec2 map(Vec2 p) const {
        return {x_axis.x * p.x + y_axis.x * p.y + origin.x, x_axis.y * p.x + y_axis.y * p.y + origin.y};
    }
};

Frame frame_of(const Collider& collider, const GlobalTransform2d& t) {
    // An unturned collider (most of them) skips the two series: cos 0 is 1 and sin ±0 is
    // ±0, as the functions give them.
    const bool turned = collider.rotation != 0.0f;
    const float cos_r = turned ? quillon::math::cos(collider.rotation) : 1.0f;
    const float sin_r = turned ? quillon::math::sin(collider.rotation) : collider.rotation;
    const Vec2 o = collider.offset;
    return Frame{
        {t.a * cos_r + t.c * sin_r, t.b * cos_r + t.d * sin_r},
        {t.c * cos_r - t.a * sin_r, t.d * cos_r - t.b * sin_r},
        {t.a * o.x + t.c * o.y + t.tx, t.b * o.x + t.d * o.y + t.ty},
    };
}

// The longer of the two axes; a NaN length is ignored.
float radius_scale(const Frame& m) {
    const float x_length = vec::length(m.x_axis);
    const float y_length = vec::length(m.y_axis);
    if (std::isnan(x_length) || y_length > x_length) return y_length;
    return x_length;
}

// Makes `shape` a shape of `count` points with nothing measured yet: the slots the old
// shape used past `count` and every normal and extent it had are zeroed, so that slots
// past the count stay zero whatever fails after.
void reset(WorldShape& shape, std::size_t count) {
    const std::size_t used = std::max<std::size_t>(shape.count, count);
    std::fill(shape.points.begin() + static_cast<std::ptrdiff_t>(count),
              shape.points.begin() + static_cast<std::ptrdiff_t>(used), Vec2{});
    std::fill_n(shape.normals.begin(), used, Vec2{});
    std::fill_n(shape.extents.begin(), used, Extent{});
    shape.count = static_cast<std::uint8_t>(count);
    shape.axes = 0;
    shape.radius = 0.0f;
}

// Maps the corners of a rectangle or the vertices of a polygon, four at a time (`local`
// holds `n` points and is read up to the end of their last group of four); false when the
// mapped points enclose no positive area.
bool map_polygon(const Frame& m, const Vec2* local, std::size_t n, WorldShape& out) {
    reset(out, n);
    alignas(16) float xs[MAX_SHAPE_POINTS];
    alignas(16) float ys[MAX_SHAPE_POINTS];
    const lanes::F4 xx = lanes::splat(m.x_axis.x);
    const lanes::F4 yx = lanes::splat(m.y_axis.x);
    const lanes::F4 ox = lanes::splat(m.origin.x);
    const lanes::F4 xy = lanes::splat(m.x_axis.y);
    const lanes::F4 yy = lanes::splat(m.y_axis.y);
    const lanes::F4 oy = lanes::splat(m.origin.y);
    for (std::size_t g = 0; g < n; g += 4) {
        const lanes::F4 px = lanes::xs_of(&local[g]);
        const lanes::F4 py = lanes::ys_of(&local[g]);
        // Frame::map, lane by lane.
        lanes::store(xx * px + yx * py + ox, &xs[g]);
        lanes::store(xy * px + yy * py + oy, &ys[g]);
    }
    for (std::size_t i = 0; i < n; ++i) out.points[i] = Vec2{xs[i], ys[i]};
    const auto used = out.points.begin() + static_cast<std::ptrdiff_t>(n);
    if (m.x_axis.x * m.y_axis.y - m.x_axis.y * m.y_axis.x < 0.0f) std::reverse(out.points.begin(), used);
    float sum = 0.0f;
    for (std::size_t i = 1; i <= n; ++i) {
        const Vec2& a = out.points[i - 1];
        const Vec2& b = out.points[i == n ? 0 : i];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum * 0.5f > 0.0f;
}

// The unit normals of the core's edges (or of a capsule's segment) and which of them are
// separating axes: measured once here, read by every pair test of the shape.
void fill_axes(WorldShape& shape) {
    const std::size_t n = shape.count;
    if (n == 2) {
        const Vec2 d = vec::sub(shape.points[1], shape.points[0]);
        if (const auto inverse = vec::usable_reciprocal(vec::length(d))) {
            shape.normals[0] = vec::scale(Vec2{-d.y, d.x}, *inverse);
            shape.normals[1] = vec::scale(d, *inverse);
            shape.axes = 0b11;
        }
        return;
    }
    if (n < 3) return;
    // Edge i runs from point i to point i + 1: the points' slots past the count are zero,
    // and so are those edges' ends in the last group of four, which nothing keeps.
    // Plain floats, so that only the slots the lanes read are written.
    const std::size_t groups_end = (n + 3) & ~std::size_t{3};
    alignas(16) float next_x[MAX_SHAPE_POINTS];
    alignas(16) float next_y[MAX_SHAPE_POINTS];
    for (std::size_t i = 0; i < groups_end; ++i) {
        const Vec2 end = i + 1 < MAX_SHAPE_POINTS ? shape.points[i + 1] : Vec2{};
        next_x[i] = end.x;
        next_y[i] = end.y;
    }
    next_x[n - 1] = shape.points[0].x;
    next_y[n - 1] = shape.points[0].y;
    alignas(16) float normal_x[MAX_SHAPE_POINTS];
    alignas(16) float normal_y[MAX_SHAPE_POINTS];
    std::uint32_t usable = 0;
    const lanes::F4 one = lanes::splat(1.0f);
    const lanes::F4 zero = lanes::splat(0.0f);
    const lanes::F4 infinity = lanes::splat(std::numeric_limits<float>::infinity());
    for (std::size_t g = 0; g < n; g += 4) {
        const lanes::F4 ex = lanes::load(&next_x[g]) - lanes::xs_of(&shape.points[g]);
        const lanes::F4 ey = lanes::load(&next_y[g]) - lanes::ys_of(&shape.points[g]);
        // vec::usable_reciprocal of vec::length, lane by lane: finite and positive.
        const lanes::F4 inverse = one / lanes::sqrt(ex * ex + ey * ey);
        usable |= lanes::bits(lanes::greater(inverse, zero) & lanes::greater(infinity, inverse)) << g;
        lanes::store(ey * inverse, &normal_x[g]);
        lanes::store(lanes::negate(ex) * inverse, &normal_y[g]);
    }
    usable &= (1u << n) - 1u;
    for (std::size_t i = 0; i < n; ++i) {
        shape.normals[i] = (usable >> i & 1u) != 0 ? Vec2{normal_x[i], normal_y[i]} : Vec2{1.0f, 0.0f};
    }
    shape.axes = static_cast<std::uint16_t>(usable);
}

// Each axis' projection of the shape's own points, which every pair test of the shape
// needs on its own axes.
void fill_extents(WorldShape& shape) {
    if (shape.axes == 0) return;
    lanes::Projections own;
    lanes::project_on_normals(shape, shape.count, shape.used(), own);
    for (std::uint32_t mask = shape.axes; mask != 0; mask &= mask - 1) {
        const std::size_t i = static_cast<std::size_t>(std::countr_zero(mask));
        shape.extents[i] = Extent{own.min[i], own.max[i]};
    }
}

// A rectangle's world shape with its four corners in the lanes, corner i in lane i: the
// same operations in the same order as `map_polygon`, the box, `fill_axes` and
// `fill_extents` make for four points, so the same bits, refusals and zeroed slots, without
// their loops over a count.
bool rebuild_rectangle(const Frame& m, float hx, float hy, WorldShape& shape) {
    const std::size_t used = shape.count;
    if (used > 4) {
        std::fill(shape.points.begin() + 4, shape.points.begin() + static_cast<std::ptrdiff_t>(used), Vec2{});
        std::fill(shape.normals.begin() + 4, shape.normals.begin() + static_cast<std::ptrdiff_t>(used), Vec2{});
        std::fill(shape.extents.begin() + 4, shape.extents.begin() + static_cast<std::ptrdiff_t>(used), Extent{});
    }
    shape.count = 4;
    shape.axes = 0;
    shape.radius = 0.0f;
    const auto refuse = [&shape] {
        std::fill_n(shape.normals.begin(), 4, Vec2{});
        std::fill_n(shape.extents.begin(), 4, Extent{});
        return false;
    };
    // The corners (−hx, −hy), (hx, −hy), (hx, hy), (−hx, hy) through `Frame::map`.
    const lanes::F4 px = lanes::make(-hx, hx, hx, -hx);
    const lanes::F4 py = lanes::make(-hy, -hy, hy, hy);
    lanes::F4 xs = lanes::splat(m.x_axis.x) * px + lanes::splat(m.y_axis.x) * py + lanes::splat(m.origin.x);
    lanes::F4 ys = lanes::splat(m.x_axis.y) * px + lanes::splat(m.y_axis.y) * py + lanes::splat(m.origin.y);
    if (m.x_axis.x * m.y_axis.y - m.x_axis.y * m.y_axis.x < 0.0f) {
        xs = lanes::reversed(xs);
        ys = lanes::reversed(ys);
    }
    lanes::store_points(xs, ys, shape.points.data());
    // Edge i from corner i to corner i + 1 (the last back to corner 0); the signed area adds
    // the edges' cross products in edge order.
    const lanes::F4 next_x = lanes::next_of(xs);
    const lanes::F4 next_y = lanes::next_of(ys);
    alignas(16) float cross[4];
    lanes::store(xs * next_y - ys * next_x, cross);
    float sum = 0.0f;
    for (const float c : cross) sum += c;
    if (!(sum * 0.5f > 0.0f)) return refuse();
    const lanes::F4 zero = lanes::splat(0.0f);
    // x − x is 0 exactly for a finite x, NaN for the others.
    if (lanes::bits(lanes::equal(xs - xs, zero) & lanes::equal(ys - ys, zero)) != 0b1111u) return refuse();
    shape.bounds = {lanes::first_smallest(xs) - shape.radius, lanes::first_smallest(ys) - shape.radius,
                    lanes::first_largest(xs) + shape.radius, lanes::first_largest(ys) + shape.radius};
    const lanes::F4 one = lanes::splat(1.0f);
    const lanes::F4 infinity = lanes::splat(std::numeric_limits<float>::infinity());
    const lanes::F4 ex = next_x - xs;
    const lanes::F4 ey = next_y - ys;
    const lanes::F4 inverse = one / lanes::sqrt(ex * ex + ey * ey);
    const lanes::M4 usable = lanes::greater(inverse, zero) & lanes::greater(infinity, inverse);
    const lanes::F4 normal_x = lanes::select(usable, ey * inverse, one);
    const lanes::F4 normal_y = lanes::select(usable, lanes::negate(ex) * inverse, zero);
    lanes::store_points(normal_x, normal_y, shape.normals.data());
    shape.axes = static_cast<std::uint16_t>(lanes::bits(usable));
    // Each normal's projections of the corners, taken in corner order.
    lanes::F4 low = infinity;
    lanes::F4 high = lanes::negate(infinity);
    const auto take = [&](lanes::F4 x, lanes::F4 y) {
        const lanes::F4 d = x * normal_x + y * normal_y;
        low = lanes::a_if_less(d, low);
        high = lanes::a_if_greater(d, high);
    };
    take(lanes::lane<0>(xs), lanes::lane<0>(ys));
    take(lanes::lane<1>(xs), lanes::lane<1>(ys));
    take(lanes::lane<2>(xs), lanes::lane<2>(ys));
    take(lanes::lane<3>(xs), lanes::lane<3>(ys));
    lanes::store_extents(lanes::select(usable, low, zero), lanes::select(usable, high, zero), shape.extents.data());
    return true;
}

}  // namespace

bool detail::rebuild_world_shape(const Collider& collider, const GlobalTransform2d& transform, WorldShape& shape) {
    const Frame m = frame_of(collider, transform);
    if (const auto* circle = std::get_if<Circle>(&collider.shape)) {
        reset(shape, 1);
        shape.points[0] = m.origin;
        shape.radius = circle->radius * radius_scale(m);
    } else if (const auto* capsule = std::get_if<Capsule>(&collider.shape)) {
        const Vec2 bottom = m.map({0.0f, -capsule->half_height});
        const Vec2 top = m.map({0.0f, capsule->half_height});
        reset(shape, bottom == top ? 1 : 2);
        shape.points[0] = bottom;
        if (shape.count == 2) shape.points[1] = top;
        shape.radius = capsule->radius * radius_scale(m);
    } else if (const auto* rect = std::get_if<Rect>(&collider.shape)) {
        return rebuild_rectangle(m, rect->half_extents.x, rect->half_extents.y, shape);
    } else {
        const ConvexPolygon& polygon = std::get<ConvexPolygon>(collider.shape);
        if (!map_polygon(m, polygon.slots().data(), polygon.vertices().size(), shape)) return false;
    }
    if (!std::isfinite(shape.radius)) return false;
    if (shape.count < 3 && !(shape.radius > 0.0f)) return false;
    // The box of the points, each checked finite on the way.
    ShapeBounds box{shape.points[0].x, shape.points[0].y, shape.points[0].x, shape.points[0].y};
    for (const Vec2& p : shape.used()) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        box.min_x = std::min(box.min_x, p.x);
        box.min_y = std::min(box.min_y, p.y);
        box.max_x = std::max(box.max_x, p.x);
        box.max_y = std::max(box.max_y, p.y);
    }
    shape.bounds = {box.min_x - shape.radius, box.min_y - shape.radius, box.max_x + shape.radius,
                    box.max_y + shape.radius};
    fill_axes(shape);
    fill_extents(shape);
    return true;
}

std::optional<WorldShape> build_world_shape(const Collider& collider, const GlobalTransform2d& transform) {
    // Built in place in the result, which is a large value.
    std::optional<WorldShape> result(std::in_place);
    if (!detail::rebuild_world_shape(collider, transform, *result)) result.reset();
    return result;
}

WorldShape translate_shape(const WorldShape& shape, float dx, float dy) {
    WorldShape moved = shape;
    for (std::size_t i = 0; i < moved.count; ++i) moved.points[i] = {moved.points[i].x + dx, moved.points[i].y + dy};
    fill_extents(moved);
    moved.bounds = {shape.bounds.min_x + dx, shape.bounds.min_y + dy, shape.bounds.max_x + dx, shape.bounds.max_y + dy};
    return moved;
}

}  // namespace quillon_collision::shape
