/*
 * Turns float audio into the bytes of a finished sound file, which libsndfile writes through
 * virtual I/O into memory. encode_sound() flattens stereo frames into interleaved samples and
 * hands them to encode_samples(), which checks the settings, writes in chunks and closes the file.
 * Failures come back as text, and the bytes are returned only once sf_close() has succeeded.
 */
#include "quillon_mixer/encoder.hpp"

#include "sndfile_memory.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quillon_mixer {

std::string_view to_string(SoundFileFormat format) {
    static constexpr std::array<std::string_view, 5> NAMES = {"Wav", "Flac", "OggVorbis", "Mp3", "OggOpus"};
    // The enum value is the index, so NAMES must keep the order of the enumerators.
    return NAMES[static_cast<std::size_t>(format)];
}

namespace {

int sndfile_format(SoundFileFormat format) {
    switch (format) {
        case SoundFileFormat::Wav: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case SoundFileFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case SoundFileFormat::OggVorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case SoundFileFormat::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        case SoundFileFormat::OggOpus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    }
    // Reached only by a value outside the enum; sf_format_check() then rejects the zero format.
    return 0;
}

}  // namespace

quillon::Expected<quillon::Bytes, std::string> encode_samples(std::span<const float> samples, std::uint32_t channels,
                                                              std::uint32_t sample_rate, SoundFileFormat format) {
    // Zero is tested first because the remainder by zero is undefined. An empty span passes and
    // gives a file without frames.
    if (channels == 0 || samples.size() % channels != 0) {
        return quillon::unexpected(std::string("the samples are not whole frames of the channel count"));
    }
    quillon::Bytes output;
    detail::MemoryFile file{.output = &output};
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = static_cast<int>(channels);
    info.format = sndfile_format(format);
    if (sf_format_check(&info) == 0) return quillon::unexpected(std::string("unsupported sound file settings"));
    SNDFILE* handle = sf_open_virtual(&detail::memory_io(), SFM_WRITE, &info, &file);
    if (handle == nullptr) return quillon::unexpected(std::string(sf_strerror(nullptr)));
    sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    constexpr std::size_t CHUNK = 4096;
    std::vector<float> chunk(CHUNK * channels);
    const std::size_t frames = samples.size() / channels;
    std::string failure;
    // 10000 stereo frames go out as 4096, 4096 and 1808 frames; the last piece starts at sample
    // 16384 and holds 3616 samples. The first failure ends the loop.
    for (std::size_t start = 0; start < frames && failure.empty(); start += CHUNK) {
        const std::size_t n = std::min(CHUNK, frames - start);
        const auto piece = samples.subspan(start * channels, n * channels);
        std::transform(piece.begin(), piece.end(), chunk.begin(), [](float v) { return std::clamp(v, -1.0f, 1.0f); });
        if (sf_writef_float(handle, chunk.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
            failure = sf_strerror(handle);
        }
    }
    // Closing also writes what the encoder still holds, so it can fail after good writes. An
    // earlier write error keeps priority.
    if (sf_close(handle) != 0 && failure.empty()) failure = "the sound file could not be finished";
    if (!failure.empty()) return quillon::unexpected(std::move(failure));
    return output;
}

quillon::Expected<quillon::Bytes, std::string> encode_sound(std::span<const Frame> frames, std::uint32_t sample_rate,
                                                            SoundFileFormat format, ChannelLayout layout) {
    // Mono takes the left channel alone; the right one is not mixed in.
    const std::uint32_t channels = layout == ChannelLayout::Mono ? 1 : 2;
    std::vector<float> samples;
    samples.reserve(frames.size() * channels);
    for (const Frame& f : frames) {
        samples.push_back(f.left);
        if (channels == 2) samples.push_back(f.right);
    }
    return encode_samples(samples, channels, sample_rate, format);
}

}  // namespace quillon_mixer
