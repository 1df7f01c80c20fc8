/*
 * Paints a stack of vector shapes into a straight-alpha RGBA8 image on the CPU and registers it in
 * the atlas. Registration validates the definition, compares its size with the atlas limit,
 * paints, then hands the pixels over; painting itself repeats none of those checks. For each
 * sample point, a signed distance per layer decides between stroke, fill and nothing, and the
 * chosen colours are blended bottom to top in premultiplied form. The same distance function is
 * usable on its own for other geometry tests.
 */
#include "proctex.hpp"

#include "factory_support.hpp"

#include "quillon_render/shapes.hpp"

#include <quillon_base/overloaded.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_render::proctex {
namespace {

using shapes::Point;

// Projects the point onto the line through a and b, then clamps t so that points beyond an end
// measure to that end. From (0, 0) to (10, 0), the point (13, 4) gives t = 1.3, clamped to 1, and
// a distance of 5. When both ends coincide, t stays 0, which avoids a division by zero and
// measures to a.
double segment_distance(double px, double py, const Point& a, const Point& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 > 0.0) t = std::clamp(((px - a[0]) * dx + (py - a[1]) * dy) / len2, 0.0, 1.0);
    return std::hypot(px - (a[0] + t * dx), py - (a[1] + t * dy));
}

// The stroke is tested first, so it covers the fill on the inner half of its band: width 2 claims
// every d from -1 to 1. `paints` tells a layer that misses the sample from one that paints a fully
// transparent colour.
std::array<double, 4> paint_at(const shapes::ShapePart& part, double d, double x, double y, bool& paints) {
    paints = true;
    if (part.stroke && 2.0 * std::abs(d) <= part.stroke->width) {
        const shapes::Color& c = part.stroke->color;
        return {std::clamp(double(c[0]), 0.0, 1.0), std::clamp(double(c[1]), 0.0, 1.0),
                std::clamp(double(c[2]), 0.0, 1.0), std::clamp(double(c[3]), 0.0, 1.0)};
    }
    if (d <= 0.0 && part.fill) return shapes::fill_color_at(*part.fill, part.shape, x, y);
    paints = false;
    return {};
}

// Rounds to nearest instead of truncating, so 0.5 becomes 127.5 and then 128.
std::uint8_t to_byte(double v) {
    const double scaled = std::round(std::clamp(v, 0.0, 1.0) * 255.0);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

double signed_distance(const shapes::ShapeGeom& geom, double px, double py) {
    return std::visit(
        quillon::Overloaded{
            [&](const shapes::RectGeom& r) {
                // qx and qy are the distances past the nearest vertical and horizontal side,
                // negative between the sides. The first term measures outside points, corners
                // included; the second gives the depth inside. For a 64 × 64 rectangle at the
                // origin, (70, 32) gives 6 and the centre gives -32.
                const double qx = std::abs(px - (r.x + r.width / 2)) - r.width / 2;
                const double qy = std::abs(py - (r.y + r.height / 2)) - r.height / 2;
                return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
            },
            [&](const shapes::CircleGeom& c) { return std::hypot(px - c.center[0], py - c.center[1]) - c.radius; },
            [&](const shapes::RingGeom& r) {
                const double dist = std::hypot(px - r.center[0], py - r.center[1]);
                // The hole counts as outside. With inner 5 and outer 10, a distance of 7 from the
                // centre gives max(-2, -3) = -2, and 3 gives max(2, -7) = 2.
                return std::max(r.inner - dist, dist - r.outer);
            },
            [&](const shapes::EllipseGeom& e) {
                const double nx = (px - e.center[0]) / e.radii[0];
                const double ny = (py - e.center[1]) / e.radii[1];
                // Measured in units of the radii and scaled back by the smaller one: the sign and
                // the zero on the outline hold, while other values are an estimate. Both radii
                // must be non-zero.
                return (std::sqrt(nx * nx + ny * ny) - 1.0) * std::min(e.radii[0], e.radii[1]);
            },
            [&](const shapes::PolygonGeom& p) {
                double best = INFINITY;
                bool inside = false;
                const std::size_t n = p.points.size();
                for (std::size_t i = 0; i < n; ++i) {
                    const Point& a = p.points[i];
                    // The modulo closes the outline by joining the last point to the first.
                    const Point& b = p.points[(i + 1) % n];
                    best = std::min(best, segment_distance(px, py, a, b));
                    // Crossings of the horizontal line through p to the right of p.
                    if ((a[1] > py) != (b[1] > py)) {
                        // The one-sided test above skips horizontal edges, so this divisor is
                        // never zero, and it counts a vertex shared by a rising pair of edges
                        // once.
                        const double x = a[0] + (py - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
                        if (x > px) inside = !inside;
                    }
                }
                // An odd number of crossings means inside, so regions that a self-crossing outline
                // covers twice count as outside.
                return inside ? -best : best;
            },
            [&](const shapes::PolylineGeom& p) {
                // With fewer than two points no segment is measured, the distance stays infinite
                // and nothing is painted.
                double best = INFINITY;
                for (std::size_t i = 0; i + 1 < p.points.size(); ++i) {
                    best = std::min(best, segment_distance(px, py, p.points[i], p.points[i + 1]));
                }
                return best - p.width / 2;
            },
            [&](const shapes::LineGeom& l) { return segment_distance(px, py, l.from, l.to) - l.width / 2; },
        },
        geom);
}

quillon::Expected<void, RenderError> validate_procedural_texture(const ProceduralTextureDef& def) {
    for (const std::uint32_t side : def.size) {
        if (side < 1 || side > MAX_PROCEDURAL_SIZE) {
            return quillon::unexpected(RenderError::message(fmt::format(
                "size: expected 1..={} per dimension, got [{}, {}]", MAX_PROCEDURAL_SIZE, def.size[0], def.size[1])));
        }
    }
    if (def.layers.empty()) return quillon::unexpected(RenderError::message("layers: at least one layer is required"));
    for (std::size_t i = 0; i < def.layers.size(); ++i) {
        if (auto message = shapes::validate_shape_part(def.layers[i])) {
            return quillon::unexpected(RenderError::message(fmt::format("layers[{}].{}", i, *message)));
        }
    }
    return {};
}

atlas::RgbaImage paint_procedural_texture(const ProceduralTextureDef& def) {
    const std::uint32_t width = def.size[0];
    const std::uint32_t height = def.size[1];
    atlas::RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 4);
    std::uint8_t* out = image.pixels.data();
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) {
            double sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    // Samples sit at the centres of a 4 × 4 grid, at offsets 0.125, 0.375, 0.625
                    // and 0.875.
                    const double px = c + (i + 0.5) / 4.0;
                    const double py = r + (j + 0.5) / 4.0;
                    double acc[4] = {0, 0, 0, 0};  // premultiplied rgb, alpha
                    for (const shapes::ShapePart& layer : def.layers) {
                        const double d = signed_distance(layer.shape, px, py);
                        bool paints = false;
                        const auto color = paint_at(layer, d, px, py, paints);
                        if (!paints) continue;
                        const double a = color[3];
                        // Opaque red under half-transparent blue gives (0.5, 0, 0.5) with alpha 1.
                        for (int k = 0; k < 3; ++k) acc[k] = color[k] * a + acc[k] * (1.0 - a);
                        acc[3] = a + acc[3] * (1.0 - a);
                    }
                    for (int k = 0; k < 4; ++k) sum[k] += acc[k];
                }
            }
            const double alpha = std::clamp(sum[3] * (1.0 / 16.0), 0.0, 1.0);
            for (int k = 0; k < 3; ++k) {
                // Dividing by alpha undoes the premultiplication, so edges keep their colour:
                // opaque white on 8 of 16 samples has mean 0.5 and alpha 0.5, giving white at
                // alpha 128. Uncovered pixels become all zeros instead of dividing by zero.
                const double mean = sum[k] * (1.0 / 16.0);
                *out++ = to_byte(alpha > 0.0 ? mean / alpha : 0.0);
            }
            *out++ = to_byte(alpha);
        }
    }
    return image;
}

quillon::Expected<atlas::TextureHandle, RenderError> register_procedural_texture(atlas::TextureAtlas& atlas,
                                                                                 const ProceduralTextureDef& def,
                                                                                 std::string_view id) {
    if (auto checked = validate_procedural_texture(def); !checked)
        return quillon::unexpected(std::move(checked).error());
    // The registry's own limit, tested before the painting that it would refuse afterwards.
    const atlas::AtlasConfig& config = atlas.config();
    const std::uint32_t limit = config.max_image_side();
    if (def.size[0] > limit || def.size[1] > limit) {
        return quillon::unexpected(RenderError::message(
            fmt::format("texture '{}': invalid RGBA dimensions/data or image exceeds atlas page", id)));
    }
    atlas::RgbaImage image = paint_procedural_texture(def);
    return atlas.register_texture_if_changed(id, image.width, image.height, std::move(image.pixels));
}

}  // namespace quillon_render::proctex

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::proctex::ProceduralTextureDef>::build(const ComponentEntry& entry,
                                                                               const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::proctex::ProceduralTextureDef>(entry);
}

}  // namespace quillon_defs::registry
