/*
 * Lets libsndfile treat memory as a file through five callbacks. They share one `MemoryFile`,
 * handed back as user data: `seek`, `read` and `write` move its position, and the callback table
 * itself holds no state.
 */
#include "sndfile_memory.hpp"

#include <algorithm>
#include <cstring>

namespace quillon_mixer::detail {

namespace {

MemoryFile& file_of(void* user) { return *static_cast<MemoryFile*>(user); }

sf_count_t size_of(const MemoryFile& file) {
    // `output` wins over `bytes` when set, here and in `read`, so what was written can be read
    // back.
    return static_cast<sf_count_t>(file.output != nullptr ? file.output->size() : file.bytes.size());
}

sf_count_t get_filelen(void* user) { return size_of(file_of(user)); }

sf_count_t seek(sf_count_t offset, int whence, void* user) {
    MemoryFile& file = file_of(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file.position;
    if (whence == SEEK_END) base = size_of(file);
    const sf_count_t target = base + offset;
    // A target past the end is accepted: `read` then gives 0, and `write` grows the buffer to
    // reach it.
    if (target < 0) return -1;
    file.position = target;
    return file.position;
}

sf_count_t read(void* destination, sf_count_t count, void* user) {
    MemoryFile& file = file_of(user);
    const sf_count_t size = size_of(file);
    if (count <= 0 || file.position >= size) return 0;
    // At position 90 of 100 bytes, a request for 64 gives 10.
    const sf_count_t n = std::min(count, size - file.position);
    const std::uint8_t* source = file.output != nullptr ? file.output->data() : file.bytes.data();
    std::memcpy(destination, source + file.position, static_cast<std::size_t>(n));
    file.position += n;
    return n;
}

sf_count_t write(const void* source, sf_count_t count, void* user) {
    MemoryFile& file = file_of(user);
    if (file.output == nullptr || count <= 0) return 0;
    const auto end = static_cast<std::size_t>(file.position + count);
    // Overwriting earlier bytes, as when a header is updated, must not shorten the buffer.
    if (file.output->size() < end) file.output->resize(end);
    std::memcpy(file.output->data() + file.position, source, static_cast<std::size_t>(count));
    file.position += count;
    return count;
}

sf_count_t tell(void* user) { return file_of(user).position; }

}  // namespace

SF_VIRTUAL_IO& memory_io() {
    static SF_VIRTUAL_IO io{get_filelen, seek, read, write, tell};
    return io;
}

}  // namespace quillon_mixer::detail
