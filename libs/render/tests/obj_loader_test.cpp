#include "quillon_render/obj_loader.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::mesh3d::model::obj {
namespace {

using testing::MemorySource;
using testing::solid_png;

const std::string TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 0 -1\n";

// Runs a loader to its end: the model, or the first error's text.
quillon::Expected<ModelData, std::string> load_obj(const MemorySource& source, std::string path = "m/a.obj",
                                                   const ModelImportOptions& options = {}) {
    ObjLoader loader(std::move(path), options);
    for (int step = 0; step < 10000; ++step) {
        auto done = loader.step(source);
        if (!done) return quillon::unexpected(done.error().to_string());
        if (*done) return *loader.take_result();
    }
    return quillon::unexpected(std::string("no end"));
}

std::string error_of(const MemorySource& source, const ModelImportOptions& options = {}) {
    auto model = load_obj(source, "m/a.obj", options);
    return model ? "ok" : model.error();
}

TEST(ObjLoaderTest, StepsOncePerObjectAndHandsTheModelOutOnce) {
    MemorySource source;
    source.add_text("m/a.obj", TRIANGLE + "o one\nf 1 2 3\no two\nf 3 2 1\n");
    ObjLoader loader("m/a.obj", {.scale = 2.0f, .up = defs::UpAxis::Z});
    EXPECT_EQ(loader.step(source).value(), false);
    EXPECT_EQ(loader.state().progress, (LoadProgress{1, 3}));
    EXPECT_EQ(loader.step(source).value(), false);
    EXPECT_EQ(loader.step(source).value(), false);
    EXPECT_EQ(loader.take_result(), std::nullopt);
    EXPECT_EQ(loader.step(source).value(), true);
    EXPECT_EQ(loader.state().progress, (LoadProgress{3, 3}));
    EXPECT_EQ(loader.step(source).value(), true);
    const ModelData model = *loader.take_result();
    EXPECT_EQ(loader.take_result(), std::nullopt);
    ASSERT_EQ(model.nodes.size(), 2u);
    EXPECT_EQ(model.nodes[1].name, "two");
    EXPECT_EQ(model.nodes[1].parts, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(model.nodes[1].parent, std::nullopt);
    EXPECT_EQ(model.nodes[1].transform, math::Transform3d{});
    EXPECT_EQ(model.root, model_root_matrix(defs::UpAxis::Z, 2.0f));
    // Both parts without a material share the default one.
    EXPECT_EQ(model.materials, (std::vector<ModelMaterial>{ModelMaterial{}}));
    EXPECT_EQ(model.parts[1].material, 0u);
    // Without file normals they are made smooth: the triangle faces +Y.
    EXPECT_EQ(model.parts[0].mesh.vertices[0].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(model.parts[1].mesh.vertices[0].normal, (Vec3{0, -1, 0}));
}

TEST(ObjLoaderTest, VerticesTakeTheFileValuesAsWritten) {
    MemorySource source;
    source.add_text("m/a.obj",
                    "v 0 0 0 0.5 0.25 1\nv 1 0 0 0.5 0.25 1\nv 0 0 -1 0.5 0.25 1\nvn 0 0 1\nvt 0.25 0.75\n"
                    "f 1/1/1 2/1/1 3/1/1\n");
    const ModelData model = load_obj(source).value();
    const Vertex3d& v = model.parts[0].mesh.vertices[0];
    EXPECT_EQ(v.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(v.color, (Rgba{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(v.uv, (Vec2{0.25f, 0.75f}));
    // Normals for some vertices only are ignored and made anew.
    source.add_text("m/a.obj", TRIANGLE + "vn 0 0 1\nf 1//1 2 3\n");
    EXPECT_EQ(load_obj(source)->parts[0].mesh.vertices[0].normal, (Vec3{0, 1, 0}));
}

TEST(ObjLoaderTest, MaterialsComeFromTheLibraryBesideTheModel) {
    MemorySource source;
    source.add_text("m/a.obj", "mtllib a.mtl\n" + TRIANGLE + "usemtl glass\nf 1 2 3\no b\nusemtl glass\nf 1 3 2\n")
        .add_text("m/a.mtl", "newmtl glass\nKd 0.5 1 0\nd 0.5\nNs 64\nKe 1 1 1\nmap_Kd tex.png\n")
        .add("m/tex.png", solid_png(2, 3));
    const ModelData model = load_obj(source).value();
    ASSERT_EQ(model.materials.size(), 1u);
    const Material3d& material = model.materials[0].material;
    EXPECT_EQ(material.base_color, (std::array<float, 4>{srgb_to_linear({0.5f, 0, 0, 1})[0], 1, 0, 0.5f}));
    EXPECT_EQ(material.alpha_mode, Alpha3d(AlphaBlend{}));
    EXPECT_EQ(material.roughness, 0.5f);
    EXPECT_EQ(material.emissive, (Vec3{1, 1, 1}));
    EXPECT_EQ(material.base_texture, std::nullopt);
    EXPECT_EQ(model.materials[0].texture, 0u);
    ASSERT_EQ(model.textures.size(), 1u);
    EXPECT_EQ(model.textures[0].name, "m/tex.png");
    EXPECT_EQ(model.textures[0].width, 2u);
    EXPECT_EQ(model.textures[0].pixels.size(), 2u * 3u * 4u);
    EXPECT_EQ(source.reads["m/tex.png"], 1);
}

TEST(ObjLoaderTest, TwoMaterialsNamingOneMapShareItsTexture) {
    MemorySource source;
    source.add_text("m/a.obj", "mtllib a.mtl\n" + TRIANGLE + "usemtl x\nf 1 2 3\nusemtl y\nf 1 3 2\n")
        .add_text("m/a.mtl", "newmtl x\nmap_Kd t.png\nnewmtl y\nKd 1 1 1\nmap_Kd t.png\n")
        .add("m/t.png", solid_png(8, 8));
    const ModelData model = load_obj(source, "m/a.obj", {.max_texture_pixels = 64}).value();
    EXPECT_EQ(model.materials.size(), 2u);
    EXPECT_EQ(model.textures.size(), 1u);
    EXPECT_EQ(model.materials[1].texture, 0u);
    // A material without Ns and d keeps the defaults.
    EXPECT_EQ(model.materials[0].material, Material3d{});
}

TEST(ObjLoaderTest, AMissingLibraryLeavesEveryPartWithTheDefaultMaterial) {
    MemorySource source;
    source.add_text("m/a.obj", "mtllib gone.mtl\n" + TRIANGLE + "usemtl x\nf 1 2 3\n");
    const ModelData model = load_obj(source).value();
    EXPECT_EQ(model.materials, (std::vector<ModelMaterial>{ModelMaterial{}}));
}

TEST(ObjLoaderTest, FailuresNameTheModelAndItsFiles) {
    const std::string with_map = "mtllib a.mtl\n" + TRIANGLE + "usemtl x\nf 1 2 3\n";
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        ModelImportOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {{}, {}, "model 'm/a.obj': VFS 'm/a.obj': file not found"},
        {{{"m/a.obj", TRIANGLE + "f 1 2 3\n"}}, {.max_file_bytes = 33}, "ok"},
        {{{"m/a.obj", TRIANGLE + "f 1 2 3\n"}},
         {.max_file_bytes = 32},
         "model 'm/a.obj' is 33 bytes, over the 32 budget"},
        {{{"m/a.obj", "v 0 0 0\nf 1 1 2\n"}}, {}, "model 'm/a.obj': object 0: face vertex index 2 is out of range"},
        {{{"m/a.obj", with_map}, {"m/a.mtl", "newmtl x\nmap_Kd none.png\n"}},
         {},
         "model 'm/a.obj': object 0: model texture 'm/none.png': VFS 'm/none.png': file not found"},
        {{{"m/a.obj", "o crate\n" + with_map}, {"m/a.mtl", "newmtl x\nmap_Kd none.png\n"}},
         {},
         "model 'm/a.obj': object 'crate': model texture 'm/none.png': VFS 'm/none.png': file not found"},
        {{{"m/a.obj", with_map}, {"m/a.mtl", "newmtl x\nmap_Kd t.png\n"}, {"m/t.png", "not a png"}},
         {},
         "model 'm/a.obj': object 0: image 'm/t.png': not a PNG image (only PNG is decoded)"},
        {{{"m/a.obj", TRIANGLE + "f 1 2 3\n"}}, {.max_vertices = 3}, "ok"},
        {{{"m/a.obj", TRIANGLE + "f 1 2 3\n"}},
         {.max_vertices = 2},
         "model 'm/a.obj': object 0: model needs 3 vertices, over the 2 budget"},
        {{{"m/a.obj", TRIANGLE + "o tri\nf 1 2 3\n"}},
         {.max_indices = 2},
         "model 'm/a.obj': object 'tri': model needs 3 indices, over the 2 budget"},
        // With the file's normals the object is validated at once, where it can be named.
        {{{"m/a.obj", "o far\nv 1e39 0 0\nv 1 0 0\nv 0 0 -1\nvn 0 1 0\nf 1//1 2//1 3//1\n"}},
         {},
         "model 'm/a.obj': object 'far': non-finite mesh vertex attribute"},
        {{{"m/a.obj", TRIANGLE + "o a\nf 1 2 3\no b\nf 1 2 3\no c\nf 1 2 3\n"}},
         {.max_nodes = 2},
         "model 'm/a.obj' needs more than 2 nodes"},
    };
    for (const Case& c : cases) {
        MemorySource source;
        for (const auto& [path, text] : c.files) source.add_text(path, text);
        EXPECT_EQ(error_of(source, c.options), c.expected);
    }
}

TEST(ObjLoaderTest, AnEmptyModelFinishesAfterTwoSteps) {
    MemorySource source;
    source.add_text("a.obj", "# nothing\n");
    ObjLoader loader("a.obj", {});
    EXPECT_EQ(loader.step(source).value(), false);
    EXPECT_EQ(loader.step(source).value(), true);
    const ModelData model = *loader.take_result();
    EXPECT_TRUE(model.nodes.empty() && model.parts.empty() && model.materials.empty());
}

}  // namespace
}  // namespace quillon_render::mesh3d::model::obj
