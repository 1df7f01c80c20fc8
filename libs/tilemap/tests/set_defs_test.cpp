// The text form of tile sets: defaults, names, maps, groups, tile properties and frames,
// and the refusals with their messages and field paths.
#include "quillon_tilemap/set_defs.hpp"

#include "tilemap_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillon_tilemap::set {
namespace {

// Both texts must give a value equal to a default TileSet with just texture and tile filled in, so
// a field whose default drifts shows up here. The second text names the record and swaps the two
// fields: neither the name nor the order may matter.
TEST(TileSetText, AMinimalRecordTakesTheDefaults) {
    for (const char* text :
         {R"((texture: "ground.png", tile: (16, 8)))", R"(TileSet(tile: (16, 8), texture: "ground.png"))"}) {
        const auto tileset = parse_tile_set(text);
        ASSERT_TRUE(tileset) << tileset.error().to_string();
        TileSet expected;
        expected.texture = "ground.png";
        expected.tile = {16, 8};
        EXPECT_EQ(*tileset, expected) << text;
    }
}

TEST(TileSetText, ReadsPropertiesFramesAndGroups) {
    // The text mixes the forms one record may take: with and without its type name, fields out of
    // order, a hexadecimal key, trailing commas and keys given twice. The values differ between
    // the two entries of a repeated key, so the checks below can tell which one won.
    const auto tileset = parse_tile_set(R"(
        TileSet(
            texture: "t", tile: (16, 0), margin: 2, spacing: 1,
            tiles: {
                5: (solid: true),
                5: TileProps(walkable: Some(false), move_cost: Some(5), tags: ["wall", "wall"],
                             frames: [(gid: 7, ticks: 10), TileFrame(ticks: 5, gid: 8)], autotile: Some("walls")),
                0x10: (),
            },
            autotiles: {
                "walls": (members: [1], default: 1),
                "walls": AutotileDef(members: [5, 6, 5], neighborhood: four, edge_fill: true, solid: true,
                                     rules: {0: 6, 15: 5, 16: 9, 15: 4}, default: 5),
                "water": (members: [], default: 0),
            },
        ))");
    ASSERT_TRUE(tileset) << tileset.error().to_string();
    EXPECT_EQ(tileset->tile, (std::array<std::uint32_t, 2>{16, 0})) << "a zero tile is read; building refuses it";
    EXPECT_EQ(tileset->margin, 2u);
    EXPECT_EQ(tileset->spacing, 1u);
    // Three entries are written but the first two share key 5, which leaves keys 5 and 16.
    ASSERT_EQ(tileset->tiles.size(), 2u);
    // `solid` is false although the first entry for 5 said true: the later entry replaces the
    // whole record and is not merged field by field. Repeated tags stay, and the second frame
    // reads as gid 8, ticks 5 even though its text gives ticks first.
    const TileProps expected_props{false, false, 5, {"wall", "wall"}, {{7, 10}, {8, 5}}, "walls"};
    EXPECT_EQ(tileset->tiles.at(5), expected_props) << "the later entry replaces the earlier";
    // The key was written 0x10, which is 16, and its empty record equals the default properties.
    EXPECT_EQ(tileset->tiles.at(16), TileProps{});
    // The rules hold 15 twice, as 5 and then 4, and the later 4 stays. The members list keeps both
    // its order and its second 5.
    const AutotileDef walls{{5, 6, 5}, Neighborhood::Four, true, true, {{0, 6}, {15, 4}, {16, 9}}, 5};
    EXPECT_EQ(tileset->autotiles.at("walls"), walls);
    // Only members and default were written, so this pins the defaults of the rest: eight
    // neighbours, no edge fill, not solid, no rules.
    const AutotileDef water{{}, Neighborhood::Eight, false, false, {}, 0};
    EXPECT_EQ(tileset->autotiles.at("water"), water);
}

TEST(TileSetText, BareOptionalValuesNeedImplicitSome) {
    // A plain `true` for an optional field is refused unless the text opts in; otherwise it has to
    // be written `Some(true)`.
    const auto bare = parse_tile_set(R"((texture: "t", tile: (1, 1), tiles: {1: (walkable: true)}))");
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().message(), "Expected option");
    EXPECT_EQ(bare.error().path, "tiles.1.walkable");
    // The same bare form passes once the first line of the text enables implicit_some. One field
    // each of bool, number and string is tried.
    const auto enabled = parse_tile_set(
        "#![enable(implicit_some)]\n(texture: \"t\", tile: (1, 1), tiles: {1: (walkable: true, move_cost: 3, "
        "autotile: \"g\")})");
    ASSERT_TRUE(enabled) << enabled.error().to_string();
    EXPECT_EQ(enabled->tiles.at(1).walkable, std::optional<bool>(true));
    EXPECT_EQ(enabled->tiles.at(1).move_cost, std::optional<std::uint16_t>(3));
    EXPECT_EQ(enabled->tiles.at(1).autotile, std::optional<std::string>("g"));
}

// Each text holds one fault, and both message and path are compared whole, so a change of wording
// in the reader has to be matched here.
TEST(TileSetText, RefusalsNameTheRecordAndThePath) {
    struct Case {
        const char* text;
        const char* message;
        const char* path;
    };
    // The path names the deepest place known when reading stops. A missing or repeated field is
    // reported at its record (`tiles.1`, or `.` for the outermost), an unknown field at its own
    // name (`tiles.1.cost`). A key out of range ends at the map (`tiles`), as there is no key to
    // name, while a bad value ends at its key, printed in decimal: 0x03 gives `rules.3`. List
    // indexes count from 0. A field given twice is refused, unlike a map key given twice.
    const Case cases[] = {
        {R"(())", "Unexpected missing field named `texture` in `TileSet`", "."},
        {R"((tile: (1, 1)))", "Unexpected missing field named `texture` in `TileSet`", "."},
        {R"((texture: "t"))", "Unexpected missing field named `tile` in `TileSet`", "."},
        {R"(Tiles(texture: "t", tile: (1, 1)))", "Expected struct `TileSet` but found `Tiles`", "."},
        {R"((texture: "t", tile: (1, 1), size: 3))",
         "Unexpected field named `size` in `TileSet`, expected one of `texture`, `tile`, `margin`, `spacing`, "
         "`tiles`, or `autotiles` instead",
         "size"},
        {R"((texture: 5, tile: (1, 1)))", "Expected string", "texture"},
        {R"((texture: "t", tile: (1, 1, 1)))", "Expected closing `)`", "tile"},
        {R"((texture: "t", tile: [1, 1]))", "Expected opening `(`", "tile"},
        {R"((texture: "t", tile: (1, 1), margin: -1))", "Integer is out of bounds", "margin"},
        {R"((texture: "t", tile: (1, 1), tiles: {70000: ()}))", "Integer is out of bounds", "tiles"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (solid: true, solid: false)}))",
         "Unexpected duplicate field named `solid` in `TileProps`", "tiles.1"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (cost: 3)}))",
         "Unexpected field named `cost` in `TileProps`, expected one of `solid`, `walkable`, `move_cost`, `tags`, "
         "`frames`, or `autotile` instead",
         "tiles.1.cost"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (solid: "yes")}))", "Expected boolean", "tiles.1.solid"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (move_cost: Some(70000))}))", "Integer is out of bounds",
         "tiles.1.move_cost"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (frames: [(gid: 1, ticks: 2), (gid: 3)])}))",
         "Unexpected missing field named `ticks` in `TileFrame`", "tiles.1.frames[1]"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (frames: [(ticks: 2)])}))",
         "Unexpected missing field named `gid` in `TileFrame`", "tiles.1.frames[0]"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (frames: [(gid: 1, ticks: 2, loop: true)])}))",
         "Unexpected field named `loop` in `TileFrame`, expected either `gid` or `ticks` instead",
         "tiles.1.frames[0].loop"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (frames: [(gid: 1, ticks: -1)])}))", "Integer is out of bounds",
         "tiles.1.frames[0].ticks"},
        {R"((texture: "t", tile: (1, 1), tiles: {1: (frames: [Frame(gid: 1, ticks: 1)])}))",
         "Expected struct `TileFrame` but found `Frame`", "tiles.1.frames[0]"},
        {R"((texture: "t", tile: (1, 1), autotiles: {"g": (default: 1)}))",
         "Unexpected missing field named `members` in `AutotileDef`", "autotiles.g"},
        {R"((texture: "t", tile: (1, 1), autotiles: {"g": (members: [])}))",
         "Unexpected missing field named `default` in `AutotileDef`", "autotiles.g"},
        {R"((texture: "t", tile: (1, 1), autotiles: {"g": (members: [], default: 1, neighborhood: Four)}))",
         "Unexpected variant named `Four` in enum `Neighborhood`, expected either `four` or `eight` instead",
         "autotiles.g.neighborhood"},
        {R"((texture: "t", tile: (1, 1), autotiles: {"g": (members: [], default: 1, rules: {256: 1})}))",
         "Integer is out of bounds", "autotiles.g.rules"},
        {R"((texture: "t", tile: (1, 1), autotiles: {"g": (members: [1], default: 1, rules: {0x03: 70000})}))",
         "Integer is out of bounds", "autotiles.g.rules.3"},
        {R"((texture: "t", tile: (1, 1), autotiles: {"g": (members: [], default: 1, solid: 1)}))", "Expected boolean",
         "autotiles.g.solid"},
        {R"((texture: "t", tile: (1, 1), tiles: [1]))", "Expected opening `{`", "tiles"},
        {R"((texture: "t", tile: (1, 1)) x)", "Non-whitespace trailing characters", "."},
    };
    for (const Case& c : cases) {
        const auto tileset = parse_tile_set(c.text);
        // An ASSERT, because the lines below read error(), which needs a failed result. The text
        // is streamed so that a failure tells which case it was.
        ASSERT_FALSE(tileset) << c.text;
        EXPECT_EQ(tileset.error().message(), c.message) << c.text;
        EXPECT_EQ(tileset.error().path, c.path) << c.text;
    }
}

TEST(TileSetFactory, BuildsTheComponentOrOneDiagnosticAtTheField) {
    using quillon_defs::registry::DefFactory;
    // `built` is not const because the next step moves the component out of it.
    auto built = DefFactory<TileSet>::build(testing::entry(R"((texture: "t", tile: (2, 3)))", "TileSet"), {});
    ASSERT_TRUE(built);
    // The factory hands back a type-erased component; taking it out as TileSet also proves which
    // type was stored. `built` is spent after this line.
    const auto value = std::move(*built).into_any().take<TileSet>();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->tile, (std::array<std::uint32_t, 2>{2, 3}));

    // The fault, a number where a boolean belongs, sits on the second line of this text, so that
    // the reported line can be checked as well as the path.
    const auto refused = DefFactory<TileSet>::build(
        testing::entry("(texture: \"t\",\n tile: (1, 1), tiles: {4: (solid: 2)})", "TileSet"), {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Expected boolean");
    // The factory puts `components.TileSet` in front of the path the reader gives, here
    // `tiles.4.solid`.
    EXPECT_EQ(refused.error().path, "components.TileSet.tiles.4.solid");
    // The line is not counted from the start of the text passed in: its second line is reported as
    // 5, so three lines come before it in the entry.
    EXPECT_EQ(refused.error().line, 5u);
}

}  // namespace
}  // namespace quillon_tilemap::set
