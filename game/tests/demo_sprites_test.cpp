// The demo sprites over the repository's mods and over copies with broken prototypes: the
// marker grid, the controlled row, the per-scene counts, the summary line and the skipping
// of prototypes the scene cannot use.
#include "quillon_demo/demo_sprites.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/controls.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_save/ids.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::scenes;
using quillon_core::transform::Transform2d;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;
using quillon_render::assets::SpriteVisual;
using ::testing::Contains;
using ::testing::HasSubstr;

// What one world holds of each sort of demo sprite. The two counts come from separate queries, so
// a test can tell a missing row from missing markers.
struct Placed {
    std::size_t controlled = 0;
    std::size_t markers = 0;
};

Placed count_sprites(quillon_ecs::World& world) {
    Placed placed;
    quillon_ecs::QueryState<const quillon::content::FromDef, quillon_ecs::With<SpriteVisual>> markers;
    // The comparison yields a bool that adds 0 or 1, so this counts the entities with a visual
    // that came from the marker definition, whatever other definitions the world has spawned.
    markers.for_each(world,
                     [&](const quillon::content::FromDef& from) { placed.markers += from.key == "core:marker"; });
    quillon_ecs::QueryState<quillon_ecs::With<controls::Controlled>> controlled;
    placed.controlled = controlled.count(world);
    return placed;
}

// The square root of 9997 is just under 100, which gives 100 columns, and 9997 markers then need
// 100 rows. Index 99 ends the first row at x 441, 99 steps of 9 from -450, and index 100 wraps to
// the start of the second row, 4.7 higher in y. Five markers need a second row.
TEST(DemoSprites, TheMarkerGridOfTenThousandSpritesIsSquare) {
    const MarkerGrid grid = marker_grid(9997);
    EXPECT_EQ(grid.columns, 100u);
    EXPECT_EQ(grid.rows, 100u);
    EXPECT_EQ(grid.position(0), (std::array<float, 2>{-450.0f, -235.0f}));
    EXPECT_EQ(grid.position(99), (std::array<float, 2>{441.0f, -235.0f}));
    // Compared with a tolerance of a few float steps, since -235 plus a step of 4.7 has no exact
    // float value.
    EXPECT_FLOAT_EQ(grid.position(100)[0], -450.0f);
    EXPECT_FLOAT_EQ(grid.position(100)[1], -230.3f);
    EXPECT_EQ(marker_grid(1).columns, 1u);
    EXPECT_EQ(marker_grid(1).position(0), (std::array<float, 2>{-450.0f, -235.0f}));
    EXPECT_EQ(marker_grid(5).rows, 2u);
}

TEST(DemoSprites, PrototypesAreConcreteDefinitionsOfNoExcludedKind) {
    quillon_defs::database::DefRecord record;
    record.components["Transform2d"] = {};
    EXPECT_TRUE(is_demo_prototype(record));
    record.abstract = true;
    EXPECT_FALSE(is_demo_prototype(record));
    // Must be reset before the loop: the copies made there would otherwise be refused for being
    // abstract, and the excluded kinds would go untested.
    record.abstract = false;
    for (std::string_view kind : {"SpriteDef", "Scene3d", "ProceduralTextureDef", "SpritesScene"}) {
        // A fresh copy for each kind, so that a refusal can only come from the one component added
        // to it.
        auto excluded = record;
        excluded.components[std::string(kind)] = {};
        EXPECT_FALSE(is_demo_prototype(excluded)) << kind;
    }
}

// The 10000 requested sprites include the controlled row: 3 controlled and 9997 markers. Output is
// captured only around the first frame, which runs Startup, so the summary must be all that this
// frame prints.
TEST(DemoSprites, TheSpritesSceneFillsUpWithMarkersAndPrintsTheSummary) {
    DemoOptions options;
    options.sprites = 10000;
    BuiltDemo demo(options);
    ::testing::internal::CaptureStdout();
    demo.frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    auto& world = demo.world();
    const Placed placed = count_sprites(world);
    EXPECT_EQ(placed.controlled, 3u);
    EXPECT_EQ(placed.markers, 9997u);
    // Read from the loaded database, so that adding a definition to the repository's mods does not
    // break the expected line.
    const std::size_t defs = world.resource<quillon::content::Defs>().database->defs.size();
    EXPECT_EQ(out, fmt::format("Loaded 1 mods, {} defs; spawned 10000 entities\n", defs));

    // The row: 140 units apart, tinted by place, controlled with their home.
    std::vector<std::pair<float, std::array<float, 4>>> row;
    quillon_ecs::QueryState<const Transform2d, const SpriteVisual, const controls::Controlled> controlled;
    controlled.for_each(world, [&](const Transform2d& t, const SpriteVisual& v, const controls::Controlled& c) {
        EXPECT_EQ(c.home[0], t.translation.x);
        EXPECT_EQ(v.scale, (std::array<float, 2>{4.0f, 4.0f}));
        EXPECT_EQ(v.layer, 10);
        row.emplace_back(t.translation.x, v.color);
    });
    ASSERT_EQ(row.size(), 3u);
    // Sorted by x so that the checks by place do not depend on the order in which the query visits
    // entities.
    std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(row[0].first, -140.0f);
    EXPECT_EQ(row[2].first, 140.0f);
    EXPECT_EQ(row[0].second, controlled_color(0));
    EXPECT_EQ(row[1].second, controlled_color(1));
    EXPECT_EQ(controlled_color(4), (std::array<float, 4>{0.4f, 1.0f, 0.6f, 1.0f}));
}

TEST(DemoSprites, CountsDependOnTheScene) {
    struct Case {
        Scene scene;
        std::uint64_t sprites;
        std::size_t controlled;
        std::size_t markers;
    };
    // Only Sprites fills up with markers, and the row is taken off its count first: 3 requested
    // leaves 3 - 3 = 0 markers. A count of 2 still gives the whole row, but 0 gives nothing at
    // all. City and Saves get the row alone even at 10000, and Collision gets neither.
    const std::vector<Case> cases = {
        {Scene::City, 10000, 3, 0}, {Scene::Saves, 10000, 3, 0},     {Scene::Sprites, 3, 3, 0},
        {Scene::Sprites, 2, 3, 0},  {Scene::Collision, 10000, 0, 0}, {Scene::Sprites, 0, 0, 0},
    };
    for (const Case& c : cases) {
        BuiltDemo demo(few_sprites(c.scene));
        auto& world = demo.world();
        // Written straight into the resource because the command line refuses counts below 3. No
        // frame has run yet, so Startup has spawned nothing and the counts come from the single
        // call below.
        world.resource_mut<Scenes>().sprite_count = c.sprites;
        spawn_demo_sprites(world);
        const Placed placed = count_sprites(world);
        EXPECT_EQ(placed.controlled, c.controlled) << scene_name(c.scene) << " " << c.sprites;
        EXPECT_EQ(placed.markers, c.markers) << scene_name(c.scene) << " " << c.sprites;
    }
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// on disk before the next line runs. The directory must already exist, since a stream does not
// create one.
void write(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

// The edit adds two definitions before the demo is built, each lacking one component that a
// prototype needs. Both load without an error, so the build succeeds and they are turned down only
// when the sprites are spawned.
TEST(DemoSprites, PrototypesTheSceneCannotUseAreSkippedWithAWarning) {
    BuiltDemo demo(few_sprites(Scene::City), [](const std::filesystem::path& mods) {
        write(mods / "core/defs/scenes/nameless.ron",
              "(id: \"core:nameless\", components: {\"Transform2d\": (x: 1), \"SpriteVisual\": (sprite: "
              "\"core:marker\")})\n");
        write(mods / "core/defs/scenes/placeless.ron",
              "(id: \"core:placeless\", components: {\"DisplayName\": (key: \"core:placeless\")})\n");
    });
    // Starts after the build, so the captured lines come from the spawning and not from loading
    // the mods.
    quillon_test::LogCapture log;
    auto& world = demo.world();
    spawn_demo_sprites(world);
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo prototype 'core:nameless' skipped: it has no DisplayName"));
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo prototype 'core:placeless' skipped: it has no Transform2d"));
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo   prototype -> core:marker"));
    EXPECT_EQ(count_sprites(world).controlled, 3u);
    // Both filters must match, so a count of 3 means that every controlled sprite also carries a
    // SaveId.
    quillon_ecs::QueryState<quillon_ecs::With<quillon_save::SaveId>, quillon_ecs::With<controls::Controlled>> saved;
    EXPECT_EQ(saved.count(world), 3u);
}

TEST(DemoSprites, AMissingMarkerDefinitionLeavesOnlyTheRow) {
    BuiltDemo demo(few_sprites(), [](const std::filesystem::path& mods) {
        // Other definitions may refer to the marker, and a reference to a missing definition would
        // stop the build before any sprite is spawned. The rest of this edit therefore points them
        // to a substitute sprite.
        std::filesystem::remove(mods / "core/defs/scenes/marker.ron");
        // The prototypes need a sprite of their own without the marker.
        write(mods / "core/defs/scenes/plain.ron",
              "(id: \"core:plain\", components: {\"SpriteDef\": (texture: \"core:square_texture\")})\n");
        for (const auto& file : std::filesystem::recursive_directory_iterator(mods / "core/defs")) {
            if (file.path().extension() != ".ron") continue;
            std::ifstream in(file.path());
            // The file is read whole before write() truncates it under the same path.
            std::string text((std::istreambuf_iterator<char>(in)), {});
            // Each search starts again from the beginning and still ends, because the replacement
            // does not contain the searched text. The 11 is the length of "core:marker". The match
            // is purely textual, so a longer id that starts the same way is renamed too, in its
            // definition and its references alike.
            for (auto at = text.find("core:marker"); at != std::string::npos; at = text.find("core:marker"))
                text.replace(at, 11, "core:plain");
            write(file.path(), text);
        }
    });
    quillon_test::LogCapture log;
    auto& world = demo.world();
    // few_sprites asks for 3, which the row uses up alone. With 10 there are 7 markers left over
    // for the warning to count.
    world.resource_mut<Scenes>().sprite_count = 10;
    spawn_demo_sprites(world);
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo no 'core:marker' definition: 7 marker sprites not spawned"));
    EXPECT_EQ(count_sprites(world).controlled, 3u);
    EXPECT_EQ(count_sprites(world).markers, 0u);
}

}  // namespace
