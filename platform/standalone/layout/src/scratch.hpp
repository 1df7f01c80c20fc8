#pragma once
// Reusable scratch vectors for the recursive layout algorithms. A container's layout
// leases one vector per kind while it runs; nested layouts of its children lease the
// next ones, so buffers are reused across calls and across frames without allocating.

#include <cstddef>
#include <deque>
#include <vector>

namespace quillon_layout::detail {

template <typename T>
class ScratchPool {
public:
    /// A leased, empty vector; it returns to the pool when the lease ends.
    class Lease {
    public:
        Lease(ScratchPool& pool, std::vector<T>& buffer) : pool_(&pool), buffer_(&buffer) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { --pool_->depth_; }

        std::vector<T>& operator*() { return *buffer_; }
        std::vector<T>* operator->() { return buffer_; }

    private:
        ScratchPool* pool_;
        std::vector<T>* buffer_;
    };

    /// Leases are strictly nested (released in reverse order of acquisition).
    Lease acquire() {
        if (depth_ == buffers_.size()) buffers_.emplace_back();
        std::vector<T>& buffer = buffers_[depth_++];
        buffer.clear();
        return Lease(*this, buffer);
    }

private:
    std::deque<std::vector<T>> buffers_;  // deque: references stay valid as it grows
    std::size_t depth_ = 0;
};

}  // namespace quillon_layout::detail
