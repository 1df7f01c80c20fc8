/*
 * Drives the glTF loader over files held in memory and checks the models, error texts and warnings
 * that come out. A GltfBuilder makes the document, a MemorySource serves it under a path, and
 * load_gltf steps the loader to its end; error_of and load_ok wrap this for the common cases. The
 * builder's calls return the index of what they append, so the order in which a test adds
 * accessors, meshes and nodes decides the numbers it edits later in `doc` and expects in messages.
 * Where warnings matter, a LogCapture is made before the load and its lines are compared whole, in
 * order.
 */
#include "quillon_render/gltf_loader.hpp"
#include "quillon_render/model_assets.hpp"

#include "gltf_fixture.hpp"
#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::mesh3d::model::gltf {
namespace {

using testing::GltfBuilder;
using testing::LogCapture;
using testing::MemorySource;
using testing::solid_png;

// Steps the loader until it ends: a failed step becomes its error text, false means that more work
// is left, and true means that the result can be taken. The bound on the steps turns a loader that
// makes no progress into the error "no end" instead of a test that hangs.
quillon::Expected<ModelData, std::string> load_gltf(const MemorySource& source, std::string path = "m/a.gltf",
                                                    const ModelImportOptions& options = {}) {
    GltfLoader loader(std::move(path), options);
    for (int step = 0; step < 100000; ++step) {
        auto done = loader.step(source);
        if (!done) return quillon::unexpected(done.error().to_string());
        if (*done) return *loader.take_result();
    }
    return quillon::unexpected(std::string("no end"));
}

// Gives "ok" for a file that loads, so one comparison covers success and failure and a table of
// cases can mix them. The file is stored as JSON under m/a.gltf, which is the path the expected
// messages name.
std::string error_of(const GltfBuilder& gltf, const ModelImportOptions& options = {}) {
    MemorySource source;
    source.add("m/a.gltf", gltf.json_bytes());
    auto model = load_gltf(source, "m/a.gltf", options);
    return model ? "ok" : model.error();
}

// For files that must load. It uses the default options, so the default budgets apply; a test that
// needs other limits calls load_gltf or error_of with its own.
ModelData load_ok(const GltfBuilder& gltf) {
    MemorySource source;
    source.add("m/a.gltf", gltf.json_bytes());
    return load_gltf(source).value();
}

TEST(GltfLoaderTest, ATriangleInOneStepPerItem) {
    GltfBuilder gltf;
    gltf.node({{"mesh", gltf.triangle()}});
    gltf.scene({0});
    MemorySource source;
    source.add("m/a.gltf", gltf.json_bytes());
    GltfLoader loader("m/a.gltf", {.scale = 2.0f});
    // Read, one buffer, no image, one primitive, the scene.
    for (int step = 1; step <= 3; ++step) {
        EXPECT_EQ(loader.step(source).value(), false) << step;
        EXPECT_EQ(loader.state().progress, (LoadProgress{std::uint64_t(step), 4}));
    }
    EXPECT_EQ(loader.step(source).value(), true);
    EXPECT_EQ(loader.state().progress, (LoadProgress{4, 4}));
    // A step after the end answers true again and is no error, so a caller may step once more
    // before it takes the result.
    EXPECT_EQ(loader.step(source).value(), true);
    const ModelData model = *loader.take_result();
    ASSERT_EQ(model.parts.size(), 1u);
    // The smooth normal expected below follows from the winding 0, 1, 2: the edges (1, 0, 0) and
    // (0, 0, -1) have the cross product (0, 1, 0).
    const MeshData& mesh = model.parts[0].mesh;
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    // The import scale of 2 does not touch the vertices: x stays 1 here, and the scale is found in
    // the root matrix instead.
    EXPECT_EQ(mesh.vertices[1].position, (Vec3{1, 0, 0}));
    // No NORMAL: smooth normals; colours white and uvs zero.
    EXPECT_EQ(mesh.vertices[0].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(mesh.vertices[0].color, (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(model.nodes.size(), 1u);
    EXPECT_EQ(model.nodes[0].parts, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(model.root, model_root_matrix(defs::UpAxis::Y, 2.0f));
    // The default material of a primitive without one.
    EXPECT_EQ(model.materials.size(), 1u);
    EXPECT_EQ(model.materials[0].material, Material3d{});
}

// Parents stand before their children in the model's node list, so one forward pass over it can
// build world matrices. Here the file's nodes 0 to 3 keep their numbers, and node 4 belongs to
// another scene.
TEST(GltfLoaderTest, ChildrenAreNumberedAfterTheirParentAndMeshesAreShared) {
    GltfBuilder gltf;
    const std::uint32_t mesh = gltf.triangle();
    // A(B, C(D)); B and D draw the same mesh.
    gltf.node({{"name", "A"}, {"children", {1, 2}}});
    gltf.node({{"name", "B"}, {"mesh", mesh}});
    gltf.node({{"name", "C"}, {"children", {3}}, {"scale", {2, 2, 2}}});
    gltf.node({{"name", ""}, {"mesh", mesh}, {"matrix", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}}});
    gltf.node({{"name", "elsewhere"}});
    // The document names no default scene at first, so scene 0 is walked and "elsewhere" is left
    // out: four model nodes from five file nodes.
    gltf.scene({0});
    gltf.scene({4});
    const ModelData model = load_ok(gltf);
    ASSERT_EQ(model.nodes.size(), 4u);
    EXPECT_EQ(model.nodes[0].name, "A");
    EXPECT_EQ(model.nodes[1].name, "B");
    EXPECT_EQ(model.nodes[2].name, "C");
    EXPECT_EQ(model.nodes[3].name, "");
    EXPECT_EQ(model.nodes[0].parent, std::nullopt);
    EXPECT_EQ(model.nodes[1].parent, 0u);
    EXPECT_EQ(model.nodes[2].parent, 0u);
    EXPECT_EQ(model.nodes[3].parent, 2u);
    // Equal part lists mean that both nodes refer to the same part; a mesh used twice is not
    // copied.
    EXPECT_EQ(model.nodes[1].parts, model.nodes[3].parts);
    EXPECT_EQ(model.nodes[2].transform.scale, (Vec3{2, 2, 2}));
    EXPECT_EQ(model.nodes[3].transform.translation, (Vec3{5, 0, 0}));
    // The matrix mirrors x, which no rotation can do, so one scale factor must be negative. The
    // loader puts the sign on z: a half turn about y is diag(-1, 1, -1), and times the scale (1,
    // 1, -1) it gives back diag(-1, 1, 1).
    EXPECT_EQ(model.nodes[3].transform.scale, (Vec3{1, 1, -1}));
    // With `scene` set, that scene is walked.
    gltf.doc["scene"] = 1;
    const ModelData second = load_ok(gltf);
    ASSERT_EQ(second.nodes.size(), 1u);
    EXPECT_EQ(second.nodes[0].name, "elsewhere");
}

TEST(GltfLoaderTest, TheContentDecidesBetweenGlbAndJson) {
    GltfBuilder gltf;
    gltf.node({{"mesh", gltf.triangle()}});
    gltf.scene({0});
    MemorySource source;
    // The extensions are crossed: GLB bytes under .gltf and JSON text under .glb. Both load, so
    // the name plays no part in the choice of parser.
    source.add("m/ship.gltf", gltf.glb()).add_text("m/ship.glb", gltf.json_inline());
    EXPECT_EQ(load_gltf(source, "m/ship.gltf")->parts.size(), 1u);
    EXPECT_EQ(load_gltf(source, "m/ship.glb")->parts.size(), 1u);
    // A buffer without uri needs the binary chunk a JSON file does not have.
    source.add_text("m/bare.gltf", gltf.json(std::nullopt));
    EXPECT_EQ(load_gltf(source, "m/bare.gltf").error(), "glb has no BIN chunk for buffer 0");
    // A buffer in a file beside the model.
    source.add_text("m/files.gltf", gltf.json("parts/hull%20one.bin")).add("m/parts/hull one.bin", gltf.bin);
    // The uri is percent-decoded and taken relative to the model's folder: parts/hull%20one.bin
    // beside m/files.gltf is read as "m/parts/hull one.bin".
    EXPECT_EQ(load_gltf(source, "m/files.gltf")->parts.size(), 1u);
}

TEST(GltfLoaderTest, ABufferShorterThanItsLengthFails) {
    GltfBuilder gltf;
    gltf.node({{"mesh", gltf.triangle()}});
    gltf.scene({0});
    // The buffer holds three positions of 12 bytes, 36 in all, and the document's byteLength stays
    // 36 for both variants. One byte less fails, while one byte more is accepted and the extra
    // byte ignored.
    quillon::Bytes shorter(gltf.bin.begin(), gltf.bin.end() - 1);
    quillon::Bytes longer = gltf.bin;
    longer.push_back(7);
    MemorySource source;
    source.add_text("m/a.gltf", gltf.json("data:;base64," + testing::base64(shorter)));
    EXPECT_EQ(load_gltf(source).error(), "buffer 0 of 'm/a.gltf' is 35 bytes, needs 36");
    source.add_text("m/a.gltf", gltf.json("data:;base64," + testing::base64(longer)));
    EXPECT_TRUE(load_gltf(source));
    // Two base64 digits need two padding signs to fill a group of four; "QQ=" has only one. The
    // error shows that such a group is refused, not read leniently.
    source.add_text("m/a.gltf", gltf.json("data:;base64,QQ="));
    EXPECT_EQ(load_gltf(source).error(), "model 'm/a.gltf': buffer 0: invalid base64 padding in data: URI");
    source.add_text("m/a.gltf", gltf.json("missing.bin"));
    EXPECT_EQ(load_gltf(source).error(),
              "model 'm/a.gltf': buffer 0: model resource 'm/missing.bin': VFS 'm/missing.bin': file not found");
}

// A JSON document costs tens of times its size as a tree: one over the limit is refused
// before it is parsed, as a .gltf file and as a GLB's JSON chunk.
TEST(GltfLoaderTest, JsonOverItsLimitIsRefusedBeforeItIsParsed) {
    GltfBuilder gltf;
    gltf.node({{"mesh", gltf.triangle()}});
    gltf.scene({0});
    const std::string json = gltf.json_inline();
    // Makes a JSON text of exactly `size` bytes. The subtraction is unsigned, so `size` must not
    // be less than the document's own length.
    const auto padded = [&](std::size_t size) {
        std::string text(size - json.size(), ' ');  // whitespace before the document is JSON too
        return text + json;
    };
    MemorySource source;
    // The limit is inclusive: a text of 16777216 bytes loads, and one more space in front makes it
    // fail.
    source.add_text("m/a.gltf", padded(MAX_GLTF_JSON_BYTES));
    EXPECT_TRUE(load_gltf(source));
    source.add_text("m/a.gltf", padded(MAX_GLTF_JSON_BYTES + 1));
    EXPECT_EQ(load_gltf(source).error(),
              "model 'm/a.gltf': JSON of 16777217 bytes is larger than the limit of "
              "16777216 bytes");

    // The JSON chunk grown by whitespace before its document (the padding after it is not
    // counted).
    quillon::Bytes glb = gltf.glb();
    // Reads a little-endian 32-bit number, the byte order that GLB uses for its header and chunk
    // lengths. It captures `glb` by reference, so it sees the bytes as they are at the call.
    const auto u32_at = [&](std::size_t at) {
        return std::uint32_t(glb[at]) | std::uint32_t(glb[at + 1]) << 8 | std::uint32_t(glb[at + 2]) << 16 |
               std::uint32_t(glb[at + 3]) << 24;
    };
    const auto set_u32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) glb[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // The length is measured on the JSON without its tail padding, so the document with its
    // leading spaces comes to exactly one byte over the limit.
    const std::size_t extra = MAX_GLTF_JSON_BYTES + 1 - gltf.json(std::nullopt).size();
    const std::uint32_t chunk = u32_at(12);
    // The file header takes 12 bytes and the chunk header 8, so the JSON text begins at byte 20.
    // After the insertion, the file length at byte 8 and the chunk length at byte 12 must be
    // rewritten, or the container would contradict its own contents and could fail for that reason
    // instead.
    glb.insert(glb.begin() + 20, extra, ' ');
    set_u32(8, static_cast<std::uint32_t>(glb.size()));
    set_u32(12, static_cast<std::uint32_t>(chunk + extra));
    source.add("m/a.glb", glb);
    EXPECT_EQ(load_gltf(source, "m/a.glb").error(),
              "model 'm/a.glb': JSON of 16777217 bytes is larger than the limit of 16777216 bytes");
}

TEST(GltfLoaderTest, DrawnImagesAreDecodedAgainstThePixelBudget) {
    GltfBuilder gltf;
    const quillon::Bytes png = solid_png(4, 4, 10, 20, 30);
    gltf.add("images", {{"bufferView", gltf.view(png.data(), png.size())}});
    gltf.add("images", {{"uri", "data:image/png;base64," + testing::base64(solid_png(2, 2))}});
    // Textures and images are numbered in opposite order, so a mix-up of the two indices shows.
    // Material 0 uses texture 0, whose source is image 1, and the model's material must therefore
    // give 1.
    gltf.add("textures", {{"source", 1}});
    gltf.add("textures", {{"source", 0}});
    gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}});
    const std::uint32_t positions = gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
    gltf.add("meshes", {{"primitives",
                         {{{"attributes", {{"POSITION", positions}}}, {"material", 0}},
                          {{"attributes", {{"POSITION", positions}}}, {"material", 1}}}}});
    gltf.node({{"mesh", 0}});
    gltf.scene({0});
    const ModelData model = load_ok(gltf);
    ASSERT_EQ(model.textures.size(), 2u);
    // The model's textures follow the order of the file's images, and each is named by the model's
    // path and the image index.
    EXPECT_EQ(model.textures[0].name, "m/a.gltf#0");
    // Byte 1 is the green value of the first pixel, 20 in the 4x4 image that was filled with 10,
    // 20, 30.
    EXPECT_EQ(model.textures[0].pixels[1], 20);
    EXPECT_EQ(model.textures[1].width, 2u);
    EXPECT_EQ(model.materials[0].texture, 1u);
    // A texture without sampler repeats.
    EXPECT_EQ(model.materials[0].material.wrap, Wrap3d::Repeat);
    // The budget counts the pixels of all drawn images together: 4 x 4 + 2 x 2 = 20. With 19 the
    // first image still fits and the second, image 1, is the one named; with exactly 20 both fit.
    EXPECT_EQ(error_of(gltf, {.max_texture_pixels = 19}),
              "model 'm/a.gltf': image 1: model textures exceed the 19 pixel budget");
    EXPECT_EQ(error_of(gltf, {.max_texture_pixels = 20}), "ok");
}

TEST(GltfLoaderTest, ADrawnImageOverTheAtlasSideIsRefusedWithItsSize) {
    // The base colour is 2048 pixels wide; the atlas takes 1022 a side by default.
    for (const bool glb : {false, true}) {
        GltfBuilder gltf;
        const quillon::Bytes wide = solid_png(2048, 2);
        gltf.add("images", {{"bufferView", gltf.view(wide.data(), wide.size())}});
        gltf.add("textures", {{"source", 0}});
        gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
        gltf.node({{"mesh",
                    gltf.mesh({{"POSITION", gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}})}}, {{"material", 0}})}});
        gltf.scene({0});
        MemorySource source;
        // Both forms go under the same path, so the error text is the same whether the image came
        // from a GLB chunk or from a data: URI.
        source.add("m/a.glb", glb ? gltf.glb() : gltf.json_bytes());
        EXPECT_EQ(load_gltf(source, "m/a.glb").error(),
                  "image 'm/a.glb#0': image is 2048x2 pixels, over the limit of 1022 pixels a side");
        // The limit is the atlas's, given with the options.
        EXPECT_TRUE(load_gltf(source, "m/a.glb", {.max_texture_side = 2048}));
        // The side limit is inclusive: 2048 passes at 2048 and fails at 2047. The height of 2 does
        // not help, since the width alone is enough to refuse the image.
        EXPECT_EQ(load_gltf(source, "m/a.glb", {.max_texture_side = 2047}).error(),
                  "image 'm/a.glb#0': image is 2048x2 pixels, over the limit of 2047 pixels a side");
    }
}

TEST(GltfLoaderTest, NonTrianglePrimitivesAreSkippedWithAWarning) {
    GltfBuilder gltf;
    const std::uint32_t positions = gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
    gltf.add(
        "meshes",
        {{"primitives",
          {{{"attributes", {{"POSITION", positions}}}, {"mode", 1}}, {{"attributes", {{"POSITION", positions}}}}}}});
    gltf.node({{"mesh", 0}});
    gltf.scene({0});
    LogCapture log;
    const ModelData model = load_ok(gltf);
    EXPECT_EQ(model.parts.size(), 1u);
    // The kept primitive is the second in the file but part 0 of the model. Parts are numbered by
    // what is kept, so a primitive's index in the file cannot be used as a part index.
    EXPECT_EQ(model.nodes[0].parts, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': skipping non-triangle primitive"}));
}

TEST(GltfLoaderTest, AttributesAreTakenAsWritten) {
    GltfBuilder gltf;
    // Two bytes per vertex, marked as normalized below, so that 255 reads as 1 and 0 as 0: the
    // pairs are (1, 0), (0, 1) and (0, 0).
    const std::uint8_t uvs[] = {255, 0, 0, 255, 0, 0};
    const float rgb[] = {0.5f, 0.25f, 1, 0, 0, 0, 1, 1, 1};
    gltf.node({{"mesh", gltf.mesh({{"POSITION", gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}})},
                                   {"NORMAL", gltf.floats<3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}})},
                                   {"TEXCOORD_0", gltf.accessor(gltf.view(uvs, 6), 5121, 3, "VEC2", true)},
                                   {"COLOR_0", gltf.accessor(gltf.view(rgb, sizeof rgb), 5126, 3, "VEC3")}},
                                  {{"indices", gltf.indices({2, 1, 0})}})}});
    gltf.scene({0});
    const MeshData mesh = load_ok(gltf).parts[0].mesh;
    // The file's normal is kept although it does not fit the shape: the triangle lies in the plane
    // y = 0, and a computed normal would point along y.
    EXPECT_EQ(mesh.vertices[0].normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(mesh.vertices[0].uv, (Vec2{1, 0}));
    EXPECT_EQ(mesh.vertices[1].uv, (Vec2{0, 1}));
    // The file's colours have three components; the fourth, alpha, is filled in as 1.
    EXPECT_EQ(mesh.vertices[0].color, (Rgba{0.5f, 0.25f, 1, 1}));
    // Index order is kept as written, so the reversed winding 2, 1, 0 is not turned round to agree
    // with the normals.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{2, 1, 0}));
}

TEST(GltfLoaderTest, MaterialsAreConvertedAndShared) {
    GltfBuilder gltf;
    gltf.add("samplers", {{"wrapS", 33071}, {"wrapT", 10497}});
    const quillon::Bytes png = solid_png(1, 1);
    gltf.add("images", {{"bufferView", gltf.view(png.data(), png.size())}});
    gltf.add("textures", {{"source", 0}, {"sampler", 0}});
    gltf.add("materials", {{"alphaMode", "MASK"}, {"doubleSided", true}});
    gltf.add("materials", {{"pbrMetallicRoughness",
                            {{"baseColorFactor", {0.5, 0.5, 0.5, 1}},
                             {"roughnessFactor", 3},
                             {"baseColorTexture", {{"index", 0}, {"texCoord", 1}}}}},
                           {"emissiveFactor", {1, 0.5, 0}},
                           {"alphaMode", "BLEND"},
                           {"extensions",
                            {{"KHR_materials_unlit", nlohmann::json::object()},
                             {"KHR_materials_emissive_strength", {{"emissiveStrength", 4}}}}}});
    const std::uint32_t positions = gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
    nlohmann::json primitives = nlohmann::json::array();
    // A null entry makes a primitive without a material. The five primitives thus use none, 0, 1,
    // none and 1, which tests the default material and reuse in one mesh.
    for (const nlohmann::json& material :
         {nlohmann::json(), nlohmann::json(0), nlohmann::json(1), nlohmann::json(), nlohmann::json(1)}) {
        nlohmann::json primitive = {{"attributes", {{"POSITION", positions}}}};
        if (!material.is_null()) primitive["material"] = material;
        primitives.push_back(primitive);
    }
    gltf.add("meshes", {{"primitives", primitives}});
    gltf.node({{"mesh", 0}});
    gltf.scene({0});
    LogCapture log;
    const ModelData model = load_ok(gltf);
    ASSERT_EQ(model.materials.size(), 3u);
    // Model materials are numbered by first use, not by their index in the file: the default comes
    // first as 0, file material 0 becomes 1 and file material 1 becomes 2. Later uses find the
    // same entry again, so five primitives need only three materials.
    EXPECT_EQ((std::vector<std::uint32_t>{model.parts[0].material, model.parts[1].material, model.parts[2].material,
                                          model.parts[3].material, model.parts[4].material}),
              (std::vector<std::uint32_t>{0, 1, 2, 0, 2}));
    const Material3d& mask = model.materials[1].material;
    // The file gives no alphaCutoff, so glTF's default of 0.5 applies.
    EXPECT_EQ(mask.alpha_mode, Alpha3d(AlphaMask{0.5f}));
    EXPECT_EQ(mask.cull, Cull3d::None);
    EXPECT_TRUE(mask.double_sided);
    // A material without any texture gets Clamp. This differs from a material whose texture has no
    // sampler, which repeats.
    EXPECT_EQ(mask.wrap, Wrap3d::Clamp);
    const Material3d& blend = model.materials[2].material;
    EXPECT_EQ(blend.alpha_mode, Alpha3d(AlphaBlend{}));
    EXPECT_EQ(blend.base_color, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
    // The file says 3; the value is brought down to the top of the range 0 to 1.
    EXPECT_EQ(blend.roughness, 1.0f);
    // The emissive factor is multiplied by the strength from the extension: (1, 0.5, 0) times 4 is
    // (4, 2, 0).
    EXPECT_EQ(blend.emissive, (Vec3{4, 2, 0}));
    EXPECT_EQ(blend.shading, Shading3d::Unlit);
    EXPECT_EQ(blend.cull, Cull3d::Back);
    // wrapS CLAMP_TO_EDGE decides, whatever wrapT says.
    EXPECT_EQ(blend.wrap, Wrap3d::Clamp);
    // The loader records the texture as an index beside the material, into the model's own
    // textures. The material's base_texture stays empty, so code that draws the model has to fill
    // it from that index.
    EXPECT_EQ(model.materials[2].texture, 0u);
    EXPECT_EQ(blend.base_texture, std::nullopt);
    // Two primitives use the material, yet the warning comes once, because the material is
    // converted only at its first use.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': texture "
                                                   "uses TEXCOORD_1; only set 0 is imported"}));
}

TEST(GltfLoaderTest, PrimitiveFailures) {
    // Builds a one-primitive file with two accessors: 0 holds three positions, 1 holds two
    // vectors. Null attributes mean the positions alone. The text "two" is swapped for the index
    // of the second accessor, which is not known before the builder has made it.
    const auto with_primitive = [](nlohmann::json attributes, nlohmann::json extra = nlohmann::json::object()) {
        GltfBuilder gltf;
        const std::uint32_t positions = gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
        const std::uint32_t two = gltf.floats<3>({{0, 0, 1}, {0, 0, 1}});
        if (attributes.is_null()) attributes = {{"POSITION", positions}};
        for (auto& [name, value] : attributes.items()) {
            if (value == "two") value = two;
        }
        gltf.node({{"mesh", gltf.mesh(attributes, extra)}});
        gltf.scene({0});
        return gltf;
    };
    GltfBuilder sparse = with_primitive(nullptr);
    sparse.doc["accessors"][0]["sparse"] = {{"count", 1}};
    GltfBuilder empty = with_primitive(nullptr);
    empty.doc["accessors"][0]["count"] = 0;
    // A huge accessor without a view is refused by the budget, before anything is made.
    GltfBuilder huge = with_primitive(nullptr);
    huge.add("accessors", {{"componentType", 5126}, {"count", 1'000'000'000'000ull}, {"type", "VEC3"}});
    // The builder already holds accessors 0 and 1, so the one just added is 2. It replaces the
    // primitive's positions and leaves the rest of the file valid, so that only the count can
    // fail.
    huge.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 2;
    GltfBuilder no_scene = with_primitive(nullptr);
    no_scene.doc.erase("scenes");
    struct Case {
        GltfBuilder gltf;
        std::string expected;
    };
    // In the attribute cases, 0 refers to the three positions. TEXCOORD_0 on accessor 0 therefore
    // has the right count and fails by its type, VEC3 instead of VEC2, while the "two" cases have
    // too few items.
    const Case cases[] = {
        {sparse, "model 'm/a.gltf': mesh 0 primitive 0: sparse accessors are not supported"},
        {with_primitive({{"NORMAL", "two"}}), "model 'm/a.gltf': mesh 0 primitive 0: primitive lacks POSITION"},
        {empty, "model 'm/a.gltf': mesh 0 primitive 0: primitive has no vertices"},
        {with_primitive({{"POSITION", 0}, {"NORMAL", "two"}}),
         "model 'm/a.gltf': mesh 0 primitive 0: NORMAL has 2 items for 3 positions"},
        {with_primitive({{"POSITION", 0}, {"COLOR_0", "two"}}),
         "model 'm/a.gltf': mesh 0 primitive 0: COLOR_0 has 2 items for 3 positions"},
        {with_primitive({{"POSITION", 0}, {"TEXCOORD_0", 0}}),
         "model 'm/a.gltf': mesh 0 primitive 0: accessor 0 (TEXCOORD_0) must hold VEC2 floats or normalized unsigned "
         "bytes or shorts"},
        {huge, "model 'm/a.gltf': mesh 0 primitive 0: model needs 1000000000000 vertices, over the 4194304 budget"},
        {no_scene, "model 'm/a.gltf' has no scene"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.gltf), c.expected);
    // The primitive has no indices; its three vertices still count as the three list indices they
    // are drawn with, so a budget of 2 is exceeded.
    EXPECT_EQ(error_of(with_primitive(nullptr), {.max_indices = 2}),
              "model 'm/a.gltf': mesh 0 primitive 0: model needs 3 indices, over the 2 budget");
}

TEST(GltfLoaderTest, APrimitiveOverTheMeshBudgetOrInvalidIsNamed) {
    // Three positions with their normals; the indices given per case.
    const auto model = [](std::optional<std::string> mesh_name, nlohmann::json indices_accessor) {
        // The accessors come out as 0 positions, 1 normals, 2 indices and 3 the other triangle's
        // positions. The other triangle is mesh 0 and the tested one mesh 1, which is the number
        // in the message when the mesh has no name.
        GltfBuilder gltf;
        const std::uint32_t positions = gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
        const std::uint32_t normals = gltf.floats<3>({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
        const std::uint32_t indices = gltf.add("accessors", std::move(indices_accessor));
        const std::uint32_t other = gltf.triangle();
        const std::uint32_t mesh = gltf.mesh({{"POSITION", positions}, {"NORMAL", normals}}, {{"indices", indices}});
        if (mesh_name) gltf.doc["meshes"][mesh]["name"] = *mesh_name;
        gltf.node({{"mesh", other}});
        gltf.node({{"mesh", mesh}});
        gltf.scene({0, 1});
        return gltf;
    };
    // An accessor without a view reads as zeros; one with a view holds what it says.
    const nlohmann::json too_many = {{"componentType", 5125}, {"count", 196'611}, {"type", "SCALAR"}};
    // The index accessor starts empty only to take slot 2; its contents follow once the builder
    // exists, because the view must go into that builder's own buffer. Six bytes are taken from
    // the array, the indices 0, 1 and 7, and 7 lies past the three vertices.
    GltfBuilder out_of_range = model("hull", nlohmann::json::object());
    out_of_range.doc["accessors"][2] = {
        {"bufferView", out_of_range.view(std::array<std::uint16_t, 4>{0, 1, 7, 0}.data(), 6)},
        {"componentType", 5123},
        {"count", 3},
        {"type", "SCALAR"}};
    struct Case {
        GltfBuilder gltf;
        std::string expected;
    };
    // 196611 indices are 65537 triangles, one more than the 65536 that the budget of 196608
    // allows. The name of the mesh is used in the message when there is one, otherwise its number.
    const Case cases[] = {
        {model("hull", too_many),
         "model 'm/a.gltf': mesh 'hull' primitive 0: mesh needs 196611 indices, over the 196608 budget"},
        {model(std::nullopt, too_many),
         "model 'm/a.gltf': mesh 1 primitive 0: mesh needs 196611 indices, over the 196608 budget"},
        {out_of_range, "model 'm/a.gltf': mesh 'hull' primitive 0: mesh index out of bounds"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.gltf), c.expected);
}

TEST(GltfLoaderTest, ImagesThatNothingDrawsAreNotRead) {
    // Image 0 is the base colour of the triangle's material. Image 1 is only its normal and
    // occlusion map: a JPEG, a missing file, a data: URI too large for the atlas. Image 2 is
    // the base colour of a material that only a line primitive uses, image 3 of one no
    // primitive uses; each is a missing file.
    const auto model = [](const nlohmann::json& normal_map) {
        GltfBuilder gltf;
        const quillon::Bytes png = solid_png(2, 2);
        gltf.add("images", {{"bufferView", gltf.view(png.data(), png.size())}});
        gltf.add("images", normal_map);
        gltf.add("images", {{"uri", "lines.png"}});
        gltf.add("images", {{"uri", "unused.png"}});
        // Each image gets a texture with the same number, so the texture indices in the materials
        // below can be read as image indices.
        for (int image = 0; image < 4; ++image) gltf.add("textures", {{"source", image}});
        gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}},
                               {"normalTexture", {{"index", 1}}},
                               {"occlusionTexture", {{"index", 1}}}});
        gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 2}}}}}});
        gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 3}}}}}});
        const std::uint32_t positions = gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
        // Mode 1 is a line list. Its material counts as not drawn, so image 2 must stay unread
        // although a primitive of a mesh in the scene refers to it.
        gltf.add("meshes", {{"primitives",
                             {{{"attributes", {{"POSITION", positions}}}, {"material", 0}},
                              {{"attributes", {{"POSITION", positions}}}, {"material", 1}, {"mode", 1}}}}});
        gltf.node({{"mesh", 0}});
        gltf.scene({0});
        return gltf;
    };
    const std::string jpeg = "\xFF\xD8\xFF\xE0 not decoded here";
    const nlohmann::json normal_maps[] = {
        {{"uri", "data:image/jpeg;base64," + testing::base64(quillon::Bytes(jpeg.begin(), jpeg.end()))}},
        {{"uri", "normal.png"}},
        {{"uri", "data:image/png;base64," + testing::base64(solid_png(1024, 1))}},
    };
    for (const nlohmann::json& normal_map : normal_maps) {
        MemorySource source;
        source.add("m/a.gltf", model(normal_map).json_bytes());
        LogCapture log;
        const ModelData drawn = load_gltf(source).value();
        ASSERT_EQ(drawn.textures.size(), 4u);
        EXPECT_EQ(drawn.textures[0].width, 2u);
        // A skipped image keeps its place as an empty entry with its name, zero size and no
        // pixels. Without it the later images would move down and the materials' texture indices
        // would point at the wrong ones.
        EXPECT_EQ(drawn.textures[1], (ModelTexture{"m/a.gltf#1", 0, 0, {}}));
        EXPECT_EQ(drawn.textures[3], (ModelTexture{"m/a.gltf#3", 0, 0, {}}));
        EXPECT_EQ(drawn.materials.size(), 1u);
        EXPECT_EQ(drawn.materials[0].texture, 0u);
        // The source records which paths were asked for. A zero count shows that the absent files
        // were not even tried, which a load that swallowed the errors would not show.
        EXPECT_EQ(
            source.reads.count("m/normal.png") + source.reads.count("m/lines.png") + source.reads.count("m/unused.png"),
            0u);
        // The image warning stands before the primitive warning. It lists all skipped images in
        // one line, also the one that only the line primitive's material uses.
        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': skipping images 1, 2, "
                                 "3, which no material draws as its base colour",
                                 "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': skipping non-triangle "
                                 "primitive"}));
    }
    // Drawn as the base colour, each fails the model.
    const std::string drawn_errors[] = {
        "image 'm/a.gltf#1': not a PNG image (only PNG is decoded)",
        "model 'm/a.gltf': image 1: model resource 'm/normal.png': VFS 'm/normal.png': file not found",
        "image 'm/a.gltf#1': image is 1024x1 pixels, over the limit of 1022 pixels a side",
    };
    // The same three images become fatal once they are drawn. Material 0 is pointed at texture 1,
    // so image 1 is read: the JPEG fails by its format, the file by its absence, and the
    // 1024-pixel width by the limit of 1022.
    for (std::size_t i = 0; i < std::size(normal_maps); ++i) {
        GltfBuilder gltf = model(normal_maps[i]);
        gltf.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 1;
        EXPECT_EQ(error_of(gltf), drawn_errors[i]);
    }
}

// With draw_textures off, even the base colour of a drawn primitive is left alone. The file
// base.png does not exist in the source, so a load that tried to read it would fail.
TEST(GltfLoaderTest, AMeshImportReadsNoImage) {
    GltfBuilder gltf;
    gltf.add("images", {{"uri", "base.png"}});
    gltf.add("textures", {{"source", 0}});
    gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    gltf.node(
        {{"mesh", gltf.mesh({{"POSITION", gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}})}}, {{"material", 0}})}});
    gltf.scene({0});
    MemorySource source;
    source.add("m/a.gltf", gltf.json_bytes());
    LogCapture log;
    const ModelData model = load_gltf(source, "m/a.gltf", {.draw_textures = false}).value();
    // The image still has its named, empty entry, just like an undrawn image in a full import, so
    // texture indices stay valid in both kinds of import.
    EXPECT_EQ(model.textures, (std::vector<ModelTexture>{{"m/a.gltf#0", 0, 0, {}}}));
    EXPECT_EQ(source.reads.count("m/base.png"), 0u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': "
                                                   "skipping image 0, which a mesh import does not draw"}));
}

TEST(GltfLoaderTest, AModelWithNothingToDrawLoadsWithAWarning) {
    GltfBuilder gltf;
    const std::uint32_t positions = gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
    // Mode 0 is a point list, so the only primitive is skipped. A model left with no parts is a
    // success with a second warning, not an error; callers must expect an empty part list.
    gltf.mesh({{"POSITION", positions}}, {{"mode", 0}});
    gltf.node({{"mesh", 0}});
    gltf.scene({0});
    LogCapture log;
    const ModelData model = load_ok(gltf);
    EXPECT_TRUE(model.parts.empty());
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': skipping non-triangle primitive",
                  "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf' has nothing to draw"}));
}

TEST(GltfLoaderTest, SceneNodesCountAgainstTheNodeBudget) {
    GltfBuilder gltf;
    std::vector<std::uint32_t> roots;
    for (std::uint32_t i = 0; i < 4097; ++i) roots.push_back(gltf.node(nlohmann::json::object()));
    gltf.scene(roots);
    EXPECT_EQ(error_of(gltf), "model 'm/a.gltf' needs more than 4096 nodes");
    // Only the scene's list gets shorter. The document still holds 4097 nodes and now loads, so
    // the budget counts the nodes the scene reaches and not those in the file.
    roots.pop_back();
    gltf.doc["scenes"][0]["nodes"] = roots;
    EXPECT_EQ(error_of(gltf), "ok");
}

TEST(GltfLoaderTest, TheModelFileItself) {
    MemorySource source;
    EXPECT_EQ(load_gltf(source).error(), "model 'm/a.gltf': VFS 'm/a.gltf': file not found");
    source.add_text("m/a.gltf", "{\"asset\": {\"version\": \"3.0\"}}");
    EXPECT_EQ(load_gltf(source).error(), "model 'm/a.gltf': asset.version: version 3.0 is not 2.x");
    // The text is 29 bytes long. The same file that just failed by its version now fails by its
    // size, so the size is checked before the document's contents are judged.
    EXPECT_EQ(load_gltf(source, "m/a.gltf", {.max_file_bytes = 20}).error(),
              "model 'm/a.gltf' is 29 bytes, over the 20 budget");
}

// Six copies of the triangle at x = 0, 3, ..., 15 as one node with EXT_mesh_gpu_instancing
// (what an optimiser makes of six nodes sharing a mesh).
GltfBuilder instanced_triangles() {
    // The accessors are made in a fixed order that the tests below rely on when they edit by
    // number: 0 the triangle's positions, 1 the translations, 2 the rotations, 3 the scales.
    GltfBuilder gltf;
    const std::uint32_t mesh = gltf.triangle();
    std::vector<std::array<float, 3>> translations;
    for (int i = 0; i < 6; ++i) translations.push_back({3.0f * i, 0, 0});
    const std::uint32_t translation = gltf.floats<3>(translations);
    // Instance 1 turned half a turn about y (normalized shorts), instance 2 scaled by 2.
    const std::int16_t rotations[] = {0, 0, 0, 32767, 0, 32767, 0, 0,     0, 0, 0, 32767,
                                      0, 0, 0, 32767, 0, 0,     0, 32767, 0, 0, 0, 32767};
    // The shorts are normalized, so 32767 reads as 1. A rotation is written x, y, z, w: (0, 32767,
    // 0, 0) is the half turn about y, and (0, 0, 0, 32767) is no turn.
    const std::uint32_t rotation = gltf.accessor(gltf.view(rotations, sizeof rotations), 5122, 6, "VEC4", true);
    const std::uint32_t scale = gltf.floats<3>({{1, 1, 1}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    gltf.node({{"name", "trees"},
               {"mesh", mesh},
               {"translation", {0, 1, 0}},
               {"extensions",
                {{"EXT_mesh_gpu_instancing",
                  {{"attributes", {{"TRANSLATION", translation}, {"ROTATION", rotation}, {"SCALE", scale}}}}}}}});
    gltf.scene({0});
    gltf.doc["extensionsUsed"] = {"EXT_mesh_gpu_instancing"};
    return gltf;
}

TEST(GltfLoaderTest, InstancesOfAMeshBecomeChildNodes) {
    GltfBuilder gltf = instanced_triangles();
    // A child of the instanced node comes after its instances.
    gltf.doc["nodes"][0]["children"] = {gltf.node({{"name", "child"}, {"mesh", 0}})};
    const ModelData model = load_ok(gltf);
    ASSERT_EQ(model.parts.size(), 1u);
    // One node for the instanced node itself, six for its instances and one for its child make
    // eight.
    ASSERT_EQ(model.nodes.size(), 8u);
    EXPECT_EQ(model.nodes[0].name, "trees");
    // The instanced node gives its mesh to the instances and keeps none itself; otherwise a
    // seventh triangle would be drawn at its own place. Its transform stays, and the instances
    // inherit it as its children.
    EXPECT_TRUE(model.nodes[0].parts.empty());
    EXPECT_EQ(model.nodes[0].transform.translation, (Vec3{0, 1, 0}));
    // Model node i is instance i - 1. So node 2 carries the half turn of instance 1, node 3 the
    // scale of instance 2, and the x translations run from 0 to 15.
    for (std::uint32_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(model.nodes[i].parent, 0u) << i;
        EXPECT_EQ(model.nodes[i].parts, (std::vector<std::uint32_t>{0})) << i;
        EXPECT_EQ(model.nodes[i].transform.translation, (Vec3{3.0f * (i - 1), 0, 0})) << i;
    }
    EXPECT_EQ(model.nodes[2].transform.rotation, (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_EQ(model.nodes[1].transform.rotation, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(model.nodes[3].transform.scale, (Vec3{2, 2, 2}));
    EXPECT_EQ(model.nodes[7].name, "child");
    EXPECT_EQ(model.nodes[7].parent, 0u);

    // Merged into one mesh, every copy is there: x spans 0..16 (the scaled copy at 6 reaches 8,
    // the turned one at 3 reaches 2), each copy lifted by the node's translation.
    gltf.doc["nodes"][0].erase("children");
    // The child goes from both the parent's list and the node array, which leaves no index
    // pointing past the end. What remains is six copies of three vertices, the 18 expected below.
    gltf.doc["nodes"].erase(1);
    const MeshData merged = assets::merge_model_mesh(load_ok(gltf)).value();
    ASSERT_EQ(merged.vertices.size(), 18u);
    float min_x = 1e9f, max_x = -1e9f;
    for (const Vertex3d& v : merged.vertices) {
        min_x = std::min(min_x, v.position[0]);
        max_x = std::max(max_x, v.position[0]);
        EXPECT_FLOAT_EQ(v.position[1], 1.0f);
    }
    EXPECT_FLOAT_EQ(min_x, 0.0f);
    EXPECT_FLOAT_EQ(max_x, 16.0f);
}

TEST(GltfLoaderTest, InstanceAttributesAreChecked) {
    // Naming the extension as required must not stop the load, since the loader handles it; the
    // first two cases use this file to show it.
    GltfBuilder required = instanced_triangles();
    required.doc["extensionsRequired"] = {"EXT_mesh_gpu_instancing"};
    GltfBuilder uneven = instanced_triangles();
    // Accessor 0 holds the triangle's three positions. It has the right form for a scale, so only
    // its count of 3 against the 6 of the other attributes is wrong.
    uneven.doc["nodes"][0]["extensions"]["EXT_mesh_gpu_instancing"]["attributes"]["SCALE"] = 0;
    GltfBuilder none = instanced_triangles();
    // An attribute with another name does not say where the copies go. With none of the three
    // known ones left, the number of instances has no source and the load fails.
    none.doc["nodes"][0]["extensions"]["EXT_mesh_gpu_instancing"]["attributes"] = {{"_ID", 1}};
    GltfBuilder wrong_form = instanced_triangles();
    // Without the normalized flag the shorts would be plain integers, and such a rotation is
    // refused.
    wrong_form.doc["accessors"][2]["normalized"] = false;
    GltfBuilder sparse = instanced_triangles();
    sparse.doc["accessors"][1]["sparse"] = {{"count", 1}};
    // Without a mesh the extension has nothing to copy and is passed over.
    GltfBuilder meshless = instanced_triangles();
    meshless.doc["nodes"][0].erase("mesh");
    // The first node has lost its mesh, so a second node draws the triangle and the scene lists
    // both. Otherwise the model would have nothing to draw.
    meshless.doc["nodes"].push_back({{"mesh", 0}});
    meshless.doc["scenes"][0]["nodes"] = {0, 1};
    struct Case {
        GltfBuilder gltf;
        ModelImportOptions options;
        std::string expected;
    };
    // Instances count against the node budget: one node and six instances need 7. A limit of 7
    // passes and a limit of 6 fails.
    const Case cases[] = {
        {required, {}, "ok"},
        {required, {.max_nodes = 7}, "ok"},
        {required, {.max_nodes = 6}, "model 'm/a.gltf' needs more than 6 nodes"},
        {uneven, {}, "model 'm/a.gltf': nodes[0]: instance attribute ROTATION has 6 elements, SCALE has 3"},
        {none,
         {},
         "model 'm/a.gltf': nodes[0].extensions.EXT_mesh_gpu_instancing.attributes: expected TRANSLATION, "
         "ROTATION or SCALE"},
        {wrong_form, {}, "model 'm/a.gltf': accessor 2 (ROTATION) must hold VEC4 floats or normalized bytes or shorts"},
        {sparse, {}, "model 'm/a.gltf': sparse accessors are not supported"},
        {meshless, {}, "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.gltf, c.options), c.expected) << c.expected;
    // Two nodes, as in the file: no instance nodes were made for the node without a mesh.
    EXPECT_EQ(load_ok(meshless).nodes.size(), 2u);
}

TEST(GltfLoaderTest, StripsAndFansBecomeTriangleLists) {
    // A unit quad in the xy plane, each triangle facing +z.
    const std::vector<std::array<float, 3>> quad = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<std::array<float, 3>> fan = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        std::uint32_t mode;
        std::vector<std::array<float, 3>> positions;
        std::optional<std::vector<std::uint16_t>> indices;
        std::vector<std::uint32_t> expected;
    };
    // Mode 5 is a strip and 6 a fan; n corners give n - 2 triangles. In a strip each second
    // triangle has its last two corners swapped to keep the facing: the indices 3, 2, 1, 0 give 3,
    // 2, 1 and then 2, 0, 1. A fan puts its first corner last: 2, 3, 0, 1 gives 3, 0, 2 and 0, 1,
    // 2. Two indices give no triangle.
    const Case cases[] = {
        {5, quad, std::nullopt, {0, 1, 2, 1, 3, 2}},
        {5, quad, std::vector<std::uint16_t>{3, 2, 1, 0}, {3, 2, 1, 2, 0, 1}},
        {5, quad, std::vector<std::uint16_t>{0, 1, 2, 3, 2}, {0, 1, 2, 1, 3, 2, 2, 3, 2}},
        {6, fan, std::nullopt, {1, 2, 0, 2, 3, 0}},
        {6, fan, std::vector<std::uint16_t>{2, 3, 0, 1}, {3, 0, 2, 0, 1, 2}},
        {5, quad, std::vector<std::uint16_t>{0, 1}, {}},
    };
    for (const Case& c : cases) {
        GltfBuilder gltf;
        nlohmann::json extra = {{"mode", c.mode}};
        if (c.indices) extra["indices"] = gltf.indices(*c.indices);
        gltf.node({{"mesh", gltf.mesh({{"POSITION", gltf.floats<3>(c.positions)}}, extra)}});
        gltf.scene({0});
        LogCapture log;
        const ModelData model = load_ok(gltf);
        ASSERT_EQ(model.parts.size(), 1u);
        const MeshData& mesh = model.parts[0].mesh;
        EXPECT_EQ(mesh.indices, c.expected) << c.mode;
        // A strip too short for a triangle still makes a part, with an empty index list, and only
        // the warning about nothing to draw. The checks after this need at least one triangle and
        // are passed over.
        if (c.expected.empty()) {
            EXPECT_EQ(log.lines, (std::vector<std::string>{
                                     "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf' has nothing to draw"}));
            continue;
        }
        EXPECT_TRUE(log.lines.empty()) << log.lines[0];
        // Every triangle of a strip or fan faces the way the first does (here +z).
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const Vec3 a = mesh.vertices[mesh.indices[t]].position, b = mesh.vertices[mesh.indices[t + 1]].position,
                       d = mesh.vertices[mesh.indices[t + 2]].position;
            // The z component of (b - a) x (d - a), twice the signed area, is positive when the
            // corners run counter-clockwise seen from +z. For the first strip triangle it is 1 * 1
            // - 0 * 0 = 1.
            const float z = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
            // A repeated index (a strip's stitch) makes a triangle of no area.
            if (z != 0.0f) {
                EXPECT_GT(z, 0.0f) << t;
            }
        }
    }
}

TEST(GltfLoaderTest, AStripCountsAgainstTheBudgetAsTheListItBecomes) {
    // 4 strip indices make 6 list indices.
    GltfBuilder gltf;
    gltf.node({{"mesh", gltf.mesh({{"POSITION", gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})}},
                                  {{"mode", 5}})}});
    gltf.scene({0});
    EXPECT_EQ(error_of(gltf, {.max_indices = 6}), "ok");
    // A count of the strip as written would be 4 and pass under 5. The list needs (4 - 2) * 3 = 6,
    // and that is the number checked.
    EXPECT_EQ(error_of(gltf, {.max_indices = 5}),
              "model 'm/a.gltf': mesh 0 primitive 0: model needs 6 indices, over the 5 budget");
}

// Strips and fans are drawn, so the base colour of their material must be read, unlike that of a
// line primitive. Were their modes missed when the drawn images are chosen, the texture would come
// out empty.
TEST(GltfLoaderTest, AStripOrFanDrawsItsBaseColour) {
    for (const int mode : {5, 6}) {
        GltfBuilder gltf;
        const quillon::Bytes png = solid_png(2, 2);
        gltf.add("images", {{"bufferView", gltf.view(png.data(), png.size())}});
        gltf.add("textures", {{"source", 0}});
        gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
        gltf.node({{"mesh", gltf.mesh({{"POSITION", gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}},
                                      {{"mode", mode}, {"material", 0}})}});
        gltf.scene({0});
        LogCapture log;
        const ModelData model = load_ok(gltf);
        // A width of 2 shows that the image was decoded; a skipped one would have width 0.
        EXPECT_EQ(model.textures[0].width, 2u) << mode;
        EXPECT_TRUE(log.lines.empty()) << mode;
    }
}

}  // namespace
}  // namespace quillon_render::mesh3d::model::gltf

namespace quillon_render::mesh3d::model::gltf {
namespace {

// A triangle with texture coordinates (0, 0), (1, 0), (0, 1) whose material samples a texture
// through `texture_ref` (the baseColorTexture object); required lists extensionsRequired.
GltfBuilder transformed_triangle(nlohmann::json texture_ref, bool required = false) {
    // The image is a real one-pixel PNG, so the material's texture loads and nothing but the
    // coordinates is left to differ. The tests read the moved coordinates from the vertices of
    // part 0.
    GltfBuilder gltf;
    const quillon::Bytes png = solid_png(1, 1);
    gltf.add("images", {{"bufferView", gltf.view(png.data(), png.size())}});
    gltf.add("textures", {{"source", 0}});
    gltf.add("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", std::move(texture_ref)}}}});
    gltf.node({{"mesh", gltf.mesh({{"POSITION", gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}})},
                                   {"TEXCOORD_0", gltf.floats<2>({{0, 0}, {1, 0}, {0, 1}})}},
                                  {{"material", 0}})}});
    gltf.scene({0});
    gltf.doc["extensionsUsed"] = {"KHR_texture_transform"};
    // An extension listed as required must be supported for the file to load at all, so a test can
    // run the same transform both ways and expect the same result.
    if (required) gltf.doc["extensionsRequired"] = {"KHR_texture_transform"};
    return gltf;
}

// Makes a baseColorTexture object with two places for a coordinate set: `tex_coord` is the
// texture's own, and `transform` may carry a texCoord that replaces it.
nlohmann::json with_transform(nlohmann::json transform, int tex_coord = 0) {
    return {{"index", 0}, {"texCoord", tex_coord}, {"extensions", {{"KHR_texture_transform", std::move(transform)}}}};
}

TEST(GltfLoaderTest, TheBaseColoursTextureTransformMovesItsCoordinates) {
    struct Case {
        const char* name;
        nlohmann::json transform;
        std::array<Vec2, 3> uvs;
    };
    // The expected values come from scaling, then turning (u, v) to (v, -u), then adding the
    // offset. With all three, (1, 0) becomes (2, 0), then (0, -2), then (0.5, -1.75); and (0, 1)
    // becomes (0, 3), then (3, 0), then (3.5, 0.25). Another order would give other numbers.
    const Case cases[] = {
        {"none", nlohmann::json::object(), {{{0, 0}, {1, 0}, {0, 1}}}},
        {"offset", {{"offset", {0.5, -0.25}}}, {{{0.5f, -0.25f}, {1.5f, -0.25f}, {0.5f, 0.75f}}}},
        {"scale", {{"scale", {2, 3}}}, {{{0, 0}, {2, 0}, {0, 3}}}},
        // A quarter turn: (u, v) becomes (v, -u).
        {"rotation", {{"rotation", 1.57079632679}}, {{{0, 0}, {0, -1}, {1, 0}}}},
        // Scaled first, then turned, then offset.
        {"all three",
         {{"offset", {0.5, 0.25}}, {"rotation", 1.57079632679}, {"scale", {2, 3}}},
         {{{0.5f, 0.25f}, {0.5f, -1.75f}, {3.5f, 0.25f}}}},
    };
    for (const Case& c : cases) {
        for (const bool required : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (required ? " (required)" : " (used)"));
            LogCapture log;
            const ModelData model = load_ok(transformed_triangle(with_transform(c.transform), required));
            const MeshData& mesh = model.parts[0].mesh;
            for (std::size_t i = 0; i < 3; ++i) {
                // The angle is a shortened pi / 2 and the sums are floats, so the turned values
                // miss whole numbers by a little and need a tolerance.
                EXPECT_NEAR(mesh.vertices[i].uv[0], c.uvs[i][0], 1e-5f) << i;
                EXPECT_NEAR(mesh.vertices[i].uv[1], c.uvs[i][1], 1e-5f) << i;
            }
            EXPECT_EQ(model.materials[0].texture, 0u);
            EXPECT_EQ(log.lines, std::vector<std::string>{});
        }
    }
}

TEST(GltfLoaderTest, ATextureTransformsSetReplacesTheTexturesSet) {
    const std::string warning =
        "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': texture uses TEXCOORD_1; only set 0 is imported";
    struct Case {
        int tex_coord;
        nlohmann::json transform;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // The transform names set 0 for a texture written on set 1: set 0 is what it samples.
        {1, {{"texCoord", 0}, {"offset", {1, 0}}}, {}},
        {0, {{"texCoord", 1}, {"offset", {1, 0}}}, {warning}},
        // Without its own set the transform keeps the texture's.
        {1, {{"offset", {1, 0}}}, {warning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transform.dump() + " on set " + std::to_string(c.tex_coord));
        LogCapture log;
        const ModelData model = load_ok(transformed_triangle(with_transform(c.transform, c.tex_coord)));
        // The result is the same in each case: set 0 is what the vertices hold, and the offset of
        // 1 moves (1, 0) to (2, 0) even when the sampled set is not imported. Only the warning
        // tells the cases apart.
        EXPECT_EQ(model.parts[0].mesh.vertices[1].uv, (Vec2{2, 0}));
        EXPECT_EQ(log.lines, c.lines);
    }
}

TEST(GltfLoaderTest, ATextureTransformMovesOnlyThePrimitivesOfItsMaterial) {
    GltfBuilder gltf = transformed_triangle(with_transform({{"offset", {1, 1}}}));
    gltf.add("materials", nlohmann::json::object());
    const std::uint32_t positions = gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}});
    const std::uint32_t uvs = gltf.floats<2>({{0, 0}, {1, 0}, {0, 1}});
    // Mesh 1 has three primitives with the plain material 1, the transformed material 0 and no
    // material. They share accessors, so a transform applied to the shared data instead of to each
    // part's own vertices would show in its neighbours.
    gltf.add("meshes", {{"primitives",
                         {{{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}}, {"material", 1}},
                          {{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}}, {"material", 0}},
                          {{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}}}}}});
    gltf.node({{"mesh", 1}});
    gltf.doc["scenes"][0]["nodes"] = {0, 1};
    const ModelData model = load_ok(gltf);
    // Part 0 comes from mesh 0 and parts 1 to 3 from the three primitives of mesh 1. Where the
    // offset (1, 1) applies, vertex 1 goes from (1, 0) to (2, 1).
    ASSERT_EQ(model.parts.size(), 4u);
    // Both primitives of the transformed material move; the others keep the file's
    // coordinates, though the last three read one accessor.
    EXPECT_EQ(model.parts[0].mesh.vertices[1].uv, (Vec2{2, 1}));
    EXPECT_EQ(model.parts[1].mesh.vertices[1].uv, (Vec2{1, 0}));
    EXPECT_EQ(model.parts[2].mesh.vertices[1].uv, (Vec2{2, 1}));
    EXPECT_EQ(model.parts[3].mesh.vertices[1].uv, (Vec2{1, 0}));
}

const std::string MORPH_WARNING =
    "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': skipping the morph targets of mesh 0: each mesh is "
    "drawn at its default weights";

// The triangle (0,0,0), (1,0,0), (0,0,-1) with normals +z and two morph targets: the first
// lifts every vertex by 1 in y and turns its normal towards +y, the second moves x by 10.
GltfBuilder morphed_triangle(nlohmann::json weights, bool normals = true) {
    // With normals the accessors are 0 positions, 1 normals, 2 lift, 3 turn and 4 slide. Without
    // them each later one moves down by one, so a test that edits accessor 4 needs the normals.
    GltfBuilder gltf;
    nlohmann::json attributes = {{"POSITION", gltf.floats<3>({{0, 0, 0}, {1, 0, 0}, {0, 0, -1}})}};
    if (normals) attributes["NORMAL"] = gltf.floats<3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    const std::uint32_t lift = gltf.floats<3>({{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    // Targets hold differences, not final values: the normal (0, 0, 1) plus (0, 1, -1) is (0, 1,
    // 0) at full weight.
    const std::uint32_t turn = gltf.floats<3>({{0, 1, -1}, {0, 1, -1}, {0, 1, -1}});
    const std::uint32_t slide = gltf.floats<3>({{10, 0, 0}, {10, 0, 0}, {10, 0, 0}});
    nlohmann::json mesh = {
        {"primitives",
         {{{"attributes", attributes}, {"targets", {{{"POSITION", lift}, {"NORMAL", turn}}, {{"POSITION", slide}}}}}}}};
    // Null leaves the mesh without a weights member, a case of its own beside a list of zeros.
    if (!weights.is_null()) mesh["weights"] = std::move(weights);
    gltf.node({{"mesh", gltf.add("meshes", std::move(mesh))}});
    gltf.scene({0});
    return gltf;
}

TEST(GltfLoaderTest, MorphTargetsAreDrawnAtTheirDefaultWeights) {
    struct Case {
        const char* what;
        nlohmann::json weights;
        Vec3 second;
        Vec3 normal;
    };
    const float half = 0.70710678f;
    // `second` is the position of vertex 1, the base (1, 0, 0) plus each target's difference times
    // its weight. In the last case, 0.5 * (0, 1, 0) + 0.1 * (10, 0, 0) gives (2, 0.5, 0).
    const Case cases[] = {
        {"no weights", nullptr, {1, 0, 0}, {0, 0, 1}},
        {"zero weights", {0, 0}, {1, 0, 0}, {0, 0, 1}},
        {"the first whole", {1, 0}, {1, 1, 0}, {0, 1, 0}},
        // Half of the normal's turn: (0, 0.5, 0.5) made unit length.
        {"half of the first, a tenth of the second", {0.5, 0.1}, {2, 0.5f, 0}, {0, half, half}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const MeshData mesh = load_ok(morphed_triangle(c.weights)).parts[0].mesh;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(mesh.vertices[1].position[i], c.second[i], 1e-6f) << i;
            EXPECT_NEAR(mesh.vertices[1].normal[i], c.normal[i], 1e-6f) << i;
        }
        // The warning comes whenever a mesh has targets, also when its weights are absent or zero
        // and its shape is the plain base.
        EXPECT_EQ(log.lines, std::vector<std::string>{MORPH_WARNING});
    }
}

TEST(GltfLoaderTest, SmoothNormalsAreMadeForTheMorphedShape) {
    // Without file normals the normals are made from the morphed positions.
    GltfBuilder gltf = morphed_triangle({0, 1}, false);
    // A target that tips the third vertex up, so that the morphed triangle faces +z.
    const std::uint32_t tip = gltf.floats<3>({{0, 0, 0}, {0, 0, 0}, {0, 1, 1}});
    gltf.doc["meshes"][0]["primitives"][0]["targets"].push_back({{"POSITION", tip}});
    // Only the new target has weight. It moves the third vertex from (0, 0, -1) to (0, 1, 0), and
    // (1, 0, 0) x (0, 1, 0) is (0, 0, 1). The base shape would give +y, so normals made before the
    // morph would fail the loop below.
    gltf.doc["meshes"][0]["weights"] = {0, 0, 1};
    const MeshData mesh = load_ok(gltf).parts[0].mesh;
    EXPECT_EQ(mesh.vertices[2].position, (Vec3{0, 1, 0}));
    for (const Vertex3d& vertex : mesh.vertices) {
        EXPECT_NEAR(vertex.normal[0], 0.0f, 1e-6f);
        EXPECT_NEAR(vertex.normal[1], 0.0f, 1e-6f);
        EXPECT_NEAR(vertex.normal[2], 1.0f, 1e-6f);
    }
}

TEST(GltfLoaderTest, AWeightedSparseMorphTargetLeavesTheBaseShape) {
    for (const bool weighted : {false, true}) {
        GltfBuilder gltf = morphed_triangle(weighted ? nlohmann::json{1, 1} : nlohmann::json{1, 0});
        // The second target's accessor.
        gltf.doc["accessors"][4]["sparse"] = {{"count", 1}};
        LogCapture log;
        const MeshData mesh = load_ok(gltf).parts[0].mesh;
        std::vector<std::string> lines = {MORPH_WARNING};
        if (weighted) {
            lines.push_back(
                "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': mesh 0 primitive 0: drawn in its base "
                "shape, since its morph targets hold sparse accessors, which are not supported");
        }
        EXPECT_EQ(log.lines, lines);
        // One unusable target with weight drops all of them: the first target's lift by 1 in y is
        // gone too, and the vertex stays at (1, 0, 0). With weight 0 on the sparse target the lift
        // is applied as usual, giving (1, 1, 0).
        EXPECT_EQ(mesh.vertices[1].position, weighted ? (Vec3{1, 0, 0}) : (Vec3{1, 1, 0}));
    }
}

TEST(GltfLoaderTest, AWeightedMorphTargetOfAnotherCountFails) {
    GltfBuilder gltf = morphed_triangle({0, 1});
    // One difference for three vertices. Unlike sparse accessors, which only cost the morph, a
    // count that does not match fails the whole load. Targets are numbered from 0 in the message.
    gltf.doc["meshes"][0]["primitives"][0]["targets"][1]["POSITION"] = gltf.floats<3>({{1, 0, 0}});
    EXPECT_EQ(error_of(gltf),
              "model 'm/a.gltf': mesh 0 primitive 0: morph target 1 POSITION has 1 items for 3 positions");
    // Unweighted, the target is not read.
    gltf.doc["meshes"][0]["weights"] = {1, 0};
    EXPECT_EQ(error_of(gltf), "ok");
}

TEST(GltfLoaderTest, WhatMovesAModelIsNamedOnce) {
    struct Case {
        const char* what;
        std::size_t skins;
        std::size_t animations;
        std::vector<nlohmann::json> node_weights;
        std::vector<std::string> lines;
    };
    const std::string prefix = "WARN quillon_render::mesh3d::model::gltf model 'm/a.gltf': ";
    // Each kind of skipped content gets one line with its count, in the order skins, then
    // animations, and the wording follows singular and plural.
    const Case cases[] = {
        {"nothing", 0, 0, {}, {}},
        {"one skin, two animations",
         1,
         2,
         {},
         {prefix + "skipping 1 skin: skinned meshes are drawn without their joints",
          prefix + "skipping 2 animations: the model is drawn still"}},
        {"two skins, one animation",
         2,
         1,
         {},
         {prefix + "skipping 2 skins: skinned meshes are drawn without their joints",
          prefix + "skipping 1 animation: the model is drawn still"}},
        // Weights of the mesh's own (zero when it gives none) are not named.
        {"weights of nodes 2 and 4 of their own",
         0,
         0,
         {{0, 0}, {0.5, 0}, nlohmann::json::array(), {0, 0, 1}},
         {prefix +
          "skipping the morph weights of nodes 2, 4: each node's mesh is drawn at the mesh's default weights"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder gltf;
        const std::uint32_t mesh = gltf.triangle();
        std::vector<std::uint32_t> roots = {gltf.node({{"mesh", mesh}})};
        // The first root has no weights and is node 0, so entry i here belongs to node i + 1. All
        // zeros (node 1) and an empty list (node 3) ask for nothing different and are not named;
        // {0.5, 0} and {0, 0, 1} are nodes 2 and 4.
        for (const nlohmann::json& weights : c.node_weights) {
            roots.push_back(gltf.node({{"mesh", mesh}, {"weights", weights}}));
        }
        gltf.scene(roots);
        for (std::size_t i = 0; i < c.skins; ++i) gltf.add("skins", {{"joints", {0}}});
        // An animation without channels counts like any other; the warning goes by the number of
        // entries.
        for (std::size_t i = 0; i < c.animations; ++i) gltf.add("animations", {{"channels", nlohmann::json::array()}});
        LogCapture log;
        EXPECT_EQ(error_of(gltf), "ok");
        EXPECT_EQ(log.lines, c.lines);
    }
}

}  // namespace
}  // namespace quillon_render::mesh3d::model::gltf
