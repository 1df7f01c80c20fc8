#include "quillon_tasks/task_pool.hpp"

#include "quillon_tasks/hardware.hpp"

#include <quillon_base/panic.hpp>

#include <cxxabi.h>
#include <pthread.h>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <vector>

namespace quillon_tasks {

std::string_view task_class_name(TaskClass task_class) {
    switch (task_class) {
        case TaskClass::Cpu: return "cpu";
        case TaskClass::Io: return "io";
    }
    quillon::panic("invalid task class {}", static_cast<int>(task_class));
}

std::string to_string(const TaskError& error) {
    struct Text {
        std::string operator()(const TaskCancelled&) const { return "task cancelled"; }
        std::string operator()(const TaskPanicked& e) const { return fmt::format("task panicked: {}", e.message); }
        std::string operator()(const TaskFailed& e) const { return fmt::format("task failed: {}", e.message); }
    };
    return std::visit(Text{}, error);
}

namespace detail {

std::string panic_text(std::exception_ptr panic) {
    try {
        std::rethrow_exception(panic);
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind on
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text;
    } catch (...) {
        return std::string(NON_STRING_PANIC_PAYLOAD);
    }
}

/// One queue entry. The queue is a max-heap under `runs_before`.
struct QueuedJob {
    std::unique_ptr<Job> work;
    std::int64_t order = 0;
    std::uint64_t id = 0;
    std::uint8_t priority = 0;
};

/// Job order: higher priority first, then the lower order key, then the lower id (spawn
/// order). Ids are unique, so no two queued jobs are equal.
bool runs_before(const QueuedJob& a, const QueuedJob& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.order != b.order) return a.order < b.order;
    return a.id < b.id;
}

/// std::push_heap keeps the greatest element first; "greatest" is the job that runs first.
bool heap_less(const QueuedJob& a, const QueuedJob& b) { return runs_before(b, a); }

struct TaskQueue {
    std::mutex mutex;
    std::vector<QueuedJob> jobs;
    std::condition_variable ready;
    // Workers blocked on `ready`, and wake-ups sent to them that none has taken yet; both
    // under `mutex`. A push wakes a worker only when some blocked worker has no wake-up
    // on its way, so a burst of spawns costs one wake-up per idle worker, not one each.
    std::size_t waiting = 0;
    std::size_t wakes_pending = 0;

    /// Whether a push should wake a worker; the lock must be held.
    bool claim_wake_locked() {
        if (waiting <= wakes_pending) return false;
        ++wakes_pending;
        return true;
    }

    /// Blocks until woken; the lock must be held by `lock`.
    void wait_locked(std::unique_lock<std::mutex>& lock) {
        ++waiting;
        ready.wait(lock);
        --waiting;
        if (wakes_pending > 0) --wakes_pending;
    }

    /// Takes the first job in job order; the lock must be held and the queue non-empty.
    QueuedJob pop_locked() {
        std::pop_heap(jobs.begin(), jobs.end(), heap_less);
        QueuedJob job = std::move(jobs.back());
        jobs.pop_back();
        return job;
    }
};

struct PoolShared {
    std::array<TaskQueue, 2> queues;
    std::atomic<std::uint64_t> next_id{1};
    std::atomic<bool> stop{false};

    TaskQueue& queue(TaskClass task_class) { return queues[static_cast<std::size_t>(task_class)]; }

    /// Pushes `job` onto its class's queue and wakes one worker. A stopped pool drops the
    /// job instead (outside the lock), as shutdown drops everything queued.
    void push(TaskClass task_class, QueuedJob job) {
        TaskQueue& q = queue(task_class);
        bool wake = false;
        {
            std::lock_guard lock(q.mutex);
            if (!stop.load(std::memory_order_acquire)) {
                q.jobs.push_back(std::move(job));
                std::push_heap(q.jobs.begin(), q.jobs.end(), heap_less);
                wake = q.claim_wake_locked();
            }
        }
        if (wake) q.ready.notify_one();
    }

    /// Runs `job` on the calling thread and re-queues it when it asked for a
    /// continuation, with a fresh id and the same priority and order.
    void run(TaskClass task_class, QueuedJob job) {
        if (job.work->run(*this)) {
            job.id = next_id.fetch_add(1, std::memory_order_relaxed);
            push(task_class, std::move(job));
        }
    }
};

bool pool_stopping(const PoolShared& shared) { return shared.stop.load(std::memory_order_acquire); }

namespace {

void worker_loop(const std::shared_ptr<PoolShared>& shared, TaskClass task_class) {
    TaskQueue& q = shared->queue(task_class);
    while (true) {
        QueuedJob job;
        {
            std::unique_lock lock(q.mutex);
            // `stop` is checked before every job: once the pool stops nothing new starts.
            while (true) {
                if (shared->stop.load(std::memory_order_acquire)) return;
                if (!q.jobs.empty()) break;
                q.wait_locked(lock);
            }
            job = q.pop_locked();
        }
        shared->run(task_class, std::move(job));
        // The job's storage goes here, outside every lock. If it held the pool's last
        // handle, shutdown runs on this very thread and detaches it.
    }
}

}  // namespace
}  // namespace detail

struct TaskPool::Inner {
    std::shared_ptr<detail::PoolShared> shared = std::make_shared<detail::PoolShared>();
    std::vector<std::thread> workers;
    std::array<std::size_t, 2> counts{};
    bool cooperative = false;

    Inner() = default;
    Inner(const Inner&) = delete;
    Inner& operator=(const Inner&) = delete;
    ~Inner() { shutdown(); }

    void start(TaskClass task_class, std::size_t index) {
        const std::string name = fmt::format("quillon-{}-{}", task_class_name(task_class), index);
        workers.emplace_back([shared = shared, task_class] { detail::worker_loop(shared, task_class); });
        // Named from here so that the name is in place before the pool is handed out.
        // Linux allows 15 bytes; longer names are cut rather than dropped.
        pthread_setname_np(workers.back().native_handle(), name.substr(0, 15).c_str());
    }

    void shutdown() {
        shared->stop.store(true, std::memory_order_release);
        for (detail::TaskQueue& q : shared->queues) {
            std::vector<detail::QueuedJob> dropped;
            {
                std::lock_guard lock(q.mutex);
                dropped.swap(q.jobs);
            }
            q.ready.notify_all();
            // `dropped` goes here, outside the lock: the jobs never run, so their handles
            // stay pending.
        }
        const std::thread::id self = std::this_thread::get_id();
        for (std::thread& worker : workers) {
            if (!worker.joinable()) continue;
            // The last handle may go on one of our own workers; that thread cannot join
            // itself, and it ends by itself as soon as its current job returns.
            if (worker.get_id() == self) {
                worker.detach();
            } else {
                worker.join();
            }
        }
    }
};

TaskPool::TaskPool(const TaskPoolDesc& desc) : inner_(std::make_shared<Inner>()) {
    Inner& inner = *inner_;
    inner.cooperative = desc.cooperative;
    inner.counts[0] = desc.cpu_workers != 0 ? desc.cpu_workers : cpu_worker_count(available_hardware_threads());
    inner.counts[1] = desc.io_workers != 0 ? desc.io_workers : 2;
    inner.workers.reserve(inner.counts[0] + inner.counts[1]);
    try {
        for (const TaskClass task_class : {TaskClass::Cpu, TaskClass::Io}) {
            for (std::size_t index = 0; index < inner.counts[static_cast<std::size_t>(task_class)]; ++index) {
                inner.start(task_class, index);
            }
        }
    } catch (const std::system_error& error) {
        inner_.reset();  // stops and joins the workers already started
        quillon::panic("spawn task worker: {}", error.what());
    }
}

const TaskPool::Inner& TaskPool::inner() const {
    if (!inner_) quillon::panic("use of a moved-from TaskPool");
    return *inner_;
}

std::size_t TaskPool::worker_count(TaskClass task_class) const {
    return inner().counts[static_cast<std::size_t>(task_class)];
}

bool TaskPool::cooperative() const { return inner().cooperative; }

std::uint64_t TaskPool::enqueue(const TaskSpec& spec, std::unique_ptr<detail::Job> job) const {
    detail::PoolShared& shared = *inner().shared;
    const std::uint64_t id = shared.next_id.fetch_add(1, std::memory_order_relaxed);
    shared.push(spec.task_class, detail::QueuedJob{std::move(job), spec.order, id, spec.priority});
    return id;
}

bool detail::run_queued_job(const TaskPool& pool, TaskClass task_class) {
    detail::PoolShared& shared = *pool.inner().shared;
    detail::TaskQueue& queue = shared.queue(task_class);
    detail::QueuedJob job;
    {
        std::lock_guard lock(queue.mutex);
        if (shared.stop.load(std::memory_order_acquire) || queue.jobs.empty()) return false;
        job = queue.pop_locked();
    }
    shared.run(task_class, std::move(job));
    return true;
}

void help_run_queued_tasks(const TaskPool& pool, std::size_t count) {
    const TaskPool::Inner& inner = pool.inner();
    if (count == 0 || !inner.cooperative) return;
    detail::PoolShared& shared = *inner.shared;
    for (std::size_t run = 0; run < count; ++run) {
        TaskClass chosen = TaskClass::Cpu;
        detail::QueuedJob job;
        {
            // Both locks, always queue 0 before queue 1; nothing else holds two at once.
            std::unique_lock cpu_lock(shared.queues[0].mutex);
            std::unique_lock io_lock(shared.queues[1].mutex);
            auto& cpu = shared.queues[0].jobs;
            auto& io = shared.queues[1].jobs;
            if (cpu.empty() && io.empty()) return;
            if (cpu.empty() || (!io.empty() && detail::runs_before(io.front(), cpu.front()))) chosen = TaskClass::Io;
            job = shared.queue(chosen).pop_locked();
        }
        shared.run(chosen, std::move(job));
    }
}

}  // namespace quillon_tasks
