/*
 * Finds the nearest triangle of a mesh that a world-space ray meets. The ray is taken into the
 * mesh's local space with the inverse model matrix, tried against the mesh's bounding box, then
 * against its triangles in index order. The code relies on the ray parameter t meaning the same in
 * both spaces, which lets the hit point come from the untouched world ray.
 */
#include "quillon_render/picking3d.hpp"

#include "vec3_ops.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_render::mesh3d {

namespace {

using quillon_render::mesh3d::detail::EPSILON;

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The larger (smaller) of the two; a NaN candidate leaves the bound as it is.
float raise(float bound, float candidate) { return candidate > bound ? candidate : bound; }
float lower(float bound, float candidate) { return candidate < bound ? candidate : bound; }

// Whether the local ray meets the box at some t ≥ 0 (slab test).
bool ray_meets_box(const Vec3& o, const Vec3& d, const Aabb& box) {
    // Starting at 0 drops boxes wholly behind the origin. On one axis, a slab from −1 to 1 with o
    // = −3 and d = 1 gives ta = 2 and tb = 4.
    float start = 0.0f;
    float end = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to the slab must already lie between its planes; this also keeps
        // near-zero divisors out below.
        if (std::abs(d[axis]) <= EPSILON) {
            if (o[axis] < box.min[axis] || o[axis] > box.max[axis]) return false;
            continue;
        }
        const float ta = (box.min[axis] - o[axis]) / d[axis];
        const float tb = (box.max[axis] - o[axis]) / d[axis];
        start = raise(start, std::min(ta, tb));
        end = lower(end, std::max(ta, tb));
        if (start > end) return false;
    }
    return true;
}

}  // namespace

std::optional<Mesh3dRayHit> raycast_mesh3d(const assets::Mesh3d& mesh, const Mat4& model, const Vec3& origin,
                                           const Vec3& direction) {
    using namespace detail;
    if (!finite3(origin) || !finite3(direction)) return std::nullopt;
    const NormalMatrix normals = normal_matrix(model);
    // The negated form refuses a NaN determinant as well.
    if (!(std::abs(normals.det) > EPSILON)) return std::nullopt;
    const std::optional<Mat4> inverse = mat4_inverse(model);
    if (!inverse) return std::nullopt;
    // Don't normalize d: under a model scaled by 2, z = 10 with direction −1 becomes z = 5 with
    // −0.5, and both reach z = 0 at t = 10.
    const Vec3 o = transform_point(*inverse, origin);
    const Vec3 d = transform_direction(*inverse, direction);

    if (!mesh.bounds || !ray_meets_box(o, d, *mesh.bounds)) return std::nullopt;
    const std::size_t vertex_count = mesh.vertices.size();
    const std::size_t triangles = mesh.indices.size() / 3;
    std::optional<std::uint64_t> best;
    float best_t = 0.0f;
    Vec3 best_normal{};
    for (std::size_t k = 0; k < triangles; ++k) {
        const std::uint32_t i0 = mesh.indices[3 * k], i1 = mesh.indices[3 * k + 1], i2 = mesh.indices[3 * k + 2];
        if (i0 >= vertex_count || i1 >= vertex_count || i2 >= vertex_count) continue;
        const Vec3& p0 = mesh.vertices[i0].position;
        const Vec3 e1 = sub(mesh.vertices[i1].position, p0);
        const Vec3 e2 = sub(mesh.vertices[i2].position, p0);
        // Möller–Trumbore test: u and v are barycentric weights, and taking |a| below accepts hits
        // from either side.
        const Vec3 h = cross(d, e2);
        const float a = dot(e1, h);
        if (std::abs(a) <= EPSILON) continue;
        const float f = 1.0f / a;
        const Vec3 s = sub(o, p0);
        const float u = f * dot(s, h);
        if (u < 0.0f || u > 1.0f) continue;
        const Vec3 q = cross(s, e1);
        const float v = f * dot(d, q);
        if (v < 0.0f || u + v > 1.0f) continue;
        const float t = f * dot(e2, q);
        if (t < 0.0f) continue;
        // The strict comparison keeps the lower triangle index on a tie.
        if (!best || t < best_t) {
            best = k;
            best_t = t;
            best_normal = cross(e1, e2);
        }
    }
    if (!best) return std::nullopt;

    const Vec3 n = normals.apply(best_normal);
    const float reciprocal = 1.0f / std::sqrt(dot(n, n));
    // A zero-area normal gives an infinite reciprocal and falls back to +Y.
    const bool usable = std::isfinite(reciprocal) && reciprocal > 0.0f;
    return Mesh3dRayHit{.triangle = *best,
                        .distance = best_t,
                        .point = add(origin, scale(direction, best_t)),
                        .normal = usable ? scale(n, reciprocal) : Vec3{0.0f, 1.0f, 0.0f}};
}

}  // namespace quillon_render::mesh3d
