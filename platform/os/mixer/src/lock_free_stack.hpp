#pragma once
// `LockFreeStack`: the mixer's one concurrent hand-over. Producers push nodes that they
// allocated themselves; the consumer takes every node pushed so far at once, in push
// order. Neither side allocates, locks or waits: a push is a compare-and-swap loop on the
// head, a take is one exchange. The nodes are intrusive (they carry their own link), so
// the audio thread can hand work back to the game thread without touching the heap.
//
//     struct Job : quillon_mixer::StackLink { int value; };
//     quillon_mixer::LockFreeStack stack;
//     stack.push(new Job{{}, 1});                  // any thread
//     for (StackLink* n = stack.take_all(); n != nullptr;) {   // one consumer thread
//         Job* job = static_cast<Job*>(n);
//         n = n->next;
//         ...
//     }

#include <atomic>

namespace quillon_mixer {

/// The link a node needs to travel through a `LockFreeStack`. A node is in at most one
/// stack at a time; the stack does not own it.
struct StackLink {
    StackLink* next = nullptr;
};

class LockFreeStack {
public:
    LockFreeStack() = default;
    LockFreeStack(const LockFreeStack&) = delete;
    LockFreeStack& operator=(const LockFreeStack&) = delete;

    /// Adds `node` (not null, in no other stack). Safe from any number of threads.
    void push(StackLink* node) {
        StackLink* head = head_.load(std::memory_order_relaxed);
        do {
            node->next = head;
        } while (!head_.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
    }

    /// Takes every node pushed so far, oldest first, linked through `next` (null when
    /// there was none). One consumer thread at a time.
    StackLink* take_all() {
        StackLink* node = head_.exchange(nullptr, std::memory_order_acquire);
        // The stack holds the newest first; reverse the chain into push order.
        StackLink* ordered = nullptr;
        while (node != nullptr) {
            StackLink* next = node->next;
            node->next = ordered;
            ordered = node;
            node = next;
        }
        return ordered;
    }

    /// True when nothing is waiting (a snapshot: a push may follow at once).
    bool empty() const { return head_.load(std::memory_order_acquire) == nullptr; }

private:
    std::atomic<StackLink*> head_{nullptr};
};

}  // namespace quillon_mixer
