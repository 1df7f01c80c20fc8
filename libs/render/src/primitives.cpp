/*
 * Generates the vertex and index lists of the primitive shapes a mesh definition can name.
 * build_primitive_mesh picks a generator by the type held in the definition and hands it an empty
 * Builder carrying the colour. A generator validates its parameters, reserves its exact counts,
 * emits vertices and triangles, and ends with finish. That order matters: the counts are checked
 * against the mesh budgets before the loops run, so an oversized request fails without generating
 * anything. Extrusions go to their own builder, and imports are refused here.
 */
#include "quillon_render/primitives.hpp"

#include "extrude.hpp"
#include "vec3_ops.hpp"

#include <quillon_base/math.hpp>
#include <quillon_base/overloaded.hpp>
#include <quillon_core/color.hpp>

#include <cstdint>
#include <unordered_map>

namespace quillon_render::mesh3d {
namespace {

using namespace defs::primitive;
using Result = quillon::Expected<MeshData, RenderError>;
using quillon::math::cos;
using quillon::math::sin;

// The lists of one generated mesh, reserved for its exact counts once they are known to
// pass the budgets.
struct Builder {
    Rgba srgb;
    std::vector<Vertex3d> vertices;
    std::vector<std::uint32_t> indices;

    // Call this before adding vertices. The counts arrive as MeshCount and are narrowed to size_t
    // after the check has passed; a wrong formula in a generator would weaken the budget check,
    // not just the reservation.
    quillon::Expected<void, RenderError> reserve(MeshCount vertex_count, MeshCount index_count) {
        if (auto within = check_mesh_counts(vertex_count, index_count); !within) return within;
        vertices.reserve(static_cast<std::size_t>(vertex_count));
        indices.reserve(static_cast<std::size_t>(index_count));
        return {};
    }
    // The index the next vertex will get; generators read it before emitting a part so that its
    // triangles can be numbered from there.
    std::uint32_t next() const { return static_cast<std::uint32_t>(vertices.size()); }
    void vertex(const Vec3& position, const Vec3& normal, const Vec2& uv) {
        vertices.push_back(Vertex3d::from_srgb(position, normal, srgb, uv));
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
    // Moves both lists out, so the builder is spent afterwards.
    Result finish() { return finish_mesh(std::move(vertices), std::move(indices)); }
};

// θ = 2π·i/n in f32.
float angle(std::uint32_t i, std::uint32_t n) { return TWO_PI * static_cast<float>(i) / static_cast<float>(n); }
float ratio(std::uint32_t i, std::uint32_t n) { return static_cast<float>(i) / static_cast<float>(n); }

// Carries the error of a failed check over to the mesh result type; it must not be given a
// successful check, which has no error to read.
Result fail(const quillon::Expected<void, RenderError>& check) { return quillon::unexpected(check.error()); }

Result cuboid(Builder& b, const Cuboid& c) {
    if (auto ok = check_positive("primitive size", {c.size[0], c.size[1], c.size[2]}); !ok) return fail(ok);
    // A corner is stored three times, once for each face meeting there, because the faces need
    // different normals: 6 × 4 = 24 vertices and 6 × 2 × 3 = 36 indices.
    if (auto ok = b.reserve(24, 36); !ok) return fail(ok);
    const float hx = c.size[0] / 2, hy = c.size[1] / 2, hz = c.size[2] / 2;
    struct Face {
        Vec3 normal;
        std::array<Vec3, 4> corners;
    };
    // Corners run counter-clockwise as seen from outside, matching the pipelines' front face. Keep
    // that order when editing, or back-face culling will remove the wrong side.
    const Face faces[] = {
        {{0, 0, 1}, {{{-hx, -hy, hz}, {hx, -hy, hz}, {hx, hy, hz}, {-hx, hy, hz}}}},
        {{0, 0, -1}, {{{hx, -hy, -hz}, {-hx, -hy, -hz}, {-hx, hy, -hz}, {hx, hy, -hz}}}},
        {{1, 0, 0}, {{{hx, -hy, hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {hx, hy, hz}}}},
        {{-1, 0, 0}, {{{-hx, -hy, -hz}, {-hx, -hy, hz}, {-hx, hy, hz}, {-hx, hy, -hz}}}},
        {{0, 1, 0}, {{{-hx, hy, hz}, {hx, hy, hz}, {hx, hy, -hz}, {-hx, hy, -hz}}}},
        {{0, -1, 0}, {{{hx, -hy, -hz}, {hx, -hy, hz}, {-hx, -hy, hz}, {-hx, -hy, -hz}}}},
    };
    for (const Face& face : faces) {
        const std::uint32_t n = b.next();
        for (const Vec3& corner : face.corners) b.vertex(corner, face.normal, {0, 0});
        b.triangle(n, n + 1, n + 2);
        b.triangle(n, n + 2, n + 3);
    }
    return b.finish();
}

Result plane(Builder& b, const defs::primitive::Plane& p) {
    if (auto ok = check_positive("primitive size", {p.size[0], p.size[1]}); !ok) return fail(ok);
    if (auto ok = b.reserve(4, 6); !ok) return fail(ok);
    const float hx = p.size[0] / 2, hz = p.size[1] / 2;
    b.vertex({-hx, 0, -hz}, {0, 1, 0}, {0, 0});
    b.vertex({-hx, 0, hz}, {0, 1, 0}, {0, 1});
    b.vertex({hx, 0, hz}, {0, 1, 0}, {1, 1});
    b.vertex({hx, 0, -hz}, {0, 1, 0}, {1, 0});
    // Fixed indices work because the plane is the first thing in the builder. Both triangles wind
    // so that their front faces +Y.
    b.triangle(0, 1, 2);
    b.triangle(0, 2, 3);
    return b.finish();
}

Result plane_subdivided(Builder& b, const PlaneSubdivided& p) {
    if (auto ok = check_positive("primitive size", {p.size[0], p.size[1]}); !ok) return fail(ok);
    const auto [cx, cz] = p.cells;
    if (auto ok = check_at_least("plane cells.x", cx, 1); !ok) return fail(ok);
    if (auto ok = check_at_least("plane cells.y", cz, 1); !ok) return fail(ok);
    // Neighbouring cells share vertices, so cells of 2 × 1 need 3 × 2 = 6 vertices and 12 indices.
    // Widening to MeshCount before the arithmetic keeps it out of 32 bits, where cx + 1 could wrap
    // to 0 and slip under the budget.
    if (auto ok = b.reserve((MeshCount(cx) + 1) * (MeshCount(cz) + 1), 6 * MeshCount(cx) * cz); !ok) return fail(ok);
    for (std::uint32_t j = 0; j <= cz; ++j) {
        const float v = ratio(j, cz);
        // Subtracting 0.5 centres the plane: with a size of 10, v = 0, 0.5 and 1 give z = −5, 0
        // and 5.
        const float z = (v - 0.5f) * p.size[1];
        for (std::uint32_t i = 0; i <= cx; ++i) {
            const float u = ratio(i, cx);
            b.vertex({(u - 0.5f) * p.size[0], 0, z}, {0, 1, 0}, {u, v});
        }
    }
    for (std::uint32_t j = 0; j < cz; ++j) {
        for (std::uint32_t i = 0; i < cx; ++i) {
            // a is the cell's corner at the lower x and z, and c lies one row further along z. In
            // a 2 × 1 plane, cell i = 1 has a = 1 and c = 4, giving triangles 1, 4, 2 and 2, 4, 5.
            const std::uint32_t a = j * (cx + 1) + i;
            const std::uint32_t c = a + cx + 1;
            b.triangle(a, c, a + 1);
            b.triangle(a + 1, c, c + 1);
        }
    }
    return b.finish();
}

Result grid(Builder& b, const Grid& g) {
    if (auto ok = check_positive("primitive size", {g.size[0], g.size[1]}); !ok) return fail(ok);
    if (auto ok = check_positive("grid line width", {g.line_width}); !ok) return fail(ok);
    if (auto ok = check_at_least("grid cells", g.cells, 1); !ok) return fail(ok);
    // Ten cells are bounded by eleven lines in each direction, so there are 22 quads, 88 vertices
    // and 132 indices.
    const MeshCount quads = 2 * (MeshCount(g.cells) + 1);
    if (auto ok = b.reserve(4 * quads, 6 * quads); !ok) return fail(ok);
    const float w = g.line_width / 2, hx = g.size[0] / 2, hz = g.size[1] / 2;
    const std::array<Vec2, 4> uvs{};
    for (std::uint32_t i = 0; i <= g.cells; ++i) {
        const float t = ratio(i, g.cells);
        const float x = t * g.size[0] - hx;
        // A line is a flat quad centred on its cell boundary, so the outermost ones reach half a
        // line width beyond the grid's size.
        push_quad(b.vertices, b.indices, {{{x - w, 0, -hz}, {x + w, 0, -hz}, {x + w, 0, hz}, {x - w, 0, hz}}},
                  {0, 1, 0}, b.srgb, uvs);
        const float z = t * g.size[1] - hz;
        push_quad(b.vertices, b.indices, {{{-hx, 0, z - w}, {hx, 0, z - w}, {hx, 0, z + w}, {-hx, 0, z + w}}},
                  {0, 1, 0}, b.srgb, uvs);
    }
    return b.finish();
}

// A disc of `n` segments at height `y` facing (0, ±1, 0): a centre and n + 1 rim vertices.
void disc(Builder& b, float radius, float y, float normal_y, std::uint32_t n, bool top) {
    const std::uint32_t c = b.next();
    // The centre maps to the middle of the texture and the rim to a circle of radius 0.5 around
    // it.
    b.vertex({0, y, 0}, {0, normal_y, 0}, {0.5f, 0.5f});
    for (std::uint32_t i = 0; i <= n; ++i) {
        const float theta = angle(i, n);
        const float ct = cos(theta), st = sin(theta);
        b.vertex({radius * ct, y, radius * st}, {0, normal_y, 0}, {0.5f + 0.5f * ct, 0.5f + 0.5f * st});
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t a = c + 1 + k;
        // The angle grows from +X towards +Z, which is clockwise seen from above, so the upward
        // disc swaps its rim vertices and the downward one keeps them in order.
        if (top) {
            b.triangle(c, a + 1, a);
        } else {
            b.triangle(c, a, a + 1);
        }
    }
}

Result cylinder(Builder& b, const Cylinder& c) {
    if (auto ok = check_positive("cylinder radius/height", {c.radius, c.height}); !ok) return fail(ok);
    if (auto ok = check_at_least("cylinder segments", c.segments, 3); !ok) return fail(ok);
    const MeshCount n = c.segments;
    const MeshCount caps = (defs::wants_top(c.caps) ? 1 : 0) + (defs::wants_bottom(c.caps) ? 1 : 0);
    // The wall takes two vertices at n + 1 angles and a cap takes n + 2. Three segments with both
    // caps need 8 + 10 = 18 vertices and 18 + 18 = 36 indices.
    if (auto ok = b.reserve(2 * (n + 1) + caps * (n + 2), 6 * n + caps * 3 * n); !ok) return fail(ok);
    const float h = c.height / 2;
    for (std::uint32_t i = 0; i <= c.segments; ++i) {
        const float theta = angle(i, c.segments);
        const float t = ratio(i, c.segments);
        const float ct = cos(theta), st = sin(theta);
        // Wall normals are purely radial, so shading runs smoothly around; the caps bring their
        // own rim vertices, which keeps the edge sharp. The column at i = n repeats the first
        // position with u = 1, so the texture doesn't run backwards across the last segment.
        b.vertex({c.radius * ct, -h, c.radius * st}, {ct, 0, st}, {t, 0});
        b.vertex({c.radius * ct, h, c.radius * st}, {ct, 0, st}, {t, 1});
    }
    for (std::uint32_t k = 0; k < c.segments; ++k) {
        // Even indices are bottom vertices and odd ones top: segment k uses 2k and 2k + 1 on one
        // side, 2k + 2 and 2k + 3 on the next.
        const std::uint32_t base = 2 * k;
        b.triangle(base, base + 1, base + 3);
        b.triangle(base, base + 3, base + 2);
    }
    if (defs::wants_top(c.caps)) disc(b, c.radius, h, 1, c.segments, true);
    if (defs::wants_bottom(c.caps)) disc(b, c.radius, -h, -1, c.segments, false);
    return b.finish();
}

Result cone(Builder& b, const Cone& c) {
    if (auto ok = check_positive("cone radius/height", {c.radius, c.height}); !ok) return fail(ok);
    if (auto ok = check_at_least("cone segments", c.segments, 3); !ok) return fail(ok);
    const MeshCount n = c.segments;
    // Wall and base together: 2(n + 1) + (n + 2) = 3n + 4 vertices, and 3n + 3n indices, as a wall
    // segment is a single triangle.
    if (auto ok = b.reserve(3 * n + 4, 6 * n); !ok) return fail(ok);
    const float slant = std::sqrt(c.height * c.height + c.radius * c.radius);
    for (std::uint32_t i = 0; i <= c.segments; ++i) {
        const float theta = angle(i, c.segments);
        const float t = ratio(i, c.segments);
        const float ct = cos(theta), st = sin(theta);
        // Perpendicular to the slanted side. Radius 3 and height 4 give a slant of 5, so the
        // normal at angle 0 is (0.8, 0.6, 0).
        const Vec3 normal{c.height * ct / slant, c.radius / slant, c.height * st / slant};
        b.vertex({c.radius * ct, 0, c.radius * st}, normal, {t, 0});
        // The apex is repeated per column because its normal and u differ by angle. The cone
        // stands on y = 0, unlike the cylinder, which is centred on the origin.
        b.vertex({0, c.height, 0}, normal, {t, 1});
    }
    for (std::uint32_t k = 0; k < c.segments; ++k) b.triangle(2 * k, 2 * k + 1, 2 * k + 2);
    disc(b, c.radius, 0, -1, c.segments, false);
    return b.finish();
}

Result prism(Builder& b, const Prism& p) {
    if (auto ok = check_positive("prism radius/height", {p.radius, p.height}); !ok) return fail(ok);
    if (auto ok = check_at_least("prism sides", p.sides, 3); !ok) return fail(ok);
    const MeshCount n = p.sides;
    if (auto ok = b.reserve(4 * n + 2 * (n + 1), 6 * n + 6 * n); !ok) return fail(ok);
    const float h = p.height / 2;
    // Holds one point per side with no closing duplicate; the loops below wrap with a modulo
    // instead.
    std::vector<Vec3> rim;
    rim.reserve(p.sides);
    for (std::uint32_t i = 0; i < p.sides; ++i) {
        const float theta = angle(i, p.sides);
        rim.push_back({p.radius * cos(theta), 0, p.radius * sin(theta)});
    }
    const std::array<Vec2, 4> uvs{};
    for (std::uint32_t i = 0; i < p.sides; ++i) {
        const Vec3& a = rim[i];
        const Vec3& c = rim[(i + 1) % p.sides];
        // Sides get their own four vertices for flat shading. The sum of two rim points of equal
        // radius points at the middle of their edge, which is the side's outward normal; with at
        // least 3 sides the two can't be opposite and cancel out.
        push_quad(b.vertices, b.indices, {{{a[0], -h, a[2]}, {c[0], -h, c[2]}, {c[0], h, c[2]}, {a[0], h, a[2]}}},
                  detail::normalize(detail::add(a, c)), b.srgb, uvs);
    }
    for (const float y : {h, -h}) {
        // The exact float comparison holds because y is a copy of h, not a recomputed value.
        const bool top = y == h;
        const float normal_y = top ? 1.0f : -1.0f;
        const std::uint32_t c = b.next();
        b.vertex({0, y, 0}, {0, normal_y, 0}, {0.5f, 0.5f});
        for (const Vec3& point : rim) {
            b.vertex({point[0], y, point[2]}, {0, normal_y, 0},
                     {0.5f + 0.5f * point[0] / p.radius, 0.5f + 0.5f * point[2] / p.radius});
        }
        for (std::uint32_t k = 0; k < p.sides; ++k) {
            const std::uint32_t a = c + 1 + k;
            const std::uint32_t next = c + 1 + (k + 1) % p.sides;
            if (top) {
                b.triangle(c, next, a);
            } else {
                b.triangle(c, a, next);
            }
        }
    }
    return b.finish();
}

Result uv_sphere(Builder& b, const UvSphere& s) {
    if (auto ok = check_positive("sphere radius", {s.radius}); !ok) return fail(ok);
    if (auto ok = check_at_least("sphere rings", s.rings, 2); !ok) return fail(ok);
    if (auto ok = check_at_least("sphere segments", s.segments, 3); !ok) return fail(ok);
    const MeshCount rings = s.rings, segments = s.segments;
    // The poles are single vertices and the rows between them have segments + 1 each. Two polar
    // fans of 3 × segments indices plus rings − 2 bands of 6 × segments add up to the index count.
    // With 4 rings and 8 segments that is 29 vertices and 144 indices.
    if (auto ok = b.reserve(2 + (rings - 1) * (segments + 1), 6 * segments * (rings - 1)); !ok) return fail(ok);
    b.vertex({0, s.radius, 0}, {0, 1, 0}, {0, 0});
    for (std::uint32_t k = 1; k < s.rings; ++k) {
        const float v = ratio(k, s.rings);
        // phi runs from the north pole down, so v = 0 is at the top. The loop leaves out k = 0 and
        // k = rings, where a whole row would collapse into a pole.
        const float phi = PI * v;
        const float cp = cos(phi), sp = sin(phi);
        for (std::uint32_t j = 0; j <= s.segments; ++j) {
            const float u = ratio(j, s.segments);
            const float theta = TWO_PI * u;
            const Vec3 normal{cos(theta) * sp, cp, sin(theta) * sp};
            b.vertex(detail::scale(normal, s.radius), normal, {u, v});
        }
    }
    const std::uint32_t south = b.next();
    b.vertex({0, -s.radius, 0}, {0, -1, 0}, {0, 1});
    const std::uint32_t row = s.segments + 1;
    for (std::uint32_t j = 0; j < s.segments; ++j) b.triangle(0, j + 2, j + 1);
    // Joins row k to row k + 1, counted from 0 at the first row below the pole. With 2 rings there
    // is a single row, and the body is skipped.
    for (std::uint32_t k = 0; k + 3 <= s.rings; ++k) {
        for (std::uint32_t j = 0; j < s.segments; ++j) {
            const std::uint32_t a = 1 + k * row + j;
            const std::uint32_t c = a + row;
            b.triangle(a, a + 1, c);
            b.triangle(a + 1, c + 1, c);
        }
    }
    // First vertex of the lowest row: with 4 rings and 8 segments, row = 9 and last = 1 + 2 × 9 =
    // 19, while south is 28.
    const std::uint32_t last = 1 + (s.rings - 2) * row;
    for (std::uint32_t j = 0; j < s.segments; ++j) b.triangle(south, last + j, last + j + 1);
    return b.finish();
}

Result icosphere(Builder& b, const Icosphere& s) {
    if (auto ok = check_positive("icosphere radius", {s.radius}); !ok) return fail(ok);
    if (s.subdivisions > 6)
        return quillon::unexpected(RenderError::message("icosphere subdivisions must be at most 6"));
    // A round of subdivision turns one triangle into four, hence 20 × 4^s. The limit check must
    // come first to keep the shift small; at 6 this is 81920 faces.
    const MeshCount faces = MeshCount(20) << (2 * s.subdivisions);
    // Euler's formula for a closed triangle mesh gives V = F / 2 + 2: 12 vertices for 20 faces, 42
    // for 80. It holds because triangles share their midpoints.
    if (auto ok = b.reserve(faces / 2 + 2, 3 * faces); !ok) return fail(ok);
    // About the golden ratio, which places the twelve points below at the corners of a regular
    // icosahedron.
    constexpr float t = 1.6180340051651f;
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(faces / 2 + 2));
    for (const Vec3& p :
         {Vec3{-1, t, 0}, Vec3{1, t, 0}, Vec3{-1, -t, 0}, Vec3{1, -t, 0}, Vec3{0, -1, t}, Vec3{0, 1, t},
          Vec3{0, -1, -t}, Vec3{0, 1, -t}, Vec3{t, 0, -1}, Vec3{t, 0, 1}, Vec3{-t, 0, -1}, Vec3{-t, 0, 1}}) {
        points.push_back(detail::normalize(p));
    }
    std::vector<std::uint32_t> triangles{0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                                         4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                                         6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    for (std::uint32_t round = 0; round < s.subdivisions; ++round) {
        std::unordered_map<std::uint64_t, std::uint32_t> midpoints;
        const auto midpoint = [&](std::uint32_t i, std::uint32_t j) {
            // Ordering the two indices gives an edge the same key from both of its triangles: (5,
            // 2) and (2, 5) both become 2 in the high half and 5 in the low. Without this,
            // midpoints would be duplicated and the reserved count exceeded.
            const std::uint64_t key = (std::uint64_t(std::min(i, j)) << 32) | std::max(i, j);
            // The size is read before the push, so it is the index the new midpoint is about to
            // get. Normalizing then lifts the midpoint onto the unit sphere.
            auto [it, fresh] = midpoints.try_emplace(key, static_cast<std::uint32_t>(points.size()));
            if (fresh) points.push_back(detail::normalize(detail::add(points[i], points[j])));
            return it->second;
        };
        std::vector<std::uint32_t> split;
        split.reserve(triangles.size() * 4);
        for (std::size_t f = 0; f < triangles.size(); f += 3) {
            const std::uint32_t a = triangles[f], c = triangles[f + 1], d = triangles[f + 2];
            const std::uint32_t ab = midpoint(a, c), bc = midpoint(c, d), ca = midpoint(d, a);
            // Three corner triangles and the middle one, in the parent's winding, so outward faces
            // stay outward.
            split.insert(split.end(), {a, ab, ca, c, bc, ab, d, ca, bc, ab, bc, ca});
        }
        triangles = std::move(split);
    }
    for (const Vec3& p : points) {
        const Vec3 normal = detail::normalize(p);
        b.vertex(detail::scale(normal, s.radius), normal, {0, 0});
    }
    // Vertices were emitted in the order of points, so the indices can be taken over as they are.
    b.indices = std::move(triangles);
    return b.finish();
}

Result torus(Builder& b, const Torus& t) {
    if (auto ok = check_positive("torus radii", {t.major, t.minor}); !ok) return fail(ok);
    if (auto ok = check_at_least("torus major segments", t.major_segments, 3); !ok) return fail(ok);
    if (auto ok = check_at_least("torus minor segments", t.minor_segments, 3); !ok) return fail(ok);
    const MeshCount big = t.major_segments, small = t.minor_segments;
    // Both directions repeat their first column at the end for the texture seam, so 3 × 3 segments
    // need 16 vertices and 54 indices.
    if (auto ok = b.reserve((big + 1) * (small + 1), 6 * big * small); !ok) return fail(ok);
    for (std::uint32_t i = 0; i <= t.major_segments; ++i) {
        const float u = ratio(i, t.major_segments);
        const float theta = TWO_PI * u;
        const float ct = cos(theta), st = sin(theta);
        for (std::uint32_t j = 0; j <= t.minor_segments; ++j) {
            const float v = ratio(j, t.minor_segments);
            const float phi = TWO_PI * v;
            // Distance from the Y axis: radii 2 and 0.5 give 2.5 on the outer side, where phi = 0,
            // and 1.5 on the inner side, where phi = π.
            const float ring = t.major + t.minor * cos(phi);
            const Vec3 position{ring * ct, t.minor * sin(phi), ring * st};
            // The subtracted point is the centre of the tube at this angle, so the normal points
            // out of the tube rather than away from the origin.
            const Vec3 normal = detail::normalize(detail::sub(position, {t.major * ct, 0, t.major * st}));
            b.vertex(position, normal, {u, v});
        }
    }
    const std::uint32_t row = t.minor_segments + 1;
    for (std::uint32_t i = 0; i < t.major_segments; ++i) {
        for (std::uint32_t j = 0; j < t.minor_segments; ++j) {
            const std::uint32_t a = i * row + j;
            const std::uint32_t c = a + row;
            b.triangle(a, a + 1, c);
            b.triangle(a + 1, c + 1, c);
        }
    }
    return b.finish();
}

}  // namespace

quillon::Expected<MeshData, RenderError> build_primitive_mesh(const defs::Mesh3dDef& def) {
    // The definition's colour is linear while Vertex3d::from_srgb takes sRGB, so it is converted
    // once here for the whole mesh. The extrusion branch gets the linear colour instead.
    Builder b{quillon_core::color::linear_to_srgb_color(def.color), {}, {}};
    // The visitor needs a branch for each source type, and the branches must agree on the return
    // type, so a new primitive won't compile until it is handled here.
    return std::visit(quillon::Overloaded{
                          [&](const Cuboid& c) { return cuboid(b, c); },
                          [&](const defs::primitive::Plane& p) { return plane(b, p); },
                          [&](const PlaneSubdivided& p) { return plane_subdivided(b, p); },
                          [&](const Grid& g) { return grid(b, g); },
                          [&](const Cylinder& c) { return cylinder(b, c); },
                          [&](const Cone& c) { return cone(b, c); },
                          [&](const Prism& p) { return prism(b, p); },
                          [&](const UvSphere& s) { return uv_sphere(b, s); },
                          [&](const Icosphere& s) { return icosphere(b, s); },
                          [&](const Torus& t) { return torus(b, t); },
                          [&](const Extrude& e) { return build_extrude_mesh(e, def.color); },
                          [&](const Import&) -> Result {
                              return quillon::unexpected(RenderError::message(
                                  "Primitive3d::Import is built by RenderAssets (it needs the VFS)"));
                          },
                      },
                      def.source);
}

}  // namespace quillon_render::mesh3d
