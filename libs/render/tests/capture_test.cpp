// Frame captures and their PNG form.

#include "quillon_render/capture.hpp"

#include "gpu_fixture.hpp"

#include <quillon_test/temp_tree.hpp>

#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>
#include <fstream>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using namespace quillon_gpu;

/// The IHDR fields and decoded RGBA8 pixels of a PNG file.
struct Decoded {
    spng_ihdr header{};
    quillon::Bytes pixels;
};

// Failures are recorded with EXPECT because ASSERT returns without a value and so cannot be used
// in a function that returns one; the context is then still freed. The size is asked for RGBA8
// output, so it is width * height * 4 bytes.
Decoded decode(const quillon::Bytes& png) {
    Decoded d;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    EXPECT_EQ(spng_get_ihdr(ctx, &d.header), 0);
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    d.pixels.resize(size);
    EXPECT_EQ(spng_decode_image(ctx, d.pixels.data(), size, SPNG_FMT_RGBA8, 0), 0);
    spng_ctx_free(ctx);
    return d;
}

TEST(CaptureTest, ReadbackRowsArePaddedTo256Bytes) {
    struct Case {
        std::uint32_t width, padded;
    };
    // A row takes width * 4 bytes, rounded up to a multiple of 256: 65 pixels need 260 and get
    // 512, while 960 need 3840, which is already 15 * 256.
    for (const Case c : {Case{1, 256}, Case{64, 256}, Case{65, 512}, Case{960, 3840}}) {
        EXPECT_EQ(capture_padded_row(c.width), c.padded) << c.width;
    }
}

TEST(CaptureTest, CapturesHaveTheAskedSizeInTightRows) {
    RenderDevice device = recording_device();
    Renderer r = create_renderer(device, TextureFormat::Rgba8Unorm, false);
    RenderScene scene;
    RenderSettings settings;
    settings.clear_color = {1.0f, 0.0f, 0.0f, 1.0f};
    // At width 65 a padded row is 512 bytes, but the result may hold just 260 per row, so leftover
    // padding would break the size check. Width 64 fills its 256 bytes exactly.
    for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{64u, 2u}, std::pair{65u, 3u}}) {
        const CaptureImage image = capture_frame(r, w, h, scene, settings).value();
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        ASSERT_EQ(image.pixels.size(), std::size_t(w) * 4 * h);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            ASSERT_EQ((Rgba{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]}), RED) << i;
        }
    }
    // Nothing of the captures stays behind.
    const auto& log = recording::log_of(device.device);
    // Adding the comparison counts the matches, and the label keeps other textures out. One
    // capture texture per loop pass has to be created and released.
    std::size_t captures = 0;
    for (const auto& c : log.created(ObjectKind::Texture)) captures += c.object.label == "frame capture";
    std::size_t released = 0;
    for (const auto& c : log.released(ObjectKind::Texture)) released += c.object.label == "frame capture";
    EXPECT_EQ(captures, 3u);
    EXPECT_EQ(released, 3u);
}

TEST(CaptureTest, BgraTargetsComeBackAsRgba) {
    RenderDevice device = recording_device();
    Renderer r = create_renderer(device, TextureFormat::Bgra8UnormSrgb, false);
    RenderScene scene;
    RenderSettings settings;
    settings.clear_color = {1.0f, 0.0f, 0.0f, 1.0f};
    // Red lies in a BGRA texel as 0, 0, 255, 255, so without a channel swap the pixel would come
    // back blue. Channel values of 0 and 1 are unchanged by the sRGB curve.
    const CaptureImage image = capture_frame(r, 2, 2, scene, settings).value();
    EXPECT_EQ(pixel(image, 1, 1), RED);
}

TEST(CaptureTest, RefusesBadSizesAndFormatsBeforeMakingAnything) {
    RenderDevice device = recording_device();
    Renderer r = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    recording::Log& log = recording::log_of(device.device);
    RenderScene scene;
    const std::uint32_t largest = device.device.limits().max_texture_dimension_2d;
    // Cleared after the renderer is made, so that the emptiness check below concerns the refused
    // captures alone.
    log.clear();
    for (const auto& [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{largest + 1, 10u}}) {
        auto refused = capture_frame(r, w, h, scene, RenderSettings{});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().to_string(), "invalid capture size");
    }
    EXPECT_TRUE(log.created().empty());
    // Made after the emptiness check, since objects it creates would land in the same log.
    Renderer half_float = create_renderer(device, TextureFormat::Rgba16Float, false);
    EXPECT_EQ(capture_frame(half_float, 4, 4, scene, RenderSettings{}).error().to_string(),
              "capture requires RGBA8/BGRA8 target");
    // A scene error comes back unchanged.
    scene.camera.zoom = -1.0f;
    EXPECT_EQ(capture_frame(r, 4, 4, scene, RenderSettings{}).error().to_string(), "invalid camera or viewport");
}

TEST(CaptureTest, EncodesAPngThatDecodesToTheSamePixels) {
    // The second pixel is partly transparent, so an encoder that multiplied colour by alpha would
    // change its 128 and 255 and fail.
    const CaptureImage image{{255, 0, 0, 255, 0, 128, 255, 64}, 2, 1};
    const quillon::Bytes png = encode_capture_png(image).value();
    const Decoded d = decode(png);
    EXPECT_EQ(d.header.width, 2u);
    EXPECT_EQ(d.header.height, 1u);
    EXPECT_EQ(d.header.bit_depth, 8);
    EXPECT_EQ(d.header.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(d.header.interlace_method, 0);
    EXPECT_EQ(d.pixels, image.pixels);

    // One RGBA8 pixel needs 4 bytes, so three are refused with both numbers named. The empty image
    // below needs 0 bytes and has 0, so this count cannot catch it.
    auto short_image = encode_capture_png({{1, 2, 3}, 1, 1});
    ASSERT_FALSE(short_image);
    EXPECT_EQ(short_image.error().to_string(), "capture image holds 3 bytes, not the 4 of 1x1 RGBA8 pixels");
    EXPECT_FALSE(encode_capture_png({{}, 0, 0}));  // the encoder's own refusal of an empty image
}

TEST(CaptureTest, WritesTheFileWholeThroughARename) {
    quillon_test::TempDir tree;
    const CaptureImage image{{10, 20, 30, 255}, 1, 1};
    const auto path = tree.path() / "shot.png";
    // A file already at the path has to be replaced, not kept or appended to.
    tree.write("shot.png", "an older picture");
    write_capture_png(path, image).value();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const quillon::Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decode(written).pixels, image.pixels);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tree.path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left

    // A missing parent directory is an error, and the failed write must not create it.
    auto refused = write_capture_png(tree.path() / "missing" / "shot.png", image);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().to_string().find("cannot write '"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tree.path() / "missing"));
}

class CapturePixels : public PixelTest {};

TEST_F(CapturePixels, ASpriteSceneBecomesAPngFile) {
    RenderScene scene;
    scene.camera = pixel_camera(65, 33);
    scene.sprites.sprites.push_back(quad(solid_texture(scene, "green", 2, 2, GREEN), 10, 5, 20, 10));
    // Width 65 needs padded rows again, now with a drawn scene. The last pixel, (64, 32), lies
    // outside the sprite and has to show the background; a slip in the row length would shift the
    // later rows.
    const CaptureImage image = draw(scene, black_settings(), 65, 33);
    ASSERT_EQ(image.pixels.size(), 65u * 4 * 33);
    EXPECT_EQ(pixel(image, 10, 5), GREEN);
    EXPECT_EQ(pixel(image, 64, 32), BLACK);
    quillon_test::TempDir tree;
    write_capture_png(tree / "scene.png", image).value();
    std::ifstream in(tree / "scene.png", std::ios::binary);
    const quillon::Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Decoded d = decode(written);
    EXPECT_EQ(d.header.width, 65u);
    EXPECT_EQ(d.header.height, 33u);
    EXPECT_EQ(d.pixels, image.pixels);
}

}  // namespace
}  // namespace quillon_render::gpu
