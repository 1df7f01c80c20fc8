/*
 * Runs the whole asset build over small in-memory mods and checks the resulting tables, the
 * texture atlas and the exact error text. A test fills a Mods fixture with files and definitions,
 * passes it to build_error, and then looks results up by the ids of a freshly built definition
 * database. Failure tests are mostly tables of cases, each built in its own fixture so that
 * nothing carries over. The last two tests cover what outlives a single build: an atlas copied
 * into a new asset set, and a list of imported models that a build consumes.
 */
#include "quillon_render/asset_build.hpp"

#include "mods_fixture.hpp"

#include "quillon_render/model_import.hpp"

#include <gtest/gtest.h>

namespace quillon_render::assets {
namespace {

using testing::DefFile;
using testing::LogCapture;
using testing::Mods;
using testing::solid_png;

// Builds the definition database anew on each call and turns the result into a string, "ok" or the
// full diagnostic, so one EXPECT_EQ covers both outcomes. The import list is left empty, so
// definitions that need an imported model can't be built through this helper; the model test calls
// build_render_assets itself.
std::string build_error(const Mods& mods, RenderAssets& assets, bool reload = false) {
    const auto db = mods.build();
    mesh3d::model::ModelImports imports;
    auto built = build_render_assets(assets, db, mods.source(), reload, imports);
    return built ? "ok" : built.error().to_string();
}

// For tests that look only at the message: the assets built here are dropped on return.
std::string build_error(const Mods& mods) {
    RenderAssets assets;
    return build_error(mods, assets);
}

const DefFile HERO{"demo:hero", {{"SpriteDef", R"((texture: "sprites/hero.png"))"}}};

// The mod does hold a definition, but a curve needs no texture, so the curve table gets one entry
// while the sprite, animation and shape tables stay empty and the atlas asks for no rebuild.
TEST(BuildRenderAssetsTest, NoRenderDefinitionsGiveEmptyTables) {
    Mods mods;
    mods.def({"demo:plain", {{"CurveDef", "(points: [(x: 0, y: 0), (x: 1, y: 2)])"}}});
    RenderAssets assets;
    EXPECT_EQ(build_error(mods, assets), "ok");
    EXPECT_TRUE(assets.sprites.empty());
    EXPECT_TRUE(assets.animations.empty());
    EXPECT_TRUE(assets.shapes.empty());
    EXPECT_FALSE(assets.atlas.needs_rebuild());
    ASSERT_EQ(assets.curves.size(), 1u);
    // Halfway between the points (0, 0) and (1, 2) the curve must give y = 1.
    EXPECT_EQ(assets.curves.begin()->second.sample(0.5).value(), 1.0);
}

// Two sprites cut one 32x16 image and share its texture handle. The first has no rect or size, so
// it covers all of the image, is 32 by 16 in size and has its origin at (0.5, 0.5). The second
// cuts an 8x8 piece, and its explicit size of 4 by 3 wins over the size of that piece.
TEST(BuildRenderAssetsTest, SpritesCutTheirTextures) {
    Mods mods;
    mods.file("sprites/hero.png", solid_png(32, 16))
        .def(HERO)
        .def({"demo:hero_head",
              {{"SpriteDef", R"((texture: "sprites/hero.png", rect: Some((x: 8, y: 0, width: 8, height: 8)),
                  origin: (-1.0, 2.0), size: Some((4.0, 3.0))))"}}})
        .def({"demo:base", {{"SpriteDef", R"((texture: "sprites/missing.png"))"}}, true});
    RenderAssets assets;
    ASSERT_EQ(build_error(mods, assets), "ok");
    // The database used inside build_error is gone by now. Building the same definitions again
    // gives the same ids, and the lookups below rely on that.
    const auto db = mods.build();
    const atlas::TextureHandle texture = assets.texture_handle("sprites/hero.png").value();
    EXPECT_EQ(assets.sprites.at(*db.find("demo:hero")), (SpriteAsset{texture, {0, 0, 32, 16}, {0.5f, 0.5f}, {32, 16}}));
    EXPECT_EQ(assets.sprites.at(*db.find("demo:hero_head")), (SpriteAsset{texture, {8, 0, 8, 8}, {-1, 2}, {4, 3}}));
    // The abstract definition is never built, though its file is missing.
    EXPECT_FALSE(assets.sprites.contains(*db.find("demo:base")));
    EXPECT_FALSE(assets.atlas.needs_rebuild());
}

// Every case must name the field at fault as well as the message. The rect case reaches past the
// right edge of the 32-pixel image: x 30 plus width 4 ends at 34. NaN, zero and infinity stand for
// the origin and size values that the build refuses.
TEST(BuildRenderAssetsTest, SpriteFailuresAreReportedAtTheirField) {
    struct Case {
        std::string value;
        std::string field;
        std::string message;
    };
    const Case cases[] = {
        {R"((texture: "sprites/missing.png"))", "texture", "VFS 'sprites/missing.png': file not found"},
        // An id of no procedural texture (a typo of one) is no file path either.
        {R"((texture: "demo:herro"))", "texture", "no texture definition or file 'demo:herro'"},
        {R"((texture: "sprites/hero.png", rect: Some((x: 30, y: 0, width: 4, height: 4))))", "rect",
         "sprite rectangle is outside texture bounds or empty"},
        {R"((texture: "sprites/hero.png", origin: (NaN, 0.0)))", "origin", "invalid sprite origin"},
        {R"((texture: "sprites/hero.png", size: Some((0.0, 4.0))))", "size", "invalid sprite size"},
        {R"((texture: "sprites/hero.png", size: Some((inf, 4.0))))", "size", "invalid sprite size"},
    };
    for (const Case& c : cases) {
        const DefFile broken{"demo:broken", {{"SpriteDef", c.value}}};
        Mods mods;
        mods.file("sprites/hero.png", solid_png(32, 16)).def(broken);
        // The expected text comes from the same DefFile that wrote the definition, so its file
        // name and position follow the fixture and no case has to spell them out. The two checks
        // after the loop pin that helper to literal strings.
        EXPECT_EQ(build_error(mods), broken.diagnostic("SpriteDef", c.field, c.message));
    }
    // The position is that of the component's value in its file.
    EXPECT_EQ(DefFile({"demo:broken", {{"SpriteDef", "()"}}}).diagnostic("SpriteDef", "texture", "m"),
              "[mod demo] demo/defs/broken.ron:5:18 (components.SpriteDef.texture): m");
    // This layout is where 5:18 comes from: the component is on the fifth line, and four spaces,
    // eleven characters of quoted name, a colon and a space put its value at column 18.
    EXPECT_EQ(DefFile({"demo:hero", {{"SpriteDef", "()"}}}).text(),
              "(\n  id: \"demo:hero\",\n  abstract: false,\n  components: {\n    \"SpriteDef\": (),\n  },\n)\n");
    // A corrupt image.
    const DefFile corrupt{"demo:corrupt", {{"SpriteDef", R"((texture: "sprites/bad.png"))"}}};
    Mods mods;
    mods.file("sprites/bad.png", quillon::Bytes{1, 2, 3}).def(corrupt);
    // Three bytes are no image. Only the start of the message is compared, which leaves the
    // wording after the path open.
    EXPECT_TRUE(
        build_error(mods).starts_with(corrupt.diagnostic("SpriteDef", "texture", "texture 'sprites/bad.png': ")))
        << build_error(mods);
}

// A sprite's texture field may hold the id of a procedural texture in place of a file path. The
// texture is then registered under that id, and the sprite takes its size of 8 by 4 from the
// definition.
TEST(BuildRenderAssetsTest, SpritesNameProceduralTexturesByTheirId) {
    Mods mods;
    mods.def({"demo:dot",
              {{"ProceduralTextureDef",
                "(size: (8, 4), layers: [(shape: Rect(x: 0.0, y: 0.0, width: 8.0, height: 4.0), fill: "
                "Some(Solid(color: (1.0, 0.0, 0.0, 1.0))))])"}}})
        .def({"demo:dot_sprite", {{"SpriteDef", R"((texture: "demo:dot"))"}}});
    RenderAssets assets;
    ASSERT_EQ(build_error(mods, assets), "ok");
    const auto db = mods.build();
    const SpriteAsset& sprite = assets.sprites.at(*db.find("demo:dot_sprite"));
    EXPECT_EQ(sprite.texture, assets.texture_handle("demo:dot").value());
    EXPECT_EQ(sprite.size, (std::array<float, 2>{8, 4}));

    // A width of 0 is below the allowed minimum of 1. The field passed to diagnostic is empty
    // because the error is placed at the component as a whole, and the message itself says which
    // part is wrong.
    const DefFile broken{"demo:broken",
                         {{"ProceduralTextureDef",
                           "(size: (0, 16), layers: [(shape: Rect(x: 0.0, y: 0.0, width: 8.0, height: 4.0), "
                           "fill: Some(Solid(color: (1.0, 0.0, 0.0, 1.0))))])"}}};
    Mods bad;
    bad.def(broken);
    EXPECT_EQ(build_error(bad),
              broken.diagnostic("ProceduralTextureDef", "", "size: expected 1..=4096 per dimension, got [0, 16]"));
}

// All four faults share one message, so the reported field is what tells them apart. The first
// case breaks both rules, with no frames and zero ticks, and must be reported at ticks_per_frame,
// which fixes the order of the two checks.
TEST(BuildRenderAssetsTest, AnimationsNeedLoadedSpriteFramesAndTicks) {
    const DefFile base{"demo:base", {{"SpriteDef", R"((texture: "sprites/hero.png"))"}}, true};
    const auto animation = [](std::string value) { return DefFile{"demo:walk", {{"AnimationDef", std::move(value)}}}; };
    struct Case {
        DefFile def;
        std::string field;
    };
    // In the last two cases the second frame names a definition that exists but has no loaded
    // sprite: demo:base is abstract, and demo:walk is the animation itself. One good frame beside
    // it is not enough.
    const Case cases[] = {
        {animation(R"((frames: [], ticks_per_frame: 0))"), "ticks_per_frame"},
        {animation(R"((frames: [], ticks_per_frame: 2))"), "frames"},
        {animation(R"((frames: ["demo:hero", "demo:base"], ticks_per_frame: 2))"), "frames"},
        {animation(R"((frames: ["demo:hero", "demo:walk"], ticks_per_frame: 2))"), "frames"},
    };
    for (const Case& c : cases) {
        Mods mods;
        mods.file("sprites/hero.png", solid_png(4, 4)).def(HERO).def(base).def(c.def);
        EXPECT_EQ(build_error(mods), c.def.diagnostic("AnimationDef", c.field,
                                                      "animation needs sprite frames and nonzero ticks_per_frame"));
    }
    Mods mods;
    mods.file("sprites/hero.png", solid_png(4, 4))
        .def(HERO)
        .def(animation(R"((frames: ["demo:hero", "demo:hero"], ticks_per_frame: 3, looping: false, clock: game))"));
    RenderAssets assets;
    ASSERT_EQ(build_error(mods, assets), "ok");
    const auto db = mods.build();
    const DefId sprite = *db.find("demo:hero");
    // The same sprite given twice stays as two frames, since a repeat is a legitimate way to hold
    // a picture longer.
    EXPECT_EQ(assets.animations.at(*db.find("demo:walk")),
              (AnimationAsset{{sprite, sprite}, 3, false, AnimationClock::Game}));
}

// Icons are more forgiving than sprites: a missing icon file is logged and skipped, and the build
// still succeeds. The unnamed first icon uses a file that a sprite has loaded already, which is no
// conflict. The capital letters in close.PNG show that the file ending is matched without regard
// to case.
TEST(BuildRenderAssetsTest, IconsBecomeNamedTextures) {
    Mods mods;
    mods.file("sprites/hero.png", solid_png(4, 4))
        .file("icons/close.PNG", solid_png(2, 2))
        .file("icons/gear.png", solid_png(3, 3))
        .def(HERO)
        .def({"demo:icons",
              {{"UiIconSetDef",
                R"((icons: [(path: "sprites/hero.png"), (name: Some("close"), path: "icons/close.PNG"),
                                 (name: Some("gear"), path: "icons/gear.svg", size: Some(32)),
                                 (name: Some("cog"), path: "icons/cog.svg"), (name: Some("lost"), path: "icons/lost.png")]))"}}});
    RenderAssets assets;
    // Must be alive before the build runs, as the warnings are logged during it.
    LogCapture log;
    ASSERT_EQ(build_error(mods, assets), "ok");
    EXPECT_TRUE(assets.texture_handle("close").has_value());
    // The entry asks for gear.svg at size 32, but the 3x3 result shows that gear.png, the file of
    // the same name beside it, was used at its own size.
    EXPECT_EQ(assets.atlas.texture_size(*assets.texture_handle("gear")).value(),
              (std::pair<std::uint32_t, std::uint32_t>{3, 3}));
    EXPECT_FALSE(assets.texture_handle("cog").has_value());
    EXPECT_FALSE(assets.texture_handle("lost").has_value());
    // The whole list is compared, so the order of the warnings matters and the png used in place
    // of gear.svg must not log one of its own.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "WARN quillon_render::assets icon 'icons/cog.svg' is skipped: svg support needs the 'svg' "
                             "feature and 'icons/cog.png' is missing",
                             "WARN quillon_render::assets icon 'icons/lost.png' is skipped: VFS 'icons/lost.png': file "
                             "not found",
                         }));
}

// Whichever entry is wrong, the error is placed at the icons field of the set. A name can be taken
// by a loaded file, by a procedural texture or by an earlier icon of the same list. The last two
// paths are not in the fixture, yet they fail for their ending and are not skipped as missing.
TEST(BuildRenderAssetsTest, IconFailuresAreReportedAtTheSetsIcons) {
    struct Case {
        std::string icons;
        std::string message;
    };
    const Case cases[] = {
        {R"([(path: "")])", "icon needs a non-empty path and name"},
        {R"([(name: Some(""), path: "a.png")])", "icon needs a non-empty path and name"},
        {R"([(name: Some("target:ui"), path: "icons/a.png")])", "icon name 'target:ui' is reserved for render targets"},
        {R"([(name: Some("sprites/hero.png"), path: "icons/a.png")])",
         "icon name 'sprites/hero.png' is already used by another texture"},
        {R"([(name: Some("demo:dot"), path: "icons/a.png")])",
         "icon name 'demo:dot' is already used by another texture"},
        {R"([(name: Some("x"), path: "icons/a.png"), (name: Some("x"), path: "icons/b.png")])",
         "icon name 'x' is already used by another texture"},
        {R"([(path: "icons/a.png", size: Some(16))])", "icon size only applies to .svg paths"},
        {R"([(path: "icons/iconfile")])", "icon 'icons/iconfile': expected a .png or .svg file"},
        {R"([(path: "icons/a.jpg")])", "icon 'icons/a.jpg': expected a .png or .svg file"},
    };
    // The sprite and the procedural texture are in every fixture because two of the cases need the
    // names sprites/hero.png and demo:dot to be in use already.
    for (const Case& c : cases) {
        const DefFile set{"demo:icons", {{"UiIconSetDef", "(icons: " + c.icons + ")"}}};
        Mods mods;
        mods.file("sprites/hero.png", solid_png(4, 4))
            .file("icons/a.png", solid_png(2, 2))
            .file("icons/b.png", solid_png(2, 2))
            .def(HERO)
            .def({"demo:dot",
                  {{"ProceduralTextureDef",
                    "(size: (2, 2), layers: [(shape: Rect(x: 0.0, y: 0.0, width: 2.0, height: 2.0), fill: "
                    "Some(Solid(color: (1.0, 0.0, 0.0, 1.0))))])"}}})
            .def(set);
        // Prints the icon list on failure, since the message alone would not tell which case of
        // the loop it was.
        EXPECT_EQ(build_error(mods), set.diagnostic("UiIconSetDef", "icons", c.message)) << c.icons;
    }
    // A file that is present but can't be decoded stops the build, unlike a missing one, which is
    // only skipped with a warning.
    const DefFile corrupt{"demo:icons", {{"UiIconSetDef", R"((icons: [(path: "icons/bad.png")]))"}}};
    Mods mods;
    mods.file("icons/bad.png", quillon::Bytes{9, 9}).def(corrupt);
    EXPECT_TRUE(build_error(mods).starts_with(corrupt.diagnostic("UiIconSetDef", "icons", "texture 'icons/bad.png': ")))
        << build_error(mods);
}

// Two definitions with equal content must end up with the same mesh object. The pointers are
// compared for that reason, as equal vertices alone would not prove sharing, and the cache must
// hold a single entry for the pair.
TEST(BuildRenderAssetsTest, IdenticalShapesShareOneMesh) {
    const std::string coin =
        "(parts: [(shape: Circle(center: (0.0, 0.0), radius: 8.0), fill: Some(Solid(color: (1.0, 0.8, 0.2, 1.0))))])";
    Mods mods;
    mods.def({"demo:coin_a", {{"ShapeDef", coin}}}).def({"demo:coin_b", {{"ShapeDef", coin}}});
    RenderAssets assets;
    ASSERT_EQ(build_error(mods, assets), "ok");
    const auto db = mods.build();
    EXPECT_EQ(assets.shapes.at(*db.find("demo:coin_a")).get(), assets.shapes.at(*db.find("demo:coin_b")).get());
    EXPECT_EQ(assets.shape_cache.size(), 1u);

    // As with procedural textures, the error sits at the component, and the path to the faulty
    // part, parts[0].shape, is within the message.
    const DefFile broken{"demo:broken",
                         {{"ShapeDef",
                           "(parts: [(shape: Circle(center: (0.0, 0.0), radius: -3.0), fill: "
                           "Some(Solid(color: (1.0, 1.0, 1.0, 1.0))))])"}}};
    Mods bad;
    bad.def(broken);
    EXPECT_EQ(build_error(bad), broken.diagnostic("ShapeDef", "", "parts[0].shape: circle radius must be > 0"));
}

// Visual components refer to other definitions, and a reference that resolves can still be of the
// wrong kind: demo:walk exists but has no SpriteDef, and demo:hero has no AnimationDef or
// ShapeDef. A scale with a zero component is refused for sprites and shapes alike, and a tint must
// be finite.
TEST(BuildRenderAssetsTest, VisualComponentsAreCheckedLast) {
    const std::string square =
        "(parts: [(shape: Rect(x: 0.0, y: 0.0, width: 1.0, height: 1.0), fill: Some(Solid(color: (1.0, 1.0, 1.0, "
        "1.0))))])";
    const DefFile walk{"demo:walk", {{"AnimationDef", R"((frames: ["demo:hero"], ticks_per_frame: 2))"}}};
    struct Case {
        std::vector<std::pair<std::string, std::string>> components;
        std::string component;
        std::string message;
    };
    const Case cases[] = {
        {{{"SpriteVisual", R"((sprite: "demo:walk"))"}},
         "SpriteVisual",
         "SpriteVisual.sprite must reference a concrete SpriteDef"},
        {{{"SpriteVisual", R"((sprite: "demo:hero", animation: Some("demo:hero")))"}},
         "SpriteVisual",
         "SpriteVisual.animation must reference an AnimationDef"},
        {{{"SpriteVisual", R"((sprite: "demo:hero", scale: (0.0, 1.0)))"}},
         "SpriteVisual",
         "invalid SpriteVisual transform/color"},
        {{{"ShapeVisual", R"((shape: "demo:hero"))"}},
         "ShapeVisual",
         "ShapeVisual.shape must reference a concrete ShapeDef"},
        {{{"ShapeVisual", R"((shape: "demo:square", scale: (0.0, 1.0)))"}},
         "ShapeVisual",
         "invalid ShapeVisual transform/color"},
        {{{"Mesh3dVisual", R"((mesh: "demo:cube", tint: (1.0, NaN, 1.0, 1.0)))"}},
         "Mesh3dVisual",
         "non-finite Mesh3dVisual.tint"},
        // With both broken, only the sprite is reported.
        {{{"ShapeVisual", R"((shape: "demo:hero"))"}, {"SpriteVisual", R"((sprite: "demo:walk"))"}},
         "SpriteVisual",
         "SpriteVisual.sprite must reference a concrete SpriteDef"},
    };
    // Everything in the fixture apart from the entity is valid, so the error can come only from
    // the visual under test. In the last case the ShapeVisual is written first and the
    // SpriteVisual is still the one reported, so the order in the file does not decide.
    for (const Case& c : cases) {
        const DefFile entity{"demo:entity", c.components};
        Mods mods;
        mods.file("sprites/hero.png", solid_png(4, 4))
            .def(HERO)
            .def(walk)
            .def({"demo:square", {{"ShapeDef", square}}})
            .def({"demo:cube", {{"Mesh3dDef", "(source: Cuboid(size: (1, 1, 1)))"}}})
            .def(entity);
        EXPECT_EQ(build_error(mods), entity.diagnostic(c.component, "", c.message));
    }
    // Abstract definitions are not checked; good visuals pass.
    Mods mods;
    mods.file("sprites/hero.png", solid_png(4, 4))
        .def(HERO)
        .def(walk)
        .def({"demo:template", {{"SpriteVisual", R"((sprite: "demo:walk"))"}}, true})
        .def({"demo:cube", {{"Mesh3dDef", "(source: Cuboid(size: (1, 1, 1)))"}}})
        .def({"demo:entity",
              {{"SpriteVisual", R"((sprite: "demo:hero", animation: Some("demo:walk")))"},
               {"Mesh3dVisual", R"((mesh: "demo:cube", tint: (0.0, 0.0, 0.0, 0.0)))"}}});
    // The tint of four zeros passes: zero is finite, and the rule for a tint is about finiteness.
    EXPECT_EQ(build_error(mods), "ok");
}

// Follows one texture handle through three asset sets. The second and third start from copies of
// the first atlas, so the first keeps its revision and serves as the baseline. The reload flag
// decides whether a texture that is already registered is read from its file again.
TEST(BuildRenderAssetsTest, AReloadOverACopyOfTheAtlasKeepsEveryHandle) {
    Mods mods;
    mods.file("sprites/hero.png", solid_png(4, 4)).def(HERO);
    RenderAssets first;
    ASSERT_EQ(build_error(mods, first), "ok");
    const atlas::TextureHandle texture = first.texture_handle("sprites/hero.png").value();
    // Without this the copies would inherit the dirty area of the first upload, and the checks on
    // dirty() below would say nothing about the later builds.
    first.atlas.clear_dirty_rects();

    // Start-up style: the registered texture is used as it is, so an edited file is not read.
    mods.file("sprites/hero.png", solid_png(4, 4, 0, 0, 255));
    RenderAssets second(first.atlas);
    ASSERT_EQ(build_error(mods, second, false), "ok");
    EXPECT_EQ(second.texture_handle("sprites/hero.png"), texture);
    EXPECT_EQ(second.atlas.revision(), first.atlas.revision());
    EXPECT_FALSE(second.atlas.dirty()[0].has_value());

    // Hot-reload style: the file is read again, once however many sprites use it; the
    // handle stays, the page changes.
    mods.def({"demo:hero_copy", {{"SpriteDef", R"((texture: "sprites/hero.png"))"}}});
    RenderAssets third(first.atlas);
    // Drops the reads counted so far, so that the count below belongs to the reload alone. Two
    // sprites name the file by then, and it must still be read just once.
    mods.source().reads.clear();
    ASSERT_EQ(build_error(mods, third, true), "ok");
    EXPECT_EQ(mods.source().reads["sprites/hero.png"], 1);
    EXPECT_EQ(third.texture_handle("sprites/hero.png"), texture);
    EXPECT_EQ(third.atlas.revision(), first.atlas.revision() + 1);
    EXPECT_TRUE(third.atlas.dirty()[0].has_value());
    // The definitions changed when demo:hero_copy was added, so ids are looked up in a database
    // built from the same set that the third build saw.
    const auto db = mods.build();
    EXPECT_EQ(third.sprites.at(*db.find("demo:hero")).texture, texture);
}

// The imports are prepared by hand here, in the order the build needs: collect the models named by
// the definitions, run the import to its end, then build. One definition carries both a model and
// a mesh from the same file, which shows how each treats the Z-up axis.
TEST(BuildRenderAssetsTest, ModelsAreBuiltFromTheirImports) {
    // A Z-up OBJ drawn as a model and merged as a mesh, beside a shape that fails later.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const DefFile ship{"demo:ship",
                       {{"ModelDef", R"((path: "m/ship.obj", up: Z))"},
                        {"Mesh3dDef", R"((source: Import(path: "m/ship.obj", up: Z)))"}}};
    Mods mods;
    mods.file("m/ship.obj", quillon::Bytes(obj.begin(), obj.end())).def(ship);
    const auto db = mods.build();
    mesh3d::model::ModelImports imports = mesh3d::model::load_model_defs(db).value();
    // One call may leave work over, so the import is called until it returns true. An error makes
    // value() throw, which ends the test and keeps the loop from spinning.
    while (!mesh3d::model::import_models(imports, mods.source()).value()) {}
    RenderAssets assets;
    ASSERT_TRUE(build_render_assets(assets, db, mods.source(), false, imports));
    const DefId id = *db.find("demo:ship");
    const Mesh3d& mesh = *assets.meshes.at(id);
    // (0, 1, 0) of the Z-up file lands at about (0, 0, -1).
    EXPECT_NEAR(mesh.vertices[2].position[2], -1.0f, 1e-6f);
    // The merged mesh has the turn from Z-up applied to its vertices, so rounding calls for a
    // tolerance. The model's part is untouched by that turn and can be compared exactly.
    EXPECT_NEAR(mesh.vertices[2].position[1], 0.0f, 1e-6f);
    // The model's part keeps the file's positions; its node carries the root matrix.
    EXPECT_EQ(assets.models.at(id)->parts[0].mesh->vertices[2].position, (mesh3d::Vec3{0, 1, 0}));
    EXPECT_EQ(assets.models.at(id)->nodes[0].world, mesh3d::model::model_root_matrix(mesh3d::defs::UpAxis::Z, 1));
    // The imports are used up: the same list builds no second set.
    RenderAssets second;
    // The definition has two components that need the import, and the error is expected at the
    // Mesh3dDef.
    EXPECT_EQ(build_render_assets(second, db, mods.source(), false, imports).error().to_string(),
              ship.diagnostic("Mesh3dDef", "", "model 'm/ship.obj' was not imported"));
}

}  // namespace
}  // namespace quillon_render::assets
