/*
 * Turns lists of shape draws into an instance array plus batches and checks both.
 * build_shape_instances orders draws by layer, keeps list order within a layer, and joins
 * neighbours that use the same mesh object into one batch. Draws that would show nothing are
 * dropped, and a non-finite value refuses the whole list. The output object is reused between
 * calls, so its contents after a failure matter as well.
 */
#include "quillon_render/shape_instances.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace quillon_render::shapes {
namespace {

// Every call returns a new object even for an equal id, which lets a test tell object identity
// from equal contents.
SharedShapeMesh mesh(std::uint64_t id, bool with_indices = true) {
    auto m = std::make_shared<ShapeMesh>();
    m->vertices = {{{0, 0}, {1, 1, 1, 1}}, {{1, 0}, {1, 1, 1, 1}}, {{0, 1}, {1, 1, 1, 1}}};
    if (with_indices) m->indices = {0, 1, 2};
    m->id = id;
    return m;
}

ShapeDraw draw(SharedShapeMesh m, std::int32_t layer, float x = 0.0f) {
    ShapeDraw d;
    d.mesh = std::move(m);
    d.layer = layer;
    d.offset = {x, 0.0f};
    return d;
}

// Instances start to end, with end excluded; the mesh is reduced to its id so that expected values
// can be written as numbers.
struct Batch {
    std::uint64_t mesh;
    std::uint32_t start;
    std::uint32_t end;
    std::int32_t layer;
    friend bool operator==(const Batch&, const Batch&) = default;
};

std::vector<Batch> batches(const ShapeInstances& s) {
    std::vector<Batch> out;
    for (const ShapeBatch& b : s.batches) out.push_back({b.mesh->id, b.start, b.end, b.layer});
    return out;
}

TEST(ShapeInstancesTest, BatchesRunsOfOneMeshObjectOnOneLayer) {
    const auto a = mesh(1);
    const auto b = mesh(2);
    const auto a_again = mesh(1);  // equal contents, another object
    struct Case {
        const char* name;
        std::vector<ShapeDraw> draws;
        std::vector<Batch> expected;
    };
    // In "layers 2, 1, 2" the layer 1 draw moves to instance 0, and the two layer 2 draws become
    // neighbours at 1 and 2, hence one batch {1, 1, 3, 2}. Alternating meshes on one layer stay
    // three batches, because regrouping them would change the drawing order.
    const Case cases[] = {
        {"empty", {}, {}},
        {"layers 2, 1, 2", {draw(a, 2, 1), draw(b, 1, 2), draw(a, 2, 3)}, {{2, 0, 1, 1}, {1, 1, 3, 2}}},
        {"alternating on one layer", {draw(a, 0), draw(b, 0), draw(a, 0)}, {{1, 0, 1, 0}, {2, 1, 2, 0}, {1, 2, 3, 0}}},
        {"separate objects never merge", {draw(a, 0), draw(a_again, 0)}, {{1, 0, 1, 0}, {1, 1, 2, 0}}},
    };
    for (const Case& c : cases) {
        ShapeInstances s;
        build_shape_instances(c.draws, s).value();
        EXPECT_EQ(batches(s), c.expected) << c.name;
        // The last batch ends where the instances end, so no instance is left without a batch.
        EXPECT_EQ(s.instances.size(), c.expected.empty() ? 0u : c.expected.back().end) << c.name;
    }
    // The two layer-2 instances of "layers 2, 1, 2" keep list order.
    ShapeInstances s;
    build_shape_instances({draw(a, 2, 1), draw(b, 1, 2), draw(a, 2, 3)}, s).value();
    EXPECT_EQ(s.instances[1].offset[0], 1.0f);
    EXPECT_EQ(s.instances[2].offset[0], 3.0f);
}

TEST(ShapeInstancesTest, SkipsFlatOrEmptyAndRefusesNonFiniteDraws) {
    ShapeDraw flat = draw(mesh(1), 0);
    flat.scale = {0.0f, 1.0f};
    ShapeDraw mirrored = draw(mesh(1), 0);
    mirrored.scale = {-1.0f, 1.0f};
    mirrored.rotation = 0.5f;
    mirrored.tint = {0.5f, 0.25f, 1.0f, 0.75f};
    ShapeInstances s;
    build_shape_instances({flat, draw(mesh(3, false), 0), mirrored}, s).value();
    // The zero scale and the mesh without indices are dropped; a negative scale only mirrors and
    // is kept.
    ASSERT_EQ(s.instances.size(), 1u);
    EXPECT_EQ(s.instances[0],
              (ShapeInstance{{0, 0}, {std::cos(0.5f), std::sin(0.5f)}, {-1, 1}, {0.5f, 0.25f, 1.0f, 0.75f}}));

    // A non-finite draw refuses the whole list, even a draw that would be skipped, and
    // leaves the previous frame's contents.
    ShapeDraw bad = flat;
    bad.tint[1] = std::numeric_limits<float>::quiet_NaN();
    auto built = build_shape_instances({draw(mesh(4), 0), bad}, s);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().to_string(), "non-finite shape transform or color");
    EXPECT_EQ(s.instances.size(), 1u);
}

}  // namespace
}  // namespace quillon_render::shapes
