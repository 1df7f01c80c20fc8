// Tiled JSON maps: the subset read with its refusals, global ids, the merge into a map and
// the import pass with its warnings (a file over the size limit refused unread).
#include "quillon_tilemap/tiled.hpp"

#include "tilemap_fixture.hpp"

#include "quillon_test/log_capture.hpp"
#include "quillon_test/memory_source.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon_ecs/world.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillon_tilemap::tiled {
namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;
using testing::make_map;

using Cells = std::vector<std::uint32_t>;

TEST(ParseTmj, ReadsTheSubsetAndReadsOverTheRest) {
    // Each layer probes something else: keys the reader has no use for, a nested `name` and `data`
    // that belong to a property and an object rather than to the layer, data held as a string, and
    // data that is null.
    const auto tmj = parse_tmj(R"({
        "compressionlevel": -1, "infinite": false, "editorsettings": {"export": {"target": "."}},
        "width": 2, "height": 1, "tilewidth": 16, "tileheight": 8, "orientation": "orthogonal",
        "tilesets": [{"firstgid": 5, "source": "x.tsx", "tiles": [{"id": 1}]}, {"name": "b", "firstgid": 3}],
        "layers": [
            {"name": "ground", "type": "tilelayer", "data": [1, 2], "visible": false, "opacity": 0.5,
             "properties": [{"name": "name", "value": 1}], "x": 0},
            {"type": "objectgroup", "objects": [{"id": 1, "data": "ignored"}]},
            {"data": "eJzjYGBgAAAABAAB", "encoding": "base64"},
            {"data": null, "opacity": 2}
        ]
    })");
    ASSERT_TRUE(tmj) << tmj.error();
    EXPECT_EQ(tmj->width, 2u);
    EXPECT_EQ(tmj->tileheight, 8u);
    EXPECT_EQ(tmj->orientation, std::optional<std::string>("orthogonal"));
    // Of a tile set only firstgid is kept, in the order of the file: 5 stays before 3. Sorting out
    // which set is first is left to the merge.
    EXPECT_EQ(tmj->tilesets, (std::vector<TmjTileset>{{5}, {3}}));
    ASSERT_EQ(tmj->layers.size(), 4u);
    // The name is still "ground": the `name` keys inside `properties` neither replace it nor count
    // as a repeated field.
    EXPECT_EQ(tmj->layers[0], (TmjLayer{"ground", "tilelayer", TmjData(Cells{1, 2}), false, 0.5f}));
    // The last value is the number of objects. The string under the object's own `data` does not
    // become the data of the layer.
    EXPECT_EQ(tmj->layers[1], (TmjLayer{"", "objectgroup", std::nullopt, true, 1.0f, std::nullopt, false, 1}));
    // Encoded data is kept as the text it was and not decoded; merge_tmj refuses it later if the
    // layer is to be copied.
    EXPECT_EQ(tmj->layers[2].data, std::optional<TmjData>(TmjData(std::string("eJzjYGBgAAAABAAB"))));
    // A missing type means a tile layer and null data counts as none. The opacity stays at 2 here,
    // since limiting it to 0 to 1 is the merge's work.
    EXPECT_EQ(tmj->layers[3], (TmjLayer{"", "tilelayer", std::nullopt, true, 2.0f}));
}

TEST(ParseTmj, ReadsGroupsFlatAndNotesChunks) {
    // `visible` and `opacity` come after the nested `layers` in their groups, so the reader has to
    // go back to the right group once its children are read.
    const auto tmj = parse_tmj(R"({"width": 1, "height": 1, "tilewidth": 1, "tileheight": 1, "layers": [
        {"name": "world", "type": "group", "layers": [
            {"name": "ground", "data": [1]},
            {"name": "inner", "type": "group", "layers": [{"name": "deep", "data": [2]}], "opacity": 0.25}
        ], "visible": false},
        {"name": "endless", "chunks": [{"data": [1], "x": 0, "y": 0, "width": 1, "height": 1}]},
        {"name": "top", "data": [3], "chunks": null}
    ]})");
    ASSERT_TRUE(tmj) << tmj.error();
    // Groups are flattened with the parent ahead of its children. The sixth value is the parent's
    // index in this same list: "ground" and "inner" lie in 0, "deep" in 2. The seventh tells that
    // the layer had chunks, which a null under `chunks` does not set.
    std::vector<TmjLayer> expected = {
        {"world", "group", std::nullopt, false, 1.0f},
        {"ground", "tilelayer", TmjData(Cells{1}), true, 1.0f, 0},
        {"inner", "group", std::nullopt, true, 0.25f, 0},
        {"deep", "tilelayer", TmjData(Cells{2}), true, 1.0f, 2},
        {"endless", "tilelayer", std::nullopt, true, 1.0f, std::nullopt, true},
        {"top", "tilelayer", TmjData(Cells{3}), true, 1.0f},
    };
    EXPECT_EQ(tmj->layers, expected);
}

TEST(ParseTmj, DefaultsAndNullOrientation) {
    // A null orientation reads like an absent one, and without `layers` or `tilesets` both lists
    // are empty. The blanks around the object are allowed.
    const auto tmj = parse_tmj(R"( {"tileheight": 1, "tilewidth": 1, "height": 1, "width": 1, "orientation": null} )");
    ASSERT_TRUE(tmj) << tmj.error();
    EXPECT_FALSE(tmj->orientation);
    EXPECT_TRUE(tmj->layers.empty());
    EXPECT_TRUE(tmj->tilesets.empty());
}

TEST(ParseTmj, RefusalsWithTheirPlace) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The column is where the reader stood when it noticed the fault, mostly one past the token.
    // After a number it is one further, because a number ends only once the next character has
    // been read: in `{"width": -1}` the value ends at column 12 and 14 is reported, while the
    // string in `{"height": "1"}` ends at 14 and gives 15. Wrong values are refused as they are
    // met, before missing fields are looked for. Of several missing fields the first is named:
    // `{}` names `width`. An unknown key may repeat; a known one may not.
    const Case cases[] = {
        {R"({})", "missing field `width` at line 1 column 3"},
        {R"({"tileheight": 1, "width": 1})", "missing field `height` at line 1 column 30"},
        {"{\"width\": 1, \"height\": 1,\n \"tilewidth\": 1}", "missing field `tileheight` at line 2 column 17"},
        {R"({"width": 1, "width": 2})", "duplicate field `width` at line 1 column 21"},
        {R"({"width": 1, "extra": 1, "extra": 2, "height": 1, "tilewidth": 1, "tileheight": 1, "tilesets": [{}]})",
         "missing field `firstgid` at line 1 column 99"},
        {R"({"tilesets": [{"firstgid": 1, "firstgid": 2}]})", "duplicate field `firstgid` at line 1 column 41"},
        {R"({"layers": [{"name": "a", "name": "b"}]})", "duplicate field `name` at line 1 column 33"},
        {R"({"layers": [{"data": 3}]})", "data did not match any variant of untagged enum TmjData at line 1 column 24"},
        {R"({"layers": [{"data": true}]})",
         "data did not match any variant of untagged enum TmjData at line 1 column 26"},
        {R"({"layers": [{"data": {}}]})",
         "data did not match any variant of untagged enum TmjData at line 1 column 23"},
        // An element of the cells that is no global id says what the cells hold.
        {R"({"layers": [{"data": [1, "2"]}]})",
         "invalid value in `data`: a tile layer's data holds global tile ids, unsigned 32-bit integers at line 1 "
         "column 29"},
        {R"({"layers": [{"data": [1, -2]}]})",
         "invalid global id -2 in `data`: a tile layer's data holds global tile ids, unsigned 32-bit integers at "
         "line 1 column 29"},
        {R"({"layers": [{"data": [1.5]}]})",
         "invalid global id 1.5 in `data`: a tile layer's data holds global tile ids, unsigned 32-bit integers at "
         "line 1 column 27"},
        {R"({"layers": [{"data": [2.0]}]})",
         "invalid global id 2.0 in `data`: a tile layer's data holds global tile ids, unsigned 32-bit integers at "
         "line 1 column 27"},
        {R"({"layers": [{"data": [4294967296]}]})",
         "invalid global id 4294967296 in `data`: a tile layer's data holds global tile ids, unsigned 32-bit "
         "integers at line 1 column 34"},
        {R"({"layers": [{"data": [[1]]}]})",
         "invalid value in `data`: a tile layer's data holds global tile ids, unsigned 32-bit integers at line 1 "
         "column 24"},
        {R"({"layers": [{"data": [null]}]})",
         "invalid value in `data`: a tile layer's data holds global tile ids, unsigned 32-bit integers at line 1 "
         "column 27"},
        {R"({"layers": [{"offsetx": "8"}]})", "invalid value for `offsetx`: expected a number at line 1 column 28"},
        {R"({"layers": [{"parallaxy": true}]})",
         "invalid value for `parallaxy`: expected a number at line 1 column 31"},
        {R"({"layers": [{"tintcolor": 16777215}]})",
         "invalid value for `tintcolor`: expected a string at line 1 column 36"},
        {R"({"width": -1})", "invalid value for `width`: expected an unsigned 32-bit integer at line 1 column 14"},
        {R"({"width": 1.0})", "invalid value for `width`: expected an unsigned 32-bit integer at line 1 column 15"},
        {R"({"width": 4294967296})",
         "invalid value for `width`: expected an unsigned 32-bit integer at line 1 column 22"},
        {R"({"height": "1"})", "invalid value for `height`: expected an unsigned 32-bit integer at line 1 column 15"},
        {R"({"orientation": 1})", "invalid value for `orientation`: expected a string at line 1 column 19"},
        {R"({"layers": {}})", "invalid value for `layers`: expected an array at line 1 column 13"},
        {R"({"layers": [1]})", "invalid type: expected a layer object in `layers` at line 1 column 15"},
        {R"({"layers": [{"layers": {}}]})", "invalid value for `layers`: expected an array at line 1 column 25"},
        {R"({"layers": [{"layers": 1}]})", "invalid value for `layers`: expected an array at line 1 column 26"},
        {R"({"layers": [{"layers": [{"name": 1}]}]})",
         "invalid value for `name`: expected a string at line 1 column 36"},
        {R"({"layers": [{"visible": 1}]})", "invalid value for `visible`: expected a boolean at line 1 column 27"},
        {R"({"layers": [{"opacity": "x"}]})", "invalid value for `opacity`: expected a number at line 1 column 28"},
        {R"([1])", "invalid type: expected the map object at line 1 column 2"},
    };
    for (const Case& c : cases) {
        const auto tmj = parse_tmj(c.text);
        // Needed before error() is read; the text in the output tells which row failed.
        ASSERT_FALSE(tmj) << c.text;
        EXPECT_EQ(tmj.error(), c.message) << c.text;
    }
}

TEST(ParseTmj, ReadsHowALayerIsDrawn) {
    // Offsets and parallax factors may be written as whole numbers or fractions, and each axis is
    // read from a key of its own. The second layer has none of them and shows the defaults: no
    // offset, parallax 1 on both axes, no tint.
    const auto tmj = parse_tmj(R"({"width": 1, "height": 1, "tilewidth": 1, "tileheight": 1, "layers": [
        {"data": [1], "offsetx": 8, "offsety": -4.5, "parallaxx": 0.5, "parallaxy": 2, "tintcolor": "#ff0000"},
        {"data": [1]}
    ]})");
    ASSERT_TRUE(tmj) << tmj.error();
    ASSERT_EQ(tmj->layers.size(), 2u);
    EXPECT_EQ(tmj->layers[0].offset, (std::array<double, 2>{8.0, -4.5}));
    EXPECT_EQ(tmj->layers[0].parallax, (std::array<double, 2>{0.5, 2.0}));
    EXPECT_EQ(tmj->layers[0].tintcolor, std::optional<std::string>("#ff0000"));
    EXPECT_EQ(tmj->layers[1].offset, (std::array<double, 2>{0.0, 0.0}));
    EXPECT_EQ(tmj->layers[1].parallax, (std::array<double, 2>{1.0, 1.0}));
    EXPECT_EQ(tmj->layers[1].tintcolor, std::nullopt);
}

TEST(ParseTmj, TiledsXmlFormatIsNamed) {
    // One fixed sentence without line or column, since a place in the XML would not help a user
    // who has picked the wrong format.
    const std::string refusal =
        "the file is in Tiled's XML map format (.tmx): only Tiled's JSON maps (.tmj) are read — export the map as "
        "JSON";
    // The format is told by the start of the text: an XML declaration, a map element after a byte
    // order mark, a line break and blanks, or a bare map element.
    for (const char* text : {R"(<?xml version="1.0" encoding="UTF-8"?><map version="1.8"/>)",
                             "\xEF\xBB\xBF\r\n  <map version=\"1.8\" width=\"2\"/>", "<map/>"}) {
        const auto tmj = parse_tmj(text);
        ASSERT_FALSE(tmj) << text;
        EXPECT_EQ(tmj.error(), refusal) << text;
    }
    // Anything else that is not JSON keeps the reader's own message and place.
    const auto other = parse_tmj("map");
    ASSERT_FALSE(other);
    EXPECT_NE(other.error(), refusal);
    EXPECT_NE(other.error().find("at line 1"), std::string::npos) << other.error();
}

TEST(ParseTmj, ReadsTheHexagonalLayoutAndCountsObjects) {
    // The first object holds a nested array and object, and the last is empty. The count goes by
    // elements of `objects` itself, so the answer is 3.
    const auto tmj = parse_tmj(R"({"width": 1, "height": 1, "tilewidth": 14, "tileheight": 12,
        "orientation": "hexagonal", "staggeraxis": "x", "staggerindex": "even", "hexsidelength": 6,
        "layers": [{"name": "props", "type": "objectgroup", "objects": [
            {"id": 1, "gid": 3, "x": 0, "y": 0, "properties": [{"name": "n", "value": [1, {}]}]}, {"id": 2}, {}]},
            {"name": "none", "type": "objectgroup", "objects": []}]})");
    ASSERT_TRUE(tmj) << tmj.error();
    EXPECT_EQ(tmj->staggeraxis, std::optional<std::string>("x"));
    EXPECT_EQ(tmj->staggerindex, std::optional<std::string>("even"));
    EXPECT_EQ(tmj->hexsidelength, std::optional<std::uint32_t>(6));
    ASSERT_EQ(tmj->layers.size(), 2u);
    EXPECT_EQ(tmj->layers[0].objects, 3u);
    // An empty list gives 0, the same count as a layer without `objects`.
    EXPECT_EQ(tmj->layers[1].objects, 0u);
    // Neither text here has a width or height. The wrong type is still what gets reported, because
    // it is met before the end of the map.
    EXPECT_EQ(parse_tmj(R"({"staggeraxis": 1})").error(),
              "invalid value for `staggeraxis`: expected a string at line 1 column 19");
    EXPECT_EQ(parse_tmj(R"({"layers": [{"objects": {}}]})").error(),
              "invalid value for `objects`: expected an array at line 1 column 26");
}

TEST(ParseTmj, ANumberTooLargeForADoubleCarriesItsPlace) {
    // The first number stands under a map key the reader has no use for, and the file is refused
    // all the same: the JSON reader converts numbers before their key matters. The message quotes
    // the number as written, and the column is the one right after it, so columns 13 to 17 give
    // 18.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"width\": 1,\n \"opacity\": 2E888}", "number overflow parsing '2E888' at line 2 column 18"},
        {R"({"layers": [{"data": [1e400]}]})", "number overflow parsing '1e400' at line 1 column 28"},
    };
    for (const auto& [text, message] : cases) {
        const auto tmj = parse_tmj(text);
        ASSERT_FALSE(tmj) << text;
        EXPECT_EQ(tmj.error(), message) << text;
    }
}

TEST(ParseTmj, SyntaxErrorsCarryTheReadersPlace) {
    // Nothing at all, a broken word on the second line, and a complete map with something after
    // it. The last one shows that reading goes on past the closing brace.
    for (const char* text :
         {"", "{\"width\": 1,\n tru}", R"({"width": 1, "height": 1, "tilewidth": 1, "tileheight": 1} x)"}) {
        const auto tmj = parse_tmj(text);
        ASSERT_FALSE(tmj) << text;
        EXPECT_TRUE(tmj.error().starts_with("parse error at line ")) << tmj.error();
        // The JSON library starts its messages with its own exception tag, which must not reach
        // the user.
        EXPECT_EQ(tmj.error().find("json.exception"), std::string::npos) << tmj.error();
    }
    EXPECT_TRUE(parse_tmj("{\"width\": 1,\n tru}").error().starts_with("parse error at line 2, column"));
}

TEST(TileOfGid, DropsFlipsAndShiftsByTheFirstId) {
    struct Case {
        std::uint32_t gid, first, tile;
    };
    // The four top bits are flags and are dropped first, then tile = id - first + 1. With first 5,
    // id 5 gives 1 and 65539 gives 65535, the largest value a cell holds. Ids below the first, an
    // id of 0 and results over 65535 give 0, the empty cell: 65540 - 5 + 1 = 65536 is one too
    // many.
    const Case cases[] = {
        {0, 1, 0},
        {1, 1, 1},
        {2, 1, 2},
        {4, 5, 0},
        {5, 5, 1},
        {0x8000'0003u, 1, 3},
        {0xE000'0003u, 1, 3},
        // The fourth flag, a hexagonal map's 120° rotation, and all four at once.
        {0x1000'0003u, 1, 3},
        {0xF000'0003u, 1, 3},
        {0x1000'0000u, 1, 0},
        {65535, 1, 65535},
        {65536, 1, 0},
        {65539, 5, 65535},
        {65540, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(tile_of_gid(c.gid, c.first), c.tile) << c.gid << " from " << c.first;
}

// A file that fits the 2 by 1 map of 16 pixel tiles used by most merge tests, so that a test
// changes just the field it is about. Without tile sets the ids are counted from 1, which makes
// tile equal to id.
Tmj tmj_of(std::vector<TmjLayer> layers, std::vector<TmjTileset> tilesets = {}) {
    Tmj tmj;
    tmj.width = 2;
    tmj.height = 1;
    tmj.tilewidth = 16;
    tmj.tileheight = 16;
    tmj.layers = std::move(layers);
    tmj.tilesets = std::move(tilesets);
    return tmj;
}

// A visible, fully opaque tile layer, so that the merge has nothing to report unless a test adds
// it.
TmjLayer tile_layer(Cells cells, std::string name = "") {
    return TmjLayer{std::move(name), "tilelayer", TmjData(std::move(cells)), true, 1.0f};
}

// Clears the dirty flags but keeps their number. Merge tests that expect a refusal call it first:
// a flag set by mistake then makes the map differ from its copy.
void clean(map::TileMap& map) {
    for (map::TileLayer& layer : map.layers) {
        layer.render_dirty.assign(layer.render_dirty.size(), false);
        layer.collider_dirty.assign(layer.collider_dirty.size(), false);
    }
}

TEST(MergeTmj, TheFileMustMatchTheMapsShape) {
    struct Case {
        std::uint32_t width, tile;
        std::optional<std::string> orientation;
        const char* error;
    };
    // The rows go through size, tile size and orientation. Names are matched by exact case:
    // "Isometric" is unknown, whereas "isometric" passes further down. "hexagonal" is a known
    // layout and fails only because this map is orthogonal.
    const Case cases[] = {
        {3, 16, std::nullopt, "tmj size 3x1 ≠ map size 2x1"},
        {2, 32, std::nullopt, "tmj tile 32x16 ≠ map tile 16x16"},
        {2, 16, "Isometric", "tmj orientation 'Isometric' is not supported"},
        {2, 16, "staggered", "tmj orientation 'staggered' is not supported"},
        {2, 16, "hexagonal", "tmj orientation 'hexagonal' ≠ map orientation Orthogonal"},
    };
    for (const Case& c : cases) {
        map::TileMap map = make_map(2, 1, 1, {{7, 7}});
        clean(map);
        // A full copy, so that the comparison after the refusal covers names, visibility and flags
        // as well as cells.
        const map::TileMap before = map;
        Tmj tmj = tmj_of({tile_layer({1, 2})});
        tmj.width = c.width;
        tmj.tilewidth = c.tile;
        tmj.orientation = c.orientation;
        const auto merged = merge_tmj(map, tmj);
        ASSERT_FALSE(merged) << c.error;
        EXPECT_EQ(merged.error(), c.error);
        EXPECT_EQ(map, before) << "nothing is copied";
    }
    // The same map is merged twice, first with the orientation left out and then with the matching
    // one. A file that names none is taken to fit.
    map::TileMap iso = make_map(2, 1, 1, {{}}, 16, map::TileOrientation::Isometric);
    Tmj tmj = tmj_of({tile_layer({1, 2})});
    EXPECT_TRUE(merge_tmj(iso, tmj)) << "no orientation in the file passes";
    tmj.orientation = "isometric";
    EXPECT_TRUE(merge_tmj(iso, tmj));
}

TEST(MergeTmj, PairsTileLayersInOrderAndCopiesTheirContents) {
    // Cells of 9 match no tile in the file below, so a cell that was not copied can be told from
    // one that was. Only the middle layer has a name, which shows what the merge does with names
    // already given.
    map::TileMap map = make_map(2, 1, 1, {{9, 9}, {9, 9}, {9, 9}});
    map.layers[1].name = "kept";
    clean(map);
    // Tile layers are paired with map layers by position: "renamed" goes to 0, "nothing" to 1,
    // "third" to 2, and "beyond" finds no partner. The object layer takes no place in the count
    // even though it has data. Ids count from 5, the lower of the two tile sets.
    const Tmj tmj = tmj_of({TmjLayer{"objects", "objectgroup", TmjData(Cells{1, 1}), true, 1.0f},
                            TmjLayer{"renamed", "tilelayer", TmjData(Cells{0, 0x8000'0006u}), false, 1.5f},
                            TmjLayer{"nothing", "tilelayer", std::nullopt, false, 0.0f}, tile_layer({6, 7}, "third"),
                            tile_layer({1, 1}, "beyond")},
                           {{5}, {8}});
    const auto merged = merge_tmj(map, tmj);
    ASSERT_TRUE(merged) << merged.error();
    // The flipped cell is copied without its flip, so the loss is reported and the merge still
    // succeeds. The ids of "beyond" lie below 5, but a layer that is not copied gets no note about
    // its cells.
    EXPECT_EQ(*merged,
              (std::vector<std::string>{
                  "tmj layer 'renamed': 1 cell loses its flip or rotation: the map draws tiles as they are in the "
                  "tile set",
                  "tmj layer 'beyond' is not imported: the map's definition has 3 layers"}));
    // Id 0 stays empty; 0x8000'0006 without its flag is 6, and 6 - 5 + 1 = 2.
    EXPECT_EQ(map.layers[0].cells, (std::vector<std::uint16_t>{0, 2})) << "first id 5";
    EXPECT_EQ(map.layers[0].name, "renamed");
    EXPECT_FALSE(map.layers[0].visible);
    EXPECT_EQ(map.layers[0].opacity, 1.0f) << "clamped";
    EXPECT_EQ(map.layers[1].cells, (std::vector<std::uint16_t>{9, 9}))
        << "a layer without data counts and keeps its cells";
    EXPECT_EQ(map.layers[1].name, "kept");
    EXPECT_TRUE(map.layers[1].visible);
    EXPECT_EQ(map.layers[2].cells, (std::vector<std::uint16_t>{2, 3}));
    EXPECT_EQ(map.layers[2].name, "third");
    // The middle layer got no cells and is marked dirty as well: a merge that succeeds has the
    // whole map drawn and its colliders built again.
    for (const map::TileLayer& layer : map.layers) {
        EXPECT_EQ(layer.render_dirty, std::vector<bool>(2, true));
        EXPECT_EQ(layer.collider_dirty, std::vector<bool>(2, true));
    }
    // The cells are written straight into the layers; an import must not look like a change made
    // to the map afterwards.
    EXPECT_TRUE(map.overrides.empty());
    EXPECT_TRUE(map.pending_changes.empty());
}

TEST(MergeTmj, EveryTileLayerLeftBehindIsNamed) {
    struct Case {
        const char* what;
        std::vector<TmjLayer> layers;
        std::vector<std::uint16_t> first_cells;
        std::vector<std::string> notes;
    };
    const TmjLayer group{"world", "group", std::nullopt, true, 1.0f};
    // Sets the parent's index in the flat list. It takes the layer by value, so the same layer can
    // be used inside and outside a group.
    const auto in_group = [](TmjLayer layer, std::size_t group) {
        layer.group = group;
        return layer;
    };
    // With its data taken away the layer has nothing to lose, and so nothing to report.
    TmjLayer empty_beyond = tile_layer({}, "empty");
    empty_beyond.data.reset();
    // A layer inside a group takes no map layer, so in the first case "top" fills layer 0 although
    // two others come before it. In the second, encoded data past the last map layer is just
    // named: it would refuse the file only if it had to be copied. In the third, the group is
    // entry 2 of the list, hence the index 2.
    const std::vector<Case> cases = {
        {"a group's tile layers, even before a top-level one",
         {group, in_group(tile_layer({1, 1}, "ground"), 0), in_group(tile_layer({1, 1}, "walls"), 0),
          tile_layer({2, 2}, "top")},
         {2, 2},
         {"tmj layer 'ground' in group 'world' is not imported: tile layers inside groups are not read",
          "tmj layer 'walls' in group 'world' is not imported: tile layers inside groups are not read"}},
        {"layers past the definition's count, base64 ones too",
         {tile_layer({3, 3}, "a"), tile_layer({4, 4}, "b"),
          TmjLayer{"c", "tilelayer", TmjData(std::string("AAAA")), true, 1.0f}},
         {3, 3},
         {"tmj layer 'b' is not imported: the map's definition has 1 layer",
          "tmj layer 'c' is not imported: the map's definition has 1 layer"}},
        {"layers without cells lose nothing",
         {tile_layer({5, 5}, "a"), empty_beyond, group, in_group(empty_beyond, 2),
          TmjLayer{"objects", "objectgroup", std::nullopt, true, 1.0f}},
         {5, 5},
         {}},
    };
    for (const Case& c : cases) {
        map::TileMap map = make_map(2, 1, 1, {{9, 9}});
        const auto merged = merge_tmj(map, tmj_of(c.layers));
        ASSERT_TRUE(merged) << c.what << ": " << merged.error();
        // The whole list is compared, so a note too many fails the test as well as a missing one.
        EXPECT_EQ(*merged, c.notes) << c.what;
        EXPECT_EQ(map.layers[0].cells, c.first_cells) << c.what;
    }
}

TEST(MergeTmj, ARotatedHexTileKeepsItsTile) {
    // A 20 × 20 hexagonal map with the 120° rotation flag on every fifth cell.
    Tmj tmj;
    tmj.width = 20;
    tmj.height = 20;
    tmj.tilewidth = 16;
    tmj.tileheight = 16;
    tmj.orientation = "hexagonal";
    // The tiles run 1, 2, 3 over and over while the flag comes every fifth cell, so each tile
    // value is met with and without it.
    Cells cells(400);
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = std::uint32_t(1 + i % 3) | (i % 5 == 0 ? 0x1000'0000u : 0);
    tmj.layers = {tile_layer(cells, "hexes")};
    // The file gives neither stagger axis nor index, and that is accepted for a hexagonal map.
    map::TileMap map = make_map(20, 20, 4, {{}}, 16, map::TileOrientation::Hexagonal);
    const auto merged = merge_tmj(map, tmj);
    ASSERT_TRUE(merged) << merged.error();
    // An ASSERT, so that a wrong mask stops at the first bad cell instead of printing up to 400
    // failures.
    for (std::size_t i = 0; i < cells.size(); ++i) ASSERT_EQ(map.layers[0].cells[i], 1 + i % 3) << i;
    // Of 400 cells each fifth has the flag, 400 / 5 = 80, and they share one note.
    EXPECT_EQ(*merged,
              std::vector<std::string>{"tmj layer 'hexes': 80 cells lose their flips or rotations: the map draws "
                                       "tiles as they are in the tile set"});
}

TEST(MergeTmj, WhatACellLosesIsCountedOncePerLayer) {
    struct Case {
        Cells cells;
        std::uint32_t first;
        std::vector<std::uint16_t> tiles;
        std::vector<std::string> notes;
    };
    // The common end of the flip notes; the wording before it changes with the count, "1 cell
    // loses its" or "2 cells lose their".
    const std::string flips = ": the map draws tiles as they are in the tile set";
    // The allowed ids run from first to first + 65534, so 1 to 65535 or 5 to 65539. In the fourth
    // row, 0x8001'0005 without its flag is 65541 and too large: the cell ends up empty, so its
    // flip is not counted too. In the last row one cell loses its flip and the other is left
    // empty, which gives two notes, the flip first.
    const Case cases[] = {
        {{1, 2}, 1, {1, 2}, {}},
        // Flags on an empty cell lose nothing.
        {{0x8000'0000u, 0}, 1, {0, 0}, {}},
        {{0x8000'0001u, 0x4000'0002u}, 1, {1, 2}, {"tmj layer 'l': 2 cells lose their flips or rotations" + flips}},
        {{65536, 65535},
         1,
         {0, 65535},
         {"tmj layer 'l': 1 cell is left empty: its global id lies outside 1 to 65535, the map's 65535 tiles from "
          "the first tile set's firstgid"}},
        // Below the first id, and far past it with a flag: empty, counted there only.
        {{3, 0x8001'0005u},
         5,
         {0, 0},
         {"tmj layer 'l': 2 cells are left empty: their global ids lie outside 5 to 65539, the map's 65535 tiles "
          "from the first tile set's firstgid"}},
        {{0x2000'0006u, 70000},
         5,
         {2, 0},
         {"tmj layer 'l': 1 cell loses its flip or rotation" + flips,
          "tmj layer 'l': 1 cell is left empty: its global id lies outside 5 to 65539, the map's 65535 tiles from "
          "the first tile set's firstgid"}},
    };
    for (const Case& c : cases) {
        map::TileMap map = make_map(2, 1, 1, {{9, 9}});
        const auto merged = merge_tmj(map, tmj_of({tile_layer(c.cells, "l")}, {{c.first}}));
        ASSERT_TRUE(merged) << merged.error();
        EXPECT_EQ(map.layers[0].cells, c.tiles) << c.cells[0];
        EXPECT_EQ(*merged, c.notes) << c.cells[0];
    }
    // Two layers: one note each, each with its own count.
    map::TileMap map = make_map(2, 1, 1, {{}, {}});
    const auto merged =
        merge_tmj(map, tmj_of({tile_layer({0x8000'0001u, 1}, "a"), tile_layer({0x8000'0001u, 0x8000'0001u}, "b")}));
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(*merged, (std::vector<std::string>{"tmj layer 'a': 1 cell loses its flip or rotation" + flips,
                                                 "tmj layer 'b': 2 cells lose their flips or rotations" + flips}));
}

TEST(MergeTmj, CellsOfALaterTileSetAreCountedOncePerLayer) {
    struct Case {
        const char* what;
        Cells cells;
        std::vector<TmjTileset> tilesets;
        std::vector<std::uint16_t> tiles;
        std::vector<std::string> notes;
    };
    // The 9 is the second lowest firstgid in the rows that expect this note; ids from there on
    // belong to a later set.
    const std::string later =
        " of a later tile set than the first (global ids from 9): the map has one tile set, "
        "whose tiles are counted from the first tile set's firstgid 1";
    // First means the lowest firstgid and not the first listed: with sets 9 and 1 the ids count
    // from 1. Cells of a later set are still copied by number, 9 as 9, and the note tells that
    // they now point into the one set the map has. Two sets that share firstgid 9 leave no later
    // one, so 9 and 10 become 1 and 2 without a note.
    const Case cases[] = {
        {"one tile set", {9, 10}, {{1}}, {9, 10}, {}},
        {"the second set unused", {1, 8}, {{1}, {9}}, {1, 8}, {}},
        {"both cells of the second set, listed first",
         {9, 10},
         {{9}, {1}},
         {9, 10},
         {"tmj layer 'l': 2 cells are" + later}},
        // A flipped cell of the second set is counted in both notes; an empty one in neither.
        {"a flip, an empty cell",
         {0x8000'0009u, 0},
         {{1}, {9}, {20}},
         {9, 0},
         {"tmj layer 'l': 1 cell loses its flip or rotation: the map draws tiles as they are in the tile set",
          "tmj layer 'l': 1 cell is" + later}},
        {"two sets of one firstgid", {9, 10}, {{9}, {9}}, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        map::TileMap map = make_map(2, 1, 1, {{}});
        const auto merged = merge_tmj(map, tmj_of({tile_layer(c.cells, "l")}, c.tilesets));
        ASSERT_TRUE(merged) << c.what << ": " << merged.error();
        EXPECT_EQ(map.layers[0].cells, c.tiles) << c.what;
        EXPECT_EQ(*merged, c.notes) << c.what;
    }
}

TEST(MergeTmj, HowALayerIsDrawnIsNamedWhenTheMapDropsIt) {
    struct Case {
        std::array<double, 2> offset;
        std::array<double, 2> parallax;
        std::optional<std::string> tint;
        std::vector<std::string> notes;
    };
    // The verb is left to each row, because it is "is" for one dropped property and "are" for
    // several.
    const std::string end = " not imported: the map draws its layers in place and untinted";
    // Values that change nothing are not worth a note: no offset, parallax 1, and a white tint in
    // either case, with or without full alpha. The others share one note per layer, in the order
    // offset, parallax, tint, with both axes shown even if just one differs.
    const Case cases[] = {
        {{0, 0}, {1, 1}, std::nullopt, {}},
        {{0, 0}, {1, 1}, "#FFFFFF", {}},
        {{0, 0}, {1, 1}, "#ffffffff", {}},
        {{8, 0}, {1, 1}, std::nullopt, {"tmj layer 'l': its offset (8, 0) is" + end}},
        {{0, -4.5}, {1, 0.5}, std::nullopt, {"tmj layer 'l': its offset (0, -4.5) and parallax (1, 0.5) are" + end}},
        {{1, 2},
         {0.5, 1},
         "#80ff0000",
         {"tmj layer 'l': its offset (1, 2), parallax (0.5, 1) and tint colour '#80ff0000' are" + end}},
        {{0, 0}, {1, 1}, "#ff0000", {"tmj layer 'l': its tint colour '#ff0000' is" + end}},
    };
    for (const Case& c : cases) {
        TmjLayer layer = tile_layer({1, 2}, "l");
        layer.offset = c.offset;
        layer.parallax = c.parallax;
        layer.tintcolor = c.tint;
        map::TileMap map = make_map(2, 1, 1, {{}});
        const auto merged = merge_tmj(map, tmj_of({layer}));
        ASSERT_TRUE(merged) << merged.error();
        EXPECT_EQ(*merged, c.notes) << c.offset[0] << ", " << c.offset[1];
        // Losing the way a layer is drawn does not keep its cells from being copied.
        EXPECT_EQ(map.layers[0].cells, (std::vector<std::uint16_t>{1, 2}));
    }
    // A layer left behind is named as such, without its drawing.
    TmjLayer beyond = tile_layer({1, 1}, "beyond");
    // An offset that would earn a note of its own if the layer had been imported; the single note
    // below shows that it is left out here.
    beyond.offset = {8, 8};
    map::TileMap map = make_map(2, 1, 1, {{}});
    const auto merged = merge_tmj(map, tmj_of({tile_layer({1, 2}, "l"), beyond}));
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(*merged,
              std::vector<std::string>{"tmj layer 'beyond' is not imported: the map's definition has 1 layer"});
}

TEST(MergeTmj, AnInfiniteMapIsRefusedBeforeAnythingIsChecked) {
    map::TileMap map = make_map(2, 1, 1, {{9, 9}});
    clean(map);
    const map::TileMap before = map;
    // The last value marks the layer as having chunks; it has no cells of its own.
    TmjLayer chunked{"ground", "tilelayer", std::nullopt, true, 1.0f, std::nullopt, true};
    // The chunked layer comes second, behind one that could be copied, so the merge has to look at
    // the whole list before it writes.
    Tmj tmj = tmj_of({tile_layer({1, 2}, "first"), chunked});
    // This width alone would refuse the file with a size message. The expected error shows that
    // chunks are looked for first, which gives the user the real reason.
    tmj.width = 16;  // an infinite map's size is the chunks' bounds, not the map's
    const auto merged = merge_tmj(map, tmj);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(),
              "tmj layer 'ground' holds chunks: infinite maps are not supported — export a fixed-size map");
    EXPECT_EQ(map, before) << "nothing is copied";
}

TEST(MergeTmj, FewerFileLayersLeaveTheRestAndOpacityIsClampedBelow) {
    map::TileMap map = make_map(2, 1, 1, {{9, 9}, {9, 9}});
    // A name the map already has is kept. Only a layer without one takes the name in the file, as
    // the pairing test shows.
    map.layers[0].name = "named";
    TmjLayer layer = tile_layer({3, 0}, "file");
    layer.opacity = -0.5f;
    ASSERT_TRUE(merge_tmj(map, tmj_of({layer})));
    // An empty cell in the file overwrites the 9 that was there: the cells are replaced, not laid
    // over the old ones.
    EXPECT_EQ(map.layers[0].cells, (std::vector<std::uint16_t>{3, 0}));
    EXPECT_EQ(map.layers[0].opacity, 0.0f);
    EXPECT_EQ(map.layers[0].name, "named");
    // The file has no second tile layer, so the second map layer stays as it was.
    EXPECT_EQ(map.layers[1].cells, (std::vector<std::uint16_t>{9, 9}));
}

TEST(MergeTmj, ARefusedFileLeavesTheMapUntouched) {
    map::TileMap map = make_map(2, 1, 1, {{9, 9}, {9, 9}});
    clean(map);
    const map::TileMap before = map;
    // The first layer is fine; the second refuses the file.
    TmjLayer encoded{"second", "tilelayer", TmjData(std::string("AAAABBBB")), true, 1.0f};
    TmjLayer first = tile_layer({1, 2}, "first");
    // Hidden, so that even a copy of nothing but the visibility would make the map differ from
    // `before`.
    first.visible = false;
    const auto merged = merge_tmj(map, tmj_of({first, encoded}));
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(),
              "tmj layer 'second': encoded (base64) data (8 bytes) is not supported — set the map's Tile Layer "
              "Format to CSV");
    EXPECT_EQ(map, before) << "cells, name, visibility and dirty flags as they were";

    // The same map is used again, as the first refusal left it unchanged. Here the second layer
    // has one cell more than 2 * 1 = 2, and again the good layer ahead of it must not be written.
    const auto short_layer = merge_tmj(map, tmj_of({first, tile_layer({1, 2, 3}, "long")}));
    ASSERT_FALSE(short_layer);
    EXPECT_EQ(short_layer.error(), "tmj layer 'long': 3 cells, expected 2");
    EXPECT_EQ(map, before);
}

TEST(MergeTmj, AHexagonalFileMustShareTheMapsStagger) {
    // An unset axis, index or side stands for a file that does not have the key.
    struct Case {
        std::optional<std::string> axis;
        std::optional<std::string> index;
        std::optional<std::uint32_t> side;
        // Empty: merged.
        std::string error;
        std::vector<std::string> notes;
    };
    // Another axis or index would shift other cells, so it refuses the file, while an absent one
    // is taken to fit. The message says columns for axis 'x' and rows for 'y'. The side only
    // changes how far rows lie apart and gives a note: with tiles 16 high the rows are 12 apart,
    // which is (16 + 8) / 2 and so a side of 8; a side of 10 would need 13.
    const Case cases[] = {
        {"y", "odd", 8, "", {}},
        {std::nullopt, std::nullopt, std::nullopt, "", {}},
        {"x",
         "odd",
         8,
         "tmj hexagonal map staggered on axis 'x', odd columns shifted: the map lays out hexagonal cells "
         "staggered on axis 'y', odd rows shifted",
         {}},
        {"y",
         "even",
         8,
         "tmj hexagonal map staggered on axis 'y', even rows shifted: the map lays out hexagonal cells "
         "staggered on axis 'y', odd rows shifted",
         {}},
        {"y",
         "odd",
         10,
         "",
         {"tmj hexsidelength 10 is not imported: the map places its rows 3/4 of a tile apart (a side of 8)"}},
    };
    for (const Case& c : cases) {
        map::TileMap map = make_map(2, 1, 1, {{9, 9}});
        map.orientation = map::TileOrientation::Hexagonal;
        map.tile = {16, 16};
        // Taken after the orientation and tile size are set, so that these two do not count as
        // changes by the merge.
        const map::TileMap before = map;
        Tmj tmj = tmj_of({tile_layer({1, 2})});
        tmj.tilewidth = tmj.tileheight = 16;
        tmj.orientation = "hexagonal";
        tmj.staggeraxis = c.axis;
        tmj.staggerindex = c.index;
        tmj.hexsidelength = c.side;
        const auto merged = merge_tmj(map, tmj);
        // The row decides which half runs: a merge with its notes and cells, or a refusal that
        // leaves the map equal to its copy.
        if (c.error.empty()) {
            ASSERT_TRUE(merged) << merged.error();
            EXPECT_EQ(*merged, c.notes);
            EXPECT_EQ(map.layers[0].cells, (std::vector<std::uint16_t>{1, 2}));
        } else {
            ASSERT_FALSE(merged);
            EXPECT_EQ(merged.error(), c.error);
            EXPECT_EQ(map, before);
        }
    }
}

TEST(MergeTmj, ObjectAndImageLayersAreNamedWithWhatTheyHold) {
    map::TileMap map = make_map(2, 1, 1, {{9, 9}});
    TmjLayer objects{"sticker knight", "objectgroup", std::nullopt, true, 1.0f};
    objects.objects = 103;
    TmjLayer one = objects;
    one.name = "door";
    one.objects = 1;
    TmjLayer none = objects;
    none.name = "empty";
    // With no objects there is nothing to lose, so this layer must not appear among the notes.
    none.objects = 0;
    // Image layers are named although they have neither cells nor objects to count.
    const TmjLayer image{"sky", "imagelayer", std::nullopt, true, 1.0f};
    // The tile layer stands last, behind four others, and still has to land in map layer 0.
    const auto merged = merge_tmj(map, tmj_of({objects, one, none, image, tile_layer({1, 2})}));
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(*merged, (std::vector<std::string>{
                           "tmj object layer 'sticker knight' is not imported: its 103 objects are not read",
                           "tmj object layer 'door' is not imported: its 1 object are not read",
                           "tmj image layer 'sky' is not imported: image layers are not read"}));
    EXPECT_EQ(map.layers[0].cells, (std::vector<std::uint16_t>{1, 2})) << "object layers are not counted";
}

TEST(ImportTiledMap, MergesEachMapOnceAndWarnsOnFailures) {
    // Files held in memory, with a count of reads per path that the end of the test relies on.
    // "maps/missing.tmj" is left out on purpose.
    quillon_test::MemorySource files;
    files.add_text("maps/good.tmj", R"({"width": 2, "height": 1, "tilewidth": 16, "tileheight": 16,
                                        "layers": [{"data": [1, 2]}]})");
    files.add_text("maps/bad.tmj", R"({"width": 2})");
    files.add_text("maps/grouped.tmj", R"({"width": 2, "height": 1, "tilewidth": 16, "tileheight": 16,
        "layers": [{"data": [3, 3]}, {"name": "g", "type": "group", "layers": [{"name": "deco", "data": [1, 1]}]}]})");
    files.add_text("maps/level.tmx", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\"/>\n");
    files.add_text("maps/infinite.tmj", R"({"width": 2, "height": 1, "tilewidth": 16, "tileheight": 16,
        "infinite": true, "layers": [{"name": "ground", "chunks": [], "startx": 0}]})");
    World world;
    // Each map starts with empty cells, so whatever is found in them later came from its file.
    const auto spawn = [&](std::optional<std::string> source) {
        map::TileMap map = make_map(2, 1, 1, {{}});
        map.source = std::move(source);
        return world.spawn(std::move(map));
    };
    const Entity plain = spawn(std::nullopt);
    const Entity good = spawn("maps/good.tmj");
    const Entity bad = spawn("maps/bad.tmj");
    const Entity missing = spawn("maps/missing.tmj");
    const Entity grouped = spawn("maps/grouped.tmj");
    const Entity infinite = spawn("maps/infinite.tmj");
    const Entity xml = spawn("maps/level.tmx");
    // Shares the broken file with another map but has a definition, to show how the warning names
    // such a map: by the definition's id, with the entity in brackets.
    map::TileMap defined = make_map(2, 1, 1, {{}});
    defined.source = "maps/bad.tmj";
    defined.base_def = quillon_defs::DefRef::parse("core:level");
    const Entity from_def = world.spawn(std::move(defined));
    // Has to exist before the import runs, or its warnings would not be captured.
    quillon_test::LogCapture log;
    import_tiled_map(world, files);
    // The mark is set whatever came of it: a map without a source, a good file, a broken one and a
    // missing one are all done after a single pass.
    for (Entity e : {plain, good, bad, missing, grouped, infinite, xml}) {
        EXPECT_TRUE(world.get<map::TileMap>(e)->source_imported);
    }
    EXPECT_EQ(world.get<map::TileMap>(good)->layers[0].cells, (std::vector<std::uint16_t>{1, 2}));
    // After a failure the map stays as it was spawned, with empty cells, and remains in the world.
    EXPECT_EQ(world.get<map::TileMap>(bad)->layers[0].cells, (std::vector<std::uint16_t>{0, 0}));
    // The grouped file is both imported and warned about: notes from a successful merge reach the
    // log in the same form as errors.
    EXPECT_EQ(world.get<map::TileMap>(grouped)->layers[0].cells, (std::vector<std::uint16_t>{3, 3}));
    EXPECT_EQ(world.get<map::TileMap>(infinite)->layers[0].cells, (std::vector<std::uint16_t>{0, 0}));
    // Whole lines in the order the maps were spawned. The prefix tells where it failed: "VFS" for
    // reading, "tmj parse" for the text, nothing extra for the merge. The map without a source and
    // the good one are silent.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             fmt::format("WARN quillon_tilemap::tiled tile map {} source 'maps/bad.tmj': tmj parse: "
                                         "missing field `height` at line 1 column 13",
                                         bad),
                             fmt::format("WARN quillon_tilemap::tiled tile map {} source 'maps/missing.tmj': VFS "
                                         "'maps/missing.tmj': file not found",
                                         missing),
                             fmt::format("WARN quillon_tilemap::tiled tile map {} source 'maps/grouped.tmj': tmj "
                                         "layer 'deco' in group 'g' is not imported: tile layers inside groups are "
                                         "not read",
                                         grouped),
                             fmt::format("WARN quillon_tilemap::tiled tile map {} source 'maps/infinite.tmj': tmj "
                                         "layer 'ground' holds chunks: infinite maps are not supported — export a "
                                         "fixed-size map",
                                         infinite),
                             fmt::format("WARN quillon_tilemap::tiled tile map {} source 'maps/level.tmx': tmj parse: "
                                         "the file is in Tiled's XML map format (.tmx): only Tiled's JSON maps "
                                         "(.tmj) are read — export the map as JSON",
                                         xml),
                             fmt::format("WARN quillon_tilemap::tiled tile map 'core:level' ({}) source "
                                         "'maps/bad.tmj': tmj parse: missing field `height` at line 1 column 13",
                                         from_def)}));

    // Stands for a change made during play, which a second import would overwrite with 1 and 2.
    world.get_mut<map::TileMap>(good)->layers[0].cells = {5, 5};
    import_tiled_map(world, files);
    EXPECT_EQ(world.get<map::TileMap>(good)->layers[0].cells, (std::vector<std::uint16_t>{5, 5})) << "imported once";
    // Still the six lines of the first pass.
    EXPECT_EQ(log.lines.size(), 6u) << "a failed import is not retried";
    // The second pass must not even open the file, so the count stays at 1.
    EXPECT_EQ(files.reads["maps/good.tmj"], 1);
}

TEST(ImportTiledMap, AFileOverTheLimitIsRefusedBeforeItIsRead) {
    quillon_test::TempDir temp;
    temp.write("root/maps/huge.tmj", "");
    // One byte over the limit of 64 * 1024 * 1024 = 67108864, the smallest size that has to be
    // refused. Growing the empty file this way avoids writing that much data.
    std::filesystem::resize_file(temp / "root/maps/huge.tmj", MAX_TILED_FILE_BYTES + 1);  // sparse
    // A source on a real directory is used here, since the size has to be known before any content
    // is loaded. value() throws if the directory can't be opened, which ends the test.
    auto files = quillon_vfs::DirSource::create(temp / "root").value();
    World world;
    map::TileMap map = make_map(2, 1, 1, {{}});
    map.source = "maps/huge.tmj";
    const Entity huge = world.spawn(std::move(map));
    quillon_test::LogCapture log;
    import_tiled_map(world, *files);
    // Marked as done like the other failures, so the file is not tried again on the next pass.
    EXPECT_TRUE(world.get<map::TileMap>(huge)->source_imported);
    // The error comes from the file source and has no "tmj parse" in it: the text never reached
    // the JSON reader. Both sizes are spelled out, so a new limit has to be changed here too.
    EXPECT_EQ(log.lines, (std::vector<std::string>{fmt::format(
                             "WARN quillon_tilemap::tiled tile map {} source 'maps/huge.tmj': VFS 'maps/huge.tmj': "
                             "file of 67108865 bytes is larger than the limit of 67108864 bytes",
                             huge)}));
}

}  // namespace
}  // namespace quillon_tilemap::tiled
