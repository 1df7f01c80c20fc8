#pragma once
// `BesideWork`: one piece of work run on a thread beside the caller, which waits for it
// when it needs its result (as a save waits for the change hashes it computes beside its
// encoding, and a load for the body it decompresses beside its reading). Unlike work
// given to a `TaskPool`, it never waits behind other work: it gets a thread of its own.
//
// Starting a thread costs the starting thread about a fifth of a millisecond here, and
// as much again passes before the new thread runs. So a thread whose work has ended is
// kept, waiting, and takes the next work started: starting then costs one wake-up. As
// many threads are kept as works ever ran at once; they are joined when the process
// exits. A child forked without exec has none of them, so it must not start work beside.
//
//     quillon_tasks::BesideWork hashing = quillon_tasks::BesideWork::start([&] { hash(entities); });
//     encode(entities);
//     hashing.wait();  // rethrows what the work threw

#include <functional>
#include <memory>

namespace quillon_tasks {

class BesideWork {
public:
    /// Starts `work` on a kept thread, or on a new one. When no thread can be started,
    /// the work is deferred: it runs on the thread that calls `wait`, and never unless
    /// one does.
    static BesideWork start(std::function<void()> work);

    /// Nothing to wait for.
    BesideWork() = default;
    BesideWork(BesideWork&& other) noexcept = default;
    /// Waits for the work this one held, as the destructor does, then takes `other`'s.
    BesideWork& operator=(BesideWork&& other) noexcept;
    BesideWork(const BesideWork&) = delete;
    BesideWork& operator=(const BesideWork&) = delete;
    /// Waits for work running on another thread; what it threw is dropped. Deferred work
    /// is dropped unrun.
    ~BesideWork();

    /// True when the work runs on a thread of its own, false when it is deferred (or
    /// there is none).
    bool beside() const;
    /// Waits until the work has ended (running it here when it is deferred) and rethrows
    /// what it threw. Later calls return at once.
    void wait();

    /// What a work shares with the thread that runs it (opaque).
    struct State;

private:
    void wait_quietly() noexcept;

    std::shared_ptr<State> state_;
};

}  // namespace quillon_tasks
