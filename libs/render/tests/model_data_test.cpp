/*
 * Checks the helpers behind model import: smooth normals, the root matrix, budget checks, PNG
 * decoding, bounded reads and base directories. Inputs are small enough to work out by hand, and
 * files come from a MemorySource. The tests share no state. Failures are compared by their message
 * text, so rewording a message breaks a test here.
 */
#include "quillon_render/model_data.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace quillon_render::mesh3d::model {
namespace {

using testing::MemorySource;
using testing::solid_png;

// The normal (9, 9, 9) is no unit vector, so a result that kept the input's normals would fail the
// comparisons.
Vertex3d at(float x, float y, float z) { return Vertex3d{{x, y, z}, {9, 9, 9}, {1, 1, 1, 1}, {0, 0}}; }

TEST(GenerateSmoothNormalsTest, SharedCubeCornersPointDiagonallyOut) {
    MeshData cube;
    // The bits of i pick the signs of x, y and z: i = 5 gives (1, -1, 1).
    for (int i = 0; i < 8; ++i) cube.vertices.push_back(at(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
    // Two triangles per face, wound outwards.
    cube.indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                    2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    const MeshData smooth = generate_smooth_normals(cube).value();
    const float d = 1.0f / std::sqrt(3.0f);
    // Corner 1 touches one triangle of the -Z face, one of the -Y face and two of the +X face. A
    // plain sum of triangle normals would lean towards x; an even diagonal needs a weight that
    // ignores how a face is split, such as the corner angle (90 degrees against 45 + 45).
    for (const Vertex3d& v : smooth.vertices) {
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(v.normal[axis], v.position[axis] * d, 1e-6f);
    }
}

TEST(GenerateSmoothNormalsTest, DegenerateTrianglesAddNothing) {
    MeshData mesh;
    // Vertices 0 to 2 span (1, 0, 0) x (0, 0, -1) = (0, 1, 0). Vertices 3 and 4 coincide, so the
    // second triangle has no area and no direction to normalize.
    mesh.vertices = {at(0, 0, 0), at(1, 0, 0), at(0, 0, -1), at(5, 5, 5), at(5, 5, 5), at(6, 6, 6)};
    mesh.indices = {0, 1, 2, 3, 4, 5};
    const MeshData smooth = generate_smooth_normals(mesh).value();
    EXPECT_EQ(smooth.vertices[0].normal, (Vec3{0, 1, 0}));
    // A vertex used only by a degenerate triangle gets (0, 1, 0).
    EXPECT_EQ(smooth.vertices[3].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(smooth.vertices[5].normal, (Vec3{0, 1, 0}));
    mesh.indices = {0, 1};
    EXPECT_EQ(generate_smooth_normals(mesh).error().to_string(),
              "mesh indices must form whole triangles (multiple of 3)");
}

TEST(ModelRootMatrixTest, ScalesAndTurnsZUpIntoYUp) {
    const Mat4 z = model_root_matrix(defs::UpAxis::Z, 1.0f);
    const Mat4 rotation{1, 0, -0.0f, 0, -0.0f, 5.9604645e-8f, -0.99999994f, 0, 0, 0.99999994f, 5.9604645e-8f,
                        0, 0, 0,     0, 1};
    for (int i = 0; i < 16; ++i) {
        // Comparing bits tells -0.0f from 0.0f and allows no rounding; the check of `z` below
        // compares values, where the two zeros are equal.
        EXPECT_EQ(
            std::bit_cast<std::uint32_t>(math::Transform3d{.rotation = {-0.70710677f, 0, 0, 0.70710677f}}.matrix()[i]),
            std::bit_cast<std::uint32_t>(rotation[i]))
            << i;
        EXPECT_EQ(z[i], rotation[i]) << i;
    }
    // (0, 0, 1) of a Z-up file scaled by 2 lands at (0, 2, 0) up to the rotation's rounding.
    const Mat4 root = model_root_matrix(defs::UpAxis::Z, 2.0f);
    // Elements 8 to 10 are the image of the z axis and 12 to 14 the translation, so each sum is
    // one coordinate of the moved point.
    EXPECT_EQ(root[8] + root[12], 0.0f);
    EXPECT_EQ(root[9] + root[13], 1.9999999f);
    EXPECT_EQ(root[10] + root[14], 1.1920929e-7f);
    EXPECT_EQ(model_root_matrix(defs::UpAxis::Y, 3.0f), (Mat4{3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1}));
}

TEST(CheckMeshBudgetTest, TotalsEqualToTheBudgetPass) {
    const ModelImportOptions options{.max_vertices = 10, .max_indices = 30};
    EXPECT_TRUE(check_mesh_budget(10, 30, options));
    EXPECT_EQ(check_mesh_budget(11, 30, options).error().to_string(), "model needs 11 vertices, over the 10 budget");
    EXPECT_EQ(check_mesh_budget(10, 31, options).error().to_string(), "model needs 31 indices, over the 30 budget");
}

TEST(DecodeModelImageTest, DecodesPngWithinThePixelBudgetCheckedFromTheHeader) {
    const ModelImportOptions options{.max_texture_pixels = 100};
    std::uint64_t total = 0;
    const atlas::RgbaImage image = decode_model_image(solid_png(8, 8, 1, 2, 3, 4), "tex.png", options, total).value();
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.begin() + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // The total is carried from call to call: 8 * 8 = 64 pixels are now spent of the 100.
    EXPECT_EQ(total, 64u);
    // 64 + 64 is over 100: refused from the header, the total keeps the pixels.
    EXPECT_EQ(decode_model_image(solid_png(8, 8), "b.png", options, total).error().to_string(),
              "model textures exceed the 100 pixel budget");
    EXPECT_EQ(total, 128u);
    const std::string text = "GIF89a...";
    // A new total, so that the spent budget above cannot be what refuses these images.
    std::uint64_t fresh = 0;
    EXPECT_EQ(decode_model_image(quillon::Bytes(text.begin(), text.end()), "c.gif", options, fresh).error().to_string(),
              "image 'c.gif': not a PNG image (only PNG is decoded)");
    quillon::Bytes cut = solid_png(4, 4);
    // The closing chunk of a PNG takes 12 bytes, so cutting 20 also damages the chunk before it,
    // while the header stays whole.
    cut.resize(cut.size() - 20);
    EXPECT_TRUE(
        decode_model_image(cut, "cut.png", options, fresh).error().to_string().starts_with("image 'cut.png': "));
}

TEST(ReadBoundedTest, RefusesAFileOverItsLimitWithItsSize) {
    MemorySource source;
    source.add("m/a.obj", quillon::Bytes(10, 'x'));
    EXPECT_EQ(read_bounded(source, "m/a.obj", 10).value().size(), 10u);
    // The error has to carry the file's size: the message says 10 bytes, though it is given just
    // the limit of 9.
    auto large = read_bounded(source, "m/a.obj", 9);
    EXPECT_EQ(read_failure_message("model", "m/a.obj", large.error(), 9),
              "model 'm/a.obj' is 10 bytes, over the 9 budget");
    auto missing = read_bounded(source, "m/b.obj", 9);
    EXPECT_EQ(read_failure_message("model texture", "m/b.obj", missing.error(), 9),
              "model texture 'm/b.obj': VFS 'm/b.obj': file not found");
}

TEST(BaseDirectoryTest, IsThePathBeforeItsLastSlash) {
    EXPECT_EQ(base_directory("models/ships/a.gltf"), "models/ships");
    EXPECT_EQ(base_directory("a.gltf"), "");
}

}  // namespace
}  // namespace quillon_render::mesh3d::model
