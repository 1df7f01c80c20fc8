/*
 * Checks the city scene from its style table up to a headless run of the whole demo. The fixture
 * tests drive enter_city through the scene settings and follow one vector map as it is built,
 * parked in the settings on exit and taken back on the next entry, with CityState living on beside
 * it. Others cover what a benchmark entry leaves out, how a failed marker build leaves the world,
 * the drawing of translated map texts, the stats line and the benchmark camera's path. A
 * LogCapture holds the lines logged after its creation, so where it stands in a test decides which
 * entry it sees.
 */
#include "quillon_demo/city_scene.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/build.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/synthetic_city.hpp"

#include <quillon/headless.hpp>

#include <quillon_fluent/parser.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_test/log_capture.hpp>
#include <quillon_vfs/source.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

using namespace quillon_demo::city;
namespace vec = quillon_render::vector;
using quillon_demo::PropsMode;
using quillon_demo::controls::Controls;

/// DejaVu Sans of the fonts-dejavu-core package, served under any path.
class FontFile final : public quillon_vfs::AssetSource {
public:
    // Reads the font once for all later calls. The check is an EXPECT because the ASSERT macros
    // return from the function, which a constructor does not allow; with the file missing, the
    // bytes stay empty and loading the font fails later.
    FontFile() {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        EXPECT_TRUE(in.good()) << "missing DejaVuSans.ttf (package fonts-dejavu-core)";
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view) const override { return bytes_; }
    // The size limit is ignored as well, so the full font comes back whatever limit is given.
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read_at_most(std::string_view,
                                                                          std::size_t) const override {
        return bytes_;
    }
    // An empty list rather than an error, so a caller that browses the source sees no files
    // although reading any path succeeds.
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view) const override {
        return std::vector<std::string>{};
    }

private:
    quillon::Bytes bytes_;
};

/// Controls with the city's zoom bounds looking at (x, y) at `zoom`.
Controls view(float x, float y, float zoom) {
    Controls controls;
    // The bounds are what the zoom option is clamped to on entry: the tests below see 100 become
    // 50 and 0.05 become 0.1.
    controls.min_zoom = 0.1f;
    controls.max_zoom = 50.0f;
    controls.camera = {x, y};
    controls.zoom = zoom;
    return controls;
}

/// A world as the scene entry leaves it for the city: the scene settings, a render scene
/// and the controls with the city's zoom bounds.
class CitySceneTest : public ::testing::Test {
protected:
    // No text system and no definitions are inserted, so the marker font family stays empty and
    // overlays cannot be built until a test supplies both.
    CitySceneTest() {
        world.insert_resource(quillon_demo::scenes::Scenes{});
        world.insert_resource(quillon_render::RenderScene{});
        world.insert_resource(view(0.0f, 0.0f, 1.0f));
    }

    /// The city entry over the scene settings, with `benchmark` and `props` set there.
    void enter(bool benchmark = false, PropsMode props = PropsMode::NotGiven) {
        // Back to 1 before each entry, so that any other zoom seen afterwards must come from the
        // zoom option in the settings.
        world.resource_mut<Controls>().zoom = 1.0f;
        settings().benchmark = benchmark;
        settings().props = props;
        enter_city(world);
    }

    quillon_demo::scenes::Scenes& settings() { return world.resource_mut<quillon_demo::scenes::Scenes>(); }
    quillon_render::RenderScene& scene() { return world.resource_mut<quillon_render::RenderScene>(); }
    float controls_zoom() { return world.resource<Controls>().zoom; }

    quillon_ecs::World world;
};

TEST(CityStyles, TableAndVolume) {
    auto styles = synthetic_styles();
    ASSERT_EQ(styles.size(), quillon_demo::synthetic::STYLE_COUNT);
    EXPECT_TRUE(vec::VectorStyleSet::create(styles).has_value());
    // Both tables are indexed by style. The numbers leave gaps that are used further down: the
    // casing of style 6 goes on layer 10, under the strokes on 11 and 12, and the building volume
    // on 19, just under the building fill on 20.
    const std::int16_t layers[] = {0, 1, 2, 3, 20, 11, 12, 21};
    const float min_px[] = {0, 0, 0, 0, 0, 1, 2, 2};
    for (std::size_t i = 0; i < styles.size(); ++i) {
        EXPECT_EQ(styles[i].layer, layers[i]) << i;
        EXPECT_EQ(styles[i].min_px, min_px[i]) << i;
        EXPECT_EQ(styles[i].fill_color, styles[i].stroke_color) << i;
        EXPECT_EQ(styles[i].hatch, 0.0f);
        EXPECT_EQ(styles[i].casing.has_value(), i == 5 || i == 6) << i;
        EXPECT_FALSE(styles[i].extrusion.has_value());
    }
    EXPECT_EQ(styles[6].fill_color, (vec::Rgba{1.0f, 0.92f, 0.65f, 1.0f}));
    EXPECT_EQ(*styles[6].casing, (vec::Casing{.color = {0.8f, 0.64f, 0.3f, 1.0f}, .width = 1.2f, .layer = 10}));
    // Changes the table in place. Style 4 had no extrusion in the loop above, so the volume is an
    // addition the caller chooses, and the changed table must still make a valid style set.
    add_building_volume(styles);
    ASSERT_TRUE(styles[4].extrusion.has_value());
    EXPECT_EQ(styles[4].extrusion->layer, 19);
    EXPECT_EQ(styles[4].extrusion->mode, vec::EXTRUSION_SHADED);
    EXPECT_EQ(styles[4].extrusion->color_b, (vec::Rgba{0.62f, 0.58f, 0.54f, 1.0f}));
    EXPECT_TRUE(vec::VectorStyleSet::create(styles).has_value());

    const auto shapes = tree_stamp_shapes();
    ASSERT_TRUE(shapes.has_value());
    ASSERT_EQ(shapes->shapes.size(), 1u);
    EXPECT_FLOAT_EQ(shapes->shapes[0].radius, 3.8f);
    // The shape is a range of indices, with the end exclusive; a count that is a multiple of 3
    // means whole triangles.
    const std::uint32_t indices = shapes->shapes[0].index_end - shapes->shapes[0].index_start;
    EXPECT_GT(indices, 0u);
    EXPECT_EQ(indices % 3, 0u);
}

TEST(CityStyles, LevelOfDetailByZoom) {
    const auto config = city_map_config();
    struct Case {
        float zoom;
        std::uint8_t lod;
    };
    // Metres per pixel are 5 / zoom, and the level is the number of thresholds 0.75, 3 and 12
    // lying below that. Zoom 1 gives 5 m, above two of them, so level 2; zoom 0.4 gives 12.5 m and
    // level 3. Zooms 6 and 7 sit on either side of the first threshold with 0.83 m and 0.71 m,
    // hence levels 1 and 0.
    for (const Case c : {Case{1.0f, 2}, {0.4f, 3}, {2.0f, 1}, {6.0f, 1}, {7.0f, 0}, {50.0f, 0}, {0.1f, 3}}) {
        auto map =
            vec::map::VectorMap::create(std::make_shared<const quillon_demo::synthetic::SyntheticCity>(),
                                        vec::VectorStyleSet::create(synthetic_styles()).value(), config, std::nullopt)
                .value();
        // Each case has a map of its own, so the level cannot depend on where an earlier case left
        // the camera.
        apply_map_view(map, view(10.0f, 20.0f, c.zoom));
        // One scene unit is 5 m and the y axis is flipped: (10, 20) becomes (50, -100).
        EXPECT_EQ(map.camera.center, (std::array<double, 2>{50.0, -100.0}));
        EXPECT_EQ(map.camera.rotation, 0.0);
        EXPECT_EQ(vec::map::lod_for_zoom(config.zoom_levels, map.camera.meters_per_pixel), c.lod) << c.zoom;
    }
}

TEST_F(CitySceneTest, FirstEntryBuildsMapAndMarkers) {
    quillon_test::LogCapture log;
    // Above the upper bound: the entry clamps 100 to 50 and then clears the option, so it acts on
    // one entry only.
    settings().zoom = 100.0f;
    enter(false, PropsMode::Stamps);
    EXPECT_EQ(log.lines, std::vector<std::string>{"INFO quillon_demo::city City map generated"});
    EXPECT_EQ(controls_zoom(), 50.0f);
    EXPECT_FALSE(settings().zoom.has_value());

    ASSERT_TRUE(scene().vector_map.has_value());
    const vec::map::VectorMap& map = *scene().vector_map;
    // The tree shape is in the style set only when props are drawn as stamps; the style set and
    // the city source must agree on the mode, so both are checked.
    ASSERT_TRUE(map.styles()->stamp_shapes.has_value());
    EXPECT_EQ(map.styles()->stamp_shapes->shapes.size(), 1u);
    EXPECT_TRUE(map.styles()->styles[4].extrusion.has_value());
    // A cast to a reference throws if the source has another type, which the test framework
    // reports as a failure of this test.
    const auto& city = dynamic_cast<const quillon_demo::synthetic::SyntheticCity&>(*map.source());
    EXPECT_TRUE(city.labels);
    EXPECT_EQ(city.props, PropsMode::Stamps);
    EXPECT_EQ(city.seed, 7u);
    EXPECT_EQ(map.config().zoom_levels, (std::vector<double>{0.75, 3.0, 12.0}));

    const CityState* state = world.get_resource<CityState>();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->benchmark);
    ASSERT_TRUE(state->markers.has_value());
    EXPECT_EQ(state->markers->font_family, "");  // no definitions loaded here
    EXPECT_EQ(state->markers->layer, MAP_ANNOTATION_LAYER);
    EXPECT_EQ(state->markers->halo_color, (vec::Rgba{0.0f, 0.0f, 0.0f, 0.8f}));
    ASSERT_EQ(state->markers->icons.size(), 2u);
    // The slot order counts: index 0 is the park icon and index 1 the lake icon.
    EXPECT_EQ(state->markers->icons[0]->texture, scene().assets.texture_handle(PARK_ICON_TEXTURE));
    EXPECT_EQ(state->markers->icons[1]->texture, scene().assets.texture_handle(LAKE_ICON_TEXTURE));
    EXPECT_EQ(state->markers->icons[1]->size, (std::array<float, 2>{12.0f, 12.0f}));
}

TEST_F(CitySceneTest, LeavingParksTheMapAndReentryReusesIt) {
    settings().zoom = 0.05f;
    enter();
    EXPECT_EQ(controls_zoom(), 0.1f);
    ASSERT_TRUE(scene().vector_map.has_value());
    const std::uint64_t map_id = scene().vector_map->id();
    EXPECT_TRUE(scene().vector_map->styles()->stamp_shapes == std::nullopt);
    // A value no entry would produce by itself; if coming back replaced CityState, it would be
    // lost.
    world.resource_mut<CityState>().max_load_ms = 3.5;

    // Leaving moves the map from the render scene into the settings, so it is no longer drawn but
    // its chunks need not be built again. CityState stays in the world meanwhile.
    quillon_demo::scenes::exit_scene(world, quillon_demo::scenes::Scene::City);
    EXPECT_FALSE(scene().vector_map.has_value());
    ASSERT_TRUE(settings().city_map.has_value());
    EXPECT_TRUE(world.contains_resource<CityState>());

    quillon_test::LogCapture log;
    enter();  // the zoom option was used up by the first entry
    // Building a map logs a line, so silence here, together with the unchanged id below, shows
    // that the parked map was moved back and not generated anew.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(settings().city_map.has_value());
    ASSERT_TRUE(scene().vector_map.has_value());
    EXPECT_EQ(scene().vector_map->id(), map_id);
    EXPECT_EQ(world.resource<CityState>().max_load_ms, 3.5);
    EXPECT_EQ(controls_zoom(), 1.0f);
}

TEST_F(CitySceneTest, BenchmarkRunHasNoMarkersLabelsOrVolume) {
    // Polygons are asked for explicitly, so the missing stamp shapes below follow from the mode,
    // while the missing labels, volume and markers follow from the benchmark flag.
    enter(true, PropsMode::Polygons);
    ASSERT_TRUE(scene().vector_map.has_value());
    const vec::map::VectorMap& map = *scene().vector_map;
    EXPECT_FALSE(map.styles()->styles[4].extrusion.has_value());
    EXPECT_FALSE(map.styles()->stamp_shapes.has_value());
    const auto& city = dynamic_cast<const quillon_demo::synthetic::SyntheticCity&>(*map.source());
    EXPECT_FALSE(city.labels);
    const CityState& state = world.resource<CityState>();
    EXPECT_TRUE(state.benchmark);
    EXPECT_FALSE(state.markers.has_value());
    // The icons are registered as part of building the markers; without markers the atlas is not
    // touched.
    EXPECT_FALSE(scene().assets.texture_handle(PARK_ICON_TEXTURE).has_value());
}

TEST_F(CitySceneTest, ModIconIsKept) {
    auto& atlas = scene().assets.atlas;
    // Registered before the city asks for its icons, as a mod's texture would be: 16 by 16 pixels
    // of 4 bytes each, all with the value 9. A name that already has a texture keeps it, and the
    // city makes only the icon that is missing, here the lake.
    const auto mod_icon = atlas.register_texture(PARK_ICON_TEXTURE, 16, 16, quillon::Bytes(16 * 16 * 4, 9)).value();
    auto icons = register_city_icons(scene().assets);
    ASSERT_TRUE(icons.has_value());
    ASSERT_EQ(icons->size(), 2u);
    EXPECT_EQ((*icons)[0]->texture, mod_icon);
    const auto water = scene().assets.texture_handle(LAKE_ICON_TEXTURE);
    ASSERT_TRUE(water.has_value());
    EXPECT_EQ((*icons)[1]->texture, *water);
    // Asking again finds both and registers nothing new.
    auto again = register_city_icons(scene().assets);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)[0]->texture, mod_icon);
    EXPECT_EQ((*again)[1]->texture, *water);
}

TEST_F(CitySceneTest, FailedBuildLeavesNoMapAndRetries) {
    // An atlas whose pages cannot hold a 12-pixel icon: the marker layer cannot be built.
    scene().assets =
        quillon_render::assets::RenderAssets(quillon_render::atlas::TextureAtlas::create({.page_size = 8}).value());
    {
        // This capture ends with the block, so the one for the second entry starts empty.
        quillon_test::LogCapture log;
        settings().zoom = 3.0f;
        enter();
        ASSERT_EQ(log.lines.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the atlas's own wording after it open.
        EXPECT_EQ(log.lines[0].rfind("ERROR quillon_demo::city city map: texture '__city_icon_park'", 0), 0u)
            << log.lines[0];
        // Neither the map nor the state may remain after a failure. A map left behind would look
        // like a finished entry, and the next one would not build its markers.
        EXPECT_FALSE(scene().vector_map.has_value());
        EXPECT_FALSE(world.contains_resource<CityState>());
        // The zoom option is applied even though the build failed.
        EXPECT_EQ(controls_zoom(), 3.0f);
    }
    scene().assets = quillon_render::assets::RenderAssets();
    quillon_test::LogCapture log;
    enter();
    // The same line as on a first entry: the retry went through the full build.
    EXPECT_EQ(log.lines, std::vector<std::string>{"INFO quillon_demo::city City map generated"});
    EXPECT_TRUE(scene().vector_map.has_value());
    EXPECT_TRUE(world.contains_resource<CityState>());
}

TEST_F(CitySceneTest, FramesLoadChunksAndDrawOverlays) {
    enter();
    // Taken out of the world, so that the markers and names can be passed to the overlay builder
    // next to the world itself. The resource left behind is moved from, and this test does not
    // read it again.
    CityState state = std::move(world.resource_mut<CityState>());
    ASSERT_TRUE(state.markers.has_value());
    EXPECT_FALSE(build_city_overlays(world, *state.markers, state.names, 960.0f, 540.0f));  // no text system yet
    // Must equal the family name the font is registered under below, or the labels would have no
    // font to be shaped with.
    state.markers->font_family = "DejaVu Sans";

    quillon_render::text::TextSystem text;
    ASSERT_TRUE(quillon_render::text::load_font_file(text, FontFile(), {"DejaVu Sans", "sans.ttf"}).has_value());
    world.insert_resource(std::move(text));

    // The same map built on this thread, so that every frame's loads finish within it.
    const auto& built = *scene().vector_map;
    // The new map is complete before the assignment replaces the one that `built` refers to, so
    // source, styles and config are read in time. Only the new map is used from here on.
    scene().vector_map =
        vec::map::VectorMap::create(built.source(), *built.styles(), built.config(), std::nullopt).value();
    vec::map::VectorMap& map = *scene().vector_map;
    // Zoom 2: 2.5 m per pixel, level 1 with streets, names and markers, around the city centre.
    apply_map_view(map, view(0.0f, 0.0f, 2.0f));
    // One frame need not load every visible chunk, so frames repeat until none is missing. The cap
    // of 200 turns a chunk that never arrives into a failed check below instead of an endless
    // loop.
    for (int frame = 0; frame < 200; ++frame) {
        ASSERT_TRUE(vec::map::prepare_vector_chunks(map, 960, 540).has_value());
        state.raise_peaks(map.stats);
        if (map.stats.missing_chunks == 0) break;
    }
    EXPECT_EQ(map.stats.missing_chunks, 0u);
    EXPECT_EQ(map.current_lod(), 1);
    EXPECT_GT(map.stats.drawn_chunks, 0u);
    // Vertices may have peaked in an earlier frame, so they are only bounded from below, while the
    // chunk count is expected to be at its highest in the last frame.
    EXPECT_EQ(state.peak_drawn_chunks, map.stats.drawn_chunks);
    EXPECT_GE(state.peak_vertices, map.stats.vertices);

    // Names in German, as a mod's messages give them.
    quillon_localization::Localization german("de", "de");
    // The parser collects errors beside the resource instead of failing, so they are checked
    // before the messages are used. Each message places the number taken from the generated name.
    auto parsed = quillon_fluent::parse_resource("city-avenue = Allee { $number }\ncity-street = Straße { $number }\n");
    ASSERT_TRUE(parsed.errors.empty());
    // The messages go into the `core` bundle because the city looks its names up under keys such
    // as core:city-avenue.
    german.bundle("de", "core").add_resource(std::move(parsed.resource));
    world.insert_resource(std::move(german));

    // Emptied so that the layer check and the counts below cover the sprites of this one call.
    scene().sprites.sprites.clear();
    quillon_test::LogCapture log;
    EXPECT_TRUE(build_city_overlays(world, *state.markers, state.names, 960.0f, 540.0f));
    // The message after << is evaluated only when the check fails, which means there is a line;
    // front() is not reached on an empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    std::size_t avenues = 0;
    // The keys are the names as generated and the values the texts as shown. "Avenue " is 7
    // characters long, so substr(7) of "Avenue 10" leaves "10" and the expected text is "Allee
    // 10".
    for (const auto& [name, shown] : state.names.texts) {
        if (!name.starts_with("Avenue ")) continue;
        ++avenues;
        EXPECT_EQ(*shown, "Allee " + name.substr(7));
    }
    EXPECT_GT(avenues, 0u) << "avenue names in view";
    // The map's texts stand under the characters and their name labels.
    for (const auto& sprite : scene().sprites.sprites) EXPECT_LT(sprite.layer, 10);
    EXPECT_FALSE(scene().sprites.sprites.empty());
    std::size_t icons = 0;
    const auto park = scene().assets.texture_handle(PARK_ICON_TEXTURE);
    const auto lake = scene().assets.texture_handle(LAKE_ICON_TEXTURE);
    // Each sprite adds 1 if it shows either icon and 0 otherwise.
    for (const auto& sprite : scene().sprites.sprites) icons += sprite.texture == park || sprite.texture == lake;
    EXPECT_GT(icons, 0u);
    EXPECT_GT(scene().sprites.sprites.size(), icons);  // label glyphs and street names too
}

TEST(CityScene, HeadlessRunEntersTheCity) {
    // Declared first and therefore destroyed last, so the copied mods outlive the game and the app
    // made from them.
    quillon_test::TempDir temp;
    quillon_test::LogCapture log;
    quillon_demo::DemoOptions options;
    options.city = true;
    options.zoom = 7.0f;
    options.props_mode = static_cast<std::uint8_t>(PropsMode::Stamps);
    quillon_demo::DemoGame game =
        quillon_demo::testing::demo_game_over(quillon_demo::testing::copy_demo_mods(temp), options);
    quillon_core::time::SimulationConfig simulation;
    simulation.scale_steps_by_clock = true;
    auto app = quillon::runtime::run_headless(std::make_unique<quillon_demo::DemoSetup>(std::move(game)),
                                              {.simulation = simulation, .ticks = 5, .seed = 1});
    ASSERT_TRUE(app) << quillon_demo::testing::build_error(app);
    const auto& world = app->world();
    std::vector<std::string> scene_lines;
    // The whole demo logs into this capture, so only the city's and the scene's lines are kept.
    // Their order matters: the map is generated before the scene is announced.
    for (const std::string& line : log.lines) {
        if (line.find("quillon_demo::city") != std::string::npos || line.find("Scene: ") != std::string::npos) {
            scene_lines.push_back(line);
        }
    }
    EXPECT_EQ(scene_lines, (std::vector<std::string>{"INFO quillon_demo::city City map generated",
                                                     "INFO quillon_demo::scenes Scene: city"}));
    const auto& render_scene = world.resource<quillon_render::RenderScene>();
    ASSERT_TRUE(render_scene.vector_map.has_value());
    EXPECT_EQ(render_scene.vector_map->styles()->stamp_shapes->shapes.size(), 1u);
    // 7 lies within the city's bounds and arrives unclamped.
    EXPECT_EQ(world.resource<Controls>().zoom, 7.0f);
    const CityState& state = world.resource<CityState>();
    ASSERT_TRUE(state.markers.has_value());
    EXPECT_EQ(state.markers->font_family, "DejaVu Sans");  // the shipped UI font
    EXPECT_FALSE(state.benchmark);
}

TEST(CityScene, GeneratedNamesAreTranslatedThroughTheShippedMessages) {
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites());
    auto& localization = demo.world().resource_mut<quillon_localization::Localization>();
    struct Case {
        std::string_view locale, name, shown;
    };
    // A translated name is a known first word followed by its number or fraction. "Main Street"
    // contains a known word but does not begin with it, so it passes through unchanged in both
    // languages.
    const Case cases[] = {
        {"en", "Avenue 10", "Avenue 10"}, {"en", "Lake 3/4", "Lake 3/4"},       {"en", "Main Street", "Main Street"},
        {"de", "Avenue 10", "Allee 10"},  {"de", "Street 25", "Straße 25"},     {"de", "Lake 3/4", "See 3/4"},
        {"de", "Park 1/2", "Park 1/2"},   {"de", "Main Street", "Main Street"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(localization.set_locale(c.locale));
        EXPECT_EQ(translated_city_name(localization, c.name), c.shown) << c.locale << " " << c.name;
    }
    // A mod without the message shows its key, as every missing translation.
    quillon_localization::Localization bare("en", "en");
    EXPECT_EQ(translated_city_name(bare, "Avenue 10"), "[core:city-avenue]");
}

TEST(CityState, PeaksAndStatsLine) {
    // Without a state there is nothing to report, and the line says so instead of printing zeros.
    EXPECT_EQ(city_stats_line(nullptr, nullptr), "city: not generated");
    CityState city;
    vec::map::VectorMapStats stats;
    stats.load_ms = 2.5;
    stats.upload_bytes = 3 * 1048576;
    stats.vertices = 1000;
    stats.drawn_chunks = 12;
    city.raise_peaks(stats);
    // A comparison with NaN is false, so a maximum taken carelessly could end up as NaN; the peak
    // must stay at 2.5. In this second frame upload and vertices are also lower and leave their
    // peaks alone, while 30 drawn chunks raise the earlier 12.
    stats.load_ms = std::numeric_limits<double>::quiet_NaN();
    stats.upload_bytes = 5;
    stats.vertices = 400;
    stats.drawn_chunks = 30;
    stats.draw_calls = 7;
    stats.stamps = 9;
    stats.stamp_bytes = 2048;
    stats.cached_chunks = 40;
    // Units are powers of 1024: these 1572864 bytes print as 1.5 MB, and the 2048 stamp bytes as
    // 2.0 KB.
    stats.cached_bytes = 1048576 * 3 / 2;
    stats.loaded_total = 41;
    stats.evicted_total = 1;
    city.raise_peaks(stats);
    EXPECT_EQ(city.max_load_ms, 2.5);
    EXPECT_EQ(city.max_upload_bytes, 3u * 1048576u);
    EXPECT_EQ(city.peak_vertices, 1000u);
    EXPECT_EQ(city.peak_drawn_chunks, 30u);
    // Counts such as vertices=400 come from the frame given, while the max_ and peak_ values come
    // from the state, hence peak_vertices=1000 in the same line.
    EXPECT_EQ(city_stats_line(&city, &stats),
              "city: drawn_chunks=30, vector_draw_calls=7, vertices=400, stamps=9, stamp_kb=2.0, cached_chunks=40, "
              "cached_mb=1.5, loaded_total=41, evicted_total=1, max_load_ms=2.50, max_upload_mb=3.00, "
              "peak_drawn_chunks=30, peak_vertices=1000");
    // With no frame at hand its counts print as zero, but the peaks survive.
    EXPECT_EQ(city_stats_line(&city, nullptr),
              "city: drawn_chunks=0, vector_draw_calls=0, vertices=0, stamps=0, stamp_kb=0.0, cached_chunks=0, "
              "cached_mb=0.0, loaded_total=0, evicted_total=0, max_load_ms=2.50, max_upload_mb=3.00, "
              "peak_drawn_chunks=30, peak_vertices=1000");
}

TEST(CityBenchmarkCamera, SweepAndCircle) {
    Controls controls;
    // Zoom runs from 0.12 to 40 and back within 300 frames, while the camera follows a circle of
    // radius 600 around the origin. Frame 150 is a quarter turn, at (0, -600), and frame 300 half
    // a turn, at (-600, 0), so the second sweep passes over the other half of the circle.
    benchmark_camera(controls, 0);
    EXPECT_NEAR(controls.zoom, 0.12f, 1e-4f);
    EXPECT_NEAR(controls.camera[0], 600.0f, 1e-3f);
    EXPECT_NEAR(controls.camera[1], 0.0f, 1e-3f);
    benchmark_camera(controls, 150);
    EXPECT_NEAR(controls.zoom, 40.0f, 1e-2f);
    EXPECT_NEAR(controls.camera[0], 0.0f, 1e-2f);
    EXPECT_NEAR(controls.camera[1], -600.0f, 1e-2f);
    benchmark_camera(controls, 300);
    EXPECT_NEAR(controls.zoom, 0.12f, 1e-4f);
    EXPECT_NEAR(controls.camera[0], -600.0f, 1e-2f);
}

}  // namespace
