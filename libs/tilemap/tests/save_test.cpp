// The "tilemap:map" codec: payload bytes, decoding with its refusals, the registration,
// and maps saved as changes to their definition rebuilt after a load.
#include "quillon_tilemap/save.hpp"

#include "quillon_tilemap/tiled.hpp"
#include "tilemap_fixture.hpp"

#include "quillon_test/log_capture.hpp"
#include "quillon_test/memory_source.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_save/payload_codec.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_tilemap::save {
namespace {

using quillon::Bytes;
using quillon_defs::DefId;
using quillon_defs::database::DefDatabase;
using quillon_ecs::Entity;
using quillon_ecs::World;

// "demo:t" carries a tile set, "demo:level" a 3 × 1 map of it with one layer "g" of
// cells 1, 1, 2, "demo:rock" nothing.
DefDatabase level_database() {
    quillon_test::MemorySource files;
    testing::add_def(files, "demo:t", {{"TileSet", R"((texture: "t", tile: (16, 8)))"}});
    testing::add_def(
        files, "demo:level",
        {{"TileMap", R"((tileset: "demo:t", tile: (16, 8), size: (3, 1), layers: [(name: "g", cells: [1, 1, 2])]))"}});
    // This definition resolves but has no TileMap, which separates a failed rebuild from a base
    // definition that is not found.
    testing::add_def(files, "demo:rock", {});
    return testing::build_database(files);
}

// The map of the byte table below: no base definition.
map::TileMap table_map(const DefDatabase& db) {
    map::TileMap m;
    m.tileset = quillon_defs::DefRef{db.find("demo:t"), "demo:t"};
    m.orientation = map::TileOrientation::Isometric;
    m.tile = {16, 8};
    m.size = {3, 1};
    m.chunk = 16;
    m.source = "a.tmj";
    map::TileLayerSettings settings{"g", quillon_collision::CollisionLayers{2, 0xFFFF'FFFFu}, 0.5f, -2, true, false,
                                    true};
    // The layer is created after size and chunk are set, because chunk_count depends on them.
    // Three cells in chunks of 16 make one chunk.
    m.layers.push_back(map::TileLayer::create(settings, {1, 1, 300}, m.chunk_count()));
    // The key is layer, then cell index. The value equals what cell 2 already holds, so laying the
    // overrides over the decoded cells leaves the map equal to the original.
    m.overrides[{0, 2}] = 300;
    return m;
}

// Integers are varints with the low seven bits first: 300 = 2 × 128 + 44 becomes 0xAC 0x02. The
// signed render layer is zigzag coded, so -2 is written as 3, and the opacity is a little-endian
// float. Tests below patch this table by byte offset, so inserting or removing a byte here means
// adjusting those offsets.
const Bytes TABLE_BYTES{
    0x06, 'd',  'e',  'm',  'o',  ':',  't',   // tile set
    0x01,                                      // isometric
    0x10, 0x08, 0x03, 0x01, 0x10,              // tile, size, chunk
    0x01, 0x05, 'a',  '.',  't',  'm',  'j',   // source
    0x00,                                      // no base def
    0x01, 0x00, 0x02, 0xAC, 0x02,              // one override: layer 0, cell 2, tile 300
    0x01,                                      // one layer
    0x01, 'g',                                 // name
    0x02, 0x01, 0x02, 0xAC, 0x02, 0x01,        // runs: 1 × 2, 300 × 1
    0x03,                                      // render layer -2
    0x00, 0x00, 0x00, 0x3F,                    // opacity 0.5
    0x01, 0x00,                                // visible, no collision
    0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F,  // collision layers 2, mask all
    0x01,                                      // walkable empty
};

TEST(TileMapCodec, WritesTheExactBytes) {
    const DefDatabase db = level_database();
    // A round trip alone would not notice a changed field order or width if encoder and decoder
    // changed together. Comparing with fixed bytes does, and that keeps existing saves readable.
    EXPECT_EQ(encode_tile_map(table_map(db)), TABLE_BYTES);
}

TEST(TileMapCodec, AnEmptyLayerIsOneRunAndABaseDefWritesNoRuns) {
    const DefDatabase db = level_database();
    // The map has 10000 cells, and 10000 = 78 × 128 + 16. As a varint that is 0x90 (16 with the
    // continuation bit) and then 0x4E (78).
    map::TileMap big = testing::make_map(100, 100, 16);
    big.tileset.id = "a:b";
    const Bytes bytes = encode_tile_map(big);
    // ... 0 overrides, 1 layer, empty name, 1 run: tile 0 × 10000 (0x90 0x4E), ...
    const Bytes layer_start{0x00, 0x01, 0x00, 0x01, 0x00, 0x90, 0x4E};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), layer_start.begin(), layer_start.end()), bytes.end());

    map::TileMap based = table_map(db);
    based.base_def = quillon_defs::DefRef{db.find("demo:level"), "demo:level"};
    const Bytes with_base = encode_tile_map(based);
    // The presence byte, then the length 10 and the ten characters of the id.
    const Bytes base_part{0x01, 0x0A, 'd', 'e', 'm', 'o', ':', 'l', 'e', 'v', 'e', 'l'};
    EXPECT_NE(std::search(with_base.begin(), with_base.end(), base_part.begin(), base_part.end()), with_base.end());
    // The name, a run count of 0, and then at once the render layer 0x03. Including that last byte
    // proves that no run follows the count.
    const Bytes no_runs{0x01, 'g', 0x00, 0x03};
    EXPECT_NE(std::search(with_base.begin(), with_base.end(), no_runs.begin(), no_runs.end()), with_base.end());
}

TEST(TileMapCodec, DecodesWhatItWrote) {
    const DefDatabase db = level_database();
    const map::TileMap original = table_map(db);
    Bytes bytes = encode_tile_map(original);
    bytes.push_back(0x7F);  // bytes after the last layer are not examined
    const auto decoded = decode_tile_map(bytes, &db);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, original) << "every saved field, fresh per-chunk lists, nothing queued";
}

// The table bytes with `at` replaced by `with`.
Bytes patched(std::size_t at, std::initializer_list<std::uint8_t> with, std::size_t length = 1) {
    Bytes bytes = TABLE_BYTES;
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), with);
    return bytes;
}

TEST(TileMapCodec, RefusalsOfDecoding) {
    const DefDatabase db = level_database();
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    // This offset, like those in the cases, counts from the start of the unpatched table. The run
    // count and its two runs take 6 bytes, which is the length the run cases replace.
    const std::size_t runs_at = 29;  // the run count of the layer
    // The numbers behind some cases: 0x80 0x80 0x04 is 4 × 16384 = 65536, and 65536 × 65536 is one
    // cell more than 4294967295. The overlong tile uses four bytes where a 16-bit value takes at
    // most three. In the short run case, one run of two cells falls short of the three that a 3 ×
    // 1 map needs.
    const std::vector<Case> cases{
        {"cut short", Bytes(TABLE_BYTES.begin(), TABLE_BYTES.end() - 1), std::string(quillon_save::END_OF_INPUT_TEXT)},
        {"orientation 3", patched(7, {0x03}), std::string(quillon_save::READER_CUSTOM_TEXT)},
        {"a bool of 2", patched(TABLE_BYTES.size() - 1, {0x02}), std::string(quillon_save::INVALID_BOOL_TEXT)},
        {"an overlong tile", patched(24, {0xFF, 0xFF, 0xFF, 0x01}, 2), std::string(quillon_save::OVERLONG_VARINT_TEXT)},
        {"chunk 0", patched(12, {0x00}), "TileMap: chunk/tile/size must be nonzero, got 0/[16, 8]/[3, 1]"},
        {"height 0", patched(11, {0x00}), "TileMap: chunk/tile/size must be nonzero, got 16/[16, 8]/[3, 0]"},
        {"too many cells", patched(10, {0x80, 0x80, 0x04, 0x80, 0x80, 0x04}, 2),
         "TileMap: size [65536, 65536] has more than 4294967295 cells"},
        {"unknown tile set", patched(1, {'x'}), "unknown def 'xemo:t'"},
        {"runs short of the map", patched(runs_at, {0x01, 0x01, 0x02}, 6),
         "layer 'g': TileMap layer: RLE decodes to 2 cells, expected 3"},
        {"runs beyond the map", patched(runs_at, {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 6),
         "layer 'g': TileMap layer: RLE decodes to 4294967295 cells, expected 3"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_tile_map(c.bytes, &db);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.error) << c.name;
    }
    // The table is well formed, so only the absent resolver can fail here. The next check breaks
    // the payload too and shows that reading the bytes comes before asking for the resolver.
    EXPECT_EQ(decode_tile_map(TABLE_BYTES, nullptr).error(), "TileMap: no def resolver in the load context");
    EXPECT_EQ(decode_tile_map(patched(7, {0x03}), nullptr).error(), quillon_save::READER_CUSTOM_TEXT)
        << "a malformed payload fails first";
}

TEST(TileMapCodec, ABaseDefThatNoLongerResolvesIsDroppedSilently) {
    const DefDatabase db = level_database();
    // The single byte 0 for "no base def" at offset 20 becomes a presence byte, the length 9 and
    // "demo:gone". The runs further on are untouched, so the payload still holds each cell.
    const Bytes gone = patched(20, {0x01, 0x09, 'd', 'e', 'm', 'o', ':', 'g', 'o', 'n', 'e'});
    const auto decoded = decode_tile_map(gone, &db);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_FALSE(decoded->base_def) << "read as a whole map: its runs hold every cell";
    EXPECT_FALSE(decoded->needs_rebuild);
    EXPECT_EQ(decoded->layers[0].cells, (std::vector<std::uint16_t>{1, 1, 300}));
}

TEST(TileMapCodec, ABaseDefMapDecodesToZerosAndItsOverrides) {
    const DefDatabase db = level_database();
    map::TileMap saved = table_map(db);
    // With a base definition the encoder leaves the runs out. The decoder then fills the layer
    // with zeros, lays the overrides on top and sets needs_rebuild, leaving the definition's cells
    // to rebuild_tile_maps.
    saved.base_def = quillon_defs::DefRef{db.find("demo:level"), "demo:level"};
    saved.overrides[{7, 0}] = 9;  // a layer the map does not have
    saved.layers[0].opacity = 2.5f;
    const auto decoded = decode_tile_map(encode_tile_map(saved), &db);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_TRUE(decoded->needs_rebuild);
    EXPECT_EQ(decoded->base_def->resolved, db.find("demo:level"));
    EXPECT_EQ(decoded->layers[0].cells, (std::vector<std::uint16_t>{0, 0, 300}));
    EXPECT_EQ(decoded->overrides.size(), 2u) << "the override of a missing layer stays";
    EXPECT_EQ(decoded->layers[0].opacity, 2.5f) << "not validated";
    // Encoding the decoded map before any rebuild gives the same payload, so loading and saving
    // again loses no override, not even the one for layer 7.
    EXPECT_EQ(encode_tile_map(*decoded), encode_tile_map(saved)) << "and is written again";

    // A base def without layers to rebuild decodes even when it no longer resolves.
    map::TileMap bare = saved;
    bare.layers.clear();
    bare.base_def->id = "demo:gone";
    EXPECT_TRUE(decode_tile_map(encode_tile_map(bare), &db));
}

TEST(TileMapCodec, RegistersOneComponentCodec) {
    quillon_save::codecs::SaveRegistry registry;
    register_tilemap_saves(registry);
    const auto* codec = registry.find_component("tilemap:map");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->version, 1u);
    EXPECT_TRUE(codec->migrations.empty());

    const DefDatabase db = level_database();
    World world;
    const Entity map = world.spawn(table_map(db));
    // This entity has a component but no TileMap, so it serves both as the one to be skipped and
    // later as the target of a decode.
    const Entity other = world.spawn(quillon_collision::CollisionLayers{});
    EXPECT_EQ(codec->assign_ids(world), std::vector<Entity>{map});
    // Having no map is a success with an empty value, not an error.
    EXPECT_EQ(codec->encode(world, other).value(), std::nullopt);
    EXPECT_EQ(codec->encode(world, map).value(), std::optional<Bytes>(TABLE_BYTES));
    // The context starts without definitions, so the same payload fails first and succeeds once
    // set_definitions has been called.
    quillon_save::LoadContext context;
    EXPECT_EQ(codec->decode(world, other, TABLE_BYTES, context).error(),
              "TileMap: no def resolver in the load context");
    context.set_definitions(&db);
    ASSERT_TRUE(codec->decode(world, other, TABLE_BYTES, context));
    // Decoding inserts the component into an entity that did not have it before.
    EXPECT_EQ(*world.get<map::TileMap>(other), table_map(db));
    // A component name can be registered once; the second attempt panics.
    EXPECT_THROW(register_tilemap_saves(registry), quillon::Panic);
}

TEST(RebuildTileMaps, AMapSavedAsChangesComesBackCellForCell) {
    const DefDatabase db = level_database();
    World world;
    auto spawned = db.spawn_root(*db.find("demo:level"), world);
    ASSERT_TRUE(spawned);
    const std::vector<defs::SpawnedDef> pairs{{*db.find("demo:level"), *spawned}};
    // Ties the spawned map to its definition. It has to happen before encoding, since without a
    // base definition the payload would hold the full cells, including the 7 written below.
    defs::record_tile_map_base_defs(world, db, pairs);
    map::TileMap& live = *world.get_mut<map::TileMap>(*spawned);
    live.layers[0].cells[1] = 7;  // merged from a Tiled source: not an override
    live.source_imported = true;
    live.set_tile(0, 0, 0, 5);
    // Cell 2 is set twice, and only the last value, 8, may survive in the overrides.
    live.set_tile(0, 2, 0, 6);
    live.set_tile(0, 2, 0, 8);
    const Bytes payload = encode_tile_map(live);

    const Entity loaded = world.spawn();
    world.insert(loaded, decode_tile_map(payload, &db).value());
    // This map has no base definition and so no needs_rebuild flag; it shows that the rebuild
    // passes over it.
    const Entity whole = world.spawn(table_map(db));
    rebuild_tile_maps(world, db);
    const map::TileMap& rebuilt = *world.get<map::TileMap>(loaded);
    // The definition's cells 1, 1, 2 with the overrides 5 at cell 0 and 8 at cell 2 give 5, 1, 8.
    // The 7 is gone because it was neither in the definition nor an override.
    EXPECT_EQ(rebuilt.layers[0].cells, (std::vector<std::uint16_t>{5, 1, 8}))
        << "the definition's cells and the overrides";
    EXPECT_FALSE(rebuilt.needs_rebuild);
    EXPECT_FALSE(rebuilt.source_imported);
    EXPECT_TRUE(rebuilt.pending_changes.empty());
    // The replaced cells must be marked, or the renderer would keep the records it built from the
    // old ones.
    EXPECT_EQ(rebuilt.layers[0].render_dirty, std::vector<bool>{true});
    EXPECT_EQ(*world.get<map::TileMap>(whole), table_map(db)) << "maps without the flag are left alone";
}

TEST(RebuildTileMaps, AMapWithATiledSourceTakesTheFilesCellsUnderItsOverrides) {
    const DefDatabase db = level_database();
    World world;
    auto spawned = db.spawn_root(*db.find("demo:level"), world);
    ASSERT_TRUE(spawned);
    const std::vector<defs::SpawnedDef> pairs{{*db.find("demo:level"), *spawned}};
    defs::record_tile_map_base_defs(world, db, pairs);
    quillon_test::MemorySource files;
    // The size and the layer name match the definition. With a firstgid of 1, the value 4 in the
    // data arrives as tile 4.
    files.add_text("maps/level.tmj", R"({"width": 3, "height": 1, "tilewidth": 16, "tileheight": 8,
        "layers": [{"name": "g", "data": [4, 4, 4]}], "tilesets": [{"firstgid": 1}]})");
    map::TileMap& live = *world.get_mut<map::TileMap>(*spawned);
    live.source = "maps/level.tmj";
    tiled::import_tiled_source(*spawned, live, files);
    ASSERT_EQ(live.layers[0].cells, (std::vector<std::uint16_t>{4, 4, 4}));
    // Only this change is an override; the imported 4s are not, which is why loading without the
    // files does not bring them back.
    live.set_tile(0, 2, 0, 9);
    const Bytes payload = encode_tile_map(live);

    // Without the files the definition's cells come back; with them the file's, and on
    // both the override.
    struct Case {
        const quillon_vfs::AssetSource* files;
        std::vector<std::uint16_t> cells;
        bool imported;
    };
    // Both start from the definition's 1, 1, 2. Without files, override 9 on cell 2 gives 1, 1, 9;
    // with them the import first replaces the cells by 4, 4, 4, and the override then gives 4, 4,
    // 9.
    for (const Case& c : {Case{nullptr, {1, 1, 9}, false}, Case{&files, {4, 4, 9}, true}}) {
        World loading;
        const Entity loaded = loading.spawn(decode_tile_map(payload, &db).value());
        // The capture is set up before the rebuild so that it sees its messages. Passing no files
        // is a normal case and must not warn.
        quillon_test::LogCapture log;
        rebuild_tile_maps(loading, db, c.files);
        EXPECT_EQ(loading.get<map::TileMap>(loaded)->layers[0].cells, c.cells);
        EXPECT_EQ(loading.get<map::TileMap>(loaded)->source_imported, c.imported);
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    }
}

TEST(RebuildTileMaps, AMapWhoseDefinitionCannotBuildKeepsItsCellsWithAWarning) {
    const DefDatabase db = level_database();
    World world;
    map::TileMap saved = table_map(db);
    // The id resolves, so decoding succeeds and asks for a rebuild; the failure appears only when
    // the definition yields no map.
    saved.base_def = quillon_defs::DefRef{db.find("demo:rock"), "demo:rock"};  // carries no TileMap
    const Entity map = world.spawn(decode_tile_map(encode_tile_map(saved), &db).value());
    quillon_test::LogCapture log;
    rebuild_tile_maps(world, db);
    EXPECT_EQ(world.get<map::TileMap>(map)->layers[0].cells, (std::vector<std::uint16_t>{0, 0, 300}));
    // The flag is cleared even after a failure, so a later rebuild does not try again and repeat
    // the warning.
    EXPECT_FALSE(world.get<map::TileMap>(map)->needs_rebuild);
    EXPECT_EQ(log.lines, std::vector<std::string>{fmt::format(
                             "WARN quillon_tilemap::save tile map on {}: base_def failed to rebuild", map)});
}

TEST(RebuildTileMaps, LayersWhoseSizesDifferKeepTheirLoadedCells) {
    const DefDatabase db = level_database();
    World world;
    // Two layers of two cells, while the definition has one layer of three. Layer 0 thus has a
    // counterpart of the wrong size and layer 1 has none.
    map::TileMap saved = testing::make_map(2, 1, 16, {{}, {}});
    saved.tileset = quillon_defs::DefRef{db.find("demo:t"), "demo:t"};
    saved.base_def = quillon_defs::DefRef{db.find("demo:level"), "demo:level"};
    saved.set_tile(1, 1, 0, 4);
    const Entity map = world.spawn(decode_tile_map(encode_tile_map(saved), &db).value());
    rebuild_tile_maps(world, db);
    const map::TileMap& rebuilt = *world.get<map::TileMap>(map);
    EXPECT_EQ(rebuilt.layers[0].cells, (std::vector<std::uint16_t>{0, 0})) << "3 cells from the definition do not fit";
    // Layer 1 keeps the zeros from decoding plus its own override, because the definition has no
    // second layer to take cells from.
    EXPECT_EQ(rebuilt.layers[1].cells, (std::vector<std::uint16_t>{0, 4}));
    EXPECT_EQ(rebuilt.size, (std::array<std::uint32_t, 2>{2, 1})) << "sizes stay as loaded";
}

}  // namespace
}  // namespace quillon_tilemap::save
