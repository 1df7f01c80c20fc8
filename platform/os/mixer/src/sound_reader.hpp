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
#include <string_view>

namespace quillon_mixer::detail {

/// How a format orders the channels of a file with more than two.
enum class ChannelOrder : std::uint8_t {
    /// Front left, front right, centre, LFE, then the rest (WAV, FLAC, MPEG).
    Wave,
    /// Vorbis I's order, which Opus (mapping family 1) shares: front left, centre, front
    /// right, then the rest, for three channels and from five on.
    Vorbis,
};

/// The channels that play left and right.
struct FrontChannels {
    std::uint32_t left = 0;
    std::uint32_t right = 1;
    friend bool operator==(const FrontChannels&, const FrontChannels&) = default;
};

/// Front left and front right of a file of `channels` (at least 1) in `order`; a mono
/// file plays its one channel on both sides.
FrontChannels front_channels(ChannelOrder order, std::uint32_t channels);

class SoundReader {
public:
    virtual ~SoundReader() = default;

    virtual std::uint32_t sample_rate() const = 0;
    virtual std::uint32_t channels() const = 0;
    virtual ChannelOrder channel_order() const = 0;
    /// The length the file states, in frames; none when it states none.
    virtual std::optional<std::uint64_t> claimed_frames() const = 0;
    /// Whether `claimed_frames` is exact (a file ending earlier is cut short) rather than an
    /// estimate.
    virtual bool exact_length() const = 0;
    /// Decodes up to `frames` frames of `channels()` samples each into `out`; 0 at the end.
    virtual quillon::Expected<std::size_t, std::string> read(float* out, std::size_t frames) = 0;
    virtual quillon::Expected<void, std::string> rewind() = 0;
};

/// "not a sound file of a known format (WAV, RF64, AIFF, AU, Wave64, FLAC, Ogg Vorbis, Ogg Opus, MP3): {text}".
std::string not_a_sound_file(std::string_view text);

/// "the sound data is damaged or cut short: {text}", for a library's decoding error.
std::string damaged_data(std::string_view text);

/// Whether `bytes` begin as MPEG audio: frame sync, or an ID3v2 tag that no other format
/// follows.
bool is_mpeg_audio(std::span<const std::uint8_t> bytes);

/// libsndfile over `bytes`, which must outlive the reader; fails with its text.
quillon::Expected<std::unique_ptr<SoundReader>, std::string> open_sndfile(std::span<const std::uint8_t> bytes);

/// libmpg123 over `bytes`, which must outlive the reader, its own printing silenced; fails
/// with its text.
quillon::Expected<std::unique_ptr<SoundReader>, std::string> open_mpeg(std::span<const std::uint8_t> bytes);

}  // namespace quillon_mixer::detail
