#include "quillon_tasks/beside.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillon_tasks {

struct BesideWork::State {
    std::function<void()> work;
    bool beside = false;  // set by the starting thread, read only by it
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;  // guarded by `mutex`, as is `thrown`
    std::exception_ptr thrown;

    // Runs the work on a kept thread, keeping what it threw; its captures go with it.
    void run_beside() {
        std::exception_ptr caught;
        try {
            work();
        } catch (...) {
            caught = std::current_exception();
        }
        work = nullptr;
        std::lock_guard lock(mutex);
        thrown = std::move(caught);
    }

    // Tells the waiter that the work has ended.
    void tell_ended() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        ended_signal.notify_all();
    }

    // Waits for the kept thread; gives what the work threw, once.
    std::exception_ptr wait_beside() {
        std::unique_lock lock(mutex);
        ended_signal.wait(lock, [&] { return ended; });
        return std::exchange(thrown, nullptr);
    }
};

namespace {

// The kept threads. Each runs the work handed to it, then waits for the next.
class KeptThreads {
public:
    static KeptThreads& instance() {
        static KeptThreads threads;
        return threads;
    }

    KeptThreads() = default;
    KeptThreads(const KeptThreads&) = delete;
    KeptThreads& operator=(const KeptThreads&) = delete;

    ~KeptThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (const std::unique_ptr<Kept>& kept : all_) kept->wake.notify_one();
        }
        for (const std::unique_ptr<Kept>& kept : all_) {
            // A work that ends the process runs its exit on its own thread.
            if (kept->thread.get_id() == std::this_thread::get_id()) {
                kept->thread.detach();
            } else {
                kept->thread.join();
            }
        }
    }

    // Hands `state` to a waiting thread, or to a new one; false when no thread can be
    // started (or the process is exiting).
    bool run(const std::shared_ptr<BesideWork::State>& state) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        if (!waiting_.empty()) {
            Kept* kept = waiting_.back();
            waiting_.pop_back();
            kept->next = state;
            kept->wake.notify_one();
            return true;
        }
        try {
            // Room first, so that a thread once started is always kept and can wait.
            all_.reserve(all_.size() + 1);
            waiting_.reserve(all_.size() + 1);
            auto kept = std::make_unique<Kept>();
            kept->next = state;
            kept->thread = std::thread([this, &serving = *kept] { serve(serving); });
            all_.push_back(std::move(kept));
        } catch (const std::system_error&) {
            return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

private:
    struct Kept {
        std::condition_variable wake;
        std::shared_ptr<BesideWork::State> next;  // guarded by the pool's mutex
        std::thread thread;
    };

    void serve(Kept& kept) {
        std::unique_lock lock(mutex_);
        for (;;) {
            kept.wake.wait(lock, [&] { return kept.next != nullptr || stopping_; });
            // Work handed over runs, also when the process is exiting.
            if (!kept.next) return;
            std::shared_ptr<BesideWork::State> state = std::move(kept.next);
            lock.unlock();
            state->run_beside();
            lock.lock();
            // Waiting again before the waiter is told, so that work it starts next takes
            // this thread rather than a new one.
            waiting_.push_back(&kept);
            lock.unlock();
            state->tell_ended();
            state.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Kept>> all_;
    std::vector<Kept*> waiting_;
};

}  // namespace

BesideWork BesideWork::start(std::function<void()> work) {
    BesideWork started;
    started.state_ = std::make_shared<State>();
    started.state_->work = std::move(work);
    started.state_->beside = KeptThreads::instance().run(started.state_);
    return started;
}

BesideWork& BesideWork::operator=(BesideWork&& other) noexcept {
    if (this != &other) {
        wait_quietly();
        state_ = std::move(other.state_);
    }
    return *this;
}

BesideWork::~BesideWork() { wait_quietly(); }

bool BesideWork::beside() const { return state_ != nullptr && state_->beside; }

void BesideWork::wait() {
    if (!state_) return;
    const std::shared_ptr<State> state = std::move(state_);
    if (!state->beside) {
        if (state->work) state->work();
        return;
    }
    if (std::exception_ptr thrown = state->wait_beside()) std::rethrow_exception(thrown);
}

void BesideWork::wait_quietly() noexcept {
    if (state_ && state_->beside) state_->wait_beside();
    state_.reset();
}

}  // namespace quillon_tasks
