#pragma once
// Four floats worked on at once, for the loops over a shape's edges and axes. Each lane
// rounds exactly as the scalar expression it stands for: one IEEE operation per step, in
// the order written, no contraction, and the comparisons pick what the scalar `if`s pick
// (NaN and signed zeros included). SSE2 where the compiler has it, plain loops elsewhere.

#include "quillon_collision/world_shape.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <array>
#endif

namespace quillon_collision::lanes {

using quillon_core::transform::Vec2;

#if defined(__SSE2__)

struct F4 {
    __m128 v;
};
/// A lane mask: all bits set where a comparison held.
struct M4 {
    __m128 v;
};

inline F4 splat(float x) { return {_mm_set1_ps(x)}; }
inline F4 load(const float* p) { return {_mm_loadu_ps(p)}; }
inline void store(F4 a, float* out) { _mm_storeu_ps(out, a.v); }
/// The x and the y of the four points p[0] to p[3].
inline F4 xs_of(const Vec2* p) {
    const __m128 lo = _mm_loadu_ps(&p[0].x);
    const __m128 hi = _mm_loadu_ps(&p[2].x);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))};
}
inline F4 ys_of(const Vec2* p) {
    const __m128 lo = _mm_loadu_ps(&p[0].x);
    const __m128 hi = _mm_loadu_ps(&p[2].x);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}
/// The min and the max of the four extents e[0] to e[3].
inline F4 mins_of(const shape::Extent* e) {
    const __m128 lo = _mm_loadu_ps(&e[0].min);
    const __m128 hi = _mm_loadu_ps(&e[2].min);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))};
}
inline F4 maxs_of(const shape::Extent* e) {
    const __m128 lo = _mm_loadu_ps(&e[0].min);
    const __m128 hi = _mm_loadu_ps(&e[2].min);
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline F4 sqrt(F4 a) { return {_mm_sqrt_ps(a.v)}; }
/// The sign flipped, as unary minus does.
inline F4 negate(F4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
/// a < b ? a : b in each lane.
inline F4 a_if_less(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
/// a > b ? a : b in each lane.
inline F4 a_if_greater(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
inline M4 greater(F4 a, F4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline M4 greater_equal(F4 a, F4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline M4 equal(F4 a, F4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline M4 operator|(M4 a, M4 b) { return {_mm_or_ps(a.v, b.v)}; }
inline M4 operator&(M4 a, M4 b) { return {_mm_and_ps(a.v, b.v)}; }
/// m ? a : b in each lane.
inline F4 select(M4 m, F4 a, F4 b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
/// Bit i set where lane i of the mask holds.
inline std::uint32_t bits(M4 m) { return static_cast<std::uint32_t>(_mm_movemask_ps(m.v)); }
/// The mask whose lane i holds where bit i of `b` is set (bits past the fourth ignored).
inline M4 mask_of(std::uint32_t b) {
    const __m128i lane_bits = _mm_set_epi32(8, 4, 2, 1);
    const __m128i set = _mm_and_si128(_mm_set1_epi32(static_cast<int>(b)), lane_bits);
    return {_mm_castsi128_ps(_mm_cmpeq_epi32(set, lane_bits))};
}
/// The largest of four numbers none of which is NaN (either zero where the largest is ±0).
inline float largest_of(F4 a) {
    const __m128 pairs = _mm_max_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_max_ps(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 0, 3, 2))));
}
/// Lanes a, b, c, d.
inline F4 make(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
/// Lane i holds lane i + 1 of `a`, the last lane the first.
inline F4 next_of(F4 a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 3, 2, 1))}; }
/// The lanes in reverse order.
inline F4 reversed(F4 a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 1, 2, 3))}; }
/// Every lane holding lane I of `a`.
template <int I>
inline F4 lane(F4 a) {
    return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(I, I, I, I))};
}
/// Lane 0.
inline float first(F4 a) { return _mm_cvtss_f32(a.v); }
/// The lanes a[1], a[0], a[3], a[2].
inline F4 swap_pairs(F4 a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1))}; }
/// The lanes a[2], a[3], a[0], a[1].
inline F4 swap_halves(F4 a) { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2))}; }
/// Writes the four points (xs[i], ys[i]) to out[0] to out[3].
inline void store_points(F4 xs, F4 ys, Vec2* out) {
    _mm_storeu_ps(&out[0].x, _mm_unpacklo_ps(xs.v, ys.v));
    _mm_storeu_ps(&out[2].x, _mm_unpackhi_ps(xs.v, ys.v));
}
/// Writes the four extents (mins[i], maxs[i]) to out[0] to out[3].
inline void store_extents(F4 mins, F4 maxs, shape::Extent* out) {
    _mm_storeu_ps(&out[0].min, _mm_unpacklo_ps(mins.v, maxs.v));
    _mm_storeu_ps(&out[2].min, _mm_unpackhi_ps(mins.v, maxs.v));
}

#else

struct F4 {
    std::array<float, 4> v;
};
struct M4 {
    std::array<bool, 4> v;
};

template <typename Op>
F4 each(Op op) {
    F4 r{};
    for (std::size_t i = 0; i < 4; ++i) r.v[i] = op(i);
    return r;
}
template <typename Op>
M4 each_mask(Op op) {
    M4 r{};
    for (std::size_t i = 0; i < 4; ++i) r.v[i] = op(i);
    return r;
}

inline F4 splat(float x) { return {{x, x, x, x}}; }
inline F4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void store(F4 a, float* out) {
    for (std::size_t i = 0; i < 4; ++i) out[i] = a.v[i];
}
inline F4 xs_of(const Vec2* p) { return {{p[0].x, p[1].x, p[2].x, p[3].x}}; }
inline F4 ys_of(const Vec2* p) { return {{p[0].y, p[1].y, p[2].y, p[3].y}}; }
inline F4 mins_of(const shape::Extent* e) { return {{e[0].min, e[1].min, e[2].min, e[3].min}}; }
inline F4 maxs_of(const shape::Extent* e) { return {{e[0].max, e[1].max, e[2].max, e[3].max}}; }
inline F4 operator+(F4 a, F4 b) {
    return each([&](std::size_t i) { return a.v[i] + b.v[i]; });
}
inline F4 operator-(F4 a, F4 b) {
    return each([&](std::size_t i) { return a.v[i] - b.v[i]; });
}
inline F4 operator*(F4 a, F4 b) {
    return each([&](std::size_t i) { return a.v[i] * b.v[i]; });
}
inline F4 operator/(F4 a, F4 b) {
    return each([&](std::size_t i) { return a.v[i] / b.v[i]; });
}
inline F4 sqrt(F4 a) {
    return each([&](std::size_t i) { return std::sqrt(a.v[i]); });
}
inline F4 negate(F4 a) {
    return each([&](std::size_t i) { return -a.v[i]; });
}
inline F4 a_if_less(F4 a, F4 b) {
    return each([&](std::size_t i) { return a.v[i] < b.v[i] ? a.v[i] : b.v[i]; });
}
inline F4 a_if_greater(F4 a, F4 b) {
    return each([&](std::size_t i) { return a.v[i] > b.v[i] ? a.v[i] : b.v[i]; });
}
inline M4 greater(F4 a, F4 b) {
    return each_mask([&](std::size_t i) { return a.v[i] > b.v[i]; });
}
inline M4 greater_equal(F4 a, F4 b) {
    return each_mask([&](std::size_t i) { return a.v[i] >= b.v[i]; });
}
inline M4 equal(F4 a, F4 b) {
    return each_mask([&](std::size_t i) { return a.v[i] == b.v[i]; });
}
inline M4 operator|(M4 a, M4 b) {
    return each_mask([&](std::size_t i) { return a.v[i] || b.v[i]; });
}
inline M4 operator&(M4 a, M4 b) {
    return each_mask([&](std::size_t i) { return a.v[i] && b.v[i]; });
}
inline F4 select(M4 m, F4 a, F4 b) {
    return each([&](std::size_t i) { return m.v[i] ? a.v[i] : b.v[i]; });
}
inline std::uint32_t bits(M4 m) {
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < 4; ++i) r |= (m.v[i] ? 1u : 0u) << i;
    return r;
}
inline M4 mask_of(std::uint32_t b) {
    return each_mask([&](std::size_t i) { return (b >> i & 1u) != 0; });
}
inline float largest_of(F4 a) {
    float r = a.v[0];
    for (std::size_t i = 1; i < 4; ++i) r = a.v[i] > r ? a.v[i] : r;
    return r;
}
inline F4 make(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline F4 next_of(F4 a) { return {{a.v[1], a.v[2], a.v[3], a.v[0]}}; }
inline F4 reversed(F4 a) { return {{a.v[3], a.v[2], a.v[1], a.v[0]}}; }
template <int I>
inline F4 lane(F4 a) {
    return splat(a.v[I]);
}
inline float first(F4 a) { return a.v[0]; }
inline F4 swap_pairs(F4 a) { return {{a.v[1], a.v[0], a.v[3], a.v[2]}}; }
inline F4 swap_halves(F4 a) { return {{a.v[2], a.v[3], a.v[0], a.v[1]}}; }
inline void store_points(F4 xs, F4 ys, Vec2* out) {
    for (std::size_t i = 0; i < 4; ++i) out[i] = Vec2{xs.v[i], ys.v[i]};
}
inline void store_extents(F4 mins, F4 maxs, shape::Extent* out) {
    for (std::size_t i = 0; i < 4; ++i) out[i] = shape::Extent{mins.v[i], maxs.v[i]};
}

#endif

/// What `std::min` taken over lanes 0 to 3 in turn gives: the first of the smallest
/// (a later lane replaces it only when less, so of -0 and +0 the earlier stays). No NaN.
inline float first_smallest(F4 a) {
    const F4 pairs = a_if_less(swap_pairs(a), a);
    return first(a_if_less(swap_halves(pairs), pairs));
}
/// What `std::max` taken over lanes 0 to 3 in turn gives: the first of the largest. No NaN.
inline float first_largest(F4 a) {
    const F4 pairs = a_if_greater(swap_pairs(a), a);
    return first(a_if_greater(swap_halves(pairs), pairs));
}

/// The smallest and largest projection of each of a few points sets on up to 16 axes.
struct Projections {
    alignas(16) float min[shape::MAX_SHAPE_POINTS];
    alignas(16) float max[shape::MAX_SHAPE_POINTS];
};

/// What `shape::project(points, owner.normals[i])` gives, for every normal slot i in the
/// groups of four that hold `owner`'s first `count` normals (slots past them hold zero
/// normals and get the projections of a zero axis, which nothing reads).
inline void project_on_normals(const shape::WorldShape& owner, std::size_t count, std::span<const Vec2> points,
                               Projections& out) {
    for (std::size_t g = 0; g < count; g += 4) {
        const F4 xs = xs_of(&owner.normals[g]);
        const F4 ys = ys_of(&owner.normals[g]);
        F4 low = splat(std::numeric_limits<float>::infinity());
        F4 high = splat(-std::numeric_limits<float>::infinity());
        for (const Vec2& p : points) {
            const F4 d = splat(p.x) * xs + splat(p.y) * ys;
            low = a_if_less(d, low);
            high = a_if_greater(d, high);
        }
        store(low, &out.min[g]);
        store(high, &out.max[g]);
    }
}

/// Each of `owner`'s normals dotted with `direction` (n.x·d.x + n.y·d.y), in the groups of
/// four that hold its first `count` normals.
inline void dot_normals(const shape::WorldShape& owner, std::size_t count, Vec2 direction, float* out) {
    const F4 dx = splat(direction.x);
    const F4 dy = splat(direction.y);
    for (std::size_t g = 0; g < count; g += 4)
        store(xs_of(&owner.normals[g]) * dx + ys_of(&owner.normals[g]) * dy, &out[g]);
}

}  // namespace quillon_collision::lanes
