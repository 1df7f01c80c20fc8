// The passes a scene is recorded as, on the recording backend.

#include "passes.hpp"

#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using namespace quillon_gpu;
using recording::RenderPass;

/// A 3D renderer that draws nothing of its own: a depth view, an optional shadow pass,
/// the 3D debug lines and fixed counters.
class Fake3d final : public Scene3dPass {
public:
    // The device is kept by value so that textures can be made later; depth_ stays an empty view
    // until the first prepare().
    Fake3d(const Device& device, bool shadow) : shadow_(shadow), device_(device) {}

    quillon::Expected<mesh3d::Mat4, RenderError> prepare(Renderer& renderer, RenderScene& scene,
                                                         const assets::RenderAssets&, const mesh3d::Camera3d& camera,
                                                         const Prepare3d& request) override {
        ++prepared;
        // An empty view marks the first call. The sample count is compared because a pass needs
        // the same count on its color and depth attachments, so turning on msaa 4 has to replace a
        // single-sampled depth texture. A frame that matches reuses the old one.
        if (!depth_ || depth_.texture().width() != request.target_width ||
            depth_.texture().sample_count() != request.sample_count) {
            depth_ = device_
                         .create_texture({.label = "mesh3d depth",
                                          .size = {request.target_width, request.target_height, 1},
                                          .sample_count = request.sample_count,
                                          .format = TextureFormat::Depth32Float,
                                          .usage = TextureUsage::RenderAttachment})
                         .create_view();
        }
        // The fake fills renderer.lines_3d itself, so debug lines are the one real draw in the
        // "mesh3d" pass. A failure goes back to the caller in place of the matrix.
        if (auto done = lines::collect_debug_lines(scene.debug_lines_3d, true, renderer.lines_3d); !done) {
            return quillon::unexpected(done.error());
        }
        // The projection uses the view size, while the depth texture above uses the target size;
        // the two come separately in the request.
        return mesh3d::camera3d_view_projection(camera, request.view_width, request.view_height);
    }
    void skip_frame() override { ++skipped; }
    void sample_count_changed(Renderer&, std::uint32_t count) override { changed_to = count; }
    void encode_shadow_pass(CommandEncoder& encoder) override {
        // Without the flag nothing is recorded, so no "mesh3d shadow" label appears among the
        // passes.
        if (!shadow_) return;
        TextureView map = device_
                              .create_texture({.label = "mesh3d shadow map",
                                               .size = {16, 16, 1},
                                               .format = TextureFormat::Depth32Float,
                                               .usage = TextureUsage::RenderAttachment})
                              .create_view();
        // No color attachments, only depth, and the pass ends at once: it exists to leave its
        // label and position in the log.
        encoder.begin_render_pass({"mesh3d shadow", {}, RenderPassDepthStencilAttachment{map}}).end();
    }
    // Useful only after prepare() has made the texture; before that the optional still has a
    // value, an empty view.
    std::optional<TextureView> depth_view() const override { return depth_; }
    void draw(RenderPassEncoder&) override { ++drawn; }
    // Fixed, distinct numbers that a test can trace into RenderDiagnostics: 1 to 4 arrive as
    // mesh3d_counters, 7 as mesh3d_instance_count, and 2 is added to draw_calls.
    Counters3d counters() const override { return {{1, 2, 3, 4}, 7, 2}; }

    int prepared = 0;
    int skipped = 0;
    int drawn = 0;
    // Stays 0 until the renderer reports a sample count, so a 4 here proves that the call was
    // made.
    std::uint32_t changed_to = 0;

private:
    bool shadow_;
    Device device_;
    TextureView depth_;
};

struct RecordedPasses {
    // The members initialize in declaration order and lean on each other: the device comes before
    // the renderer, window and log, and the scene before the texture registered in it.
    RenderDevice device = recording_device();
    Renderer renderer = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    Texture window = device.device.create_texture({.label = "window",
                                                   .size = {64, 64, 1},
                                                   .format = TextureFormat::Rgba8UnormSrgb,
                                                   .usage = TextureUsage::RenderAttachment});
    recording::Log& log = recording::log_of(device.device);
    RenderScene scene;
    atlas::TextureHandle red = solid_texture(scene, "red", 2, 2, RED);

    RecordedPasses() { scene.camera = pixel_camera(64, 64); }

    RenderDiagnostics frame(const RenderSettings& settings = {}) {
        // Cleared first, so passes() and log.created() cover the latest frame alone, without the
        // setup of the fixture or earlier frames.
        log.clear();
        return render_scenes(renderer, window.create_view(), 64, 64, scene, settings).value();
    }

    std::vector<RenderPass> passes() const { return log.render_passes(); }

    /// Each draw of a pass as "<pipeline>@<slot-0 buffer>" with its first instance.
    std::vector<std::string> draws(const RenderPass& pass) const {
        // Looked up on each call, after the frame, because rendering can create these buffers: the
        // shape test below sees "sprite instances" made during its first frame. Buffers not listed
        // here appear under their own label.
        const std::map<std::uint64_t, std::string> buffers = {
            {renderer.sprite_instance_buffer.buffer.id(), "sprites"},
            {renderer.tilemap_instance_buffer.buffer.id(), "tiles"},
            {renderer.ui_instance_buffer.buffer.id(), "ui"},
            {renderer.ui_below_instance_buffer.buffer.id(), "ui below"},
            {renderer.blit_instance_buffer.id(), "blit"},
        };
        std::vector<std::string> out;
        // Both names carry over from draw to draw, as the bound state does in a pass. The text
        // therefore doesn't show whether a pipeline was set again; tests that care count the
        // SetPipeline commands.
        std::string pipeline;
        std::string slot0;
        for (const auto& c : pass.commands) {
            if (const auto* p = std::get_if<recording::SetPipeline>(&c)) pipeline = p->pipeline.label;
            // Other slots are ignored: slot 0 alone names the source of a draw.
            if (const auto* v = std::get_if<recording::SetVertexBuffer>(&c); v && v->slot == 0) {
                const auto known = buffers.find(v->buffer.id);
                slot0 = known != buffers.end() ? known->second : v->buffer.label;
            }
            if (const auto* d = std::get_if<recording::Draw>(&c)) {
                out.push_back(pipeline + "@" + slot0 + ":" + std::to_string(d->first_instance));
            }
            // Indexed and plain draws give the same text, so a test on draws() can't tell them
            // apart. A draw starting at the second sprite reads "sprite pipeline@sprites:1" either
            // way.
            if (const auto* d = std::get_if<recording::DrawIndexed>(&c)) {
                out.push_back(pipeline + "@" + slot0 + ":" + std::to_string(d->first_instance));
            }
        }
        return out;
    }
};

std::vector<std::string> labels(const std::vector<RenderPass>& passes) {
    std::vector<std::string> out;
    for (const auto& p : passes) out.push_back(p.label);
    return out;
}

TEST(PassesTest, APlainSceneIsOneSpritePassInItsOrder) {
    RecordedPasses r;
    // The lists are filled in the order they should be drawn: UI below, world sprites, debug
    // lines, UI. Each has its own buffer, so each draw starts at instance 0.
    r.scene.ui_below.sprites.push_back(quad(r.red, 0, 0, 4, 4));
    r.scene.sprites.sprites.push_back(quad(r.red, 0, 0, 4, 4));
    r.scene.debug_lines.push_back({{0, 0, 0}, {10, 10, 0}, {1, 1, 1, 1}, 2.0f, 0});
    r.scene.ui.sprites.push_back(quad(r.red, 0, 0, 4, 4));
    r.frame();
    const auto passes = r.passes();
    ASSERT_EQ(labels(passes), (std::vector<std::string>{"sprites"}));
    ASSERT_EQ(passes[0].color_attachments.size(), 1u);
    EXPECT_EQ(passes[0].color_attachments[0].load_op, LoadOp::Clear);
    EXPECT_EQ(passes[0].color_attachments[0].store_op, StoreOp::Store);
    EXPECT_EQ(passes[0].color_attachments[0].texture.label, "window");
    // Id 0 stands for no resolve target; the multisampling test checks for the opposite.
    EXPECT_EQ(passes[0].color_attachments[0].resolve_target.id, 0u);
    EXPECT_EQ(r.draws(passes[0]),
              (std::vector<std::string>{"sprite pipeline@ui below:0", "sprite pipeline@sprites:0",
                                        "lines pipeline@lines 2d vertices:0", "sprite pipeline@ui:0"}));
    EXPECT_TRUE(passes[0].all<recording::SetScissorRect>().empty());
}

TEST(PassesTest, MultisamplingResolvesIntoTheTargetAndDiscards) {
    RecordedPasses r;
    RenderSettings settings;
    settings.msaa = 4;
    // The scene has no sprites, yet a pass is still recorded, so the attachments can be checked
    // without any draw.
    r.frame(settings);
    const auto attachment = r.passes().at(0).color_attachments.at(0);
    EXPECT_EQ(attachment.texture.label, "msaa color");
    EXPECT_NE(attachment.resolve_target.id, 0u);
    // Once resolved into the target, the individual samples are not needed again, so they need not
    // be stored.
    EXPECT_EQ(attachment.store_op, StoreOp::Discard);
}

TEST(PassesTest, AShapeOnASpritesLayerDrawsFirstAndTheSpritePipelineIsSetAgain) {
    RecordedPasses r;
    auto mesh = std::make_shared<shapes::ShapeMesh>();
    mesh->vertices = {{{0, 0}, {1, 1, 1, 1}}, {{1, 0}, {1, 1, 1, 1}}, {{0, 1}, {1, 1, 1, 1}}};
    mesh->indices = {0, 1, 2};
    mesh->id = 424242;
    r.scene.sprites.sprites.push_back(quad(r.red, 0, 0, 4, 4, 2));
    r.scene.sprites.sprites.push_back(quad(r.red, 0, 0, 4, 4, 3));
    // The shape shares layer 3 with the second sprite. It must land between the sprites, which
    // splits them into a draw from instance 0 and another from instance 1.
    r.scene.shapes.push_back({mesh, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0.0f, 3});
    r.frame();
    const auto pass = r.passes().at(0);
    EXPECT_EQ(r.draws(pass),
              (std::vector<std::string>{"sprite pipeline@sprites:0", "shape pipeline@shape mesh vertices:0",
                                        "sprite pipeline@sprites:1"}));
    // Sprite, shape, sprite: the third set is needed because the shape pipeline is still bound
    // when the second sprite comes.
    EXPECT_EQ(pass.all<recording::SetPipeline>().size(), 3u);
    // The mesh was uploaded once; a second frame creates no buffer.
    std::vector<std::string> made;
    for (const auto& c : r.log.created(ObjectKind::Buffer)) made.push_back(c.object.label);
    EXPECT_EQ(made, (std::vector<std::string>{"sprite instances", "shape mesh vertices", "shape mesh indices"}));
    r.frame();
    EXPECT_TRUE(r.log.created(ObjectKind::Buffer).empty());
}

TEST(PassesTest, ViewportsSetScissorsAndADegenerateOneClipsTheWorld) {
    RecordedPasses r;
    r.scene.sprites.sprites.push_back(quad(r.red, 0, 0, 4, 4));
    r.scene.ui.sprites.push_back(quad(r.red, 0, 0, 4, 4));
    r.scene.viewport = ViewportRect{10.5f, 4.25f, 20.5f, 30.0f};
    r.frame();
    auto pass = r.passes().at(0);
    auto scissors = pass.all<recording::SetScissorRect>();
    ASSERT_EQ(scissors.size(), 2u);
    // The scissor is in whole pixels: x 10.5 becomes 10 and width 20.5 becomes 21, so both end at
    // 31. The viewport itself keeps its fraction, as checked below.
    EXPECT_EQ((std::array{scissors[0].x, scissors[0].y, scissors[0].width, scissors[0].height}),
              (std::array<std::uint32_t, 4>{10, 4, 21, 30}));
    // The second scissor opens the whole target again; otherwise the UI would be cut to the
    // world's viewport.
    EXPECT_EQ((std::array{scissors[1].x, scissors[1].y, scissors[1].width, scissors[1].height}),
              (std::array<std::uint32_t, 4>{0, 0, 64, 64}));
    EXPECT_EQ(pass.all<recording::SetViewport>().at(0).x, 10.5f);

    // Starts at 100 in a 64-pixel target, so nothing of it is left. The world gets an empty
    // scissor, and the UI must still draw under a full one.
    r.scene.viewport = ViewportRect{100, 100, 10, 10};
    r.frame();
    // The passes are copies taken from the log, so they have to be fetched again after each frame.
    pass = r.passes().at(0);
    scissors = pass.all<recording::SetScissorRect>();
    ASSERT_EQ(scissors.size(), 2u);
    EXPECT_EQ(scissors[0].width, 0u);
    EXPECT_EQ(scissors[0].height, 0u);
    EXPECT_EQ(scissors[1].width, 64u);
    EXPECT_EQ(r.draws(pass).back(), "sprite pipeline@ui:0");
}

TEST(PassesTest, TheThreeDimensionalPathAddsItsPassesBeforeTheSprites) {
    RecordedPasses r;
    auto owned = std::make_unique<Fake3d>(r.device.device, true);
    // Taken before the move: the renderer then owns the fake, but the object stays where it is and
    // its counters remain readable.
    Fake3d& fake = *owned;
    r.renderer.mesh3d = std::move(owned);
    r.scene.ui_below.sprites.push_back(quad(r.red, 0, 0, 4, 4));
    r.scene.debug_lines_3d = {{{0, 0, 0}, {1, 0, 0}, {1, 0, 0, 1}, 2.0f, 1},
                              {{0, 0, 0}, {0, 1, 0}, {0, 1, 0, 1}, 2.0f, 1},
                              {{0, 0, 0}, {0, 0, 1}, {0, 0, 1, 1}, 2.0f, 7}};  // 7 has no pipeline
    // Without a 3D camera the path is off.
    RenderDiagnostics d = r.frame();
    // The UI below is drawn inside the sprite pass here; it gets a pass of its own only when 3D
    // content has to go between it and the sprites.
    EXPECT_EQ(labels(r.passes()), (std::vector<std::string>{"sprites"}));
    EXPECT_EQ(fake.skipped, 1);
    EXPECT_EQ(d.mesh3d_counters, (std::array<std::uint32_t, 4>{0, 0, 0, 0}));

    r.scene.camera3d = mesh3d::Camera3d{};
    d = r.frame();
    auto passes = r.passes();
    ASSERT_EQ(labels(passes), (std::vector<std::string>{"mesh3d shadow", "ui below", "mesh3d", "sprites"}));
    // Exactly one color pass clears, the first. The later ones load, or they would wipe what lies
    // beneath them.
    EXPECT_EQ(passes[1].color_attachments[0].load_op, LoadOp::Clear);
    EXPECT_EQ(passes[2].color_attachments[0].load_op, LoadOp::Load);
    ASSERT_TRUE(passes[2].depth_attachment);
    EXPECT_EQ(passes[2].depth_attachment->load_op, LoadOp::Clear);
    // Depth starts fresh and is dropped at the end, since the sprite pass that follows doesn't
    // need it.
    EXPECT_EQ(passes[2].depth_attachment->store_op, StoreOp::Discard);
    EXPECT_EQ(passes[3].color_attachments[0].load_op, LoadOp::Load);
    EXPECT_EQ(r.draws(passes[2]), (std::vector<std::string>{"lines pipeline@lines 3d vertices:0"}));
    // Two of the three lines share a pipeline and go out as one instanced draw. The line with 7 is
    // not drawn, yet line_instance_count below still includes it.
    EXPECT_EQ(r.passes()[2].all<recording::Draw>().at(0).instance_count, 2u);
    EXPECT_EQ(fake.drawn, 1);
    EXPECT_EQ(d.mesh3d_counters, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(d.mesh3d_instance_count, 7u);
    EXPECT_EQ(d.line_instance_count, 3u);
    // The debug-line draw recorded in the "mesh3d" pass is not part of this sum.
    EXPECT_EQ(d.draw_calls, 2u + 1u);  // the 3D draws and the UI-below batch

    // Without UI below, the 3D pass clears.
    r.scene.ui_below.sprites.clear();
    r.frame();
    passes = r.passes();
    ASSERT_EQ(labels(passes), (std::vector<std::string>{"mesh3d shadow", "mesh3d", "sprites"}));
    EXPECT_EQ(passes[1].color_attachments[0].load_op, LoadOp::Clear);

    // The sample count reaches the 3D renderer.
    RenderSettings settings;
    settings.msaa = 4;
    r.frame(settings);
    EXPECT_EQ(fake.changed_to, 4u);
}

TEST(PassesTest, APixelFrameLeavesTheUiToItsBlit) {
    RecordedPasses r;
    r.scene.ui_below.sprites.push_back(quad(r.red, 0, 0, 4, 4));
    r.scene.sprites.sprites.push_back(quad(r.red, 30, 30, 4, 4));  // inside the 16 × 16 pixel view
    r.scene.ui.sprites.push_back(quad(r.red, 0, 0, 4, 4));
    RenderSettings settings;
    settings.pixel_resolution = std::pair{16u, 16u};
    const RenderDiagnostics d = r.frame(settings);
    const auto passes = r.passes();
    ASSERT_EQ(labels(passes), (std::vector<std::string>{"sprites", "pixel frame"}));
    EXPECT_EQ(passes[0].color_attachments[0].texture.label, "pixel buffer");
    // Only the world goes into the small buffer. Both UI lists wait for the window pass, on either
    // side of the blit, and so keep the window's resolution.
    EXPECT_EQ(r.draws(passes[0]), (std::vector<std::string>{"sprite pipeline@sprites:0"}));
    EXPECT_EQ(passes[1].color_attachments[0].texture.label, "window");
    EXPECT_EQ(r.draws(passes[1]), (std::vector<std::string>{"sprite pipeline@ui below:0", "sprite pipeline@blit:0",
                                                            "sprite pipeline@ui:0"}));
    // Three sprite draws (world, UI below, UI) plus the blit.
    EXPECT_EQ(d.draw_calls, 3u + 1u);
}

TEST(PassesTest, DiagnosticsCountTheFrame) {
    RecordedPasses r;
    const auto second = solid_texture(r.scene, "green", 2, 2, GREEN);
    // The first three sit at x = 1000, far outside the 64-pixel view, and are culled; seven
    // remain.
    for (int i = 0; i < 10; ++i) r.scene.sprites.sprites.push_back(quad(r.red, i < 3 ? 1000.0f : 1.0f, 1, 4, 4));
    for (int i = 0; i < 5; ++i) {
        batch::SpriteDraw ui = quad(second, 0, 0, 4, 4);
        // The change of blend mode after three sprites splits the UI into two batches, although
        // all five use one texture.
        if (i >= 3) ui.blend = batch::SpriteBlend::Additive;
        r.scene.ui.sprites.push_back(ui);
    }
    const RenderDiagnostics first = r.frame();
    // 7 visible world sprites + 5 UI sprites; the culled ones are left out. The draws are one for
    // the world and two for the UI.
    EXPECT_EQ(first.sprites, 12u);
    EXPECT_EQ(first.culled_sprites, 3u);
    EXPECT_EQ(first.draw_calls, 3u);
    EXPECT_EQ(first.atlas_pages, 1u);
    EXPECT_EQ(first.atlas_pages_uploaded, 1u);
    // The 2 × 2 textures share one page, and the page is uploaded whole: 1024 × 1024 texels of 4
    // bytes, 4,194,304 in all.
    EXPECT_EQ(first.atlas_upload_bytes, 1024u * 1024u * 4u);
    EXPECT_EQ(first.frame_count, 0u);
    EXPECT_EQ(first.target_scenes, 0u);
    // Nothing in the scene has changed, so the page already on the device is reused and no bytes
    // are sent.
    const RenderDiagnostics steady = r.frame();
    EXPECT_EQ(steady.atlas_pages_uploaded, 0u);
    EXPECT_EQ(steady.atlas_upload_bytes, 0u);
}

}  // namespace
}  // namespace quillon_render::gpu
