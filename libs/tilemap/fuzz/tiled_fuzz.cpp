// Fuzz target for Tiled JSON maps (`.tmj`), untrusted files a mod names: any text is read
// into a map object or refused with its position (a text that opens as XML is refused whole,
// as Tiled's other map format), and a map object read is merged into a
// tile map of its own size, which keeps its shape: every layer as many cells as the map,
// and a refused file leaves the map exactly as it was.

#include "quillon_tilemap/map.hpp"
#include "quillon_tilemap/tiled.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quillon_tilemap;

// The cells of the map a file is merged into: enough for the seeds, few enough to stay fast.
constexpr std::uint64_t MAX_FUZZ_CELLS = 1 << 16;

map::TileMap map_like(const tiled::Tmj& tmj, std::size_t layers) {
    map::TileMap m;
    m.tileset = quillon_defs::DefRef{quillon_defs::DefId{1}, "fuzz:tiles"};
    m.orientation = tmj.orientation == "isometric"   ? map::TileOrientation::Isometric
                    : tmj.orientation == "hexagonal" ? map::TileOrientation::Hexagonal
                                                     : map::TileOrientation::Orthogonal;
    m.tile = {tmj.tilewidth, tmj.tileheight};
    m.size = {tmj.width, tmj.height};
    m.chunk = 4;
    for (std::size_t i = 0; i < layers; ++i)
        m.layers.push_back(map::TileLayer::create(
            {}, std::vector<std::uint16_t>(std::size_t{tmj.width} * tmj.height, 0), m.chunk_count()));
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tmj = tiled::parse_tmj(text);
    if (!tmj) {
        const bool xml_refusal = tmj.error().starts_with("the file is in Tiled's XML map format (.tmx)");
        if (!xml_refusal && tmj.error().find(" at line ") == std::string::npos) std::abort();
        return 0;
    }
    for (const tiled::TmjLayer& layer : tmj->layers)
        if (layer.group && *layer.group >= tmj->layers.size()) std::abort();
    const std::uint64_t cells = std::uint64_t{tmj->width} * tmj->height;
    if (cells == 0 || cells > MAX_FUZZ_CELLS) return 0;
    for (std::size_t layers : {std::size_t{1}, std::size_t{2}}) {
        map::TileMap map = map_like(*tmj, layers);
        const map::TileMap before = map;
        auto merged = tiled::merge_tmj(map, *tmj);
        if (!merged) {
            if (merged.error().empty() || !(map == before)) std::abort();
            continue;
        }
        if (map.layers.size() != layers || map.size != before.size) std::abort();
        for (const map::TileLayer& layer : map.layers) {
            if (layer.cells.size() != cells) std::abort();
            if (layer.opacity < 0.0f || layer.opacity > 1.0f) std::abort();
            if (layer.render_dirty.size() != map.chunk_count()) std::abort();
        }
        for (const std::string& warning : *merged)
            if (warning.empty()) std::abort();
    }
    return 0;
}
