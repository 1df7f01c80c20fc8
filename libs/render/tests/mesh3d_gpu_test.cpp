/*
 * Checks the 3D mesh pass at three levels. The first tests hand draws to build_mesh3d_instances
 * through Prepared and read the order, batches, bounds and instance bytes it leaves in a frame on
 * the CPU. The next ones render whole frames through Recorded3d on a recording backend and inspect
 * the logged objects and commands; the log is cleared at each frame, so assertions on one frame
 * must come before the next is drawn. The last ones render small images and compare single pixels
 * with colours worked out from the lighting, fog and blend formulas. Prepared and Recorded3d keep
 * their state from call to call, which is what lets a test see reuse on a second frame.
 */
#include "mesh3d_gpu.hpp"

#include "gpu_fixture.hpp"
#include "mesh3d_gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <quillon_test/allocation_count.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quillon_render::gpu {
namespace {

using testing::cube_mesh;
using testing::draw_of;
using testing::look_at;
using testing::pixel;
using testing::placed;
using testing::plain_lighting;
using testing::project;
using testing::turned;

// Side in pixels of the square images the pixel tests draw. Those tests sample relative to its
// half, so pixel (32, 32) lies next to the view axis and shows what the camera looks at.
constexpr std::uint32_t TARGET_SIZE = 64;

/// Each channel of `actual` within `tolerance` of `expected`.
::testing::AssertionResult near(std::array<std::uint8_t, 4> actual, std::array<int, 4> expected, int tolerance = 2) {
    // Alpha is compared like the colours, and the tolerance is inclusive: with 2, an expected 153
    // accepts 151 to 155. The first channel out of range ends the loop, and the message prints the
    // whole pixel.
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(actual[i]) - expected[i]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "pixel (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << ", "
                   << int(actual[3]) << ") is not near (" << expected[0] << ", " << expected[1] << ", " << expected[2]
                   << ", " << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

/// An atlas of 8-texel pages: each 6 × 6 texture fills one page (with its border).
atlas::TextureAtlas two_page_atlas() {
    // A side of 6 texels plus 1 of padding at each edge makes 8, the page size, so two textures
    // can't share a page. The tests rely on "first" landing on page 0 and "second" on page 1.
    atlas::TextureAtlas atlas = atlas::TextureAtlas::create({.page_size = 8, .padding = 1, .max_pages = 4}).value();
    atlas.register_texture("first", 6, 6, testing::solid_pixels(6, 6, 255, 0, 0)).value();
    atlas.register_texture("second", 6, 6, testing::solid_pixels(6, 6, 0, 255, 0)).value();
    // The rebuild comes after both registrations, so that it places both textures; value() turns a
    // failure here into an exception instead of a half-made atlas.
    atlas::rebuild_atlas(atlas).value();
    return atlas;
}

// The inputs of build_mesh3d_instances other than the draws, and the frame it fills. The frame is
// reused by each build of one Prepared, so its storage carries over from one call to the next.
struct Prepared {
    atlas::TextureAtlas atlas = two_page_atlas();
    mesh3d::Camera3d camera = look_at({0, 0, 10});
    // Members are initialised in the order of declaration, so the camera has to stay above the
    // planes made from it. With the eye 10 units away and a 60° field, the square view reaches
    // about 5.8 units (10 × tan 30°) to each side at the origin.
    std::array<mesh3d::Plane, 6> planes =
        mesh3d::frustum_planes(mesh3d::camera3d_view_projection(camera, 64, 64).value());
    Mesh3dFrame frame;

    // Returns the error for the caller to check; on success the results are read from frame. The
    // eye is passed apart from the planes because blended draws are ordered by their distance to
    // it.
    quillon::Expected<void, RenderError> build(const std::vector<mesh3d::Draw3d>& draws) {
        return build_mesh3d_instances(draws, camera.eye, planes, atlas, frame);
    }
    /// Each batch as "start-end".
    std::vector<std::string> batches() const {
        // The ranges index the sorted instances and are half open: "5-7" covers instances 5 and 6.
        std::vector<std::string> out;
        for (const MeshBatch3d& b : frame.batches) out.push_back(std::to_string(b.start) + "-" + std::to_string(b.end));
        return out;
    }
    /// The draw index of each visible draw, in drawing order.
    std::vector<std::uint64_t> order() const {
        // The index refers to the list given to build, so a test can compare it with the numbering
        // of its own draws after sorting and culling.
        std::vector<std::uint64_t> out;
        for (const VisibleDraw3d& v : frame.visible) out.push_back(v.draw);
        return out;
    }
};

// The name is resolved only when the draws are built, where one the atlas doesn't know is an
// error.
mesh3d::Material3d textured(std::string name) {
    mesh3d::Material3d m;
    m.base_texture = std::move(name);
    return m;
}

// Blending takes a draw out of the sort by state: it goes behind the opaque draws, is ordered by
// distance and casts no shadow.
mesh3d::Material3d blended() {
    mesh3d::Material3d m;
    m.alpha_mode = mesh3d::AlphaBlend{};
    return m;
}

// The draws are listed out of order on purpose in page, cull and distance, so that each sort key
// has to move something. The expected order is pages 0 and 1, then the untextured draws by cull,
// then the blended ones.
TEST(BuildMesh3dInstancesTest, SortsOpaqueDrawsByPageCullAndMeshAndBlendedOnesFarthestFirst) {
    Prepared p;
    const auto cube = cube_mesh(1.0f);
    const auto other = cube_mesh(0.5f);
    mesh3d::Material3d front_culled;
    front_culled.cull = mesh3d::Cull3d::Front;
    const std::vector<mesh3d::Draw3d> draws{
        draw_of(cube, placed({0, 0, 0}), textured("second")),  // 0: page 1
        draw_of(cube, placed({0, 0, 8}), blended()),           // 1: 2 from the eye
        draw_of(cube, placed({1, 0, 0}), textured("first")),   // 2: page 0
        draw_of(cube, placed({0, 0, 0}), blended()),           // 3: 10 from the eye
        draw_of(cube, placed({2, 0, 0}), textured("first")),   // 4: page 0, one batch with 2
        draw_of(other, placed({0, 1, 0}), front_culled),       // 5: untextured, cull 2
        draw_of(cube, placed({0, 2, 0})),                      // 6: untextured, cull 1
    };
    ASSERT_TRUE(p.build(draws));
    // Page 0 gives 2 and 4, which are equal in state and keep their listed order; page 1 gives 0.
    // The untextured 6 (cull 1) comes before 5 (cull 2), and the blended 3 at 10 units before 1 at
    // 2 units.
    EXPECT_EQ(p.order(), (std::vector<std::uint64_t>{2, 4, 0, 6, 5, 3, 1}));
    // The two blended cubes follow each other with the same mesh and state: one batch.
    EXPECT_EQ(p.batches(), (std::vector<std::string>{"0-2", "2-3", "3-4", "4-5", "5-7"}));
    // Seven draws went in and none was culled; the last two counters both match the five batches
    // above.
    EXPECT_EQ(p.frame.stats, (Mesh3dStats{7, 0, 5, 5}));
    EXPECT_EQ(p.frame.batches[0].page, 0u);
    EXPECT_EQ(p.frame.batches[1].page, 1u);
    // An untextured draw carries this marker in place of a page number, and it sorts behind the
    // real pages.
    EXPECT_EQ(p.frame.batches[2].page, UNTEXTURED_PAGE);
    EXPECT_EQ(p.frame.batches[3].cull, 2u);
    EXPECT_TRUE(p.frame.batches[4].blend);
    // Blended draws cast no shadow; casters of one mesh in a row share a batch.
    ASSERT_EQ(p.frame.shadow_batches.size(), 2u);
    // Draws 2, 4, 0 and 6 needed three batches in the camera view because their pages differ. The
    // shadow batches ignore the page, so the four become one, and only the other mesh of draw 5
    // starts a second.
    EXPECT_EQ(p.frame.shadow_batches[0].end - p.frame.shadow_batches[0].start, 4u);
    EXPECT_EQ(p.frame.shadow_batches[1].mesh, other);
    // Casters are stored as bare model matrices in the sorted order, so the first is that of draw
    // 2, at x = 1, not that of the first draw listed.
    EXPECT_EQ(p.frame.shadow_casters[0], placed({1, 0, 0}));
}

// Separates draws that can't show anything from draws that are merely out of view: both kinds
// vanish from the visible list, but only the second kind counts as culled and adds to the scene
// bounds.
TEST(BuildMesh3dInstancesTest, DropsDegenerateAndEmptyDrawsAndCountsOnlyCulledOnes) {
    Prepared p;
    const auto cube = cube_mesh(1.0f);
    auto empty = std::make_shared<assets::Mesh3d>();
    const std::vector<mesh3d::Draw3d> draws{
        draw_of(cube, placed({0, 0, 0}, {1, 0, 1})),  // zero scale on y
        draw_of(empty, placed({0, 0, 0})),            // no indices
        draw_of(cube, placed({100, 0, 0})),           // outside the view
        draw_of(cube, placed({0, 0, 20})),            // behind the eye
        draw_of(cube, placed({0, 0, 0})),
    };
    ASSERT_TRUE(p.build(draws));
    // Five draws went in. The 2 counts only the draws at x = 100 and z = 20; the flattened cube
    // and the empty mesh are dropped without being counted.
    EXPECT_EQ(p.frame.stats, (Mesh3dStats{5, 2, 1, 1}));
    EXPECT_EQ(p.order(), (std::vector<std::uint64_t>{4}));
    // The culled draws still widen the bounds the sun shadow is fitted to; the degenerate
    // and empty ones do not.
    ASSERT_TRUE(p.frame.scene_bounds);
    // The cube reaches 0.5 from its centre. The union of those at x = 100, at z = 20 and at the
    // origin therefore runs from -0.5 on each axis to 100.5, 0.5 and 20.5. A caster outside the
    // view can still throw a shadow into it, which is why culled draws count.
    EXPECT_EQ(*p.frame.scene_bounds, (mesh3d::Aabb{{-0.5f, -0.5f, -0.5f}, {100.5f, 0.5f, 20.5f}}));
}

TEST(BuildMesh3dInstancesTest, AMeshWithoutBoundsIsNeverCulledNorWidensTheBounds) {
    Prepared p;
    // The mesh is copied before its bounds are removed, since the handle from cube_mesh is
    // interned and shared with the other tests.
    auto unbounded = std::make_shared<assets::Mesh3d>(*cube_mesh(1.0f));
    unbounded->bounds.reset();
    // At x = 100 the same cube with bounds is culled, so a visible draw here can only come from
    // the missing bounds.
    ASSERT_TRUE(p.build({draw_of(unbounded, placed({100, 0, 0}))}));
    EXPECT_EQ(p.frame.stats.culled, 0u);
    EXPECT_EQ(p.frame.visible.size(), 1u);
    // No draw contributed, so the bounds stay an empty optional rather than a box of size zero.
    EXPECT_FALSE(p.frame.scene_bounds);
}

// Validation has to come before culling: otherwise a bad draw would be reported or not depending
// on where the camera looks.
TEST(BuildMesh3dInstancesTest, RefusesBadDrawsEvenOutsideTheView) {
    Prepared p;
    const auto cube = cube_mesh(1.0f);
    mesh3d::Draw3d nan_tint = draw_of(cube, placed({0, 0, 0}));
    // One bad component is enough, here the alpha of the tint, and below the y translation, which
    // is element 13 of the column-major matrix.
    nan_tint.tint[3] = NAN;
    mesh3d::Draw3d inf_model = draw_of(cube, placed({0, 0, 0}));
    inf_model.model[13] = INFINITY;
    // The target must exist in the atlas under this name; without it the last case would fail as
    // an unknown texture instead of as a render target.
    const atlas::TextureHandle target = p.atlas.create_render_target("target:minimap", 4, 4).value();
    (void)target;
    // The missing texture sits on a draw at x = 100, outside the view, and must be refused all the
    // same.
    const std::pair<mesh3d::Draw3d, std::string_view> cases[] = {
        {nan_tint, "non-finite 3d transform or tint"},
        {inf_model, "non-finite 3d transform or tint"},
        {draw_of(cube, placed({100, 0, 0}), textured("missing")), "unknown 3d texture 'missing'"},
        {draw_of(cube, placed({0, 0, 0}), textured("target:minimap")), "render targets can't feed mesh3d materials"},
    };
    for (const auto& [draw, message] : cases) {
        // Each draw is built alone, so that the error of one case can't hide that of another.
        const auto built = p.build({draw});
        ASSERT_FALSE(built) << message;
        EXPECT_EQ(built.error().to_string(), message);
    }
}

// Pins the 208-byte layout of an instance by offset, so that a field moved or resized in the
// struct shows up here rather than as garbled drawing.
TEST(BuildMesh3dInstancesTest, WritesTheInstanceRecordByteForByte) {
    Prepared p;
    mesh3d::Material3d m = textured("second");
    m.base_color = {0.5f, 1, 1, 0.5f};
    m.emissive = {0.25f, 0, 1};
    m.alpha_mode = mesh3d::AlphaMask{0.75f};
    m.roughness = 0.5f;
    m.double_sided = true;
    m.wrap = mesh3d::Wrap3d::Repeat;
    // Scales, colours and tints are sums of powers of two, so the products and reciprocals are
    // exact in float and can be compared with EXPECT_EQ.
    mesh3d::Draw3d d = draw_of(cube_mesh(1.0f), placed({1, 2, 3}, {2, 4, 0.5f}), m);
    d.tint = {0.5f, 0.5f, 1, 1};
    ASSERT_TRUE(p.build({d}));
    ASSERT_EQ(p.frame.instances.size(), 1u);
    std::array<std::byte, 208> bytes{};
    // The record is copied to plain bytes and each value copied out again, which reads any offset
    // without breaking alignment or aliasing rules.
    std::memcpy(bytes.data(), &p.frame.instances[0], 208);
    const auto f32 = [&](std::size_t at) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // Bytes 0 to 63 are the model matrix by columns, with the translation at 48. The block at 64
    // holds the reciprocal scales for the normals: 2, 4 and 0.5 become 0.5, 0.25 and 2. The colour
    // at 128 is base colour times tint, 0.5 × 0.5 = 0.25 for red. The emissive colour starts at
    // 160 and the mask cutoff is at 176.
    const std::pair<std::size_t, float> table[] = {
        {0, 2.0f},    {20, 4.0f},  {40, 0.5f},  {48, 1.0f},  {52, 2.0f},   {56, 3.0f},   {60, 1.0f},   {64, 0.5f},
        {84, 0.25f},  {104, 2.0f}, {124, 1.0f}, {76, 0.0f},  {128, 0.25f}, {132, 0.5f},  {136, 1.0f},  {140, 0.5f},
        {160, 0.25f}, {164, 0.0f}, {168, 1.0f}, {172, 0.0f}, {176, 0.75f}, {180, 66.0f}, {184, 0.25f},
    };
    for (const auto& [at, value] : table) EXPECT_EQ(f32(at), value) << "byte " << at;
    // Page 1 of 8 texels, the texture at (1, 1) with 6 × 6 texels.
    EXPECT_EQ(f32(144), 1.5f / 8.0f);
    // The texture covers texels 1 to 7. The stored rectangle is half a texel smaller on each side,
    // 1.5 to 6.5, so that it runs between the centres of the outer texels and filtering stays
    // inside the texture.
    EXPECT_EQ(f32(152), 6.5f / 8.0f);
    // Textured, mask, wrap and double-sided follow from the fields set above; the others come from
    // values this test leaves at their defaults.
    const std::uint32_t flags = MESH3D_FLAG_LAMBERT | MESH3D_FLAG_DOUBLE_SIDED | MESH3D_FLAG_TEXTURED |
                                MESH3D_FLAG_MASK | MESH3D_FLAG_WRAP | MESH3D_FLAG_FOG | MESH3D_FLAG_RECEIVE_SHADOW;
    // The seven flags together fill the seven low bits, 1 + 2 + 4 + 8 + 16 + 32 + 64. The literal
    // catches a renumbering that the named constants would hide.
    EXPECT_EQ(flags, 127u);
    EXPECT_EQ(u32(188), flags);
    EXPECT_EQ(u32(192), flags);
    // The OR is zero only if all three trailing words are zero.
    EXPECT_EQ(u32(196) | u32(200) | u32(204), 0u);
}

/// A renderer on the recording backend drawing a 3D scene into a 64 × 64 window.
struct Recorded3d {
    // The device stays first: the renderer is created from it and the log is a reference to its
    // recording, so both need it initialised before them.
    RenderDevice device = testing::recording_device();
    Renderer renderer = create_renderer(device, quillon_gpu::TextureFormat::Rgba8UnormSrgb, false);
    quillon_gpu::recording::Log& log = quillon_gpu::recording::log_of(device.device);
    RenderScene scene;

    // Gives each scene a camera and one registered texture, so that a test has only its draws to
    // add.
    Recorded3d() {
        testing::solid_texture(scene, "bricks", 4, 4, testing::RED);
        scene.camera3d = look_at({0, 0, 10});
    }

    // The cast is to a reference, so a renderer with another kind of mesh pass throws instead of
    // yielding a null pointer.
    const Mesh3dState& state() const { return dynamic_cast<const Mesh3dRenderPass&>(*renderer.mesh3d).state(); }

    // Draws the scene once and returns its diagnostics. A failure is reported as a test failure
    // and gives empty diagnostics, so tests that expect an error call render_scenes themselves.
    RenderDiagnostics frame(std::uint32_t width = 64, std::uint32_t height = 64, RenderSettings settings = {}) {
        quillon_gpu::Texture window =
            device.device.create_texture({.label = "window",
                                          .size = {width, height, 1},
                                          .format = quillon_gpu::TextureFormat::Rgba8UnormSrgb,
                                          .usage = quillon_gpu::TextureUsage::RenderAttachment});
        // Cleared after the window texture is made and before rendering, so the log holds one
        // frame only.
        log.clear();
        auto d = render_scenes(renderer, window.create_view(), width, height, scene, settings);
        EXPECT_TRUE(d) << (d ? "" : d.error().to_string());
        return d ? *d : RenderDiagnostics{};
    }

    /// Labels of the objects the last frame made, the window's excepted.
    std::vector<std::string> created(std::optional<quillon_gpu::ObjectKind> kind = std::nullopt) const {
        // Objects labelled "frame" are left out too; a steady frame could otherwise not be
        // compared with an empty list.
        std::vector<std::string> out;
        for (const auto& c : log.created(kind)) {
            if (c.object.label != "window" && c.object.label != "frame") out.push_back(c.object.label);
        }
        return out;
    }

    // Returns a copy of the first pass with this label, which stays valid when the next frame
    // clears the log, or nothing if the frame had no such pass.
    std::optional<quillon_gpu::recording::RenderPass> pass(std::string_view label) const {
        for (auto& p : log.render_passes()) {
            if (p.label == label) return p;
        }
        return std::nullopt;
    }
};

constexpr auto TEXTURE = quillon_gpu::ObjectKind::Texture;

std::size_t count_of(const std::vector<std::string>& labels, std::string_view label) {
    return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), label));
}

// The first frame builds everything the pass needs; the second, with the same scene, must find all
// of it again. An object created in each frame would show up in the second list.
TEST(PrepareMesh3dTest, MakesItsGpuStateOnceAndASteadyFrameMakesNothing) {
    Recorded3d r;
    r.scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({0, 0, 0}), textured("bricks")));
    r.scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({2, 0, 0})));
    r.frame();
    const std::vector<std::string> made = r.created();
    const auto position = [&](std::string_view label) {
        return std::find(made.begin(), made.end(), label) - made.begin();
    };
    // Positions are those of the first object with each label, so a label used several times, like
    // the pipelines, is placed by its first one. Layouts come before the pipelines and groups that
    // are made from them.
    const std::vector<std::string_view> in_order{"mesh3d camera layout",    "mesh3d texture layout",
                                                 "mesh3d shadow layout",    "mesh3d shadow sampler",
                                                 "mesh3d layout",           "mesh3d pipeline",
                                                 "mesh3d camera",           "mesh3d camera group",
                                                 "mesh3d fallback texture", "mesh3d fallback texture group",
                                                 "mesh3d shadow fallback",  "mesh3d shadow fallback group",
                                                 "mesh3d instances",        "mesh3d depth",
                                                 "mesh3d vertices",         "mesh3d indices",
                                                 "mesh3d atlas page group"};
    for (std::size_t i = 1; i < in_order.size(); ++i) {
        EXPECT_LT(position(in_order[i - 1]), position(in_order[i])) << in_order[i - 1] << " before " << in_order[i];
    }
    EXPECT_EQ(count_of(made, "mesh3d pipeline"), 6u);
    EXPECT_EQ(count_of(made, "mesh3d vertices"), 1u);  // two draws, one mesh
    // Room for 16 records of 208 bytes, although only two are drawn: the buffer starts with this
    // minimum.
    EXPECT_EQ(r.state().gpu->instances.capacity, 3328u);
    EXPECT_EQ(r.state().gpu->camera.size(), 784u);
    // The fallback shadow map was cleared once, in a pass of its own.
    ASSERT_TRUE(r.pass("mesh3d shadow fallback clear"));
    r.frame();
    // The window and view of the second frame are new, but nothing of the renderer's own may be.
    EXPECT_EQ(r.created(), std::vector<std::string>{});
    EXPECT_FALSE(r.pass("mesh3d shadow fallback clear"));
}

// Replays the recorded commands to find which groups were bound at each draw, since the pass sets
// only what changes between batches.
TEST(PrepareMesh3dTest, DrawsBatchesWithTheirPipelinePageAndShadowGroups) {
    Recorded3d r;
    const auto cube = cube_mesh(1.0f);
    mesh3d::Material3d none = textured("bricks");
    none.cull = mesh3d::Cull3d::None;
    r.scene.draws3d = {draw_of(cube, placed({0, 0, 0}), textured("bricks")),
                       draw_of(cube, placed({1, 0, 0}), textured("bricks")), draw_of(cube, placed({-1, 0, 0})),
                       draw_of(cube, placed({0, 1, 0}), none), draw_of(cube, placed({0, 0, 2}), blended())};
    const RenderDiagnostics d = r.frame();
    // Five draws in, none culled, four batches: only the two textured back-culled cubes can share
    // one.
    EXPECT_EQ(d.mesh3d_counters, (std::array<std::uint32_t, 4>{5, 0, 4, 4}));
    EXPECT_EQ(d.mesh3d_instance_count, 5u);
    const auto pass = r.pass("mesh3d");
    ASSERT_TRUE(pass);
    std::vector<std::string> calls;
    std::string pipeline;
    // Bindings last until they are replaced, so the map keeps the latest group of each index
    // across draws.
    std::map<std::uint32_t, std::string> groups;
    for (const auto& c : pass->commands) {
        if (const auto* p = std::get_if<quillon_gpu::recording::SetPipeline>(&c))
            pipeline = std::to_string(p->pipeline.id);
        if (const auto* g = std::get_if<quillon_gpu::recording::SetBindGroup>(&c)) groups[g->index] = g->group.label;
        if (const auto* x = std::get_if<quillon_gpu::recording::DrawIndexed>(&c)) {
            calls.push_back(groups[1] + "|" + groups[2] + "|" + std::to_string(x->first_instance) + "+" +
                            std::to_string(x->instance_count));
        }
    }
    // Page 0 (cull none, then back), then untextured back-culled, then the blended one.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "mesh3d atlas page group|mesh3d shadow fallback group|0+1",
                         "mesh3d atlas page group|mesh3d shadow fallback group|1+2",
                         "mesh3d fallback texture group|mesh3d shadow fallback group|3+1",
                         "mesh3d fallback texture group|mesh3d shadow fallback group|4+1",
                     }));
    // Four batches need three pipelines, because the textured and the untextured back-culled batch
    // differ only in the group at index 1.
    EXPECT_EQ(pass->all<quillon_gpu::recording::SetPipeline>().size(), 3u);
    EXPECT_EQ(pass->depth_attachment->texture.label, "mesh3d depth");
}

// Follows the sun's shadow map through three frames: no caster, one caster, shadows switched off.
// An uncleared map would keep the depths of casters that have since gone.
TEST(PrepareMesh3dTest, TheShadowPassClearsTheMapEvenWithoutCasters) {
    Recorded3d r;
    RenderSettings settings;
    // A quality level, not a size in texels; level 2 gives the 2048-texel map checked below.
    settings.shadow_resolution = 2;
    mesh3d::Draw3d d = draw_of(cube_mesh(1.0f), placed({0, 0, 0}));
    d.cast_shadow = false;
    r.scene.draws3d = {d};
    r.frame(64, 64, settings);
    auto shadow = r.pass("mesh3d shadow");
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->depth_attachment->texture.label, "mesh3d shadow map");
    // The clear value is the far end of the depth range, so an empty map shadows nothing. The
    // result has to be stored because the mesh pass samples it afterwards.
    EXPECT_EQ(shadow->depth_attachment->clear_value, 1.0f);
    EXPECT_EQ(shadow->depth_attachment->store_op, quillon_gpu::StoreOp::Store);
    EXPECT_TRUE(shadow->all<quillon_gpu::recording::DrawIndexed>().empty());
    EXPECT_EQ(r.state().gpu->sun->map.width(), 2048u);
    // With a caster: one instanced draw; the meshes now sample the map.
    r.scene.draws3d[0].cast_shadow = true;
    r.frame(64, 64, settings);
    shadow = r.pass("mesh3d shadow");
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->all<quillon_gpu::recording::DrawIndexed>().size(), 1u);
    const auto groups = r.pass("mesh3d")->all<quillon_gpu::recording::SetBindGroup>();
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(),
                            [](const auto& g) { return g.group.label == "mesh3d shadow sample group"; }));
    // Shadows off: no pass, the map kept and still bound (its shadow_params.w is 0).
    r.frame();
    EXPECT_FALSE(r.pass("mesh3d shadow"));
    // The map itself is not cleared when shadows are off, so the zeroed parameters are what keeps
    // its old contents from having an effect.
    EXPECT_EQ(r.state().uniform.shadow_params, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(r.state().gpu->sun);
}

// Crosses the starting capacity by one instance: 16 × 208 = 3328 bytes fit exactly, while 17 × 208
// = 3536 do not and are rounded up to 4096.
TEST(PrepareMesh3dTest, GrowsTheInstanceBufferByPowersOfTwo) {
    Recorded3d r;
    const auto cube = cube_mesh(1.0f);
    r.scene.draws3d.assign(16, draw_of(cube, placed({0, 0, 0})));
    r.frame();
    // An exact fit must not grow the buffer.
    EXPECT_EQ(r.state().gpu->instances.capacity, 3328u);
    r.scene.draws3d.push_back(draw_of(cube, placed({0, 0, 0})));
    r.frame();
    EXPECT_EQ(r.state().gpu->instances.capacity, 4096u);
    EXPECT_EQ(r.state().gpu->instances.buffer.label(), "mesh3d instances");
    // The upload holds the 17 records in use, 3536 bytes, and not the whole capacity. It includes
    // the earlier 16, since the new buffer starts without them.
    const auto writes = r.log.all<quillon_gpu::recording::BufferWrite>();
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const auto& w) {
        return w.buffer.label == "mesh3d instances" && w.data.size() == 3536u;
    }));
}

// Depth targets are kept per window size up to a limit, so that drawing views of several sizes in
// turn doesn't recreate them.
TEST(PrepareMesh3dTest, KeepsSeventeenDepthTargetsAndRebuildsForAnotherSampleCount) {
    Recorded3d r;
    r.scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({0, 0, 0})));
    // Widths 4, 8 and so on up to 68 at one height, which makes 17 different sizes.
    for (std::uint32_t w = 1; w <= 17; ++w) r.frame(w * 4, 32);
    EXPECT_EQ(r.state().gpu->depth_targets.size(), 17u);
    r.frame(4, 32);  // the oldest size is still there
    EXPECT_EQ(count_of(r.created(TEXTURE), "mesh3d depth"), 0u);
    r.frame(100, 32);  // an 18th drops the oldest
    EXPECT_EQ(count_of(r.created(TEXTURE), "mesh3d depth"), 1u);
    EXPECT_EQ(r.state().gpu->depth_targets.size(), 17u);
    // Width 4 was drawn again just before and is dropped even so: the order is that of creation,
    // not of last use. Width 8 is now the oldest.
    EXPECT_EQ(r.state().gpu->depth_targets.front().width, 8u);
    EXPECT_EQ(r.state().gpu->depth_targets.back().width, 100u);

    RenderSettings msaa;
    msaa.msaa = 4;
    // The size is already cached, but pipelines and depth targets must match the sample count of
    // the pass. All six pipelines are made anew, and the 17 old targets give way to a single new
    // one.
    r.frame(100, 32, msaa);
    EXPECT_EQ(count_of(r.created(), "mesh3d pipeline"), 6u);
    EXPECT_EQ(count_of(r.created(TEXTURE), "mesh3d depth"), 1u);
    EXPECT_EQ(r.state().gpu->depth_targets.size(), 1u);
    EXPECT_EQ(r.state().gpu->pipelines[5].descriptor().multisample.count, 4u);
}

// The last number of each line is its depth mode. Three lines with modes 1, 1 and 0 make three
// instances but only two draws, one per mode.
TEST(PrepareMesh3dTest, TheThreeDimensionalDebugLinesAreCollectedByDepthMode) {
    Recorded3d r;
    r.scene.debug_lines_3d = {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0, 1}, 2.0f, 1},
                              {{0, 0, 0}, {0, 1, 0}, {0, 1, 0, 1}, 2.0f, 1},
                              {{0, 0, 0}, {0, 0, 1}, {0, 0, 1, 1}, 2.0f, 0}};
    const RenderDiagnostics d = r.frame();
    EXPECT_EQ(d.line_instance_count, 3u);
    EXPECT_EQ(r.renderer.lines_3d.draws.size(), 2u);
    // Errors of the steps reach the frame.
    r.scene.camera3d->eye = r.scene.camera3d->target;
    // The frame helper expects success, so this failing frame gets its own window and a direct
    // call.
    quillon_gpu::Texture window =
        r.device.device.create_texture({.label = "window",
                                        .size = {8, 8, 1},
                                        .format = quillon_gpu::TextureFormat::Rgba8UnormSrgb,
                                        .usage = quillon_gpu::TextureUsage::RenderAttachment});
    const auto failed = render_scenes(r.renderer, window.create_view(), 8, 8, r.scene, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "invalid 3d camera");
}

// Runs the same work twice and counts heap allocations in the second run only; the first is
// allowed to grow the vectors.
TEST(BuildMesh3dInstancesTest, ASteadyFrameAllocatesNothing) {
    Prepared p;
    std::vector<mesh3d::Draw3d> draws;
    // The 200 draws mix two meshes, seven positions and opaque with blended ones, so that sorting
    // and batching have real work. A sort that takes a temporary buffer would be noticed here.
    for (int i = 0; i < 200; ++i) {
        draws.push_back(draw_of(cube_mesh(i % 2 ? 1.0f : 0.5f), placed({float(i % 7), 0, 0}),
                                i % 3 ? textured("first") : blended()));
    }
    std::vector<mesh3d::lights::Light3d> lights(12);
    ASSERT_TRUE(p.build(draws));
    Mesh3dCameraUniform uniform;
    std::vector<LightChoice3d> choices;
    const mesh3d::Lighting3d lighting;
    // Part of the warm-up: choices and uniform get their storage here and are passed again in the
    // measured run.
    ASSERT_TRUE(fill_mesh3d_camera_uniform(mesh3d::MAT4_IDENTITY, p.camera.eye, lighting, std::nullopt, lights,
                                           std::nullopt, choices, uniform));
    // The program's allocator counts (another file of this test program replaces it).
    const std::uint64_t counted = quillon_test::allocations();
    // The pointer is volatile so that the compiler can't remove the matching new and delete.
    int* volatile probe = new int(1);
    delete probe;
    // Shows that the counter is live; otherwise a difference of zero below would prove nothing.
    ASSERT_GT(quillon_test::allocations(), counted);
    const std::uint64_t before = quillon_test::allocations();
    ASSERT_TRUE(p.build(draws));
    ASSERT_TRUE(fill_mesh3d_camera_uniform(mesh3d::MAT4_IDENTITY, p.camera.eye, lighting, std::nullopt, lights,
                                           std::nullopt, choices, uniform));
    EXPECT_EQ(quillon_test::allocations() - before, 0u);
}

class Mesh3dPixelTest : public testing::PixelTest {};

// Checks the diffuse term, ambient plus intensity times the cosine between the face normal and the
// direction to the sun.
TEST_F(Mesh3dPixelTest, ALitCubeShowsTheSunOnEachFaceByItsAngle) {
    RenderScene scene;
    scene.camera3d = look_at({0, 0, 5});
    // The direction is the one the light travels in, here away from the camera, so a face turned
    // to the camera has a cosine of 1.
    scene.lighting3d = plain_lighting({0, 0, -1}, 0.5f, 0.1f);
    // Turned 45° about y: the camera sees two faces, each at 45° to the sun.
    scene.draws3d.push_back(draw_of(cube_mesh(), turned(0.7853982f)));
    const CaptureImage image = draw(scene, testing::black_settings(), TARGET_SIZE, TARGET_SIZE);
    // The cosine of 45° is about 0.7071, so 0.1 + 0.5 × 0.7071 = 0.4536, or 116 of 255.
    const int lit = static_cast<int>(std::lround((0.1f + 0.5f * 0.70710677f) * 255.0f));
    // The edge between the two faces runs through the centre of the image, so the samples are
    // taken 6 pixels to either side of it.
    EXPECT_TRUE(near(pixel(image, TARGET_SIZE / 2 - 6, TARGET_SIZE / 2), {lit, lit, lit, 255}));
    EXPECT_TRUE(near(pixel(image, TARGET_SIZE / 2 + 6, TARGET_SIZE / 2), {lit, lit, lit, 255}));
    EXPECT_EQ(pixel(image, 2, 2), testing::BLACK);
    // Facing the sun squarely: ambient plus the whole intensity.
    scene.draws3d[0].model = placed({0, 0, 0});
    const CaptureImage square = draw(scene, testing::black_settings(), TARGET_SIZE, TARGET_SIZE);
    // 0.1 + 0.5 = 0.6, and 0.6 × 255 = 153.
    EXPECT_TRUE(near(pixel(square, TARGET_SIZE / 2, TARGET_SIZE / 2), {153, 153, 153, 255}));
}

// A negative scale on one axis reverses the winding of the triangles. Culling that ignored this
// would remove the near faces and show the inside of the far one.
TEST_F(Mesh3dPixelTest, AMirroredCubeShowsItsOutsideLit) {
    // The sun shines along the view: a face turned to the camera is lit in full, the inside of
    // the far face (normal away from the sun) only by the ambient.
    // Double-sided, both sides are drawn and the near face is lit by its own normal.
    mesh3d::Material3d double_sided;
    double_sided.double_sided = true;
    double_sided.cull = mesh3d::Cull3d::None;
    for (const mesh3d::Material3d& material : {mesh3d::Material3d{}, double_sided}) {
        // The unmirrored cube is the reference. The other two mirror across the view and along it,
        // and both must give the same pixel.
        for (const mesh3d::Vec3 scale : {mesh3d::Vec3{1, 1, 1}, mesh3d::Vec3{-1, 1, 1}, mesh3d::Vec3{1, 1, -1}}) {
            RenderScene scene;
            scene.camera3d = look_at({0, 0, 5});
            scene.lighting3d = plain_lighting({0, 0, -1}, 0.5f, 0.1f);
            scene.draws3d.push_back(draw_of(cube_mesh(), placed({0, 0, 0}, scale), material));
            const CaptureImage image = draw(scene, testing::black_settings(), TARGET_SIZE, TARGET_SIZE);
            // 153 is the near face in full light; the inside of the far face would show 26, so the
            // two can't be confused.
            EXPECT_TRUE(near(pixel(image, TARGET_SIZE / 2, TARGET_SIZE / 2), {153, 153, 153, 255}))
                << scale[0] << " " << scale[2] << " double-sided " << material.double_sided;
        }
    }
    // A cube culling its front faces shows the inside of its far face, mirrored or not.
    mesh3d::Material3d inside;
    // With front faces culled, only the far face is left at the centre. Its normal points away
    // from the sun, which leaves the ambient 0.1 × 255 = 25.5, rounded to 26.
    inside.cull = mesh3d::Cull3d::Front;
    for (const mesh3d::Vec3 scale : {mesh3d::Vec3{1, 1, 1}, mesh3d::Vec3{-1, 1, 1}}) {
        RenderScene scene;
        scene.camera3d = look_at({0, 0, 5});
        scene.lighting3d = plain_lighting({0, 0, -1}, 0.5f, 0.1f);
        scene.draws3d.push_back(draw_of(cube_mesh(), placed({0, 0, 0}, scale), inside));
        const CaptureImage image = draw(scene, testing::black_settings(), TARGET_SIZE, TARGET_SIZE);
        EXPECT_TRUE(near(pixel(image, TARGET_SIZE / 2, TARGET_SIZE / 2), {26, 26, 26, 255})) << scale[0];
    }
}

TEST_F(Mesh3dPixelTest, FogBlendsTowardsItsColourWithDistance) {
    // An unlit white cube whose front face is 4 units from the eye, in blue fog.
    mesh3d::Material3d unlit;
    // Without lighting the cube is plain white, so any change of colour comes from the fog.
    unlit.shading = mesh3d::Shading3d::Unlit;
    struct Case {
        mesh3d::FogMode3d mode;
        float visibility;
    };
    // Visibility is the share of the cube's own colour left at 4 units: (10 - 4) / 10 = 0.6, (6 -
    // 4) / (6 - 2) = 0.5, and e to the power of -0.25 × 4, about 0.368.
    const Case cases[] = {
        {mesh3d::FogLinear{0.0f, 10.0f}, 0.6f},
        {mesh3d::FogLinear{2.0f, 6.0f}, 0.5f},
        {mesh3d::FogExponential{0.25f}, 0.36787944f},
        // Start equal to end: a span of 1e-4, so everything beyond the end is fog.
        {mesh3d::FogLinear{3.0f, 3.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        RenderScene scene;
        scene.camera3d = look_at({0, 0, 5});
        scene.draws3d.push_back(draw_of(cube_mesh(), placed({0, 0, 0}), unlit));
        scene.fog3d = mesh3d::Fog3d{{0, 0, 1}, c.mode};
        const CaptureImage image = draw(scene, testing::black_settings(), TARGET_SIZE, TARGET_SIZE);
        // White and the blue fog both have full blue, so blue stays at 255 while red and green
        // fall with the visibility: 0.6 gives 153.
        const int red = static_cast<int>(std::lround(c.visibility * 255.0f));
        EXPECT_TRUE(near(pixel(image, TARGET_SIZE / 2, TARGET_SIZE / 2), {red, red, 255, 255})) << c.visibility;
    }
    // A material without fog keeps its colour in the same fog.
    RenderScene scene;
    scene.camera3d = look_at({0, 0, 5});
    unlit.fog = false;
    scene.draws3d.push_back(draw_of(cube_mesh(), placed({0, 0, 0}), unlit));
    scene.fog3d = mesh3d::Fog3d{{0, 0, 1}, mesh3d::FogExponential{0.25f}};
    EXPECT_EQ(pixel(draw(scene, testing::black_settings(), TARGET_SIZE, TARGET_SIZE), TARGET_SIZE / 2, TARGET_SIZE / 2),
              testing::WHITE);
}

// The sun shines straight down on a cube floating from y = 1 to y = 2, so its shadow is a square
// around the origin reaching 0.5 to each side.
TEST_F(Mesh3dPixelTest, TheSunCastsACubesShadowOnAPlane) {
    RenderScene scene;
    scene.camera3d = look_at({0, 8, 6});
    scene.lighting3d = plain_lighting({0, -1, 0}, 0.8f, 0.2f);
    scene.draws3d.push_back(
        draw_of(testing::primitive_mesh(mesh3d::defs::primitive::Plane{{10, 10}}), placed({0, 0, 0})));
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({0, 1.5f, 0})));
    RenderSettings settings = testing::black_settings();
    settings.shadow_resolution = 1;
    // From the eye at (0, 8, 6) the line to the origin passes the height of the cube at z = 0.75
    // to 1.5, in front of its face at z = 0.5, so the shadowed point is not hidden by the cube.
    const auto under = project(*scene.camera3d, {0, 0, 0}, TARGET_SIZE, TARGET_SIZE);
    const auto beside = project(*scene.camera3d, {3, 0, 2}, TARGET_SIZE, TARGET_SIZE);
    const CaptureImage shadowed = draw(scene, settings, TARGET_SIZE, TARGET_SIZE);
    // In shadow only the ambient is left, 0.2 × 255 = 51; beside it, 0.2 + 0.8 reaches full white.
    EXPECT_TRUE(near(pixel(shadowed, under[0], under[1]), {51, 51, 51, 255}));
    EXPECT_TRUE(near(pixel(shadowed, beside[0], beside[1]), {255, 255, 255, 255}));
    // A caster that casts no shadow, or a receiver that takes none, leaves the plane lit.
    scene.draws3d[1].cast_shadow = false;
    EXPECT_TRUE(near(pixel(draw(scene, settings, TARGET_SIZE, TARGET_SIZE), under[0], under[1]), {255, 255, 255, 255}));
    scene.draws3d[1].cast_shadow = true;
    scene.draws3d[0].receive_shadow = false;
    // The cube still casts here, so it is the receiver's own flag that keeps the plane lit.
    EXPECT_TRUE(near(pixel(draw(scene, settings, TARGET_SIZE, TARGET_SIZE), under[0], under[1]), {255, 255, 255, 255}));
    // Shadows off.
    scene.draws3d[0].receive_shadow = true;
    settings.shadow_resolution = 0;
    EXPECT_TRUE(near(pixel(draw(scene, settings, TARGET_SIZE, TARGET_SIZE), under[0], under[1]), {255, 255, 255, 255}));
}

TEST_F(Mesh3dPixelTest, TexturesComeFromTheAtlasAndUntexturedDrawsFromWhite) {
    RenderScene scene;
    testing::solid_texture(scene, "bricks", 4, 4, testing::GREEN);
    scene.camera3d = look_at({0, 0, 5});
    mesh3d::Material3d textured;
    textured.shading = mesh3d::Shading3d::Unlit;
    textured.base_texture = "bricks";
    // Copies the unlit material and then drops the texture. Base colour multiplies the texture, so
    // pure red shows that a draw without one samples white.
    mesh3d::Material3d plain = textured;
    plain.base_texture.reset();
    plain.base_color = {1, 0, 0, 1};
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({-1, 0, 0}), textured));
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({1, 0, 0}), plain));
    const CaptureImage image = draw(scene, testing::black_settings(), TARGET_SIZE, TARGET_SIZE);
    // Aims at the centre of each front face, half a unit in front of the cube's own centre.
    const auto left = project(*scene.camera3d, {-1, 0, 0.5f}, TARGET_SIZE, TARGET_SIZE);
    const auto right = project(*scene.camera3d, {1, 0, 0.5f}, TARGET_SIZE, TARGET_SIZE);
    EXPECT_EQ(pixel(image, left[0], left[1]), testing::GREEN);
    EXPECT_EQ(pixel(image, right[0], right[1]), testing::RED);
}

// Blending depends on the order, so the final colour tells which cube was drawn first.
TEST_F(Mesh3dPixelTest, BlendedDrawsAreDrawnFarthestFirstOverTheOpaqueOnes) {
    RenderScene scene;
    scene.camera3d = look_at({0, 0, 5});
    mesh3d::Material3d glass;
    glass.shading = mesh3d::Shading3d::Unlit;
    glass.alpha_mode = mesh3d::AlphaBlend{};
    mesh3d::Material3d red = glass;
    red.base_color = {1, 0, 0, 0.5f};
    mesh3d::Material3d blue = glass;
    blue.base_color = {0, 0, 1, 0.5f};
    // Listed nearest first; drawn blue (far) then red (near).
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({0, 0, 1}), red));
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({0, 0, -1}), blue));
    // Blue at half over black gives (0, 0, 0.5); red at half over that gives (0.5, 0, 0.25), or
    // 128, 0, 64. Drawn in the listed order, red and blue would trade values.
    const CaptureImage image = draw(scene, testing::black_settings(), TARGET_SIZE, TARGET_SIZE);
    // Black, then blue at half (and its back face culled), then red at half over that.
    EXPECT_TRUE(near(pixel(image, TARGET_SIZE / 2, TARGET_SIZE / 2), {128, 0, 64, 255}));
}

}  // namespace
}  // namespace quillon_render::gpu
