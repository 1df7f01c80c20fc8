/*
 * Turns a tile map into a byte payload and back, and puts the world right after a load. Encoding
 * writes the fields in one fixed order, and decoding reads that order into a plain record, checks
 * it and only then builds the map. A map with a base definition is saved without its cells and
 * comes back flagged, so rebuild_tile_maps has to run after the load to fill them from the
 * definition, the map's file and the saved overrides. The last function removes saved entities
 * that duplicate generated tile colliders, so those colliders must exist before it is called.
 */
#include "quillon_tilemap/save.hpp"

#include "quillon_tilemap/colliders.hpp"
#include "quillon_tilemap/defs.hpp"
#include "quillon_tilemap/set.hpp"
#include "quillon_tilemap/tiled.hpp"

#include <quillon_base/log.hpp>
#include <quillon_collision/components.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_save/ids.hpp>
#include <quillon_save/payload_codec.hpp>

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace quillon_tilemap::save {

namespace {

using quillon_save::ByteView;
using quillon_save::PayloadReader;
using quillon_save::PayloadWriter;

// The flag comes first and the text follows only when there is one, so an empty text stays
// distinct from no text. read_option_text reads the same shape.
void write_option_text(PayloadWriter& out, const std::optional<std::string>& text) {
    out.write_bool(text.has_value());
    if (text) out.write_str(*text);
}

std::optional<std::string> read_option_text(PayloadReader& in) {
    if (!in.read_option_tag()) return std::nullopt;
    return in.read_string();
}

// A layer record as read, before its cells are made.
struct LayerRecord {
    map::TileLayerSettings settings;
    // Tile id and the number of neighbouring cells that hold it, in cell order. Empty when the map
    // was saved with a base definition.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> runs;
};

// Everything a payload holds, read in its order.
struct Payload {
    std::string tileset;
    map::TileOrientation orientation = map::TileOrientation::Orthogonal;
    std::array<std::uint32_t, 2> tile{};
    std::array<std::uint32_t, 2> size{};
    std::uint32_t chunk = 0;
    std::optional<std::string> source;
    std::optional<std::string> base_def;
    // Each entry is ((layer index, index into that layer's cells), tile id).
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::uint16_t>> overrides;
    std::vector<LayerRecord> layers;
};

// Reads a count and then that many elements through read_one. The count comes from the payload, so
// the reservation is asked of the reader rather than taken from the number itself. The element
// being read when the reader fails is still pushed, so a list means nothing until in.ok() has been
// checked.
template <typename T, typename ReadOne>
void read_list(PayloadReader& in, std::vector<T>& out, ReadOne&& read_one) {
    const std::uint64_t count = in.read_len();
    // Taken after the count is read, so it measures what is left for the elements alone.
    const std::size_t remaining = in.remaining();
    out.reserve(in.reservation_for(count, sizeof(T)));
    for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
        out.push_back(read_one());
        if (!in.check_element(i, count, remaining)) break;
    }
}

// Reads are not checked one by one: the reader remembers a failure, and the single check at the
// end drops the half-filled payload. The order of the statements is the format and has to match
// encode_tile_map.
quillon::Expected<Payload, std::string> read_payload(ByteView bytes) {
    PayloadReader in(bytes);
    Payload payload;
    payload.tileset = in.read_string();
    const std::uint32_t orientation = in.read_u32();
    // Values 0 to 2 are accepted. A larger one marks the reader as failed, so the cast below still
    // runs but its result is given up at the final check. An earlier failure is left as it is.
    if (in.ok() && orientation > 2) in.fail_custom();
    payload.orientation = static_cast<map::TileOrientation>(orientation);
    // A braced list evaluates from left to right, so the first number read lands in element 0.
    // Function arguments would promise no such order.
    payload.tile = {in.read_u32(), in.read_u32()};
    payload.size = {in.read_u32(), in.read_u32()};
    payload.chunk = in.read_u32();
    payload.source = read_option_text(in);
    payload.base_def = read_option_text(in);
    read_list(in, payload.overrides, [&] {
        const std::uint32_t layer = in.read_u32();
        const std::uint32_t cell = in.read_u32();
        return std::pair{std::pair{layer, cell}, in.read_u16()};
    });
    read_list(in, payload.layers, [&] {
        LayerRecord record;
        record.settings.name = in.read_string();
        // The runs sit inside the layer record, so this nested list uses the same reader and must
        // be read in full before render_layer.
        read_list(in, record.runs, [&] {
            const std::uint16_t tile = in.read_u16();
            return std::pair{tile, in.read_u32()};
        });
        record.settings.render_layer = in.read_i32();
        record.settings.opacity = in.read_f32();
        record.settings.visible = in.read_bool();
        record.settings.collision = in.read_bool();
        if (in.read_option_tag()) {
            const std::uint32_t layers = in.read_u32();
            record.settings.collision_layers = quillon_collision::CollisionLayers{layers, in.read_u32()};
        }
        record.settings.walkable_empty = in.read_bool();
        return record;
    });
    if (!in.ok()) return quillon::unexpected(in.error()->text());
    return payload;
}

std::string pair_text(const std::array<std::uint32_t, 2>& pair) { return fmt::format("[{}, {}]", pair[0], pair[1]); }

}  // namespace

// Writes the fields in the order read_payload reads them, so a field added, dropped or moved here
// needs the same change there. Neither needs_rebuild nor source_imported is written: both are
// worked out again after a load.
quillon::Bytes encode_tile_map(const map::TileMap& map) {
    PayloadWriter out;
    out.write_str(map.tileset.id);
    out.write_varint(static_cast<std::uint8_t>(map.orientation));
    out.write_varint(map.tile[0]);
    out.write_varint(map.tile[1]);
    out.write_varint(map.size[0]);
    out.write_varint(map.size[1]);
    out.write_varint(map.chunk);
    write_option_text(out, map.source);
    write_option_text(out, map.base_def ? std::optional<std::string>(map.base_def->id) : std::nullopt);
    out.write_len(map.overrides.size());
    for (const auto& [key, tile] : map.overrides) {
        out.write_varint(key.first);
        out.write_varint(key.second);
        out.write_varint(tile);
    }
    out.write_len(map.layers.size());
    // Declared outside the loop so that its storage is reused, and cleared for each layer.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> runs;
    for (const map::TileLayer& layer : map.layers) {
        out.write_str(layer.name);
        runs.clear();
        // Run-length coding: the cells 5, 5, 0 become the runs (5, 2) and (0, 1). With a base
        // definition the run count written is 0, because the cells are made again from the
        // definition and the overrides.
        if (!map.base_def) {
            for (const std::uint16_t tile : layer.cells) {
                if (!runs.empty() && runs.back().first == tile) {
                    ++runs.back().second;
                } else {
                    runs.emplace_back(tile, 1);
                }
            }
        }
        out.write_len(runs.size());
        for (const auto& [tile, count] : runs) {
            out.write_varint(tile);
            out.write_varint(count);
        }
        // A signed number: zigzag coding keeps small negative values short, with -1 written as 1
        // and 1 written as 2. read_i32 is its counterpart.
        out.write_zigzag(layer.render_layer, 32);
        out.write_f32(layer.opacity);
        out.write_bool(layer.visible);
        out.write_bool(layer.collision);
        out.write_bool(layer.collision_layers.has_value());
        if (layer.collision_layers) {
            out.write_varint(layer.collision_layers->layers);
            out.write_varint(layer.collision_layers->mask);
        }
        out.write_bool(layer.walkable_empty);
    }
    return out.take();
}

// Gives a finished map or an error text. Reading comes before the database check, so a damaged
// payload reports its own error even when there is no database.
quillon::Expected<map::TileMap, std::string> decode_tile_map(quillon_save::ByteView bytes,
                                                             const quillon_defs::database::DefDatabase* database) {
    auto payload = read_payload(bytes);
    if (!payload) return quillon::unexpected(std::move(payload).error());
    if (database == nullptr) return quillon::unexpected(std::string("TileMap: no def resolver in the load context"));
    map::TileMap loaded;
    // A save holds only the id, so the reference starts unresolved. A tile set that cannot be
    // resolved fails the whole load, whereas an unresolved base definition is merely left out
    // further down.
    loaded.tileset = quillon_defs::DefRef{std::nullopt, std::move(payload->tileset)};
    if (auto resolved = quillon_defs::read_def_ref<set::TileSet>(loaded.tileset, database->index, "tileset");
        !resolved) {
        return quillon::unexpected(resolved.error().to_string());
    }
    // These names are references into the payload, so its tile, size and chunk must stay in place;
    // only other members are moved out below.
    const auto& [tile, size, chunk] = std::tie(payload->tile, payload->size, payload->chunk);
    // Checked before chunk_count() is asked and before any cell vector is sized from these
    // numbers.
    if (chunk == 0 || tile[0] == 0 || tile[1] == 0 || size[0] == 0 || size[1] == 0) {
        return quillon::unexpected(fmt::format("TileMap: chunk/tile/size must be nonzero, got {}/{}/{}", chunk,
                                               pair_text(tile), pair_text(size)));
    }
    // Widened before multiplying: 65536 by 65536 is 2^32, which would wrap to 0 in 32 bits and
    // pass the limit.
    const std::uint64_t expected = std::uint64_t{size[0]} * size[1];
    if (expected > map::MAX_MAP_CELLS) {
        return quillon::unexpected(
            fmt::format("TileMap: size {} has more than {} cells", pair_text(size), map::MAX_MAP_CELLS));
    }
    loaded.orientation = payload->orientation;
    loaded.tile = tile;
    loaded.size = size;
    loaded.chunk = chunk;
    loaded.source = std::move(payload->source);
    // A definition that does not resolve leaves base_def empty, and the layers are then read from
    // their runs. A payload written with a base definition has no runs, so its layers fail the
    // cell count check below.
    if (payload->base_def) {
        quillon_defs::DefRef base{std::nullopt, std::move(*payload->base_def)};
        if (base.resolve(database->index.ids, "base_def")) loaded.base_def = std::move(base);
    }
    const std::uint32_t chunk_count = loaded.chunk_count();
    loaded.layers.reserve(payload->layers.size());
    for (LayerRecord& record : payload->layers) {
        std::vector<std::uint16_t> cells;
        // The zeros only give each layer its right size until rebuild_tile_maps, which looks for
        // this flag, replaces them.
        if (loaded.base_def) {
            cells.assign(expected, 0);
            loaded.needs_rebuild = true;
        } else {
            // The total is checked before any cell is made.
            std::uint64_t total = 0;
            // Summed in 64 bits, so that large 32-bit counts cannot wrap round to the expected
            // number.
            for (const auto& run : record.runs) total += run.second;
            if (total != expected) {
                return quillon::unexpected(
                    fmt::format("layer '{}': TileMap layer: RLE decodes to {} cells, expected {}", record.settings.name,
                                total, expected));
            }
            cells.reserve(expected);
            // Expands the runs in order: (5, 2) and (0, 1) become the cells 5, 5, 0.
            for (const auto& [tile_id, count] : record.runs) cells.insert(cells.end(), count, tile_id);
        }
        loaded.layers.push_back(map::TileLayer::create(std::move(record.settings), std::move(cells), chunk_count));
    }
    // For a repeated key the later entry wins. An override outside the layers stays in the list
    // but touches no cell.
    for (const auto& [key, tile_id] : payload->overrides) {
        loaded.overrides.insert_or_assign(key, tile_id);
        if (key.first < loaded.layers.size() && key.second < loaded.layers[key.first].cells.size()) {
            loaded.layers[key.first].cells[key.second] = tile_id;
        }
    }
    return loaded;
}

void register_tilemap_saves(quillon_save::codecs::SaveRegistry& registry) {
    // The colliders of solid tiles are rebuilt from the loaded map, never saved.
    quillon_save::codecs::register_derived_entities<colliders::TileCollider>(registry);
    // An entity without a tile map encodes to an empty optional, not to an error. On decoding, the
    // component is inserted only after the whole payload was accepted, so a failed load adds no
    // map to the entity.
    quillon_save::codecs::register_component_codec<map::TileMap>(
        registry, "tilemap:map", 1, {},
        [](const quillon_ecs::World& world, quillon_ecs::Entity entity) -> quillon_save::codecs::EncodeResult {
            const map::TileMap* tile_map = world.get<map::TileMap>(entity);
            if (tile_map == nullptr) return std::optional<quillon::Bytes>();
            return std::optional<quillon::Bytes>(encode_tile_map(*tile_map));
        },
        [](quillon_ecs::World& world, quillon_ecs::Entity entity, quillon_save::ByteView payload,
           const quillon_save::LoadContext& context) -> quillon_save::codecs::DecodeResult {
            auto decoded = decode_tile_map(payload, context.definitions<quillon_defs::database::DefDatabase>());
            if (!decoded) return quillon::unexpected(std::move(decoded).error());
            world.insert(entity, std::move(*decoded));
            return {};
        });
}

// Fills the cells of flagged maps from three sources, each laid over the one before: the
// definition, the map's file, then the saved overrides. Only cells are taken over, so names,
// opacity, visibility and the other layer settings stay as saved.
void rebuild_tile_maps(quillon_ecs::World& world, const quillon_defs::database::DefDatabase& database,
                       const quillon_vfs::AssetSource* files) {
    std::vector<quillon_ecs::Entity> pending;
    if (world.find_component_id<map::TileMap>()) {
        quillon_ecs::QueryState<quillon_ecs::Entity, const map::TileMap> maps;
        maps.for_each(world, [&](quillon_ecs::Entity entity, const map::TileMap& tile_map) {
            // Entities are gathered first because the query hands out const maps; the changes
            // follow once it has ended.
            if (tile_map.needs_rebuild) pending.push_back(entity);
        });
    }
    for (const quillon_ecs::Entity entity : pending) {
        map::TileMap& loaded = *world.get_mut<map::TileMap>(entity);
        // Cleared before the attempt, so a map whose definition fails is warned about once and not
        // tried again on the next call.
        loaded.needs_rebuild = false;
        std::optional<map::TileMap> rebuilt;
        if (loaded.base_def && loaded.base_def->resolved) {
            auto built = quillon_defs::database::resolve_def_component<map::TileMap>(
                database, *loaded.base_def->resolved, "TileMap");
            if (built && built->has_value()) rebuilt = std::move(**built);
        }
        if (!rebuilt) {
            quillon::log::warn("quillon_tilemap::save", "tile map on {}: base_def failed to rebuild", entity);
            continue;
        }
        // The overrides were taken against the definition's cells with the file's merged in.
        if (files != nullptr && loaded.source) {
            // The file named in the save is merged, even where the definition names another.
            rebuilt->source = loaded.source;
            tiled::import_tiled_source(entity, *rebuilt, *files);
            // Keeps import_tiled_map from merging the file later, which would write over the
            // overrides applied below.
            loaded.source_imported = true;
        }
        // Layers beyond the shorter list keep the cells they have, as does a layer whose cell
        // count differs from the definition's.
        const std::size_t shared = std::min(loaded.layers.size(), rebuilt->layers.size());
        for (std::size_t i = 0; i < shared; ++i) {
            if (rebuilt->layers[i].cells.size() == loaded.layers[i].cells.size()) {
                loaded.layers[i].cells = std::move(rebuilt->layers[i].cells);
            }
        }
        // Applied last, so that a saved change wins over both the definition and the file.
        for (const auto& [key, tile] : loaded.overrides) {
            if (key.first < loaded.layers.size() && key.second < loaded.layers[key.first].cells.size()) {
                loaded.layers[key.first].cells[key.second] = tile;
            }
        }
        for (map::TileLayer& layer : loaded.layers) layer.mark_all_dirty();
    }
}

// Removes saved entities that repeat a generated collider and returns how many. A copy has a
// SaveId but no marker, hangs under a tile map, equals a generated collider of that same map, and
// carries nothing outside the allowed list.
std::size_t drop_saved_tile_collider_copies(quillon_ecs::World& world) {
    using quillon_collision::Collider;
    using quillon_collision::CollisionLayers;
    using quillon_core::transform::GlobalTransform2d;
    using quillon_core::transform::Transform2d;
    using quillon_ecs::ChildOf;
    using quillon_ecs::ComponentId;
    using quillon_ecs::Entity;
    if (!world.find_component_id<colliders::TileCollider>() || !world.find_component_id<quillon_save::SaveId>()) {
        return 0;
    }
    // What a generated collider carries, besides its marker.
    struct Placed {
        Entity map;
        Transform2d transform;
        Collider collider;
        CollisionLayers layers;
    };
    std::vector<Placed> generated;
    quillon_ecs::QueryState<const colliders::TileCollider, const ChildOf, const Transform2d, const Collider,
                            const CollisionLayers>
        tile_colliders;
    tile_colliders.for_each(world, [&](const colliders::TileCollider&, const ChildOf& parent, const Transform2d& t,
                                       const Collider& c, const CollisionLayers& l) {
        generated.push_back({parent.parent, t, c, l});
    });
    // With nothing generated yet there is nothing to compare with, so no saved entity is touched.
    if (generated.empty()) return 0;
    std::vector<ComponentId> allowed;
    // Ids the world does not have are left out of the list.
    for (const auto id : {world.find_component_id<quillon_save::SaveId>(), world.find_component_id<ChildOf>(),
                          world.find_component_id<Transform2d>(), world.find_component_id<Collider>(),
                          world.find_component_id<CollisionLayers>(), world.find_component_id<GlobalTransform2d>()}) {
        if (id) allowed.push_back(*id);
    }
    std::vector<Entity> copies;
    quillon_ecs::QueryState<Entity, const ChildOf, const Transform2d, const Collider, const CollisionLayers,
                            quillon_ecs::With<quillon_save::SaveId>, quillon_ecs::Without<colliders::TileCollider>>
        saved;
    saved.for_each(world, [&](Entity entity, const ChildOf& parent, const Transform2d& t, const Collider& c,
                              const CollisionLayers& l) {
        if (!world.has<map::TileMap>(parent.parent)) return;
        const bool copy = std::any_of(generated.begin(), generated.end(), [&](const Placed& g) {
            // The comparison is exact, so a collider that was moved or resized is kept.
            return g.map == parent.parent && g.transform == t && g.collider == c && g.layers == l;
        });
        if (!copy) return;
        // One further component means the entity holds something the generated collider would not
        // replace, so it stays.
        for (const ComponentId id : world.entity_components(entity)) {
            if (std::find(allowed.begin(), allowed.end(), id) == allowed.end()) return;
        }
        copies.push_back(entity);
    });
    // Despawned only after the query, so the world does not change while it is being walked.
    for (const Entity copy : copies) world.despawn(copy);
    return copies.size();
}

}  // namespace quillon_tilemap::save
