// The demo's build over the repository's mods and over copies with one thing missing or
// too large: what it installs, and each refusal with its message.
#include "quillon_demo/build.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/actions.hpp"
#include "quillon_demo/content_preview.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/text.hpp"
#include "quillon_demo/time_controls.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/agent/resources.hpp>
#include <quillon/content.hpp>
#include <quillon/reload_hooks.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_script/host.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

namespace {

using namespace quillon_demo;
using quillon_demo::testing::build_error;
using quillon_demo::testing::build_over;
using quillon_demo::testing::copy_demo_mods;
using quillon_demo::testing::demo_game_over;
using quillon_test::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;

// Builds over an unmodified copy of the mods and checks the installed resources as well as the
// log. The capture exists before the game and the build, so their messages are all held in
// log.lines, where each entry is compared whole: level, target and text.
TEST(DemoBuild, TheShippedModsBuildTheDemo) {
    TempDir temp;
    quillon_test::LogCapture log;
    DemoGame game = demo_game_over(copy_demo_mods(temp));
    auto app = build_over(game);
    // This has to stop the test on failure, because the next line dereferences the result to reach
    // the world.
    ASSERT_TRUE(app) << build_error(app);
    const auto& world = app->world();
    EXPECT_EQ(world.resource<DemoState>(), DemoState{});
    EXPECT_TRUE(world.contains_resource<quillon::content::Defs>());
    EXPECT_TRUE(world.contains_resource<content::ContentPreview>());
    EXPECT_TRUE(world.contains_resource<time_controls::TimeActions>());
    EXPECT_EQ(world.resource<time_controls::ClockTitle>().text, "");
    const auto& controls = world.resource<controls::Controls>();
    EXPECT_EQ(controls.zoom, 1.0f);
    EXPECT_EQ(controls.min_zoom, 0.25f);
    EXPECT_EQ(controls.max_zoom, 4.0f);
    EXPECT_TRUE(controls.title_dirty);
    // The expected stack comes from the same function with false as its argument, so a change to
    // the context list needs no edit here.
    EXPECT_EQ(world.resource<quillon_input::state::Input>().context_stack(), controls::setup_input_contexts(false));
    const auto& clock = world.resource<quillon_core::game_clock::GameClock>();
    EXPECT_EQ(clock.config.strategic_multipliers, (std::vector<std::uint32_t>{1, 2, 5, 15, 60}));
    EXPECT_TRUE(world.resource<quillon::agent::AgentBridge>().on_finished);
    EXPECT_FALSE(world.resource<quillon::agent::AgentBridge>().stdin_mode);
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo Mod order: core"));
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo demo.txt: quillon demo content: core mod"));
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo Scripts: 1 loaded"));
    EXPECT_TRUE(world.contains_resource<quillon_script::host::ScriptHost>());
    EXPECT_EQ(world.resource<text::TextUi>().font_family, "DejaVu Sans");
    EXPECT_EQ(world.resource<quillon::reload::ReloadHooks>().prepare.size(), 1u);
}

// "demo.txt" is read like every other file of the mods: a huge one is refused before it
// is read, and a named pipe at once, instead of waiting for a writer for ever.
TEST(DemoBuild, AnOversizedOrIrregularDemoTextIsRefused) {
    {
        TempDir temp;
        quillon_test::LogCapture log;
        const auto mods = copy_demo_mods(temp);
        // 8 << 30 is 8589934592 bytes, the number in the message below. The file is sparse, so the
        // test needs no such disk space.
        temp.sparse("mods/core/assets/demo.txt", std::uint64_t{8} << 30);
        DemoGame game = demo_game_over(mods);
        EXPECT_EQ(build_error(build_over(game)),
                  "VFS 'demo.txt': file of 8589934592 bytes is larger than the limit of 65536 bytes");
    }
    {
        TempDir temp;
        quillon_test::LogCapture log;
        const auto mods = copy_demo_mods(temp);
        std::filesystem::remove(mods / "core/assets/demo.txt");
        // mkfifo fails when the path already exists, so the regular file is removed first. The
        // refusal then names the path with its mod folder, where the size refusal above names only
        // 'demo.txt'.
        ASSERT_EQ(::mkfifo((mods / "core/assets/demo.txt").c_str(), 0600), 0);
        DemoGame game = demo_game_over(mods);
        EXPECT_EQ(build_error(build_over(game)), "VFS 'core/assets/demo.txt': not a regular file");
    }
}

TEST(DemoBuild, EachMissingPieceFailsWithItsMessage) {
    // One broken copy of the mods and the exact error the build must return for it.
    struct Case {
        // Paths relative to the mods folder. Each must exist in the copy, or the loop below stops
        // the test.
        std::vector<std::string> removed;
        // Compared as a whole, so a change of wording in the build has to be made here too.
        std::string message;
        /// A file written after the removals (path, text); empty for none.
        std::pair<std::string, std::string> written = {};
    };
    // A case that removes several actions pins the order of the lookups: with both zoom and
    // camera_pixel gone, only core:zoom is reported. Likewise core:save_quick hides
    // core:load_quick, and the case after it removes load_quick alone to show that it is required
    // as well.
    const std::vector<Case> cases = {
        {{"core/assets/demo.txt"}, "VFS 'demo.txt': file not found in any layer"},
        {{"core/defs/content/ui_font.ron", "core/defs/content/ui_font_mono.ron"}, "demo requires a FontDef"},
        {{"core/defs/content/time.ron"}, "demo requires core:time"},
        // The controls' actions are looked up first, and only the first missing name counts.
        {{"core/defs/actions/zoom.ron", "core/defs/bindings/zoom_in_key.ron", "core/defs/bindings/zoom_out_key.ron",
          "core/defs/actions/camera_pixel.ron", "core/defs/bindings/camera_pixel_key.ron"},
         "demo requires ActionDef 'core:zoom'"},
        {{"core/defs/actions/sprites_hide.ron", "core/defs/bindings/sprites_hide_key.ron"},
         "demo requires ActionDef 'core:sprites_hide'"},
        {{"core/defs/actions/speed_5.ron", "core/defs/bindings/speed_5_key.ron"},
         "demo requires ActionDef 'core:speed_5'"},
        {{"core/defs/actions/language.ron", "core/defs/bindings/language_key.ron"},
         "demo requires ActionDef 'core:language'"},
        // The quick save's actions come last, with the saves.
        {{"core/defs/actions/save_quick.ron", "core/defs/bindings/save_quick_key.ron",
          "core/defs/actions/load_quick.ron", "core/defs/bindings/load_quick_key.ron"},
         "demo requires ActionDef 'core:save_quick'"},
        {{"core/defs/actions/load_quick.ron", "core/defs/bindings/load_quick_key.ron"},
         "demo requires ActionDef 'core:load_quick'"},
        // Without an action of the menu context the menu-open list is refused.
        {{},
         "unknown or duplicate input context 'menu'",
         {"core/defs/actions/confirm.ron", "(id: \"core:confirm\", components: {\"ActionDef\": (kind: Button)})\n"}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh copy, so removals from one case cannot cause the error of the
        // next.
        TempDir temp;
        quillon_test::LogCapture log;
        const auto mods = copy_demo_mods(temp);
        // std::filesystem::remove returns false for a path that does not exist. A file renamed in
        // the mods therefore stops the test by name, instead of leaving a case that removes
        // nothing.
        for (const auto& file : c.removed) ASSERT_TRUE(std::filesystem::remove(mods / file)) << file;
        // temp.write takes paths from the temporary root, hence the "mods/" prefix that the
        // removals do not need.
        if (!c.written.first.empty()) temp.write("mods/" + c.written.first, c.written.second);
        DemoGame game = demo_game_over(mods);
        EXPECT_EQ(build_error(build_over(game)), c.message);
    }
}

// Two definitions with an unknown component must give two logged errors, while the build's
// returned error names bad_a.ron.
TEST(DemoBuild, DefinitionErrorsAreAllLoggedAndTheFirstFails) {
    TempDir temp;
    quillon_test::LogCapture log;
    const auto mods = copy_demo_mods(temp);
    temp.write("mods/core/defs/content/bad_a.ron", "(id: \"core:bad_a\", components: {\"NoSuchThing\": ()})\n");
    temp.write("mods/core/defs/content/bad_b.ron", "(id: \"core:bad_b\", components: {\"NoSuchThing\": ()})\n");
    DemoGame game = demo_game_over(mods);
    const std::string error = build_error(build_over(game));
    EXPECT_THAT(error, HasSubstr("bad_a.ron"));
    std::size_t logged = 0;
    // Only error lines of this target that begin with the core mod's tag are counted. The total
    // must be exactly two, so a further definition error in the shipped mod would fail the test as
    // well.
    for (const auto& line : log.lines) logged += line.starts_with("ERROR quillon_demo [mod core]") ? 1 : 0;
    EXPECT_EQ(logged, 2u);
}

// The same 8 GiB size is tried on a definition, a manifest and a texture. The first two stop the
// build, while the texture only leaves a warning.
TEST(DemoBuild, FilesTooLargeAreRefusedBeforeTheyAreReadNamingTheFileAndTheLimit) {
    struct Case {
        std::string file;  // made an 8 GiB sparse file
        // Decimal text, because it is spliced into the expected message.
        std::string limit;
        bool build_fails;  // else the build goes on with a warning
    };
    // The limits are 64 MiB, 1 MiB and 256 MiB, all far below the 8 GiB of the file.
    const std::vector<Case> cases = {
        {"core/defs/content/huge.ron", "67108864", true},
        {"core/mod.toml", "1048576", true},
        {"core/assets/textures/pulse.png", "268435456", false},
    };
    for (const Case& c : cases) {
        TempDir temp;
        quillon_test::LogCapture log;
        const auto mods = copy_demo_mods(temp);
        // resize_file needs an existing file, so this creates huge.ron and empties the two others
        // before they are extended.
        temp.write("mods/" + c.file, "");
        std::filesystem::resize_file(mods / c.file, std::uint64_t{8} << 30);  // no blocks
        const std::string refusal = "file of 8589934592 bytes is larger than the limit of " + c.limit + " bytes";
        DemoGame game = demo_game_over(mods);
        const auto built = build_over(game);
        if (c.build_fails) {
            const std::string error = build_error(built);
            EXPECT_THAT(error, HasSubstr(refusal)) << c.file;
            // Keeps what follows the last slash: "core/mod.toml" gives "mod.toml".
            EXPECT_THAT(error, HasSubstr(c.file.substr(c.file.rfind('/') + 1))) << c.file;
        } else {
            ASSERT_TRUE(built) << c.file << ": " << build_error(built);
            std::string warning;
            // With no matching line the warning stays empty and the check below fails. With
            // several, the last one counts.
            for (const auto& line : log.lines)
                if (line.find(refusal) != std::string::npos) warning = line;
            // Cuts "core/assets/textures/pulse.png" down to "textures/pulse.png". A further case
            // that only warns must have "textures/" in its path, since substr throws when find
            // returns npos.
            EXPECT_THAT(warning, HasSubstr(c.file.substr(c.file.find("textures/")))) << c.file;
        }
    }
}

// An override for a binding that does not exist must not fail the build, and gives exactly one
// warning.
TEST(DemoBuild, BindingsOverridesAreAppliedAndUnknownNamesWarned) {
    TempDir temp;
    quillon_test::LogCapture log;
    DemoGame game = demo_game_over(copy_demo_mods(temp));
    // The text is set on the game before build_over, which is when the overrides are read.
    game.bindings_text = "(version: 1, bindings: {\"core:no_such_binding\": (source: Some(Key(KeyZ)))})";
    auto app = build_over(game);
    ASSERT_TRUE(app) << build_error(app);
    std::size_t warnings = 0;
    for (const auto& line : log.lines) warnings += line.starts_with("WARN quillon_demo Input override: ") ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
}

}  // namespace
