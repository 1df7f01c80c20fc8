/*
 * Encodes stereo frames to a complete sound file in memory through libsndfile. encode_sound checks
 * the settings, feeds the frames in chunks to a handle that writes into the output bytes, and
 * returns these only after the handle has closed without an error.
 */
#include "quillon_mixer/encoder.hpp"

#include "sndfile_memory.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quillon_mixer {

std::string_view to_string(SoundFileFormat format) {
    static constexpr std::array<std::string_view, 4> NAMES = {"Wav", "Flac", "OggVorbis", "Mp3"};
    // Indexed by the enum's value, so NAMES must keep the order of SoundFileFormat.
    return NAMES[static_cast<std::size_t>(format)];
}

namespace {

int sndfile_format(SoundFileFormat format) {
    switch (format) {
        case SoundFileFormat::Wav: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case SoundFileFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case SoundFileFormat::OggVorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case SoundFileFormat::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    // Reached only by a value outside the enum; sf_format_check turns 0 down.
    return 0;
}

}  // namespace

quillon::Expected<quillon::Bytes, std::string> encode_sound(std::span<const Frame> frames, std::uint32_t sample_rate,
                                                            SoundFileFormat format, ChannelLayout layout) {
    quillon::Bytes output;
    detail::MemoryFile file{.output = &output};
    const int channels = layout == ChannelLayout::Mono ? 1 : 2;
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = channels;
    info.format = sndfile_format(format);
    if (sf_format_check(&info) == 0) return quillon::unexpected(std::string("unsupported sound file settings"));
    SNDFILE* handle = sf_open_virtual(&detail::memory_io(), SFM_WRITE, &info, &file);
    if (handle == nullptr) return quillon::unexpected(std::string(sf_strerror(nullptr)));
    sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    constexpr std::size_t CHUNK = 4096;
    // Sized for stereo; mono fills at most the first half.
    std::vector<float> samples(CHUNK * 2);
    std::string failure;
    for (std::size_t start = 0; start < frames.size() && failure.empty(); start += CHUNK) {
        const std::size_t n = std::min(CHUNK, frames.size() - start);
        for (std::size_t i = 0; i < n; ++i) {
            const Frame f = frames[start + i];
            if (channels == 1) {
                // Mono takes the left side alone, without mixing in the right.
                samples[i] = std::clamp(f.left, -1.0f, 1.0f);
            } else {
                samples[2 * i] = std::clamp(f.left, -1.0f, 1.0f);
                samples[2 * i + 1] = std::clamp(f.right, -1.0f, 1.0f);
            }
        }
        // A short write counts as a failure and ends the loop, but the handle still gets closed
        // below.
        if (sf_writef_float(handle, samples.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
            failure = sf_strerror(handle);
        }
    }
    // Closing finishes the file, so it has to come before output is returned. It runs after a
    // failed write too, and the earlier message is then kept.
    if (sf_close(handle) != 0 && failure.empty()) failure = "the sound file could not be finished";
    if (!failure.empty()) return quillon::unexpected(std::move(failure));
    return output;
}

}  // namespace quillon_mixer
