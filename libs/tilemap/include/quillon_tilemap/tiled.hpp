#pragma once
// Tiled JSON maps (`.tmj`) named by a tile map definition's `source`. The definition keeps
// authority over the map's shape (size, tile size, orientation, chunk, tile set, layers
// and their settings); the file supplies the contents: the cells of each tile layer, and
// each layer's visibility, opacity and (when the definition gave none) name.
//
// The subset read: the map object { width, height, tilewidth, tileheight (required u32),
// orientation (string; null counts as absent), staggeraxis, staggerindex (strings),
// hexsidelength (u32), layers, tilesets }; a layer { name, type (default "tilelayer"), data
// (an array of u32 global ids, or a string of base64 data that is refused later; null
// counts as absent), visible, opacity, offsetx, offsety, parallaxx, parallaxy (numbers),
// tintcolor (a string), chunks (an infinite map's: only noted, refused later), layers (a
// group's own layers), objects (an object layer's: only counted) }; a tile set { firstgid
// (required) }. Other keys are read over wherever they stand; a key of the subset given
// twice in one object is refused ("duplicate field `{}`"), a missing one reported as
// "missing field `{}`"; a `data` that is neither an array nor a string as "data did not
// match any variant of untagged enum TmjData", and an element of its array that is no
// global id as "invalid global id -2 in `data`: a tile layer's data holds global tile ids,
// unsigned 32-bit integers" ("invalid value in `data`: ..." for one that is no number).
// Every message ends with the line and column, a number too large for a double ("number
// overflow parsing '2E888'") too. A text that begins with '<' is Tiled's XML format,
// refused without a place: "the file is in Tiled's XML map format (.tmx): only Tiled's JSON
// maps (.tmj) are read — export the map as JSON".

#include "quillon_tilemap/map.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_vfs/source.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillon_ecs/entity.hpp>

namespace quillon_ecs {
class World;
}

namespace quillon_tilemap::tiled {

/// A layer's `data`: the global ids of its cells, row by row, or an encoded string.
using TmjData = std::variant<std::vector<std::uint32_t>, std::string>;

/// One layer of the file: an entry of the map's `layers` or of a group layer's.
struct TmjLayer {
    std::string name;
    std::string type = "tilelayer";
    std::optional<TmjData> data;
    bool visible = true;
    float opacity = 1.0f;
    /// For a layer inside a group layer: the index of that group in `Tmj::layers`.
    std::optional<std::size_t> group{};
    /// The layer keeps its cells in `chunks` (an infinite map's layer).
    bool chunked = false;
    /// How many entries an object layer's `objects` holds (tile objects among them).
    std::size_t objects = 0;
    /// How the layer is drawn, which the map does not carry: its offset in pixels
    /// (`offsetx`, `offsety`), its parallax factors (`parallaxx`, `parallaxy`) and its tint
    /// (`tintcolor`, "#rrggbb" or "#aarrggbb", as written).
    std::array<double, 2> offset{0.0, 0.0};
    std::array<double, 2> parallax{1.0, 1.0};
    std::optional<std::string> tintcolor{};
    friend bool operator==(const TmjLayer&, const TmjLayer&) = default;
};

/// One entry of the file's `tilesets`: only its first global id matters.
struct TmjTileset {
    std::uint32_t firstgid = 0;
    friend bool operator==(const TmjTileset&, const TmjTileset&) = default;
};

/// The map object of a `.tmj` file.
struct Tmj {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t tilewidth = 0;
    std::uint32_t tileheight = 0;
    std::optional<std::string> orientation;
    /// A hexagonal map's layout: "x" or "y", "odd" or "even", and the side length in pixels.
    std::optional<std::string> staggeraxis;
    std::optional<std::string> staggerindex;
    std::optional<std::uint32_t> hexsidelength;
    /// Every layer in file order, a group's own layers right after the group.
    std::vector<TmjLayer> layers;
    std::vector<TmjTileset> tilesets;
    friend bool operator==(const Tmj&, const Tmj&) = default;
};

/// Reads a whole `.tmj` text: exactly one JSON object with nothing but whitespace around
/// it. A failure's message ends with "at line {} column {}", but for an XML map's.
quillon::Expected<Tmj, std::string> parse_tmj(std::string_view text);

/// The four flag bits of a Tiled global id: flipped horizontally, vertically, diagonally,
/// and rotated 120° (hexagonal maps).
inline constexpr std::uint32_t GID_FLAGS = 0xF000'0000u;

/// The tile id of global id `gid`: the four flag bits are dropped; an id below
/// `first_gid`, or 65,535 or more past it, is 0; otherwise the distance plus 1.
std::uint16_t tile_of_gid(std::uint32_t gid, std::uint32_t first_gid);

/// Merges a parsed file into `map`. Before anything is copied it refuses an infinite map (a
/// tile layer with `chunks` and no `data`: "tmj layer '{}' holds chunks: infinite maps are
/// not supported — export a fixed-size map") and checks size, tile size and a given
/// orientation ("tmj size {}x{} ≠ map size {}x{}", "tmj tile {}x{} ≠ map tile {}x{}", "tmj
/// orientation '{}' is not supported", "tmj orientation '{}' ≠ map orientation {}", and
/// for a hexagonal file a stagger other than the map's: "tmj hexagonal map staggered on
/// axis '{}', {} {} shifted: the map lays out hexagonal cells staggered on axis 'y', odd rows
/// shifted"); then pairs the k-th tile layer of the file's top level with the k-th map layer
/// and copies cells, visibility, clamped opacity and a name the map layer lacks ("tmj layer
/// '{}': encoded (base64) data ({} bytes) is not supported — set the map's Tile Layer Format
/// to CSV", "tmj layer '{}':
/// {} cells, expected {}" refuse the file). The merge works on a copy of the layers that
/// replaces the map's only when the whole file is accepted: a refused file leaves the map
/// untouched. On success every chunk of every layer is marked dirty, and the result names
/// what was left behind: "tmj layer '{}' in group '{}' is not imported: tile layers inside
/// groups are not read", "tmj layer '{}' is not imported: the map's definition has {}
/// layer(s)", "tmj object layer '{}' is not imported: its {} object(s) are not read", "tmj
/// image layer '{}' is not imported: image layers are not read", "tmj hexsidelength {} is
/// not imported: the map places its rows 3/4 of a tile apart (a side of {})", and per
/// imported layer the cells that lose something: "tmj layer '{}': {} cells lose their flips
/// or rotations: the map draws tiles as they are in the tile set", "tmj layer '{}': {} cells
/// are left empty: their global ids lie outside {first} to {first + 65534}, the map's 65535
/// tiles from the first tile set's firstgid" ("1 cell loses its flip or rotation", "1 cell
/// is left empty: its global id lies" for one), "tmj layer '{}': {} cells are of a later
/// tile set than the first (global ids from {second firstgid}): the map has one tile set,
/// whose tiles are counted from the first tile set's firstgid {first}", and what of its
/// drawing an imported layer loses: "tmj layer '{}': its offset (8, -4), parallax (0.5, 1)
/// and tint colour '#ff0000' are not imported: the map draws its layers in place and
/// untinted" (the parts that are not the default; a white tint is none). The cells are
/// written directly: no override, no change.
quillon::Expected<std::vector<std::string>, std::string> merge_tmj(map::TileMap& map, const Tmj& tmj);

/// The largest Tiled file read (64 MiB).
inline constexpr std::uint64_t MAX_TILED_FILE_BYTES = std::uint64_t{64} << 20;

/// Imports the Tiled source of `map` (the map of `entity`): a map without `source` is only
/// marked; otherwise its file is read through `files` ("VFS '{}': {}"; a file over
/// `MAX_TILED_FILE_BYTES` is refused before it is read, with "file of {} bytes is larger
/// than the limit of {} bytes"), parsed ("tmj parse: {}") and merged. A failure, and each
/// layer a successful merge left behind, is the warning "tile map {} source '{}': {}"
/// (target `quillon_tilemap::tiled`), the map named by its base definition and entity
/// ("'core:level' (3v0)"), or by its entity alone when it has none. The map ends
/// `source_imported`.
void import_tiled_source(quillon_ecs::Entity entity, map::TileMap& map, const quillon_vfs::AssetSource& files);

/// `import_tiled_source` for every map not yet `source_imported`, in query order.
void import_tiled_map(quillon_ecs::World& world, const quillon_vfs::AssetSource& files);

}  // namespace quillon_tilemap::tiled
