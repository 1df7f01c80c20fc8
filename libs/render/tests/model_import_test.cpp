/*
 * Checks the way from a definition database to finished models. load_model_defs opens a loader for
 * each model a definition names, import_models then advances them step by step from a cursor, and
 * take hands a finished model out by definition and origin. A Mods tree in memory supplies both
 * the definitions and the model files. Opening and stepping fail differently: a bad path or option
 * is a diagnostic of the definition, while a file that cannot be read shows up during the steps.
 */
#include "quillon_render/model_import.hpp"

#include "mods_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::mesh3d::model {
namespace {

using testing::DefFile;
using testing::Mods;

const std::string TRIANGLE_OBJ = "v 0 0 0\nv 1 0 0\nv 0 0 -1\nf 1 2 3\n";

// Opens the imports without stepping them, so the text is that of a failure to open, or "ok". No
// model file has to exist for this.
std::string error_of(const Mods& mods) {
    const auto db = mods.build();
    auto imports = load_model_defs(db);
    return imports ? "ok" : imports.error().to_string();
}

TEST(LoadModelDefsTest, NoModelsGiveNoImportsDoneAtOnce) {
    Mods mods;
    // A cuboid is built from its size and names no file, so there is nothing to import.
    mods.def({"demo:box", {{"Mesh3dDef", "(source: Cuboid(size: (1, 1, 1)))"}}});
    const auto db = mods.build();
    ModelImports imports = load_model_defs(db).value();
    EXPECT_TRUE(imports.entries.empty());
    // With no entries the first call already reports the end.
    EXPECT_EQ(import_models(imports, mods.source()).value(), true);
}

TEST(LoadModelDefsTest, OneImportPerModelAndImportMeshInDatabaseOrder) {
    Mods mods;
    mods.def({"demo:a", {{"ModelDef", R"((path: "m/a.GLB"))"}}})
        .def({"demo:b",
              {{"ModelDef", R"((path: "m/b.gltf", scale: 2.0, up: Z))"},
               {"Mesh3dDef", R"((source: Import(path: "m/b.obj")))"}}})
        .def({"demo:c", {{"ModelDef", R"((path: "m/c.obj"))"}}, true})
        .def({"demo:d", {{"Mesh3dDef", "(source: Cuboid(size: (1, 1, 1)))"}}});
    const auto db = mods.build();
    const ModelImports imports = load_model_defs(db).value();
    // One entry comes from demo:a and two from demo:b. The abstract demo:c and the cuboid of
    // demo:d give none. The tree holds no model files, so opening a loader must not read its file.
    ASSERT_EQ(imports.entries.size(), 3u);
    EXPECT_EQ(imports.cursor, 0u);
    EXPECT_EQ(imports.entries[0].def, *db.find("demo:a"));
    // The ending .GLB in capitals still selects the glTF loader.
    EXPECT_TRUE(std::holds_alternative<gltf::GltfLoader>(imports.entries[0].loader));
    // A definition with both: the mesh entry first.
    EXPECT_EQ(imports.entries[1].def, *db.find("demo:b"));
    EXPECT_EQ(imports.entries[1].origin, ImportOrigin::Mesh);
    EXPECT_TRUE(std::holds_alternative<obj::ObjLoader>(imports.entries[1].loader));
    EXPECT_EQ(imports.entries[2].origin, ImportOrigin::Model);
    const LoaderState& state = std::get<gltf::GltfLoader>(imports.entries[2].loader).state();
    EXPECT_EQ(state.path, "m/b.gltf");
    EXPECT_EQ(state.base_directory, "m");
    EXPECT_EQ(state.options.scale, 2.0f);
    EXPECT_EQ(state.options.up, defs::UpAxis::Z);
    // The definition sets no limits, so these are the defaults: 4096 nodes, 256 MiB a file and 64
    // Mi pixels, as many as one image of 8192 x 8192.
    EXPECT_EQ(state.options.max_nodes, 4096u);
    EXPECT_EQ(state.options.max_file_bytes, 268435456u);
    EXPECT_EQ(state.options.max_texture_pixels, 67108864u);
    // Textures are limited to the default atlas's side, and drawn for a ModelDef alone.
    EXPECT_EQ(state.options.max_texture_side, 1022u);
    EXPECT_TRUE(state.options.draw_textures);
    EXPECT_FALSE(std::get<obj::ObjLoader>(imports.entries[1].loader).state().options.draw_textures);
    // Another atlas, another limit.
    const ModelImports small = load_model_defs(db, {.page_size = 256, .padding = 4}).value();
    // The padding is taken off on both sides of the page: 256 - 2 * 4 = 248.
    EXPECT_EQ(std::get<gltf::GltfLoader>(small.entries[0].loader).state().options.max_texture_side, 248u);
}

TEST(LoadModelDefsTest, ImportsThatCannotOpenAreDiagnosticsOfTheirDefinition) {
    // `def` is the whole definition file; the other fields say where in it the diagnostic must
    // point and what it says.
    struct Case {
        DefFile def;
        std::string component;
        std::string field;
        std::string message;
    };
    // A bad scale is reported at `path`, the field the import is opened from, and not at `scale`.
    // Zero, negative and NaN scales are all refused.
    const Case cases[] = {
        {{"demo:a", {{"ModelDef", R"((path: "m/a.fbx"))"}}},
         "ModelDef",
         "path",
         "unsupported model format 'm/a.fbx' (want .glb, .gltf or .obj)"},
        {{"demo:a", {{"ModelDef", R"((path: "m/a.glb", scale: 0))"}}},
         "ModelDef",
         "path",
         "invalid model import options"},
        {{"demo:a", {{"ModelDef", R"((path: "m/a.glb", scale: -1))"}}},
         "ModelDef",
         "path",
         "invalid model import options"},
        {{"demo:a", {{"ModelDef", R"((path: "m/a.glb", scale: NaN))"}}},
         "ModelDef",
         "path",
         "invalid model import options"},
        {{"demo:a", {{"Mesh3dDef", R"((source: Import(path: "m/a.stl")))"}}},
         "Mesh3dDef",
         "source",
         "unsupported model format 'm/a.stl' (want .glb, .gltf or .obj)"},
    };
    for (const Case& c : cases) {
        Mods mods;
        mods.def(c.def);
        EXPECT_EQ(error_of(mods), c.def.diagnostic(c.component, c.field, c.message));
    }
}

// Zero is an invalid limit and does not mean unlimited. The path need not exist, as the options
// and the ending are checked without reading it.
TEST(OpenModelImportTest, EveryLimitMustBeSet) {
    EXPECT_TRUE(open_model_import("a.obj", {}));
    EXPECT_EQ(open_model_import("a.obj", {.max_nodes = 0}).error().to_string(), "invalid model import options");
    EXPECT_EQ(open_model_import("a.obj", {.max_texture_side = 0}).error().to_string(), "invalid model import options");
    EXPECT_EQ(open_model_import("a.obj", {.scale = INFINITY}).error().to_string(), "invalid model import options");
    // The last ending decides: this is a .txt file, although .gltf occurs in its name.
    EXPECT_EQ(open_model_import("a.gltf.txt", {}).error().to_string(),
              "unsupported model format 'a.gltf.txt' (want .glb, .gltf or .obj)");
}

TEST(ImportModelsTest, StepsEntriesInOrderAndStopsAtTheFirstError) {
    Mods mods;
    mods.file("m/a.obj", quillon::Bytes(TRIANGLE_OBJ.begin(), TRIANGLE_OBJ.end()))
        .file("m/c.obj", quillon::Bytes(TRIANGLE_OBJ.begin(), TRIANGLE_OBJ.end()))
        .def({"demo:a", {{"ModelDef", R"((path: "m/a.obj"))"}}})
        .def({"demo:b", {{"ModelDef", R"((path: "m/b.obj"))"}}})
        .def({"demo:c", {{"ModelDef", R"((path: "m/c.obj"))"}}});
    const auto db = mods.build();
    ModelImports imports = load_model_defs(db).value();
    // The first file: read, its object, the end; then the second fails at once.
    EXPECT_EQ(import_models(imports, mods.source()).value(), false);
    EXPECT_EQ(import_models(imports, mods.source()).value(), false);
    // This call takes the end step of the first loader and goes straight on to the second, whose
    // file is missing.
    EXPECT_EQ(import_models(imports, mods.source()).error().to_string(),
              "model 'm/b.obj': VFS 'm/b.obj': file not found");
    // The cursor stays on the entry that failed, and the finished one before it can still be
    // taken.
    EXPECT_EQ(imports.cursor, 1u);
    // Reading the file counts as one unit of progress and its single object as the other.
    EXPECT_EQ(load_progress(imports.entries[0].loader), (LoadProgress{2, 2}));
    // The finished model is taken once.
    EXPECT_TRUE(imports.take(*db.find("demo:a"), ImportOrigin::Model));
    EXPECT_FALSE(imports.take(*db.find("demo:a"), ImportOrigin::Model));
    // The origin is part of the key: demo:a has no mesh entry, so asking for one finds nothing.
    EXPECT_FALSE(imports.take(*db.find("demo:a"), ImportOrigin::Mesh));
}

}  // namespace
}  // namespace quillon_render::mesh3d::model
