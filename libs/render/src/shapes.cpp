/*
 * Checks shape definitions, turns them into coloured triangle meshes and shares those meshes
 * between definitions of equal content. shape_mesh builds a byte key from the definition and looks
 * in the cache; on a miss tessellate_shape validates the parts, makes a path for each and runs the
 * tessellator with a ShapeMeshBuilder as its sink. The builder gives each vertex its colour as it
 * arrives, so the current paint has to be set before a fill or stroke starts.
 * validate_shape_visual then pairs a finished mesh with the transform and colour of one visual.
 */
#include "quillon_render/shapes.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/overloaded.hpp>
#include <quillon_tess/fill.hpp>
#include <quillon_tess/stroke.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>

namespace quillon_render::shapes {
namespace {

// Source of mesh ids, shared by all caches in the process. Ids only have to be distinct, so a
// relaxed increment is enough.
std::atomic<std::uint64_t> g_next_mesh_id{0};

bool finite(double v) { return std::isfinite(v); }
bool finite(const Point& p) { return finite(p[0]) && finite(p[1]); }
bool finite(const Color& c) {
    return std::all_of(c.begin(), c.end(), [](float v) { return std::isfinite(v); });
}

// Gives the first problem found, or nullopt for usable geometry. Finiteness is tested before the
// ranges, so a NaN radius is reported as not finite rather than as too small.
std::optional<std::string> check_geometry(const ShapeGeom& geom) {
    return std::visit(quillon::Overloaded{
                          [](const RectGeom& r) -> std::optional<std::string> {
                              if (!(finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height))) {
                                  return "rect coordinates must be finite";
                              }
                              if (!(r.width > 0 && r.height > 0)) return "rect width/height must be > 0";
                              return std::nullopt;
                          },
                          [](const CircleGeom& c) -> std::optional<std::string> {
                              if (!(finite(c.center) && finite(c.radius))) return "circle coordinates must be finite";
                              if (!(c.radius > 0)) return "circle radius must be > 0";
                              return std::nullopt;
                          },
                          [](const RingGeom& r) -> std::optional<std::string> {
                              if (!(finite(r.center) && finite(r.inner) && finite(r.outer)))
                                  return "ring coordinates must be finite";
                              // Both comparisons are strict: an inner radius of 0 is refused, and
                              // so are equal radii, which would leave no area between the circles.
                              if (!(0 < r.inner && r.inner < r.outer))
                                  return "ring radii must satisfy 0 < inner < outer";
                              return std::nullopt;
                          },
                          [](const EllipseGeom& e) -> std::optional<std::string> {
                              if (!(finite(e.center) && finite(e.radii))) return "ellipse coordinates must be finite";
                              if (!(e.radii[0] > 0 && e.radii[1] > 0)) return "ellipse radii must be > 0";
                              return std::nullopt;
                          },
                          [](const PolygonGeom& p) -> std::optional<std::string> {
                              if (p.points.size() < 3) return "polygon needs at least 3 points";
                              for (const Point& pt : p.points) {
                                  if (!finite(pt)) return "polygon coordinates must be finite";
                              }
                              return std::nullopt;
                          },
                          [](const PolylineGeom& p) -> std::optional<std::string> {
                              if (p.points.size() < 2) return "polyline needs at least 2 points";
                              for (const Point& pt : p.points) {
                                  if (!finite(pt)) return "polyline coordinates must be finite";
                              }
                              if (!finite(p.width)) return "polyline coordinates must be finite";
                              if (!(p.width > 0)) return "polyline width must be > 0";
                              return std::nullopt;
                          },
                          [](const LineGeom& l) -> std::optional<std::string> {
                              if (!(finite(l.from) && finite(l.to) && finite(l.width)))
                                  return "line coordinates must be finite";
                              if (!(l.width > 0)) return "line width must be > 0";
                              return std::nullopt;
                          },
                      },
                      geom);
}

std::optional<std::string> check_color(const Color& c, std::string_view field) {
    if (finite(c)) return std::nullopt;
    return fmt::format("{} must be finite", field);
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Both ends are clamped before mixing, not the result. From 0.0 to 2.0 at t = 0.5 a channel gives
// 0.5, because the 2.0 counts as 1.0.
std::array<double, 4> lerp_color(const Color& a, const Color& b, double t) {
    std::array<double, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const double ca = clamp01(a[i]);
        const double cb = clamp01(b[i]);
        out[i] = ca + (cb - ca) * t;
    }
    return out;
}

// Writes the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void append_u32(std::string& key, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) key.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void append_u64(std::string& key, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) key.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Keys hold the exact bits of a value, so 0.0 and -0.0 yield different keys although they compare
// equal. That costs at most a second mesh, never a wrong one.
void append_f64(std::string& key, double v) { append_u64(key, std::bit_cast<std::uint64_t>(v)); }
void append_point(std::string& key, const Point& p) {
    append_f64(key, p[0]);
    append_f64(key, p[1]);
}
// The count goes first so that the bytes after the list can't be mistaken for more points.
void append_points(std::string& key, const std::vector<Point>& points) {
    append_u64(key, points.size());
    for (const Point& p : points) append_point(key, p);
}
void append_color(std::string& key, const Color& c) {
    for (const float v : c) append_u32(key, std::bit_cast<std::uint32_t>(v));
}

// Adds one closed contour of n points at equal angles, starting at the point to the right of the
// centre. With n = 4 and both radii 1 around the origin the points are (1,0), (0,1), (-1,0),
// (0,-1), up to rounding. The first point isn't repeated, since end(true) closes the contour.
void add_circle(quillon_tess::Path& path, const Point& center, double rx, double ry, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = double(i) * 2.0 * std::numbers::pi / double(n);
        const quillon_tess::Point p{float(center[0] + rx * std::cos(a)), float(center[1] + ry * std::sin(a))};
        if (i == 0)
            path.begin(p);
        else
            path.line_to(p);
    }
    path.end(true);
}

quillon_tess::Point to_point(const Point& p) { return {float(p[0]), float(p[1])}; }

// Used for the outline of closed shapes and also for the body of open ones, so both get round caps
// and joins.
quillon_tess::StrokeOptions band_options(double width) {
    return quillon_tess::StrokeOptions{
        float(width), quillon_tess::LineCap::Round, quillon_tess::LineCap::Round, quillon_tess::LineJoin::Round, 4.0f,
        0.1f};
}

// Takes only a polyline or a line; std::get throws for any other shape. tessellate_shape calls it
// just for shapes that is_closed turns down.
double open_width(const ShapeGeom& geom) {
    if (const auto* p = std::get_if<PolylineGeom>(&geom)) return p->width;
    return std::get<LineGeom>(geom).width;
}

}  // namespace

// Returns the first problem in the part, worded relative to it. tessellate_shape puts the part's
// index in front, which gives messages such as "parts[2].shape: circle radius must be > 0".
// Geometry is checked before colours.
std::optional<std::string> validate_shape_part(const ShapePart& part) {
    if (!part.fill && !part.stroke) return "fill and stroke cannot both be absent";
    if (auto geometry = check_geometry(part.shape)) return "shape: " + *geometry;
    if (part.fill) {
        auto message = std::visit(quillon::Overloaded{
                                      [](const SolidFill& f) { return check_color(f.color, "fill.color"); },
                                      [](const VerticalFill& f) {
                                          auto top = check_color(f.top, "fill.top");
                                          return top ? top : check_color(f.bottom, "fill.bottom");
                                      },
                                      [](const RadialFill& f) {
                                          auto inner = check_color(f.inner, "fill.inner");
                                          return inner ? inner : check_color(f.outer, "fill.outer");
                                      },
                                  },
                                  *part.fill);
        if (message) return message;
    }
    if (part.stroke) {
        // An open shape is itself drawn as a band, with its own width and the part's fill as
        // paint, so a separate stroke has no role there.
        if (!is_closed(part.shape)) return "stroke is not supported on Line/Polyline";
        if (!(finite(part.stroke->width) && part.stroke->width > 0)) return "stroke.width must be finite and > 0";
        if (auto message = check_color(part.stroke->color, "stroke.color")) return message;
    }
    return std::nullopt;
}

// Returns min x, min y, max x, max y. For lines and polylines the box covers the centre line only
// and leaves the width out, so vertices on the band's edge can lie outside it; the gradients clamp
// for that reason.
std::array<double, 4> shape_bounds(const ShapeGeom& geom) {
    const auto box_of = [](const std::vector<Point>& points) {
        // Starting from an inverted infinite box lets the first point set all four sides. With no
        // points the box stays inverted, but validation demands at least two or three points
        // before this is used.
        std::array<double, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const Point& p : points) {
            box = {std::min(box[0], p[0]), std::min(box[1], p[1]), std::max(box[2], p[0]), std::max(box[3], p[1])};
        }
        return box;
    };
    return std::visit(quillon::Overloaded{
                          [](const RectGeom& r) {
                              return std::array<double, 4>{r.x, r.y, r.x + r.width, r.y + r.height};
                          },
                          [](const CircleGeom& c) {
                              return std::array<double, 4>{c.center[0] - c.radius, c.center[1] - c.radius,
                                                           c.center[0] + c.radius, c.center[1] + c.radius};
                          },
                          [](const RingGeom& r) {
                              return std::array<double, 4>{r.center[0] - r.outer, r.center[1] - r.outer,
                                                           r.center[0] + r.outer, r.center[1] + r.outer};
                          },
                          [](const EllipseGeom& e) {
                              return std::array<double, 4>{e.center[0] - e.radii[0], e.center[1] - e.radii[1],
                                                           e.center[0] + e.radii[0], e.center[1] + e.radii[1]};
                          },
                          [&](const PolygonGeom& p) { return box_of(p.points); },
                          [&](const PolylineGeom& p) { return box_of(p.points); },
                          [&](const LineGeom& l) {
                              return box_of({l.from, l.to});
                          },
                      },
                      geom);
}

// The result is still in sRGB with channels in 0..1; push converts it to linear afterwards.
// Gradients are therefore mixed in sRGB at the vertices.
std::array<double, 4> fill_color_at(const FillDef& fill, const ShapeGeom& geom, double x, double y) {
    return std::visit(quillon::Overloaded{
                          [](const SolidFill& f) {
                              return std::array<double, 4>{clamp01(f.color[0]), clamp01(f.color[1]),
                                                           clamp01(f.color[2]), clamp01(f.color[3])};
                          },
                          [&](const VerticalFill& f) {
                              const auto b = shape_bounds(geom);
                              // With a box from y = 10 to y = 30, a vertex at y = 15 gets t =
                              // 0.25, a quarter of the way from top to bottom. A horizontal line
                              // has a box without height, where t stays 0 to avoid dividing by
                              // zero and the whole band takes the top colour.
                              const double t = b[3] <= b[1] ? 0.0 : clamp01((y - b[1]) / (b[3] - b[1]));
                              return lerp_color(f.top, f.bottom, t);
                          },
                          [&](const RadialFill& f) {
                              const auto b = shape_bounds(geom);
                              // The gradient reaches its outer colour at half the shorter side of
                              // the box. For a box of 100 by 40 that is a distance of 20 from the
                              // centre, and everything farther out has the plain outer colour. A
                              // horizontal or vertical line gives r = 0 and is painted in the
                              // inner colour.
                              const double r = std::min((b[2] - b[0]) / 2.0, (b[3] - b[1]) / 2.0);
                              const double cx = (b[0] + b[2]) / 2.0;
                              const double cy = (b[1] + b[3]) / 2.0;
                              const double t = r <= 0 ? 0.0 : std::min(std::hypot(x - cx, y - cy) / r, 1.0);
                              return lerp_color(f.inner, f.outer, t);
                          },
                      },
                      fill);
}

std::array<float, 4> srgb_to_linear_f64(const std::array<double, 4>& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return {float(channel(c[0])), float(channel(c[1])), float(channel(c[2])), float(c[3])};
}

// An explicit count is returned as it is; tessellate_shape has checked its range by then.
// Otherwise the count is chosen so that the chords stray at most 0.5 units from the true circle,
// within the limits of the clamp.
std::uint32_t curve_segment_count(std::optional<std::uint32_t> curve_segments, double radius) {
    if (curve_segments) return *curve_segments;
    // Also keeps the formula below in range: for a radius under 0.25 the argument of acos would
    // drop below -1 and give NaN.
    if (radius <= 0.5) return 12;
    // A chord of an n-sided circle lies radius * (1 - cos(pi / n)) inside the arc, and this solves
    // for n at 0.5. Radius 100 gives pi / acos(0.995), about 31.4, hence 32 segments.
    const double n = std::ceil(std::numbers::pi / std::acos(1.0 - 0.5 / radius));
    // Radii up to about 14.6 end at the floor of 12. Above roughly 13,100 the cap of 360 applies
    // and the error grows past 0.5.
    return static_cast<std::uint32_t>(std::clamp(n, 12.0, 360.0));
}

// Builds the outline in float coordinates from geometry that must already be valid. Closed shapes
// finish with end(true), lines and polylines with end(false).
quillon_tess::Path shape_path(const ShapeGeom& geom, std::optional<std::uint32_t> segments) {
    quillon_tess::Path path;
    std::visit(quillon::Overloaded{
                   [&](const RectGeom& r) {
                       path.begin({float(r.x), float(r.y)});
                       path.line_to({float(r.x + r.width), float(r.y)});
                       path.line_to({float(r.x + r.width), float(r.y + r.height)});
                       path.line_to({float(r.x), float(r.y + r.height)});
                       path.end(true);
                   },
                   [&](const CircleGeom& c) {
                       add_circle(path, c.center, c.radius, c.radius, curve_segment_count(segments, c.radius));
                   },
                   [&](const RingGeom& r) {
                       // Both circles run in the same direction, so the hole comes from the
                       // even-odd rule used in tessellate_shape; a non-zero winding rule would
                       // fill it. Each circle has its own automatic count: radii 100 and 20 get 32
                       // and 15 segments.
                       add_circle(path, r.center, r.outer, r.outer, curve_segment_count(segments, r.outer));
                       add_circle(path, r.center, r.inner, r.inner, curve_segment_count(segments, r.inner));
                   },
                   [&](const EllipseGeom& e) {
                       // The larger radius sets the count, so the long axis decides how fine the
                       // outline is.
                       add_circle(path, e.center, e.radii[0], e.radii[1],
                                  curve_segment_count(segments, std::max(e.radii[0], e.radii[1])));
                   },
                   [&](const PolygonGeom& p) {
                       std::size_t n = p.points.size();
                       // A polygon may repeat its first point at the end. The repeat is dropped
                       // because end(true) closes the contour anyway: A, B, C, A becomes three
                       // points, without a closing edge of zero length.
                       if (n > 1 && p.points.back() == p.points.front()) --n;
                       for (std::size_t i = 0; i < n; ++i) {
                           if (i == 0)
                               path.begin(to_point(p.points[i]));
                           else
                               path.line_to(to_point(p.points[i]));
                       }
                       path.end(true);
                   },
                   [&](const PolylineGeom& p) {
                       for (std::size_t i = 0; i < p.points.size(); ++i) {
                           if (i == 0)
                               path.begin(to_point(p.points[i]));
                           else
                               path.line_to(to_point(p.points[i]));
                       }
                       path.end(false);
                   },
                   [&](const LineGeom& l) {
                       path.begin(to_point(l.from));
                       path.line_to(to_point(l.to));
                       path.end(false);
                   },
               },
               geom);
    return path;
}

// Packs everything that shapes the mesh into a byte string used as the cache key. A field added to
// a part, a fill or a geometry must be appended here too, or definitions that differ only in that
// field would share one mesh. The definition's id is left out on purpose, as equal content is
// meant to share.
std::string shape_content_key(const ShapeDef& def) {
    std::string key;
    append_u32(key, def.curve_segments.value_or(0));
    append_u64(key, def.parts.size());
    for (const ShapePart& part : def.parts) {
        // The variant index tells apart shapes whose numbers take the same number of bytes, such
        // as a rect and an ellipse with four doubles each.
        key.push_back(static_cast<char>(part.shape.index()));
        std::visit(quillon::Overloaded{
                       [&](const RectGeom& r) {
                           for (const double v : {r.x, r.y, r.width, r.height}) append_f64(key, v);
                       },
                       [&](const CircleGeom& c) {
                           append_point(key, c.center);
                           append_f64(key, c.radius);
                       },
                       [&](const RingGeom& r) {
                           append_point(key, r.center);
                           append_f64(key, r.inner);
                           append_f64(key, r.outer);
                       },
                       [&](const EllipseGeom& e) {
                           append_point(key, e.center);
                           append_point(key, e.radii);
                       },
                       [&](const PolygonGeom& p) { append_points(key, p.points); },
                       [&](const PolylineGeom& p) {
                           append_f64(key, p.width);
                           append_points(key, p.points);
                       },
                       [&](const LineGeom& l) {
                           append_point(key, l.from);
                           append_point(key, l.to);
                           append_f64(key, l.width);
                       },
                   },
                   part.shape);
        // 0 stands for no fill, so the fill kinds are shifted up by one.
        key.push_back(static_cast<char>(part.fill ? part.fill->index() + 1 : 0));
        if (part.fill) {
            std::visit(quillon::Overloaded{
                           [&](const SolidFill& f) { append_color(key, f.color); },
                           [&](const VerticalFill& f) {
                               append_color(key, f.top);
                               append_color(key, f.bottom);
                           },
                           [&](const RadialFill& f) {
                               append_color(key, f.inner);
                               append_color(key, f.outer);
                           },
                       },
                       *part.fill);
        }
        key.push_back(part.stroke ? 1 : 0);
        if (part.stroke) {
            append_f64(key, part.stroke->width);
            append_color(key, part.stroke->color);
        }
    }
    return key;
}

// ---- the builder ---------------------------------------------------------------------------

void ShapeMeshBuilder::paint_fill(const FillDef& fill, const ShapeGeom& geom) {
    // Only pointers are kept, so the fill and the geometry must outlive the tessellator run that
    // follows. tessellate_shape passes references into the definition, which stays alive
    // throughout.
    fill_ = &fill;
    geom_ = &geom;
}

void ShapeMeshBuilder::paint_stroke(const Color& color) {
    // A null fill_ is what makes push use the flat stroke colour. That colour is converted once
    // here instead of per vertex.
    fill_ = nullptr;
    geom_ = nullptr;
    stroke_color_ = srgb_to_linear_f64({clamp01(color[0]), clamp01(color[1]), clamp01(color[2]), clamp01(color[3])});
}

void ShapeMeshBuilder::begin_geometry() {
    // Remembers where the current geometry starts. All parts append to one mesh, so abort_geometry
    // can cut back to these sizes without touching earlier parts.
    mark_vertices_ = mesh_.vertices.size();
    mark_indices_ = mesh_.indices.size();
}

void ShapeMeshBuilder::abort_geometry() {
    mesh_.vertices.resize(mark_vertices_);
    mesh_.indices.resize(mark_indices_);
}

void ShapeMeshBuilder::add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // A triangle with a repeated corner is logged but still added.
    if (a == b || b == c || a == c) quillon::log::warn("quillon_render::assets", "bad triangle {} {} {}", a, b, c);
    mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
}

quillon::Expected<std::uint32_t, quillon_tess::TessError> ShapeMeshBuilder::push(double x, double y) {
    // The current size is the index the new vertex would get, so the last index handed out is
    // MAX_VERTEX_INDEX itself.
    if (mesh_.vertices.size() > quillon_tess::MAX_VERTEX_INDEX)
        return quillon::unexpected(quillon_tess::too_many_vertices());
    ShapeVertex vertex;
    vertex.position = {float(x), float(y)};
    // The colour is fixed per vertex from its position, so a gradient is only as fine as the
    // vertices the tessellator emits. fill_ and geom_ are set and cleared together, which makes
    // the one null test enough for both.
    vertex.color = fill_ != nullptr ? srgb_to_linear_f64(fill_color_at(*fill_, *geom_, x, y)) : stroke_color_;
    mesh_.vertices.push_back(vertex);
    return static_cast<std::uint32_t>(mesh_.vertices.size() - 1);
}

quillon::Expected<std::uint32_t, quillon_tess::TessError> ShapeMeshBuilder::add_fill_vertex(quillon_tess::Point p) {
    return push(p.x, p.y);
}

quillon::Expected<std::uint32_t, quillon_tess::TessError> ShapeMeshBuilder::add_stroke_vertex(
    const quillon_tess::StrokeVertex& v) {
    // Moves the vertex from the centre line out to the band's edge. Position (10, 5) with normal
    // (0, -1) and half width 2 ends at (10, 3). A gradient on an open shape is sampled at this
    // moved point.
    const float x = v.position.x + v.normal.x * v.half_width;
    const float y = v.position.y + v.normal.y * v.half_width;
    return push(x, y);
}

ShapeMesh ShapeMeshBuilder::take() {
    ShapeMesh out = std::move(mesh_);
    // A moved-from mesh has no promised contents, so it is reset explicitly, and the marks with
    // it. The paint stays set.
    mesh_ = {};
    mark_vertices_ = mark_indices_ = 0;
    return out;
}

// ---- the shape phase -----------------------------------------------------------------------

quillon::Expected<ShapeMesh, RenderError> tessellate_shape(const ShapeDef& def) {
    if (def.parts.empty()) return quillon::unexpected(RenderError::message("parts: at least one part is required"));
    if (def.curve_segments && (*def.curve_segments < MIN_CURVE_SEGMENTS || *def.curve_segments > MAX_CURVE_SEGMENTS)) {
        return quillon::unexpected(
            RenderError::message(fmt::format("curve_segments must be in 3..={}", MAX_CURVE_SEGMENTS)));
    }
    // All parts are validated before any is tessellated, so the later steps can rely on finite
    // numbers, positive sizes and enough points.
    for (std::size_t i = 0; i < def.parts.size(); ++i) {
        if (auto message = validate_shape_part(def.parts[i])) {
            return quillon::unexpected(RenderError::message(fmt::format("parts[{}].{}", i, *message)));
        }
    }
    ShapeMeshBuilder builder;
    const auto failed = [](const quillon_tess::TessError& e) {
        return quillon::unexpected(RenderError::message(fmt::format("tessellation failed: {}", e.message)));
    };
    // Parts are appended in list order, and within a part the fill comes before the stroke, so a
    // stroke's triangles follow those of its fill in the index list.
    for (const ShapePart& part : def.parts) {
        const quillon_tess::Path path = shape_path(part.shape, def.curve_segments);
        if (part.fill) {
            builder.paint_fill(*part.fill, part.shape);
            // For an open shape the fill paints a band of the shape's own width along the path, as
            // there is no area to fill.
            auto done = is_closed(part.shape)
                            ? quillon_tess::fill(path, {quillon_tess::FillRule::EvenOdd}, builder)
                            : quillon_tess::stroke(path, band_options(open_width(part.shape)), builder);
            if (!done) return failed(done.error());
        }
        if (part.stroke) {
            builder.paint_stroke(part.stroke->color);
            if (auto done = quillon_tess::stroke(path, band_options(part.stroke->width), builder); !done) {
                return failed(done.error());
            }
        }
    }
    // The budget covers the sum of all parts and is checked once they are done; until then only
    // the index limit in push stops a mesh from growing.
    if (builder.vertex_count() > MAX_SHAPE_VERTICES) {
        return quillon::unexpected(RenderError::message(
            fmt::format("shape needs {} vertices, over the {} budget", builder.vertex_count(), MAX_SHAPE_VERTICES)));
    }
    return builder.take();
}

quillon::Expected<SharedShapeMesh, RenderError> shape_mesh(const ShapeDef& def, std::string_view def_id,
                                                           ShapeCache& cache) {
    // Every definition whose mesh is empty is warned about, also one that shares the
    // cached mesh of an earlier definition of the same content.
    const auto warned = [&](SharedShapeMesh mesh) {
        if (mesh->indices.empty()) {
            quillon::log::warn("quillon_render::assets", "ShapeDef {} tessellates to nothing (degenerate geometry)",
                               def_id);
        }
        return mesh;
    };
    std::string key = shape_content_key(def);
    // A hit skips validation as well as tessellation, and the returned mesh keeps the id it got
    // when first built.
    if (auto cached = cache.find(key); cached != cache.end()) return warned(cached->second);
    auto mesh = tessellate_shape(def);
    // Failures aren't cached, so a bad definition is tessellated and reported again on each call.
    if (!mesh) return quillon::unexpected(std::move(mesh).error());
    // The id has to be set before the mesh becomes const in the shared pointer below.
    mesh->id = g_next_mesh_id.fetch_add(1, std::memory_order_relaxed);
    auto shared = std::make_shared<const ShapeMesh>(std::move(mesh).value());
    cache.emplace(std::move(key), shared);
    return warned(std::move(shared));
}

quillon::Expected<ShapeVisualInstance, RenderError> validate_shape_visual(const ShapeVisual& visual,
                                                                          const ShapeTable& shapes) {
    // An unresolved reference and an id that isn't in the table both end as shapes.end() and give
    // the same error.
    const auto found = visual.shape.resolved ? shapes.find(*visual.shape.resolved) : shapes.end();
    if (found == shapes.end()) {
        return quillon::unexpected(RenderError::message("ShapeVisual.shape must reference a concrete ShapeDef"));
    }
    // Zero scale is refused because it would flatten the shape to nothing. Negative values pass
    // and mirror it.
    const bool scale_ok = std::isfinite(visual.scale[0]) && std::isfinite(visual.scale[1]) && visual.scale[0] != 0.0f &&
                          visual.scale[1] != 0.0f;
    if (!scale_ok || !finite(visual.color) || !std::isfinite(visual.rotation)) {
        return quillon::unexpected(RenderError::message("invalid ShapeVisual transform/color"));
    }
    // The instance takes the table's entry for the mesh, so visuals of one definition refer to the
    // same mesh.
    return ShapeVisualInstance{found->second, visual.scale, visual.color, visual.rotation, visual.layer};
}

}  // namespace quillon_render::shapes
