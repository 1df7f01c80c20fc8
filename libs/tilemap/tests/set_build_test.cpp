// Building the loaded tile sets from the definitions: textures by name or from files,
// column counts, and the refusals that end the build.
#include "quillon_tilemap/set_build.hpp"

#include "tilemap_fixture.hpp"

#include "quillon_test/memory_source.hpp"
#include "quillon_test/png.hpp"

#include <gtest/gtest.h>

namespace quillon_tilemap::set {
namespace {

using quillon_defs::DefId;
using quillon_render::assets::RenderAssets;
using testing::add_def;
using testing::build_database;

TEST(BuildTileSet, LoadsTexturesOnceAndCountsColumns) {
    quillon_test::MemorySource files;
    files.add("tiles.png", quillon_test::solid_png(100, 100));
    add_def(files, "demo:grass", {{"TileSet", R"((texture: "tiles.png", tile: (16, 16), margin: 2, spacing: 1))"}});
    // A definition without a TileSet is skipped, so four definitions give three sets.
    add_def(files, "demo:hero", {});
    add_def(files, "demo:road", {{"TileSet", R"((texture: "sprite", tile: (16, 16)))"}});
    add_def(files, "demo:stone", {{"TileSet", R"((texture: "tiles.png", tile: (20, 8)))"}});
    const auto db = build_database(files);
    RenderAssets assets;
    // "sprite" exists only in the atlas and not among the files, so the build can succeed only by
    // looking up registered names first.
    assets.atlas.register_texture("sprite", 128, 64, quillon::Bytes(128 * 64 * 4, 0)).value();
    const auto built = build_tile_set(db, assets, files);
    ASSERT_TRUE(built) << built.error();
    const DefId grass = *db.find("demo:grass");
    const DefId road = *db.find("demo:road");
    const DefId stone = *db.find("demo:stone");
    ASSERT_EQ(built->sets.size(), 3u);
    // The margin is taken off both sides, and one spacing is added because the last tile needs
    // none after it: 97 / 17 is 5 whole columns, with the rest ignored.
    EXPECT_EQ(built->sets.at(grass).columns, 5u) << "(100 + 1 - 4) / 17";
    EXPECT_EQ(built->sets.at(grass).region_height, 100u);
    EXPECT_EQ(built->sets.at(grass).set.margin, 2u);
    // Without margin and spacing this is just 128 / 16.
    EXPECT_EQ(built->sets.at(road).columns, 8u);
    EXPECT_EQ(built->sets.at(road).region_height, 64u);
    EXPECT_EQ(built->sets.at(stone).columns, 5u);
    EXPECT_EQ(files.reads["tiles.png"], 1) << "a texture shared by two sets is loaded once";
    EXPECT_EQ(files.reads.count("sprite"), 0u) << "a registered texture is reused";
    // Registering textures leaves the atlas to be rebuilt, and the build does that itself before
    // it returns.
    EXPECT_FALSE(assets.atlas.needs_rebuild());
}

TEST(BuildTileSet, WithoutTileSetsTheResultIsEmptyAndTheAtlasRebuilt) {
    quillon_test::MemorySource files;
    add_def(files, "demo:hero", {});
    const auto db = build_database(files);
    RenderAssets assets;
    // Leaves the atlas with a pending rebuild, which the build must carry out although there is no
    // tile set to load a texture for.
    assets.atlas.register_texture("sprite", 8, 8, quillon::Bytes(8 * 8 * 4, 0)).value();
    const auto built = build_tile_set(db, assets, files);
    ASSERT_TRUE(built);
    EXPECT_TRUE(built->sets.empty());
    EXPECT_FALSE(assets.atlas.needs_rebuild());
}

TEST(BuildTileSet, TheFirstFailureEndsTheBuild) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The rows follow the order of the checks: tile size, then the presence of the file, then
    // decoding the image. The first row breaks two rules at once, and its message shows that the
    // tile size is checked first.
    const Case cases[] = {
        {R"((texture: "missing.png", tile: (16, 0)))", "TileSet 'demo:bad': tile must be nonzero"},
        {R"((texture: "missing.png", tile: (16, 16)))", "VFS 'missing.png': file not found"},
        {R"((texture: "broken.png", tile: (16, 16)))", "texture 'broken.png': "},
    };
    for (const Case& c : cases) {
        // Each case gets its own source and assets, so read counts and registered textures do not
        // carry over.
        quillon_test::MemorySource files;
        files.add_text("broken.png", "not a png");
        add_def(files, "demo:bad", {{"TileSet", c.text}});
        const auto db = build_database(files);
        RenderAssets assets;
        const auto built = build_tile_set(db, assets, files);
        ASSERT_FALSE(built) << c.text;
        // Only the start is compared, because the text after "texture 'broken.png': " comes from
        // the image decoder.
        EXPECT_TRUE(built.error().starts_with(c.error)) << built.error();
        // The missing file is found missing by its size, before any read.
        EXPECT_EQ(files.reads.count("missing.png"), 0u) << "a zero tile is refused before the texture is touched";
    }
}

}  // namespace
}  // namespace quillon_tilemap::set
