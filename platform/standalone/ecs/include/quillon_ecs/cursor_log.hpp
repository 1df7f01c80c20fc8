#pragma once
// Append-only logs read through cursors that each reader keeps.
//
// A `CursorLog<T>` is the storage behind the world's removed-component records and
// behind buffered event queues. Every item gets a position (0, 1, 2, ... for the life
// of the log). A reader keeps a `Cursor`; reading returns every item after the cursor
// exactly once and moves the cursor to the end, however much time passed in between.
//
// Retention: a cursor is registered with the log on its first read. From then on the
// log keeps every item the cursor has not read yet. Items that no registered, living
// cursor still needs are discarded from time to time (amortised O(1) per append); a
// fresh cursor therefore sees at most what the log still holds. Destroying a cursor
// releases its claim. So the log holds no more than its slowest live reader lags by
// (twice that just before a trim): a reader that may stop reading for long must let go of
// its cursor meanwhile (and catch up by other means), or it keeps everything pushed since.

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_ecs {

template <typename T>
class CursorLog;

namespace detail {
struct CursorAnchor {
    std::uint64_t log_id;
    std::uint64_t position;
};
std::uint64_t next_log_id();
}  // namespace detail

/// A reader's position in one log. Default-constructed it stands at the start; it
/// belongs to the first log it reads. Move-only: two readers need two cursors.
class Cursor {
public:
    Cursor() = default;
    Cursor(Cursor&&) noexcept = default;
    Cursor& operator=(Cursor&&) noexcept = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    /// Absolute position of the next unread item.
    std::uint64_t position() const { return anchor_ ? anchor_->position : 0; }

private:
    template <typename T>
    friend class CursorLog;
    std::shared_ptr<detail::CursorAnchor> anchor_;
};

template <typename T>
class CursorLog {
public:
    CursorLog() : id_(detail::next_log_id()) {}
    CursorLog(CursorLog&& other) noexcept
        : id_(other.id_),
          base_(other.base_),
          items_(std::exchange(other.items_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          room_(std::exchange(other.room_, 0)),
          readers_(std::move(other.readers_)),
          trim_at_(other.trim_at_) {}
    CursorLog& operator=(CursorLog&& other) noexcept {
        if (this != &other) {
            release();
            id_ = other.id_;
            base_ = other.base_;
            items_ = std::exchange(other.items_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            room_ = std::exchange(other.room_, 0);
            readers_ = std::move(other.readers_);
            trim_at_ = other.trim_at_;
        }
        return *this;
    }
    CursorLog(const CursorLog&) = delete;
    CursorLog& operator=(const CursorLog&) = delete;
    ~CursorLog() { release(); }

    /// Appends one item.
    void push(T item) {
        if (size_ == room_) [[unlikely]] {
            push_slow(std::move(item));
            return;
        }
        ::new (static_cast<void*>(items_ + size_)) T(std::move(item));
        ++size_;
    }

    /// Appends copies of `items` in order, as that many `push`es would (trimming and
    /// growing at the same points), copying the runs between them at once.
    void push_all(std::span<const T> items) {
        std::size_t next = 0;
        while (next < items.size()) {
            const std::size_t run = std::min(items.size() - next, room_ - size_);
            if constexpr (std::is_trivially_copyable_v<T>) {
                if (run > 0) std::memcpy(static_cast<void*>(items_ + size_), items.data() + next, run * sizeof(T));
            } else {
                std::uninitialized_copy_n(items.data() + next, run, items_ + size_);
            }
            size_ += run;
            next += run;
            if (next < items.size()) push_slow(items[next++]);
        }
    }
    /// The items after `cursor` (oldest first) and moves the cursor past them. The
    /// span stays valid until the next push.
    std::span<const T> read(Cursor& cursor) {
        std::uint64_t from = claim(cursor);
        std::uint64_t end = end_position();
        cursor.anchor_->position = end;
        const auto skipped = static_cast<std::size_t>(from - base_);
        return std::span<const T>(items_ + skipped, size_ - skipped);
    }

    /// Number of items after `cursor`, without moving it.
    std::size_t unread(const Cursor& cursor) const {
        std::uint64_t from = std::max(cursor.position(), base_);
        return static_cast<std::size_t>(end_position() - std::min(from, end_position()));
    }

    /// Position that the next pushed item will get.
    std::uint64_t end_position() const { return base_ + size_; }
    /// Number of items currently held.
    std::size_t size() const { return size_; }
    /// Drops every held item; cursors simply find nothing before the current end.
    void clear() {
        base_ = end_position();
        std::destroy_n(items_, size_);
        size_ = 0;
    }

private:
    std::uint64_t claim(Cursor& cursor) {
        if (!cursor.anchor_) {
            cursor.anchor_ = std::make_shared<detail::CursorAnchor>(detail::CursorAnchor{id_, 0});
            readers_.push_back(cursor.anchor_);
        } else if (cursor.anchor_->log_id != id_) {
            quillon::panic("a cursor was used with a log other than its own");
        }
        return std::clamp(cursor.anchor_->position, base_, end_position());
    }

    // push's rare part: trimming and growing, kept out of line.
    [[gnu::noinline]] void push_slow(T item) {
        if (size_ >= trim_at_) trim();
        if (size_ == capacity_) grow();
        ::new (static_cast<void*>(items_ + size_)) T(std::move(item));
        ++size_;
        room_ = std::min(trim_at_, capacity_);
    }

    void trim() {
        std::uint64_t keep_from = end_position();
        std::size_t live = 0;
        for (auto& weak : readers_) {
            if (auto anchor = weak.lock()) {
                keep_from = std::min(keep_from, std::max(anchor->position, base_));
                readers_[live++] = weak;
            }
        }
        readers_.resize(live);
        const auto drop = static_cast<std::size_t>(keep_from - base_);
        if (drop > 0) {
            std::move(items_ + drop, items_ + size_, items_);
            std::destroy(items_ + size_ - drop, items_ + size_);
            size_ -= drop;
            base_ += drop;
        }
        trim_at_ = std::max<std::size_t>(MIN_TRIM, size_ * 2);
    }

    void grow() {
        const std::size_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
        std::allocator<T> allocator;
        T* fresh = allocator.allocate(grown);
        try {
            std::uninitialized_move_n(items_, size_, fresh);
        } catch (...) {
            allocator.deallocate(fresh, grown);
            throw;
        }
        std::destroy_n(items_, size_);
        if (items_) allocator.deallocate(items_, capacity_);
        items_ = fresh;
        capacity_ = grown;
    }

    void release() {
        std::destroy_n(items_, size_);
        if (items_) std::allocator<T>().deallocate(items_, capacity_);
        items_ = nullptr;
        size_ = capacity_ = room_ = 0;
    }

    static constexpr std::size_t MIN_TRIM = 1024;
    std::uint64_t id_;
    std::uint64_t base_ = 0;
    // The held items: `size_` constructed values in a block of `capacity_`. push appends
    // in place while size_ is below `room_`, min(trim_at_, capacity_); from there on the
    // slow path trims or grows.
    T* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t room_ = 0;
    std::vector<std::weak_ptr<detail::CursorAnchor>> readers_;
    std::size_t trim_at_ = MIN_TRIM;
};

}  // namespace quillon_ecs
