/*
 * Builds a mesh from a footprint of rings extruded along y: walls, optional caps, and an optional
 * flat, gabled or hipped roof. Ring 0 is the outline and later rings are holes; ring coordinates
 * map to x and z. build_extrude_mesh checks the size budget, validates the rings, emits walls and
 * caps, then builds the roof separately and appends it. Validation must come first, because the
 * helpers divide by edge lengths and index rings without checking. Points are narrowed to f32 for
 * geometry, while areas, midpoints and the convexity test use f64.
 */
#include "extrude.hpp"

#include "vec3_ops.hpp"

#include <quillon_core/color.hpp>
#include <quillon_tess/fill.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace quillon_render::mesh3d {
namespace {

using defs::Point2;
using defs::Ring;

// The first `ring_point_count` points of a ring, as f32.
std::vector<Vec2> ring_points_f32(const Ring& ring) {
    const std::size_t n = ring_point_count(ring);
    std::vector<Vec2> points(n);
    for (std::size_t i = 0; i < n; ++i) points[i] = {static_cast<float>(ring[i][0]), static_cast<float>(ring[i][1])};
    return points;
}

// Which side of the line a → b the point p lies on: +1, −1, or 0 on it.
int side(const Vec2& a, const Vec2& b, const Vec2& p) {
    const float left = (b[0] - a[0]) * (p[1] - a[1]);
    const float right = (b[1] - a[1]) * (p[0] - a[0]);
    return left > right ? 1 : (left < right ? -1 : 0);
}

// True only for a proper crossing, where each segment separates the other's ends. Touching or
// collinear segments give a side of 0 and don't count. The diagonals (0,0)-(2,2) and (0,2)-(2,0)
// give -1 for both products, so they cross.
bool segments_cross(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
    return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

// The shoelace area of the ring's points, in f64.
double ring_area(const Ring& ring) {
    const std::size_t n = ring_point_count(ring);
    // The sign carries the ring's orientation, which callers use to pick outward normals. The
    // square (0,0), (1,0), (1,1), (0,1) sums to 2 and yields +1; listed backwards it yields -1.
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p = ring[i];
        const Point2& q = ring[(i + 1) % n];
        sum += p[0] * q[1] - p[1] * q[0];
    }
    return 0.5 * sum;
}

// The outward normal of the edge a → b of a ring of orientation s (unit, in the ground plane).
Vec3 edge_normal(const Vec2& a, const Vec2& b, float s) {
    // For a ring of positive area, the edge (0,0) to (1,0) yields (0, 0, -1), away from the
    // interior at positive z. The length must not be zero, which validate_extrude_rings ensures by
    // rejecting equal neighbours.
    const float dx = b[0] - a[0], dz = b[1] - a[1];
    const float len = std::sqrt(dx * dx + dz * dz);
    return {dz * s / len, 0.0f, -dx * s / len};
}

// Receives the tessellator's output and stores it in a CapMesh owned by the caller, which must
// outlive the builder. Vertices get their position in the list as index, and an abort empties both
// lists so no partial cap remains.
class CapBuilder final : public quillon_tess::FillGeometryBuilder {
public:
    explicit CapBuilder(CapMesh& cap) : cap_(cap) {}
    void begin_geometry() override {}
    void end_geometry() override {}
    void abort_geometry() override {
        cap_.points.clear();
        cap_.indices.clear();
    }
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
        cap_.indices.insert(cap_.indices.end(), {a, b, c});
    }
    quillon::Expected<std::uint32_t, quillon_tess::TessError> add_fill_vertex(quillon_tess::Point p) override {
        // The new vertex's index equals the current size, so an index of exactly MAX_VERTEX_INDEX
        // is still accepted.
        if (cap_.points.size() > quillon_tess::MAX_VERTEX_INDEX)
            return quillon::unexpected(quillon_tess::too_many_vertices());
        cap_.points.push_back({p.x, p.y});
        return static_cast<std::uint32_t>(cap_.points.size() - 1);
    }

private:
    CapMesh& cap_;
};

// The ridge point of the gable edge `k` of a four-point outline: its midpoint (averaged in
// f64) at height `y`.
Vec3 ridge_point(std::span<const Point2> outline, std::size_t k, float y) {
    const Point2& a = outline[k];
    const Point2& b = outline[(k + 1) % 4];
    return {static_cast<float>((a[0] + b[0]) / 2), y, static_cast<float>((a[1] + b[1]) / 2)};
}

// Needs a convex outline of exactly four points. Two opposite edges become vertical gable
// triangles, and the other two carry sloping quads that meet along the ridge.
void gabled_roof(std::vector<Vertex3d>& vertices, std::vector<std::uint32_t>& indices, const Ring& ring, float eave,
                 float height, const Rgba& srgb) {
    // Takes four points even when the ring repeats its first point as a fifth.
    const std::span<const Point2> outline(ring.data(), 4);
    const std::vector<Vec2> p = ring_points_f32(ring);
    const auto dist = [&](std::size_t i, std::size_t j) {
        const float dx = p[j][0] - p[i][0], dz = p[j][1] - p[i][1];
        return std::sqrt(dx * dx + dz * dz);
    };
    const float a = dist(0, 1) + dist(2, 3);
    const float b = dist(1, 2) + dist(3, 0);
    // Gables go on the shorter pair of opposite edges, so the ridge runs the long way. With edges
    // 4, 10, 4, 10, a is 8 and b is 20, giving gables 0 and 2 and eaves 1 and 3. A tie picks edge
    // 0.
    const std::size_t first_gable = b >= a ? 0 : 1;
    const std::size_t gables[2] = {first_gable, first_gable + 2};
    const std::size_t eaves[2] = {1 - first_gable, 3 - first_gable};
    const float s = ring_area(ring) >= 0.0 ? 1.0f : -1.0f;
    const float ridge_y = eave + height;
    const auto at_eave = [&](std::size_t i) { return Vec3{p[i][0], eave, p[i][1]}; };
    for (const std::size_t g : gables) {
        const std::size_t h = (g + 1) % 4;
        push_triangle(vertices, indices, at_eave(g), at_eave(h), ridge_point(outline, g, ridge_y),
                      edge_normal(p[g], p[h], s), srgb);
    }
    // The ridge point next to corner i: that of the gable edge holding it (compared exactly).
    const auto ridge_at = [&](std::size_t i) {
        // Corners 0 to 3 are split between the two gable edges, so one of them matches; the return
        // after the loop is a fallback.
        for (const std::size_t g : gables) {
            if (outline[g] == outline[i] || outline[(g + 1) % 4] == outline[i]) return ridge_point(outline, g, ridge_y);
        }
        return ridge_point(outline, gables[0], ridge_y);
    };
    for (const std::size_t e : eaves) {
        const std::size_t f = (e + 1) % 4;
        const Vec3 a0 = at_eave(e), b0 = at_eave(f);
        const Vec3 ra = ridge_at(e), rb = ridge_at(f);
        Vec3 normal = detail::normalize(detail::cross(detail::sub(b0, a0), detail::sub(ra, a0)));
        // The cross product's direction depends on the ring's orientation, so it is compared with
        // the outward edge normal and flipped if it points inwards.
        if (detail::dot(normal, edge_normal(p[e], p[f], s)) < 0.0f) normal = detail::scale(normal, -1.0f);
        push_quad(vertices, indices, {{a0, b0, rb, ra}}, normal, srgb, {});
    }
}

// Joins every edge to one apex above the mean of the outline's points. The mean of a convex
// outline's corners lies inside it, which is why the caller tests convexity first.
void hipped_roof(std::vector<Vertex3d>& vertices, std::vector<std::uint32_t>& indices, const Ring& ring, float eave,
                 float height, const Rgba& srgb) {
    const std::vector<Vec2> p = ring_points_f32(ring);
    const std::size_t n = p.size();
    Vec2 c{0.0f, 0.0f};
    for (const Vec2& q : p) c = {c[0] + q[0], c[1] + q[1]};
    c = {c[0] / static_cast<float>(n), c[1] / static_cast<float>(n)};
    const Vec3 apex{c[0], eave + height, c[1]};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = p[i];
        const Vec2& b = p[(i + 1) % n];
        const Vec2 m{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
        // The normal leans from the centre towards the edge's midpoint with an upward part of 1,
        // and is passed on without being normalised.
        push_triangle(vertices, indices, {a[0], eave, a[1]}, {b[0], eave, b[1]}, apex, {m[0] - c[0], 1.0f, m[1] - c[1]},
                      srgb);
    }
}

}  // namespace

std::size_t ring_point_count(const Ring& ring) {
    // Only one closing duplicate is dropped: A, B, C, A counts as 3, the same as A, B, C. The
    // comparison is exact.
    if (ring.size() >= 2 && ring.front() == ring.back()) return ring.size() - 1;
    return ring.size();
}

// A negative height is valid and extrudes downwards. Each ring is tested against itself only, not
// against the other rings, and the pairwise edge test makes the cost quadratic in its points.
quillon::Expected<void, RenderError> validate_extrude_rings(std::span<const Ring> rings, float height, float base_y) {
    if (height == 0.0f || !std::isfinite(height)) return render_failure("extrude height must be finite and non-zero");
    if (!std::isfinite(base_y)) return render_failure("extrude base must be finite");
    if (rings.empty()) return render_failure("extrude needs at least an outer ring");
    for (std::size_t k = 0; k < rings.size(); ++k) {
        const Ring& ring = rings[k];
        const std::size_t n = ring_point_count(ring);
        if (ring.size() < 2 || n < 3) return render_failure(fmt::format("extrude ring {} needs at least 3 points", k));
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(ring[i][0]) || !std::isfinite(ring[i][1])) {
                return render_failure(fmt::format("extrude ring {} has a non-finite point", k));
            }
        }
        // Edges are tested on the f32 points the mesh will use, since two different f64 points can
        // narrow to the same one and leave an edge of zero length.
        const std::vector<Vec2> p = ring_points_f32(ring);
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2& a = p[j];
            const Vec2& b = p[(j + 1) % n];
            if (a == b) return render_failure(fmt::format("extrude ring has a degenerate edge at {}", j));
            if (j + 1 >= n) continue;
            // Starts two edges ahead because neighbours share a corner; edges 0 and n - 1 are
            // neighbours too, hence the skip. For four points this leaves the pairs 0/2 and 1/3.
            for (std::size_t m = j + 2; m < n; ++m) {
                if (j == 0 && m == n - 1) continue;
                if (segments_cross(a, b, p[m], p[(m + 1) % n])) {
                    return render_failure(fmt::format("extrude ring self-intersects at edges {}/{}", j, m));
                }
            }
        }
    }
    return {};
}

quillon::Expected<CapMesh, RenderError> tessellate_cap(std::span<const Ring> rings) {
    quillon_tess::Path path;
    for (const Ring& ring : rings) {
        const std::vector<Vec2> points = ring_points_f32(ring);
        if (points.empty()) continue;
        path.begin({points[0][0], points[0][1]});
        for (std::size_t i = 1; i < points.size(); ++i) path.line_to({points[i][0], points[i][1]});
        path.end(true);
    }
    CapMesh cap;
    CapBuilder builder(cap);
    // The even-odd rule cuts holes out by nesting, so hole rings may run in either direction.
    if (auto filled = quillon_tess::fill(path, {.rule = quillon_tess::FillRule::EvenOdd}, builder); !filled) {
        return render_failure(fmt::format("extrude cap tessellation failed: {}", filled.error().message));
    }
    return cap;
}

// Appends one copy of the cap at height y, facing up for sign +1 and down for -1. Top and bottom
// need separate vertices because their normals differ. The plan position doubles as the texture
// coordinate.
void emit_cap(std::vector<Vertex3d>& vertices, std::vector<std::uint32_t>& indices, const CapMesh& cap,
              const Rgba& srgb, float y, float sign) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    for (const Vec2& p : cap.points) vertices.push_back(Vertex3d::from_srgb({p[0], y, p[1]}, {0, sign, 0}, srgb, p));
    for (std::size_t t = 0; t + 2 < cap.indices.size(); t += 3) {
        const std::uint32_t i0 = cap.indices[t], i1 = cap.indices[t + 1], i2 = cap.indices[t + 2];
        const Vec2& p0 = cap.points[i0];
        const Vec2& p1 = cap.points[i1];
        const Vec2& p2 = cap.points[i2];
        // This is the y component of the triangle's cross product, so its sign tells which way the
        // winding faces. For (0,0), (1,0), (0,1) it is -1; with sign +1 the last two indices are
        // swapped to face upwards.
        const float e = (p2[0] - p0[0]) * (p1[1] - p0[1]) - (p2[1] - p0[1]) * (p1[0] - p0[0]);
        if (e * sign < 0.0f) {
            indices.insert(indices.end(), {base + i0, base + i2, base + i1});
        } else {
            indices.insert(indices.end(), {base + i0, base + i1, base + i2});
        }
    }
}

// Compares the turn direction at each corner with the first real turn. Either orientation passes,
// since only a change of direction is refused, and nearly straight corners are ignored so extra
// points along an edge do no harm.
quillon::Expected<void, RenderError> check_convex_outline(std::span<const Point2> points, std::string_view label) {
    constexpr double STRAIGHT = 1.1920928955078125e-7;
    const std::size_t n = points.size();
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p0 = points[i];
        const Point2& p1 = points[(i + 1) % n];
        const Point2& p2 = points[(i + 2) % n];
        // Positive for a left turn: (0,0), (1,0), (1,1) gives 1. The corner judged is p1, which is
        // why the message reports i + 1.
        const double c = (p2[1] - p1[1]) * (p1[0] - p0[0]) - (p1[1] - p0[1]) * (p2[0] - p1[0]);
        if (std::abs(c) <= STRAIGHT) continue;
        const int turn = c > 0 ? 1 : -1;
        if (sign == 0) {
            sign = turn;
        } else if (turn != sign) {
            return render_failure(
                fmt::format("{} roofs need a convex outline (non-convex vertex at {})", label, (i + 1) % n));
        }
    }
    return {};
}

quillon::Expected<MeshData, RenderError> build_extrude_mesh(const defs::primitive::Extrude& extrude,
                                                            const Rgba& color) {
    const std::span<const Ring> rings(extrude.rings);
    // Four wall vertices per edge: a footprint that could never fit the mesh budget is refused
    // before the quadratic self-intersection test runs over it.
    std::uint64_t edges = 0;
    for (const Ring& ring : rings) edges += ring_point_count(ring);
    if (auto counts = check_mesh_counts(MeshCount(4) * edges, MeshCount(6) * edges); !counts)
        return quillon::unexpected(counts.error());
    if (auto valid = validate_extrude_rings(rings, extrude.height, extrude.base_y); !valid) {
        return quillon::unexpected(std::move(valid).error());
    }
    // Sorting the two heights keeps walls upright for either sign. Base 1 with height 3 spans 1 to
    // 4 with the eave at 4; height -2 spans -1 to 1 with the eave at 1, so the roof sits on the
    // upper end.
    const float y_low = std::min(extrude.base_y, extrude.base_y + extrude.height);
    const float y_high = std::max(extrude.base_y, extrude.base_y + extrude.height);
    const float eave = extrude.base_y + std::max(extrude.height, 0.0f);
    const Rgba wall_srgb = quillon_core::color::linear_to_srgb_color(color);
    const Rgba roof_srgb = quillon_core::color::linear_to_srgb_color(extrude.roof_color.value_or(color));

    std::vector<Vertex3d> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(4 * edges);
    indices.reserve(6 * edges);
    for (std::size_t k = 0; k < rings.size(); ++k) {
        float s = ring_area(rings[k]) >= 0.0 ? 1.0f : -1.0f;
        // A hole's walls must face into the opening, away from the solid, so the sign is reversed
        // for every ring after the first.
        if (k >= 1) s = -s;
        const std::vector<Vec2> p = ring_points_f32(rings[k]);
        float u = 0.0f;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Vec2& a = p[i];
            const Vec2& b = p[(i + 1) % p.size()];
            const float dx = b[0] - a[0], dz = b[1] - a[1];
            const float len = std::sqrt(dx * dx + dz * dz);
            push_quad(vertices, indices,
                      {{{a[0], y_low, a[1]}, {b[0], y_low, b[1]}, {b[0], y_high, b[1]}, {a[0], y_high, a[1]}}},
                      edge_normal(a, b, s), wall_srgb, {{{u, 0}, {u + len, 0}, {u + len, 1}, {u, 1}}});
            // u accumulates the distance along the ring, so a texture continues around corners:
            // edges of 4 and 10 cover 0 to 4 and 4 to 14. v runs from 0 at the bottom to 1 at the
            // top.
            u += len;
        }
    }

    const bool flat_roof = extrude.roof && std::holds_alternative<defs::RoofFlat>(*extrude.roof);
    defs::Caps caps = extrude.caps;
    // The flat roof is itself a cap at the eave, the same height as the top cap, so emitting both
    // would put two surfaces in one place. None stays None.
    if (flat_roof && caps != defs::Caps::None) caps = defs::Caps::Bottom;
    std::optional<CapMesh> cap;
    // One tessellation serves the caps and the flat roof. This condition must cover each use of
    // *cap below, or an empty optional would be dereferenced.
    if (caps != defs::Caps::None || flat_roof) {
        auto tessellated = tessellate_cap(rings);
        if (!tessellated) return quillon::unexpected(std::move(tessellated).error());
        cap = std::move(tessellated).value();
    }
    if (defs::wants_top(caps)) emit_cap(vertices, indices, *cap, roof_srgb, y_high, 1.0f);
    if (defs::wants_bottom(caps)) emit_cap(vertices, indices, *cap, roof_srgb, y_low, -1.0f);
    auto walls = finish_mesh(std::move(vertices), std::move(indices));
    // Returns both a failed mesh and a finished one without a roof; past this point a roof is
    // present.
    if (!walls || !extrude.roof) return walls;

    std::vector<Vertex3d> roof_vertices;
    std::vector<std::uint32_t> roof_indices;
    if (flat_roof) {
        emit_cap(roof_vertices, roof_indices, *cap, roof_srgb, eave, 1.0f);
    } else if (const auto* gabled = std::get_if<defs::RoofGabled>(&*extrude.roof)) {
        // Written as a negated conjunction so that NaN is refused along with zero, negative and
        // infinite heights.
        if (!(std::isfinite(gabled->height) && gabled->height > 0.0f)) {
            return render_failure("gabled roof height must be finite and positive");
        }
        if (rings.size() > 1) return render_failure("gabled roofs do not support holes");
        if (ring_point_count(rings[0]) != 4) return render_failure("gabled roofs need a 4-point outline");
        if (auto convex = check_convex_outline(std::span(rings[0].data(), 4), "gabled"); !convex) {
            return quillon::unexpected(std::move(convex).error());
        }
        gabled_roof(roof_vertices, roof_indices, rings[0], eave, gabled->height, roof_srgb);
    } else {
        // The remaining alternative is taken to be RoofHipped; std::get throws if the variant ever
        // holds another type.
        const auto& hipped = std::get<defs::RoofHipped>(*extrude.roof);
        if (!(std::isfinite(hipped.height) && hipped.height > 0.0f)) {
            return render_failure("hipped roof height must be finite and positive");
        }
        if (rings.size() > 1) return render_failure("hipped roofs do not support holes");
        if (auto convex = check_convex_outline(std::span(rings[0].data(), ring_point_count(rings[0])), "hipped");
            !convex) {
            return quillon::unexpected(std::move(convex).error());
        }
        hipped_roof(roof_vertices, roof_indices, rings[0], eave, hipped.height, roof_srgb);
    }
    auto roof = finish_mesh(std::move(roof_vertices), std::move(roof_indices));
    if (!roof) return roof;
    MeshData mesh = std::move(walls).value();
    // Must precede the cast below, which would otherwise truncate and point the roof's indices at
    // wall vertices.
    if (mesh.vertices.size() > std::numeric_limits<std::uint32_t>::max()) {
        return render_failure("extrude overflows the vertex budget");
    }
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    append_vertices(mesh.vertices, roof->vertices);
    // Roof indices count from 0 in their own buffer, so each is shifted by the number of wall and
    // cap vertices.
    extend_indices_offset(mesh.indices, roof->indices, base);
    // The two halves were finished separately, so the joined buffers are checked once more as a
    // whole.
    if (auto valid = validate_mesh(mesh.vertices, mesh.indices); !valid) {
        return quillon::unexpected(std::move(valid).error());
    }
    return mesh;
}

}  // namespace quillon_render::mesh3d
