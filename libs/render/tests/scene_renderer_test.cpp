// Scenes drawn on llvmpipe and read back, and the frame rules of the scene renderer on the
// recording backend.

#include "quillon_render/scene_renderer.hpp"

#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <set>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using quillon_gpu::TextureFormat;

class SceneRendererPixels : public PixelTest {};

// A pixel counts as covered when its centre is, so a quad from 8 with width 16 spans 8 to 24 and
// lights pixels 8 to 23. The probes therefore sit in pairs on either side of an edge.
TEST_F(SceneRendererPixels, SpritesLandWhereTheirRecordsPlaceThem) {
    RenderScene scene;
    scene.camera = pixel_camera(64, 64);
    const auto red = solid_texture(scene, "red", 4, 4, RED);
    scene.sprites.sprites.push_back(quad(red, 8, 8, 16, 16));
    batch::SpriteDraw bar = quad(red, 40, 40, 20, 4);  // turned a quarter about its centre
    // With the origin in the middle, the position (40, 40) is the bar's centre and the pivot of
    // its turn. A quarter turn takes the bar from x 30..50, y 38..42 to x 38..42, y 30..50.
    bar.origin = {0.5f, 0.5f};
    bar.rotation = std::numbers::pi_v<float> / 2;
    scene.sprites.sprites.push_back(bar);
    const CaptureImage image = draw(scene, black_settings(), 64, 64);
    struct Probe {
        std::uint32_t x, y;
        Rgba expected;
    };
    // For the turned bar, (40, 31) and (40, 48) lie near its new ends and (40, 29) just past one.
    // (49, 40) would be red if the rotation were ignored.
    for (const Probe p : {Probe{8, 8, RED}, Probe{23, 23, RED}, Probe{24, 23, BLACK}, Probe{7, 8, BLACK},
                          Probe{40, 31, RED}, Probe{40, 48, RED}, Probe{49, 40, BLACK}, Probe{40, 29, BLACK}}) {
        EXPECT_EQ(pixel(image, p.x, p.y), p.expected) << p.x << "," << p.y;
    }
}

// A turned camera (a shake's tilt) turns the world, never the UI: the UI lists are drawn
// upright, in the window and in a pixel frame alike.
TEST_F(SceneRendererPixels, ATurnedCameraTurnsTheWorldButNotTheUi) {
    for (const bool pixel_frame : {false, true}) {
        RenderScene scene;
        scene.camera = pixel_camera(32, 32);
        // The camera's centre is (16, 16), which is also the centre of the world bar. The quarter
        // turn thus moves that bar from x 4..28, y 15..17 to x 15..17, y 4..28, without shifting
        // it off the view.
        scene.camera.rotation = std::numbers::pi_v<float> / 2;
        const auto white = solid_texture(scene, "white", 1, 1, WHITE);
        const auto green = solid_texture(scene, "green", 1, 1, GREEN);
        scene.ui.sprites.push_back(quad(white, 4, 2, 24, 2));        // a bar along the top
        scene.sprites.sprites.push_back(quad(green, 4, 15, 24, 2));  // a bar through the middle
        RenderSettings settings = black_settings();
        // The frame has the window's size, so its scale factor is 1 and it has no border. The same
        // probe coordinates therefore hold in both runs, and only the route through the pixel
        // frame differs.
        if (pixel_frame) settings.pixel_resolution = std::pair{32u, 32u};
        const CaptureImage image = draw(scene, settings, 32, 32);
        EXPECT_EQ(pixel(image, 5, 2), WHITE) << pixel_frame;
        EXPECT_EQ(pixel(image, 26, 3), WHITE) << pixel_frame;
        // The world bar stands upright now.
        EXPECT_EQ(pixel(image, 15, 6), GREEN) << pixel_frame;
        // The unturned bar would cover this pixel, so black here rules out a world drawn without
        // the camera's rotation.
        EXPECT_EQ(pixel(image, 6, 15), BLACK) << pixel_frame;
    }
}

TEST_F(SceneRendererPixels, TextureRegionsTintsAndFlipsShowInThePixels) {
    RenderScene scene;
    scene.camera = pixel_camera(32, 16);
    // Left texel red, right texel green.
    quillon::Bytes pixels = solid_pixels(2, 1, 255, 0, 0);
    // Four bytes make a texel, so bytes 4 and 5 are red and green of the second one. Swapping 255
    // and 0 between them turns it from red to green and leaves its other two bytes as they were.
    pixels[4] = 0;
    pixels[5] = 255;
    const auto pair = scene.assets.atlas.register_texture("pair", 2, 1, pixels).value();
    const auto white = solid_texture(scene, "white", 2, 2, WHITE);
    scene.sprites.sprites.push_back(quad(pair, 0, 0, 16, 8));
    batch::SpriteDraw flipped = quad(pair, 16, 0, 16, 8);
    // Mirrors left to right only. The quad spans x 16..32, so green now fills 16..24 and red
    // 24..32, the reverse of the first sprite.
    flipped.flip = {true, false};
    scene.sprites.sprites.push_back(flipped);
    batch::SpriteDraw tinted = quad(white, 0, 8, 16, 8);
    // The tint multiplies the texture, so white keeps exactly the tint's colour; a red texture
    // would turn black here.
    tinted.color = {0.0f, 0.0f, 1.0f, 1.0f};
    scene.sprites.sprites.push_back(tinted);
    batch::SpriteDraw right_texel = quad(pair, 16, 8, 16, 8);
    // The region is given in texels of the source texture: start at (1, 0), size 1 by 1. The green
    // texel alone is stretched over the whole quad, which is why x 17 is green too, where the full
    // texture would show red.
    right_texel.rect = atlas::PixelRect{1, 0, 1, 1};
    scene.sprites.sprites.push_back(right_texel);
    const CaptureImage image = draw(scene, black_settings(), 32, 16);
    EXPECT_EQ(pixel(image, 2, 4), RED);
    EXPECT_EQ(pixel(image, 13, 4), GREEN);
    EXPECT_EQ(pixel(image, 18, 4), GREEN);
    EXPECT_EQ(pixel(image, 29, 4), RED);
    EXPECT_EQ(pixel(image, 8, 12), BLUE);
    EXPECT_EQ(pixel(image, 17, 12), GREEN);
    EXPECT_EQ(pixel(image, 30, 12), GREEN);
}

TEST_F(SceneRendererPixels, TheSpriteFilterIsNearestUnlessLinearIsAsked) {
    // Returns the two pixels on either side of the texel edge. Two texels over 32 pixels take 16
    // each, so the edge runs between pixels 15 and 16.
    const auto middle = [this](bool linear) {
        // The filter is fixed when a renderer is created, so each call builds its own on the
        // fixture's device instead of using the shared one.
        Renderer r = create_renderer(device_, TextureFormat::Rgba8Unorm, linear);
        RenderScene scene;
        scene.camera = pixel_camera(32, 4);
        quillon::Bytes pixels = solid_pixels(2, 1, 255, 0, 0);
        pixels[4] = 0;
        pixels[5] = 255;
        scene.sprites.sprites.push_back(
            quad(scene.assets.atlas.register_texture("pair", 2, 1, pixels).value(), 0, 0, 32, 4));
        const CaptureImage image = capture_frame(r, 32, 4, scene, black_settings()).value();
        return std::pair{pixel(image, 15, 2), pixel(image, 16, 2)};
    };
    EXPECT_EQ(middle(false), (std::pair{RED, GREEN}));  // hard texel edges
    const auto [left, right] = middle(true);
    // The texel centres fall at x 8 and 24. Pixel 15, centred at 15.5, is 7.5/16 of the way
    // between them and mixes about 53 % red with 47 % green; pixel 16 has the reverse. Both
    // channels therefore clear 100 in each pixel, while nearest sampling leaves one of them at 0.
    EXPECT_GT(left[0], 100);
    EXPECT_GT(left[1], 100);  // the two texels blend
    EXPECT_GT(right[0], 100);
    EXPECT_GT(right[1], 100);
}

TEST_F(SceneRendererPixels, BothBlendStatesAndLayerOrder) {
    RenderScene scene;
    scene.camera = pixel_camera(32, 8);
    const auto white = solid_texture(scene, "white", 2, 2, WHITE);
    const auto blue = solid_texture(scene, "blue", 2, 2, BLUE);
    // Two blue backgrounds, then half-transparent red over each: alpha blended and additive.
    scene.sprites.sprites.push_back(quad(blue, 0, 0, 16, 8, -1));
    // Layer -1 keeps both backgrounds under the layer 0 sprites whatever the order of submission.
    // Together they cover x 0..24; the layer test uses the black strip from 24 to 32.
    scene.sprites.sprites.push_back(quad(blue, 16, 0, 8, 8, -1));
    batch::SpriteDraw alpha = quad(white, 0, 0, 8, 8);
    // Over blue, alpha blending gives half red plus half of the background, (128, 0, 128). The
    // additive copy below adds half red and keeps the background whole, (128, 0, 255).
    alpha.color = {1.0f, 0.0f, 0.0f, 0.5f};
    batch::SpriteDraw additive = alpha;
    additive.position = {8, 0};
    additive.blend = batch::SpriteBlend::Additive;
    batch::SpriteDraw invisible = alpha;
    invisible.position = {16, 0};
    // At alpha 0 an additive sprite must add nothing. If the blend ignored alpha, the full red
    // would turn the blue background magenta.
    invisible.color[3] = 0.0f;
    invisible.blend = batch::SpriteBlend::Additive;
    // Layer 1 submitted first still covers layer 0.
    batch::SpriteDraw top = quad(white, 24, 0, 8, 8, 1);
    top.color = {0.0f, 1.0f, 0.0f, 1.0f};
    batch::SpriteDraw below = quad(white, 24, 0, 8, 8, 0);
    below.color = {1.0f, 0.0f, 0.0f, 1.0f};
    scene.sprites.sprites.insert(scene.sprites.sprites.end(), {alpha, additive, invisible, top, below});
    const CaptureImage image = draw(scene, black_settings(), 32, 8);
    // Half of 255 is 127.5, which may be stored as 127 or 128, so the blended pixels are compared
    // with a tolerance of one step per channel. The unblended ones are compared exactly.
    const auto near = [](Rgba got, Rgba want) {
        for (int i = 0; i < 4; ++i) {
            if (std::abs(int(got[i]) - int(want[i])) > 1) return false;
        }
        return true;
    };
    EXPECT_PRED2(near, pixel(image, 4, 4), (Rgba{128, 0, 128, 255}));
    EXPECT_PRED2(near, pixel(image, 12, 4), (Rgba{128, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 20, 4), BLUE);
    EXPECT_EQ(pixel(image, 28, 4), GREEN);
}

TEST_F(SceneRendererPixels, ShapesTileMapsAndTheUiDrawInTheirPlaces) {
    RenderScene scene;
    scene.camera = pixel_camera(48, 16);
    const auto red = solid_texture(scene, "red", 4, 4, RED);
    // An 8 by 8 square with its corner, not its centre, at the local origin. Scaling happens about
    // that corner, so the instance at (2, 4) covers x 2..10, y 4..12.
    auto square = std::make_shared<shapes::ShapeMesh>();
    square->vertices = {{{0, 0}, {1, 1, 1, 1}}, {{8, 0}, {1, 1, 1, 1}}, {{8, 8}, {1, 1, 1, 1}}, {{0, 8}, {1, 1, 1, 1}}};
    square->indices = {0, 1, 2, 0, 2, 3};
    square->id = 777001;
    scene.shapes.push_back({square, {2, 4}, {1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0});
    // A scale of -1 sends local x 0..8 to 22..14. It also reverses the winding of both triangles,
    // so the green probe would fail if the shape pipeline culled back faces.
    scene.shapes.push_back({square, {22, 4}, {-1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, 0.0f, 0});  // mirrored
    tilemap::TileChunkDraw chunk;
    chunk.tiles = {quad(red, 24, 0, 8, 8), quad(red, 32, 8, 8, 8)};
    // The bounds enclose both tiles and also two empty corners. The probe at (33, 2) lies in one
    // of them and checks that only the tiles are drawn, not the whole box.
    chunk.bounds = {24, 0, 40, 16};
    scene.tile_maps.push_back({{chunk}, 1, 0, 0});
    batch::SpriteDraw ui = quad(solid_texture(scene, "white", 1, 1, WHITE), 44, 0, 4, 4);
    scene.ui.sprites.push_back(ui);
    const CaptureImage image = draw(scene, black_settings(), 48, 16);
    EXPECT_EQ(pixel(image, 3, 5), BLUE);
    EXPECT_EQ(pixel(image, 9, 11), BLUE);
    EXPECT_EQ(pixel(image, 10, 5), BLACK);
    EXPECT_EQ(pixel(image, 15, 5), GREEN);  // x 14..22 after the mirror
    EXPECT_EQ(pixel(image, 13, 5), BLACK);
    EXPECT_EQ(pixel(image, 25, 2), RED);
    EXPECT_EQ(pixel(image, 33, 9), RED);
    EXPECT_EQ(pixel(image, 33, 2), BLACK);
    EXPECT_EQ(pixel(image, 45, 1), WHITE);
}

// Widths are full widths: 10 around y 32 reaches from 27 to 37. The round ends add a half circle
// of radius 5 past each end point, so the line spans x 5..55 although its points are at 10 and 50.
TEST_F(SceneRendererPixels, DebugLinesHaveTheirWidthAndRoundEnds) {
    RenderScene scene;
    scene.camera = pixel_camera(64, 64);
    scene.debug_lines.push_back({{10, 32, 0}, {50, 32, 0}, {1, 1, 1, 1}, 10.0f, 0});
    // Start and end coincide, so the line has no direction; the two round ends still have to form
    // a disc of radius 3.
    scene.debug_lines.push_back({{32, 10, 0}, {32, 10, 0}, {0, 1, 0, 1}, 6.0f, 0});  // a dot
    const CaptureImage image = draw(scene, black_settings(), 64, 64);
    struct Probe {
        std::uint32_t x, y;
        Rgba expected;
    };
    // The end cap is tested by distance from (10, 32). The centre of pixel (6, 35) is 3.5 away on
    // both axes, about 4.95 in all and inside 5; (6, 36) is about 5.7 away and outside. Likewise
    // (34, 12) is about 3.5 from the dot's centre, so a square dot would wrongly fill it.
    for (const Probe p :
         {Probe{30, 32, WHITE}, Probe{30, 36, WHITE}, Probe{30, 37, BLACK}, Probe{30, 27, WHITE}, Probe{30, 26, BLACK},
          Probe{6, 32, WHITE}, Probe{6, 35, WHITE}, Probe{6, 36, BLACK}, Probe{53, 32, WHITE}, Probe{55, 32, BLACK},
          Probe{32, 10, GREEN}, Probe{34, 10, GREEN}, Probe{35, 10, BLACK}, Probe{34, 12, BLACK}}) {
        EXPECT_EQ(pixel(image, p.x, p.y), p.expected) << p.x << "," << p.y;
    }
}

TEST_F(SceneRendererPixels, MultisamplingResolvesSoftEdges) {
    // Collects the distinct red values of the whole image. A white sprite on black has equal
    // colour channels, so one byte in four is enough to see how many shades its edges take.
    const auto edge_values = [this](std::uint32_t msaa) {
        RenderScene scene;
        scene.camera = pixel_camera(32, 32);
        batch::SpriteDraw turned = quad(solid_texture(scene, "white", 2, 2, WHITE), 16, 16, 20, 20);
        turned.origin = {0.5f, 0.5f};
        // The tilt makes the edges cross pixels at varying places. With edges lying on the pixel
        // grid every pixel would be fully in or out, and four samples would look the same as one.
        turned.rotation = 0.4f;
        scene.sprites.sprites.push_back(turned);
        RenderSettings settings = black_settings();
        settings.msaa = msaa;
        const CaptureImage image = draw(scene, settings, 32, 32);
        std::set<std::uint8_t> reds;
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) reds.insert(image.pixels[i]);
        return reds;
    };
    // With one sample a pixel is either covered or not, so no shade between black and white may
    // appear.
    EXPECT_EQ(edge_values(1), (std::set<std::uint8_t>{0, 255}));
    const auto soft = edge_values(4);
    EXPECT_GT(soft.size(), 3u);  // partial coverage: 25 %, 50 %, 75 %
    // This describes the renderer as the last draw left it, so the four-sample draw has to come
    // after the single-sample one.
    EXPECT_EQ(renderer().sample_count, 4u);
    EXPECT_EQ(renderer().msaa_targets.size(), 1u);
}

// The factor is the largest whole number that fits both ways: 64 / 16 = 4 and 40 / 8 = 5, so 4.
// The frame fills 64 by 32 pixels, and the 8 spare rows are split into borders of 4 above and
// below.
TEST_F(SceneRendererPixels, APixelFrameIsScaledByAWholeFactorOnItsBorder) {
    RenderScene scene;
    scene.camera = pixel_camera(16, 8);
    const auto green = solid_texture(scene, "green", 1, 1, GREEN);
    scene.sprites.sprites.push_back(quad(green, 2, 3, 1, 1));
    // The UI is not scaled with the frame. The camera's centre (8, 4) falls on the window's centre
    // (32, 20), and the one-unit quad stays one window pixel wide; that is why (33, 20) is already
    // red.
    scene.ui.sprites.push_back(quad(solid_texture(scene, "white", 1, 1, WHITE), 8, 4, 1, 1));
    RenderSettings settings;
    settings.clear_color = {1.0f, 0.0f, 0.0f, 1.0f};
    settings.border_color = {0.0f, 0.0f, 1.0f, 1.0f};
    settings.pixel_resolution = std::pair{16u, 8u};
    const CaptureImage image = draw(scene, settings, 64, 40);  // k = 4, offsets (0, 4)
    struct Probe {
        std::uint32_t x, y;
        Rgba expected;
    };
    // The world sprite at (2, 3) starts at x 2 * 4 = 8 and y 4 + 3 * 4 = 16 and is 4 pixels wide
    // and high, so (11, 19) is its last pixel and (12, 16) is past it.
    for (const Probe p : {Probe{0, 0, BLUE}, Probe{63, 3, BLUE}, Probe{0, 4, RED}, Probe{63, 35, RED},
                          Probe{0, 36, BLUE}, Probe{8, 16, GREEN}, Probe{11, 19, GREEN}, Probe{12, 16, RED},
                          Probe{7, 16, RED}, Probe{32, 20, WHITE}, Probe{33, 20, RED}, Probe{31, 20, RED}}) {
        EXPECT_EQ(pixel(image, p.x, p.y), p.expected) << p.x << "," << p.y;
    }
    ASSERT_TRUE(renderer().pixel_buffer);
    // The world is rendered at the low resolution and enlarged afterwards, so the buffer has the
    // width of the frame and not of the window.
    EXPECT_EQ(renderer().pixel_buffer->width, 16u);
}

TEST_F(SceneRendererPixels, AViewportClipsTheWorldButNotTheUi) {
    RenderScene scene;
    scene.camera = {{0, 0}, 1.0f, 0.0f};
    const auto red = solid_texture(scene, "red", 1, 1, RED);
    // Larger than the whole window on purpose: a black pixel can then only come from the
    // viewport's clipping, not from the sprite ending there.
    scene.sprites.sprites.push_back(quad(red, -100, -100, 200, 200));
    scene.ui.sprites.push_back(quad(solid_texture(scene, "white", 1, 1, WHITE), -32, -32, 4, 4));
    // Covers pixels 16 to 47 on both axes. The UI quad at (-32, -32) is still placed from the full
    // window, whose top left corner that is with the camera at the origin.
    scene.viewport = ViewportRect{16, 16, 32, 32};
    const CaptureImage image = draw(scene, black_settings(), 64, 64);
    EXPECT_EQ(pixel(image, 16, 16), RED);
    EXPECT_EQ(pixel(image, 47, 47), RED);
    EXPECT_EQ(pixel(image, 15, 30), BLACK);
    EXPECT_EQ(pixel(image, 48, 30), BLACK);
    EXPECT_EQ(pixel(image, 1, 1), WHITE);
    // Wholly outside: the world is clipped away, the UI still draws.
    scene.viewport = ViewportRect{100, 100, 10, 10};
    const CaptureImage outside = draw(scene, black_settings(), 64, 64);
    EXPECT_EQ(pixel(outside, 32, 32), BLACK);
    EXPECT_EQ(pixel(outside, 1, 1), WHITE);
}

TEST_F(SceneRendererPixels, TargetScenesDrawFirstAndAreSampledLikeTextures) {
    RenderScene scene;
    scene.camera = pixel_camera(32, 32);
    const auto target = scene.assets.atlas.create_render_target("target:minimap", 8, 8).value();
    // The target's handle is used like that of a plain texture. The window samples it in the same
    // frame, so the target's pass has to run before the window's.
    scene.sprites.sprites.push_back(quad(target, 0, 0, 16, 16));
    TargetScene minimap;
    minimap.settings = black_settings();
    // The target scene holds no sprites; its own clear colour alone makes it green. Green in the
    // window thus proves that its pass ran with its own settings, since the window clears to
    // black.
    minimap.settings.clear_color = {0.0f, 1.0f, 0.0f, 1.0f};
    minimap.target = target;
    scene.targets.push_back(std::move(minimap));
    RenderSettings settings = black_settings();
    const CaptureImage image = draw(scene, settings, 32, 32);
    EXPECT_EQ(pixel(image, 4, 4), GREEN);
    EXPECT_EQ(pixel(image, 20, 20), BLACK);
    // Rendering takes the target scenes out of the list, so a caller has to add them again for
    // each frame in which they should be redrawn.
    EXPECT_TRUE(scene.targets.empty());
    // Not redrawn in the next frame, the target keeps its last image.
    const CaptureImage again = draw(scene, settings, 32, 32);
    EXPECT_EQ(pixel(again, 4, 4), GREEN);
}

// ---- frame rules, on the recording backend --------------------------------------------

struct RecordedFrame {
    RenderDevice device = recording_device();
    Renderer renderer = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    quillon_gpu::Texture target_texture =
        device.device.create_texture({.label = "window",
                                      .size = {800, 600, 1},
                                      .format = TextureFormat::Rgba8UnormSrgb,
                                      .usage = quillon_gpu::TextureUsage::RenderAttachment});
    quillon_gpu::TextureView target = target_texture.create_view();
    quillon_gpu::recording::Log& log = quillon_gpu::recording::log_of(device.device);

    // The default size equals that of the window texture. Failures come back as values, so a test
    // either inspects the error or calls value() where the frame has to succeed.
    quillon::Expected<RenderDiagnostics, RenderError> frame(RenderScene& scene, const RenderSettings& settings,
                                                            std::uint32_t width = 800, std::uint32_t height = 600) {
        return render_scenes(renderer, target, width, height, scene, settings);
    }
};

TEST(SceneRendererTest, FailsEarlyForAnInvalidClearColourOrCamera) {
    RecordedFrame r;
    RenderScene scene;
    scene.sprites.sprites.push_back(quad(solid_texture(scene, "red", 1, 1, RED), 0, 0, 1, 1));
    RenderSettings settings;
    // One bad channel is enough: the check has to look at each component, not only the first.
    settings.clear_color[2] = std::numeric_limits<float>::quiet_NaN();
    TargetScene pending;
    pending.target = scene.assets.atlas.create_render_target("target:t", 4, 4).value();
    scene.targets.push_back(std::move(pending));
    auto failed = r.frame(scene, settings);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "non-finite clear color");
    EXPECT_TRUE(scene.targets.empty());               // consumed, although the frame failed
    EXPECT_TRUE(scene.sprites.cull == std::nullopt);  // nothing after the colour check ran

    // The colour is repaired first because its check comes before the camera's; otherwise the old
    // error would return and hide this one.
    settings.clear_color = {0, 0, 0, 1};
    scene.camera.zoom = 0.0f;
    EXPECT_EQ(r.frame(scene, settings).error().to_string(), "invalid camera or viewport");
}

TEST(SceneRendererTest, ViewSizesComeFromTheClampedViewport) {
    RecordedFrame r;
    RenderScene scene;
    // Gives the line pass something to draw, as the view size is read back from that pass's camera
    // buffer.
    scene.debug_lines.push_back({{0, 0, 0}, {1, 1, 0}, {1, 1, 1, 1}, 1.0f, 0});
    struct Case {
        ViewportRect viewport;
        float view_width;
        float view_height;
    };
    // The first case rounds to whole pixels: x 100..500.4 becomes 400 wide, y 50..350.6 becomes
    // 301 high. The second loses the 50 pixels left of the window. The third lies wholly outside,
    // and the view size falls back to the full window.
    for (const Case c : {Case{{100, 50, 400.4f, 300.6f}, 400, 301}, Case{{-50, 0, 100, 600}, 50, 600},
                         Case{{900, 0, 10, 10}, 800, 600}}) {
        scene.viewport = c.viewport;
        r.frame(scene, RenderSettings{}).value();
        // The 2D line camera carries the view size after the 32-byte camera.
        const auto writes = r.log.all<quillon_gpu::recording::BufferWrite>();
        // The log is not cleared between cases, so the search runs from the back to find the write
        // of the latest frame.
        const auto camera = std::find_if(writes.rbegin(), writes.rend(),
                                         [](const auto& w) { return w.buffer.label == "lines 2d camera"; });
        ASSERT_NE(camera, writes.rend());
        float viewport[2];
        std::memcpy(viewport, camera->data.data() + 32, sizeof viewport);
        EXPECT_EQ(viewport[0], c.view_width);
        EXPECT_EQ(viewport[1], c.view_height);
    }
}

TEST(SceneRendererTest, ASampleCountChangeRebuildsThePipelinesOnce) {
    RecordedFrame r;
    RenderScene scene;
    RenderSettings settings;
    settings.msaa = 4;
    // Counts all pipelines logged so far, so the checks below use the difference from at_start and
    // leave out those made with the renderer.
    const auto pipelines = [&r] { return r.log.created(quillon_gpu::ObjectKind::RenderPipeline).size(); };
    const std::size_t at_start = pipelines();
    r.frame(scene, settings).value();
    EXPECT_EQ(pipelines() - at_start, 5u);  // two sprite, shape, two vector pipelines
    EXPECT_EQ(r.renderer.sample_count, 4u);
    ASSERT_EQ(r.renderer.msaa_targets.size(), 1u);
    const std::size_t textures = r.log.created(quillon_gpu::ObjectKind::Texture).size();
    r.frame(scene, settings).value();
    EXPECT_EQ(pipelines() - at_start, 5u);
    EXPECT_EQ(r.log.created(quillon_gpu::ObjectKind::Texture).size(), textures);  // a steady frame makes nothing
    // A second target size needs a multisampled texture of its own, and the one for the window is
    // kept beside it. Frames that alternate between the two sizes can then reuse both.
    const quillon_gpu::Texture small =
        r.device.device.create_texture({.label = "render target",
                                        .size = {256, 256, 1},
                                        .format = TextureFormat::Rgba8UnormSrgb,
                                        .usage = quillon_gpu::TextureUsage::RenderAttachment});
    render_scenes(r.renderer, small.create_view(), 256, 256, scene, settings).value();
    EXPECT_EQ(r.renderer.msaa_targets.size(), 2u);
    settings.msaa = 1;
    r.frame(scene, settings).value();
    // Five for the change to 4 samples and five for the change back. The total also shows that the
    // smaller target, drawn with the same sample count, built no pipelines.
    EXPECT_EQ(pipelines() - at_start, 10u);
    EXPECT_TRUE(r.renderer.msaa_targets.empty());
}

TEST(SceneRendererTest, ASteadyFrameCreatesNoGpuObject) {
    RecordedFrame r;
    RenderScene scene;
    scene.camera = pixel_camera(800, 600);
    const auto red = solid_texture(scene, "red", 4, 4, RED);
    const auto target = scene.assets.atlas.create_render_target("target:t", 32, 32).value();
    auto mesh = std::make_shared<shapes::ShapeMesh>();
    mesh->vertices = {{{0, 0}, {1, 1, 1, 1}}, {{1, 0}, {1, 1, 1, 1}}, {{0, 1}, {1, 1, 1, 1}}};
    mesh->indices = {0, 1, 2};
    mesh->id = 5150;
    RenderSettings settings;
    settings.msaa = 4;
    settings.pixel_resolution = std::pair{400u, 300u};
    // Refills each list to the same length before a frame. It uses assign so that the lists don't
    // grow from frame to frame, which could call for larger buffers and spoil the comparison. The
    // target scene is pushed anew because rendering consumes it.
    const auto fill = [&] {
        scene.sprites.sprites.assign(300, quad(red, 10, 10, 4, 4));
        scene.sprites.sprites.push_back(quad(target, 50, 50, 32, 32));
        scene.ui.sprites.assign(20, quad(red, 10, 10, 4, 4));
        scene.ui_below.sprites.assign(5, quad(red, 10, 10, 4, 4));
        scene.shapes.assign(100, {mesh, {10, 10}, {1, 1}, {1, 1, 1, 1}, 0.0f, 0});
        scene.debug_lines.assign(200, {{0, 0, 0}, {10, 10, 0}, {1, 1, 1, 1}, 2.0f, 0});
        TargetScene minimap;
        minimap.target = target;
        // The same sample count as the main scene, so nothing in the frame asks for a change of
        // count, which would rebuild pipelines.
        minimap.settings.msaa = 4;
        minimap.scene.sprites.sprites.assign(10, quad(red, 0, 0, 4, 4));
        scene.targets.push_back(std::move(minimap));
    };
    // Two frames run before the log is cleared, so that what is built on first use isn't counted;
    // the third must create nothing at all.
    fill();
    r.frame(scene, settings).value();
    fill();
    r.frame(scene, settings).value();
    r.log.clear();
    fill();
    r.frame(scene, settings).value();
    EXPECT_TRUE(r.log.created().empty());
    // Names the offending objects when the check above fails; with an empty log the loop does
    // nothing.
    for (const auto& c : r.log.created()) ADD_FAILURE() << c.object.label;
}

TEST(SceneRendererTest, TargetScenesAreValidatedAgainstTheMainAssets) {
    RecordedFrame r;
    RenderScene scene;
    const auto texture = solid_texture(scene, "red", 1, 1, RED);
    const auto target = scene.assets.atlas.create_render_target("target:a", 16, 16).value();
    const auto zero = scene.assets.atlas.create_render_target("target:b", 16, 16).value();
    struct Case {
        const char* name;
        std::function<void(TargetScene&)> setup;
        std::string_view expected;
    };
    // Each entry spoils one thing in an otherwise valid target scene, so the expected message
    // points to a single check. The sprite in "samples itself" uses a handle from the main scene's
    // atlas, although the target scene has a RenderScene of its own.
    const Case cases[] = {
        {"nested",
         [&](TargetScene& t) {
             t.scene.targets.push_back(TargetScene{RenderScene{}, target, {}});
         },
         "nested render targets are not supported"},
        {"texture", [&](TargetScene& t) { t.target = texture; }, "target scene references a non-target texture"},
        {"stale",
         [&](TargetScene& t) {
             // Atlas and index still point to the real target; only the generation is one ahead,
             // so a check of the index alone would let it pass.
             t.target = {target.atlas, target.index, target.generation + 1};
         },
         "stale texture handle"},
        {"samples itself", [&](TargetScene& t) { t.scene.sprites.sprites.push_back(quad(target, 0, 0, 4, 4)); },
         "target scene samples its own render target"},
        {"another atlas", [&](TargetScene& t) { t.target.atlas += 1000; }, "texture handle belongs to another atlas"},
    };
    for (const Case& c : cases) {
        TargetScene t;
        t.target = target;
        c.setup(t);
        scene.targets.push_back(std::move(t));
        auto failed = r.frame(scene, RenderSettings{});
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error().to_string(), c.expected) << c.name;
        // The list is emptied on failure too, so a rejected target scene can't reach the next case
        // and cause its error.
        EXPECT_TRUE(scene.targets.empty());
    }
    static_cast<void>(zero);
}

}  // namespace
}  // namespace quillon_render::gpu
