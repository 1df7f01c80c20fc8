/*
 * Covers textured quads placed in a 3D scene, from the CPU-side maths to drawn pixels. The build
 * tests keep an atlas, a camera view, its frustum planes and a reusable frame together, run the
 * instance builder over a list of billboards, and look at the order, batches and bytes it leaves
 * in the frame. The pixel tests draw whole scenes and count or sample red pixels. The last test
 * renders several frames with one renderer and watches its GPU state, so the order of those frames
 * matters.
 */
#include "billboard_gpu.hpp"

#include "mesh3d_gpu.hpp"

#include "gpu_fixture.hpp"
#include "mesh3d_gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quillon_render::gpu {
namespace {

using namespace quillon_gpu;
using billboard::Billboard3d;
using billboard::BillboardMode;
using testing::look_at;

// The default texture name matches the one that both Built and scene_with register, so a plain
// board passes the texture check.
Billboard3d board(mesh3d::Vec3 position, std::string texture = "red") {
    Billboard3d b;
    b.position = position;
    b.texture = std::move(texture);
    return b;
}

// Members are initialised in declaration order, and that order matters here: the view is computed
// from the camera and the planes from the view. The frame outlives a single build, which lets a
// test build twice into the same lists.
struct Built {
    atlas::TextureAtlas atlas = [] {
        atlas::TextureAtlas a = atlas::TextureAtlas::with_defaults();
        a.register_texture("red", 4, 4, testing::solid_pixels(4, 4, 255, 0, 0)).value();
        atlas::rebuild_atlas(a).value();
        return a;
    }();
    mesh3d::Camera3d camera = look_at({0, 0, 10});
    BillboardCamera view = billboard_camera(camera, 64, 32).value();
    std::array<mesh3d::Plane, 6> planes = mesh3d::frustum_planes(view.view_proj);
    BillboardFrame frame;

    // Success and failure both come back as text, so one EXPECT_EQ covers either outcome and a
    // failing test prints the actual error.
    std::string build(const std::vector<Billboard3d>& billboards) {
        auto done = build_billboard_instances(billboards, view, planes, atlas, frame);
        return done ? "ok" : done.error().to_string();
    }
    // Lists the input positions of the billboards that survived culling, in drawing order.
    std::vector<std::uint64_t> order() const {
        std::vector<std::uint64_t> out;
        for (const VisibleBillboard& v : frame.visible) out.push_back(v.index);
        return out;
    }
};

TEST(BillboardCameraTest, TakesTheCameraAxesAndThePixelScaleFromItsMatrices) {
    const BillboardCamera c = billboard_camera(look_at({0, 0, 10}), 64, 32).value();
    EXPECT_EQ(c.right, (mesh3d::Vec3{1, 0, 0}));
    EXPECT_EQ(c.up, (mesh3d::Vec3{0, 1, 0}));
    EXPECT_TRUE(c.perspective);
    // tan(30°) × 2 / 32: one pixel at distance 1.
    EXPECT_FLOAT_EQ(c.world_per_pixel, 2.0f * 0.57735027f / 32.0f);
    // Half a height of 8 makes the view 16 units tall over 32 pixels, so a pixel covers 0.5 units
    // at any distance.
    const mesh3d::Camera3d ortho{mesh3d::Orthographic{8.0f, 0.1f, 100.0f}, {0, 0, 10}, {0, 0, 0}, {0, 1, 0}};
    const BillboardCamera o = billboard_camera(ortho, 64, 32).value();
    EXPECT_FALSE(o.perspective);
    EXPECT_FLOAT_EQ(o.world_per_pixel, 16.0f / 32.0f);
    EXPECT_EQ(billboard_camera(look_at({0, 0, 0}), 64, 32).error().to_string(), "invalid 3d camera");
    EXPECT_EQ(billboard_camera(look_at({0, 0, 10}), 0, 32).error().to_string(), "invalid 3d viewport");

    // The uniform: view_proj, right, up, eye, misc at 0, 64, 80, 96, 112.
    const BillboardCameraUniform u = billboard_camera_uniform(c);
    // 32 floats are 128 bytes, so a byte offset divided by 4 gives the index: right at 64 starts
    // at floats[16], and misc at 112 starts at floats[28].
    std::array<float, 32> floats{};
    std::memcpy(floats.data(), &u, sizeof(u));
    EXPECT_EQ(floats[0], c.view_proj[0]);
    EXPECT_EQ((std::array<float, 4>{floats[16], floats[17], floats[18], floats[19]}),
              (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ((std::array<float, 4>{floats[20], floats[21], floats[22], floats[23]}),
              (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_EQ((std::array<float, 4>{floats[24], floats[25], floats[26], floats[27]}),
              (std::array<float, 4>{0, 0, 10, 0}));
    // The last vector holds 2 / width, 2 / height, the pixel scale and 1 for this perspective
    // camera.
    EXPECT_EQ((std::array<float, 4>{floats[28], floats[29], floats[30], floats[31]}),
              (std::array<float, 4>{2.0f / 64.0f, 2.0f / 32.0f, c.world_per_pixel, 1.0f}));
}

TEST(BuildBillboardInstancesTest, DepthTestedFirstThenFarthestFirstAndBatchedByPageAndDepthMode) {
    Built b;
    std::vector<Billboard3d> boards{board({0, 0, 5}), board({0, 0, -5}), board({1, 0, 0}), board({0, 0, 0})};
    boards[2].depth_test = false;
    boards[3].depth_test = false;
    // Moves this board 30 units from the eye at z = 10, farther than board 2. The other distances
    // are 5 for board 0 and 15 for board 1.
    boards[3].position = {0, 0, -20};
    ASSERT_EQ(b.build(boards), "ok");
    // The depth-tested pair comes first, 1 at 15 before 0 at 5, then the untested pair, 3 at 30
    // before 2 at about 10. Sorting by distance alone would put 3 in front.
    EXPECT_EQ(b.order(), (std::vector<std::uint64_t>{1, 0, 3, 2}));
    // The two middle numbers are a start and an end, not a count: instances 0 to 2 and 2 to 4,
    // with the end left out. The last number is 1 for the depth-tested batch.
    EXPECT_EQ(b.frame.batches, (std::vector<BillboardBatch>{{0, 0, 2, 1}, {0, 2, 4, 0}}));
    EXPECT_EQ(b.frame.visible[0].dist, 15.0f);
}

TEST(BuildBillboardInstancesTest, WritesTheInstanceRecordByteForByte) {
    Built b;
    Billboard3d tree = board({1, 2, 3});
    tree.size = {2, 6};
    tree.anchor = {0.5f, 0};
    tree.tint = {1, 0.5f, 0.25f, 1};
    tree.pixels = true;
    tree.mode = BillboardMode::WorldUp;
    ASSERT_EQ(b.build({tree}), "ok");
    std::array<std::byte, 64> bytes{};
    std::memcpy(bytes.data(), &b.frame.instances.at(0), 64);
    // Copies the bytes out instead of casting the pointer, which would break the aliasing rules.
    const auto f32 = [&](std::size_t at) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // Bytes 20 and 24 hold 1 and 3, half of the 2 by 6 size. The last two entries run from 1.5 to
    // 4.5 over 1024, a span of three texels for an image four wide.
    const std::pair<std::size_t, float> table[] = {
        {0, 1},  {4, 2},     {8, 3},      {12, 0.5f}, {16, 0},           {20, 1},          {24, 3},
        {32, 1}, {36, 0.5f}, {40, 0.25f}, {44, 1},    {48, 1.5f / 1024}, {56, 4.5f / 1024}};
    for (const auto& [at, value] : table) EXPECT_EQ(f32(at), value) << "byte " << at;
    std::uint32_t flags = 0;
    std::memcpy(&flags, bytes.data() + 28, 4);
    // The mode is shifted up by one bit to sit above the pixels flag; WorldUp counts as 2.
    EXPECT_EQ(flags, BILLBOARD_FLAG_PIXELS | (2u << 1));
}

TEST(BuildBillboardInstancesTest, CullsByTheBoundingCircleAtItsWorldOrPixelSize) {
    Built b;
    // 100 units to the side, 10 ahead: its centre is about 58 units outside the right plane.
    const auto visible = [&](bool pixels, float width) {
        Billboard3d side = board({100, 0, 0});
        side.pixels = pixels;
        side.size = {width, 1};
        EXPECT_EQ(b.build({side}), "ok");
        // The four calls share one frame, so a build must clear the previous list; otherwise the
        // last call would still see the board from the one before.
        return !b.frame.visible.empty();
    };
    // A width of 100 gives a radius of about 50, short of the 58 units to the plane. A width of
    // 140 gives about 70 and reaches across it.
    EXPECT_FALSE(visible(false, 100));
    EXPECT_TRUE(visible(false, 140));
    // In pixels the size is scaled by the distance (about 1.8 world units a pixel there).
    EXPECT_TRUE(visible(true, 100));
    EXPECT_FALSE(visible(true, 20));
}

TEST(BuildBillboardInstancesTest, RefusesBadBillboardsEvenOutsideTheView) {
    Built b;
    // Registers the target in the atlas, so its case fails for being a render target and not for
    // an unknown name.
    b.atlas.create_render_target("target:minimap", 4, 4).value();
    Billboard3d nan_tint = board({0, 0, 0});
    nan_tint.tint[1] = NAN;
    Billboard3d inf_anchor = board({0, 0, 0});
    inf_anchor.anchor[0] = INFINITY;
    const std::pair<Billboard3d, std::string_view> cases[] = {
        {nan_tint, "non-finite billboard field"},
        {inf_anchor, "non-finite billboard field"},
        {board({500, 0, 0}, "nowhere"), "unknown billboard texture 'nowhere'"},
        {board({0, 0, 0}, "target:minimap"), "render targets can't feed billboard textures"},
    };
    // The board at x = 500 lies far outside the view and is still refused, so the checks must come
    // before culling or a bad board would go unnoticed until it moved into sight.
    for (const auto& [billboard, message] : cases) EXPECT_EQ(b.build({billboard}), message);
}

TEST(BuildBillboardInstancesTest, ASteadyFrameReusesEveryList) {
    Built b;
    const std::vector<Billboard3d> boards(40, board({0, 0, 0}));
    ASSERT_EQ(b.build(boards), "ok");
    // An unchanged data pointer after the second build shows that the list kept its storage
    // instead of allocating again.
    const auto* instances = b.frame.instances.data();
    ASSERT_EQ(b.build(boards), "ok");
    EXPECT_EQ(b.frame.instances.data(), instances);
}

class BillboardPixelTest : public testing::PixelTest {
protected:
    static constexpr std::uint32_t SIZE = 96;

    /// The number of red pixels in row `y` and in column `x`.
    static std::pair<int, int> red_extent(const CaptureImage& image, std::uint32_t x, std::uint32_t y) {
        int row = 0;
        int column = 0;
        // One index walks both the row and the column, which works because the image is square. A
        // match adds 1, a miss 0.
        for (std::uint32_t i = 0; i < SIZE; ++i) {
            row += testing::pixel(image, i, y) == testing::RED;
            column += testing::pixel(image, x, i) == testing::RED;
        }
        return {row, column};
    }

    // The scene holds its own copy of the billboard, so a test that changes the board has to build
    // a new scene.
    RenderScene scene_with(const Billboard3d& b) {
        RenderScene scene;
        testing::solid_texture(scene, "red", 4, 4, testing::RED);
        scene.camera3d = look_at({0, 0, 10});
        scene.billboards3d = {b};
        return scene;
    }
};

TEST_F(BillboardPixelTest, APixelSizedScreenBillboardKeepsItsSizeAtEveryDistance) {
    Billboard3d b = board({0, 0, 0});
    b.pixels = true;
    b.size = {32, 16};
    // The eye is at z = 10, so the two distances are 10 and 50. A size in world units would shrink
    // to a fifth.
    for (const float z : {0.0f, -40.0f}) {
        b.position = {0, 0, z};
        RenderScene scene = scene_with(b);
        const CaptureImage image = draw(scene, testing::black_settings(), SIZE, SIZE);
        EXPECT_EQ(red_extent(image, SIZE / 2, SIZE / 2), (std::pair<int, int>{32, 16})) << z;
    }
}

TEST_F(BillboardPixelTest, TheAnchorPutsThatPointOfTheQuadOnThePosition) {
    // 2 × 2 world units at distance 10; anchored at its bottom middle it stands on the
    // centre of the view: red above the centre row, none below.
    Billboard3d b = board({0, 0, 0});
    b.size = {2, 2};
    b.anchor = {0.5f, 0};
    RenderScene scene = scene_with(b);
    const CaptureImage image = draw(scene, testing::black_settings(), SIZE, SIZE);
    // Rows count downwards, so minus 3 is above the centre. The view is about 11.5 units tall
    // here, which makes the quad about 17 pixels high, so 3 pixels lie well inside it for both
    // anchors.
    EXPECT_EQ(testing::pixel(image, SIZE / 2, SIZE / 2 - 3), testing::RED);
    EXPECT_EQ(testing::pixel(image, SIZE / 2, SIZE / 2 + 3), testing::BLACK);
    const auto centred = red_extent(image, SIZE / 2, SIZE / 2 - 3);
    b.anchor = {0.5f, 0.5f};
    scene = scene_with(b);
    const CaptureImage middle = draw(scene, testing::black_settings(), SIZE, SIZE);
    EXPECT_EQ(testing::pixel(middle, SIZE / 2, SIZE / 2 + 3), testing::RED);
    EXPECT_EQ(testing::pixel(middle, SIZE / 2, SIZE / 2 - 3), testing::RED);
    // Moving the anchor shifts the quad without resizing it. The edges fall differently between
    // pixel rows, so the height may differ by one.
    EXPECT_NEAR(red_extent(middle, SIZE / 2, SIZE / 2).second, centred.second, 1);
}

TEST_F(BillboardPixelTest, DepthTestedBillboardsHideBehindMeshesAndOthersDoNot) {
    Billboard3d b = board({0, 0, -3});
    b.size = {2, 2};
    mesh3d::Material3d unlit;
    // Without lighting the cube stays plain white, so the centre pixel can be compared exactly.
    unlit.shading = mesh3d::Shading3d::Unlit;
    for (const bool depth_test : {true, false}) {
        b.depth_test = depth_test;
        RenderScene scene = scene_with(b);
        scene.draws3d.push_back(testing::draw_of(testing::cube_mesh(2.0f), testing::placed({0, 0, 0}), unlit));
        const CaptureImage image = draw(scene, testing::black_settings(), SIZE, SIZE);
        // The board lies behind the cube as seen from z = 10. With the depth test the cube hides
        // it; without, the board is painted over the cube.
        EXPECT_EQ(testing::pixel(image, SIZE / 2, SIZE / 2), depth_test ? testing::WHITE : testing::RED);
    }
}

TEST_F(BillboardPixelTest, ACylindricalBillboardSeenFromAboveFallsBackToTheCameraAxes) {
    Billboard3d b = board({0, 0, 0});
    b.size = {2, 2};
    b.mode = BillboardMode::Cylindrical;
    RenderScene scene = scene_with(b);
    // The camera looks straight down the y axis, so its up must be another axis. A board standing
    // upright along y would be seen edge-on from here and leave no red pixel at the centre.
    scene.camera3d = mesh3d::Camera3d{mesh3d::Perspective{}, {0, 10, 0}, {0, 0, 0}, {0, 0, -1}};
    const CaptureImage image = draw(scene, testing::black_settings(), SIZE, SIZE);
    EXPECT_EQ(testing::pixel(image, SIZE / 2, SIZE / 2), testing::RED);
}

TEST(BillboardGpuTest, ComesWithTheFirstBillboardAndGrowsItsInstanceBuffer) {
    RenderDevice device = testing::recording_device();
    Renderer r = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    Texture window = device.device.create_texture({.label = "window",
                                                   .size = {64, 64, 1},
                                                   .format = TextureFormat::Rgba8UnormSrgb,
                                                   .usage = TextureUsage::RenderAttachment});
    RenderScene scene;
    testing::solid_texture(scene, "red", 4, 4, testing::RED);
    scene.camera3d = look_at({0, 0, 10});
    // The cast to a reference throws if the pass is of another type. The reference is kept across
    // frames, so the checks below follow one and the same pass.
    const auto& pass = dynamic_cast<const Mesh3dRenderPass&>(*r.mesh3d);
    const auto frame = [&](std::size_t count, std::uint32_t msaa = 1) {
        scene.billboards3d.assign(count, board({0, 0, 0}));
        RenderSettings settings;
        settings.msaa = msaa;
        // ASSERT_TRUE returns from the lambda alone, not from the test, and it needs the lambda to
        // return void.
        ASSERT_TRUE(render_scenes(r, window.create_view(), 64, 64, scene, settings));
    };
    frame(0);
    EXPECT_FALSE(pass.state().billboards);
    frame(16);
    ASSERT_TRUE(pass.state().billboards);
    // Capacity is in bytes: 16 records of 64 bytes fill 1024 exactly, and a 17th needs 1088, which
    // takes the buffer to 2048.
    EXPECT_EQ(pass.state().billboards->instances.capacity, 1024u);
    frame(17);
    EXPECT_EQ(pass.state().billboards->instances.capacity, 2048u);
    EXPECT_EQ(pass.state().billboards->instances.buffer.label(), "billboard instances");
    // Without billboards the lists are emptied but the state stays.
    frame(0);
    EXPECT_TRUE(pass.state().billboard_frame.batches.empty());
    EXPECT_TRUE(pass.state().billboards);
    // Another sample count rebuilds both pipelines.
    const RenderPipeline before = pass.state().billboards->pipelines[1];
    frame(1, 4);
    EXPECT_NE(pass.state().billboards->pipelines[1], before);
    EXPECT_EQ(pass.state().billboards->sample_count, 4u);
    EXPECT_EQ(pass.state().billboards->pipelines[1].descriptor().multisample.count, 4u);
}

}  // namespace
}  // namespace quillon_render::gpu
