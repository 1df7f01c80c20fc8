#pragma once
// Decoding sound files: WAV (PCM and float; RIFF and RF64), AIFF, AU, Wave64, FLAC, Ogg
// Vorbis, Ogg Opus and MP3, the format recognised from the bytes. `decode_sound` turns a
// whole file into frames at once; `Decoder` reads one file piece by piece for streaming. Every sound is delivered as
// stereo frames: a mono file on both channels, a file of more channels by its front left
// and front right in its format's channel order (WAV, FLAC and MPEG give them first; Vorbis
// and Opus put the centre between them in 3- and 5- to 8-channel files); the other
// channels (centre, LFE, surrounds) are not played.
//
// Files are untrusted: a damaged file is an error, and limits on the channel count, the
// sample rate and the decoded length bound what any file can make the decoder allocate,
// whatever its header claims. A file that ends before the length its header states is
// cut short, and an error: FLAC (its stream header), Ogg Vorbis and Opus (the last page),
// WAV (the data chunk's size, unless it is a placeholder a writer to a pipe left) and MP3
// (a Xing, Info or VBRI header's frame count). A WAV or MP3 file without a stated length
// ends where its data ends. A file that goes on past its stated length plays whole, with
// a warning (`Decoder::warnings`). MPEG audio is read by libmpg123, whose own printing
// (it can only print) is silenced; everything else by libsndfile. Every error says in
// these words what is wrong ("the file is empty", "not a sound file of a known format
// (...)", "the sound data is damaged or cut short: ..."), the library's text after it;
// the caller names the file.

#include "quillon_mixer/frame.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon_mixer {

/// File bytes shared between the sound library and the decoders that stream from them.
using SharedBytes = std::shared_ptr<const quillon::Bytes>;

/// What a file may ask of the decoder; the defaults suit game sounds.
struct DecodeLimits {
    /// Most channels a file may have.
    std::uint32_t max_channels = 8;
    /// Highest sample rate accepted, in hertz.
    std::uint32_t max_sample_rate = 384'000;
    /// Most frames `decode_sound` produces (2^24: almost six minutes at 48 kHz, 128 MiB
    /// of frames). Longer sounds are streamed.
    std::uint64_t max_frames = std::uint64_t{1} << 24;
};

/// A sound decoded whole.
struct DecodedSound {
    /// Frames per second of `frames`.
    std::uint32_t sample_rate = 0;
    std::vector<Frame> frames{};
    /// What the file got wrong without being refused, for the caller to log with its name.
    std::vector<std::string> warnings{};

    /// The length in seconds.
    double duration() const { return sample_rate == 0 ? 0.0 : static_cast<double>(frames.size()) / sample_rate; }
};

/// Reads one sound file in pieces. Opened on the game thread; afterwards used by one
/// thread at a time (the engine's streaming thread).
class Decoder {
public:
    /// Opens `bytes` (kept alive by the decoder): fails with "the file is empty", "not a
    /// sound file of a known format (WAV, RF64, AIFF, AU, Wave64, FLAC, Ogg Vorbis, Ogg
    /// Opus, MP3): {library's text}", "the file is damaged or cut short: {text}", "no MPEG audio frame can be
    /// read: the file is cut short or damaged: {text}", "the Ogg stream's length cannot be
    /// read: the file is cut short or damaged", or "sound has {} channels; at most {} are
    /// supported", "sound has a sample rate of {} Hz; it must be within 1..={} Hz".
    static quillon::Expected<Decoder, std::string> open(SharedBytes bytes, const DecodeLimits& limits = {});

    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;
    ~Decoder();

    /// Frames per second.
    std::uint32_t sample_rate() const;
    /// The channel count of the file.
    std::uint32_t channels() const;
    /// The length the file's header claims, in frames; not to be trusted for allocation.
    std::optional<std::uint64_t> claimed_frames() const;

    /// Decodes up to `out.size()` frames into `out`; 0 at the end of the file. A damaged
    /// stream fails with "the sound data is damaged or cut short: {library's text}", one
    /// that ends before its stated length with "sound ends after {} of the {} frames its
    /// header states: the file is cut short or damaged".
    quillon::Expected<std::size_t, std::string> read(std::span<Frame> out);
    /// What the reading so far found wrong without failing: "sound goes on for {} frames
    /// past the {} its header states; all {} are played" (once).
    const std::vector<std::string>& warnings() const;
    /// Goes back to the first frame (for looping).
    quillon::Expected<void, std::string> rewind();

private:
    struct State;
    explicit Decoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// Decodes a whole file: the decoder's errors, or "sound is longer than {} frames" when it
/// decodes to more than `limits.max_frames`.
quillon::Expected<DecodedSound, std::string> decode_sound(SharedBytes bytes, const DecodeLimits& limits = {});

/// What `check_sound` found.
struct SoundCheck {
    /// The length in frames.
    std::uint64_t frames = 0;
    /// As `DecodedSound::warnings`.
    std::vector<std::string> warnings{};
};

/// Decodes a whole file as `decode_sound` does, keeping no frame and with no frame limit:
/// the file's length in frames and its warnings, or the error `decode_sound` gives for it.
/// It proves that a file to be streamed plays to its end.
quillon::Expected<SoundCheck, std::string> check_sound(SharedBytes bytes, const DecodeLimits& limits = {});

}  // namespace quillon_mixer
