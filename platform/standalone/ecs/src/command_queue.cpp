/*
 * Keeps commands of differing types back to back in one aligned buffer, each as a Header followed
 * by its payload bytes. A walk steps from one record to the next by the header size plus the
 * payload size. Calling a header with a world runs its command, while a null world only disposes
 * of it. Applying moves the buffer into a local batch, so commands may queue more work on the same
 * queue as they run.
 */
#include "quillon_ecs/command_queue.hpp"

#include <algorithm>
#include <new>

namespace quillon_ecs {

CommandQueue::CommandQueue(CommandQueue&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_), count_(other.count_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = other.count_ = 0;
}

CommandQueue& CommandQueue::operator=(CommandQueue&& other) noexcept {
    if (this != &other) {
        // Commands still pending here are dropped unapplied before the other queue's buffer is
        // taken over.
        release();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        count_ = other.count_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = other.count_ = 0;
    }
    return *this;
}

CommandQueue::~CommandQueue() { release(); }

void CommandQueue::release() {
    for (std::size_t at = 0; at < size_;) {
        auto* header = reinterpret_cast<Header*>(data_ + at);
        header->call(data_ + at + sizeof(Header), nullptr);
        at += sizeof(Header) + header->payload;
    }
    if (data_) ::operator delete(data_, std::align_val_t(BLOCK_ALIGN));
    data_ = nullptr;
    size_ = capacity_ = count_ = 0;
}

// Returns the start of `bytes` new bytes, already counted in size_, for the caller to fill. With
// 240 of 256 bytes used, asking for 48 grows the capacity to 512. Growing moves the buffer, so
// earlier addresses into it become stale.
std::byte* CommandQueue::grow(std::size_t bytes) {
    if (size_ + bytes > capacity_) {
        std::size_t capacity = std::max<std::size_t>({capacity_ * 2, size_ + bytes, 256});
        auto* fresh = static_cast<std::byte*>(::operator new(capacity, std::align_val_t(BLOCK_ALIGN)));
        for (std::size_t at = 0; at < size_;) {
            auto* header = reinterpret_cast<Header*>(data_ + at);
            ::new (fresh + at) Header(*header);
            // Payloads are moved one by one through their own function, as a plain byte copy would
            // not suit every type.
            header->relocate(fresh + at + sizeof(Header), data_ + at + sizeof(Header));
            at += sizeof(Header) + header->payload;
        }
        if (data_) ::operator delete(data_, std::align_val_t(BLOCK_ALIGN));
        data_ = fresh;
        capacity_ = capacity;
    }
    std::byte* at = data_ + size_;
    size_ += bytes;
    return at;
}

void CommandQueue::apply(World& world) {
    while (count_ > 0) {
        // Take the queued batch out, so commands queued while it runs land in a new one.
        CommandQueue batch(std::move(*this));
        std::size_t at = 0;
        struct DropRest {
            CommandQueue& batch;
            std::size_t& at;
            ~DropRest() {
                // When a command panics, the rest of the batch is dropped unapplied.
                while (at < batch.size_) {
                    auto* header = reinterpret_cast<Header*>(batch.data_ + at);
                    std::size_t next = at + sizeof(Header) + header->payload;
                    header->call(batch.data_ + at + sizeof(Header), nullptr);
                    at = next;
                }
                // drop_rest is destroyed before batch, so with the size at zero the batch's
                // release only frees the buffer and calls no command twice.
                batch.size_ = batch.count_ = 0;
            }
        } drop_rest{batch, at};
        while (at < batch.size_) {
            auto* header = reinterpret_cast<Header*>(batch.data_ + at);
            std::size_t next = at + sizeof(Header) + header->payload;
            at = next;  // advanced first: the command is consumed even if it panics
            // `at` has already moved on, so the payload is found by stepping back from the
            // record's end.
            header->call(batch.data_ + next - header->payload, &world);
        }
        // Reuse the batch's buffer when nothing new was queued meanwhile.
        if (count_ == 0 && data_ == nullptr) {
            // The size is cleared before the swap, or the batch's release would walk records
            // through a null pointer.
            batch.size_ = batch.count_ = 0;
            std::swap(data_, batch.data_);
            std::swap(capacity_, batch.capacity_);
        }
    }
}

}  // namespace quillon_ecs
