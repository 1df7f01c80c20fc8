/*
 * Exercises the task pool through its public interface: naming and sizing of workers, job order,
 * cancellation, outcomes, shutdown and helping from the calling thread. Most cases first hold a
 * worker with a Gate, queue jobs while nothing can take them, and then open the gate or run the
 * jobs by helping, which makes the order deterministic. Outcomes are fetched by polling the
 * handles. Where a vector is filled without a lock, the jobs that write it run on one thread at a
 * time and the test reads it only after they have ended.
 */
#include "quillon_tasks/task_pool.hpp"

#include "quillon_tasks/hardware.hpp"

#include <quillon_base/panic.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using quillon_tasks::TaskCancelled;
using quillon_tasks::TaskClass;
using quillon_tasks::TaskContext;
using quillon_tasks::TaskError;
using quillon_tasks::TaskFailed;
using quillon_tasks::TaskHandle;
using quillon_tasks::TaskPanicked;
using quillon_tasks::TaskPool;
using quillon_tasks::TaskPoolDesc;
using quillon_tasks::TaskSpec;

/// Holds workers busy until opened.
class Gate {
public:
    /// Occupies one worker of `task_class` with a job that waits for the gate; returns
    /// once that job runs.
    TaskHandle<void> block(TaskPool& pool, TaskClass task_class = TaskClass::Cpu) {
        // Shared with the job, because block() may return as soon as the future is ready, while
        // the worker is still inside set_value() on the promise.
        auto started = std::make_shared<std::promise<void>>();
        auto running = started->get_future();
        TaskSpec spec = TaskSpec{.name = "blocker"};
        spec.task_class = task_class;
        // The highest value the priority can hold, so the blocker runs before other queued jobs of
        // its class that have a lower one.
        spec.priority = 255;
        // The job takes its own copy of the shared future, so several blockers can wait on one
        // gate.
        auto handle = pool.spawn(spec, [started, opened = opened_](TaskContext&) {
            started->set_value();
            opened.wait();
        });
        // Without this wait, jobs queued next could reach the worker before the blocker does.
        running.wait();
        return handle;
    }
    // May be called once per gate; a second set_value() would throw std::future_error.
    void open() { promise_.set_value(); }

private:
    // Destroying an unopened gate also releases its blockers: the promise stores a broken_promise
    // error, which makes the future ready, and wait() returns without throwing it.
    std::promise<void> promise_;
    // Initialised from promise_, so it must stay declared after it.
    std::shared_future<void> opened_ = promise_.get_future().share();
};

// Polls until the outcome is there and takes it out of the handle. It loops forever on a handle
// that never gets an outcome, such as one whose job was dropped at shutdown, or whose outcome was
// taken before.
template <typename T>
quillon_tasks::TaskOutcome<T> wait_outcome(TaskHandle<T>& handle) {
    while (true) {
        if (auto outcome = handle.try_take()) return std::move(*outcome);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string thread_name() {
    // Linux thread names hold at most 15 bytes plus the terminating zero.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(TaskErrorTest, TextForms) {
    EXPECT_EQ(to_string(TaskError(TaskCancelled{})), "task cancelled");
    EXPECT_EQ(to_string(TaskError(TaskPanicked{"boom"})), "task panicked: boom");
    EXPECT_EQ(to_string(TaskError(TaskFailed{"no route"})), "task failed: no route");
}

TEST(TaskPoolTest, WorkerCountsFollowTheHardware) {
    TaskPool pool;
    EXPECT_EQ(pool.worker_count(TaskClass::Cpu),
              quillon_tasks::cpu_worker_count(quillon_tasks::available_hardware_threads()));
    EXPECT_EQ(pool.worker_count(TaskClass::Io), 2u);
    EXPECT_FALSE(pool.cooperative());
}

TEST(TaskPoolTest, WorkersAreNamedByClassAndIndex) {
    TaskPool pool(TaskPoolDesc{.cpu_workers = 3});
    // A multiset, so that two workers with the same name would show up as a mismatch. The
    // constructor names each thread before it returns, so the names can be read at once.
    std::multiset<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    while (const dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.starts_with("quillon-")) names.insert(name);
    }
    closedir(tasks);
    EXPECT_EQ(names, (std::multiset<std::string>{"quillon-cpu-0", "quillon-cpu-1", "quillon-cpu-2", "quillon-io-0",
                                                 "quillon-io-1"}));

    TaskSpec io = TaskSpec{.name = "fetch"};
    io.task_class = TaskClass::Io;
    auto on_io = pool.spawn(io, [](TaskContext& ctx) { return thread_name() + " " + std::to_string(ctx.priority()); });
    auto on_cpu = pool.spawn(TaskSpec{.name = "search"}, [](TaskContext&) { return thread_name(); });
    EXPECT_EQ(on_io.name(), "fetch");
    // Only the class prefix is compared, since either I/O worker may take the job.
    EXPECT_TRUE(wait_outcome(on_io).value().starts_with("quillon-io-"));
    EXPECT_TRUE(wait_outcome(on_cpu).value().starts_with("quillon-cpu-"));
}

TEST(TaskPoolTest, JobsRunByPriorityThenOrderThenSpawnOrder) {
    struct Job {
        int tag;
        std::uint8_t priority;
        std::int64_t order;
    };
    struct Case {
        std::vector<Job> jobs;
        std::vector<int> run_order;
    };
    // The urgent job is spawned last and must still overtake ten jobs that were queued before it.
    std::vector<Job> ten_then_urgent;
    for (int i = 0; i < 10; ++i) ten_then_urgent.push_back({i, 1, 0});
    ten_then_urgent.push_back({99, 2, 0});
    std::vector<int> urgent_first{99};
    for (int i = 0; i < 10; ++i) urgent_first.push_back(i);

    // In the third case orders 0, -5, 7, -5 give 2, 4, 1, 3: the two jobs at -5 keep their spawn
    // order. In the fourth, the priority 3 jobs go first, order 10 before 50, and even INT64_MIN
    // cannot lift job 4 above them.
    const Case cases[] = {
        {{{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}}, {1, 2, 3, 4}},
        {ten_then_urgent, urgent_first},
        {{{1, 1, 0}, {2, 1, -5}, {3, 1, 7}, {4, 1, -5}}, {2, 4, 1, 3}},
        {{{1, 0, -100}, {2, 3, 50}, {3, 3, 10}, {4, 1, INT64_MIN}}, {3, 2, 4, 1}},
    };
    for (const Case& c : cases) {
        // One worker makes the run order a single sequence; with two, jobs would overlap and the
        // recorded order could vary.
        TaskPool pool(TaskPoolDesc{.cpu_workers = 1});
        // Declared after the pool so that it is destroyed first. If an assertion returns early,
        // that frees the blocker, and the pool's destructor can join its worker.
        Gate gate;
        auto blocker = gate.block(pool);
        std::mutex mutex;
        std::vector<int> ran;
        std::vector<TaskHandle<void>> handles;
        for (const Job& job : c.jobs) {
            TaskSpec spec = TaskSpec{.name = "job"};
            spec.priority = job.priority;
            spec.order = job.order;
            handles.push_back(pool.spawn(spec, [&, tag = job.tag](TaskContext&) {
                std::lock_guard lock(mutex);
                ran.push_back(tag);
            }));
        }
        // Opened only after the last spawn, so the worker picks from the complete queue.
        gate.open();
        for (auto& handle : handles) ASSERT_TRUE(wait_outcome(handle).has_value());
        EXPECT_EQ(ran, c.run_order);
    }
}

TEST(TaskPoolTest, HandleIdsAreUniqueAcrossClasses) {
    TaskPool pool;
    std::set<std::uint64_t> ids;
    for (int i = 0; i < 20; ++i) {
        TaskSpec spec = TaskSpec{.name = "id"};
        // Both classes draw ids from one counter of the pool, so alternating between them must not
        // produce a duplicate.
        spec.task_class = i % 2 ? TaskClass::Io : TaskClass::Cpu;
        auto handle = pool.spawn(spec, [](TaskContext&) {});
        EXPECT_EQ(handle.task_class(), spec.task_class);
        ids.insert(handle.id());
    }
    EXPECT_EQ(ids.size(), 20u);
}

TEST(TaskPoolTest, OutcomeIsGivenExactlyOnce) {
    TaskPool pool(TaskPoolDesc{.cpu_workers = 1});
    Gate gate;
    auto blocked = gate.block(pool);
    auto job = pool.spawn(TaskSpec{.name = "value"}, [](TaskContext&) { return 42; });
    EXPECT_FALSE(blocked.is_finished());
    EXPECT_FALSE(blocked.try_take().has_value());
    // Asking too early returns an empty optional and leaves the later outcome untouched.
    EXPECT_FALSE(job.try_take().has_value());
    gate.open();
    EXPECT_EQ(wait_outcome(job).value(), 42);
    EXPECT_TRUE(job.is_finished());
    // The outcome has been moved out, so a second take is empty although the job still counts as
    // finished.
    EXPECT_FALSE(job.try_take().has_value());
    EXPECT_TRUE(wait_outcome(blocked).has_value());
}

TEST(TaskPoolTest, CancelledWhileQueuedNeverRuns) {
    TaskPool pool(TaskPoolDesc{.cpu_workers = 1});
    Gate gate;
    auto blocker = gate.block(pool);
    std::atomic<bool> ran{false};
    auto job = pool.spawn(TaskSpec{.name = "late"}, [&](TaskContext&) {
        ran = true;
        return 1;
    });
    // The only worker is held, so the cancellation is certain to come before the job could start.
    job.cancel();
    gate.open();
    auto outcome = wait_outcome(job);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), TaskError(TaskCancelled{}));
    EXPECT_FALSE(ran.load());
}

TEST(TaskPoolTest, CancelledWhileRunningEndsCancelled) {
    TaskPool pool;
    std::promise<void> started;
    auto job = pool.spawn(TaskSpec{.name = "long"}, [&](TaskContext& ctx) -> quillon::Expected<int, std::string> {
        started.set_value();
        while (!ctx.is_cancelled()) std::this_thread::yield();
        return 7;  // dropped: the outcome is Cancelled whatever the work returns
    });
    // Makes sure the job is already running; otherwise the cancellation might hit it in the queue,
    // which is the case tested above.
    started.get_future().wait();
    job.cancel();
    EXPECT_EQ(wait_outcome(job).error(), TaskError(TaskCancelled{}));

    // A finished job keeps its outcome when cancelled afterwards.
    auto done = pool.spawn(TaskSpec{.name = "done"}, [](TaskContext&) { return 3; });
    while (!done.is_finished()) std::this_thread::yield();
    // The loop above polls is_finished() rather than try_take(), because taking the outcome would
    // leave nothing to compare here.
    done.cancel();
    EXPECT_EQ(wait_outcome(done).value(), 3);
}

TEST(TaskPoolTest, PanicsAndErrorsBecomeOutcomesAndTheWorkerGoesOn) {
    TaskPool pool(TaskPoolDesc{.cpu_workers = 1});
    // Each case pairs a way to end badly with the expected error and its text form. A thrown int
    // is neither an exception nor text, so it gets the fixed message; a returned error becomes
    // TaskFailed instead of TaskPanicked.
    struct Case {
        std::function<quillon::Expected<int, std::string>()> work;
        TaskError error;
        std::string text;
    };
    const Case cases[] = {
        {[]() -> quillon::Expected<int, std::string> { quillon::panic("index {} out of range", 3); },
         TaskPanicked{"index 3 out of range"}, "task panicked: index 3 out of range"},
        {[]() -> quillon::Expected<int, std::string> { throw std::string("text payload"); },
         TaskPanicked{"text payload"}, "task panicked: text payload"},
        {[]() -> quillon::Expected<int, std::string> { throw 42; }, TaskPanicked{"non-string panic payload"},
         "task panicked: non-string panic payload"},
        {[]() -> quillon::Expected<int, std::string> { return quillon::unexpected(std::string("no route")); },
         TaskFailed{"no route"}, "task failed: no route"},
    };
    for (const Case& c : cases) {
        auto failing = pool.spawn(TaskSpec{.name = "failing"}, [&](TaskContext&) { return c.work(); });
        // Queued for the same single worker, so its result shows that the thread survived the job
        // before it.
        auto next = pool.spawn(TaskSpec{.name = "next"}, [](TaskContext&) { return 5; });
        auto outcome = wait_outcome(failing);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_EQ(to_string(outcome.error()), c.text);
        EXPECT_EQ(wait_outcome(next).value(), 5);
    }
    // An error that is not text is formatted.
    auto coded = pool.spawn(TaskSpec{.name = "coded"},
                            [](TaskContext&) -> quillon::Expected<void, int> { return quillon::unexpected(404); });
    EXPECT_EQ(wait_outcome(coded).error(), TaskError(TaskFailed{"404"}));
}

TEST(TaskPoolTest, DroppingThePoolDropsQueuedJobsAndCancelsRunningOnes) {
    std::atomic<int> ran{0};
    std::promise<void> started;
    // Declared outside the block so that the handles outlive the pool and can be inspected after
    // its shutdown.
    std::optional<TaskHandle<int>> running;
    std::vector<TaskHandle<void>> queued;
    {
        TaskPool pool(TaskPoolDesc{.cpu_workers = 1});
        running.emplace(pool.spawn(TaskSpec{.name = "running"}, [&](TaskContext& ctx) {
            started.set_value();
            while (!ctx.is_cancelled()) std::this_thread::yield();  // until the pool stops
            return 1;
        }));
        // From here the only worker is occupied until the pool stops, so none of the five jobs
        // below can start.
        started.get_future().wait();
        for (int i = 0; i < 5; ++i)
            queued.push_back(pool.spawn(TaskSpec{.name = "queued"}, [&](TaskContext&) { ++ran; }));
    }
    // The drop returned, so every worker has ended.
    EXPECT_EQ(running->try_take().value().error(), TaskError(TaskCancelled{}));
    EXPECT_EQ(ran.load(), 0);
    // Shutdown discards queued jobs without giving them an outcome, so wait_outcome() on these
    // handles would never return.
    for (auto& handle : queued) EXPECT_FALSE(handle.is_finished());
}

TEST(TaskPoolTest, LastHandleDroppedOnAWorkerShutsDownCleanly) {
    // Holds the pool's last handle inside a job; it goes when the job's storage goes, on
    // the worker that ran it, and reports who shut the pool down.
    class LastOwner {
    public:
        LastOwner(TaskPool pool, std::promise<std::string>& shut_down)
            : pool_(std::move(pool)), shut_down_(shut_down) {}
        LastOwner(const LastOwner&) = delete;
        LastOwner& operator=(const LastOwner&) = delete;
        ~LastOwner() {
            { TaskPool dropped = std::move(pool_); }
            // Set after the pool handle is gone, so the waiting test learns the name only once
            // shutdown has returned on this thread.
            shut_down_.set_value(thread_name());
        }

    private:
        TaskPool pool_;
        std::promise<std::string>& shut_down_;
    };
    std::promise<std::string> shut_down;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        TaskPool pool(TaskPoolDesc{.cpu_workers = 2});
        // Copies of a TaskPool share one inner state, so the copy in LastOwner keeps the workers
        // alive after the local pool goes out of scope.
        auto owner = std::make_shared<LastOwner>(pool, shut_down);
        auto handle = pool.spawn(TaskSpec{.name = "owner"}, [owner, released](TaskContext&) { released.wait(); });
        // Now the job's capture is the sole owner of LastOwner.
        owner.reset();
    }
    // The job cannot end before this point, and by now the local pool is gone, so the handle in
    // the job's storage is the last one. Destroying it makes the worker join the other threads and
    // detach itself.
    release.set_value();
    EXPECT_TRUE(shut_down.get_future().get().starts_with("quillon-cpu-"));
}

TEST(TaskPoolTest, HelpingRunsNothingOnAPoolThatIsNotCooperative) {
    TaskPool pool(TaskPoolDesc{.cpu_workers = 1});
    Gate gate;
    auto blocker = gate.block(pool);
    std::atomic<bool> ran{false};
    auto job = pool.spawn(TaskSpec{.name = "queued"}, [&](TaskContext&) { ran = true; });
    // The worker is held, so only the helping call could run the job; it must return without doing
    // so for each count.
    for (std::size_t count : {0u, 1u, 100u}) quillon_tasks::help_run_queued_tasks(pool, count);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(job.is_finished());
    gate.open();
    EXPECT_TRUE(wait_outcome(job).has_value());
}

TEST(TaskPoolTest, CooperativeHelperRunsJobsInOrderAcrossBothQueues) {
    TaskPool pool(TaskPoolDesc{.cpu_workers = 1, .io_workers = 1, .cooperative = true});
    Gate gate;
    auto cpu_blocker = gate.block(pool, TaskClass::Cpu);
    auto io_blocker = gate.block(pool, TaskClass::Io);
    // Needs no lock: both workers are held, so the jobs that append to it run on the test thread.
    std::vector<std::string> ran;
    const auto spawn = [&](std::string name, TaskClass task_class, std::uint8_t priority) {
        TaskSpec spec = TaskSpec{.name = name};
        spec.task_class = task_class;
        spec.priority = priority;
        return pool.spawn(spec, [&ran, name](TaskContext&) {
            // The suffix would reveal a job that ran on a pool thread instead of the helping one.
            ran.push_back(name + (thread_name().starts_with("quillon-") ? " on a worker" : ""));
        });
    };
    auto a = spawn("cpu low", TaskClass::Cpu, 1);
    auto b = spawn("io high", TaskClass::Io, 3);
    auto c = spawn("cpu high", TaskClass::Cpu, 2);
    // Each step compares the front jobs of both queues: priority 3 from the I/O queue, then 2 from
    // the CPU queue. The count of 2 leaves "cpu low" queued.
    quillon_tasks::help_run_queued_tasks(pool, 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"io high", "cpu high"}));
    quillon_tasks::help_run_queued_tasks(pool, 5);  // stops early once both queues are empty
    EXPECT_EQ(ran, (std::vector<std::string>{"io high", "cpu high", "cpu low"}));
    gate.open();
}

// Work in three slices that checks for cancellation between them and, in a cooperative
// pool, hands the rest of its work back to the queue after each slice.
auto sliced_work(std::vector<int>& runs) {
    // slice and run live in the closure, so they survive a trip through the queue: slice is the
    // progress made, run the number of times the job was entered.
    return [&runs, slice = 0, run = 0](TaskContext& ctx) mutable -> quillon::Expected<int, std::string> {
        ++run;
        while (slice < 3) {
            if (ctx.is_cancelled()) return quillon::unexpected(std::string("stopped"));
            ++slice;
            // When requeue() accepts, the returned 0 is only a placeholder and the job is entered
            // again later. When it declines, the loop goes on in the same run. After the third
            // slice nothing is left, so no continuation is asked for.
            if (slice < 3 && ctx.requeue()) return 0;
        }
        runs.push_back(run);
        return slice * 10;
    };
}

TEST(TaskPoolTest, LongJobsContinueThroughTheQueueOnlyInCooperativePools) {
    std::vector<int> runs;
    {
        TaskPool pool(TaskPoolDesc{.cpu_workers = 1, .cooperative = true});
        Gate gate;
        auto blocker = gate.block(pool);
        auto job = pool.spawn(TaskSpec{.name = "sliced"}, sliced_work(runs));
        // The worker is held, so each call with a count of 1 runs exactly one slice here; the
        // first two queue a continuation and the third finishes with 3 * 10 = 30.
        quillon_tasks::help_run_queued_tasks(pool, 1);
        EXPECT_FALSE(job.is_finished());
        quillon_tasks::help_run_queued_tasks(pool, 1);
        EXPECT_FALSE(job.is_finished());
        quillon_tasks::help_run_queued_tasks(pool, 1);
        EXPECT_EQ(job.try_take().value().value(), 30);
        gate.open();
    }
    EXPECT_EQ(runs, std::vector<int>{3});

    TaskPool plain(TaskPoolDesc{.cpu_workers = 1});
    auto job = plain.spawn(TaskSpec{.name = "sliced"}, sliced_work(runs));
    EXPECT_EQ(wait_outcome(job).value(), 30);
    // The cooperative job was entered three times, the plain one once, with the same result.
    EXPECT_EQ(runs, (std::vector<int>{3, 1}));
}

}  // namespace

namespace {

// A pool whose only worker of the class is held: the awaited job and the jobs queued
// before it run on the waiting thread, in job order, and later jobs stay queued.
TEST(TaskPoolTest, HelpingUntilFinishedRunsQueuedJobsHereInAnyPool) {
    // Waiting for a particular job helps in either kind of pool, unlike help_run_queued_tasks(),
    // which does nothing unless the pool is cooperative.
    for (const bool cooperative : {false, true}) {
        TaskPool pool(TaskPoolDesc{.cpu_workers = 1, .io_workers = 1, .cooperative = cooperative});
        Gate gate;
        auto blocker = gate.block(pool);
        std::vector<std::string> ran;
        const auto spawn = [&](std::string name, TaskClass task_class = TaskClass::Cpu) {
            TaskSpec spec = TaskSpec{.name = name};
            spec.task_class = task_class;
            return pool.spawn(spec, [&ran, name](TaskContext&) {
                ran.push_back(name + (thread_name().starts_with("quillon-") ? " on a worker" : ""));
                return static_cast<int>(name.size());
            });
        };
        auto first = spawn("first");
        auto awaited = spawn("awaited");
        auto later = spawn("later");
        // All three jobs have equal priority and order, so they run by spawn order: "first" has to
        // run before "awaited", and the call stops there.
        quillon_tasks::help_until_finished(pool, awaited);
        EXPECT_EQ(ran, (std::vector<std::string>{"first", "awaited"})) << "cooperative " << cooperative;
        EXPECT_EQ(awaited.try_take().value().value(), 7) << "the outcome stays in the handle";
        EXPECT_FALSE(later.is_finished());
        quillon_tasks::help_until_finished(pool, awaited);  // a taken handle returns at once
        gate.open();
        EXPECT_EQ(wait_outcome(later).value(), 5);
        EXPECT_EQ(wait_outcome(first).value(), 5);
    }
}

// The awaited job runs on a worker and its class's queue is empty: the thread sleeps
// until the job ends, and runs no job of the other class.
TEST(TaskPoolTest, HelpingUntilFinishedSleepsWhileTheJobRunsOnAWorker) {
    TaskPool pool(TaskPoolDesc{.cpu_workers = 1, .io_workers = 1});
    Gate io_gate;
    // Holding the I/O worker leaves io_job queued, so the helping thread would be the only one
    // able to run it.
    auto io_blocker = io_gate.block(pool, TaskClass::Io);
    std::atomic<bool> io_ran{false};
    TaskSpec io_spec = TaskSpec{.name = "io"};
    io_spec.task_class = TaskClass::Io;
    auto io_job = pool.spawn(io_spec, [&](TaskContext&) { io_ran = true; });

    std::promise<void> started;
    std::promise<void> release;
    auto running = pool.spawn(TaskSpec{.name = "running"}, [&, released = release.get_future().share()](TaskContext&) {
        started.set_value();
        released.wait();
        return thread_name();
    });
    // Ensures that the job is on the worker and no longer in the queue; otherwise the helping call
    // could run it on this thread.
    started.get_future().wait();
    // The test thread is about to block, so another thread has to release the job; the delay gives
    // the test thread time to go to sleep first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    quillon_tasks::help_until_finished(pool, running);
    EXPECT_TRUE(running.is_finished());
    EXPECT_TRUE(running.try_take().value().value().starts_with("quillon-cpu-"));
    EXPECT_FALSE(io_ran.load()) << "jobs of another class are not run here";
    releaser.join();
    io_gate.open();
    EXPECT_TRUE(wait_outcome(io_job).has_value());
}

// A cooperative job's continuations are queued again; the waiting thread runs them all.
TEST(TaskPoolTest, HelpingUntilFinishedRunsTheContinuationsOfALongJob) {
    std::vector<int> runs;
    TaskPool pool(TaskPoolDesc{.cpu_workers = 1, .cooperative = true});
    Gate gate;
    auto blocker = gate.block(pool);
    auto job = pool.spawn(TaskSpec{.name = "sliced"}, sliced_work(runs));
    // One call covers all three runs, since each continuation returns to the queue while the
    // worker is still held.
    quillon_tasks::help_until_finished(pool, job);
    EXPECT_EQ(job.try_take().value().value(), 30);
    EXPECT_EQ(runs, std::vector<int>{3});
    gate.open();
}

}  // namespace
