#include "quillon_render/texture_files.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::atlas {
namespace {

using testing::encode_png;
using testing::LogCapture;
using testing::MemorySource;
using testing::solid_png;

TEST(DecodeTextureImageTest, DecodesToRgba8) {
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
    const std::size_t idat_crc = good.size() - 12 - 4;
    quillon::Bytes bad = good;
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
    ASSERT_TRUE(rebuild_atlas(atlas).has_value());
    // Unchanged file: the same handle and no rebuild.
    EXPECT_EQ(load_texture_file(atlas, vfs, "sprites/hero.png").value(), hero);
    EXPECT_FALSE(atlas.needs_rebuild());
    // An edited file is read again by load_texture_file but not by texture_handle_or_load.
    vfs.add("sprites/hero.png", solid_png(4, 2, 0, 255, 0));
    EXPECT_EQ(texture_handle_or_load(atlas, vfs, "sprites/hero.png").value(), hero);
    EXPECT_FALSE(atlas.needs_rebuild());
    EXPECT_EQ(load_texture_file(atlas, vfs, "sprites/hero.png").value(), hero);
    EXPECT_TRUE(atlas.needs_rebuild());
}

TEST(LoadTextureFileTest, AMissingFileFailsForTexturesButIsSkippedForIcons) {
    MemorySource vfs;
    TextureAtlas atlas = TextureAtlas::with_defaults();
    EXPECT_EQ(load_texture_file(atlas, vfs, "gone.png").error().to_string(), "VFS 'gone.png': file not found");
    LogCapture log;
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
    auto broken = load_icon_texture(atlas, vfs, "icons/broken.png", "broken");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().to_string().starts_with("texture 'icons/broken.png': ")) << broken.error().to_string();
}

}  // namespace
}  // namespace quillon_render::atlas
