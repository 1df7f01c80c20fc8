/*
 * Exercises a generator that turns a seed and a few settings into map chunks of four detail
 * levels, and the source interface that hands the same chunks out as records. Each test builds its
 * own city through one helper, asks it for chunks by grid index and checks sizes, geometry, names,
 * ids and styles, so no test depends on another. Values that can be worked out are written in the
 * tests. Whole chunks are compared with kept digests, which react to a change in a field, a list
 * order or a float bit.
 */
#include "quillon_demo/synthetic_city.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace quillon_demo::synthetic;
using quillon_demo::PropsMode;

// The defaults are part of the expected results: the kept digests, stamp counts and footprints
// were taken with seed 7 and 5 lots per side, so changing a default here breaks them.
SyntheticCity city(PropsMode props = PropsMode::Stamps, bool labels = true, std::uint64_t seed = 7,
                   std::uint32_t lots = 5) {
    // A 10000 m side gives ten chunks each way. The fixed 20 appears again in PropsModes as the
    // number of trees in each block that has no lake.
    return SyntheticCity(10000.0, seed, lots, 20, props, labels);
}

/// A 64-bit digest of every field of a chunk, in list order: each value is folded in as
/// h = (h XOR value) × 0x100000001B3, floats by their bits, texts byte by byte after their
/// length, optional texts after a presence flag.
class Digest {
public:
    // Unsigned multiplication wraps modulo 2^64, which is well defined. Since each step multiplies
    // the running value after the XOR, the result depends on the order of the values as well as on
    // the values themselves.
    void add(std::uint64_t value) { h_ = (h_ ^ value) * 0x100000001B3ull; }
    // Folding in the bits instead of a converted number makes the digest notice even a change in
    // the last binary place, and tells 0.0 from -0.0.
    void add_f32(float value) { add(std::bit_cast<std::uint32_t>(value)); }
    void add_point(const Point& p) {
        // Going through the 32-bit unsigned type first keeps a negative coordinate from being
        // sign-extended to 64 bits: -1 is folded in as 4294967295. An outside computation of the
        // digest has to do the same.
        add(static_cast<std::uint32_t>(p[0]));
        add(static_cast<std::uint32_t>(p[1]));
    }
    void add_text(const std::string& text) {
        // The length goes first so that neighbouring texts can't run together: "ab" followed by
        // "c" and "a" followed by "bc" have the same bytes but different digests.
        add(text.size());
        // Reading the bytes as unsigned gives the same digest whether plain char is signed or not;
        // a signed byte above 127 would widen to a huge 64-bit value.
        for (unsigned char c : text) add(c);
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xCBF29CE484222325ull;
};

// The sequence of calls below is as much a part of the kept digests as the data. Adding, dropping
// or reordering a field means computing every expected digest again. Each list is preceded by its
// size, so an element that moves from the end of one list to the start of the next still changes
// the result.
std::uint64_t digest(const VectorChunk& chunk) {
    Digest d;
    for (double bound : chunk.bounds) d.add(std::bit_cast<std::uint64_t>(bound));
    for (const VectorLayer& layer : chunk.layers) {
        d.add(layer.polygons.size());
        for (const VectorPolygon& polygon : layer.polygons) {
            d.add(polygon.id);
            d.add_f32(polygon.height);
            d.add(polygon.style);
            d.add(polygon.rings.size());
            for (const auto& ring : polygon.rings) {
                d.add(ring.size());
                for (const Point& p : ring) d.add_point(p);
            }
        }
        d.add(layer.lines.size());
        for (const VectorLine& line : layer.lines) {
            d.add(line.id);
            d.add_f32(line.width);
            d.add(line.style);
            // The flag separates a line without a name from one with an empty name: the first
            // folds in 0, the second 1 and then a length of 0.
            d.add(line.label.has_value());
            if (line.label) d.add_text(*line.label);
            d.add(line.points.size());
            for (const Point& p : line.points) d.add_point(p);
        }
        d.add(layer.labels.size());
        for (const VectorLabel& label : layer.labels) {
            d.add_text(label.text);
            d.add_point(label.position);
            d.add(label.id);
            d.add(label.kind);
            // The priority is cut to 16 bits before it widens, so a negative one enters as its
            // two's complement pattern: -1 becomes 65535, not a 64-bit value of all ones.
            d.add(static_cast<std::uint16_t>(label.priority));
        }
        d.add(layer.stamps.size());
        for (const VectorStamp& stamp : layer.stamps) {
            d.add_point(stamp.position);
            d.add(stamp.id);
            d.add(stamp.shape);
            d.add(stamp.style);
            d.add(stamp.rotation);
            d.add(stamp.scale);
        }
    }
    return d.value();
}

// Adds the comparison result, which counts as 0 or 1, for each polygon. PropsModes uses it to
// count trees drawn as polygons.
std::size_t count_style(const VectorLayer& layer, std::uint16_t style) {
    std::size_t n = 0;
    for (const VectorPolygon& polygon : layer.polygons) n += polygon.style == style;
    return n;
}

TEST(SyntheticCity, HashValues) {
    // Expected values from an independent transcription of the hash in Python (wrapping
    // 64-bit arithmetic), computed once and kept.
    struct Case {
        std::uint64_t seed;
        std::int32_t x;
        std::int32_t y;
        std::uint64_t salt;
        std::uint64_t hash;
    };
    // The rows cover all zeros, an everyday input, negative coordinates, and the limits of both
    // integer widths at once, where a wrong sign extension or a lost carry would show.
    const Case cases[] = {
        {0, 0, 0, 0, 0x238275BC38FCBE91ull},
        {7, 12, 40, 1, 0x37597B2F2B54F9DAull},
        {7, -3, -1, 10019, 0xCC3505E5BC01AFB6ull},
        {0xFFFFFFFFFFFFFFFFull, 2147483647, -2147483648, 0xFFFFFFFFFFFFFFFFull, 0x877A0FF8432BA537ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(city_hash(c.seed, c.x, c.y, c.salt), c.hash) << c.seed << " " << c.x << " " << c.y << " " << c.salt;
    }
}

TEST(SyntheticCity, ChunkGridAndBounds) {
    // The grid is centred on the origin, so chunk (cx, cy) starts at -5000 + 1000 × cx and -5000 +
    // 1000 × cy. Chunk (9, 9) therefore spans 4000 to 5000 on both axes.
    const SyntheticCity ten = city();
    EXPECT_EQ(ten.chunks_per_side(), 10);
    EXPECT_EQ(ten.bounds(), (std::array<double, 4>{-5000.0, -5000.0, 5000.0, 5000.0}));
    EXPECT_EQ(ten.chunk_size(), 1000.0);
    // One step past the grid on each side, and one case with both indexes negative.
    for (auto [cx, cy] : {std::pair{10, 0}, {0, -1}, {-1, -1}, {0, 10}}) {
        EXPECT_FALSE(ten.generate_synthetic_chunk(cx, cy).has_value()) << cx << "," << cy;
        // The source interface answers in two layers: the outer value says that the request
        // succeeded, the inner one whether there is a chunk. Asking outside the grid is a success
        // with nothing in it, not an error.
        auto mapped = ten.chunk(cx, cy);
        ASSERT_TRUE(mapped.has_value());
        EXPECT_FALSE(mapped->has_value());
    }
    const auto corner = ten.generate_synthetic_chunk(9, 9);
    ASSERT_TRUE(corner.has_value());
    EXPECT_EQ(corner->bounds, (std::array<double, 4>{4000.0, 4000.0, 5000.0, 5000.0}));

    SyntheticCity small = city();
    // The map size can be changed after construction and the grid follows it. A side of 1500 m is
    // rounded up to two whole chunks, and the bounds cover those chunks, so they reach 1000 each
    // way and not 750.
    small.map_size = 1500.0;
    EXPECT_EQ(small.chunks_per_side(), 2);
    EXPECT_EQ(small.bounds(), (std::array<double, 4>{-1000.0, -1000.0, 1000.0, 1000.0}));
    EXPECT_EQ(small.generate_synthetic_chunk(1, 0)->bounds, (std::array<double, 4>{0.0, -1000.0, 1000.0, 0.0}));
    EXPECT_FALSE(small.generate_synthetic_chunk(2, 0).has_value());

    SyntheticCity broken = city();
    // A NaN size has to give an empty grid, in which even chunk (0, 0) is out of range.
    broken.map_size = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(broken.chunks_per_side(), 0);
    EXPECT_FALSE(broken.generate_synthetic_chunk(0, 0).has_value());
    // 1e300 m would need far more chunks than a 32-bit count can hold, so the count stops at the
    // largest value. A plain conversion of such a double to an integer is undefined behaviour in
    // C++.
    broken.map_size = 1e300;
    EXPECT_EQ(broken.chunks_per_side(), std::numeric_limits<std::int32_t>::max());
}

TEST(SyntheticCity, ExactChunks) {
    // Counts per layer (polygons, lines, labels, stamps) and digests of whole chunks, from
    // an independent Python transcription of the generator (single-precision steps
    // emulated by rounding every operation to binary32) for the modes without trigonometry,
    // and from this implementation for polygon trees; computed once and kept.
    struct Case {
        std::int32_t cx;
        std::int32_t cy;
        PropsMode props;
        bool labels;
        std::array<std::array<std::size_t, 4>, 4> counts;
        std::uint64_t digest;
    };
    // The counts can be cross-checked. In the first row 1920 stamps are 96 blocks with 20 trees
    // each, so 4 of the 100 blocks have none. In the rows with labels, level 3 holds one polygon
    // more than the finer levels hold labels: 18 and 17, 21 and 20, 25 and 24.
    const Case cases[] = {
        {0,
         0,
         PropsMode::Stamps,
         true,
         {{{1694, 20, 17, 1920}, {90, 20, 17, 1920}, {90, 4, 17, 1920}, {18, 4, 0, 0}}},
         0x674DEDD8B0D2561Cull},
        {3,
         7,
         PropsMode::Stamps,
         true,
         {{{1716, 20, 20, 1840}, {95, 20, 20, 1840}, {95, 4, 20, 1840}, {21, 4, 0, 0}}},
         0xABCDC7D228F175F7ull},
        {9,
         9,
         PropsMode::NotGiven,
         false,
         {{{1616, 20, 0, 0}, {87, 20, 0, 0}, {87, 4, 0, 0}, {17, 4, 0, 0}}},
         0xCCB9EEA6FE3FECF0ull},
        {5,
         2,
         PropsMode::Polygons,
         true,
         {{{3266, 20, 24, 0}, {1849, 20, 24, 0}, {1849, 4, 24, 0}, {25, 4, 0, 0}}},
         0x9E38166D62EB97B3ull},
    };
    for (const Case& c : cases) {
        const auto chunk = city(c.props, c.labels).generate_synthetic_chunk(c.cx, c.cy);
        ASSERT_TRUE(chunk.has_value());
        for (std::size_t level = 0; level < LAYER_COUNT; ++level) {
            const VectorLayer& layer = chunk->layers[level];
            const std::array<std::size_t, 4> counts = {layer.polygons.size(), layer.lines.size(), layer.labels.size(),
                                                       layer.stamps.size()};
            // Counts are compared level by level ahead of the digest, because a digest mismatch
            // alone doesn't tell which list changed.
            EXPECT_EQ(counts, c.counts[level]) << c.cx << "," << c.cy << " level " << level;
        }
        // The comparison itself prints both numbers in decimal. The added text shows the computed
        // digest in hexadecimal, the notation of the table above.
        EXPECT_EQ(digest(*chunk), c.digest) << c.cx << "," << c.cy << std::hex << " got 0x" << digest(*chunk);
    }
}

TEST(SyntheticCity, RepeatableAndSeedKeepsStreets) {
    // The two chunks come from two separate city objects, so their equality can't rest on
    // something that one object remembered from an earlier call.
    const auto first = city(PropsMode::Polygons).generate_synthetic_chunk(4, 6);
    const auto again = city(PropsMode::Polygons).generate_synthetic_chunk(4, 6);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);

    // Only the seed differs, 8 in place of 7. The street lines, names and ids included, must come
    // out identical at every level, while the polygons must change.
    const auto reseeded = city(PropsMode::Polygons, true, 8).generate_synthetic_chunk(4, 6);
    ASSERT_TRUE(reseeded.has_value());
    for (std::size_t level = 0; level < LAYER_COUNT; ++level) {
        EXPECT_EQ(first->layers[level].lines, reseeded->layers[level].lines) << level;
    }
    EXPECT_NE(first->layers[0].polygons, reseeded->layers[0].polygons);
    EXPECT_NE(first->layers[2].polygons, reseeded->layers[2].polygons);
}

TEST(SyntheticCity, StreetsAndTheirNames) {
    const auto chunk = city(PropsMode::NotGiven, true).generate_synthetic_chunk(1, 2);
    ASSERT_TRUE(chunk.has_value());
    // Vertical streets 10..19 and horizontal ones 20..29, alternating; avenues every fifth.
    const auto& lines = chunk->layers[0].lines;
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0].points, (std::vector<Point>{{0, 0}, {0, 100000}}));
    // The ids checked here fit twice the street's number, plus one when it is vertical: 2 × 10 + 1
    // = 21, and 2 × 20 = 40 for the horizontal one below. Odd and even keep the two directions
    // apart.
    EXPECT_EQ(lines[0].id, 21u);
    EXPECT_EQ(lines[0].label, "Avenue 10");
    EXPECT_EQ(lines[0].style, STYLE_AVENUE);
    EXPECT_EQ(lines[0].width, 14.0f);
    EXPECT_EQ(lines[1].points, (std::vector<Point>{{0, 0}, {100000, 0}}));
    EXPECT_EQ(lines[1].id, 40u);
    // The word in the name tells the direction, not the width: horizontal number 20 is a multiple
    // of five and thus a wide avenue, yet it is called a street.
    EXPECT_EQ(lines[1].label, "Street 20");
    EXPECT_EQ(lines[2].points, (std::vector<Point>{{10000, 0}, {10000, 100000}}));
    // Vertical street 11 is not a multiple of five, so it is narrow and carries no name even
    // though labels are switched on.
    EXPECT_EQ(lines[2].label, std::nullopt);
    EXPECT_EQ(lines[2].style, STYLE_STREET);
    EXPECT_EQ(lines[2].width, 7.0f);
    EXPECT_EQ(lines[10].label, "Avenue 15");
    EXPECT_EQ(lines[11].label, "Street 25");
    EXPECT_EQ(lines, chunk->layers[1].lines);
    // The two coarser levels keep just the avenues: verticals 10 and 15 and horizontals 20 and 25.
    ASSERT_EQ(chunk->layers[2].lines.size(), 4u);
    EXPECT_EQ(chunk->layers[3].lines, chunk->layers[2].lines);
    for (const VectorLine& line : chunk->layers[2].lines) EXPECT_EQ(line.style, STYLE_AVENUE);

    // Switching labels off has two effects: the label lists are empty and the lines lose their
    // names.
    const auto unnamed = city(PropsMode::NotGiven, false).generate_synthetic_chunk(1, 2);
    ASSERT_TRUE(unnamed.has_value());
    for (const VectorLayer& layer : unnamed->layers) {
        EXPECT_TRUE(layer.labels.empty());
        for (const VectorLine& line : layer.lines) EXPECT_FALSE(line.label.has_value());
    }
}

TEST(SyntheticCity, GeneratedNamesAreTakenApartIntoTheirFormAndNumber) {
    struct Case {
        std::string_view name;
        std::optional<std::size_t> form;
        std::string_view number;
    };
    // A name must begin with a known word, then a space, then something after it. The refused ones
    // lack the space, lack the number, continue the word ("Avenues") or put another word in front.
    // The number stays text, which lets "3/4" and "-1/0" through unchanged.
    const Case cases[] = {
        {"Avenue 10", NAME_AVENUE, "10"}, {"Street 25", NAME_STREET, "25"},    {"Lake 3/4", NAME_LAKE, "3/4"},
        {"Park -1/0", NAME_PARK, "-1/0"}, {"Avenue", std::nullopt, ""},        {"Avenue ", std::nullopt, ""},
        {"Avenues 1", std::nullopt, ""},  {"Main Street 2", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_generated_name(c.name);
        ASSERT_EQ(parsed.has_value(), c.form.has_value()) << c.name;
        if (!parsed) continue;
        // This compares addresses: the parsed form has to point into the shared table itself, not
        // at an equal copy. Reading the expected form is valid here because both sides were just
        // shown to hold a value.
        EXPECT_EQ(parsed->form, &NAME_FORMS[*c.form]) << c.name;
        EXPECT_EQ(parsed->number, c.number) << c.name;
    }
}

TEST(SyntheticCity, PropsModes) {
    for (std::int32_t cx : {0, 6}) {
        const auto none = city(PropsMode::NotGiven).generate_synthetic_chunk(cx, 3);
        const auto stamps = city(PropsMode::Stamps).generate_synthetic_chunk(cx, 3);
        const auto polygons = city(PropsMode::Polygons).generate_synthetic_chunk(cx, 3);
        ASSERT_TRUE(none && stamps && polygons);
        std::size_t lakes = 0;
        for (const VectorPolygon& polygon : none->layers[3].polygons) lakes += polygon.style == STYLE_WATER;
        // A chunk has 10 × 10 blocks. A block with a lake grows no trees and each other block
        // grows 20, so 4 lakes would leave 96 × 20 = 1920. The lakes are counted on the coarsest
        // level, which still draws them.
        const std::size_t trees = (100 - lakes) * 20;
        for (std::size_t level = 0; level < LAYER_COUNT; ++level) {
            EXPECT_EQ(count_style(none->layers[level], STYLE_TREE), 0u);
            EXPECT_TRUE(none->layers[level].stamps.empty());
            EXPECT_EQ(count_style(stamps->layers[level], STYLE_TREE), 0u);
            // Asking for stamps must leave the polygons exactly as they are without props; the
            // trees are purely an addition.
            EXPECT_EQ(stamps->layers[level].polygons, none->layers[level].polygons);
            const std::size_t expected = level < 3 ? trees : 0;
            EXPECT_EQ(stamps->layers[level].stamps.size(), expected) << level;
            EXPECT_EQ(count_style(polygons->layers[level], STYLE_TREE), expected) << level;
            EXPECT_TRUE(polygons->layers[level].stamps.empty());
        }
        // The coarsest level: ground, avenues, lakes and parks only.
        for (const VectorPolygon& polygon : stamps->layers[3].polygons) {
            EXPECT_TRUE(polygon.style == STYLE_GROUND || polygon.style == STYLE_WATER || polygon.style == STYLE_PARK);
        }
        // Polygon trees and stamps share positions and ids, and each tree is the silhouette
        // placed at its stamp's position (within rounding of the rotation).
        const auto& stamp_list = stamps->layers[0].stamps;
        // Walks the stamps in step with the tree polygons while other polygons are skipped. This
        // works only if both modes produce their trees in the same order.
        std::size_t t = 0;
        for (const VectorPolygon& polygon : polygons->layers[0].polygons) {
            if (polygon.style != STYLE_TREE) continue;
            ASSERT_LT(t, stamp_list.size());
            const VectorStamp& stamp = stamp_list[t++];
            EXPECT_EQ(polygon.id, stamp.id);
            ASSERT_EQ(polygon.rings.size(), 1u);
            ASSERT_EQ(polygon.rings[0].size(), 10u);
            // The scale is stored in steps of 1/256, so 256 means natural size. The lower limit
            // 0.7 × 256 = 179.2 is cut to 179, and the upper limit 384 is itself excluded.
            const double s = stamp.scale / 256.0;
            // The distance from the stamp to the first outline point doesn't depend on the
            // rotation. It is 380 cm at natural size and about 266 cm at scale 179; the tolerance
            // of 2 cm allows for whole-centimetre coordinates.
            const double radius =
                std::hypot(polygon.rings[0][0][0] - stamp.position[0], polygon.rings[0][0][1] - stamp.position[1]);
            EXPECT_NEAR(radius, 380.0 * s, 2.0);
            EXPECT_GE(stamp.scale, 179);  // 0.7 × 256
            EXPECT_LT(stamp.scale, 384);  // 1.5 × 256
        }
        EXPECT_EQ(t, stamp_list.size());
    }
}

/// Every building of layer 0 of chunk (2, 2) with `lots` lots per side.
std::vector<VectorPolygon> buildings(std::uint32_t lots) {
    // Chunk (2, 2) lies inside the ten by ten grid, so the optional always holds a value here. The
    // buildings are copied out because the chunk ends with this function.
    const auto chunk = city(PropsMode::NotGiven, true, 7, lots).generate_synthetic_chunk(2, 2);
    std::vector<VectorPolygon> out;
    for (const VectorPolygon& polygon : chunk->layers[0].polygons) {
        if (polygon.style == STYLE_BUILDING) out.push_back(polygon);
    }
    return out;
}

TEST(SyntheticCity, LotsAndFootprints) {
    // Zero lots per side is treated as one instead of dividing by zero or leaving the block empty.
    EXPECT_EQ(buildings(0), buildings(1));

    struct Case {
        std::uint32_t lots;
        std::int32_t lot;
    };
    // The block interior is 10000 - 2 × 800 = 8400 cm wide, and each lot side is that divided by
    // the count: 8400 / 5 = 1680, 8400 / 12 = 700.
    for (const Case c : {Case{1, 8400}, Case{5, 1680}, Case{7, 1200}, Case{12, 700}}) {
        const auto list = buildings(c.lots);
        ASSERT_FALSE(list.empty()) << c.lots;
        bool courtyard = false;
        for (const VectorPolygon& building : list) {
            const auto& outline = building.rings[0];
            // Corners 0 and 2 of the outline are opposite each other, with corner 0 at the low end
            // of both axes.
            const std::int32_t x0 = outline[0][0], y0 = outline[0][1], x1 = outline[2][0], y1 = outline[2][1];
            const std::int32_t width = x1 - x0, depth = y1 - y0;
            EXPECT_GE(width, 300);
            EXPECT_GE(depth, 300);
            // Insets of 150 … 399 cm inside a lot of the block interior's grid.
            const std::int32_t inset = ((x0 % 10000) - 800) % c.lot;
            EXPECT_GE(inset, 150) << c.lots;
            EXPECT_LE(inset, 399) << c.lots;
            // The same inset applies on all four sides. For a 700 cm lot an inset above 200 would
            // leave less than the 300 cm minimum, so such a lot stays empty.
            EXPECT_EQ(width, c.lot - 2 * inset);
            EXPECT_EQ(depth, c.lot - 2 * inset);
            EXPECT_GE(building.height, 6.0f);
            EXPECT_LT(building.height, 40.0f);
            if (building.rings.size() == 2) {
                courtyard = true;
                EXPECT_GT(width, 1400);
                // The courtyard is set in by a quarter of the shorter side: a building 8000 cm
                // wide gets d = 2000 and a hole 4000 cm wide.
                const std::int32_t d = std::min(width, depth) >> 2;
                EXPECT_EQ(building.rings[1],
                          (std::vector<Point>{{x0 + d, y0 + d}, {x1 - d, y0 + d}, {x1 - d, y1 - d}, {x0 + d, y1 - d}}));
            }
        }
        // Only a whole-block lot is big enough for a courtyard here.
        EXPECT_EQ(courtyard, c.lots == 1) << c.lots;
    }
    // Lots too small for any building: none at all, whatever the count.
    EXPECT_TRUE(buildings(15).empty());
    EXPECT_TRUE(buildings(4000000000u).empty());
}

TEST(SyntheticCity, VectorSourceRecords) {
    const SyntheticCity source = city(PropsMode::Stamps);
    const auto chunk = source.generate_synthetic_chunk(3, 7);
    auto data = source.chunk(3, 7);
    // Both layers have to be checked, success first and then the presence of a chunk, before the
    // records can be read.
    ASSERT_TRUE(data.has_value() && data->has_value());
    const auto& lods = (*data)->lods;
    ASSERT_EQ(lods.size(), LAYER_COUNT);
    for (std::size_t level = 0; level < LAYER_COUNT; ++level) {
        const VectorLayer& layer = chunk->layers[level];
        // The sizes are asserted, not just expected, because the loops below use one index for
        // both lists and would read past the end of a shorter one.
        ASSERT_EQ(lods[level].polygons.size(), layer.polygons.size());
        ASSERT_EQ(lods[level].lines.size(), layer.lines.size());
        ASSERT_EQ(lods[level].labels.size(), layer.labels.size());
        ASSERT_EQ(lods[level].stamps.size(), layer.stamps.size());
        for (std::size_t i = 0; i < layer.polygons.size(); ++i) {
            EXPECT_EQ(lods[level].polygons[i].rings, layer.polygons[i].rings);
            EXPECT_EQ(lods[level].polygons[i].height, layer.polygons[i].height);
            EXPECT_EQ(lods[level].polygons[i].style, layer.polygons[i].style);
        }
        for (std::size_t i = 0; i < layer.lines.size(); ++i) {
            // Some fields change their names on the way into the records: a line's label becomes
            // its name, and a label's kind becomes the icon attribute.
            EXPECT_EQ(lods[level].lines[i].name, layer.lines[i].label);
            EXPECT_EQ(lods[level].lines[i].id, layer.lines[i].id);
        }
        for (std::size_t i = 0; i < layer.labels.size(); ++i) {
            EXPECT_EQ(lods[level].labels[i].text, layer.labels[i].text);
            EXPECT_EQ(lods[level].labels[i].attributes.icon, layer.labels[i].kind);
            EXPECT_EQ(lods[level].labels[i].attributes.priority, layer.labels[i].priority);
        }
        for (std::size_t i = 0; i < layer.stamps.size(); ++i) {
            EXPECT_EQ(lods[level].stamps[i].position, layer.stamps[i].position);
            EXPECT_EQ(lods[level].stamps[i].rotation, layer.stamps[i].rotation);
            EXPECT_EQ(lods[level].stamps[i].scale, layer.stamps[i].scale);
        }
    }
}

}  // namespace
