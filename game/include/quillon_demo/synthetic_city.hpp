#pragma once
// The synthetic city: a procedurally generated city of square 1 km chunks that the vector
// map asks for one at a time.
//
// Nothing is stored: every polygon, line, label and stamp is a pure function of the
// configuration and the chunk coordinates, computed with fixed 64-bit hashes and
// single-precision arithmetic in a fixed order, so the same seed gives the same city bit
// for bit on every build, chunks can be generated in any order and from any thread, and a
// chunk the map drops from its cache is rebuilt identically.
//
//     auto city = std::make_shared<const SyntheticCity>(10000.0, 7, 5, 20, PropsMode::Stamps, true);
//     auto chunk = city->generate_synthetic_chunk(3, 4);   // none outside the map
//
// Chunk coordinates are whole centimetres relative to the chunk's minimum corner (0 to
// 100,000 per axis). A chunk holds 10 × 10 blocks of 100 m with 8 m of street space on
// each side of a block's built interior; streets run along the block edges, every fifth
// one an avenue. Each chunk has four levels of detail, 0 the most detailed.

#include "quillon_demo/options.hpp"

#include <quillon_render/vector/source.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_demo::synthetic {

/// A point in centimetres relative to the chunk's minimum corner.
using Point = std::array<std::int32_t, 2>;

/// A filled polygon: ring 0 is the outline, further rings are holes.
struct VectorPolygon {
    std::vector<std::vector<Point>> rings;
    std::uint64_t id = 0;
    /// Metres; 0 is flat.
    float height = 0.0f;
    std::uint16_t style = 0;
    friend bool operator==(const VectorPolygon&, const VectorPolygon&) = default;
};

/// A street: a polyline, with the name drawn along it when labels are on.
struct VectorLine {
    std::vector<Point> points;
    std::optional<std::string> label;
    std::uint64_t id = 0;
    /// Metres.
    float width = 0.0f;
    std::uint16_t style = 0;
    friend bool operator==(const VectorLine&, const VectorLine&) = default;
};

/// A named point: a park or a lake.
struct VectorLabel {
    std::string text;
    Point position{};
    std::uint64_t id = 0;
    /// `LABEL_PARK` or `LABEL_LAKE`; also the marker icon's index.
    std::uint16_t kind = 0;
    std::int16_t priority = 0;
    friend bool operator==(const VectorLabel&, const VectorLabel&) = default;
};

/// One instance of a registered stamp shape (a tree).
struct VectorStamp {
    Point position{};
    std::uint64_t id = 0;
    std::uint16_t shape = 0;
    std::uint16_t style = 0;
    /// A full turn is 65536.
    std::uint16_t rotation = 0;
    /// 256 is 1.0.
    std::uint16_t scale = 256;
    friend bool operator==(const VectorStamp&, const VectorStamp&) = default;
};

/// What one level of detail of a chunk holds.
struct VectorLayer {
    std::vector<VectorPolygon> polygons;
    std::vector<VectorLine> lines;
    std::vector<VectorLabel> labels;
    std::vector<VectorStamp> stamps;
    friend bool operator==(const VectorLayer&, const VectorLayer&) = default;
};

/// Number of levels of detail of every chunk.
inline constexpr std::size_t LAYER_COUNT = 4;

/// One generated chunk.
struct VectorChunk {
    /// Index 0 the most detailed level, index 3 the coarsest.
    std::array<VectorLayer, LAYER_COUNT> layers;
    /// Min x, min y, max x, max y in world metres.
    std::array<double, 4> bounds{};
    friend bool operator==(const VectorChunk&, const VectorChunk&) = default;
};

/// Style indices of the generated features (the city scene registers the styles).
inline constexpr std::uint16_t STYLE_GROUND = 0;
inline constexpr std::uint16_t STYLE_BUILT_UP = 1;
inline constexpr std::uint16_t STYLE_PARK = 2;
inline constexpr std::uint16_t STYLE_WATER = 3;
inline constexpr std::uint16_t STYLE_BUILDING = 4;
inline constexpr std::uint16_t STYLE_STREET = 5;
inline constexpr std::uint16_t STYLE_AVENUE = 6;
inline constexpr std::uint16_t STYLE_TREE = 7;
/// Number of styles the generator uses.
inline constexpr std::size_t STYLE_COUNT = 8;

/// Label kinds.
inline constexpr std::uint16_t LABEL_PARK = 0;
inline constexpr std::uint16_t LABEL_LAKE = 1;

/// A form of the generated names: the English word the generator writes before the number
/// ("Avenue 10", "Lake 3/4"), and the message that translates the name, its number passed
/// as `$number`.
struct NameForm {
    std::string_view word;
    std::string_view message;
};
inline constexpr std::size_t NAME_STREET = 0;
inline constexpr std::size_t NAME_AVENUE = 1;
inline constexpr std::size_t NAME_LAKE = 2;
inline constexpr std::size_t NAME_PARK = 3;
inline constexpr std::array<NameForm, 4> NAME_FORMS = {{
    {"Street", "core:city-street"},
    {"Avenue", "core:city-avenue"},
    {"Lake", "core:city-lake"},
    {"Park", "core:city-park"},
}};

/// A generated name taken apart: its form and its number.
struct GeneratedName {
    const NameForm* form = nullptr;
    std::string_view number;
};

/// The form and number of a name the generator writes (a form's word, one space, a
/// non-empty number); none for any other text.
std::optional<GeneratedName> parse_generated_name(std::string_view name);

/// Edge length of a chunk in metres.
inline constexpr double CHUNK_METRES = 1000.0;

/// The tree silhouette in metres around the tree's position: the ring of polygon trees
/// and the stamp shape of stamp trees.
inline constexpr std::array<std::array<float, 2>, 10> TREE_SILHOUETTE = {{
    {0.0f, 3.8f},
    {2.3f, 2.9f},
    {3.4f, 1.0f},
    {2.9f, -1.2f},
    {1.4f, -2.8f},
    {-0.4f, -3.4f},
    {-2.1f, -2.6f},
    {-3.4f, -0.7f},
    {-3.0f, 1.6f},
    {-1.5f, 3.3f},
}};

/// The hash every random choice of the city derives from.
std::uint64_t city_hash(std::uint64_t seed, std::int32_t x, std::int32_t y, std::uint64_t salt);

/// The generator's configuration, and the vector source that answers the map's chunk
/// requests. Immutable once shared; safe to call from several threads at once.
struct SyntheticCity final : quillon_render::vector::VectorSource {
    /// Edge length of the square map in metres, centred on the world origin.
    double map_size = 10000.0;
    /// Seed of every hash.
    std::uint64_t seed = 7;
    /// Building lots per block side; 0 counts as 1.
    std::uint32_t lots_per_side = 5;
    /// Tree props per block and level of detail.
    std::uint32_t trees_per_block = 20;
    /// Trees as nothing, as polygons or as stamps of shape 0.
    PropsMode props = PropsMode::NotGiven;
    /// Whether avenue, lake and park names are produced.
    bool labels = true;

    SyntheticCity() = default;
    SyntheticCity(double map_size, std::uint64_t seed, std::uint32_t lots_per_side, std::uint32_t trees_per_block,
                  PropsMode props, bool labels)
        : map_size(map_size),
          seed(seed),
          lots_per_side(lots_per_side),
          trees_per_block(trees_per_block),
          props(props),
          labels(labels) {}

    /// ceil(`map_size` / 1000) as an i32 (saturating; NaN gives 0).
    std::int32_t chunks_per_side() const;

    /// (−h, −h, h, h) with h = `chunks_per_side` × 500 metres.
    std::array<double, 4> bounds() const override;
    /// 1000 metres.
    double chunk_size() const override;
    /// The generated chunk in the vector map's own records (ids of polygons and stamps
    /// are not kept there).
    quillon_render::vector::ChunkResult chunk(std::int32_t x, std::int32_t y) const override;

    /// Chunk (cx, cy), or none unless both lie in 0 … `chunks_per_side` − 1.
    std::optional<VectorChunk> generate_synthetic_chunk(std::int32_t cx, std::int32_t cy) const;
};

/// Moves a generated chunk into the vector map's chunk records: a label's kind becomes
/// its icon, line labels become line names.
quillon_render::vector::ChunkData to_chunk_data(VectorChunk chunk);

}  // namespace quillon_demo::synthetic
