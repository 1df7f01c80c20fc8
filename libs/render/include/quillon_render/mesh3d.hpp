#pragma once
// CPU meshes of the 3D side: the vertex of the mesh and shadow pipelines, the owned mesh
// lists, the budgets and checks every mesh passes, and the face builders the procedural
// generators share.
//
//     std::vector<Vertex3d> vertices;
//     std::vector<std::uint32_t> indices;
//     push_quad(vertices, indices, corners, {0, 1, 0}, srgb, uvs);
//     auto mesh = finish_mesh(std::move(vertices), std::move(indices));   // validate_mesh
//
// Conventions: right-handed, Y up; a front face is wound counter-clockwise seen from the
// side its normal points to. Vertex colours are linear.

#include "quillon_render/error.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace quillon_render::mesh3d {

/// An RGBA colour of four f32.
using Rgba = std::array<float, 4>;
/// A texture coordinate.
using Vec2 = std::array<float, 2>;

/// Most vertices of one mesh.
inline constexpr std::uint32_t MAX_MESH_VERTICES = 65536;
/// Most indices of one mesh (65536 × 3).
inline constexpr std::uint32_t MAX_MESH_INDICES = 196608;

/// The vertex of the mesh and shadow pipelines: 48 bytes, tightly packed in this order
/// (the GPU vertex buffer layout, shader locations 0 to 3).
struct Vertex3d {
    Vec3 position{0.0f, 0.0f, 0.0f};
    /// Unit normal.
    Vec3 normal{0.0f, 0.0f, 0.0f};
    /// Linear RGBA.
    Rgba color{0.0f, 0.0f, 0.0f, 0.0f};
    Vec2 uv{0.0f, 0.0f};

    /// A vertex whose colour is given in sRGB and stored linear (`srgb_to_linear`).
    static Vertex3d from_srgb(const Vec3& position, const Vec3& normal, const Rgba& srgb, const Vec2& uv);

    friend bool operator==(const Vertex3d&, const Vertex3d&) = default;
};
static_assert(sizeof(Vertex3d) == 48, "Vertex3d is the 48-byte GPU vertex");

/// A triangle list that owns its lists; moved, never shared.
struct MeshData {
    std::vector<Vertex3d> vertices{};
    /// Three per triangle.
    std::vector<std::uint32_t> indices{};
    friend bool operator==(const MeshData&, const MeshData&) = default;
};

/// Red, green and blue from sRGB to linear light in double precision (c ≤ 0.04045 gives
/// c / 12.92, else ((c + 0.055) / 1.055)^2.4), rounded to f32; alpha copied.
Rgba srgb_to_linear(const Rgba& srgb);

/// The checks of every mesh, first failure wins: "mesh needs {} vertices, over the {}
/// budget", "mesh needs {} indices, over the {} budget", "mesh indices must form whole
/// triangles (multiple of 3)", "non-finite mesh vertex attribute", "mesh index out of bounds".
quillon::Expected<void, RenderError> validate_mesh(std::span<const Vertex3d> vertices,
                                                   std::span<const std::uint32_t> indices);

/// A vertex or index count computed from parameters, wide enough never to wrap.
using MeshCount = unsigned __int128;

/// The budget part of `validate_mesh` for counts not yet generated: the first two messages.
quillon::Expected<void, RenderError> check_mesh_counts(MeshCount vertices, MeshCount indices);

/// `validate_mesh`, then the two lists as one mesh (both dropped on failure).
quillon::Expected<MeshData, RenderError> finish_mesh(std::vector<Vertex3d> vertices,
                                                     std::vector<std::uint32_t> indices);

/// Appends `run` to `vertices`.
void append_vertices(std::vector<Vertex3d>& vertices, std::span<const Vertex3d> run);
/// Appends each index of `run` increased by `base`.
void extend_indices_offset(std::vector<std::uint32_t>& indices, std::span<const std::uint32_t> run, std::uint32_t base);
/// Appends 0, 1, …, count − 1.
void push_sequential_indices(std::vector<std::uint32_t>& indices, std::uint32_t count);

/// Four vertices (corner j with uv j, the normal and the colour) and two triangles wound
/// to face `normal`: (n, n+1, n+2), (n, n+2, n+3) when (c1 − c0) × (c2 − c0) · normal ≥ 0,
/// else (n, n+2, n+1), (n, n+3, n+2).
void push_quad(std::vector<Vertex3d>& vertices, std::vector<std::uint32_t>& indices, const std::array<Vec3, 4>& corners,
               const Vec3& normal, const Rgba& srgb, const std::array<Vec2, 4>& uvs);

/// Three vertices with the face normal normalize((p1 − p0) × (p2 − p0)), negated (and the
/// triangle wound the other way) when it points against `reference`; uv = (x, z).
void push_triangle(std::vector<Vertex3d>& vertices, std::vector<std::uint32_t>& indices, const Vec3& p0, const Vec3& p1,
                   const Vec3& p2, const Vec3& reference, const Rgba& srgb);

/// Every value finite and greater than zero, else "{} must be finite and positive".
quillon::Expected<void, RenderError> check_positive(std::string_view label, std::initializer_list<float> values);
/// `value` ≥ `minimum`, else "{} must be at least {}".
quillon::Expected<void, RenderError> check_at_least(std::string_view label, std::uint32_t value, std::uint32_t minimum);

}  // namespace quillon_render::mesh3d
