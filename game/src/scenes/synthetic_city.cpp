/*
 * Generates a city map from a seed, chunk by chunk, keeping nothing between calls. Random choices
 * come from city_hash over the seed, a block's city-wide position and a salt, so a chunk comes out
 * the same whatever was generated before it. generate_synthetic_chunk lays the ground and the
 * streets, then fills block after block, writing into several levels of detail with level 0 the
 * finest. to_chunk_data turns the result into the renderer's form. Positions inside a chunk are
 * centimetres from its corner; chunk bounds are metres around the city's centre.
 */
#include "quillon_demo/synthetic_city.hpp"

#include <quillon_base/hash_mix.hpp>
#include <quillon_base/math.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quillon_demo::synthetic {

namespace {

/// 2^-24: the weight of the lowest of the 24 fraction bits.
constexpr float FRAC24_UNIT = 1.0f / 16777216.0f;

// These three must agree: 10 blocks of 10000 cm make up the 100000 cm of a chunk.
constexpr std::int32_t CHUNK_CM = 100000;
constexpr std::int32_t BLOCK_CM = 10000;
constexpr std::int32_t BLOCKS_PER_CHUNK = 10;
/// The built interior of a block lies between these offsets from the block's corner.
constexpr std::int32_t INTERIOR_MIN = 800;
// With 800 cm kept free on each side of a block, neighbouring interiors lie 1600 cm apart, with
// the street running down the middle.
constexpr std::int32_t INTERIOR_MAX = 9200;
constexpr std::int32_t INTERIOR_CM = INTERIOR_MAX - INTERIOR_MIN;
/// Footprints narrower or shallower than this are dropped.
constexpr std::int32_t MIN_FOOTPRINT = 300;
/// The smallest inset a lot gets (1.5 m): below MIN_FOOTPRINT + 2 × MIN_INSET no lot can
/// hold a building.
constexpr std::int32_t MIN_INSET = 150;
/// Courtyards need a footprint wider and deeper than this.
constexpr std::int32_t COURTYARD_MIN = 1400;

/// The top 24 bits as a fraction in [0, 1), exact in single precision.
float frac24(std::uint64_t v) { return static_cast<float>(v >> 40) * FRAC24_UNIT; }

// Mixes the value again before taking the bits, which gives a second draw from a hash whose own
// top bits are already used.
float frac24m(std::uint64_t v) { return frac24(quillon::splitmix64(v)); }

/// Truncates toward zero, saturating at the i32 range; NaN gives 0.
std::int32_t truncate_i32(float value) {
    if (std::isnan(value)) return 0;
    // 2^31 is exact in single precision and 2^31 - 1 is not, so the test is against 2^31. Casting
    // anything from there up would be undefined.
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

/// Truncates toward zero, saturating at the u16 range; NaN gives 0.
std::uint16_t truncate_u16(float value) {
    if (std::isnan(value) || value <= 0.0f) return 0;
    if (value >= 65535.0f) return 65535;
    return static_cast<std::uint16_t>(value);
}

// Four corners in order round the rectangle; the first is not repeated to close the ring.
std::vector<Point> rectangle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// gx fills the upper 32 bits and gy the lower: block 2/3 gives 2 * 2^32 + 3 = 8589934595. The cast
// through 32 bits stops a negative gy from spreading its sign over gx.
std::uint64_t block_id(std::int32_t gx, std::int32_t gy) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(gx)) << 32) | static_cast<std::uint32_t>(gy);
}

void push_street(VectorChunk& chunk, std::vector<Point> points, std::int32_t index, std::uint64_t id, bool vertical,
                 bool labels) {
    // Every fifth line is an avenue, counting from 0: index 10 is one, index 12 a plain street.
    const bool avenue = index % 5 == 0;
    VectorLine line{
        .points = std::move(points),
        .label = std::nullopt,
        .id = id,
        .width = avenue ? 14.0f : 7.0f,
        .style = avenue ? STYLE_AVENUE : STYLE_STREET,
    };
    if (labels && avenue)
        line.label = fmt::format("{} {}", NAME_FORMS[vertical ? NAME_AVENUE : NAME_STREET].word, index);
    // Plain streets exist at the two detailed levels only, avenues at all four.
    const std::size_t levels = avenue ? LAYER_COUNT : 2;
    // Copies the line to all but the last of its levels, and the last one takes the original by
    // move.
    for (std::size_t level = 0; level + 1 < levels; ++level) chunk.layers[level].lines.push_back(line);
    chunk.layers[levels - 1].lines.push_back(std::move(line));
}

// One block's place, both in the city and in its chunk. Block 3 of chunk 2 along x has gx 23, x0
// 30800 and x1 39200.
struct Block {
    // City-wide block numbers. They feed the hashes, ids and label texts, so they must not restart
    // in each chunk.
    std::int32_t gx = 0;
    std::int32_t gy = 0;
    // The built interior in centimetres from the chunk's corner, not the block's full square.
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    /// Offset of the block's centre row from the chunk's corner.
    std::int32_t centre_y = 0;
};

/// A lake or a park: the same rectangle at every level, and its name at the three detailed ones.
void push_open_area(const SyntheticCity& city, VectorChunk& chunk, const Block& block, std::uint16_t style,
                    std::uint16_t kind, std::string_view name) {
    const std::uint64_t id = block_id(block.gx, block.gy);
    for (VectorLayer& layer : chunk.layers) {
        layer.polygons.push_back(VectorPolygon{
            .rings = {rectangle(block.x0, block.y0, block.x1, block.y1)},
            .id = id,
            .height = 0.0f,
            .style = style,
        });
    }
    if (!city.labels) return;
    // Salt 3 keeps this draw apart from the one that chose the block's kind. The priority ends up
    // between 0 and 99.
    const float priority = frac24(city_hash(city.seed, block.gx, block.gy, 3)) * 100.0f;
    const VectorLabel label{
        .text = fmt::format("{} {}/{}", name, block.gx, block.gy),
        .position = {(block.x0 + block.x1) >> 1, block.centre_y},
        .id = id,
        .kind = kind,
        .priority = static_cast<std::int16_t>(std::clamp(truncate_i32(priority), -32768, 32767)),
    };
    for (std::size_t level = 0; level < 3; ++level) chunk.layers[level].labels.push_back(label);
}

// Level 0 gets single buildings, level 1 one raised block and level 2 a flat built-up area. The
// coarsest level gets nothing from here.
void push_buildings(const SyntheticCity& city, VectorChunk& chunk, const Block& block) {
    // A count of 0 is treated as 1, which also keeps the division below from dividing by zero.
    const std::uint32_t lots = std::max(city.lots_per_side, 1u);
    const std::int32_t lot = static_cast<std::int32_t>(static_cast<std::uint32_t>(INTERIOR_CM) / lots);
    // A lot this small never holds a building, whatever its hash says; skipping the lots
    // changes nothing in the output and keeps huge lot counts from looping for nothing.
    if (lot - 2 * MIN_INSET >= MIN_FOOTPRINT) {
        std::vector<VectorPolygon>& detailed = chunk.layers[0].polygons;
        for (std::uint32_t i = 0; i < lots; ++i) {
            const std::int32_t ly0 = block.y0 + static_cast<std::int32_t>(i) * lot;
            const std::int32_t ly1 = block.y0 + static_cast<std::int32_t>(i + 1) * lot;
            for (std::uint32_t j = 0; j < lots; ++j) {
                // Row by row number of the lot, used with an offset of 100 as the hash salt. At
                // most 14 lots a side pass the size check above, so these salts run from 100 to
                // 295, clear of 1 and 3 and of the trees' 10000 and up.
                const std::uint64_t n = std::uint64_t(i) * lots + j;
                const std::int32_t lx = block.x0 + static_cast<std::int32_t>(j) * lot;
                const std::uint64_t h = city_hash(city.seed, block.gx, block.gy, n + 100);
                // Leaves about 8 lots in 100 empty.
                if (frac24(h) < 0.08f) continue;
                // Between 1.5 m and just under 4 m. A draw of 0.5 gives (1.25 + 1.5) * 100 = 275
                // cm, so a 2800 cm lot holds a building 2250 cm wide.
                const std::int32_t inset = truncate_i32((frac24m(h) * 2.5f + 1.5f) * 100.0f);
                const std::int32_t fx0 = lx + inset;
                const std::int32_t fy0 = ly0 + inset;
                const std::int32_t fx1 = lx + lot - inset;
                const std::int32_t fy1 = ly1 - inset;
                const std::int32_t width = fx1 - fx0;
                const std::int32_t depth = fy1 - fy0;
                // Still needed after the check on the lot size, which assumed the smallest inset:
                // a 600 cm lot with an inset of 200 leaves only 200 cm.
                if (width < MIN_FOOTPRINT || depth < MIN_FOOTPRINT) continue;
                VectorPolygon building{
                    .rings = {rectangle(fx0, fy0, fx1, fy1)},
                    .id = h,
                    .height = 0.0f,
                    .style = STYLE_BUILDING,
                };
                // The XOR with 5 here, and with 9 for the height, gives each property its own draw
                // from the same lot hash.
                if (width > COURTYARD_MIN && depth > COURTYARD_MIN && frac24m(h ^ 5) < 0.25f) {
                    // A quarter of the shorter side, so the inner ring stays inside the outer one.
                    // For 2250 by 2250 it is 562, leaving a courtyard of 1126 by 1126.
                    const std::int32_t d = std::min(width, depth) >> 2;
                    building.rings.push_back(rectangle(fx0 + d, fy0 + d, fx1 - d, fy1 - d));
                }
                // Between 6 and 40.
                building.height = frac24m(h ^ 9) * 34.0f + 6.0f;
                detailed.push_back(std::move(building));
            }
        }
    }
    const std::uint64_t id = block_id(block.gx, block.gy);
    // Added even when the lots are too small for buildings, so the coarser levels do not depend on
    // the lot count.
    chunk.layers[1].polygons.push_back(VectorPolygon{
        .rings = {rectangle(block.x0, block.y0, block.x1, block.y1)},
        .id = id,
        .height = 18.0f,
        .style = STYLE_BUILDING,
    });
    chunk.layers[2].polygons.push_back(VectorPolygon{
        .rings = {rectangle(block.x0, block.y0, block.x1, block.y1)},
        .id = id,
        .height = 0.0f,
        .style = STYLE_BUILT_UP,
    });
}

// Scatters trees over the block's interior without checking for buildings or other trees.
// Position, size and rotation are worked out the same way for both forms, so stamps and polygons
// describe the same trees.
void push_trees(const SyntheticCity& city, VectorChunk& chunk, const Block& block) {
    const bool stamps = city.props == PropsMode::Stamps;
    for (std::uint32_t v = 0; v < city.trees_per_block; ++v) {
        const std::uint64_t w = city_hash(city.seed, block.gx, block.gy, 10000 + std::uint64_t(v));
        // A second hash derived from the first: w gives the position, a the size and rotation.
        const std::uint64_t a = quillon::mix_rounds((w ^ 0x5EED) + quillon::GOLDEN_GAMMA);
        // 8400 is INTERIOR_CM written as a float, and the two must stay equal for trees to keep
        // within the interior.
        const std::int32_t x = block.x0 + truncate_i32(frac24(w) * 8400.0f);
        const std::int32_t y = block.y0 + truncate_i32(frac24m(w) * 8400.0f);
        const float factor = static_cast<float>(a >> 40) * FRAC24_UNIT * 0.8f + 0.7f;
        // Fixed point with 256 standing for 1.0. The factor runs from 0.7 to 1.5, so the scale
        // starts at 179 and stays below 384.
        const std::uint16_t scale = truncate_u16(factor * 256.0f);
        // The shift by 47 leaves 17 bits, of which the cast keeps the lower 16. A full turn is
        // therefore 65536 steps.
        const auto rotation = static_cast<std::uint16_t>((a >> 47) ^ ((a & 0xFFFFFFFFull) >> 16));
        const std::uint64_t id = w ^ (std::uint64_t(v) << 32);
        if (stamps) {
            const VectorStamp stamp{
                .position = {x, y},
                .id = id,
                .shape = 0,
                .style = STYLE_TREE,
                .rotation = rotation,
                .scale = scale,
            };
            for (std::size_t level = 0; level < 3; ++level) chunk.layers[level].stamps.push_back(stamp);
            continue;
        }
        // The factor is 2 pi / 65536, so 16384 steps come to about 1.5708, a quarter turn.
        const float angle = static_cast<float>(rotation) * 9.58738e-5f;
        // 1/256, which undoes the fixed point of the scale.
        const float s = static_cast<float>(scale) * 0.00390625f;
        const float cos = quillon::math::cos(angle);
        const float sin = quillon::math::sin(angle);
        std::vector<Point> ring;
        ring.reserve(TREE_SILHOUETTE.size());
        for (const auto& [tx, ty] : TREE_SILHOUETTE) {
            // Rotates the silhouette point, scales it and converts it to centimetres before adding
            // the tree's position.
            ring.push_back({x + truncate_i32((cos * tx - sin * ty) * s * 100.0f),
                            y + truncate_i32((ty * cos + tx * sin) * s * 100.0f)});
        }
        VectorPolygon tree{.rings = {std::move(ring)}, .id = id, .height = 0.0f, .style = STYLE_TREE};
        chunk.layers[0].polygons.push_back(tree);
        chunk.layers[1].polygons.push_back(tree);
        chunk.layers[2].polygons.push_back(std::move(tree));
    }
}

}  // namespace

// Mixes salt and y first, then x, then the seed, with a splitmix64 round after each, so swapping x
// and y gives another value. Salts should stay below 2^20, where the bits of y begin: salt 2^20 at
// y 0 would hash like salt 0 at y 1.
std::uint64_t city_hash(std::uint64_t seed, std::int32_t x, std::int32_t y, std::uint64_t salt) {
    const std::uint64_t a = (static_cast<std::uint64_t>(static_cast<std::int64_t>(y)) << 20) ^ salt;
    const std::uint64_t b = static_cast<std::uint64_t>(static_cast<std::int64_t>(x)) ^ quillon::splitmix64(a);
    const std::uint64_t c = seed ^ quillon::splitmix64(b);
    return quillon::splitmix64(c);
}

// Rounds up, so a map 2.5 chunks wide has 3 chunks a side. NaN gives 0 and a negative size nothing
// above 0, and in both cases the generator rejects all chunk coordinates.
std::int32_t SyntheticCity::chunks_per_side() const {
    const double chunks = std::ceil(map_size / CHUNK_METRES);
    if (std::isnan(chunks)) return 0;
    if (chunks >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (chunks <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(chunks);
}

// The square is centred on the origin: 3 chunks a side reach 1.5 chunk lengths each way. It covers
// whole chunks, so it can be larger than map_size.
std::array<double, 4> SyntheticCity::bounds() const {
    const double h = static_cast<double>(chunks_per_side()) * CHUNK_METRES * 0.5;
    return {-h, -h, h, h};
}

double SyntheticCity::chunk_size() const { return CHUNK_METRES; }

quillon_render::vector::ChunkResult SyntheticCity::chunk(std::int32_t x, std::int32_t y) const {
    std::optional<VectorChunk> generated = generate_synthetic_chunk(x, y);
    // Coordinates outside the city yield an empty optional as an ordinary result, not an error.
    if (!generated) return std::optional<quillon_render::vector::ChunkData>{};
    return std::optional<quillon_render::vector::ChunkData>{to_chunk_data(std::move(*generated))};
}

std::optional<VectorChunk> SyntheticCity::generate_synthetic_chunk(std::int32_t cx, std::int32_t cy) const {
    const std::int32_t side = chunks_per_side();
    if (cx < 0 || cy < 0 || cx >= side || cy >= side) return std::nullopt;

    VectorChunk chunk;
    const double h = static_cast<double>(side) * CHUNK_METRES * 0.5;
    // Uses the same half extent as bounds(), so chunk 0 begins exactly at the city's lower edge.
    const double min_x = static_cast<double>(cx) * CHUNK_METRES - h;
    const double min_y = static_cast<double>(cy) * CHUNK_METRES - h;
    chunk.bounds = {min_x, min_y, min_x + CHUNK_METRES, min_y + CHUNK_METRES};

    // Ground goes in first and so comes before all other polygons in each layer's list.
    for (VectorLayer& layer : chunk.layers) {
        layer.polygons.push_back(VectorPolygon{
            .rings = {rectangle(0, 0, CHUNK_CM, CHUNK_CM)},
            .id = 0,
            .height = 0.0f,
            .style = STYLE_GROUND,
        });
    }

    // The streets on the chunk's low-x and low-y edges and inside it; those on the high
    // edges belong to the neighbouring chunks.
    for (std::int32_t g = 0; g < BLOCKS_PER_CHUNK; ++g) {
        const std::int32_t at = g * BLOCK_CM;
        const std::int32_t column = cx * BLOCKS_PER_CHUNK + g;
        // Vertical streets get odd ids and horizontal ones even: column 7 is 15 and row 7 is 14.
        // The number is city-wide, so the pieces of one street share an id across chunks.
        push_street(chunk, {{at, 0}, {at, CHUNK_CM}}, column, std::uint64_t(column) * 2 + 1, true, labels);
        const std::int32_t row = cy * BLOCKS_PER_CHUNK + g;
        push_street(chunk, {{0, at}, {CHUNK_CM, at}}, row, std::uint64_t(row) * 2, false, labels);
    }

    for (std::int32_t by = 0; by < BLOCKS_PER_CHUNK; ++by) {
        for (std::int32_t bx = 0; bx < BLOCKS_PER_CHUNK; ++bx) {
            const Block block{
                .gx = cx * BLOCKS_PER_CHUNK + bx,
                .gy = cy * BLOCKS_PER_CHUNK + by,
                .x0 = bx * BLOCK_CM + INTERIOR_MIN,
                .y0 = by * BLOCK_CM + INTERIOR_MIN,
                .x1 = bx * BLOCK_CM + INTERIOR_MAX,
                .y1 = by * BLOCK_CM + INTERIOR_MAX,
                .centre_y = by * BLOCK_CM + BLOCK_CM / 2,
            };
            // One draw decides the block's kind: below 0.05 a lake, below 0.17 a park, below 0.9
            // buildings, and the rest stays open ground with at most trees on it.
            const float u = frac24(city_hash(seed, block.gx, block.gy, 1));
            if (u < 0.05f) {
                push_open_area(*this, chunk, block, STYLE_WATER, LABEL_LAKE, NAME_FORMS[NAME_LAKE].word);
                continue;  // lakes have no trees
            }
            if (u < 0.17f) {
                push_open_area(*this, chunk, block, STYLE_PARK, LABEL_PARK, NAME_FORMS[NAME_PARK].word);
            } else if (u < 0.9f) {
                push_buildings(*this, chunk, block);
            }
            // Reached by parks, built blocks and open ground alike; NotGiven turns trees off
            // altogether.
            if (props != PropsMode::NotGiven) push_trees(*this, chunk, block);
        }
    }
    return chunk;
}

// Takes the chunk by value so that its points, rings and texts can be moved instead of copied.
// Layers keep their order as levels of detail. The bounds and the ids of polygons and stamps are
// not carried over, while lines and labels keep their ids.
quillon_render::vector::ChunkData to_chunk_data(VectorChunk chunk) {
    namespace v = quillon_render::vector;
    v::ChunkData data;
    data.lods.reserve(LAYER_COUNT);
    for (VectorLayer& layer : chunk.layers) {
        v::ChunkLod& lod = data.lods.emplace_back();
        lod.polygons.reserve(layer.polygons.size());
        for (VectorPolygon& polygon : layer.polygons) {
            lod.polygons.push_back(
                v::PolygonFeature{.rings = std::move(polygon.rings), .height = polygon.height, .style = polygon.style});
        }
        lod.lines.reserve(layer.lines.size());
        for (VectorLine& line : layer.lines) {
            lod.lines.push_back(v::LineFeature{
                .points = std::move(line.points),
                .name = std::move(line.label),
                .id = line.id,
                .width = line.width,
                .style = line.style,
            });
        }
        lod.labels.reserve(layer.labels.size());
        for (VectorLabel& label : layer.labels) {
            lod.labels.push_back(v::LabelFeature{
                .text = std::move(label.text),
                .position = label.position,
                .attributes = {.id = label.id, .icon = label.kind, .priority = label.priority},
            });
        }
        lod.stamps.reserve(layer.stamps.size());
        for (const VectorStamp& stamp : layer.stamps) {
            lod.stamps.push_back(v::StampFeature{
                .position = stamp.position,
                .shape = stamp.shape,
                .style = stamp.style,
                .rotation = stamp.rotation,
                .scale = stamp.scale,
            });
        }
    }
    return data;
}

// Splits a label made by push_street or push_open_area back into its word and number; a lake's
// label ends in "12/7" for block 12/7. The number is a view into the name, so the name's text must
// outlive the result, and it is not checked for digits.
std::optional<GeneratedName> parse_generated_name(std::string_view name) {
    for (const NameForm& form : NAME_FORMS) {
        // Needs the word, a space and at least one more character: for a word of 4 letters the
        // name must have 6 or more, and the number starts at index 5.
        if (name.size() > form.word.size() + 1 && name.starts_with(form.word) && name[form.word.size()] == ' ') {
            return GeneratedName{.form = &form, .number = name.substr(form.word.size() + 1)};
        }
    }
    return std::nullopt;
}

}  // namespace quillon_demo::synthetic
