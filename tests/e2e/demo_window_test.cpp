// quillon_demo's windowed modes under Xvfb, as a user runs them: each asks for some work,
// does it in a real window on the GPU layer and exits with its report.
#include "quillon_render/texture_files.hpp"
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillon_test::run_process;
using quillon_test::TempDir;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// Runs the demo with default process options. The hot reload test calls run_process itself because
// it must react to output while the demo is still running.
quillon_test::ProcessResult demo(const Args& args) { return run_process(QUILLON_DEMO_BINARY, args); }

// The demo sprite spawn's line of the sprites scene at its default 10000 sprites.
const std::regex SPRITES_LINE("Loaded 1 mods, \\d+ defs; spawned 10000 entities\n");

// The output after the sprite spawn's line, which must come first.
std::string after_sprites_line(const std::string& out) {
    std::smatch match;
    // match_continuous pins the match to the first character of out, so anything printed before
    // the sprites line makes the search fail. The failure comes back as text holding the whole
    // output, which then shows up in the caller's comparison.
    if (!std::regex_search(out, match, SPRITES_LINE, std::regex_constants::match_continuous))
        return "no sprites line: " + out;
    // The suffix points into out and is copied into the returned string. For "Loaded 1 mods, 12
    // defs; spawned 10000 entities\nWindow loop exited\n" the result is "Window loop exited\n".
    return match.suffix();
}

TEST(DemoWindow, TheSmokeTestPresentsAndEndsAfterItsTicks) {
    const auto result = demo({"--smoke-test"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Equality rather than a substring: one extra line on standard output fails the test.
    EXPECT_EQ(after_sprites_line(result.out), "Window loop exited\n");
    EXPECT_THAT(result.err, HasSubstr("Window created: quillon demo (960x540 physical pixels)"));
}

TEST(DemoWindow, TheBenchmarkPrintsItsLine) {
    const auto result = demo({"--benchmark", "--sprites", "10000"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::regex line(
        "Loaded 1 mods, \\d+ defs; spawned 10000 entities\n"
        "Benchmark: sprites=\\d+, draw_calls=\\d+, atlas_pages=\\d+, frames=300, fps=[0-9.]+, median_ms=[0-9.]+, "
        "p95_ms=[0-9.]+\nWindow loop exited\n");
    // regex_match must consume the entire output. The frame count is fixed at 300, while the
    // timings, which vary by machine, only need the right shape.
    EXPECT_TRUE(std::regex_match(result.out, line)) << result.out;
}

TEST(DemoWindow, TheCityBenchmarkFliesOverTheMapAndPrintsItsStatistics) {
    const auto result = demo({"--city", "--benchmark"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The "Loaded" line may be absent here. Counts written [1-9]\d* must be above zero, so a
    // flight that draws or loads nothing fails, whereas evicted_total may be 0 and the stamp
    // figures must be exactly zero.
    const std::regex lines(
        "(Loaded [^\\n]*\\n)?"
        "city: drawn_chunks=[1-9]\\d*, vector_draw_calls=[1-9]\\d*, vertices=[1-9]\\d*, stamps=0, stamp_kb=0\\.0, "
        "cached_chunks=[1-9]\\d*, cached_mb=[0-9.]+, loaded_total=[1-9]\\d*, evicted_total=\\d+, max_load_ms=[0-9.]+, "
        "max_upload_mb=[0-9.]+, peak_drawn_chunks=[1-9]\\d*, peak_vertices=[1-9]\\d*\n"
        "Benchmark: sprites=\\d+, draw_calls=\\d+, atlas_pages=\\d+, frames=300, fps=[0-9.]+, median_ms=[0-9.]+, "
        "p95_ms=[0-9.]+\nWindow loop exited\n");
    EXPECT_TRUE(std::regex_match(result.out, lines)) << result.out;
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo::city] City map generated"));
}

TEST(DemoWindow, ACaptureAloneSavesAPngOfTheWindowAndExits) {
    TempDir temp;
    const std::string path = (temp / "frame.png").string();
    const auto result = demo({"--capture", path});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(after_sprites_line(result.out), "Captured 960x540: " + path + "\nWindow loop exited\n");
    const std::string bytes = quillon_test::read_file(temp / "frame.png");
    // The span only borrows the bytes, so the string has to outlive the decode call.
    auto image = quillon_render::atlas::decode_texture_image(
        1024, 1, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "frame");
    ASSERT_TRUE(image) << image.error().to_string();
    EXPECT_EQ(image->width, 960u);
    EXPECT_EQ(image->height, 540u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

// Found before the window opens: nothing is spawned or printed.
TEST(DemoWindow, AnUnwritableCaptureFailsTheRun) {
    TempDir temp;
    // A regular file stands where the path needs a directory, so the capture cannot be created
    // whatever rights the user running the test has.
    temp.write("file", "x");
    const std::string path = (temp / "file" / "frame.png").string();
    const auto result = demo({"--capture", path});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, HasSubstr("Error: --capture: screenshot path '" + path + "' is not writable: "));
    EXPECT_EQ(result.out, "");
}

TEST(DemoWindow, TheInputSmokeTestPassesThroughRealWindowInput) {
    const auto result = demo({"--input-smoke-test"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(after_sprites_line(result.out),
              "Input smoke: actions, zoom, selection GPU pixel, native capture/release, clock pause/resume/tactical "
              "speed and menu passed; exiting through global quit action\nWindow loop exited\n");
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo::controls] Input context: menu"));
}

TEST(DemoWindow, HotReloadPicksUpAnEditedDefinitionWhileTheWindowRuns) {
    TempDir temp;
    const auto mods = temp / "mods";
    // The test edits a definition, so it works on a copy and leaves the source mods untouched. The
    // copy puts the directory's contents straight into temp/mods, which is why the edited path
    // below starts with mods/core.
    std::filesystem::copy(std::filesystem::path(QUILLON_DEMO_MODS_DIR), mods, std::filesystem::copy_options::recursive);
    quillon_test::ProcessOptions options;
    // Once the watcher runs the file is edited; once the reload is in, closing the agent's
    // input ends the run.
    options.on_err_line = [&](std::string_view line) {
        // The edit waits for this line because a change made before the watcher runs could go
        // unnoticed.
        if (line.find("Hot reload watches ") != std::string_view::npos) {
            temp.write("mods/core/defs/content/rest_decay.ron",
                       "(id: \"core:rest_decay\", components: {\"FormulaDef\": (expression: "
                       "Multiply([Variable(\"hours\"), Constant(0.25)]))})\n");
        }
        // A failed reload ends the run as well, so the expectations below report it at once
        // instead of after the time limit.
        return line.find("Hot reload applied: ") != std::string_view::npos ||
               line.find("Hot reload failed") != std::string_view::npos;
    };
    // Bounds the run if neither reload line ever appears; timed_out then tells that case apart.
    options.kill_after = std::chrono::seconds(30);
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--hot-reload", "--console-stdio", mods.string()}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out) << result.err;
    // The expected path is resolved through canonical, since the temporary directory may be
    // reached through a symbolic link. The directory must still exist at this point.
    EXPECT_THAT(result.err, HasSubstr("Hot reload watches " + std::filesystem::canonical(mods).string()));
    EXPECT_THAT(result.err, HasSubstr("Hot reload: 1 file(s) changed"));
    // One changed and none added means that the written id replaced an existing definition.
    EXPECT_THAT(result.err, HasSubstr("Hot reload applied: 1 changed, 0 added, 0 removed definitions"));
    EXPECT_THAT(result.out, HasSubstr("{\"type\":\"event\",\"event\":\"stdin\",\"state\":\"closed\"}"));
}

// Each scene with content of its own draws a frame: the capture is not one flat colour.
class SceneCapture : public ::testing::TestWithParam<std::string> {};

TEST_P(SceneCapture, TheSceneRendersAFrameThatIsNotEmpty) {
    TempDir temp;
    const std::string path = (temp / "frame.png").string();
    // With 3 sprites the spawn line differs from SPRITES_LINE, so standard output is not compared
    // here.
    const auto result = demo({"--capture", path, "--scene", GetParam(), "--sprites", "3"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo::scenes] Scene: " + GetParam() + "\n"));
    const std::string bytes = quillon_test::read_file(temp / "frame.png");
    auto image = quillon_render::atlas::decode_texture_image(
        1024, 1, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "frame");
    ASSERT_TRUE(image) << image.error().to_string();
    std::set<std::uint32_t> colours;
    // Four bytes make one pixel; the bound skips an incomplete last one, and the loop stops as
    // soon as three colours are known.
    for (std::size_t i = 0; i + 3 < image->pixels.size() && colours.size() < 3; i += 4) {
        const auto channel = [&](std::size_t at) { return static_cast<std::uint32_t>(image->pixels[at]); };
        // Packs red, green and blue into one number and drops the fourth byte, so pixels differing
        // only there count as one colour. Channels 255, 128, 0 give 0xFF8000.
        colours.insert(channel(i) << 16 | channel(i + 1) << 8 | channel(i + 2));
    }
    EXPECT_GE(colours.size(), 3u) << GetParam();
}

// Each name becomes a separate test numbered by its position, so inserting one in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(BuiltScenes, SceneCapture,
                         ::testing::Values("sprites", "collision", "physics", "tiles", "particles", "pathfind",
                                           "camera", "tweens", "mesh3d"));

}  // namespace
