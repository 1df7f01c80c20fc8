/*
 * Provides the building blocks for mesh generation: appending vertices, quads, triangles and index
 * runs, and checking parameters and finished meshes. Generators grow a vertex and an index vector
 * side by side, and finish_mesh validates the pair before wrapping it as MeshData. Indices refer
 * to positions in the vertex vector, so a run's base has to be taken before its vertices are
 * appended.
 */
#include "quillon_render/mesh3d.hpp"

#include "quillon_render/shapes.hpp"
#include "vec3_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_render::mesh3d {
namespace {

bool finite(const Vertex3d& v) {
    const auto ok = [](float f) { return std::isfinite(f); };
    return std::all_of(v.position.begin(), v.position.end(), ok) && std::all_of(v.normal.begin(), v.normal.end(), ok) &&
           std::all_of(v.color.begin(), v.color.end(), ok) && std::all_of(v.uv.begin(), v.uv.end(), ok);
}

}  // namespace

// Vertices store linear colour, so the sRGB input is converted once here.
Vertex3d Vertex3d::from_srgb(const Vec3& position, const Vec3& normal, const Rgba& srgb, const Vec2& uv) {
    return Vertex3d{position, normal, srgb_to_linear(srgb), uv};
}

Rgba srgb_to_linear(const Rgba& srgb) { return shapes::srgb_to_linear_f64({srgb[0], srgb[1], srgb[2], srgb[3]}); }

// Takes counts instead of arrays, so a size can be checked before the mesh is built. A count equal
// to its budget passes.
quillon::Expected<void, RenderError> check_mesh_counts(MeshCount vertices, MeshCount indices) {
    if (vertices > MAX_MESH_VERTICES) {
        return render_failure(fmt::format("mesh needs {} vertices, over the {} budget", vertices, MAX_MESH_VERTICES));
    }
    if (indices > MAX_MESH_INDICES) {
        return render_failure(fmt::format("mesh needs {} indices, over the {} budget", indices, MAX_MESH_INDICES));
    }
    return {};
}

// Cheap count checks come before the scans over every vertex and index. An empty mesh passes, but
// any index with no vertices fails, since i >= 0 holds for all of them.
quillon::Expected<void, RenderError> validate_mesh(std::span<const Vertex3d> vertices,
                                                   std::span<const std::uint32_t> indices) {
    if (auto counts = check_mesh_counts(vertices.size(), indices.size()); !counts) return counts;
    if (indices.size() % 3 != 0) return render_failure("mesh indices must form whole triangles (multiple of 3)");
    if (!std::all_of(vertices.begin(), vertices.end(), [](const Vertex3d& v) { return finite(v); })) {
        return render_failure("non-finite mesh vertex attribute");
    }
    const std::size_t count = vertices.size();
    if (std::any_of(indices.begin(), indices.end(), [count](std::uint32_t i) { return i >= count; })) {
        return render_failure("mesh index out of bounds");
    }
    return {};
}

// Validation runs before the moves, while both vectors still hold their data; on failure they are
// dropped with the call.
quillon::Expected<MeshData, RenderError> finish_mesh(std::vector<Vertex3d> vertices,
                                                     std::vector<std::uint32_t> indices) {
    if (auto valid = validate_mesh(vertices, indices); !valid) return quillon::unexpected(std::move(valid).error());
    return MeshData{std::move(vertices), std::move(indices)};
}

// run must not be a view into vertices, because insert doesn't allow a source range from the same
// vector.
void append_vertices(std::vector<Vertex3d>& vertices, std::span<const Vertex3d> run) {
    vertices.insert(vertices.end(), run.begin(), run.end());
}

// Shifts a run numbered from 0 to where its vertices start: base 8 turns {0, 1, 2} into {8, 9,
// 10}. run must not view indices itself, as reserve may move the storage.
void extend_indices_offset(std::vector<std::uint32_t>& indices, std::span<const std::uint32_t> run,
                           std::uint32_t base) {
    indices.reserve(indices.size() + run.size());
    for (const std::uint32_t i : run) indices.push_back(i + base);
}

// Counts from 0, not from the vertices already present, so it suits a mesh whose vertices are
// unshared and start at the front.
void push_sequential_indices(std::vector<std::uint32_t>& indices, std::uint32_t count) {
    indices.reserve(indices.size() + count);
    for (std::uint32_t i = 0; i < count; ++i) indices.push_back(i);
}

// The corners go round the edge of the quad, since it is split along the diagonal from corner 0 to
// corner 2. The given normal is stored as it is.
void push_quad(std::vector<Vertex3d>& vertices, std::vector<std::uint32_t>& indices, const std::array<Vec3, 4>& corners,
               const Vec3& normal, const Rgba& srgb, const std::array<Vec2, 4>& uvs) {
    using namespace detail;
    const auto n = static_cast<std::uint32_t>(vertices.size());
    for (int j = 0; j < 4; ++j) vertices.push_back(Vertex3d::from_srgb(corners[j], normal, srgb, uvs[j]));
    // Winding follows the normal: corners (0,0,0), (1,0,0), (1,1,0) have the cross product
    // (0,0,1), so a +z normal keeps their order and a -z normal reverses both triangles. Only the
    // first triangle is tested, which assumes a flat quad.
    const float facing = dot(cross(sub(corners[1], corners[0]), sub(corners[2], corners[0])), normal);
    if (facing >= 0.0f) {
        indices.insert(indices.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
    } else {
        indices.insert(indices.end(), {n, n + 2, n + 1, n, n + 3, n + 2});
    }
}

// Computes a flat normal and turns it to the side of reference, swapping the last two indices to
// match. For (0,0,0), (1,0,0), (0,0,1) the cross product is (0,-1,0); with reference (0,1,0) it
// flips to (0,1,0) and the indices become n, n + 2, n + 1. The texture coordinates are the x and z
// of each point.
void push_triangle(std::vector<Vertex3d>& vertices, std::vector<std::uint32_t>& indices, const Vec3& p0, const Vec3& p1,
                   const Vec3& p2, const Vec3& reference, const Rgba& srgb) {
    using namespace detail;
    Vec3 normal = normalize(cross(sub(p1, p0), sub(p2, p0)));
    const bool flipped = dot(normal, reference) < 0.0f;
    if (flipped) normal = scale(normal, -1.0f);
    const auto n = static_cast<std::uint32_t>(vertices.size());
    for (const Vec3& p : {p0, p1, p2}) vertices.push_back(Vertex3d::from_srgb(p, normal, srgb, {p[0], p[2]}));
    if (flipped) {
        indices.insert(indices.end(), {n, n + 2, n + 1});
    } else {
        indices.insert(indices.end(), {n, n + 1, n + 2});
    }
}

// Rejects zero, negatives, infinities and NaN. The message names only the shared label, not which
// value failed.
quillon::Expected<void, RenderError> check_positive(std::string_view label, std::initializer_list<float> values) {
    for (const float v : values) {
        if (!(std::isfinite(v) && v > 0.0f))
            return render_failure(fmt::format("{} must be finite and positive", label));
    }
    return {};
}

quillon::Expected<void, RenderError> check_at_least(std::string_view label, std::uint32_t value,
                                                    std::uint32_t minimum) {
    if (value < minimum) return render_failure(fmt::format("{} must be at least {}", label, minimum));
    return {};
}

}  // namespace quillon_render::mesh3d
