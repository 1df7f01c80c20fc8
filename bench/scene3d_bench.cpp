// The 3D scene's CPU side per frame: `collect_mesh3d` over 1,000 mesh instances (a quarter
// of them children of 50 moving parents), 100 model instances of three part draws, 200
// labels, 200 billboards and 50 lights; and `raycast_mesh3d` against a 20,000-triangle grid,
// hitting and missing. Heap allocations per frame are counted; a steady frame allocates
// nothing.
#include "alloc_counter.hpp"

#include <quillon_render/extract3d.hpp>
#include <quillon_render/picking3d.hpp>
#include <quillon_render/scene.hpp>

#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/world.hpp>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace quillon_render;
using namespace quillon_render::mesh3d;
using quillon_defs::DefId;
using quillon_defs::DefRef;

// The three vertices keep their default values, so two such meshes differ only in `id`.
assets::Mesh3dHandle triangle_mesh(std::uint64_t id) {
    auto mesh = std::make_shared<assets::Mesh3d>();
    mesh->vertices.resize(3);
    mesh->indices = {0, 1, 2};
    mesh->id = id;
    return mesh;
}

// Registers the assets under the def ids that the entities of BM_CollectMesh3d name: meshes 0 to
// 7, material 100 and model 200. An id changed here must be changed there too. Mesh ids are
// separate numbers: defs 0 to 7 hold meshes with ids 1 to 8, and the model's parts use 50 to 52.
void fill_assets(assets::RenderAssets& assets) {
    for (std::uint64_t i = 0; i < 8; ++i) assets.meshes[DefId{i}] = triangle_mesh(i + 1);
    Material3d textured;
    textured.base_texture = "textures/a-material-texture-with-a-long-name.png";
    assets.materials[DefId{100}] = textured;
    auto model = std::make_shared<assets::ModelAsset>();
    for (int p = 0; p < 3; ++p) model->parts.push_back({.material = textured, .mesh = triangle_mesh(50 + p)});
    // Nodes name their parts by index into `model->parts`, so the three parts must be pushed
    // first.
    model->nodes.push_back({.parts = {0, 1}});
    model->nodes.push_back({.parts = {2}, .world = math::Transform3d{.translation = {0, 1, 0}}.matrix()});
    assets.models[DefId{200}] = model;
}

void BM_CollectMesh3d(benchmark::State& state) {
    quillon_ecs::World world;
    RenderScene scene;
    fill_assets(scene.assets);
    world.spawn(ecs::ActiveCamera3d{}, Camera3d{});
    world.spawn(Lighting3d{}, Fog3d{});
    std::vector<quillon_ecs::Entity> parents;
    for (int i = 0; i < 50; ++i) parents.push_back(world.spawn(math::Transform3d{.translation = {float(i), 0, 0}}));
    for (int i = 0; i < 1000; ++i) {
        // Mesh and material vary with i: entity 13 gets mesh def 5 and the textured material,
        // entity 12 mesh def 4 and no material.
        const auto e = world.spawn(
            ecs::Mesh3dVisual{.mesh = DefRef{DefId{std::uint64_t(i % 8)}, "demo:m"},
                              .material = i % 2 ? std::optional(DefRef{DefId{100}, "demo:t"}) : std::nullopt},
            math::Transform3d{.translation = {0, float(i), 0}});
        // The 250 children are dealt out in turn, five to a parent: i = 204 gives 204 / 4 = 51,
        // and 51 % 50 picks parent 1.
        if (i % 4 == 0) quillon_ecs::set_parent(world, e, parents[std::size_t(i / 4) % parents.size()]);
        if (i < 100) world.insert(e, ecs::ModelVisual{.model = DefRef{DefId{200}, "demo:s"}});
        if (i % 5 == 0) world.insert(e, label3d::Label3d{.text = "a label of some length"});
        if (i % 5 == 1) world.insert(e, billboard::Billboard3d{.texture = "textures/tree.png"});
        // i % 20 == 2 implies i % 5 == 2, so a light never shares an entity with a label or a
        // billboard.
        if (i % 20 == 2) world.insert(e, lights::Light3d{});
    }
    // These untimed calls let `scene` grow its storage before counting starts; otherwise the first
    // frames' allocations would be averaged into the result.
    for (int i = 0; i < 3; ++i) (void)ecs::collect_mesh3d(world, scene);
    std::uint64_t allocations = 0;
    float x = 0;
    for (auto _ : state) {
        // The parents move every frame, so their children's world matrices change too.
        x += 1;
        // The move is part of the measured time, but `before` is read after it, so its allocations
        // are not counted.
        for (const auto parent : parents) world.get_mut<math::Transform3d>(parent)->translation[2] = x;
        const std::uint64_t before = quillon_bench::allocations();
        auto done = ecs::collect_mesh3d(world, scene);
        allocations += quillon_bench::allocations() - before;
        if (!done) state.SkipWithError(done.error().to_string().c_str());
        benchmark::DoNotOptimize(scene.draws3d.data());
    }
    state.counters["draws"] = double(scene.draws3d.size());
    // An average over the frames: one allocation in 1,000 frames shows as 0.001, so a rare one is
    // still visible.
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_CollectMesh3d)->Unit(benchmark::kMicrosecond);

// A 100 × 100 grid of quads in the xz plane, 20,000 triangles.
assets::Mesh3d grid_mesh() {
    // Vertices go row by row, 101 to a row, which puts vertex (x, z) at index z * 101 + x. The
    // index arithmetic below relies on this order.
    assets::Mesh3d mesh;
    constexpr int N = 100;
    for (int z = 0; z <= N; ++z) {
        for (int x = 0; x <= N; ++x) mesh.vertices.push_back(Vertex3d{.position = {float(x), 0, float(z)}});
    }
    for (int z = 0; z < N; ++z) {
        for (int x = 0; x < N; ++x) {
            // The quad's corners are a at (x, z), b one step along x, c one step along z, and d
            // both. For x = 2, z = 1 they are 103, 104, 204 and 205. Both triangles wind
            // counter-clockwise seen from above, so their normals point up, towards the downward
            // ray.
            const auto a = std::uint32_t(z * (N + 1) + x), b = a + 1, c = a + N + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
        }
    }
    // The bounds are set by hand and must enclose the vertices; the box is flat, since y is 0
    // throughout.
    mesh.bounds = Aabb{{0, 0, 0}, {float(N), 0, float(N)}};
    return mesh;
}

void BM_RaycastGrid(benchmark::State& state) {
    const assets::Mesh3d grid = grid_mesh();
    // Centres the grid on the origin: it spans -50 to 50 in x and z. The first origin below lies
    // over it, at (50.3, 50.7) in mesh space, while x = 200 is far outside.
    const Mat4 model = math::Transform3d{.translation = {-50, 0, -50}}.matrix();
    const bool hit = state.range(0) != 0;
    const Vec3 origin = hit ? Vec3{0.3f, 10, 0.7f} : Vec3{200, 10, 0};
    for (auto _ : state) benchmark::DoNotOptimize(raycast_mesh3d(grid, model, origin, {0, -1, 0}));
    state.counters["triangles"] = double(grid.indices.size() / 3);
}
// Argument 1 times the hit, argument 0 the miss.
BENCHMARK(BM_RaycastGrid)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
