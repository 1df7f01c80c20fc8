// The vector map under load:
// - dense chunk: one 1 km chunk of 2,000 extruded buildings with outlines (walls, roofs and
//   outline strokes at level 0) and 500 eight-point roads with casings, tessellated by
//   `tessellate_chunk` at the finest tolerance of the city (0.02 m);
// - fills: the 2,000 building footprints alone, flat;
// - strokes: the 500 roads with casings alone;
// - cached frame: `prepare_vector_chunks` on a 10 km map whose visible chunks are all cached
//   (1920 × 1080 pixels at 3 m per pixel with a 256 m margin: 32 chunks), so the frame has nothing to load.
// Vertices per millisecond are reported as the counter `vertices_per_ms`.
#include <quillon_render/vector/map.hpp>
#include <quillon_render/vector/tessellate.hpp>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace quillon_render::vector;

/// A fixed sequence of pseudo-random numbers.
struct Lcg {
    std::uint64_t state = 0x853C49E6748FEA9Bull;
    std::int32_t next(std::int32_t range) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::int32_t>((state >> 33) % std::uint64_t(range));
    }
};

ChunkLod dense_chunk(bool buildings, bool roads) {
    Lcg rng;
    ChunkLod lod;
    if (buildings) {
        for (int i = 0; i < 2000; ++i) {
            // Footprints of 6 to 30 m with 4 to 8 corners on a rough ellipse.
            const std::int32_t cx = 1500 + rng.next(97000), cy = 1500 + rng.next(97000);
            const std::int32_t rx = 300 + rng.next(1200), ry = 300 + rng.next(1200);
            const int corners = 4 + rng.next(5);
            std::vector<CentimetrePoint> ring;
            for (int k = 0; k < corners; ++k) {
                const double a = 2.0 * 3.14159265358979 * k / corners;
                ring.push_back({cx + std::int32_t(rx * std::cos(a)), cy + std::int32_t(ry * std::sin(a))});
            }
            lod.polygons.push_back(PolygonFeature{{ring}, float(4 + rng.next(40)), 0});
        }
    }
    if (roads) {
        for (int i = 0; i < 500; ++i) {
            std::vector<CentimetrePoint> points;
            std::int32_t x = rng.next(100000), y = rng.next(100000);
            for (int k = 0; k < 8; ++k) {
                points.push_back({x, y});
                x = std::clamp(x + rng.next(6000) - 3000, 0, 100000);
                y = std::clamp(y + rng.next(6000) - 3000, 0, 100000);
            }
            lod.lines.push_back(LineFeature{points, std::string("Road"), std::uint64_t(i), float(4 + rng.next(8)), 1});
        }
    }
    return lod;
}

VectorStyleSet city_styles() {
    VectorStyle building;
    building.fill_color = {0.8f, 0.78f, 0.75f, 1.0f};
    building.extrusion = Extrusion{EXTRUSION_SHADED, {}, {0.7f, 0.68f, 0.65f, 1.0f}, 20};
    building.outline = Outline{{0.5f, 0.5f, 0.5f, 1.0f}, 0.5f, 1.0f};
    building.layer = 21;
    VectorStyle road;
    road.stroke_color = {1.0f, 1.0f, 1.0f, 1.0f};
    road.casing = Casing{{0.4f, 0.4f, 0.4f, 1.0f}, 1.0f, 9};
    road.min_px = 2.0f;
    road.layer = 10;
    return VectorStyleSet::create({building, road}).value();
}

/// One chunk of data, the same for every chunk.
class OneChunkSource final : public VectorSource {
public:
    explicit OneChunkSource(ChunkLod lod) { data_.lods.push_back(std::move(lod)); }
    std::array<double, 4> bounds() const override { return {-5000, -5000, 5000, 5000}; }
    double chunk_size() const override { return 1000; }
    ChunkResult chunk(std::int32_t, std::int32_t) const override { return std::optional<ChunkData>(data_); }

private:
    ChunkData data_;
};

void tessellate(benchmark::State& state, bool buildings, bool roads) {
    const OneChunkSource source(dense_chunk(buildings, roads));
    const VectorStyleSet styles = city_styles();
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        auto mesh = tessellate::tessellate_chunk(source, styles, ChunkKey{{0, 0}, 0}, 0.02f);
        if (!mesh) state.SkipWithError(mesh.error().to_string().c_str());
        vertices += mesh->vertex_count();
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["vertices_per_ms"] = benchmark::Counter(double(vertices) / 1000.0, benchmark::Counter::kIsRate);
    auto mesh = tessellate::tessellate_chunk(source, styles, ChunkKey{{0, 0}, 0}, 0.02f);
    state.counters["vertices"] = double(mesh->vertex_count());
    state.counters["indices"] = double(mesh->index_count());
}

void BM_DenseChunk(benchmark::State& state) { tessellate(state, true, true); }
void BM_Fills(benchmark::State& state) {
    // Flat footprints: asked at level 1, where nothing is extruded; no outlines.
    const OneChunkSource source(dense_chunk(true, false));
    VectorStyleSet styles = city_styles();
    styles.styles[0].outline.reset();
    std::uint64_t vertices = 0;
    for (auto _ : state) {
        auto mesh = tessellate::tessellate_chunk(source, styles, ChunkKey{{0, 0}, 1}, 0.02f);
        vertices += mesh->vertex_count();
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["vertices_per_ms"] = benchmark::Counter(double(vertices) / 1000.0, benchmark::Counter::kIsRate);
}
void BM_Strokes(benchmark::State& state) { tessellate(state, false, true); }

void BM_CachedFrame(benchmark::State& state) {
    auto source = std::make_shared<OneChunkSource>(dense_chunk(false, true));
    map::VectorMapConfig config;
    config.zoom_levels = {0.75, 3, 12};
    config.tolerances = {0.02f, 0.1f, 0.5f, 2.0f};
    config.margin = 256;
    config.chunks_per_frame = 1000;
    config.frame_budget_ms = 1e9;
    auto map = map::VectorMap::create(source, city_styles(), config, std::nullopt).value();
    map.camera = {{0, 0}, 3.0, 0.0};
    // Load everything in view first.
    if (!map::prepare_vector_chunks(map, 1920, 1080)) state.SkipWithError("preparation failed");
    for (auto _ : state) {
        auto done = map::prepare_vector_chunks(map, 1920, 1080);
        benchmark::DoNotOptimize(done);
    }
    state.counters["visible_chunks"] = map.stats.visible_chunks;
    state.counters["loaded_chunks"] = map.stats.loaded_chunks;
}

BENCHMARK(BM_DenseChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fills)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
