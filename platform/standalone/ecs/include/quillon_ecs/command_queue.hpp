#pragma once
// A queue of deferred world operations, applied in the order they were queued.
// Each queued operation is any move-only callable taking `World&`; the queue stores
// them inline in one growing buffer (no allocation per command).

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace quillon_ecs {

class World;

class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(CommandQueue&& other) noexcept;
    CommandQueue& operator=(CommandQueue&& other) noexcept;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    /// Drops every command that was never applied.
    ~CommandQueue();

    /// Queues `op`, a callable `void(World&)`.
    template <typename F>
    void push(F&& op) {
        using Op = std::decay_t<F>;
        static_assert(alignof(Op) <= BLOCK_ALIGN, "command over-aligned");
        std::size_t payload = round_up(sizeof(Op));
        std::byte* at = grow(sizeof(Header) + payload);
        ::new (at) Header{&call<Op>, &relocate<Op>, static_cast<std::uint32_t>(payload)};
        ::new (at + sizeof(Header)) Op(std::forward<F>(op));
        ++count_;
    }

    /// Runs every queued command on `world`, oldest first, and empties the queue.
    /// Commands queued meanwhile (into this queue) run in the same call, after them.
    void apply(World& world);

    /// True when nothing is queued.
    bool empty() const { return count_ == 0; }
    /// Number of queued commands.
    std::size_t size() const { return count_; }

private:
    static constexpr std::size_t BLOCK_ALIGN = alignof(std::max_align_t);
    struct alignas(BLOCK_ALIGN) Header {
        // Runs (world non-null) or just drops (world null) the command, then destroys it.
        void (*call)(void* op, World* world);
        void (*relocate)(void* dst, void* src);
        std::uint32_t payload;
    };
    static constexpr std::size_t round_up(std::size_t n) { return (n + BLOCK_ALIGN - 1) / BLOCK_ALIGN * BLOCK_ALIGN; }

    template <typename Op>
    static void call(void* op, World* world) {
        Op* typed = static_cast<Op*>(op);
        struct Destroy {
            Op* p;
            ~Destroy() { p->~Op(); }
        } destroy{typed};
        if (world) (*typed)(*world);
    }
    template <typename Op>
    static void relocate(void* dst, void* src) {
        ::new (dst) Op(std::move(*static_cast<Op*>(src)));
        static_cast<Op*>(src)->~Op();
    }

    std::byte* grow(std::size_t bytes);
    void release();

    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
};

}  // namespace quillon_ecs
