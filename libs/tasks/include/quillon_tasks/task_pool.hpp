#pragma once
// `TaskPool`: worker threads in two job classes, "cpu" for computation and "io" for
// work that waits on the outside world, each with its own priority queue. A caller
// spawns work with a `TaskSpec` and gets a `TaskHandle`; main-thread systems poll the
// handle once per frame, take the outcome when it is there, or cancel work they no
// longer need. Work that fails or panics never takes a worker down: its outcome is a
// `TaskError`.
//
//     quillon_tasks::TaskPool pool;
//     auto handle = pool.spawn(quillon_tasks::TaskSpec{.name = "pathfinding"},
//                              [](quillon_tasks::TaskContext& ctx) { return search(ctx); });
//     ...
//     if (auto outcome = handle.try_take()) use(*outcome);
//
// A thread that needs an outcome now lends itself to the pool instead of sleeping:
// `help_until_finished(pool, handle)` runs queued jobs of the handle's class on the
// calling thread until the handle's job has finished.
//
// The pool shuts down when the last `TaskPool` handle is dropped: no further job starts,
// queued jobs are dropped unrun (their handles stay pending), running jobs finish with
// the outcome `Cancelled`, and every worker is joined — or detached, when the last
// handle is dropped on one of the pool's own workers.

#include <quillon_base/expected.hpp>

#include <quillon_base/format.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillon_tasks {

/// The job classes; the index selects the queue, the name shows in worker thread names.
enum class TaskClass : std::uint8_t { Cpu = 0, Io = 1 };

/// "cpu" or "io".
std::string_view task_class_name(TaskClass task_class);

/// What a caller says about a piece of work: `TaskSpec{.name = "pathfinding"}` takes the
/// defaults (order 0, class cpu, priority 1) for the fields it leaves out.
struct TaskSpec {
    /// Identifies the work; kept in the handle.
    std::string name;
    /// Among jobs of equal priority the lower key runs first.
    std::int64_t order = 0;
    /// The class whose workers run the job.
    TaskClass task_class = TaskClass::Cpu;
    /// A larger value runs first.
    std::uint8_t priority = 1;
};

/// The work was cancelled, or the pool stopped while it ran.
struct TaskCancelled {
    friend bool operator==(const TaskCancelled&, const TaskCancelled&) = default;
};
/// The work panicked; carries the panic's text.
struct TaskPanicked {
    std::string message;
    friend bool operator==(const TaskPanicked&, const TaskPanicked&) = default;
};
/// The work returned an error; carries its text.
struct TaskFailed {
    std::string message;
    friend bool operator==(const TaskFailed&, const TaskFailed&) = default;
};

/// Why a task has no value.
using TaskError = std::variant<TaskCancelled, TaskPanicked, TaskFailed>;

/// "task cancelled", "task panicked: {}" or "task failed: {}".
std::string to_string(const TaskError& error);

/// The outcome of a task: its value or a `TaskError`.
template <typename T>
using TaskOutcome = quillon::Expected<T, TaskError>;

/// The text used for a panic whose payload is not a text.
inline constexpr std::string_view NON_STRING_PANIC_PAYLOAD = "non-string panic payload";

/// Sizes and mode of a pool; the zero values are the defaults.
struct TaskPoolDesc {
    /// Workers of the cpu class; 0 picks one fewer than the available hardware
    /// threads, but at least 2.
    std::size_t cpu_workers = 0;
    /// Workers of the io class; 0 picks 2.
    std::size_t io_workers = 0;
    /// Lets `help_run_queued_tasks` run queued jobs on the calling thread and lets long
    /// jobs re-queue a continuation of themselves. Off in this program.
    bool cooperative = false;
};

class TaskPool;

namespace detail {
struct PoolShared;
bool pool_stopping(const PoolShared& shared);
}  // namespace detail

/// What a running job can ask about itself.
class TaskContext {
public:
    /// True once the task's handle was cancelled or the pool is stopping; long jobs
    /// check it between slices and stop early.
    bool is_cancelled() const { return cancelled_.load(std::memory_order_acquire) || detail::pool_stopping(shared_); }
    TaskClass task_class() const { return task_class_; }
    std::uint8_t priority() const { return priority_; }
    std::int64_t order() const { return order_; }
    /// True in a cooperative pool.
    bool cooperative() const { return cooperative_; }

    /// In a cooperative pool: ends this run as a continuation. Once the work returns,
    /// the same work (with whatever progress it keeps) goes back on its queue with the
    /// same priority and order and a fresh id, and the value it returned now is dropped.
    /// Returns false and does nothing in a pool that is not cooperative, where a long
    /// job runs all its slices in one run.
    bool requeue() {
        if (!cooperative_) return false;
        requeue_requested_ = true;
        return true;
    }

    /// Made by the pool for each run of a job.
    TaskContext(const std::atomic<bool>& cancelled, const detail::PoolShared& shared, TaskClass task_class,
                std::uint8_t priority, std::int64_t order, bool cooperative)
        : cancelled_(cancelled),
          shared_(shared),
          task_class_(task_class),
          priority_(priority),
          order_(order),
          cooperative_(cooperative) {}

    /// True after `requeue` succeeded.
    bool requeue_requested() const { return requeue_requested_; }

private:
    const std::atomic<bool>& cancelled_;
    const detail::PoolShared& shared_;
    TaskClass task_class_;
    std::uint8_t priority_;
    std::int64_t order_;
    bool cooperative_;
    bool requeue_requested_ = false;
};

namespace detail {

/// A queued piece of work. `run` returns true when the job asked to go back on its
/// queue as a continuation.
class Job {
public:
    virtual ~Job() = default;
    virtual bool run(const PoolShared& shared) = 0;
};

/// What a task's handle and its job share: the cancel flag and the outcome slot, and
/// what a thread waiting for the outcome sleeps on.
template <typename T>
struct TaskState {
    enum class Phase : std::uint8_t { Pending, Finished, Taken };

    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable finished;
    Phase phase = Phase::Pending;
    std::optional<TaskOutcome<T>> outcome;

    void finish(TaskOutcome<T> result) {
        {
            std::lock_guard lock(mutex);
            outcome.emplace(std::move(result));
            phase = Phase::Finished;
        }
        finished.notify_all();
    }
};

/// The value type of work returning `R`: `T` for `Expected<T, E>`, else `R` itself.
template <typename R>
struct WorkResult {
    using value_type = R;
    static constexpr bool is_expected = false;
};
template <typename T, typename E>
struct WorkResult<quillon::Expected<T, E>> {
    using value_type = T;
    static constexpr bool is_expected = true;
};

/// The text of a work's own error.
template <typename E>
std::string error_text(const E& error) {
    if constexpr (std::is_convertible_v<const E&, std::string_view>) {
        return std::string(std::string_view(error));
    } else {
        return fmt::format("{}", error);
    }
}

/// The text of a caught panic: the message of an exception or a thrown text, else
/// `NON_STRING_PANIC_PAYLOAD`.
std::string panic_text(std::exception_ptr panic);

/// Runs `work` once for the runner below, turning errors and panics into `TaskError`.
template <typename T, typename Work>
TaskOutcome<T> run_work(Work& work, TaskContext& context) {
    using R = std::invoke_result_t<Work&, TaskContext&>;
    try {
        if constexpr (WorkResult<R>::is_expected) {
            R result = work(context);
            if (!result.has_value()) return quillon::unexpected(TaskError(TaskFailed{error_text(result.error())}));
            if constexpr (std::is_void_v<T>) {
                return {};
            } else {
                return std::move(result).value();
            }
        } else if constexpr (std::is_void_v<R>) {
            work(context);
            return {};
        } else {
            return work(context);
        }
    } catch (...) {
        return quillon::unexpected(TaskError(TaskPanicked{panic_text(std::current_exception())}));
    }
}

/// The job the pool queues for spawned work.
template <typename T, typename Work>
class Runner final : public Job {
public:
    Runner(Work work, std::shared_ptr<TaskState<T>> state, const TaskSpec& spec, bool cooperative)
        : work_(std::move(work)),
          state_(std::move(state)),
          task_class_(spec.task_class),
          priority_(spec.priority),
          order_(spec.order),
          cooperative_(cooperative) {}

    bool run(const PoolShared& shared) override {
        // Cancelled while queued: the work never runs.
        if (state_->cancelled.load(std::memory_order_acquire)) {
            state_->finish(quillon::unexpected(TaskError(TaskCancelled{})));
            return false;
        }
        TaskContext context(state_->cancelled, shared, task_class_, priority_, order_, cooperative_);
        TaskOutcome<T> outcome = run_work<T>(work_, context);
        // Whatever the work returned, cancellation or a stopping pool wins.
        if (context.is_cancelled()) {
            state_->finish(quillon::unexpected(TaskError(TaskCancelled{})));
            return false;
        }
        if (context.requeue_requested()) return true;
        state_->finish(std::move(outcome));
        return false;
    }

private:
    Work work_;
    std::shared_ptr<TaskState<T>> state_;
    TaskClass task_class_;
    std::uint8_t priority_;
    std::int64_t order_;
    bool cooperative_;
};

}  // namespace detail

/// The owner's view of one spawned piece of work. Dropping it neither cancels nor waits:
/// the job still runs and its outcome is dropped.
template <typename T>
class TaskHandle {
public:
    TaskHandle(TaskHandle&&) noexcept = default;
    TaskHandle& operator=(TaskHandle&&) noexcept = default;
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;

    /// The name given in the `TaskSpec`.
    const std::string& name() const { return name_; }
    /// The job's id, unique within its pool.
    std::uint64_t id() const { return id_; }
    /// The class the `TaskSpec` gave.
    TaskClass task_class() const { return task_class_; }

    /// True once the outcome is there (or was taken).
    bool is_finished() const {
        std::lock_guard lock(state_->mutex);
        return state_->phase != Phase::Pending;
    }

    /// The outcome, exactly once: empty while the job is pending and after the outcome
    /// was taken.
    std::optional<TaskOutcome<T>> try_take() {
        std::lock_guard lock(state_->mutex);
        if (state_->phase != Phase::Finished) return std::nullopt;
        state_->phase = Phase::Taken;
        std::optional<TaskOutcome<T>> outcome = std::move(state_->outcome);
        state_->outcome.reset();
        return outcome;
    }

    /// Asks for the job to be cancelled: a queued job finishes as `Cancelled` without
    /// running, a running one is told through its context and finishes as `Cancelled`,
    /// a finished one keeps its outcome.
    void cancel() { state_->cancelled.store(true, std::memory_order_release); }

private:
    friend class TaskPool;
    template <typename U>
    friend void help_until_finished(const TaskPool& pool, const TaskHandle<U>& handle);
    using Phase = typename detail::TaskState<T>::Phase;

    TaskHandle(std::string name, std::shared_ptr<detail::TaskState<T>> state, std::uint64_t id, TaskClass task_class)
        : name_(std::move(name)), state_(std::move(state)), id_(id), task_class_(task_class) {}

    // Sleeps until the job has finished.
    void wait_finished() const {
        std::unique_lock lock(state_->mutex);
        state_->finished.wait(lock, [this] { return state_->phase != Phase::Pending; });
    }

    std::string name_;
    std::shared_ptr<detail::TaskState<T>> state_;
    std::uint64_t id_;
    TaskClass task_class_;
};

namespace detail {
/// Takes the first queued job of `task_class` and runs it on the calling thread; false
/// when that queue is empty or the pool is stopping.
bool run_queued_job(const TaskPool& pool, TaskClass task_class);
}  // namespace detail

class TaskPool {
public:
    /// Starts a pool with the default sizes: cpu workers one fewer than the available
    /// hardware threads (at least 2), 2 io workers. Failing to start a thread panics with
    /// "spawn task worker: " and the system's error.
    TaskPool() : TaskPool(TaskPoolDesc{}) {}
    explicit TaskPool(const TaskPoolDesc& desc);

    /// Queues `work` under `spec`. The work is called as `work(TaskContext&)` and returns
    /// a value, nothing, or a `quillon::Expected<T, E>` whose error E is text or can be
    /// formatted with fmt. Panics (exceptions) become `TaskPanicked`.
    template <typename Work>
    auto spawn(TaskSpec spec, Work&& work) {
        using Callable = std::decay_t<Work>;
        using R = std::invoke_result_t<Callable&, TaskContext&>;
        using T = typename detail::WorkResult<R>::value_type;
        auto state = std::make_shared<detail::TaskState<T>>();
        auto runner =
            std::make_unique<detail::Runner<T, Callable>>(std::forward<Work>(work), state, spec, cooperative());
        const std::uint64_t id = enqueue(spec, std::move(runner));
        return TaskHandle<T>(std::move(spec.name), std::move(state), id, spec.task_class);
    }

    /// The number of workers of a class.
    std::size_t worker_count(TaskClass task_class) const;
    /// True for a cooperative pool.
    bool cooperative() const;

private:
    friend void help_run_queued_tasks(const TaskPool& pool, std::size_t count);
    friend bool detail::run_queued_job(const TaskPool& pool, TaskClass task_class);
    struct Inner;

    std::uint64_t enqueue(const TaskSpec& spec, std::unique_ptr<detail::Job> job) const;
    const Inner& inner() const;

    std::shared_ptr<Inner> inner_;
};

/// Lets the calling thread run up to `count` queued jobs itself, the first in job order
/// across both queues each time. Does nothing unless the pool is cooperative.
void help_run_queued_tasks(const TaskPool& pool, std::size_t count);

/// Returns once `handle`'s job has finished, running queued jobs of the handle's class on
/// the calling thread meanwhile, in any pool, cooperative or not: each time the first in
/// job order, so the awaited job, jobs queued before it and, in a cooperative pool, its
/// continuations may run here. When that queue is empty the thread sleeps until the job
/// finishes on a worker. Returns at once for a finished (or taken) handle; the outcome
/// stays in the handle. `handle` must come from `pool`.
template <typename T>
void help_until_finished(const TaskPool& pool, const TaskHandle<T>& handle) {
    while (!handle.is_finished()) {
        if (!detail::run_queued_job(pool, handle.task_class())) {
            handle.wait_finished();
            return;
        }
    }
}

}  // namespace quillon_tasks
