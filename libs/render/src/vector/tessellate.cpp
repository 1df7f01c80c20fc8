/*
 * Turns one chunk's features, at one level of detail, into a mesh of triangles per layer, runs of
 * stamp instances and label data in metres. tessellate_chunk fetches the chunk and picks the
 * level, then a ChunkTessellator works through flat polygons, tall polygons, lines and stamps.
 * Triangles are appended to their layer in that order, so the order of passes and features decides
 * what comes later within a layer. Fills and strokes pass through a LayerSink that is pointed at a
 * layer before each tessellation, while walls are written straight into the mesh. Any failure
 * discards the whole chunk.
 */
#include "quillon_render/vector/tessellate.hpp"

#include <quillon_base/math.hpp>
#include <quillon_tess/dash.hpp>
#include <quillon_tess/fill.hpp>
#include <quillon_tess/stroke.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <tuple>

namespace quillon_render::vector::tessellate {
namespace {

using quillon_tess::TessError;

/// Centimetres to metres: the integer as a float times 0.01 in single precision.
float metres(std::int32_t centimetres) { return static_cast<float>(centimetres) * 0.01f; }
quillon_tess::Point metres(const CentimetrePoint& p) { return {metres(p[0]), metres(p[1])}; }

/// The ring without a last point that repeats its first.
std::vector<CentimetrePoint> open_ring(const std::vector<CentimetrePoint>& ring) {
    std::vector<CentimetrePoint> out = ring;
    // The paths built from rings are closed by path.end(true), so a repeated first point would add
    // an edge of zero length.
    if (out.size() > 1 && out.back() == out.front()) out.pop_back();
    return out;
}

RenderError unknown_style(std::uint16_t style) {
    return RenderError::message(fmt::format("unknown vector style {}", style));
}

RenderError tessellation_failed(const TessError& error) {
    return RenderError::message(fmt::format("tessellation failed: {}", error.message));
}

// Codes without a case of their own fall back to a butt cap instead of failing.
quillon_tess::LineCap line_cap(std::uint8_t code) {
    switch (code) {
        case CAP_ROUND: return quillon_tess::LineCap::Round;
        case CAP_SQUARE: return quillon_tess::LineCap::Square;
        default: return quillon_tess::LineCap::Butt;
    }
}

/// Appends what the tessellator reports to one layer's mesh with fixed attributes, and
/// removes it again when the tessellation fails.
class LayerSink final : public quillon_tess::FillGeometryBuilder, public quillon_tess::StrokeGeometryBuilder {
public:
    // Has to be called before the sink is handed to the tessellator: the callbacks below use mesh_
    // without a check. The mesh must stay in place until the tessellation ends.
    void target(LayerMesh& mesh, const VectorVertex& attributes) {
        mesh_ = &mesh;
        attributes_ = attributes;
    }

    void begin_geometry() override {
        // The mesh may already hold other features of this layer, so abort_geometry cuts back to
        // these sizes instead of clearing.
        vertices_before_ = mesh_->vertices.size();
        indices_before_ = mesh_->indices.size();
    }
    void end_geometry() override {}
    void abort_geometry() override {
        mesh_->vertices.resize(vertices_before_);
        mesh_->indices.resize(indices_before_);
    }
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
        // The indices are used unshifted because push returns positions in the whole layer mesh,
        // not in the current shape.
        mesh_->indices.insert(mesh_->indices.end(), {a, b, c});
    }
    quillon::Expected<std::uint32_t, TessError> add_fill_vertex(quillon_tess::Point position) override {
        VectorVertex v = attributes_;
        v.position = {position.x, position.y};
        return push(v);
    }
    quillon::Expected<std::uint32_t, TessError> add_stroke_vertex(const quillon_tess::StrokeVertex& vertex) override {
        VectorVertex v = attributes_;
        v.position = {vertex.position.x, vertex.position.y};
        // Only strokes set a normal; fill vertices keep the one in the fixed attributes.
        v.normal = {vertex.normal.x, vertex.normal.y};
        return push(v);
    }

private:
    quillon::Expected<std::uint32_t, TessError> push(const VectorVertex& v) {
        // The new vertex's index will equal the present size, so MAX_VERTEX_INDEX itself can still
        // be handed out and the first one beyond it fails.
        if (mesh_->vertices.size() > quillon_tess::MAX_VERTEX_INDEX) {
            return quillon::unexpected(quillon_tess::too_many_vertices());
        }
        mesh_->vertices.push_back(v);
        return static_cast<std::uint32_t>(mesh_->vertices.size() - 1);
    }

    LayerMesh* mesh_ = nullptr;
    VectorVertex attributes_{};
    std::size_t vertices_before_ = 0;
    std::size_t indices_before_ = 0;
};

/// The stamps of one (layer, shape, style id), ordered by that triple.
using StampKey = std::tuple<std::int16_t, std::uint16_t, std::uint16_t>;

// Serves a single run: layers_ and stamps_ gather the output of all passes and assemble moves the
// layers out at the end.
class ChunkTessellator {
public:
    ChunkTessellator(const VectorStyleSet& styles, float tolerance) : styles_(styles), tolerance_(tolerance) {}

    quillon::Expected<ChunkMesh, RenderError> run(const ChunkLod& lod, ChunkKey key) {
        // Pass 1: flat polygons; tall ones wait for pass 2.
        std::vector<const PolygonFeature*> tall;
        for (const PolygonFeature& polygon : lod.polygons) {
            // A polygon counts as tall only at level 0, with a finite positive height and a style
            // that has an extrusion. Otherwise it is filled flat at height 0, whatever its height
            // says. An unknown style id also fails this test and is reported just below.
            if (key.lod == 0 && std::isfinite(polygon.height) && polygon.height > 0.0f &&
                polygon.style < styles_.styles.size() && styles_.styles[polygon.style].extrusion) {
                tall.push_back(&polygon);
                continue;
            }
            const VectorStyle* style = style_of(polygon.style);
            if (!style) return quillon::unexpected(unknown_style(polygon.style));
            if (auto done = fill_polygon(polygon.rings, *style, 0.0f); !done) return quillon::unexpected(done.error());
        }
        // Pass 2: tall polygons, those reaching further up in y first, so that the ones
        // lower in y are drawn over them. The sort is stable.
        std::stable_sort(tall.begin(), tall.end(),
                         [](const PolygonFeature* a, const PolygonFeature* b) { return top_of(*a) > top_of(*b); });
        for (const PolygonFeature* polygon : tall) {
            // No bounds check is needed here: pass 1 put only polygons with a valid style and an
            // extrusion into `tall`.
            const VectorStyle& style = styles_.styles[polygon->style];
            if (!polygon->rings.empty()) {
                const std::vector<CentimetrePoint> ring = open_ring(polygon->rings[0]);
                // Fewer than three points enclose nothing, so there are no walls; fill_rings skips
                // such a ring for the same reason.
                if (ring.size() >= 3) {
                    if (auto done = walls(ring, *style.extrusion, polygon->height); !done) {
                        return quillon::unexpected(done.error());
                    }
                }
            }
            // The roof follows its own walls and is the usual fill with its vertices raised to the
            // polygon's height.
            if (auto done = fill_polygon(polygon->rings, style, polygon->height); !done) {
                return quillon::unexpected(done.error());
            }
        }
        // Pass 3: lines: casing, main stroke, overlay.
        for (const LineFeature& line : lod.lines) {
            const VectorStyle* style = style_of(line.style);
            if (!style) return quillon::unexpected(unknown_style(line.style));
            // The casing goes in before the main stroke, so on a shared layer the stroke comes
            // later and leaves only the rim. A 6-metre line with a casing width of 1 gives 8
            // metres, one on each side; the extra 2 in min_px likewise leaves a pixel on each
            // side.
            if (style->casing) {
                const StrokeParams casing{
                    LinePattern{},        style->casing->color, line.width + 2.0f * style->casing->width,
                    style->min_px + 2.0f, style->casing->layer, style->cap};
                if (auto done = stroke_polyline(line.points, casing); !done) return quillon::unexpected(done.error());
            }
            const StrokeParams main{style->pattern, style->stroke_color, line.width,
                                    style->min_px,  style->layer,        style->cap};
            if (auto done = stroke_polyline(line.points, main); !done) return quillon::unexpected(done.error());
            if (style->overlay) {
                // The overlay has a width of its own that ignores line.width, and it joins the
                // main stroke's layer, after it.
                const StrokeParams overlay{style->overlay->pattern, style->overlay->color, style->overlay->width,
                                           style->overlay->min_px,  style->layer,          CAP_BUTT};
                if (auto done = stroke_polyline(line.points, overlay); !done) return quillon::unexpected(done.error());
            }
        }
        // Pass 4: stamps.
        for (std::size_t i = 0; i < lod.stamps.size(); ++i) {
            const StampFeature& stamp = lod.stamps[i];
            const VectorStyle* style = style_of(stamp.style);
            if (!style) return quillon::unexpected(unknown_style(stamp.style));
            // The shape is checked here, before anything is stored, so assemble can index the
            // shapes without a test. The error carries the stamp's position in the list as well as
            // its shape.
            if (!styles_.stamp_shapes || stamp.shape >= styles_.stamp_shapes->shapes.size()) {
                return quillon::unexpected(RenderError(RenderError::UnknownStampShape{i, stamp.shape}));
            }
            // 2π / 65536 in single precision.
            const float angle = static_cast<float>(stamp.rotation) * 9.58738e-5f;
            // Cosine in the low 16 bits and sine in the high 16, both as half floats. A rotation
            // of 16384 is a quarter turn: 16384 times the factor gives about 1.5708.
            const std::uint32_t rot = std::uint32_t(f32_to_f16_bits(quillon::math::cos(angle))) |
                                      (std::uint32_t(f32_to_f16_bits(quillon::math::sin(angle))) << 16);
            // The stored scale counts in 1/256 steps: 256 means 1.0 and 384 means 1.5. The upper
            // 16 bits stay zero.
            const std::uint32_t scale = f32_to_f16_bits(static_cast<float>(stamp.scale) * 0.00390625f);
            // Grouping by key gathers stamps that can share one run, even when they are scattered
            // through the input. Within a group they keep their input order.
            stamps_[StampKey{style->layer, stamp.shape, stamp.style}].push_back(
                StampInstance{{metres(stamp.position[0]), metres(stamp.position[1])}, rot, scale});
        }
        return assemble(lod);
    }

private:
    // Null for an id past the end; the passes turn that into an error naming the id.
    const VectorStyle* style_of(std::uint16_t id) const {
        return id < styles_.styles.size() ? &styles_.styles[id] : nullptr;
    }

    // The largest y of the outer ring, in centimetres. Holes are ignored, and a polygon without
    // points counts as 0.
    static std::int32_t top_of(const PolygonFeature& polygon) {
        if (polygon.rings.empty() || polygon.rings[0].empty()) return 0;
        std::int32_t top = polygon.rings[0][0][1];
        for (const CentimetrePoint& p : polygon.rings[0]) top = std::max(top, p[1]);
        return top;
    }

    // Creates the layer on first use. References into a std::map stay valid while other layers are
    // added, so the pointer kept by the sink holds; an entry that stays without triangles is
    // dropped in assemble.
    LayerMesh& layer(std::int16_t id) {
        LayerMesh& mesh = layers_[id];
        mesh.layer = id;
        return mesh;
    }

    quillon::Expected<void, RenderError> fill_polygon(const std::vector<std::vector<CentimetrePoint>>& rings,
                                                      const VectorStyle& style, float height) {
        // With a hatch and a hatch colour the area is filled twice: first plain in the fill colour
        // with hatch 0, then in the hatch colour with the hatch value. Otherwise one fill carries
        // both the fill colour and the hatch value.
        const bool two_fills = style.hatch > 0.0f && style.hatch_color.has_value();
        if (auto done = fill_rings(rings, style.layer, style.fill_color, two_fills ? 0.0f : style.hatch, height);
            !done) {
            return done;
        }
        if (two_fills) {
            if (auto done = fill_rings(rings, style.layer, *style.hatch_color, style.hatch, height); !done) return done;
        }
        // Only the outer ring gets an outline; holes have none.
        if (!style.outline || rings.empty()) return {};
        const std::vector<CentimetrePoint> ring = open_ring(rings[0]);
        const Outline& outline = *style.outline;
        // Testing !(width > 0) together with isfinite turns away NaN, infinity, zero and negatives
        // alike. A missing outline isn't an error, so the result is still success.
        if (ring.size() < 3 || !std::isfinite(outline.width) || !(outline.width > 0.0f)) return {};
        quillon_tess::Path path;
        path.begin(metres(ring[0]));
        for (std::size_t i = 1; i < ring.size(); ++i) path.line_to(metres(ring[i]));
        path.end(true);
        VectorVertex attributes;
        // Vertices carry half widths, as a stroke spreads equally to both sides of its centre
        // line: a min_px of 3 is stored as 1.5.
        attributes.half_width = outline.width / 2.0f;
        attributes.min_half_px = outline.min_px / 2.0f;
        attributes.color = color_bytes(outline.color);
        sink_.target(layer(style.layer), attributes);
        const quillon_tess::StrokeOptions options{.line_width = outline.width,
                                                  .start_cap = quillon_tess::LineCap::Butt,
                                                  .end_cap = quillon_tess::LineCap::Butt,
                                                  .join = quillon_tess::LineJoin::Miter,
                                                  .miter_limit = 4.0f,
                                                  .tolerance = tolerance_};
        if (auto done = quillon_tess::stroke(path, options, sink_); !done) {
            return quillon::unexpected(tessellation_failed(done.error()));
        }
        return {};
    }

    // All rings go into one path and are filled by the even-odd rule, so a ring inside the outer
    // one cuts a hole whichever way it winds.
    quillon::Expected<void, RenderError> fill_rings(const std::vector<std::vector<CentimetrePoint>>& rings,
                                                    std::int16_t layer_id, const Rgba& color, float hatch,
                                                    float height) {
        quillon_tess::Path path;
        for (const auto& raw : rings) {
            const std::vector<CentimetrePoint> ring = open_ring(raw);
            if (ring.size() < 3) continue;
            path.begin(metres(ring[0]));
            for (std::size_t i = 1; i < ring.size(); ++i) path.line_to(metres(ring[i]));
            path.end(true);
        }
        // If no ring had three points, it returns before layer() would create an entry for
        // nothing.
        if (path.empty()) return {};
        VectorVertex attributes;
        attributes.color = color_bytes(color);
        attributes.hatch = hatch;
        attributes.height = height;
        sink_.target(layer(layer_id), attributes);
        if (auto done = quillon_tess::fill(path, {.rule = quillon_tess::FillRule::EvenOdd}, sink_); !done) {
            return quillon::unexpected(tessellation_failed(done.error()));
        }
        return {};
    }

    quillon::Expected<void, RenderError> stroke_polyline(const std::vector<CentimetrePoint>& points,
                                                         const StrokeParams& p) {
        // A single point or an unusable width draws nothing and still counts as success, so one
        // degenerate line doesn't cost the whole chunk.
        if (points.size() < 2 || !std::isfinite(p.width) || !(p.width > 0.0f)) return {};
        quillon_tess::Path path;
        path.begin(metres(points[0]));
        for (std::size_t i = 1; i < points.size(); ++i) path.line_to(metres(points[i]));
        // Left open, unlike the ring paths, so both ends of the line get caps.
        path.end(false);
        if (p.pattern.dashed()) {
            // The path is cut into dashes before it is stroked, so the stroker works on the dashes
            // instead of the whole line.
            auto dashed = quillon_tess::dash(path, {.dash = p.pattern.dash, .gap = p.pattern.gap});
            if (!dashed) return quillon::unexpected(tessellation_failed(dashed.error()));
            path = std::move(*dashed);
        }
        VectorVertex attributes;
        attributes.half_width = p.width / 2.0f;
        attributes.min_half_px = p.min_px / 2.0f;
        attributes.color = color_bytes(p.color);
        sink_.target(layer(p.layer), attributes);
        const quillon_tess::StrokeOptions options{.line_width = p.width,
                                                  .start_cap = line_cap(p.cap),
                                                  .end_cap = line_cap(p.cap),
                                                  .join = quillon_tess::LineJoin::Round,
                                                  .miter_limit = 4.0f,
                                                  .tolerance = tolerance_};
        if (auto done = quillon_tess::stroke(path, options, sink_); !done) {
            return quillon::unexpected(tessellation_failed(done.error()));
        }
        return {};
    }

    // Walls of a tall polygon's outer ring: one lit quad per edge, straight into the
    // extrusion's layer.
    quillon::Expected<void, RenderError> walls(const std::vector<CentimetrePoint>& ring, const Extrusion& extrusion,
                                               float height) {
        // Writes to the mesh without the sink, so there is no rollback if it runs out of indices
        // halfway; the error ends the run and the mesh is dropped with it.
        LayerMesh& mesh = layer(extrusion.layer);
        const std::size_t n = ring.size();
        std::vector<std::array<float, 2>> p(n);
        for (std::size_t i = 0; i < n; ++i) p[i] = {metres(ring[i][0]), metres(ring[i][1])};
        // Negative zero is the value that float addition leaves entirely unchanged. The sum is
        // twice the signed area, positive for a counter-clockwise ring: the unit square gives 2.
        float area = -0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = p[i];
            // The modulus joins the last point to the first, which closes the ring that open_ring
            // left open.
            const auto& b = p[(i + 1) % n];
            area += a[0] * b[1] - a[1] * b[0];
        }
        // Makes the normal below point outwards for either winding. In a counter-clockwise square,
        // the edge running towards +x is the wall facing -y and gets light 0.862; the opposite
        // wall comes out negative and is raised to 0.
        const float sign = area < 0.0f ? -1.0f : 1.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % n];
            const float dx = b[0] - a[0];
            const float dy = b[1] - a[1];
            const float length = std::sqrt(dx * dx + dy * dy);
            // Coinciding points make no wall, and their length would be a division by zero in the
            // light below.
            if (length < 0.0001f) continue;
            // The cosine between the wall's outward normal and the light from (−0.507, −0.862).
            const float light = std::max(0.0f, sign * (0.862f * dx - 0.507f * dy) / length);
            Rgba color;
            // Blended mode runs from color_a in shade to color_b in full light. Any other mode
            // dims color_b to between 60 and 100 percent: light 0.5 gives a factor of 0.8.
            for (int c = 0; c < 3; ++c) {
                color[c] = extrusion.mode == EXTRUSION_BLENDED
                               ? extrusion.color_a[c] + (extrusion.color_b[c] - extrusion.color_a[c]) * light
                               : extrusion.color_b[c] * (0.6f + 0.4f * light);
            }
            color[3] = extrusion.color_b[3];
            // Room for all four corners is checked at once, so a wall is never written in part.
            // The last corner's index, size + 3, may equal MAX_VERTEX_INDEX.
            if (mesh.vertices.size() + 4 > std::size_t(quillon_tess::MAX_VERTEX_INDEX) + 1) {
                return quillon::unexpected(tessellation_failed(quillon_tess::too_many_vertices()));
            }
            // Each wall gets four corners of its own, even where it meets the next, because the
            // neighbour has its own colour.
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            VectorVertex v;
            v.color = color_bytes(color);
            for (const auto& [corner, lift] :
                 {std::pair{a, 0.0f}, std::pair{b, 0.0f}, std::pair{b, height}, std::pair{a, height}}) {
                v.position = corner;
                v.height = lift;
                mesh.vertices.push_back(v);
            }
            // Two triangles share the diagonal from the first ground corner to the raised corner
            // above the second.
            mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        return {};
    }

    ChunkMesh assemble(const ChunkLod& lod) {
        ChunkMesh mesh;
        for (auto& [id, layer_mesh] : layers_) {
            // Layers come out in ascending id, the map's order. Those without triangles are left
            // out, so consumers never meet an empty layer here.
            if (!layer_mesh.indices.empty()) mesh.layers.push_back(std::move(layer_mesh));
        }
        for (auto& [key, instances] : stamps_) {
            const auto& [layer_id, shape, style_id] = key;
            // Neither the style nor the shape needs a check: a key exists only if pass 4 found
            // both.
            const VectorStyle& style = styles_.styles[style_id];
            const float radius = styles_.stamp_shapes->shapes[shape].radius;
            StampRun run;
            run.color = style.fill_color;
            // Runs are half-open ranges in one shared instance list: groups of 3 and 2 stamps
            // become 0 to 3 and 3 to 5.
            run.start = static_cast<std::uint32_t>(mesh.stamp_instances.size());
            mesh.stamp_instances.insert(mesh.stamp_instances.end(), instances.begin(), instances.end());
            run.end = static_cast<std::uint32_t>(mesh.stamp_instances.size());
            // The instance scale per unit of pixel size at which the radius reaches min_px: 6 over
            // a radius of 2 gives 3. A shape without a positive radius gets 0 instead of a
            // division by zero.
            run.min_scale_per_px = radius > 0.0f ? style.min_px / radius : 0.0f;
            run.layer = layer_id;
            run.shape = shape;
            mesh.stamp_runs.push_back(run);
        }
        // A label without text is kept with a null pointer, since its attributes may still name an
        // icon to draw.
        for (const LabelFeature& label : lod.labels) {
            mesh.point_labels.push_back(
                PointLabel{label.text ? std::make_shared<const std::string>(*label.text) : nullptr,
                           {metres(label.position[0]), metres(label.position[1])},
                           label.attributes});
        }
        for (const LineFeature& line : lod.lines) {
            if (!line.name) continue;
            PathLabel label;
            label.points.reserve(line.points.size());
            // The whole polyline is copied, still relative to the chunk; the draw's origin is
            // added only when it is projected.
            for (const CentimetrePoint& p : line.points) label.points.push_back({metres(p[0]), metres(p[1])});
            label.text = std::make_shared<const std::string>(*line.name);
            label.id = line.id;
            mesh.path_labels.push_back(std::move(label));
        }
        return mesh;
    }

    // Held by reference, so the style set has to outlive this object.
    const VectorStyleSet& styles_;
    float tolerance_;
    LayerSink sink_;
    std::map<std::int16_t, LayerMesh> layers_;
    // The ordered key makes the runs come out by layer, then shape, then style, without a separate
    // sort.
    std::map<StampKey, std::vector<StampInstance>> stamps_;
};

}  // namespace

bool ChunkMesh::empty() const {
    return layers.empty() && point_labels.empty() && path_labels.empty() && stamp_instances.empty() &&
           stamp_runs.empty();
}

// Covers the triangle layers only; stamp instances aren't included.
std::uint64_t ChunkMesh::vertex_count() const {
    std::uint64_t n = 0;
    for (const LayerMesh& layer : layers) n += layer.vertices.size();
    return n;
}

std::uint64_t ChunkMesh::index_count() const {
    std::uint64_t n = 0;
    for (const LayerMesh& layer : layers) n += layer.indices.size();
    return n;
}

quillon::Expected<ChunkMesh, RenderError> tessellate_chunk(const VectorSource& source, const VectorStyleSet& styles,
                                                           ChunkKey key, float tolerance) {
    ChunkResult data = source.chunk(key.id.x, key.id.y);
    if (!data) return quillon::unexpected(std::move(data).error());
    // No chunk, or one without levels, is a normal result and gives an empty mesh. This comes
    // before the tolerance check, so a bad tolerance goes unreported for such chunks.
    if (!data->has_value() || (*data)->lods.empty()) return ChunkMesh{};
    const std::vector<ChunkLod>& lods = (*data)->lods;
    // A level beyond the last one falls back to the coarsest entry in the list's order, the last:
    // with three levels, 5 picks index 2. The key passed on to run keeps the requested number, so
    // such a chunk still counts as not level 0.
    const ChunkLod& lod = lods[std::min<std::size_t>(key.lod, lods.size() - 1)];
    if (!std::isfinite(tolerance) || !(tolerance > 0.0f)) {
        return quillon::unexpected(RenderError::message("tessellation tolerance must be positive"));
    }
    return ChunkTessellator(styles, tolerance).run(lod, key);
}

// Rebuilds the number with a 5-bit exponent and a 10-bit mantissa, rounding to nearest with ties
// to even. 1.0 has exponent 127, which becomes 15 after rebiasing, and a zero mantissa, giving
// 0x3C00.
std::uint16_t f32_to_f16_bits(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t mantissa = bits & 0x7F'FFFFu;
    if (exponent == 0xFFu) return sign | 0x7C00u;  // infinities and NaN
    if (exponent == 0) return sign;                // zeros and single-precision subnormals
    int half_exponent = int(exponent) - 127 + 15;
    std::uint32_t half_mantissa = mantissa >> 13;
    const std::uint32_t rest = mantissa & 0x1FFFu;
    // The 13 dropped bits decide the rounding: 0x1000 is exactly half, and then only an odd
    // mantissa goes up, to become even.
    if (rest > 0x1000u || (rest == 0x1000u && (half_mantissa & 1u))) ++half_mantissa;
    // Rounding can overflow the mantissa: 1.9999 rounds up to 0x400, which becomes mantissa 0 and
    // the next exponent, 2.0 or 0x4000.
    if (half_mantissa == 0x400u) {
        half_mantissa = 0;
        ++half_exponent;
    }
    // Results below 2^-14 become a signed zero; half-precision subnormals aren't produced. The
    // range is tested after the carry, which can lift a value over either limit.
    if (half_exponent < 1) return sign;
    // From 65520 upwards, magnitudes round past the largest half float, 65504, and become
    // infinity.
    if (half_exponent >= 31) return sign | 0x7C00u;
    return static_cast<std::uint16_t>(sign | (std::uint32_t(half_exponent) << 10) | half_mantissa);
}

std::array<std::uint8_t, 4> color_bytes(const Rgba& color) {
    std::array<std::uint8_t, 4> out{};
    for (int c = 0; c < 4; ++c) {
        const float v = color[c];
        // Values outside 0 to 1 are clamped, so 1.2 gives 255, and 0.5 gives 127.5, which rounds
        // to 128. NaN is caught first because clamp would pass it on to an undefined cast.
        out[c] = std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
    return out;
}

}  // namespace quillon_render::vector::tessellate
