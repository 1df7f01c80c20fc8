// The watcher on temporary directories: what each change reports, folders that appear
// later, the kernel queue's overflow, the refusals and a clean stop.
#include "quillon_fswatch/watcher.hpp"

#include <quillon_test/temp_tree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillon_fswatch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Everything a watcher delivered, for the test thread to wait on.
class Collector {
public:
    // The returned function keeps a bare pointer to this collector, so the collector must outlive
    // the watcher it is given to. The tests declare the collector first, which makes it the last
    // to be destroyed.
    EventHandler handler() {
        return [this](WatchResult result) {
            std::lock_guard lock(mutex_);
            // The result is stored under the lock before the wake-up, so a waiting test cannot
            // miss it between checking its condition and going to sleep.
            results_.push_back(std::move(result));
            changed_.notify_all();
        };
    }

    /// Waits (up to 10 s) until `done` holds for the results so far; false on time-out.
    bool wait_for(const std::function<bool(const std::vector<WatchResult>&)>& done) {
        std::unique_lock lock(mutex_);
        // `done` runs with `mutex_` held, so it must not call `snapshot` or `describe`, which take
        // the same mutex. It is checked once before any waiting, so results that came earlier
        // count. A condition on something else, such as a watch count, is looked at again only
        // when a result arrives, on a stray wake-up, or at the time-out.
        return changed_.wait_for(lock, 10s, [&] { return done(results_); });
    }

    /// True once an event of `kind` (and `detail`, unless None) for `path` arrived.
    bool wait_for_event(EventKind kind, EventDetail detail, const fs::path& path) {
        return wait_for([&](const std::vector<WatchResult>& results) { return has(results, kind, detail, path); });
    }

    // Errors never match, because `r` is tested before it is read. Paths are compared whole, so
    // the watcher has to report them in the form in which the test builds them, under the
    // directory it passed to `watch`.
    static bool has(const std::vector<WatchResult>& results, EventKind kind, EventDetail detail, const fs::path& path) {
        return std::any_of(results.begin(), results.end(), [&](const WatchResult& r) {
            return r && r->kind == kind && (detail == EventDetail::None || r->detail == detail) &&
                   std::find(r->paths.begin(), r->paths.end(), path) != r->paths.end();
        });
    }

    /// The results so far, one per line, for failure messages.
    std::string describe() {
        std::string text;
        // Works on a copy, so the lock is not held while the text is built and the handler can go
        // on delivering.
        for (const WatchResult& r : snapshot()) {
            if (!r) {
                text += "error: " + r.error().display() + "\n";
                continue;
            }
            // The detail appears as its enumerator's number, the kind by name.
            text += std::string(event_kind_name(r->kind)) + "/" + std::to_string(static_cast<int>(r->detail));
            for (const fs::path& path : r->paths) text += " " + path.string();
            text += "\n";
        }
        return text;
    }

    std::vector<WatchResult> snapshot() {
        std::lock_guard lock(mutex_);
        return results_;
    }

private:
    // Guards `results_`, which the watcher's thread fills while the test thread reads it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WatchResult> results_;
};

// Truncating keeps an existing file in place, so writing to it is a modification, while a new path
// gives a creation. The stream closes on return, which produces the close-after-writing event
// before the caller goes on.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// One row of the table below: an action on a watched directory and one event it must lead to. An
// action may cause other events too; the test ignores them.
struct Change {
    const char* name;
    std::function<void(const fs::path& dir)> act;
    EventKind kind;
    EventDetail detail;
    const char* path;  // relative to the watched directory
};

class WatcherTest : public ::testing::TestWithParam<Change> {};

// `a.ron` is written before the watcher exists, so its own creation cannot be mistaken for the
// result of the action. Each case starts from a fresh directory holding just that file.
TEST_P(WatcherTest, EachChangeIsReportedWithItsKindAndPath) {
    quillon_test::TempDir dir;
    dir.write("a.ron", "(a)");
    Collector collector;
    auto watcher = Watcher::create(collector.handler());
    ASSERT_TRUE(watcher.has_value()) << watcher.error().display();
    ASSERT_TRUE(watcher->watch(dir.path(), RecursiveMode::Recursive).has_value());

    GetParam().act(dir.path());
    EXPECT_TRUE(collector.wait_for_event(GetParam().kind, GetParam().detail, dir / GetParam().path))
        << GetParam().name << "\n"
        << collector.describe();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WatcherTest,
    ::testing::Values(Change{"create", [](const fs::path& d) { write_file(d / "b.ron", "(b)"); }, EventKind::Create,
                             EventDetail::File, "b.ron"},
                      Change{"modify", [](const fs::path& d) { write_file(d / "a.ron", "(changed)"); },
                             EventKind::Modify, EventDetail::Data, "a.ron"},
                      // As touch(1) does: both times set to now (setting the modification time alone
                      // counts as a change of the data).
                      Change{"touch",
                             [](const fs::path& d) { ::utimensat(AT_FDCWD, (d / "a.ron").c_str(), nullptr, 0); },
                             EventKind::Modify, EventDetail::Metadata, "a.ron"},
                      Change{"close after writing", [](const fs::path& d) { write_file(d / "a.ron", "(x)"); },
                             EventKind::Access, EventDetail::CloseWrite, "a.ron"},
                      Change{"rename, old name", [](const fs::path& d) { fs::rename(d / "a.ron", d / "c.ron"); },
                             EventKind::Modify, EventDetail::RenameFrom, "a.ron"},
                      Change{"rename, new name", [](const fs::path& d) { fs::rename(d / "a.ron", d / "c.ron"); },
                             EventKind::Modify, EventDetail::RenameTo, "c.ron"},
                      Change{"delete", [](const fs::path& d) { fs::remove(d / "a.ron"); }, EventKind::Remove,
                             EventDetail::File, "a.ron"},
                      Change{"new folder", [](const fs::path& d) { fs::create_directory(d / "sub"); },
                             EventKind::Create, EventDetail::Folder, "sub"},
                      Change{"delete a folder",
                             [](const fs::path& d) {
                                 // Both steps happen under the watch, and the folder may be gone
                                 // before the watcher gets to its creation. The removal must be
                                 // reported even so.
                                 fs::create_directory(d / "gone");
                                 fs::remove(d / "gone");
                             },
                             EventKind::Remove, EventDetail::Folder, "gone"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, and the names must differ.
        // "rename, old name" becomes "rename__old_name", since the comma and the space are each
        // replaced.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(Watcher, FilesInFoldersMadeLaterAreWatchedAtEveryDepth) {
    quillon_test::TempDir dir;
    Collector collector;
    auto watcher = Watcher::create(collector.handler());
    ASSERT_TRUE(watcher->watch(dir.path(), RecursiveMode::Recursive).has_value());

    // Made in one go: the file may exist before its folder's watch does, and is reported
    // all the same.
    fs::create_directories(dir / "x/y/z");
    // Nothing waits between making the folders and writing the file, which leaves the watcher no
    // guaranteed time to add watches for x, y and z.
    write_file(dir / "x/y/z/deep.ron", "(deep)");
    EXPECT_TRUE(collector.wait_for_event(EventKind::Create, EventDetail::File, dir / "x/y/z/deep.ron"));

    // A later edit inside the new folder is seen through its own watch.
    ASSERT_TRUE(collector.wait_for([&](const auto&) { return watcher->watch_count() == 4; }));
    // The four watches are the directory itself, x, x/y and x/y/z. Editing only once they all
    // exist means this event cannot come from the scan of a newly found folder.
    write_file(dir / "x/y/z/deep.ron", "(edited)");
    EXPECT_TRUE(collector.wait_for_event(EventKind::Modify, EventDetail::Data, dir / "x/y/z/deep.ron"));
}

// Covers a tree that arrives complete by a single rename, for which the kernel reports the top
// folder and nothing about its contents.
TEST(Watcher, AFolderMovedInIsReportedWithWhatItHolds) {
    quillon_test::TempDir outside;
    quillon_test::TempDir dir;
    outside.write("mod/defs/tree.ron", "(tree)");
    Collector collector;
    auto watcher = Watcher::create(collector.handler());
    ASSERT_TRUE(watcher->watch(dir.path(), RecursiveMode::Recursive).has_value());

    // Only the destination is watched, so this shows up as a `RenameTo` with no matching old name.
    // Both temporary directories must be on one file system, or the rename throws.
    fs::rename(outside / "mod", dir / "mod");
    EXPECT_TRUE(collector.wait_for_event(EventKind::Modify, EventDetail::RenameTo, dir / "mod"));
    // The file itself was not touched; its creation is reported because it is new to the watched
    // tree.
    EXPECT_TRUE(collector.wait_for_event(EventKind::Create, EventDetail::File, dir / "mod/defs/tree.ron"));
    write_file(dir / "mod/defs/tree.ron", "(edited)");
    EXPECT_TRUE(collector.wait_for_event(EventKind::Modify, EventDetail::Data, dir / "mod/defs/tree.ron"));

    // Moved away again: its watches end, so nothing below it is reported any more.
    fs::rename(dir / "mod", outside / "back");
    EXPECT_TRUE(collector.wait_for_event(EventKind::Modify, EventDetail::RenameFrom, dir / "mod"));
    // Three watches (the directory, mod and mod/defs) shrink to the one on the directory.
    EXPECT_TRUE(collector.wait_for([&](const auto&) { return watcher->watch_count() == 1; }));
}

TEST(Watcher, ANonRecursiveWatchLeavesSubfoldersAlone) {
    quillon_test::TempDir dir;
    dir.write("sub/inner.ron", "(inner)");
    Collector collector;
    auto watcher = Watcher::create(collector.handler());
    ASSERT_TRUE(watcher->watch(dir.path(), RecursiveMode::NonRecursive).has_value());
    EXPECT_EQ(watcher->watch_count(), 1u);

    // The order matters: the edit in the subfolder comes first, so once the later `top.ron` event
    // has arrived, an event for the edit would already be among the results. That makes the
    // absence check below meaningful without a fixed delay.
    write_file(dir / "sub/inner.ron", "(changed)");
    write_file(dir / "top.ron", "(top)");
    ASSERT_TRUE(collector.wait_for_event(EventKind::Create, EventDetail::File, dir / "top.ron"));
    // `None` stands for any detail here, so no kind of modification of the inner file may have
    // been reported.
    EXPECT_FALSE(Collector::has(collector.snapshot(), EventKind::Modify, EventDetail::None, dir / "sub/inner.ron"));
}

// The parent directory is not watched, so both removals must be noticed through the watches on the
// file and the folder themselves.
TEST(Watcher, AWatchedFileAndAWatchedRootReportTheirOwnRemoval) {
    quillon_test::TempDir dir;
    dir.write("root/a.ron", "(a)");
    dir.write("single.ron", "(s)");
    Collector collector;
    auto watcher = Watcher::create(collector.handler());
    ASSERT_TRUE(watcher->watch(dir / "root", RecursiveMode::Recursive).has_value());
    ASSERT_TRUE(watcher->watch(dir / "single.ron", RecursiveMode::NonRecursive).has_value());

    write_file(dir / "single.ron", "(t)");
    EXPECT_TRUE(collector.wait_for_event(EventKind::Modify, EventDetail::Data, dir / "single.ron"));
    fs::remove(dir / "single.ron");
    EXPECT_TRUE(collector.wait_for_event(EventKind::Remove, EventDetail::File, dir / "single.ron"));
    // `remove_all` deletes the contents before the folder, so the file's removal is expected as
    // well as the root's.
    fs::remove_all(dir / "root");
    EXPECT_TRUE(collector.wait_for_event(EventKind::Remove, EventDetail::File, dir / "root/a.ron"));
    EXPECT_TRUE(collector.wait_for_event(EventKind::Remove, EventDetail::Folder, dir / "root"));
    // Both watches go away with what they watched, without a call to `unwatch`.
    EXPECT_TRUE(collector.wait_for([&](const auto&) { return watcher->watch_count() == 0; }));
}

TEST(Watcher, AFullKernelQueueIsReportedAsAnError) {
    std::size_t limit = 16384;
    // The limit is a system setting, so it is read at run time; 16384 stays in use if the file
    // cannot be opened.
    if (std::ifstream in("/proc/sys/fs/inotify/max_queued_events"); in) in >> limit;
    quillon_test::TempDir dir;
    // The handler holds the thread until the queue has overflowed.
    std::mutex gate;
    // Locked before the watcher exists, so the very first event already blocks its thread inside
    // the handler.
    std::unique_lock closed(gate);
    Collector collector;
    auto forward = collector.handler();
    // The handler refers to `gate` and `forward` by reference, so both are declared before the
    // watcher and outlive it.
    auto watcher = Watcher::create([&](WatchResult result) {
        std::lock_guard pass(gate);
        forward(std::move(result));
    });
    ASSERT_TRUE(watcher->watch(dir.path(), RecursiveMode::NonRecursive).has_value());
    // Each new file is a create and a close after writing: twice the limit of events.
    for (std::size_t i = 0; i <= limit; ++i) write_file(dir / ("f" + std::to_string(i)), "");
    // Without this the handler would never return, and the error queued behind the blocked event
    // could not reach the collector. With a limit of 16384 the loop has made 16385 files and so
    // 32770 events, which leaves ample room for those the thread read before it blocked.
    closed.unlock();
    EXPECT_TRUE(collector.wait_for([](const std::vector<WatchResult>& results) {
        return std::any_of(results.begin(), results.end(), [](const WatchResult& r) {
            return !r && r.error().kind() == WatchError::Kind::QueueOverflow;
        });
    }));
}

TEST(Watcher, RefusalsNameTheirPathAndLeaveNothingBehind) {
    quillon_test::TempDir dir;
    Collector collector;
    auto watcher = Watcher::create(collector.handler());
    auto missing = watcher->watch(dir / "missing", RecursiveMode::Recursive);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), WatchError::Kind::PathNotFound);
    // The text is the system's message for the error followed by the path in brackets, so the
    // check depends on the exact wording.
    EXPECT_EQ(missing.error().display(), "No such file or directory (" + (dir / "missing").string() + ")");
    EXPECT_EQ(watcher->watch_count(), 0u);

    // The directory exists but was never watched, which sets this refusal apart from the missing
    // path above.
    auto unwatched = watcher->unwatch(dir.path());
    ASSERT_FALSE(unwatched.has_value());
    EXPECT_EQ(unwatched.error().kind(), WatchError::Kind::NotWatched);
}

TEST(Watcher, UnwatchingEndsTheEventsOfTheWholeTree) {
    quillon_test::TempDir dir;
    dir.write("a/b/c.ron", "(c)");
    Collector collector;
    auto watcher = Watcher::create(collector.handler());
    ASSERT_TRUE(watcher->watch(dir.path(), RecursiveMode::Recursive).has_value());
    // One watch for each folder: the directory, a and a/b. The file has none of its own.
    EXPECT_EQ(watcher->watch_count(), 3u);
    ASSERT_TRUE(watcher->unwatch(dir.path()).has_value());
    EXPECT_EQ(watcher->watch_count(), 0u);

    // A second watcher sees the edit; the first, watching nothing, reports nothing.
    Collector witness;
    auto other = Watcher::create(witness.handler());
    ASSERT_TRUE(other->watch(dir.path(), RecursiveMode::Recursive).has_value());
    // The witness proves that the edit happened and was reported, so the first collector's silence
    // is not just a matter of looking too early.
    write_file(dir / "a/b/c.ron", "(edited)");
    ASSERT_TRUE(witness.wait_for_event(EventKind::Modify, EventDetail::Data, dir / "a/b/c.ron"));
    // Empty means no errors either: unwatching itself must deliver nothing to the handler.
    EXPECT_TRUE(collector.snapshot().empty());
}

/// The threads of this process.
std::size_t thread_count() {
    // The kernel keeps one entry per thread in this directory, and the iterator leaves out "." and
    // "..".
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

TEST(Watcher, DroppingTheWatcherStopsItsThreadAndReleasesTheHandler) {
    quillon_test::TempDir dir;
    // Taken before the watcher is made, so threads the process already had do not affect the
    // comparison.
    const std::size_t threads = thread_count();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch_token = token;
    {
        // The token is moved, not copied, into the handler, leaving no owner in the test. The weak
        // pointer can therefore expire only when every copy of the handler is gone.
        auto watcher = Watcher::create([token = std::move(token)](WatchResult) {});
        ASSERT_TRUE(watcher->watch(dir.path(), RecursiveMode::Recursive).has_value());
        EXPECT_EQ(thread_count(), threads + 1);
        // Gives the thread something to do just as the watcher is destroyed.
        write_file(dir / "a.ron", "(a)");
    }
    // Counted at once, with no waiting, so the destructor must have ended the thread before it
    // returned.
    EXPECT_EQ(thread_count(), threads);
    EXPECT_TRUE(watch_token.expired());
}

}  // namespace
}  // namespace quillon_fswatch
