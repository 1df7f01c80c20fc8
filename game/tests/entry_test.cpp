/*
 * Runs the demo's command-line entry inside the test process and checks its output, its errors and
 * its exit status. Most tests go through the fixture's run(), which gives run_entry a temporary
 * file as output and turns the result into text. The logger is shared by the whole process and a
 * second install is refused, so it has to be dropped between runs. The later tests call demo_main
 * and run_reported to see what reaches standard error, and the last one checks the memory limits
 * named when an allocation fails.
 */
#include "quillon_demo/entry.hpp"

#include "quillon_base/log.hpp"
#include "quillon_demo/errors.hpp"
#include "quillon_demo/options.hpp"
#include "quillon_test/temp_tree.hpp"
#include "quillon_vfs/console_logger.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <algorithm>
#include <new>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using quillon_test::read_file;
using quillon_test::TempDir;
using Args = std::vector<std::string>;

// Runs the entry in this process with its standard output captured.
class Entry : public ::testing::Test {
protected:
    // A logger left behind by an earlier test would make the entry fail with "a process logger is
    // already installed".
    void SetUp() override { quillon::log::set_sink(nullptr); }
    void TearDown() override {
        quillon::log::set_sink(nullptr);
        quillon::log::set_max_level(quillon::log::LevelFilter::Off);
    }

    // The error's debug rendering, or "ok".
    std::string run(const Args& args) {
        std::FILE* file = std::tmpfile();
        auto result = quillon_demo::run_entry(args, file);
        // A stream that was written must be repositioned before it is read, and the reading has to
        // start at the first byte anyway.
        std::rewind(file);
        out.clear();
        char buffer[4096];
        // Reads until fread returns 0, so output longer than the buffer, such as the usage text,
        // arrives whole.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
        std::fclose(file);
        // Lets a test call run() several times, since each call may install the logger anew.
        quillon::log::set_sink(nullptr);
        return result ? "ok" : result.error()->debug();
    }

    // Output of the latest run() only; each call replaces it.
    std::string out;
};

TEST_F(Entry, HelpPrintsTheUsageWithoutTouchingLoggerOrFiles) {
    // The directory does not exist, so opening it would turn the result into a NotFound error.
    EXPECT_EQ(run({"--help", "/no/such/mods"}), "ok");
    EXPECT_EQ(out, quillon_demo::usage_text());
    EXPECT_EQ(quillon::log::sink(), nullptr);
}

TEST_F(Entry, CommandLineRefusalsAreInvalidInput) {
    // One below the lowest count accepted.
    EXPECT_EQ(run({"--sprites", "2"}),
              "IoError { kind: InvalidInput, message: \"--sprites requires an integer 3..1000000\" }");
    EXPECT_EQ(run({"--console-stdio", "--benchmark"}),
              "IoError { kind: InvalidInput, message: \"--console-stdio cannot be benchmarked\" }");
    EXPECT_EQ(out, "");
}

TEST_F(Entry, InstallsTheConsoleLoggerAtInfoOnceOnly) {
    TempDir temp;
    temp.make_dir("mods");
    // Packing succeeds even over an empty mods directory, which makes it a short way to a run that
    // installs the logger. run() drops the sink but leaves the level, so the level can still be
    // checked afterwards.
    EXPECT_EQ(run({"--pack-web", (temp / "web").string(), (temp / "mods").string()}), "ok");
    EXPECT_EQ(quillon::log::max_level(), quillon::log::LevelFilter::Info);

    quillon::log::set_sink(std::make_shared<quillon_vfs::ConsoleLogger>());
    // The mods directory is empty, so getting this far into a game build would report that no mods
    // were found. The logger error in its place shows that the install comes first.
    auto again = quillon_demo::run_entry(Args{"--headless", (temp / "mods").string()}, stdout);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error()->debug(), "IoError { kind: Other, message: \"a process logger is already installed\" }");
}

TEST_F(Entry, ModsRootMustBeAnExistingDirectory) {
    TempDir temp;
    temp.write("file.txt", "x");
    const std::string file = (temp / "file.txt").string();
    EXPECT_EQ(run({"--headless", file}),
              "VfsError { path: \"" + file + "\", kind: NotADirectory, message: \"VFS root must be a directory\" }");
    const std::string missing = (temp / "missing").string();
    // Given without --headless: a windowed run checks its root in the same way.
    EXPECT_EQ(run({missing}),
              "VfsError { path: \"" + missing + "\", kind: NotFound, message: \"No such file or directory\" }");
}

TEST_F(Entry, PackWebPrintsTheCountAndTheDirectoryAsGiven) {
    TempDir temp;
    temp.write("mods/a.txt", "a");
    temp.write("mods/b/c.txt", "c");
    const std::string dir = (temp / "out/./web").string();
    // This tree has no mod.toml, so building a game over it would fail. The "ok" shows that
    // packing replaces the run, even with --headless and --ticks present.
    EXPECT_EQ(run({"--pack-web", dir, "--headless", "--ticks", "3", (temp / "mods").string()}), "ok");
    EXPECT_EQ(out, "Packed 2 files into " + dir + "\n");
    // The printed directory keeps its "./", yet the files land in the same place as out/web, with
    // their paths below the root kept.
    EXPECT_EQ(read_file(temp / "out/web/b/c.txt"), "c");
}

TEST_F(Entry, RunFilesAreReadBeforeTheRun) {
    TempDir temp;
    temp.make_dir("mods");
    const std::string mods = (temp / "mods").string();
    const std::string scenario = (temp / "missing.ron").string();
    // The mods directory is empty, so a run that reached the game build would fail there instead.
    // A scenario error is a plain quoted message, while a bindings error below is an IoError with
    // a kind.
    EXPECT_EQ(run({"--headless", "--scenario", scenario, mods}), "\"" + scenario + ": No such file or directory\"");
    // The byte 0xff can never occur in UTF-8. It follows the opening parenthesis, hence index 1 in
    // the message.
    temp.write("bad.ron", "(\xff)");
    const std::string bad = (temp / "bad.ron").string();
    EXPECT_EQ(run({"--headless", "--scenario", bad, mods}),
              "\"" + bad + ": invalid utf-8 sequence of 1 bytes from index 1\"");
    EXPECT_EQ(
        run({"--bindings", (temp / "none.ron").string(), mods}),
        "IoError { kind: NotFound, message: \"" + (temp / "none.ron").string() + ": No such file or directory\" }");
    EXPECT_EQ(run({"--bindings", mods, mods}),
              "IoError { kind: IsADirectory, message: \"" + mods + ": Is a directory\" }");
    EXPECT_EQ(run({"--bindings", bad, mods}), "IoError { kind: InvalidData, message: \"" + bad +
                                                  ": invalid utf-8 sequence of 1 bytes from index 1\" }");
    // Files the user names are read up to a limit, never whole whatever their size.
    temp.sparse("huge.ron", std::uint64_t{8} << 30);
    // The file claims 8 GiB but is sparse, so it takes next to no disk space. The scenario limit
    // is 16 MiB and the bindings limit 1 MiB.
    const std::string huge = (temp / "huge.ron").string();
    EXPECT_EQ(run({"--headless", "--scenario", huge, mods}),
              "\"" + huge + ": file is larger than the limit of 16777216 bytes\"");
    EXPECT_EQ(run({"--bindings", huge, mods}), "IoError { kind: FileTooLarge, message: \"" + huge +
                                                   ": file is larger than the limit of 1048576 bytes\" }");
}

TEST_F(Entry, RunsOverATreeWithoutModsFailInTheGameBuild) {
    TempDir temp;
    temp.make_dir("mods");
    // Both files must be valid, or the runs below would stop at reading them and never reach the
    // game build.
    temp.write("user.ron", "(version: 1, bindings: {})");
    temp.write("s.ron", "(name: \"s\")");
    const std::string mods = (temp / "mods").string();
    // The windowed run builds the game before it opens a window, so no display is needed.
    const std::string no_mods =
        "Game(Diagnostic { mod: \"<discovery>\", file: \"mod.toml\", path: \"\", line: 1, "
        "column: 1, message: \"no enabled mods found; expected <mod>/mod.toml\" })";
    EXPECT_EQ(run({"--headless", mods}), no_mods);
    EXPECT_EQ(run({"--headless", "--console-stdio", "--scenario", (temp / "s.ron").string(), mods}), no_mods);
    EXPECT_EQ(run({"--bindings", (temp / "user.ron").string(), mods}), no_mods);
}

TEST_F(Entry, AScenarioThatDoesNotParseNamesItsFile) {
    TempDir temp;
    temp.make_dir("mods");
    temp.write("s.ron", "(name: 5)");
    const std::string path = (temp / "s.ron").string();
    const std::string error = run({"--headless", "--scenario", path, (temp / "mods").string()});
    EXPECT_EQ(error.rfind("\"" + path + ": 1:", 0), 0u) << error;
}

// The path is expected in the unresolved form <demo>/../mods. Its parent therefore ends in "..",
// and the parent of that is the demo's own directory, where the source file is looked up.
TEST_F(Entry, DefaultModsDirectoryIsBesideTheDemoSources) {
    const std::filesystem::path dir = quillon_demo::default_mods_dir();
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_EQ(dir.filename(), "mods");
    EXPECT_EQ(dir.parent_path().filename(), "..");
    EXPECT_TRUE(std::filesystem::exists(dir.parent_path().parent_path() / "src/shell/entry.cpp"));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

// The report line shows an error as hot reload logs it: its display text.
TEST_F(Entry, FailuresAndPanicsReachTheExitStatus) {
    EXPECT_EQ(quillon_demo::demo_main(Args{"--help"}), 0);
    testing::internal::CaptureStderr();
    // The option comes without its value. An error that is returned gives exit status 1 and one
    // "Error:" line.
    EXPECT_EQ(quillon_demo::demo_main(Args{"--seed"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: --seed requires a u64 integer\n");

    TempDir temp;
    temp.make_dir("mods");
    testing::internal::CaptureStderr();
    EXPECT_EQ(quillon_demo::demo_main(Args{"--headless", (temp / "mods").string()}), 1);
    const std::string content = testing::internal::GetCapturedStderr();
    // demo_main does not go through run(), so the logger it installed is dropped here.
    quillon::log::set_sink(nullptr);
    const std::string line =
        "Error: game setup: [mod <discovery>] mod.toml:1:1: no enabled mods found; expected <mod>/mod.toml\n";
    // Only the end is compared, because the logger may write lines of its own to standard error
    // before the report.
    EXPECT_TRUE(content.ends_with(line)) << content;

    testing::internal::CaptureStderr();
    // A panic exits with 101, which tells it apart from the 1 of a returned error.
    EXPECT_EQ(quillon_demo::run_reported(
                  []() -> quillon::Expected<void, quillon::BoxedError> { quillon::panic("frame counter overflow"); }),
              101);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "panic: frame counter overflow\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(quillon_demo::run_reported([]() -> quillon::Expected<void, quillon::BoxedError> {
                  return quillon::unexpected(quillon::make_error<quillon::MessageError>("verdict: failed"));
              }),
              1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: verdict: failed\n");

    testing::internal::CaptureStderr();
    // An allocation failure counts as a panic and also gives 101. The expected text is built from
    // the limits of this very process, so the check holds whatever limits the tests run under.
    EXPECT_EQ(
        quillon_demo::run_reported([]() -> quillon::Expected<void, quillon::BoxedError> { throw std::bad_alloc(); }),
        101);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              quillon_demo::out_of_memory_report("std::bad_alloc", quillon_demo::MemoryLimits::of_process()));
}

// A failed allocation names the limits the process ran under.
TEST(OutOfMemoryReport, NamesTheLimits) {
    using quillon_demo::MemoryLimits;
    // Limits that a case leaves out stay empty, and the report names only those that are set.
    struct Case {
        MemoryLimits limits;
        std::string report;
    };
    const std::string start = "panic: out of memory (std::bad_alloc)";
    const Case cases[] = {
        {{}, start + "; no memory limit is set\n"},
        {{.address_space = 3221225472}, start + "; the address-space limit is 3221225472 bytes\n"},
        {{.data = 100, .control_group = 2147483648},
         start + "; the data limit is 100 bytes; the control group's memory limit is 2147483648 bytes\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(quillon_demo::out_of_memory_report("std::bad_alloc", c.limits), c.report);

    // The address-space limit is the process's own, read when asked (2^50 bytes, above what
    // the machine can address, limits nothing).
    rlimit saved{};
    // Fatal on failure: without the saved values the limit could not be put back at the end.
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit changes, and it may not exceed the hard one, so the smaller of the two
    // is taken. The hard limit is left alone because an ordinary process could not raise it again.
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_max, rlim_t{1} << 50);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    const MemoryLimits limits = MemoryLimits::of_process();
    ::setrlimit(RLIMIT_AS, &saved);
    // Compared with the value actually set, which is less than 2^50 where the hard limit is lower.
    // The old limit is already back in place, so the reading must have been taken while the
    // lowered one applied.
    EXPECT_EQ(limits.address_space, std::optional<std::uint64_t>(lowered.rlim_cur));
}

}  // namespace
