/*
 * Formats chunk ids and keys as readable text, the key nesting its id; doubled braces print as
 * single ones.
 */
#include "quillon_render/vector/source.hpp"

namespace quillon_render::vector {

std::string debug_string(const VectorChunkId& id) {
    return fmt::format("VectorChunkId {{ x: {}, y: {} }}", id.x, id.y);
}

std::string debug_string(const ChunkKey& key) {
    return fmt::format("ChunkKey {{ id: {}, lod: {} }}", debug_string(key.id), key.lod);
}

}  // namespace quillon_render::vector
