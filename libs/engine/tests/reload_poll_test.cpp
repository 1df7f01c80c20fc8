// Reload poll over a real watcher on a temporary mods tree: which paths count, the quiet
// time, files touched without a change, the status it records; and a running game that
// picks up an edited definition file.
#include "reload_poll.hpp"

#include "mods_tree.hpp"

#include "quillon/content_install.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "reload_state.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_debug/resources.hpp>
#include <quillon_test/log_capture.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quillon::reload::pending_path;
using quillon::reload::poll_at;
using quillon::testing::ModsTree;
using quillon_core::app::App;
using Clock = quillon::MonotonicClock;

// The expected value is the path relative to the root, or nullopt for a path that must not start a
// reload. The root itself gives nullopt, and "/modsx" shows that the root is matched by whole path
// components, not by leading characters. Editor leftovers, partial downloads, hidden folders and
// paths with ".." are refused too.
TEST(PendingPath, KeepsContentFilesBelowTheRootOnly) {
    const std::filesystem::path root = "/mods";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/mods/core/defs/a.ron", "core/defs/a.ron"},
        {"/mods/core/assets/x y.png", "core/assets/x y.png"},
        {"/mods", std::nullopt},
        {"/other/core/a.ron", std::nullopt},
        {"/modsx/a.ron", std::nullopt},
        {"/mods/core/defs/a.ron~", std::nullopt},
        {"/mods/core/defs/.a.ron.swp", std::nullopt},
        {"/mods/core/defs/a.swx", std::nullopt},
        {"/mods/core/defs/#a.ron#", std::nullopt},
        {"/mods/core/defs/a.tmp", std::nullopt},
        {"/mods/core/defs/big.zip.part", std::nullopt},
        {"/mods/.git/objects/ab", std::nullopt},
        {"/mods/core/../core/a.ron", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(pending_path(root, path), expected) << path;
    // A trailing slash on the root must not change the relative path.
    EXPECT_EQ(pending_path("/mods/", "/mods/core/a.ron"), "core/a.ron");
    // The byte 0xff is not valid UTF-8, so it turns into U+FFFD, whose UTF-8 bytes are ef bf bd.
    // The pending key is thus valid text even for such a file name.
    EXPECT_EQ(pending_path(root, std::filesystem::path("/mods/core/\xff.ron")), "core/\xef\xbf\xbd.ron");
}

TEST(ContentHash, DependsOnTheBytesAlone) {
    const quillon::Bytes a{1, 2, 3};
    EXPECT_EQ(quillon::reload::content_hash(a), quillon::reload::content_hash(quillon::Bytes{1, 2, 3}));
    EXPECT_NE(quillon::reload::content_hash(a), quillon::reload::content_hash(quillon::Bytes{1, 2, 3, 0}));
    // No bytes and one zero byte must differ, as must a trailing zero above; otherwise such an
    // edit would pass as unchanged.
    EXPECT_NE(quillon::reload::content_hash({}), quillon::reload::content_hash(quillon::Bytes{0}));
}

// An engine application over a watched mods tree holding core:a.
struct PollFixture {
    // Declared before `app`, so it is built first and destroyed last: the App is gone before the
    // tree it watches.
    ModsTree tree;
    App app = App::create(quillon_core::time::SimulationConfig{}).value();
    // Base for the times handed to poll_at. Tests add offsets to it and so step over the quiet
    // time without sleeping.
    Clock::time_point t0 = Clock::now();

    PollFixture() {
        tree.add_mod("core");
        tree.write_def("core", "a", "components: {\"Transform2d\": (x: 1)}");
        EXPECT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
        auto content = quillon::content::load_content(tree.setup());
        EXPECT_TRUE(content) << content.error()->display();
        // Must be set before install_content takes the content; without a watch root the poll has
        // nothing to watch, as WithoutAWatchNothingHappens shows.
        content->reload.watch_root = tree.dir.path();
        quillon_test::LogCapture quiet;
        EXPECT_TRUE(quillon::content::install_content(app, std::move(*content)));
    }
    quillon::reload::ContentWatch& watch() { return *app.world().resource_mut<quillon::reload::ContentState>().watch; }
    const quillon_debug::HotReloadStatus& status() { return app.world().resource<quillon_debug::HotReloadStatus>(); }

    // Polls at `now` until `path` is pending (the watcher's thread delivers on its own
    // time), then once more after a pause for the events that trail it.
    void collect(const std::string& path, Clock::time_point now) {
        // The deadline runs on the real clock while `now` stays fixed. Waiting for the watcher
        // therefore does not use up quiet time, and collecting does not itself set off the reload.
        const auto give_up = Clock::now() + 5s;
        while (Clock::now() < give_up) {
            poll_at(app.world(), now);
            if (watch().pending.count(path) != 0) break;
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(50ms);
        poll_at(app.world(), now);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // own checks.
        ASSERT_EQ(watch().pending.count(path), 1u) << path;
    }
    // Reads the database from the World on every call, so it sees the one in force after a reload.
    // core:a must exist, since the lookup takes the value without a check.
    float a_x() {
        const auto& defs = *app.world().resource<quillon::content::Defs>().database;
        const auto id = defs.find("core:a").value();
        return quillon_defs::database::resolve_def_component<quillon_core::transform::Transform2d>(defs, id,
                                                                                                   "Transform2d")
            .value()
            ->translation.x;
    }
};

const std::string A = ModsTree::def_path("core", "a");

TEST(ReloadPoll, TwoSavesWithinTheQuietTimeGiveOneReload) {
    PollFixture f;
    f.tree.write_def("core", "a", "components: {\"Transform2d\": (x: 2)}");
    f.collect(A, f.t0);
    f.tree.write_def("core", "a", "components: {\"Transform2d\": (x: 3)}");
    // The path is already pending from the first save, so the loop can end at its first poll. The
    // pause and second poll give the events of the second save time to arrive and restart the
    // quiet time at 200 ms.
    f.collect(A, f.t0 + 200ms);
    // 400 ms is only 200 ms after the last change, which is too early, though it is 400 ms after
    // the first save. At 450 ms the gap is 250 ms and the reload runs.
    poll_at(f.app.world(), f.t0 + 400ms);
    EXPECT_EQ(f.status().reload_count, 0u);
    EXPECT_EQ(f.watch().pending.size(), 1u);
    quillon_test::LogCapture log;
    poll_at(f.app.world(), f.t0 + 450ms);
    EXPECT_EQ(f.status().reload_count, 1u);
    EXPECT_EQ(f.status().last_summary, "1 changed, 0 added, 0 removed definitions; entities kept");
    EXPECT_TRUE(f.watch().pending.empty());
    EXPECT_FALSE(f.watch().last_change);
    // 3 is the value of the second save; the 2 from the first was never loaded.
    EXPECT_EQ(f.a_x(), 3.0f);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "INFO quillon::reload Hot reload: 1 file(s) changed"),
              log.lines.end());
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "INFO quillon::reload Hot reload applied: 1 changed, 0 added, 0 removed definitions; "
                        "entities kept"),
              log.lines.end());
}

TEST(ReloadPoll, SwapBackupAndHiddenFilesNeverBecomePending) {
    PollFixture f;
    f.tree.dir.write("core/defs/.a.ron.swp", "swap");
    f.tree.dir.write("core/defs/a.ron~", "backup");
    f.tree.dir.write("core/.git/index", "vcs");
    // Written last to give collect something to wait for. The comparison with the exact set then
    // shows that the three files before it were dropped.
    f.tree.write_def("core", "a", "components: {\"Transform2d\": (x: 4)}");
    f.collect(A, f.t0);
    EXPECT_EQ(f.watch().pending, std::set<std::string>{A});
}

TEST(ReloadPoll, UnchangedBytesAreSkippedAndDeletionsCount) {
    PollFixture f;
    // The first touch since start counts as a change.
    f.tree.write_def("core", "a", "components: {\"Transform2d\": (x: 1)}");
    f.collect(A, f.t0);
    poll_at(f.app.world(), f.t0 + 300ms);
    // This reload also records the file's hash, which the next write is compared with.
    EXPECT_EQ(f.status().reload_count, 1u);

    // The same bytes again: the file becomes pending, but its hash matches the recorded one, so
    // the poll drops it and the count stays at 1.
    f.tree.write_def("core", "a", "components: {\"Transform2d\": (x: 1)}");
    f.collect(A, f.t0 + 1s);
    {
        quillon_test::LogCapture log;
        poll_at(f.app.world(), f.t0 + 2s);
        EXPECT_EQ(log.lines, std::vector<std::string>{
                                 "DEBUG quillon::reload Hot reload: 1 file(s) touched without changes, skipped"});
    }
    EXPECT_EQ(f.status().reload_count, 1u);

    // A deleted file has no bytes to hash. Going from a recorded hash to none counts as a change,
    // so this reload runs and core:a disappears.
    std::filesystem::remove(f.tree.dir / A);
    f.collect(A, f.t0 + 3s);
    poll_at(f.app.world(), f.t0 + 4s);
    EXPECT_EQ(f.status().reload_count, 2u);
    EXPECT_FALSE(f.app.world().resource<quillon::content::Defs>().database->find("core:a"));
    // The entry stays in the map with an empty hash instead of being erased, so `at` finds it.
    EXPECT_EQ(f.app.world().resource<quillon::reload::ContentState>().file_hashes.at(A), std::nullopt);
}

// Poll hashes what it reads in one streaming pass, and reads nothing over the limit of
// the file's kind: an 8 GiB definition file dropped into the tree is skipped with a
// warning, changes nothing by itself and costs no memory.
TEST(ReloadPoll, AFileOverTheLimitOfItsKindIsSkipped) {
    // 64 << 20 is 67108864, the limit printed in the warning below. The limit follows from the
    // path alone, so these calls need no files on disk.
    EXPECT_EQ(quillon::reload::max_reload_file_bytes("core/defs/a.ron"), std::uint64_t{64} << 20);
    EXPECT_EQ(quillon::reload::max_reload_file_bytes("core/mod.toml"), std::uint64_t{1} << 20);
    EXPECT_EQ(quillon::reload::max_reload_file_bytes("core/locales/en/x/a.ftl"), std::uint64_t{1} << 20);
    EXPECT_EQ(quillon::reload::max_reload_file_bytes("core/assets/scripts/a.rhai"), 262'144u);
    EXPECT_EQ(quillon::reload::max_reload_file_bytes("core/assets/x.bin"), std::uint64_t{256} << 20);
    PollFixture f;
    const std::string big = ModsTree::def_path("core", "big");
    // 8 << 30 is 8589934592 bytes, 128 times the limit for definitions.
    f.tree.dir.sparse(big, std::uint64_t{8} << 30);
    f.collect(big, f.t0);
    quillon_test::LogCapture log;
    poll_at(f.app.world(), f.t0 + 300ms);
    EXPECT_EQ(f.status().reload_count, 0u);
    // The skipped file is noted without a hash, yet unlike a deletion of a known file it leads to
    // no reload.
    EXPECT_EQ(f.app.world().resource<quillon::reload::ContentState>().file_hashes.at(big), std::nullopt);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "WARN quillon::reload Hot reload: VFS '" + big +
                            "': file of 8589934592 bytes is larger than the limit of 67108864 bytes; not read"),
              log.lines.end())
        << testing::PrintToString(log.lines);
}

// A named pipe that appears in the tree is no file to read: poll passes over it at once
// instead of waiting for a writer, and the reload goes on without it.
TEST(ReloadPoll, ANamedPipeInTheTreeDoesNotStopTheGame) {
    PollFixture f;
    const std::string pipe = ModsTree::def_path("core", "pipe");
    // Nothing in this test opens the writing end, so a plain blocking open for reading would hang
    // the poll here.
    ASSERT_EQ(::mkfifo((f.tree.dir / pipe).c_str(), 0600), 0);
    f.collect(pipe, f.t0);
    poll_at(f.app.world(), f.t0 + 300ms);
    // Unlike the oversized file, the pipe counts as a change: one reload runs, and core:a keeps
    // its value.
    EXPECT_EQ(f.status().reload_count, 1u);
    EXPECT_EQ(f.app.world().resource<quillon::reload::ContentState>().file_hashes.at(pipe), std::nullopt);
    EXPECT_EQ(f.a_x(), 1.0f);
}

TEST(ReloadPoll, AFailedReloadIsRecordedAndTheNextSuccessClearsIt) {
    PollFixture f;
    // The text breaks off inside the component map, so the definition cannot be parsed.
    f.tree.dir.write(A, "(id: \"core:a\", components: {");
    f.collect(A, f.t0);
    {
        quillon_test::LogCapture log;
        poll_at(f.app.world(), f.t0 + 300ms);
        EXPECT_NE(std::find_if(log.lines.begin(), log.lines.end(),
                               [](const std::string& line) {
                                   // Only the start is compared, because the text of the parse
                                   // error follows it.
                                   return line.starts_with(
                                       "WARN quillon::reload Hot reload failed, keeping the running data: [mod core]");
                               }),
                  log.lines.end());
    }
    ASSERT_TRUE(f.status().last_error);
    // Failed attempts do not count, and the old database stays in force, so x is still 1.
    EXPECT_EQ(f.status().reload_count, 0u);
    EXPECT_EQ(f.a_x(), 1.0f);

    f.tree.write_def("core", "a", "components: {\"Transform2d\": (x: 5)}");
    f.collect(A, f.t0 + 1s);
    poll_at(f.app.world(), f.t0 + 2s);
    EXPECT_FALSE(f.status().last_error);
    EXPECT_EQ(f.status().reload_count, 1u);
    EXPECT_EQ(f.a_x(), 5.0f);
}

TEST(ReloadPoll, AFolderMadeAfterTheStartIsWatched) {
    PollFixture f;
    // The folder `sub` does not exist when the watch starts, so its file is seen only if the new
    // folder is picked up as well.
    f.tree.dir.write("core/defs/sub/b.ron", "(id: \"core:b\", components: {})");
    f.collect("core/defs/sub/b.ron", f.t0);
    poll_at(f.app.world(), f.t0 + 300ms);
    EXPECT_EQ(f.status().last_error, std::nullopt);
    EXPECT_EQ(f.status().last_summary, "0 changed, 1 added, 0 removed definitions; entities kept");
}

TEST(ReloadPoll, WithoutAWatchNothingHappens) {
    // Built by hand because PollFixture sets a watch root, which this test must do without.
    ModsTree tree;
    tree.add_mod("core");
    App app = App::create(quillon_core::time::SimulationConfig{}).value();
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    auto content = quillon::content::load_content(tree.setup());
    ASSERT_TRUE(content);
    ASSERT_TRUE(quillon::content::install_content(app, std::move(*content)));
    quillon::reload::poll(app.world());
    EXPECT_TRUE(app.world().resource<quillon::reload::ContentState>().file_hashes.empty());
    EXPECT_EQ(app.world().resource<quillon_debug::HotReloadStatus>().reload_count, 0u);
}

TEST(ReloadPoll, ARunningGamePicksUpAnEditedDefinitionFile) {
    PollFixture f;
    // Frames as a game runs them; poll sits in `FrameStart`.
    auto frame = [&] {
        f.app.step(quillon_core::Duration::from_millis(16));
        f.app.render_frame();
    };
    for (int i = 0; i < 3; ++i) frame();
    f.tree.write_def("core", "a", "components: {\"Transform2d\": (x: 8)}");
    const auto give_up = Clock::now() + 10s;
    // Real time passes here, because the frames poll with their own clock. The loop ends as soon
    // as the new value shows and gives up after ten seconds.
    while (f.a_x() != 8.0f && Clock::now() < give_up) {
        frame();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(f.a_x(), 8.0f);
    EXPECT_EQ(f.status().reload_count, 1u);
}

}  // namespace
