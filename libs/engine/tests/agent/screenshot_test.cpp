// Screenshot files: the path check before anything waits, the PNG bytes, and the atomic
// write with its missing directories.
#include "quillon/agent/screenshot.hpp"

#include <quillon_test/temp_tree.hpp>

#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillon::agent;
using quillon_render::CaptureImage;

// Neighbouring pixels differ, so swapped rows, columns or channels would change the bytes.
CaptureImage gradient(std::uint32_t width, std::uint32_t height) {
    CaptureImage image{.pixels = {}, .width = width, .height = height};
    for (std::uint32_t i = 0; i < width * height; ++i) {
        // The casts keep the low eight bits. Pixel 20, the last of a 7x3 image, becomes 20, 60,
        // 235, 200. The alpha of 200 is deliberately not 255, so a lost alpha channel would show.
        image.pixels.insert(image.pixels.end(), {std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(255 - i), 200});
    }
    return image;
}

/// Decodes a PNG file's bytes to RGBA8 with its size.
CaptureImage decode(const quillon::Bytes& png) {
    // The context reads from the caller's bytes, so png has to stay alive until the decoding is
    // done.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr header{};
    // These checks are EXPECT and not ASSERT, because gtest's fatal assertions work only in
    // functions that return void.
    EXPECT_EQ(spng_get_ihdr(ctx, &header), 0);
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    CaptureImage image{.pixels = quillon::Bytes(size), .width = header.width, .height = header.height};
    EXPECT_EQ(spng_decode_image(ctx, image.pixels.data(), size, SPNG_FMT_RGBA8, 0), 0);
    spng_ctx_free(ctx);
    return image;
}

quillon::Bytes read_file(const fs::path& path) {
    // A file that cannot be opened reads as empty, so it shows up as a mismatch in the comparison.
    std::ifstream in(path, std::ios::binary);
    return quillon::Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Screenshot, ChecksThePathBeforeAnythingIsWritten) {
    quillon_test::TempDir dir;
    dir.make_dir("shots");
    dir.write("file.txt", "x");
    const std::string root = dir.path().string();
    struct Case {
        std::string path;
        std::string error;  // empty: accepted
    };
    // For a path below a plain file, the message names the part that blocks it: file.txt/a/b.png
    // is refused because of file.txt, not because a is missing. The path is quoted as it was
    // given, trailing slash or ".." included.
    const std::vector<Case> cases = {
        {root + "/shot.png", ""},
        {root + "/shots/shot.png", ""},
        {root + "/new/deeper/shot.png", ""},  // missing directories are made later
        {root + "/file.txt", ""},             // an existing file is replaced
        {"relative.png", ""},
        {"", "screenshot path is empty"},
        {root + "/shots", "screenshot path '" + root + "/shots' is a directory"},
        {root + "/shots/", "screenshot path '" + root + "/shots/' is a directory"},
        {root + "/shots/..", "screenshot path '" + root + "/shots/..' is a directory"},
        {root + "/file.txt/shot.png",
         "screenshot path '" + root + "/file.txt/shot.png' is not writable: " + root + "/file.txt: Not a directory"},
        {root + "/file.txt/a/b.png",
         "screenshot path '" + root + "/file.txt/a/b.png' is not writable: " + root + "/file.txt: Not a directory"},
    };
    for (const Case& c : cases) {
        const auto checked = check_screenshot_path(c.path);
        if (c.error.empty()) {
            EXPECT_TRUE(checked.has_value()) << c.path << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked.has_value()) << c.path;
            EXPECT_EQ(checked.error(), c.error);
        }
    }
    // Nothing was made by checking.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file.txt", "shots"}));
}

TEST(Screenshot, EncodesTheImageAsRgbaPng) {
    // Unequal sides reveal a swap of width and height. The image holds 7 x 3 x 4 = 84 bytes.
    const CaptureImage image = gradient(7, 3);
    const auto png = encode_screenshot_png(image);
    ASSERT_TRUE(png.has_value()) << png.error();
    const CaptureImage back = decode(*png);
    EXPECT_EQ(back.width, 7u);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.pixels, image.pixels);

    // One RGBA pixel needs 1 x 1 x 4 = 4 bytes, so three are refused before anything is encoded.
    EXPECT_EQ(encode_screenshot_png({.pixels = {1, 2, 3}, .width = 1, .height = 1}).error(),
              "capture image of 1x1 holds 3 bytes, not 4");
    // An image without area is refused although its byte count agrees, 0 x 5 x 4 being 0.
    EXPECT_EQ(encode_screenshot_png({.pixels = {}, .width = 0, .height = 5}).error(),
              "capture image of 0x5 holds 0 bytes, not 0");
}

TEST(Screenshot, WritesAtomicallyAndMakesMissingDirectories) {
    quillon_test::TempDir dir;
    const quillon::Bytes first = {1, 2, 3};
    const quillon::Bytes second(100'000, 7);
    const fs::path target = dir / "a/b/shot.png";
    ASSERT_TRUE(write_screenshot_file(target.string(), first).has_value());
    EXPECT_EQ(read_file(target), first);
    // The second write goes over an existing file and is far longer than the first, so leftovers
    // of the old three bytes or a partial write would show in the comparison.
    ASSERT_TRUE(write_screenshot_file(target.string(), second).has_value());
    EXPECT_EQ(read_file(target), second);
    // No temporary file is left beside it.
    EXPECT_EQ(names_in(dir / "a/b"), (std::vector<std::string>{"shot.png"}));

    dir.write("file.txt", "x");
    const auto refused = write_screenshot_file((dir / "file.txt/shot.png").string(), first);
    ASSERT_FALSE(refused.has_value());
    // The error here is the bare system text. Unlike the path check, this function does not put
    // the path in front.
    EXPECT_EQ(refused.error(), "Not a directory");
    // The target is an existing directory. Only the refusal is checked, not its wording, and the
    // lines after it show that the directory and the file in it are left as they were.
    const auto into_directory = write_screenshot_file((dir / "a/b").string(), first);
    ASSERT_FALSE(into_directory.has_value());
    EXPECT_EQ(read_file(target), second);
    EXPECT_EQ(names_in(dir / "a/b"), (std::vector<std::string>{"shot.png"}));
}

}  // namespace
