/*
 * Checks how PNG bytes become textures: finding an animation's frame count, decoding to RGBA8
 * pixels within the limit a page sets, and registering files and icons in a TextureAtlas. The
 * inputs are built in memory, and with_chunk and animation_control splice further chunks into them
 * where a test needs an animation. The loader tests read from a MemorySource and follow one handle
 * through load, rebuild and edit. Several messages are compared as whole strings, so rewording one
 * breaks tests here.
 */
#include "quillon_render/texture_files.hpp"
#include "quillon_render/model_data.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::atlas {
namespace {

using testing::encode_png;
using testing::LogCapture;
using testing::MemorySource;
using testing::solid_png;

// `png` with the chunk `type` of `data` put after its header chunk (or after its first
// image data chunk), its CRC right.
quillon::Bytes with_chunk(const quillon::Bytes& png, const char (&type)[5], const quillon::Bytes& data,
                          bool after_image_data = false) {
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
               png[at + 3];
    };
    // A chunk is 4 length bytes, 4 type bytes, the data and a 4-byte CRC, so 12 bytes around the
    // data. Past the 8-byte signature the header chunk has 13 data bytes: 8 + 12 + 13 = 33.
    std::size_t at = 8 + 12 + u32(8);  // past IHDR
    // Steps over whatever chunk follows the header without looking at its type, so it needs an
    // encoder that writes IDAT directly there.
    if (after_image_data) at += 12 + u32(at);
    quillon::Bytes chunk;
    const auto put = [&](std::uint32_t v) {
        for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(static_cast<std::uint32_t>(data.size()));
    // The array of 5 holds four letters and the closing NUL, which must not reach the file.
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The PNG CRC starts at all ones, runs bit by bit with the reflected polynomial and is
    // inverted at the end.
    std::uint32_t crc = 0xFFFFFFFFu;
    // Starts at 4 because the CRC covers the type and the data but not the length.
    for (std::size_t i = 4; i < chunk.size(); ++i) {
        crc ^= chunk[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    put(crc ^ 0xFFFFFFFFu);
    quillon::Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
    return out;
}

// An animation control chunk: `frames` frames, played forever.
quillon::Bytes animation_control(std::uint32_t frames) {
    // The count goes out high byte first, so 3 becomes 0, 0, 0, 3; the four zero bytes after it
    // are the play count.
    return {static_cast<std::uint8_t>(frames >> 24),
            static_cast<std::uint8_t>(frames >> 16),
            static_cast<std::uint8_t>(frames >> 8),
            static_cast<std::uint8_t>(frames),
            0,
            0,
            0,
            0};
}

TEST(PngAnimationFramesTest, TheAnimationControlChunkBeforeTheImageData) {
    const quillon::Bytes still = solid_png(2, 2);
    struct Case {
        const char* what;
        quillon::Bytes bytes;
        std::optional<std::uint32_t> frames;
    };
    const quillon::Bytes animated = with_chunk(still, "acTL", animation_control(3));
    // The cut case keeps 45 bytes: signature, header chunk (25) and the first 12 of the 20 bytes
    // of the acTL chunk. That includes the whole frame count, yet no value is expected: a chunk
    // must be complete to count.
    const Case cases[] = {
        {"a still image", still, std::nullopt},
        {"three frames", animated, 3},
        {"another chunk first", with_chunk(animated, "tEXt", {'a', 0, 'b'}), 3},
        // After the image data the chunk does not make an animation.
        {"after the image data", with_chunk(still, "acTL", animation_control(3), true), std::nullopt},
        {"cut inside the chunk", quillon::Bytes(animated.begin(), animated.begin() + 8 + 25 + 12), std::nullopt},
        {"no PNG", quillon::Bytes{'a', 'c', 'T', 'L'}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(png_animation_frames(c.bytes), c.frames) << c.what;
}

TEST(DecodeTextureImageTest, AnAnimatedPngDrawsItsDefaultImageWithAWarning) {
    const quillon::Bytes animated = with_chunk(solid_png(2, 1, 0, 0, 255), "acTL", animation_control(4));
    LogCapture log;
    auto image = decode_texture_image(1024, 1, animated, "anim.png");
    ASSERT_TRUE(image.has_value()) << image.error().to_string();
    EXPECT_EQ(image->pixels, (quillon::Bytes{0, 0, 255, 255, 0, 0, 255, 255}));
    // A model's image, decoded by the model loaders, says the same.
    std::uint64_t pixels = 0;
    ASSERT_TRUE(mesh3d::model::decode_model_image(animated, "ship.glb#0", {}, pixels));
    // Comparing the whole list also proves that each decode warns once and in call order.
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "WARN quillon_render::assets image 'anim.png' is an animated PNG of 4 frames: only its "
                             "default image is drawn",
                             "WARN quillon_render::assets image 'ship.glb#0' is an animated PNG of 4 frames: only its "
                             "default image is drawn"}));
    LogCapture still;
    ASSERT_TRUE(decode_texture_image(1024, 1, solid_png(2, 1), "still.png").has_value());
    EXPECT_TRUE(still.lines.empty());
}

TEST(DecodeTextureImageTest, DecodesToRgba8) {
    // The alphas 128, 0 and 40 show that colours are not premultiplied: the third pixel keeps its
    // blue of 255 though it is fully transparent.
    quillon::Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
    auto image = decode_texture_image(1024, 1, encode_png(2, 2, rgba), "a.png");
    ASSERT_TRUE(image.has_value()) << image.error().to_string();
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->pixels, rgba);
}

TEST(DecodeTextureImageTest, SidesAreLimitedByThePageAndItsPadding) {
    struct Case {
        std::uint32_t width, height;
        bool accepted;
    };
    // Padding is taken off on both sides of a texture, so a 1024 page with padding 1 leaves 1024 -
    // 2 * 1 = 1022. Width and height go over the limit one at a time to show that each is checked.
    const Case cases[] = {{1022, 1022, true}, {1023, 1, false}, {1, 1023, false}};
    for (const Case& c : cases) {
        auto image = decode_texture_image(1024, 1, solid_png(c.width, c.height), "big.png");
        EXPECT_EQ(image.has_value(), c.accepted) << c.width << "x" << c.height;
        if (!image) {
            // The file, its size and the limit.
            EXPECT_EQ(image.error().to_string(),
                      fmt::format("texture 'big.png': image is {}x{} pixels, over the limit of 1022 pixels a side",
                                  c.width, c.height));
        }
    }
    // A smaller page lowers the limit.
    EXPECT_FALSE(decode_texture_image(64, 2, solid_png(61, 1), "p.png").has_value());
    // 64 - 2 * 2 = 60, so 60 just fits and 61 above does not.
    EXPECT_TRUE(decode_texture_image(64, 2, solid_png(60, 1), "p.png").has_value());
}

TEST(DecodeTextureImageTest, BytesThatAreNoPngFail) {
    // Text, an empty file and a JPEG's start all say the same.
    for (const std::string& text : {std::string("not an image"), std::string(), std::string("\xFF\xD8\xFF\xE0JFIF")}) {
        auto image = decode_texture_image(1024, 1, quillon::Bytes(text.begin(), text.end()), "notes.png");
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().to_string(), "texture 'notes.png': not a PNG image (only PNG is decoded)");
        EXPECT_EQ(png_size(quillon::Bytes(text.begin(), text.end())).error(), NOT_A_PNG);
    }
    // A PNG cut short.
    quillon::Bytes png = solid_png(8, 8);
    png.resize(png.size() / 2);
    EXPECT_FALSE(decode_texture_image(1024, 1, png, "cut.png").has_value());
}

TEST(DecodeTextureImageTest, ABadCrcOfTheLastImageDataChunkIsRefused) {
    const quillon::Bytes good = solid_png(8, 8);
    // The file ends with the last IDAT chunk's CRC and then IEND (12 bytes).
    ASSERT_GE(good.size(), 24u);
    ASSERT_EQ(std::string(good.end() - 8, good.end() - 4), "IEND");
    // Twelve bytes back is the start of the IEND chunk, and 4 more the first byte of the CRC
    // before it.
    const std::size_t idat_crc = good.size() - 12 - 4;
    quillon::Bytes bad = good;
    // XOR with a non-zero value is sure to change the byte, whatever the encoder wrote. The pixel
    // data stays intact, so the refusal must come from the CRC.
    bad[idat_crc] ^= 0x5A;
    EXPECT_TRUE(decode_texture_image(1024, 1, good, "good.png").has_value());
    auto image = decode_texture_image(1024, 1, bad, "bad.png");
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(image.error().to_string().starts_with("texture 'bad.png': ")) << image.error().to_string();
}

TEST(LoadTextureFileTest, RegistersUnderThePathAndReusesKnownTextures) {
    MemorySource vfs;
    vfs.add("sprites/hero.png", solid_png(4, 2));
    TextureAtlas atlas = TextureAtlas::with_defaults();
    const TextureHandle hero = load_texture_file(atlas, vfs, "sprites/hero.png").value();
    EXPECT_EQ(atlas.texture_handle("sprites/hero.png"), hero);
    EXPECT_EQ(atlas.texture_size(hero).value(), (std::pair<std::uint32_t, std::uint32_t>{4, 2}));
    // Clears the pending state left by the registration, so that needs_rebuild below reports what
    // the later loads do.
    ASSERT_TRUE(rebuild_atlas(atlas).has_value());
    // Unchanged file: the same handle and no rebuild.
    EXPECT_EQ(load_texture_file(atlas, vfs, "sprites/hero.png").value(), hero);
    EXPECT_FALSE(atlas.needs_rebuild());
    // An edited file is read again by load_texture_file but not by texture_handle_or_load.
    vfs.add("sprites/hero.png", solid_png(4, 2, 0, 255, 0));
    // A known path is answered from the atlas, so the new picture stays unseen until
    // load_texture_file is called.
    EXPECT_EQ(texture_handle_or_load(atlas, vfs, "sprites/hero.png").value(), hero);
    EXPECT_FALSE(atlas.needs_rebuild());
    // The edited picture is 4x2 like the old one, so the change cannot be told from the size. The
    // handle stays the same across the edit.
    EXPECT_EQ(load_texture_file(atlas, vfs, "sprites/hero.png").value(), hero);
    EXPECT_TRUE(atlas.needs_rebuild());
}

TEST(LoadTextureFileTest, AMissingFileFailsForTexturesButIsSkippedForIcons) {
    MemorySource vfs;
    TextureAtlas atlas = TextureAtlas::with_defaults();
    EXPECT_EQ(load_texture_file(atlas, vfs, "gone.png").error().to_string(), "VFS 'gone.png': file not found");
    LogCapture log;
    // A missing icon counts as success and leaves a warning; a caller can tell from the name not
    // being registered.
    EXPECT_TRUE(load_icon_texture(atlas, vfs, "gone.png", "close").has_value());
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_render::assets icon 'gone.png' is skipped: "
                                                  "VFS 'gone.png': file not found"});
    EXPECT_EQ(atlas.texture_handle("close"), std::nullopt);
}

TEST(LoadTextureFileTest, IconsRegisterUnderTheirNameAndCorruptOnesFail) {
    MemorySource vfs;
    vfs.add("icons/gear.png", solid_png(3, 3)).add_text("icons/broken.png", "garbage");
    TextureAtlas atlas = TextureAtlas::with_defaults();
    ASSERT_TRUE(load_icon_texture(atlas, vfs, "icons/gear.png", "gear").has_value());
    EXPECT_TRUE(atlas.texture_handle("gear").has_value());
    EXPECT_FALSE(atlas.texture_handle("icons/gear.png").has_value());
    // A file that is there but cannot be decoded is an error, unlike a missing one. The message
    // names the path, not the icon name.
    auto broken = load_icon_texture(atlas, vfs, "icons/broken.png", "broken");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().to_string().starts_with("texture 'icons/broken.png': ")) << broken.error().to_string();
}

}  // namespace
}  // namespace quillon_render::atlas
