#pragma once
// Writing sound files: the program's own generated sounds (and test fixtures) in the formats
// the decoder reads.

#include "quillon_mixer/frame.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillon_mixer {

/// A file format the encoder writes.
enum class SoundFileFormat : std::uint8_t {
    /// RIFF WAVE, 16-bit PCM.
    Wav,
    /// FLAC, 16-bit.
    Flac,
    /// Ogg Vorbis at the library's default quality.
    OggVorbis,
    /// MPEG layer III at the library's default bit rate.
    Mp3,
    /// Ogg Opus (48 kHz and its divisors only).
    OggOpus,
};

/// The format's name ("Wav", "Flac", "OggVorbis", "Mp3", "OggOpus").
std::string_view to_string(SoundFileFormat format);

/// How many channels to write.
enum class ChannelLayout : std::uint8_t {
    /// One channel: the left one of each frame.
    Mono,
    Stereo,
};

/// The file of `samples`, interleaved frames of `channels` samples each in the order the
/// format gives its channels, at `sample_rate` in `format`, or the encoding library's
/// error. Samples beyond -1..1 are clipped.
quillon::Expected<quillon::Bytes, std::string> encode_samples(std::span<const float> samples, std::uint32_t channels,
                                                              std::uint32_t sample_rate, SoundFileFormat format);

/// The file of `frames` at `sample_rate` in `format`, or the encoding library's error.
/// Samples beyond -1..1 are clipped.
quillon::Expected<quillon::Bytes, std::string> encode_sound(std::span<const Frame> frames, std::uint32_t sample_rate,
                                                            SoundFileFormat format,
                                                            ChannelLayout layout = ChannelLayout::Stereo);

}  // namespace quillon_mixer
