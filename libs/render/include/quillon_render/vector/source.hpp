#pragma once
// Where a vector map's features come from: the chunk grid's names (`VectorChunkId`,
// `ChunkKey`), the features of one chunk at each level of detail (`ChunkData`), and the
// `VectorSource` interface that produces them on demand (the demo's city is one).
//
// Feature coordinates are whole centimetres relative to the chunk's origin (a 1 km chunk
// spans 0 to 100,000). A source is shared by the main thread and the task pool's workers
// and must answer `chunk` from several threads at once.

#include <quillon_base/hash_mix.hpp>
#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>

#include <quillon_base/format.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon_render::vector {

/// A chunk of the grid: its column and row.
struct VectorChunkId {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend auto operator<=>(const VectorChunkId&, const VectorChunkId&) = default;
};

/// A chunk at one level of detail (0 is the most detailed).
struct ChunkKey {
    VectorChunkId id{};
    std::uint8_t lod = 0;
    friend auto operator<=>(const ChunkKey&, const ChunkKey&) = default;
};

/// "VectorChunkId { x: 3, y: -1 }".
std::string debug_string(const VectorChunkId& id);
/// "ChunkKey { id: VectorChunkId { x: 3, y: -1 }, lod: 0 }".
std::string debug_string(const ChunkKey& key);

/// A point in centimetres relative to the chunk's origin.
using CentimetrePoint = std::array<std::int32_t, 2>;

/// A filled polygon, extruded into walls and a roof when it has a height.
struct PolygonFeature {
    /// Ring 0 is the outer ring, further rings are holes; a ring may repeat its first point.
    std::vector<std::vector<CentimetrePoint>> rings;
    /// Metres; only a positive finite height makes the polygon tall.
    float height = 0.0f;
    std::uint16_t style = 0;
};

/// A polyline (a road, a river).
struct LineFeature {
    std::vector<CentimetrePoint> points;
    /// Street name; a named line gets a path label.
    std::optional<std::string> name;
    /// Copied into its path label.
    std::uint64_t id = 0;
    /// Metres.
    float width = 0.0f;
    std::uint16_t style = 0;
};

/// What a point label carries besides its text and position; copied unchanged.
struct LabelAttributes {
    std::uint64_t id = 0;
    /// Index into the marker icon table.
    std::uint16_t icon = 0;
    /// Higher priorities are placed first.
    std::int16_t priority = 0;
    friend bool operator==(const LabelAttributes&, const LabelAttributes&) = default;
};

/// A labelled point (a marker).
struct LabelFeature {
    std::optional<std::string> text;
    CentimetrePoint position{};
    LabelAttributes attributes{};
};

/// A small shared shape placed at a point.
struct StampFeature {
    CentimetrePoint position{};
    /// Index into the style set's stamp shapes.
    std::uint16_t shape = 0;
    std::uint16_t style = 0;
    /// Units of 1/65536 of a turn.
    std::uint16_t rotation = 0;
    /// Units of 1/256.
    std::uint16_t scale = 256;
};

/// The features of one chunk at one level of detail.
struct ChunkLod {
    std::vector<PolygonFeature> polygons;
    std::vector<LineFeature> lines;
    std::vector<LabelFeature> labels;
    std::vector<StampFeature> stamps;
};

/// The features of one chunk; `lods[0]` is the most detailed.
struct ChunkData {
    std::vector<ChunkLod> lods;
};

/// What `VectorSource::chunk` answers: the chunk's data, nothing (no data there), or an error.
using ChunkResult = quillon::Expected<std::optional<ChunkData>, RenderError>;

/// The data a vector map is drawn from.
class VectorSource {
public:
    virtual ~VectorSource() = default;
    /// The mapped area in world metres: min x, min y, max x, max y.
    virtual std::array<double, 4> bounds() const = 0;
    /// Edge length of the square chunks in metres.
    virtual double chunk_size() const = 0;
    /// The features of chunk (x, y) for every level of detail; callable from any thread.
    virtual ChunkResult chunk(std::int32_t x, std::int32_t y) const = 0;
};

}  // namespace quillon_render::vector

template <>
struct std::hash<quillon_render::vector::ChunkKey> {
    std::size_t operator()(const quillon_render::vector::ChunkKey& key) const noexcept {
        const std::uint64_t packed = (std::uint64_t(std::uint32_t(key.id.x)) << 32) | std::uint32_t(key.id.y);
        return static_cast<std::size_t>(quillon::mix_bits(packed ^ (std::uint64_t(key.lod) * quillon::GOLDEN_GAMMA)));
    }
};

template <>
struct fmt::formatter<quillon_render::vector::ChunkKey> : fmt::formatter<std::string> {
    auto format(const quillon_render::vector::ChunkKey& key, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(quillon_render::vector::debug_string(key), ctx);
    }
};
