/*
 * Checks the OBJ loader from text to finished model: its steps, materials, textures, path
 * handling, warnings, limits and text encodings. Most tests put files into a MemorySource, run an
 * ObjLoader to its end through load_obj and compare the model or the error text. LogCapture
 * collects the warnings, which is how problems that do not stop an import are checked. The last
 * test runs the loader in a child process under an address space limit, to show that an oversized
 * file is refused before its faces are stored.
 */
#include "quillon_render/obj_loader.hpp"

#include "render_fixture.hpp"

#include <quillon_test/sanitizers.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

namespace quillon_render::mesh3d::model::obj {
namespace {

using testing::LogCapture;
using testing::MemorySource;
using testing::solid_png;

// Vertices without a face, 25 bytes long; the tests append what they need. "f 1 2 3" faces +Y and
// "f 3 2 1" faces -Y.
const std::string TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 0 -1\n";

// Runs a loader to its end: the model, or the first error's text.
quillon::Expected<ModelData, std::string> load_obj(const MemorySource& source, std::string path = "m/a.obj",
                                                   const ModelImportOptions& options = {}) {
    ObjLoader loader(std::move(path), options);
    // The bound turns a loader that never reports its end into a failed test instead of a hang.
    for (int step = 0; step < 10000; ++step) {
        auto done = loader.step(source);
        if (!done) return quillon::unexpected(done.error().to_string());
        // The result may be taken because step has just returned true; before that it is empty.
        if (*done) return *loader.take_result();
    }
    return quillon::unexpected(std::string("no end"));
}

// For tests that care about the error alone: "ok" stands for any model that loads.
std::string error_of(const MemorySource& source, const ModelImportOptions& options = {}) {
    auto model = load_obj(source, "m/a.obj", options);
    return model ? "ok" : model.error();
}

TEST(ObjLoaderTest, StepsOncePerObjectAndHandsTheModelOutOnce) {
    MemorySource source;
    source.add_text("m/a.obj", TRIANGLE + "o one\nf 1 2 3\no two\nf 3 2 1\n");
    ObjLoader loader("m/a.obj", {.scale = 2.0f, .up = defs::UpAxis::Z});
    // Two objects take four steps: the read, one for each object, and the end. Progress counts the
    // read and the objects, so its total is 3.
    EXPECT_EQ(loader.step(source).value(), false);
    EXPECT_EQ(loader.state().progress, (LoadProgress{1, 3}));
    EXPECT_EQ(loader.step(source).value(), false);
    EXPECT_EQ(loader.step(source).value(), false);
    // Both objects are built by now, but the model is held back until the step that reports the
    // end.
    EXPECT_EQ(loader.take_result(), std::nullopt);
    EXPECT_EQ(loader.step(source).value(), true);
    EXPECT_EQ(loader.state().progress, (LoadProgress{3, 3}));
    // Stepping a finished loader is allowed and reports the end again.
    EXPECT_EQ(loader.step(source).value(), true);
    const ModelData model = *loader.take_result();
    EXPECT_EQ(loader.take_result(), std::nullopt);
    ASSERT_EQ(model.nodes.size(), 2u);
    EXPECT_EQ(model.nodes[1].name, "two");
    // Parts are named by their index in model.parts, so the second object owns part 1.
    EXPECT_EQ(model.nodes[1].parts, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(model.nodes[1].parent, std::nullopt);
    EXPECT_EQ(model.nodes[1].transform, math::Transform3d{});
    // Scale and up axis are kept in the root matrix alone; the node transforms above stay the
    // identity and the vertices keep the file's axes.
    EXPECT_EQ(model.root, model_root_matrix(defs::UpAxis::Z, 2.0f));
    // Both parts without a material share the default one.
    EXPECT_EQ(model.materials, (std::vector<ModelMaterial>{ModelMaterial{}}));
    EXPECT_EQ(model.parts[1].material, 0u);
    // Without file normals they are made smooth: the triangle faces +Y.
    EXPECT_EQ(model.parts[0].mesh.vertices[0].normal, (Vec3{0, 1, 0}));
    // The second face lists the same corners in reverse, which turns its normal to -Y.
    EXPECT_EQ(model.parts[1].mesh.vertices[0].normal, (Vec3{0, -1, 0}));
}

TEST(ObjLoaderTest, VerticesTakeTheFileValuesAsWritten) {
    MemorySource source;
    // The three numbers after a position are a vertex colour, and face corners are written
    // position/uv/normal. The triangle really faces +Y, so the normal (0, 0, 1) can come from the
    // file alone.
    source.add_text("m/a.obj",
                    "v 0 0 0 0.5 0.25 1\nv 1 0 0 0.5 0.25 1\nv 0 0 -1 0.5 0.25 1\nvn 0 0 1\nvt 0.25 0.75\n"
                    "f 1/1/1 2/1/1 3/1/1\n");
    const ModelData model = load_obj(source).value();
    const Vertex3d& v = model.parts[0].mesh.vertices[0];
    EXPECT_EQ(v.normal, (Vec3{0, 0, 1}));
    // Vertex colours are taken over unconverted, unlike the Kd colour of a material, which goes
    // through srgb_to_linear.
    EXPECT_EQ(v.color, (Rgba{0.5f, 0.25f, 1, 1}));
    // v is not flipped: 0.75 in the file is 0.75 in the vertex.
    EXPECT_EQ(v.uv, (Vec2{0.25f, 0.75f}));
    // Normals for some vertices only are ignored and made anew.
    source.add_text("m/a.obj", TRIANGLE + "vn 0 0 1\nf 1//1 2 3\n");
    EXPECT_EQ(load_obj(source)->parts[0].mesh.vertices[0].normal, (Vec3{0, 1, 0}));
}

TEST(ObjLoaderTest, MaterialsComeFromTheLibraryBesideTheModel) {
    MemorySource source;
    // Both objects use "glass", which must give one material and one texture, not one for each
    // object.
    source.add_text("m/a.obj", "mtllib a.mtl\n" + TRIANGLE + "usemtl glass\nf 1 2 3\no b\nusemtl glass\nf 1 3 2\n")
        .add_text("m/a.mtl", "newmtl glass\nKd 0.5 1 0\nd 0.5\nNs 64\nKe 1 1 1\nmap_Kd tex.png\n")
        .add("m/tex.png", solid_png(2, 3));
    const ModelData model = load_obj(source).value();
    ASSERT_EQ(model.materials.size(), 1u);
    const Material3d& material = model.materials[0].material;
    // Kd gives the colour, converted from sRGB, and d the alpha. 1 and 0 are the same in both
    // colour spaces, so 0.5 is the channel that shows the conversion.
    EXPECT_EQ(material.base_color, (std::array<float, 4>{srgb_to_linear({0.5f, 0, 0, 1})[0], 1, 0, 0.5f}));
    // An opacity below 1 switches the material to blending.
    EXPECT_EQ(material.alpha_mode, Alpha3d(AlphaBlend{}));
    EXPECT_EQ(material.roughness, 0.5f);
    EXPECT_EQ(material.emissive, (Vec3{1, 1, 1}));
    // The loader names the image by its index in model.textures, kept beside the material; the
    // material's own texture slot stays unset.
    EXPECT_EQ(material.base_texture, std::nullopt);
    EXPECT_EQ(model.materials[0].texture, 0u);
    ASSERT_EQ(model.textures.size(), 1u);
    EXPECT_EQ(model.textures[0].name, "m/tex.png");
    EXPECT_EQ(model.textures[0].width, 2u);
    // Four bytes a pixel: 2 * 3 * 4 = 24.
    EXPECT_EQ(model.textures[0].pixels.size(), 2u * 3u * 4u);
    EXPECT_EQ(source.reads["m/tex.png"], 1);
}

TEST(ObjLoaderTest, TwoMaterialsNamingOneMapShareItsTexture) {
    MemorySource source;
    source.add_text("m/a.obj", "mtllib a.mtl\n" + TRIANGLE + "usemtl x\nf 1 2 3\nusemtl y\nf 1 3 2\n")
        .add_text("m/a.mtl", "newmtl x\nmap_Kd t.png\nnewmtl y\nKd 1 1 1\nmap_Kd t.png\n")
        .add("m/t.png", solid_png(8, 8));
    // The budget is exactly one 8 x 8 image. Decoding the shared map once for each material would
    // need 128 pixels and fail the import.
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
    LogCapture log;
    // A missing library costs a warning, not the import. A missing texture of a material in use
    // does fail it, as FailuresNameTheModelAndItsFiles shows.
    const ModelData model = load_obj(source).value();
    EXPECT_EQ(model.materials, (std::vector<ModelMaterial>{ModelMaterial{}}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_render::mesh3d::model::obj model 'm/a.obj': material "
                                                  "library 'm/gone.mtl': VFS 'm/gone.mtl': file not found; the "
                                                  "model is drawn without its materials"});
    // A library that does not parse says where.
    source.add_text("m/gone.mtl", "newmtl x\nKd 1 q 1\n");
    log.lines.clear();
    EXPECT_EQ(load_obj(source)->materials, (std::vector<ModelMaterial>{ModelMaterial{}}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_render::mesh3d::model::obj model 'm/a.obj': material "
                                                  "library 'm/gone.mtl': mtl line 2: 'q' is not a number; the model "
                                                  "is drawn without its materials"});
}

TEST(ObjLoaderTest, OnlyTheDiffuseMapsOfUsedMaterialsAreRead) {
    MemorySource source;
    // None of n.png, s.png and gone.png exists here, so an attempt to read one could not go
    // unnoticed. The "-bm 0.5" before n.png is an option with its value and must not be taken for
    // part of the name.
    source.add_text("m/a.obj", "mtllib a.mtl\n" + TRIANGLE + "usemtl x\nf 1 2 3\n")
        .add_text("m/a.mtl",
                  "newmtl x\nmap_Kd t.png\nmap_Bump -bm 0.5 n.png\nbump n.png\nmap_Ks s.png\n"
                  "newmtl unused\nmap_Kd gone.png\n")
        .add("m/t.png", solid_png(2, 2));
    LogCapture log;
    const ModelData model = load_obj(source).value();
    EXPECT_EQ(model.materials[0].texture, 0u);
    EXPECT_EQ(source.reads.count("m/n.png") + source.reads.count("m/s.png") + source.reads.count("m/gone.png"), 0u);
    // n.png is named by two statements but listed once, and the map of the unused material is not
    // mentioned.
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_render::mesh3d::model::obj model 'm/a.obj': skipping "
                                                  "textures 'n.png', 's.png', which no material draws as its base "
                                                  "colour"});
    // Imported as a mesh nothing is drawn, so no texture is read at all.
    log.lines.clear();
    source.reads.clear();
    // Now t.png joins the skipped names. The material is still made, just without a texture index.
    const ModelData mesh = load_obj(source, "m/a.obj", {.draw_textures = false}).value();
    EXPECT_EQ(mesh.materials[0].texture, std::nullopt);
    EXPECT_TRUE(mesh.textures.empty());
    EXPECT_EQ(source.reads.count("m/t.png"), 0u);
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_render::mesh3d::model::obj model 'm/a.obj': skipping "
                                                  "textures 't.png', 'n.png', 's.png', which a mesh import does not "
                                                  "draw"});
}

// Paths are resolved as text, without looking at any file. `changed` holds the reason when the
// name could not be followed as written; the path is then the bare file name beside the model.
TEST(ObjFilePathTest, WindowsStylePathsStayInsideTheMod) {
    struct Case {
        std::string_view base, name, path;
        std::optional<std::string_view> changed;
    };
    // From "m", "../t.png" climbs to the root of the mod and is allowed, while "../../t.png" would
    // go one level above it and falls back to "m/t.png". A drive letter counts as absolute even
    // without a slash after it, as in "c:t.png".
    const Case cases[] = {
        {"m", "t.png", "m/t.png", {}},
        {"", "t.png", "t.png", {}},
        {"m", ".\\tex\\t.png", "m/tex/t.png", {}},
        {"m", "./tex//t.png", "m/tex/t.png", {}},
        {"m/ship", "..\\shared\\t.png", "m/shared/t.png", {}},
        {"m", "../t.png", "t.png", {}},
        {"m", "../../t.png", "m/t.png", "climbs out of the mod"},
        {"", "..\\t.png", "t.png", "climbs out of the mod"},
        {"m", "C:\\Users\\me\\My Models\\t.png", "m/t.png", "is an absolute path"},
        {"m", "c:t.png", "m/t.png", "is an absolute path"},
        {"m", "/home/me/t.png", "m/t.png", "is an absolute path"},
        {"m", "\\\\server\\share\\t.png", "m/t.png", "is an absolute path"},
        // Nothing names a file: left for the file system to refuse.
        {"m", "tex\\", "m/tex\\", {}},
        {"m", "", "m/", {}},
        {"m", "C:\\", "m/C:\\", {}},
    };
    for (const Case& c : cases) {
        const ObjFilePath resolved = obj_file_path(c.base, c.name);
        EXPECT_EQ(resolved.path, c.path) << c.name;
        EXPECT_EQ(resolved.changed, c.changed) << c.name;
    }
}

TEST(ObjLoaderTest, LibrariesAndTexturesWrittenWindowsStyleAreFound) {
    const quillon::Bytes png = solid_png(2, 2);
    // add_text takes a string. Building it from iterators keeps the zero bytes inside the PNG.
    const std::string png_text(png.begin(), png.end());
    struct Case {
        std::string mtllib, map;
        std::vector<std::string> warnings;
    };
    const std::string prefix = "WARN quillon_render::mesh3d::model::obj model 'm/a.obj': ";
    // Texture names are resolved against the model's directory, not the library's: the library
    // m/lib/a.mtl names ".\tex\t.png" and the file is m/tex/t.png. For the same reason
    // "..\..\t.png" climbs out of the mod, although seen from m/lib it would not.
    const Case cases[] = {
        {".\\lib\\a.mtl", ".\\tex\\t.png", {}},
        {"lib/a.mtl", "..\\m\\tex\\t.png", {}},
        {"C:\\Work\\a.mtl",
         "C:\\Work\\t.png",
         {prefix + "material library 'C:\\Work\\a.mtl' is an absolute path; read as 'm/a.mtl', beside the model",
          prefix + "texture 'C:\\Work\\t.png' is an absolute path; read as 'm/t.png', beside the model"}},
        {"lib\\a.mtl",
         "..\\..\\t.png",
         {prefix + "texture '..\\..\\t.png' climbs out of the mod; read as 'm/t.png', beside the model"}},
        // A name with a blank is one library when there is one by that name.
        {"lib\\my lib.mtl", "tex/t.png", {}},
    };
    for (const Case& c : cases) {
        MemorySource source;
        const std::string mtl = "newmtl x\nKd 1 0 0\nmap_Kd " + c.map + "\n";
        // The same library text is stored under each path a case may lead to, so the cases differ
        // in the names alone. Two faces share the material, yet each warning is expected once.
        source.add_text("m/a.obj", "mtllib " + c.mtllib + "\n" + TRIANGLE + "usemtl x\nf 1 2 3\nf 1 3 2\n")
            .add_text("m/lib/a.mtl", mtl)
            .add_text("m/lib/my lib.mtl", mtl)
            .add_text("m/a.mtl", mtl)
            .add_text("m/tex/t.png", png_text)
            .add_text("m/t.png", png_text);
        LogCapture log;
        auto model = load_obj(source);
        ASSERT_TRUE(model) << model.error();
        ASSERT_EQ(model->textures.size(), 1u) << c.mtllib;
        EXPECT_EQ(model->materials[0].material.base_color[1], 0.0f) << c.mtllib;
        // An empty list also checks that a Windows-style path which could be followed is not
        // warned about.
        EXPECT_EQ(log.lines, c.warnings) << c.mtllib;
    }
}

TEST(ObjLoaderTest, EveryLibraryOfAMtllibLineIsRead) {
    MemorySource source;
    // There is no file called "one.mtl two.mtl", so the line is split at the blank into two
    // libraries. The faces use b before a, the reverse of the order in which the libraries define
    // them.
    source.add_text("m/a.obj", "mtllib one.mtl two.mtl\n" + TRIANGLE + "usemtl b\nf 1 2 3\nusemtl a\nf 1 3 2\n")
        .add_text("m/one.mtl", "newmtl a\nKd 1 0 0\n")
        .add_text("m/two.mtl", "newmtl b\nKd 0 0 1\n");
    const ModelData model = load_obj(source).value();
    ASSERT_EQ(model.materials.size(), 2u);
    // Materials are stored in the order of first use: b, the blue one from two.mtl, comes first.
    EXPECT_EQ(model.materials[0].material.base_color[2], 1.0f);
    EXPECT_EQ(model.materials[1].material.base_color[0], 1.0f);
}

TEST(ObjLoaderTest, FailuresNameTheModelAndItsFiles) {
    const std::string with_map = "mtllib a.mtl\n" + TRIANGLE + "usemtl x\nf 1 2 3\n";
    // 2048 pixels in all are far below the pixel budget, so it is the side limit of 1022 that
    // refuses this image.
    const quillon::Bytes wide = solid_png(2048, 1);
    const std::string wide_png(wide.begin(), wide.end());
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        ModelImportOptions options;
        std::string expected;
    };
    // The limits are inclusive: TRIANGLE and one face make 25 + 8 = 33 bytes, which pass a limit
    // of 33 and fail one of 32. Failures while an object is built name it, by name if it has one
    // and otherwise by its index from 0. Failures found on reading name the model alone, with a
    // line number where one line is to blame. A face index is quoted as the file writes it,
    // counting from 1.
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
        {{{"m/a.obj", with_map}, {"m/a.mtl", "newmtl x\nmap_Kd t.png\n"}, {"m/t.png", wide_png}},
         {},
         "model 'm/a.obj': object 0: image 'm/t.png': image is 2048x1 pixels, over the limit of 1022 pixels a side"},
        {{{"m/a.obj", with_map}, {"m/a.mtl", "newmtl x\nmap_Kd t.png\n"}, {"m/t.png", wide_png}},
         {.max_texture_side = 2048},
         "ok"},
        {{{"m/a.obj", TRIANGLE + "f 1 2 3\n"}}, {.max_vertices = 3}, "ok"},
        {{{"m/a.obj", TRIANGLE + "f 1 2 3\n"}},
         {.max_vertices = 2},
         "model 'm/a.obj': object 0: model needs 3 vertices, over the 2 budget"},
        // The faces are counted against the index budget before the file is read, so no
        // object is named yet.
        {{{"m/a.obj", TRIANGLE + "o tri\nf 1 2 3\n"}},
         {.max_indices = 2},
         "model 'm/a.obj': model needs 3 indices, over the 2 budget"},
        // A coordinate beyond a float's range is refused with its line, before any object is
        // built, with the file's normals or without.
        {{{"m/a.obj", "o far\nv 1e39 0 0\nv 1 0 0\nv 0 0 -1\nvn 0 1 0\nf 1//1 2//1 3//1\n"}},
         {},
         "model 'm/a.obj': line 2: 'v 1e39 0 0' holds a coordinate that is not a finite number"},
        {{{"m/a.obj", "o far\nv nan 0 0\nv 1 0 0\nv 0 0 -1\nf 1 2 3\n"}},
         {},
         "model 'm/a.obj': line 2: 'v nan 0 0' holds a coordinate that is not a finite number"},
        {{{"m/a.obj", TRIANGLE + "o a\nf 1 2 3\no b\nf 1 2 3\no c\nf 1 2 3\n"}},
         {.max_nodes = 2},
         "model 'm/a.obj' needs more than 2 nodes"},
    };
    for (const Case& c : cases) {
        MemorySource source;
        // Each case starts from an empty source, so a file it does not list is missing.
        for (const auto& [path, text] : c.files) source.add_text(path, text);
        EXPECT_EQ(error_of(source, c.options), c.expected);
    }
}

TEST(ObjLoaderTest, UsemtlOfAnUnknownMaterialIsWarnedOfOnce) {
    MemorySource source;
    // blue is used twice with green in between, so both the list of names and the parts are
    // checked for duplicates.
    source.add_text("m/a.obj", "mtllib a.mtl\n" + TRIANGLE +
                                   "usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl green\nf 3 2 1\nusemtl "
                                   "blue\nf 1 3 2\n");
    source.add_text("m/a.mtl", "newmtl red\nKd 1 0 0\n");
    LogCapture log;
    const ModelData model = load_obj(source).value();
    // One part for red and one for the three other faces: unknown names all fall back to the
    // default material and share its part.
    EXPECT_EQ(model.parts.size(), 2u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "WARN quillon_render::mesh3d::model::obj model 'm/a.obj': usemtl names 'blue', 'green', "
                             "which no material library of the model defines; their faces are drawn with the "
                             "default material"}));
    // Its faces take the default material, as faces without usemtl do.
    EXPECT_EQ(model.materials[model.parts[1].material].material, Material3d{});
}

TEST(ObjLoaderTest, AnEmptyModelFinishesAfterTwoSteps) {
    MemorySource source;
    source.add_text("a.obj", "# nothing\n");
    ObjLoader loader("a.obj", {});
    LogCapture log;
    // With no objects what remains is the read and the end, so the second step already reports
    // true.
    EXPECT_EQ(loader.step(source).value(), false);
    EXPECT_EQ(loader.step(source).value(), true);
    const ModelData model = *loader.take_result();
    EXPECT_TRUE(model.nodes.empty() && model.parts.empty() && model.materials.empty());
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"WARN quillon_render::mesh3d::model::obj model 'a.obj' has nothing to draw"});
}

// These files load without an error; what cannot be drawn shows up in the log. The note that
// nothing is left to draw comes after the warnings that explain why.
TEST(ObjLoaderTest, WhatIsNotATriangleIsWarnedOf) {
    const std::string prefix = "WARN quillon_render::mesh3d::model::obj model 'm/a.obj'";
    const std::string nothing = prefix + " has nothing to draw";
    struct Case {
        std::string text;
        std::size_t drawn_parts;
        std::vector<std::string> warnings;
    };
    // Lines are counted by statement and points by vertex: "l 1 2 3" and "l 3 1" make 2 lines, "p
    // 1 2 3" makes 3 points. Faces with too few vertices are counted for the whole model, so that
    // warning names no object.
    const Case cases[] = {
        {TRIANGLE + "o wire\nl 1 2 3\nl 3 1\n",
         0,
         {prefix + ": object 'wire': skipping non-triangle primitives (lines: 2, points: 0)", nothing}},
        {TRIANGLE + "p 1 2 3\n",
         0,
         {prefix + ": object 0: skipping non-triangle primitives (lines: 0, points: 3)", nothing}},
        {TRIANGLE, 0, {nothing}},
        {TRIANGLE + "f 1 2\n", 0, {prefix + ": skipping faces of fewer than 3 vertices: 1", nothing}},
        // Faces and lines in one object: the faces are drawn.
        {TRIANGLE + "o mixed\nf 1 2 3\nl 1 2\n",
         1,
         {prefix + ": object 'mixed': skipping non-triangle primitives (lines: 1, points: 0)"}},
    };
    for (const Case& c : cases) {
        MemorySource source;
        source.add_text("m/a.obj", c.text);
        LogCapture log;
        const ModelData model = load_obj(source).value();
        std::size_t drawn = 0;
        // A part without indices does not count as drawn.
        for (const ModelPart& part : model.parts) drawn += part.mesh.indices.empty() ? 0 : 1;
        EXPECT_EQ(drawn, c.drawn_parts) << c.text;
        EXPECT_EQ(log.lines, c.warnings) << c.text;
    }
}

TEST(ObjLoaderTest, TextWithAByteOrderMarkOrInUtf16IsRead) {
    const std::string text = "o tri\n" + TRIANGLE + "f 1 2 3\n";
    // Widens each character to two bytes by adding a zero, which is valid UTF-16 for ASCII text
    // such as this. The zero comes first in big-endian order.
    const auto utf16 = [&](bool big_endian, bool mark) {
        std::string out = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (const char c : text) {
            out.push_back(big_endian ? '\0' : c);
            out.push_back(big_endian ? c : '\0');
        }
        return out;
    };
    // UTF-8 with its mark, then UTF-16 in both byte orders with and without one. Without a mark
    // the byte order has to be found from the text itself: little-endian begins 'o', 0 and
    // big-endian 0, 'o'.
    for (const std::string& file :
         {"\xEF\xBB\xBF" + text, utf16(false, true), utf16(true, true), utf16(false, false), utf16(true, false)}) {
        MemorySource source;
        source.add_text("m/a.obj", file);
        LogCapture log;
        auto model = load_obj(source);
        ASSERT_TRUE(model) << model.error();
        ASSERT_EQ(model->parts.size(), 1u);
        EXPECT_EQ(model->parts[0].mesh.vertices.size(), 3u);
        // The name comes from the first line, so this fails if a mark is left in front of "o tri".
        EXPECT_EQ(model->nodes[0].name, "tri");
        EXPECT_TRUE(log.lines.empty());
    }
    // A UTF-16 material library too.
    MemorySource source;
    std::string mtl;
    // The braces make a string of two characters, the letter and a zero, which is little-endian
    // order and matches the mark FF FE added below.
    for (const char c : std::string("newmtl x\nKd 0 1 0\n")) mtl += std::string{c, '\0'};
    source.add_text("m/a.obj", "mtllib a.mtl\n" + TRIANGLE + "usemtl x\nf 1 2 3\n")
        .add_text("m/a.mtl", "\xFF\xFE" + mtl);
    EXPECT_EQ(load_obj(source)->materials[0].material.base_color[1], 1.0f);
}

TEST(ObjLoaderTest, FacesOverTheIndexBudgetAreRefusedBeforeTheyAreRead) {
    // Eleven triangles need 33 indices. The quad is two; a second line breaks what the
    // reader would read, so that the budget's message shows the file was not read.
    std::string text = TRIANGLE;
    for (int i = 0; i < 10; ++i) text += "f 1 2 3\n";
    text += "f 1 2 3 1\n";
    MemorySource source;
    source.add_text("m/a.obj", text);
    // Ten triangles need 30 indices, and the face of four corners is split into two triangles that
    // need 6 more: 36 just fits and 35 does not.
    EXPECT_EQ(error_of(source, {.max_indices = 36}), "ok");
    EXPECT_EQ(error_of(source, {.max_indices = 35}), "model 'm/a.obj': model needs 36 indices, over the 35 budget");
    source.add_text("m/a.obj", text + "mtllib missing.mtl\n");
    EXPECT_EQ(error_of(source, {.max_indices = 35}), "model 'm/a.obj': model needs 36 indices, over the 35 budget");
}

// Whether the test runs under a sanitizer that reserves address space past any limit.
constexpr bool ADDRESS_SPACE_RESERVED = quillon_test::UNDER_SHADOW_MEMORY_SANITIZER;

// The resident address space of this process in bytes.
std::uint64_t address_space() {
    // The first number in statm is the total size of the process in pages. It counts mapped
    // memory, the quantity that RLIMIT_AS limits, so the two can be added up.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(ObjLoaderTest, AFileOfTooManyFacesIsRefusedWithinMemoryNearItsSize) {
    if (ADDRESS_SPACE_RESERVED) GTEST_SKIP() << "the sanitizer's reservations exceed any address space limit";
    // 3 vertices and 6 million triangles (48 MB): over the default budget of 12,582,912
    // indices. Read whole, the reader alone would hold 18 million 12-byte corners.
    std::string text = TRIANGLE;
    // Each face line is 8 bytes. Reserving the 48,000,000 bytes at once avoids repeated copying
    // while the text grows.
    text.reserve(text.size() + 6'000'000 * 8);
    for (int i = 0; i < 6'000'000; ++i) text += "f 1 2 3\n";
    MemorySource source;
    source.add_text("m/a.obj", text);
    text = {};
    // Flushed before the fork so that the child does not inherit a copy of output still waiting in
    // the buffers.
    std::fflush(nullptr);
    // The limit is set in a child because it holds for a whole process; set here, it would also
    // bind the tests that run afterwards.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file, its copy as read and 64 MiB more; no other thread of the test runs here.
        const rlim_t limit = address_space() + 2 * 48'000'000 + (64 << 20);
        // The limit leaves 96,000,000 + 67,108,864 = 163,108,864 bytes above the present size. The
        // corners of all faces would take 18,000,000 * 12 = 216,000,000, so a loader that stored
        // them before counting could not finish.
        const rlimit bound{limit, limit};
        // The child leaves through _exit, which skips exit handlers and the rest of the test run.
        // Its status tells the parent what happened: 3 if the limit could not be set, 2 if the
        // model loaded, 1 for another error and 0 for the expected refusal.
        if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
        const auto model = load_obj(source);
        if (model) _exit(2);
        _exit(model.error() == "model 'm/a.obj': model needs 18000000 indices, over the 12582912 budget" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself, so a death by signal is
    // ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillon_render::mesh3d::model::obj
