/*
 * Checks the phase that turns mesh, model and material definitions into render assets. The build
 * helper runs the whole path: it builds the definition database, loads and steps the imports until
 * they are done, then calls build_model_and_mesh_assets on a RenderAssets set. Other tests call
 * the inner steps directly with hand-made ModelData to reach faults that are awkward to produce
 * from a file. The set passed in carries its mesh cache and texture atlas from one build to the
 * next, and several tests depend on that.
 */
#include "quillon_render/model_assets.hpp"

#include "gltf_fixture.hpp"
#include "mods_fixture.hpp"

#include "quillon_render/assets.hpp"
#include "quillon_render/model_import.hpp"

#include <gtest/gtest.h>

namespace quillon_render::assets {
namespace {

using mesh3d::Vec3;
using mesh3d::Vertex3d;
using mesh3d::model::ModelData;
using testing::DefFile;
using testing::GltfBuilder;
using testing::Mods;
using testing::solid_png;

// Imports the models of `mods` and runs the model phase into `assets`: "ok" or the error.
std::string build(const Mods& mods, RenderAssets& assets) {
    const auto db = mods.build();
    auto imports = mesh3d::model::load_model_defs(db);
    if (!imports) return imports.error().to_string();
    // One call to import_models may leave work over: false means call again, true means finished.
    // The assets can be built only after that, since the build takes its models from these
    // imports.
    for (;;) {
        auto done = mesh3d::model::import_models(*imports, mods.source());
        if (!done) return done.error().to_string();
        if (*done) break;
    }
    auto built = build_model_and_mesh_assets(assets, db, *imports);
    return built ? "ok" : built.error().to_string();
}

std::string build(const Mods& mods) {
    RenderAssets assets;
    // The set is dropped on return, so this overload suits tests that look at nothing but the
    // message.
    return build(mods, assets);
}

// A triangle mesh drawn by one node with `node` members, a material of base colour `base`.
GltfBuilder triangle_model(nlohmann::json node = nlohmann::json::object(), std::array<float, 4> base = {1, 1, 1, 1}) {
    GltfBuilder gltf;
    gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", base}}}});
    // The normals point along +x and not along the face normal, so a mirror in x or a non-uniform
    // scale in the node shows up in them.
    node["mesh"] = gltf.mesh({{"POSITION", gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}})},
                              {"NORMAL", gltf.floats<3>({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}})}},
                             {{"material", 0}});
    gltf.node(node);
    gltf.scene({0});
    return gltf;
}

// The colour is passed as RON text and always written out. Tests that compare a diagnostic must
// therefore spell the same definition, including the default white.
Mods import_mesh(const GltfBuilder& gltf, std::string_view color = "(1, 1, 1, 1)") {
    Mods mods;
    mods.file("m/a.gltf", gltf.json_bytes())
        .def({"demo:mesh", {{"Mesh3dDef", "(source: Import(path: \"m/a.gltf\"), color: " + std::string(color) + ")"}}});
    return mods;
}

TEST(InternMeshTest, EqualContentIsOneMeshWithOneId) {
    MeshCache cache;
    const std::vector<Vertex3d> vertices{{{0, 0, 0}, {0, 1, 0}, {1, 1, 1, 1}, {0, 0}},
                                         {{2, -1, 0}, {0, 1, 0}, {1, 1, 1, 1}, {0, 0}},
                                         {{0, 0, 5}, {0, 1, 0}, {1, 1, 1, 1}, {0, 0}}};
    const Mesh3dHandle first = intern_mesh(cache, vertices, {0, 1, 2}).value();
    const Mesh3dHandle again = intern_mesh(cache, vertices, {0, 1, 2}).value();
    const Mesh3dHandle other = intern_mesh(cache, vertices, {0, 2, 1}).value();
    EXPECT_EQ(first, again);
    // The same three vertices in another winding are different content, since the indices are part
    // of what is compared.
    EXPECT_NE(first, other);
    // The repeated mesh used up no id, so the next new mesh gets the one directly after.
    EXPECT_EQ(other->id, first->id + 1);
    EXPECT_EQ(cache.size(), 2u);
    // The box is taken per axis over all vertices: x from 0 to 2, y from -1 to 0, z from 0 to 5.
    // No single vertex has to be a corner of it.
    EXPECT_EQ(first->bounds, (mesh3d::Aabb{{0, -1, 0}, {2, 0, 5}}));
    // An empty mesh is valid but has no box, which callers must be ready for.
    EXPECT_EQ(intern_mesh(cache, {}, {}).value()->bounds, std::nullopt);
    EXPECT_EQ(intern_mesh(cache, vertices, {0, 1, 3}).error().to_string(), "mesh index out of bounds");
}

TEST(NodeWorldMatricesTest, ParentsComeFirstAndTransformsAreFinite) {
    ModelData model;
    model.root = mesh3d::model::model_root_matrix(mesh3d::defs::UpAxis::Y, 2.0f);
    model.nodes.resize(2);
    model.nodes[0].transform.translation = {1, 0, 0};
    model.nodes[1].transform.translation = {0, 1, 0};
    model.nodes[1].parent = 0;
    const auto worlds = node_world_matrices(model).value();
    // Both translations add up to (1, 1, 0) and the root scale of 2, applied last, doubles them.
    // Elements 12 to 14 are the translation of a column-major matrix.
    EXPECT_EQ((Vec3{worlds[1][12], worlds[1][13], worlds[1][14]}), (Vec3{2, 2, 0}));
    // A parent must have a lower index than its child, so that one pass from front to back finds
    // the parent's matrix already computed. Node 0 naming node 1 breaks that rule.
    model.nodes[0].parent = 1;
    EXPECT_EQ(node_world_matrices(model).error().to_string(), "model node parent out of order");
    // The order fault is removed first, as otherwise it could hide the transform fault tested
    // next.
    model.nodes[0].parent.reset();
    model.nodes[1].transform.scale[1] = INFINITY;
    EXPECT_EQ(node_world_matrices(model).error().to_string(), "non-finite model node transform");
}

TEST(MergeModelMeshTest, ChecksEachPartItMerges) {
    ModelData model;
    model.materials.resize(1);
    // A single vertex without indices is enough, because these checks concern the links between
    // nodes, parts and materials.
    model.parts.push_back({mesh3d::MeshData{{{{0, 0, 0}, {0, 1, 0}, {1, 1, 1, 1}, {0, 0}}}, {}}, 0});
    model.nodes.resize(1);
    // There is one part, so 1 is the first index past the end; the material index below is chosen
    // the same way.
    model.nodes[0].parts = {1};
    EXPECT_EQ(merge_model_mesh(model).error().to_string(), "model node part out of bounds");
    model.nodes[0].parts = {0};
    model.parts[0].material = 1;
    EXPECT_EQ(merge_model_mesh(model).error().to_string(), "model part material out of bounds");
    // The transform is tested first; a node without parts is never tested.
    model.nodes[0].transform.scale = {1, 0, 1};
    // The material index is still out of range here, which is how this case shows that the
    // transform is looked at before it.
    EXPECT_EQ(merge_model_mesh(model).error().to_string(), "singular mesh transform");
    model.nodes.push_back({});
    model.nodes.back().transform.scale = {0, 0, 0};
    // With its parts gone, node 0 is skipped despite its flat scale, and so is the all-zero node
    // added above. The bad material index of the part goes unnoticed too, as no node draws it.
    model.nodes[0].parts.clear();
    EXPECT_TRUE(merge_model_mesh(model));
}

// A triangle wound counter-clockwise about its normal +z, merged through a node (under a
// parent) of each scale: the winding of every merged triangle faces the way its vertex
// normals do, so that culling keeps the side the normals light.
TEST(MergeModelMeshTest, AMirroringNodeKeepsItsFacesOnTheSideOfItsNormals) {
    struct Case {
        Vec3 parent_scale;
        Vec3 scale;
        // A transform mirrors when the product of its scales, parent and child together, is
        // negative. (-1, -1, 1) is a half turn and keeps the winding, (-1, -1, -1) flips it, and a
        // mirrored child under a mirrored parent cancels out.
        bool mirrored;
    };
    const Case cases[] = {
        {{1, 1, 1}, {1, 1, 1}, false}, {{1, 1, 1}, {-1, 1, 1}, true},   {{1, 1, 1}, {1, -2, 1}, true},
        {{1, 1, 1}, {1, 1, -1}, true}, {{1, 1, 1}, {-1, -1, 1}, false}, {{1, 1, 1}, {-1, -1, -1}, true},
        {{-1, 1, 1}, {1, 1, 1}, true}, {{-1, 1, 1}, {-1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        ModelData model;
        model.materials.resize(1);
        // The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), equal to the stored
        // normal, so the source triangle is consistent before any transform.
        const mesh3d::MeshData triangle{{{{0, 0, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 0}},
                                         {{1, 0, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 0}},
                                         {{0, 1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 0}}},
                                        {0, 1, 2}};
        model.parts.push_back({triangle, 0});
        model.nodes.resize(2);
        model.nodes[0].transform.scale = c.parent_scale;
        // The parent draws the triangle as it is, the child through both scales.
        model.nodes[0].parts = {0};
        model.nodes[1].parent = 0;
        model.nodes[1].parts = {0};
        model.nodes[1].transform.scale = c.scale;
        const mesh3d::MeshData merged = merge_model_mesh(model).value();
        ASSERT_EQ(merged.indices.size(), 6u);
        // The parent's copy takes vertices 0 to 2, so the child's indices start at 3. A mirrored
        // child has its last two indices swapped; the parent's own copy is covered by the loop
        // below.
        EXPECT_EQ((std::vector<std::uint32_t>(merged.indices.begin() + 3, merged.indices.end())),
                  (c.mirrored ? std::vector<std::uint32_t>{3, 5, 4} : std::vector<std::uint32_t>{3, 4, 5}))
            << c.scale[0] << " " << c.scale[1] << " " << c.scale[2];
        for (std::size_t t = 0; t < merged.indices.size(); t += 3) {
            const Vec3 a = merged.vertices[merged.indices[t]].position;
            const Vec3 b = merged.vertices[merged.indices[t + 1]].position;
            const Vec3 d = merged.vertices[merged.indices[t + 2]].position;
            const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            // The cross product of two edges gives the side the winding faces. For scale (-1, 1,
            // 1) the order 3, 5, 4 gives edges (0, 1, 0) and (-1, 0, 0), whose product is (0, 0,
            // 1), on the side of the normal. The unswapped order would give (0, 0, -1).
            const Vec3 face{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const Vec3 n = merged.vertices[merged.indices[t]].normal;
            // Only the sign matters, because scales such as -2 change the length of the face
            // vector.
            EXPECT_GT(face[0] * n[0] + face[1] * n[1] + face[2] * n[2], 0.0f) << t;
        }
    }
}

TEST(ModelPhaseTest, EqualMeshDefinitionsShareOneMeshAcrossBuilds) {
    Mods mods;
    mods.def({"demo:a", {{"Mesh3dDef", "(source: Cuboid(size: (1, 2, 3)))"}}})
        .def({"demo:b", {{"Mesh3dDef", "(source: Cuboid(size: (1, 2, 3)))"}}})
        .def({"demo:c", {{"Mesh3dDef", "(source: Cuboid(size: (1, 2, 3)), color: (1, 0, 0, 1))"}}});
    RenderAssets assets;
    ASSERT_EQ(build(mods, assets), "ok");
    // The database is built again just to turn names into ids. That works because the same
    // definitions get the same ids in every build.
    const auto db = mods.build();
    const Mesh3dHandle a = assets.meshes.at(*db.find("demo:a"));
    EXPECT_EQ(assets.meshes.at(*db.find("demo:b")), a);
    // The colour is stored in the vertices, so a cuboid of equal size but another colour is a
    // different mesh.
    EXPECT_NE(assets.meshes.at(*db.find("demo:c")), a);
    EXPECT_EQ(assets.mesh_cache.size(), 2u);
    // A second build into the same set finds them; a fresh set makes new ones.
    ASSERT_EQ(build(mods, assets), "ok");
    EXPECT_EQ(assets.meshes.at(*db.find("demo:a")), a);
    RenderAssets fresh;
    ASSERT_EQ(build(mods, fresh), "ok");
    // Ids keep rising across separate sets, so a mesh from a fresh set cannot be mistaken for one
    // of an older set by its id.
    EXPECT_GT(fresh.meshes.at(*db.find("demo:a"))->id, a->id);
}

TEST(ModelPhaseTest, AnImportedMeshIsMergedThroughItsNodes) {
    // Material base colour 0.5 grey, mesh colour red, vertex colour white: (0.5, 0, 0, 1).
    const Mods mods = import_mesh(
        triangle_model({{"translation", {0, 5, 0}}, {"scale", {-1, 1, 1}}}, {0.5f, 0.5f, 0.5f, 1}), "(1, 0, 0, 1)");
    RenderAssets assets;
    ASSERT_EQ(build(mods, assets), "ok");
    const Mesh3d& mesh = *assets.meshes.at(*mods.build().find("demo:mesh"));
    ASSERT_EQ(mesh.vertices.size(), 3u);
    // The scale applies before the translation: (1, 0, 0) is mirrored to (-1, 0, 0) and then
    // raised by 5.
    EXPECT_EQ(mesh.vertices[1].position, (Vec3{-1, 5, 0}));
    EXPECT_EQ(mesh.vertices[0].color, (mesh3d::Rgba{0.5f, 0, 0, 1}));
    // The mirror turns the normal with the inverse transpose.
    EXPECT_EQ(mesh.vertices[0].normal, (Vec3{-1, 0, 0}));
    // A scale of 0 in y flattens the mesh and leaves no inverse for the normals. The error names
    // the model path and is reported at the definition that asked for the import.
    EXPECT_EQ(build(import_mesh(triangle_model({{"scale", {1, 0, 1}}}))),
              DefFile({"demo:mesh", {{"Mesh3dDef", "(source: Import(path: \"m/a.gltf\"), color: (1, 1, 1, 1))"}}})
                  .diagnostic("Mesh3dDef", "", "model 'm/a.gltf': singular mesh transform"));
}

TEST(ModelPhaseTest, AMergedMeshStaysWithinTheMeshBudget) {
    GltfBuilder gltf;
    // One copy of 39999 vertices fits the budget of 65536. Two nodes draw it, and merging writes
    // the vertices once per node, so the result needs 2 * 39999 = 79998. The count is also a
    // multiple of 3, as the mesh is given without indices.
    std::vector<std::array<float, 3>> points(39999, {0, 0, 0});
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {float(i % 3), 0, float(i / 3)};
    // The positions double as normals, since the test is about counts and the directions do not
    // matter.
    const std::uint32_t mesh = gltf.mesh({{"POSITION", gltf.floats<3>(points)}, {"NORMAL", gltf.floats<3>(points)}});
    gltf.node({{"mesh", mesh}});
    gltf.node({{"mesh", mesh}});
    gltf.scene({0, 1});
    const Mods mods = import_mesh(gltf);
    EXPECT_EQ(build(mods),
              DefFile({"demo:mesh", {{"Mesh3dDef", "(source: Import(path: \"m/a.gltf\"), color: (1, 1, 1, 1))"}}})
                  .diagnostic("Mesh3dDef", "",
                              "model 'm/a.gltf': merged into one mesh: mesh needs 79998 vertices, over the 65536 "
                              "budget"));
}

TEST(ModelPhaseTest, AModelKeepsItsPartsMaterialsNodesAndTextures) {
    // The node has a translation so that the test can tell where it ends up: in the node's world
    // matrix, not in the part's vertices.
    GltfBuilder gltf = triangle_model({{"name", "hull"}, {"translation", {1, 0, 0}}});
    const quillon::Bytes png = solid_png(4, 4, 0, 255, 0);
    gltf.add("images", {{"bufferView", gltf.view(png.data(), png.size())}});
    gltf.add("textures", {{"source", 0}});
    gltf.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    Mods mods;
    mods.file("m/ship.glb", gltf.glb())
        .def({"demo:ship", {{"ModelDef", "(path: \"m/ship.glb\", scale: 2)"}}})
        .def({"demo:steel", {{"Material3d", "(roughness: 0.25)"}}})
        .def({"demo:base", {{"Material3d", "()"}}, true});
    RenderAssets assets;
    ASSERT_EQ(build(mods, assets), "ok");
    const auto db = mods.build();
    const ModelAsset& ship = *assets.models.at(*db.find("demo:ship"));
    ASSERT_EQ(ship.parts.size(), 1u);
    // An embedded image is named by its model's path, a # and a number, which keeps images of
    // different models apart in the shared atlas.
    EXPECT_EQ(ship.parts[0].material.base_texture, "m/ship.glb#0");
    EXPECT_EQ(ship.parts[0].material.base_color, (std::array<float, 4>{1, 1, 1, 1}));
    // Part meshes are kept as imported: no node transform, no colour change.
    EXPECT_EQ(ship.parts[0].mesh->vertices[1].position, (Vec3{1, 0, 0}));
    ASSERT_EQ(ship.nodes.size(), 1u);
    EXPECT_EQ(ship.nodes[0].name, "hull");
    // The definition's scale of 2 is part of the node matrix and also doubles the node's
    // translation, from 1 to 2 in x.
    EXPECT_EQ(ship.nodes[0].world, (mesh3d::Mat4{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 0, 0, 1}));
    const auto texture = assets.texture_handle("m/ship.glb#0").value();
    // The build has already rebuilt the atlas, so the texture has its region without a further
    // call.
    EXPECT_FALSE(assets.atlas.needs_rebuild());
    EXPECT_TRUE(assets.atlas.atlas_region(texture));
    EXPECT_EQ(assets.materials.at(*db.find("demo:steel")).roughness, 0.25f);
    // The definition created with the extra true argument gets no material, while demo:steel
    // beside it does.
    EXPECT_FALSE(assets.materials.contains(*db.find("demo:base")));
    // Loading again into the same atlas keeps the handle of identical pixels.
    RenderAssets again(assets.atlas);
    ASSERT_EQ(build(mods, again), "ok");
    EXPECT_EQ(again.texture_handle("m/ship.glb#0"), texture);
}

TEST(ModelPhaseTest, AnImageNothingDrawsIsNotRegistered) {
    // An occlusion map that is no PNG, or too large for the atlas page: neither is drawn.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 not decoded here";
    // The second image is a valid PNG, but 1024 pixels are over the atlas limit of 1022 a side.
    // Both are harmless here because an occlusion map is not drawn.
    for (const quillon::Bytes& image : {quillon::Bytes(jpeg.begin(), jpeg.end()), solid_png(1024, 1)}) {
        GltfBuilder gltf = triangle_model();
        gltf.add("images", {{"bufferView", gltf.view(image.data(), image.size())}});
        gltf.add("textures", {{"source", 0}});
        gltf.doc["materials"][0]["occlusionTexture"] = {{"index", 0}};
        Mods mods;
        mods.file("m/ship.glb", gltf.glb()).def({"demo:ship", {{"ModelDef", "(path: \"m/ship.glb\")"}}});
        RenderAssets assets;
        testing::LogCapture log;
        ASSERT_EQ(build(mods, assets), "ok");
        EXPECT_FALSE(assets.texture_handle("m/ship.glb#0"));
        // The image is passed over with one log line and no error. The capture is created before
        // the build so that it sees this line.
        EXPECT_EQ(log.lines.size(), 1u);
        // The part ends up without a base texture, so nothing refers to the image that was left
        // out.
        EXPECT_EQ(assets.models.at(*mods.build().find("demo:ship"))->parts[0].material.base_texture, std::nullopt);
    }
}

TEST(ModelPhaseTest, ABaseColourTooLargeForTheAtlasFailsTheImportWithItsSize) {
    GltfBuilder gltf = triangle_model();
    // Only the width is over the limit; the height of 2 would fit. As a base colour the image is
    // drawn, so its size is an error here and not a log line.
    const quillon::Bytes wide = solid_png(2048, 2);
    gltf.add("images", {{"bufferView", gltf.view(wide.data(), wide.size())}});
    gltf.add("textures", {{"source", 0}});
    gltf.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    Mods mods;
    mods.file("m/ship.glb", gltf.glb()).def({"demo:ship", {{"ModelDef", "(path: \"m/ship.glb\")"}}});
    EXPECT_EQ(build(mods), "image 'm/ship.glb#0': image is 2048x2 pixels, over the limit of 1022 pixels a side");
    // Imported as one mesh, the model draws no texture: its image is not read.
    const Mods mesh = import_mesh(gltf);
    // The capture starts after the failed model build, so the expected list holds just what the
    // mesh import logs.
    testing::LogCapture log;
    EXPECT_EQ(build(mesh), "ok");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': "
                                                   "skipping image 0, which a mesh import does not draw"}));
}

TEST(ModelPhaseTest, AModelWithoutTexturesStillRebuildsTheAtlas) {
    Mods mods;
    mods.file("m/a.gltf", triangle_model().json_bytes()).def({"demo:a", {{"ModelDef", "(path: \"m/a.gltf\")"}}});
    RenderAssets assets;
    // 2 x 2 pixels of four bytes are the 16 bytes passed. The texture leaves the atlas waiting for
    // a rebuild before the build starts, so the result shows whether a model without images still
    // triggers one.
    ASSERT_TRUE(assets.atlas.register_texture("pending", 2, 2, quillon::Bytes(16, 255)));
    ASSERT_TRUE(assets.atlas.needs_rebuild());
    ASSERT_EQ(build(mods, assets), "ok");
    EXPECT_FALSE(assets.atlas.needs_rebuild());
}

TEST(ModelPhaseTest, MeshModelAndMaterialOfOneDefinitionInThatOrder) {
    // The smallest useful OBJ: three positions and one face, whose indices count from 1.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 0 -1\nf 1 2 3\n";
    const DefFile all{"demo:all",
                      {{"Mesh3dDef", "(source: Cuboid(size: (1, 1, 1)))"},
                       {"ModelDef", "(path: \"m/a.obj\")"},
                       {"Material3d", "(fog: false)"}}};
    Mods mods;
    mods.file("m/a.obj", quillon::Bytes(obj.begin(), obj.end())).def(all);
    RenderAssets assets;
    ASSERT_EQ(build(mods, assets), "ok");
    EXPECT_EQ(assets.meshes.size(), 1u);
    EXPECT_EQ(assets.models.size(), 1u);
    EXPECT_EQ(assets.materials.size(), 1u);
    // Just the mesh is broken, by a size of 0. If the model or the material were built before it,
    // the partial set would not be empty at the end.
    const DefFile broken{"demo:all",
                         {{"Mesh3dDef", "(source: Cuboid(size: (0, 1, 1)))"},
                          {"ModelDef", "(path: \"m/a.obj\")"},
                          {"Material3d", "(fog: false)"}}};
    Mods bad;
    bad.file("m/a.obj", quillon::Bytes(obj.begin(), obj.end())).def(broken);
    RenderAssets partial;
    EXPECT_EQ(build(bad, partial), broken.diagnostic("Mesh3dDef", "", "primitive size must be finite and positive"));
    EXPECT_TRUE(partial.models.empty() && partial.materials.empty());
}

TEST(ModelPhaseTest, EveryBuildNeedsItsModelsImported) {
    Mods mods;
    const DefFile mesh{"demo:mesh", {{"Mesh3dDef", "(source: Import(path: \"m/a.gltf\"))"}}};
    const DefFile model{"demo:model", {{"ModelDef", "(path: \"m/a.gltf\")"}}};
    mods.file("m/a.gltf", triangle_model().json_bytes()).def(mesh);
    const auto db = mods.build();
    // Imports that were never loaded stand for a caller that skipped the import step. The build
    // then stops with an error at the definition and does not import on its own.
    mesh3d::model::ModelImports none;
    RenderAssets assets;
    EXPECT_EQ(build_model_and_mesh_assets(assets, db, none).error().to_string(),
              mesh.diagnostic("Mesh3dDef", "", "model 'm/a.gltf' was not imported"));
    // The model gets its own set of definitions; next to the mesh definition, the mesh would fail
    // first and the model's message would not be reached.
    Mods models;
    models.file("m/a.gltf", triangle_model().json_bytes()).def(model);
    const auto model_db = models.build();
    EXPECT_EQ(build_model_and_mesh_assets(assets, model_db, none).error().to_string(),
              model.diagnostic("ModelDef", "", "model import missing"));
    // A second run over the same imports finds them taken.
    mesh3d::model::ModelImports imports = mesh3d::model::load_model_defs(model_db).value();
    while (!mesh3d::model::import_models(imports, models.source()).value()) {}
    // The build moves models out of the imports, so one set of imports serves one build. To build
    // again, load and import again, as the build helper does on each call.
    EXPECT_TRUE(build_model_and_mesh_assets(assets, model_db, imports));
    EXPECT_EQ(build_model_and_mesh_assets(assets, model_db, imports).error().to_string(),
              model.diagnostic("ModelDef", "", "model import missing"));
}

TEST(BuildModelAssetTest, MaterialsAndPartsMustNameWhatTheModelHas) {
    ModelData model;
    // The material names texture 0 while the model has none. From here on each step repairs the
    // fault just reported and adds the next one, so the order of the steps follows the order of
    // the checks: materials, then parts, then nodes.
    model.materials.push_back({{}, 0});
    RenderAssets assets;
    EXPECT_EQ(build_model_asset(assets, model).error().to_string(), "model material texture out of bounds");
    // A texture of size 0 x 0 without pixels marks an image that the import left out. Its slot
    // stays so that later indices keep their meaning, but a material may not use it.
    model.textures.push_back({"skipped", 0, 0, {}});
    EXPECT_EQ(build_model_asset(assets, model).error().to_string(), "model material texture was skipped");
    model.materials[0].texture.reset();
    // With one material, index 1 is the first past the end. The empty mesh is valid, so it adds no
    // fault of its own.
    model.parts.push_back({{}, 1});
    EXPECT_EQ(build_model_asset(assets, model).error().to_string(), "model part material out of bounds");
    model.parts[0].material = 0;
    model.nodes.resize(1);
    model.nodes[0].parts = {3};
    EXPECT_EQ(build_model_asset(assets, model).error().to_string(), "model node part out of bounds");
}

}  // namespace
}  // namespace quillon_render::assets
