// Tile map definitions: the text form with its defaults and refusals, the build of the
// component with its checks, and the recording of base definitions.
#include "quillon_tilemap/defs.hpp"

#include "quillon_tilemap/set.hpp"
#include "tilemap_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_tilemap::defs {
namespace {

using quillon_defs::DefId;
using quillon_defs::RefContext;
using quillon_ecs::Entity;
using quillon_ecs::World;

// A reference context with two known definitions: demo:tiles carries a tile set and demo:rock
// carries nothing. An id absent from the map stands for an unknown definition, so all three
// outcomes of a reference check can be reached.
RefContext context() {
    RefContext c;
    c.ids.emplace("demo:tiles", DefId{3});
    c.ids.emplace("demo:rock", DefId{4});
    c.def_types[DefId{3}].insert(quillon_ecs::type_id<set::TileSet>());
    // Indexing alone inserts an empty set of types. The definition is thereby known but without
    // components, which leads to a different refusal than an unknown id.
    c.def_types[DefId{4}];
    // The registered name is what a refusal prints for the missing component, as in: requires
    // component 'TileSet'.
    c.type_names.emplace(quillon_ecs::type_id<set::TileSet>(), "TileSet");
    return c;
}

// Builds from the text of one component entry and keeps only the message of a failure. Tests that
// care about path, line or column call build_tile_map themselves.
quillon::Expected<map::TileMap, std::string> build(std::string text) {
    auto built = build_tile_map(testing::entry(std::move(text)), context());
    if (!built) return quillon::unexpected(built.error().message);
    return std::move(*built);
}

// Exactly the three fields without a default; leaving out any of them is refused further down.
constexpr const char* MINIMAL = R"((tileset: "demo:tiles", tile: (16, 16), size: (2, 2)))";

// Reading works on the text alone, without a context, so the tile set keeps its id but stays
// unresolved until the build.
TEST(TileMapText, AMinimalMapTakesTheDefaults) {
    const auto def = read_tile_map_def(MINIMAL);
    ASSERT_TRUE(def) << def.error().to_string();
    EXPECT_EQ(def->tileset.id, "demo:tiles");
    EXPECT_FALSE(def->tileset.resolved);
    EXPECT_EQ(def->orientation, map::TileOrientation::Orthogonal);
    EXPECT_EQ(def->chunk, 16u);
    EXPECT_TRUE(def->layers.empty());
    EXPECT_FALSE(def->source);
}

// The fields stand in a different order than in the struct, and record names appear on some
// records and not on others, since both are optional. Pairs are written in parentheses and lists
// in brackets; optional values need Some or None around them.
TEST(TileMapText, ReadsEveryField) {
    const auto def = read_tile_map_def(R"(TileMapDef(
        layers: [(), TileLayerDef(name: "walls", cells: [0, 1], data: None, visible: false, opacity: 0.5,
                                  render_layer: -3, collision: true, collision_layers: Some((layers: 2, mask: 6)),
                                  walkable_empty: true)],
        source: Some("maps/a.tmj"), chunk: 8, size: (3, 4), tile: (32, 16), orientation: hexagonal,
        tileset: "demo:tiles"))");
    ASSERT_TRUE(def) << def.error().to_string();
    EXPECT_EQ(def->orientation, map::TileOrientation::Hexagonal);
    EXPECT_EQ(def->tile, (std::array<std::uint32_t, 2>{32, 16}));
    EXPECT_EQ(def->size, (std::array<std::uint32_t, 2>{3, 4}));
    EXPECT_EQ(def->chunk, 8u);
    EXPECT_EQ(def->source, std::optional<std::string>("maps/a.tmj"));
    ASSERT_EQ(def->layers.size(), 2u);
    EXPECT_EQ(def->layers[0], TileLayerDef{}) << "an empty layer record takes every default";
    // Positional values in the order name, cells, data, visible, opacity, render layer, collision,
    // collision layers, walkable empty. None of them but data equals the default, so a field the
    // reader skipped would show up as a difference.
    const TileLayerDef walls{
        "walls", {0, 1}, std::nullopt, false, 0.5f, -3, true, quillon_collision::CollisionLayers{2, 6}, true};
    EXPECT_EQ(def->layers[1], walls);
}

// Each refusal is checked by its exact message and by the path to where it arose. A missing or
// duplicate field and a wrong record name belong to the record itself and get the path of a dot,
// while an unknown field or a bad value is named down to the index, as in layers[0].cells[1].
TEST(TileMapText, RefusalsNameTheRecordAndThePath) {
    struct Case {
        const char* text;
        const char* message;
        const char* path;
    };
    // The first three cases add one required field at a time, which shows that missing fields are
    // reported in the order tileset, tile, size. Cells are 16 bits wide, so 70000 is out of
    // bounds, and so is -1 for an unsigned size. Variant names are lower case, and a pair accepts
    // neither brackets nor a third element.
    const Case cases[] = {
        {"()", "Unexpected missing field named `tileset` in `TileMapDef`", "."},
        {R"((tileset: "demo:tiles"))", "Unexpected missing field named `tile` in `TileMapDef`", "."},
        {R"((tileset: "demo:tiles", tile: (1, 1)))", "Unexpected missing field named `size` in `TileMapDef`", "."},
        {R"(TileMap(tileset: "demo:tiles", tile: (1, 1), size: (1, 1)))",
         "Expected struct `TileMapDef` but found `TileMap`", "."},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, 1), orientation: Isometric))",
         "Unexpected variant named `Isometric` in enum `TileOrientation`, expected one of `orthogonal`, "
         "`isometric`, or `hexagonal` instead",
         "orientation"},
        {R"((tileset: "demo:tiles", tile: (16), size: (1, 1)))",
         "Expected an array of length 2 but found one element instead", "tile"},
        {R"((tileset: "demo:tiles", tile: (), size: (1, 1)))",
         "Expected an array of length 2 but found zero elements instead", "tile"},
        {R"((tileset: "demo:tiles", tile: [16, 16], size: (1, 1)))", "Expected opening `(`", "tile"},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, 1, 1)))", "Expected closing `)`", "size"},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, 1), layers: [(cells: [1, 70000])]))",
         "Integer is out of bounds", "layers[0].cells[1]"},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, -1)))", "Integer is out of bounds", "size[1]"},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, 1), layers: [(cells: 4)]))", "Expected opening `[`",
         "layers[0].cells"},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, 1), source: "a.tmj"))", "Expected option", "source"},
        {R"((tileset: "tiles", tile: (1, 1), size: (1, 1)))", "expected a def reference in 'mod:name' form", "tileset"},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, 1), layers: [(), (tiles: [])]))",
         "Unexpected field named `tiles` in `TileLayerDef`, expected one of `name`, `cells`, `data`, `visible`, "
         "`opacity`, `render_layer`, `collision`, `collision_layers`, or `walkable_empty` instead",
         "layers[1].tiles"},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, 1), chunk: 2, chunk: 3))",
         "Unexpected duplicate field named `chunk` in `TileMapDef`", "."},
        {R"((tileset: "demo:tiles", tile: (1, 1), size: (1, 1), layers: [(collision_layers: Some((depth: 1)))]))",
         "Unexpected field named `depth` in `CollisionLayers`, expected either `layers` or `mask` instead",
         "layers[0].collision_layers.depth"},
    };
    for (const Case& c : cases) {
        const auto def = read_tile_map_def(c.text);
        ASSERT_FALSE(def) << c.text;
        EXPECT_EQ(def.error().message(), c.message) << c.text;
        EXPECT_EQ(def.error().path, c.path) << c.text;
    }
}

// The reader checks only form and integer range. A zero tile side or chunk therefore passes here
// and is refused by the build, whose checks start at the nonzero rule.
TEST(TileMapText, ZeroSizesAndChunksAreReadAndLeftToTheBuild) {
    const auto def = read_tile_map_def(R"((tileset: "demo:tiles", tile: (0, 16), size: (1, 1), chunk: 0))");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->chunk, 0u);
}

TEST(BuildTileMap, BuildsLayersWithTheirSettingsAndAResolvedTileSet) {
    const auto map = build(R"((tileset: "demo:tiles", tile: (16, 8), size: (2, 2), chunk: 1, source: Some("a.tmj"),
        layers: [
            (name: "ground", data: Some(" 1,2,\n 3 ,4 "), cells: [], render_layer: 2, collision: true),
            (cells: [0, 5, 0, 6], opacity: 0.0, walkable_empty: true),
            (opacity: 1.0, visible: false),
        ]))");
    ASSERT_TRUE(map) << map.error();
    // The build, unlike the reader, resolves the reference through the context: demo:tiles is
    // definition 3.
    EXPECT_EQ(map->tileset.resolved, std::optional<DefId>(DefId{3}));
    EXPECT_EQ(map->source, std::optional<std::string>("a.tmj"));
    // The build leaves the base definition empty. It is filled in after spawning by
    // record_tile_map_base_defs, tested at the end.
    EXPECT_FALSE(map->base_def);
    EXPECT_FALSE(map->source_imported);
    EXPECT_FALSE(map->needs_rebuild);
    EXPECT_TRUE(map->overrides.empty());
    ASSERT_EQ(map->layers.size(), 3u);
    // A 2 by 2 map with chunk size 1 has four chunks, the last argument. Comparing whole layers
    // also checks that a freshly built layer starts with every chunk dirty and no colliders.
    const map::TileLayer expected =
        map::TileLayer::create({"ground", std::nullopt, 1.0f, 2, true, true, false}, {1, 2, 3, 4}, 4);
    EXPECT_EQ(map->layers[0], expected);
    EXPECT_EQ(map->layers[1].cells, (std::vector<std::uint16_t>{0, 5, 0, 6}));
    EXPECT_TRUE(map->layers[1].walkable_empty);
    EXPECT_EQ(map->layers[2].cells, std::vector<std::uint16_t>(4, 0)) << "neither cells nor data: all empty";
}

TEST(BuildTileMap, AMapWithoutLayersIsValid) {
    const auto map = build(MINIMAL);
    ASSERT_TRUE(map) << map.error();
    EXPECT_TRUE(map->layers.empty());
}

// Where a text breaks more than one rule, the message shows which check comes first. The first
// case has both a zero size and a zero chunk, and the size is reported.
TEST(BuildTileMap, RefusalsInTheOrderOfTheChecks) {
    struct Case {
        const char* rest;  // after the tile set
        const char* message;
    };
    // 65536 times 65536 is 4294967296, one more than the limit and a product that would wrap to 0
    // in 32 bits. In the data string, empty pieces still count for the entry number, so the x in
    // 1,,x is entry 2. A bad entry is reported before a wrong cell count: 1,x,3 has only three
    // pieces for four cells. 70000 parses as a 32 bit number but not as a tile, while 4294967296
    // does not parse at all, hence two different messages.
    const Case cases[] = {
        {"tile: (16, 16), size: (0, 10), chunk: 0", "TileMap: tile and size must be nonzero, got [16, 16]/[0, 10]"},
        {"tile: (0, 16), size: (2, 2)", "TileMap: tile and size must be nonzero, got [0, 16]/[2, 2]"},
        {"tile: (16, 16), size: (2, 2), chunk: 0", "TileMap: chunk must be nonzero"},
        {"tile: (16, 16), size: (65536, 65536)", "TileMap: size [65536, 65536] has more than 4294967295 cells"},
        {"tile: (1, 1), size: (2, 2), layers: [(cells: [1], data: Some(\"1\"))]",
         "TileMap layer: 'cells' and 'data' are exclusive"},
        {"tile: (1, 1), size: (2, 2), layers: [(cells: [1, 2, 3])]", "TileMap layer: expected 4 cells, got 3"},
        {"tile: (1, 1), size: (2, 2), layers: [(data: Some(\"1,2,3,4,5\"))]",
         "TileMap: layer data: expected 4 cells, got 5"},
        {"tile: (1, 1), size: (2, 2), layers: [(data: Some(\"1,x,3\"))]",
         "TileMap: layer data: entry 1 'x' is not a number"},
        {"tile: (1, 1), size: (2, 2), layers: [(data: Some(\"1,,x\"))]",
         "TileMap: layer data: entry 2 'x' is not a number"},
        {"tile: (1, 1), size: (2, 2), layers: [(data: Some(\"1,2,-1,4\"))]",
         "TileMap: layer data: entry 2 '-1' is not a number"},
        {"tile: (1, 1), size: (2, 2), layers: [(data: Some(\"1,2,4294967296,4\"))]",
         "TileMap: layer data: entry 2 '4294967296' is not a number"},
        {"tile: (1, 1), size: (2, 2), layers: [(data: Some(\"1,2,70000,4\"))]",
         "TileMap: layer data: gid 70000 exceeds u16"},
        {"tile: (1, 1), size: (2, 2), layers: [(data: Some(\"1,2,65536,4\"))]",
         "TileMap: layer data: gid 65536 exceeds u16"},
        {"tile: (1, 1), size: (1, 1), layers: [(), (name: \"sky\", opacity: 1.0001)]",
         "TileMap layer 'sky': opacity must be within 0..=1"},
        {"tile: (1, 1), size: (1, 1), layers: [(opacity: -0.5)]", "TileMap layer '': opacity must be within 0..=1"},
        {"tile: (1, 1), size: (1, 1), layers: [(opacity: NaN)]", "TileMap layer '': opacity must be within 0..=1"},
        {"tile: (1, 1), size: (1, 1), layers: [(opacity: inf)]", "TileMap layer '': opacity must be within 0..=1"},
    };
    // The tile set is put in front of every case, so its reference is valid throughout and cannot
    // be the cause of a refusal.
    for (const Case& c : cases) {
        const auto map = build(std::string("(tileset: \"demo:tiles\", ") + c.rest + ")");
        ASSERT_FALSE(map) << c.rest;
        EXPECT_EQ(map.error(), c.message) << c.rest;
    }
}

// Pieces are trimmed, a leading plus is allowed and empty pieces are dropped, so the six pieces of
// this string leave four tiles: 7, 65535, 0 and 1. The 65535 is the largest value a cell can hold.
// An opacity of -0.0 compares equal to zero and so passes the range check.
TEST(BuildTileMap, DataAcceptsSignsEmptyPiecesAndTheLargestTile) {
    const auto map = build(R"((tileset: "demo:tiles", tile: (1, 1), size: (2, 2),
        layers: [(data: Some("+7,, 65535 ,0,\n1,")), (cells: [1, 2, 3, 4], opacity: -0.0)]))");
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(map->layers[0].cells, (std::vector<std::uint16_t>{7, 65535, 0, 1}));
}

// A definition that exists without the needed component and one that does not exist are told apart
// in the message.
TEST(BuildTileMap, TheTileSetMustCarryATileSet) {
    EXPECT_EQ(build(R"((tileset: "demo:rock", tile: (1, 1), size: (1, 1)))").error(),
              "def 'demo:rock' requires component 'TileSet'");
    EXPECT_EQ(build(R"((tileset: "demo:nothing", tile: (1, 1), size: (1, 1)))").error(), "unknown def 'demo:nothing'");
}

TEST(BuildTileMap, DiagnosticsStandWhereTheyArise) {
    // A reading error at its field, a check after the record, the reference at `tileset`.
    const auto unread =
        build_tile_map(testing::entry("(tileset: \"demo:tiles\",\n  tile: (1, x), size: (1, 1))"), context());
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().path, "components.TileMap.tile[1]");
    EXPECT_EQ(unread.error().line, 5u);
    EXPECT_EQ(unread.error().column, 13u);

    // The zero tile is found only once the whole record has been read, so the position is the end
    // of the record and the path names the component, not the field. The two blanks after the
    // parenthesis do not move the column.
    const auto checked =
        build_tile_map(testing::entry("(tileset: \"demo:tiles\",\n  tile: (0, 1), size: (1, 1))  "), context());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().path, "components.TileMap");
    EXPECT_EQ(checked.error().line, 5u);
    EXPECT_EQ(checked.error().column, 30u) << "after the closing parenthesis";

    // The record itself is complete and valid here; the leftover x alone makes the build fail.
    const auto trailing = build_tile_map(testing::entry(std::string(MINIMAL) + " x"), context());
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message, "Non-whitespace trailing characters");

    // The reference stands last in the text, yet its failure still carries the path of the tileset
    // field.
    const auto unknown =
        build_tile_map(testing::entry(R"((size: (1, 1), tile: (1, 1), tileset: "demo:gone"))"), context());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().path, "components.TileMap.tileset");
}

// Goes through the generic factory that handles every definition type alike. The result is
// type-erased, so taking it back as a tile map proves that the right type was put in.
TEST(BuildTileMap, TheFactoryBoxesTheMap) {
    auto built = quillon_defs::registry::DefFactory<map::TileMap>::build(testing::entry(MINIMAL), context());
    ASSERT_TRUE(built);
    const auto map = std::move(*built).into_any().take<map::TileMap>();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size, (std::array<std::uint32_t, 2>{2, 2}));
}

// Builds a database whose definitions are numbered by their place in ids. Only those also listed
// in indexed can be looked up by name; the others have a record but no index entry. Since the
// index numbers its entries by their own position, indexed must repeat the start of ids in the
// same order, or names and numbers would disagree.
quillon_defs::database::DefDatabase database_of(std::vector<std::string> ids, std::vector<std::string> indexed) {
    quillon_defs::database::DefDatabase db;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        quillon_defs::database::DefRecord record;
        record.id = ids[i];
        record.def_id = DefId{i};
        db.defs.push_back(std::move(record));
    }
    for (std::size_t i = 0; i < indexed.size(); ++i) db.index.ids.emplace(indexed[i], DefId{i});
    return db;
}

// One spawned entity for each outcome. The level gets its reference, the prop has no tile map and
// is passed over, the lost map has a record whose name is not in the index, and the far map has
// number 9 where only three records exist.
TEST(RecordTileMapBaseDefs, GivesEachSpawnedMapItsDefinitionOnce) {
    quillon_test::LogCapture log;
    World world;
    const auto db = database_of({"demo:level", "demo:prop", "demo:lost"}, {"demo:level", "demo:prop"});
    const Entity level = world.spawn(testing::make_map(1, 1, 1));
    const Entity prop = world.spawn(quillon_collision::CollisionLayers{});
    const Entity lost = world.spawn(testing::make_map(1, 1, 1));
    const Entity far = world.spawn(testing::make_map(1, 1, 1));
    const std::vector<SpawnedDef> spawned{{DefId{0}, level}, {DefId{1}, prop}, {DefId{2}, lost}, {DefId{9}, far}};
    record_tile_map_base_defs(world, db, spawned);
    EXPECT_EQ(world.get<map::TileMap>(level)->base_def,
              std::optional<quillon_defs::DefRef>(quillon_defs::DefRef{DefId{0}, "demo:level"}));
    EXPECT_FALSE(world.get<map::TileMap>(lost)->base_def);
    EXPECT_FALSE(world.get<map::TileMap>(far)->base_def) << "an id beyond the database is skipped";
    // Only the definition without an index entry is worth a warning; the prop and the number
    // beyond the database are skipped in silence, so exactly one line is logged.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN quillon_tilemap::defs tile map on " + fmt::format("{}", lost) +
                                                   ": def 'demo:lost' failed to resolve"}));

    // A second call keeps the first base definition.
    const std::vector<SpawnedDef> other{{DefId{1}, level}};
    record_tile_map_base_defs(world, db, other);
    EXPECT_EQ(world.get<map::TileMap>(level)->base_def->id, "demo:level");
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace quillon_tilemap::defs
