#pragma once
// libsndfile's virtual I/O over memory: reading from a byte span, writing into a growing
// byte buffer.

#include <quillon_base/bytes.hpp>

#include <sndfile.h>

#include <cstdint>
#include <span>

namespace quillon_mixer::detail {

/// A file in memory as libsndfile sees it: a read position over `bytes`, or (when
/// `output` is set) a write position into `*output`.
struct MemoryFile {
    std::span<const std::uint8_t> bytes{};
    quillon::Bytes* output = nullptr;
    sf_count_t position = 0;
};

/// The virtual I/O callbacks over a `MemoryFile` passed as user data.
SF_VIRTUAL_IO& memory_io();

}  // namespace quillon_mixer::detail
