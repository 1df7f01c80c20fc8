#pragma once
// The lengths that sound containers state in their headers, read from the bytes, so that a
// file cut short is told from a short one: libsndfile takes a container's length from the
// data that is there.

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quillon_mixer::detail {

/// The containers whose stated length is read.
enum class Container : std::uint8_t {
    /// RIFF or RIFX WAVE: the "data" chunk's size.
    Riff,
    /// RF64 or BW64 WAVE: the "data" chunk's size, or the ds64 chunk's for 0xFFFFFFFF.
    Rf64,
    /// AIFF or AIFC: the frame count of the "COMM" chunk.
    Aiff,
    /// Sun AU: the header's data size.
    Au,
    /// Sony Wave64: the data chunk's size.
    Wave64,
};

/// What a header states: a frame count, or the size of the sample data in bytes. Neither
/// when it states nothing (the placeholders of writers to a pipe: a size of 0 or all ones,
/// WAV's 0x7FFFF000).
struct StatedLength {
    std::optional<std::uint64_t> frames{};
    std::optional<std::uint64_t> data_bytes{};
};

/// The stated length of `bytes` as a file of `container`. A file whose chunk list ends
/// inside a chunk header before the chunk that states the length is cut short: "the file
/// ends inside the header of a chunk, before its {what}: the file is cut short or damaged".
quillon::Expected<StatedLength, std::string> stated_length(std::span<const std::uint8_t> bytes, Container container);

}  // namespace quillon_mixer::detail
