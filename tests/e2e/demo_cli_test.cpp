// quillon_demo's command line as a user meets it: exit status, standard output and
// standard error of the built binary.
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using quillon_test::read_file;
using quillon_test::run_process;
using quillon_test::TempDir;
using Args = std::vector<std::string>;

// Each call starts a fresh process with default options and hands back exit code, standard output
// and standard error separately, so a test can require one stream to be empty while it compares
// the other.
quillon_test::ProcessResult demo(const Args& args) { return run_process(QUILLON_DEMO_BINARY, args); }

// The expected help text lives in a data file that is compared byte for byte, so a change to the
// demo's help needs the same change in usage.txt.
std::string usage() { return read_file(std::filesystem::path(QUILLON_E2E_DATA_DIR) / "usage.txt"); }

TEST(DemoCli, HelpPrintsTheUsageAndExitsZero) {
    // In the third list help wins over the modes before it, and the unknown option after it goes
    // unreported.
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--headless", "--smoke-test", "--help", "--bogus"}}) {
        const auto result = demo(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, usage());
        EXPECT_EQ(result.err, "");
    }
}

TEST(DemoCli, RefusalsAndModeConflictsReportOneErrorLine) {
    struct Case {
        Args args;
        std::string message;
    };
    // The first case is the counterpart of the help test: a bad value to the left of --help is
    // refused, not skipped. "nan" is text a float parser may accept, yet it is not a positive
    // number. /dev/null exists but is no directory, so a path below it cannot be created by any
    // user, root included.
    const std::vector<Case> cases = {
        {{"--seed", "-1", "--help"}, "--seed requires a u64 integer"},
        {{"--zoom", "nan"}, "--zoom requires a positive number"},
        {{"--capture"}, "--capture requires a PNG path"},
        {{"--frobnicate"}, "unknown option; use --help"},
        {{"one", "two"}, "expected at most one mods directory"},
        {{"--benchmark", "--headless"},
         "benchmark/capture require a native window; benchmark cannot use --ticks or --smoke-test"},
        {{"--input-smoke-test", "--ticks", "5"}, "--input-smoke-test runs alone in a focused native window"},
        {{"--scenario", "s.ron", "--capture", "c.png"}, "--scenario cannot combine with --capture or --benchmark"},
        // A capture that could not be written is refused before any window opens (there is
        // no display here, so a window would fail otherwise).
        {{"--capture", "/dev/null/shot.png"},
         "--capture: screenshot path '/dev/null/shot.png' is not writable: /dev/null: Not a directory"},
        {{"--capture", "/tmp"}, "--capture: screenshot path '/tmp' is a directory"},
    };
    for (const Case& c : cases) {
        const auto result = demo(c.args);
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_EQ(result.out, "");
        // Equality, not a search: a log line or a second error beside the expected one fails the
        // case.
        EXPECT_EQ(result.err, "Error: " + c.message + "\n");
    }
}

TEST(DemoCli, EveryErrorOfABindingsFileNamesIt) {
    TempDir temp;
    temp.make_dir("dir.ron");
    temp.write("malformed.ron", "(version: 1, bindings: {");
    // Unlike the file above, this one is well-formed and gets as far as the version check, which
    // accepts 1 and meets 7.
    temp.write("version.ron", "Overrides(version: 7, bindings: {})");
    struct Case {
        std::string file;
        std::string message;  // after "Error: " and up to the end of the line
    };
    // The malformed file's message stops after the line number "1:", which leaves the column and
    // the parser's wording open.
    const std::vector<Case> cases = {
        {"/nonexistent.ron", "/nonexistent.ron: No such file or directory"},
        {(temp / "dir.ron").string(), (temp / "dir.ron").string() + ": Is a directory"},
        {(temp / "malformed.ron").string(),
         "game setup: " + (temp / "malformed.ron").string() + ": input overrides: 1:"},
        {(temp / "version.ron").string(),
         "game setup: " + (temp / "version.ron").string() + ": input overrides: unsupported version (expected 1)"},
    };
    for (const Case& c : cases) {
        // One tick and three sprites keep the run short should a bindings file be accepted by
        // mistake.
        const auto result = demo({"--headless", "--ticks", "1", "--sprites", "3", "--bindings", c.file});
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_EQ(result.out, "");
        // A search, since some messages are only the start of their line and other output may
        // stand around them.
        EXPECT_NE(result.err.find("Error: " + c.message), std::string::npos) << result.err;
    }
}

TEST(DemoCli, PackWebCopiesASmallTreeAndNothingFromOutsideIt) {
    TempDir temp;
    temp.write("outside/secret.txt", "not for the web");
    temp.write("mods/core/mod.toml", "id = \"core\"\n");
    temp.write("mods/core/assets/demo.txt", "hello\n");
    // The length is given because the data starts with a zero byte: built from the bare literal,
    // the string would end there and be empty.
    temp.write("mods/extra/data.bin", std::string("\0\x01\xff", 3));
    // Both links, one to a file and one to a directory, have targets that exist, so a pack that
    // followed them would succeed and show up in the checks below.
    temp.symlink(temp / "outside/secret.txt", "mods/core/leak.txt");
    temp.symlink(temp / "outside", "mods/outside_dir");
    // Neither "web" nor "pack" exists yet, so the pack has to create both levels.
    const std::filesystem::path out = temp / "web/pack";

    const auto result = demo({"--pack-web", out.string(), (temp / "mods").string(), "--seed", "9"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The three are demo.txt, mod.toml and data.bin; the two links and the manifest itself are not
    // counted.
    EXPECT_EQ(result.out, "Packed 3 files into " + out.string() + "\n");
    EXPECT_EQ(result.err, "");
    // Entries are in path order, not in the order written above: "core/assets" comes before
    // "core/mod.toml", and "extra" last.
    EXPECT_EQ(read_file(out / "manifest.txt"), "core/assets/demo.txt\ncore/mod.toml\nextra/data.bin\n");
    EXPECT_EQ(read_file(out / "core/assets/demo.txt"), "hello\n");
    EXPECT_EQ(read_file(out / "core/mod.toml"), "id = \"core\"\n");
    EXPECT_EQ(read_file(out / "extra/data.bin"), std::string("\0\x01\xff", 3));
    // exists() follows links, so this catches a link copied as a link as well as a copy of its
    // target.
    EXPECT_FALSE(std::filesystem::exists(out / "core/leak.txt"));
    EXPECT_FALSE(std::filesystem::exists(out / "outside_dir"));
}

TEST(DemoCli, PackWebOfAnEmptyTreeWritesAnEmptyManifest) {
    TempDir temp;
    temp.make_dir("mods");
    const auto result = demo({"--pack-web", (temp / "out").string(), (temp / "mods").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Packed 0 files into " + (temp / "out").string() + "\n");
    // The manifest ends with a line feed even when it has no entries, so a reader that splits it
    // into lines meets one empty line.
    EXPECT_EQ(read_file(temp / "out/manifest.txt"), "\n");
}

TEST(DemoCli, PackWebRefusesABadEntryBeforeCopyingAnything) {
    TempDir temp;
    temp.write("mods/a.txt", "a");
    // On POSIX a backslash is an ordinary character, so this is one file directly under mods,
    // named "b\c.txt".
    temp.write("mods/b\\c.txt", "backslash");
    temp.write("mods/z.txt", "z");
    const auto result = demo({"--pack-web", (temp / "out").string(), (temp / "mods").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: VFS 'b\\c.txt': manifest entry is not a relative slash-separated path\n");
    // "a.txt" sorts before the bad name, so a pack that checked each entry just before copying it
    // would have left "out/a.txt" behind.
    EXPECT_FALSE(std::filesystem::exists(temp / "out"));
}

// What a hostile mods tree meets: a link planted in the output, a name the manifest cannot
// carry. Each ends the program with one error line and leaves everything else alone.
TEST(DemoCli, PackWebRefusesLinksInTheOutputAndNamesTheManifestCannotCarry) {
    // Paths are relative to the temporary directory, and an empty string means that the case does
    // not use that trick.
    struct Case {
        std::string planted_link;
        std::string bad_name;
        std::string error;
    };
    // The planted link sits exactly where the pack would write mods/core/mod.toml, so writing
    // through it would overwrite victim.txt. The manifest holds one name per line, so
    // "two\nlines.txt" would read back as two entries, "two" and "lines.txt".
    const std::vector<Case> cases = {
        {"out/core/mod.toml", "",
         "Error: VFS 'core/mod.toml': 'core/mod.toml' is a symbolic link in the output directory; the pack never "
         "writes through links\n"},
        {"", "mods/two\nlines.txt",
         "Error: VFS 'two\nlines.txt': name holds a line feed, which the manifest cannot carry\n"},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps the first case's planted link out of the second.
        TempDir temp;
        temp.write("mods/core/mod.toml", "id = \"core\"\n");
        temp.write("victim.txt", "victim");
        if (!c.planted_link.empty()) temp.symlink(temp / "victim.txt", c.planted_link);
        if (!c.bad_name.empty()) temp.write(c.bad_name, "bad");
        // Taken after the link or bad name is in place and before the run, so any difference
        // afterwards is the demo's doing: a changed victim, a copied file or a manifest.
        const auto before = quillon_test::snapshot_tree(temp.path());
        const auto result = demo({"--pack-web", (temp / "out").string(), (temp / "mods").string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(quillon_test::snapshot_tree(temp.path()), before);
    }
}

// scripts/demo builds in the checkout but runs the demo in the caller's working directory, so
// relative arguments mean what they mean there; what the set-up and the build print goes
// to standard error, so that standard output carries the demo's own lines only. The script
// runs in a copy of the checkout's layout whose set-up, cmake and demo binary only report
// what they were asked, on standard output as the build tool does.
TEST(DemoCli, TheDemoScriptRunsTheDemoInTheCallersDirectory) {
    TempDir temp;
    const std::filesystem::path script = temp / "checkout/scripts/demo";
    std::filesystem::create_directories(script.parent_path());
    std::filesystem::copy_file(std::filesystem::path(QUILLON_E2E_SCRIPTS_DIR) / "demo", script);
    temp.write("checkout/scripts/setup", "#!/bin/sh\necho \"setup in $(pwd)\"\n");
    temp.write("bin/cmake", "#!/bin/sh\necho \"cmake $* in $(pwd)\"\n");
    temp.write("checkout/build/release/game/quillon_demo", "#!/bin/sh\necho \"demo in $(pwd): $*\"\n");
    for (const char* file : {"checkout/scripts/setup", "bin/cmake", "checkout/build/release/game/quillon_demo"}) {
        std::filesystem::permissions(temp / file, std::filesystem::perms::owner_all);
    }
    temp.make_dir("caller");
    quillon_test::ProcessOptions options;
    options.working_dir = temp / "caller";
    // The temporary bin comes first so that its cmake hides an installed one; the system
    // directories stay for the ordinary tools a shell script calls.
    options.env = {{"PATH", (temp / "bin").string() + ":/usr/bin:/bin"}};

    const auto result =
        run_process("/bin/bash", {script.string(), "--headless", "mods", "--capture", "rel.png"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "demo in " + (temp / "caller").string() + ": --headless mods --capture rel.png\n");
    EXPECT_NE(result.err.find("setup in " + (temp / "checkout").string()), std::string::npos) << result.err;
    EXPECT_NE(
        result.err.find("cmake --build --preset release --target quillon_demo in " + (temp / "checkout").string()),
        std::string::npos)
        << result.err;

    // Without arguments the script supplies --headless itself; in the run above the caller's
    // arguments arrived unchanged, with nothing added.
    const auto bare = run_process("/bin/bash", {script.string()}, options);
    EXPECT_EQ(bare.out, "demo in " + (temp / "caller").string() + ": --headless\n") << bare.err;
}

TEST(DemoCli, AModsRootThatIsNoDirectoryIsAVfsError) {
    TempDir temp;
    // The path exists but is a regular file, so it is the directory check that refuses it and not
    // a failed lookup.
    temp.write("file.txt", "x");
    const std::string root = (temp / "file.txt").string();
    const auto result = demo({"--headless", root});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "Error: VFS '" + root + "': VFS root must be a directory\n");
}

}  // namespace
