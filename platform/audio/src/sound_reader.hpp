#pragma once
// The decoding libraries behind `Decoder`: one file in memory read as interleaved float
// samples. libmpg123 reads MPEG audio (told apart by `is_mpeg_audio`), libsndfile every
// other format.

#include "quillon_mixer/decoder.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quillon_mixer::detail {

class SoundReader {
public:
    virtual ~SoundReader() = default;

    virtual std::uint32_t sample_rate() const = 0;
    virtual std::uint32_t channels() const = 0;
    /// The length the file states, in frames; none when it states none.
    virtual std::optional<std::uint64_t> claimed_frames() const = 0;
    /// Whether `claimed_frames` is exact (a file ending earlier is cut short) rather than an
    /// estimate.
    virtual bool exact_length() const = 0;
    /// Decodes up to `frames` frames of `channels()` samples each into `out`; 0 at the end.
    virtual quillon::Expected<std::size_t, std::string> read(float* out, std::size_t frames) = 0;
    virtual quillon::Expected<void, std::string> rewind() = 0;
};

/// Whether `bytes` begin as MPEG audio: frame sync, or an ID3v2 tag that no other format
/// follows.
bool is_mpeg_audio(std::span<const std::uint8_t> bytes);

/// libsndfile over `bytes`, which must outlive the reader; fails with its text.
quillon::Expected<std::unique_ptr<SoundReader>, std::string> open_sndfile(std::span<const std::uint8_t> bytes);

/// libmpg123 over `bytes`, which must outlive the reader, its own printing silenced; fails
/// with its text.
quillon::Expected<std::unique_ptr<SoundReader>, std::string> open_mpeg(std::span<const std::uint8_t> bytes);

}  // namespace quillon_mixer::detail
