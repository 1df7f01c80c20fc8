// libsndfile reading WAV, FLAC, Ogg Vorbis and Ogg Opus from memory.

#include "sndfile_memory.hpp"
#include "sound_reader.hpp"

#include <fmt/format.h>

#include <cstring>

namespace quillon_mixer::detail {

namespace {

std::uint32_t read_u32(const std::uint8_t* at, bool big_endian) {
    return big_endian ? std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3]
                      : std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 | at[0];
}

// The size a RIFF (or RIFX) WAVE file's "data" chunk states, in bytes; none for another
// file, or for the placeholders that writers to a pipe leave in place of a size they never
// knew (0, 0x7FFFF000, 0xFFFFFFFF).
std::optional<std::uint64_t> wav_stated_data_size(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return std::nullopt;
    const bool big_endian = std::memcmp(bytes.data(), "RIFX", 4) == 0;
    if (!big_endian && std::memcmp(bytes.data(), "RIFF", 4) != 0) return std::nullopt;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = read_u32(bytes.data() + at + 4, big_endian);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (size == 0 || size == 0x7FFFF000u || size == 0xFFFFFFFFu) return std::nullopt;
            return size;
        }
        at += 8 + std::uint64_t{size} + (size & 1u);
    }
    return std::nullopt;
}

// Bytes per sample of the uncompressed encodings whose frame count follows from a byte
// count; 0 for the others.
std::uint32_t sample_bytes(int codec) {
    switch (codec) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

class SndfileReader final : public SoundReader {
public:
    explicit SndfileReader(std::span<const std::uint8_t> bytes) { file_.bytes = bytes; }
    SndfileReader(const SndfileReader&) = delete;
    SndfileReader& operator=(const SndfileReader&) = delete;
    ~SndfileReader() override {
        if (handle_ != nullptr) sf_close(handle_);
    }

    quillon::Expected<void, std::string> open() {
        handle_ = sf_open_virtual(&memory_io(), SFM_READ, &info_, &file_);
        if (handle_ == nullptr) return quillon::unexpected(open_failure(sf_error(nullptr), sf_strerror(nullptr)));
        // libsndfile takes a WAV file's length from what is there; its header states one.
        if (type() == SF_FORMAT_WAV || type() == SF_FORMAT_WAVEX) {
            const std::uint32_t frame_bytes = sample_bytes(info_.format & SF_FORMAT_SUBMASK) * channels();
            if (const auto size = wav_stated_data_size(file_.bytes); size && frame_bytes != 0) {
                wav_stated_frames_ = *size / frame_bytes;
            }
        }
        // libsndfile takes an Ogg stream's length from its last page; a file that lost its
        // end states none and decodes to nothing.
        if (type() == SF_FORMAT_OGG && !claimed_frames()) {
            return quillon::unexpected(
                std::string("the Ogg stream's length cannot be read: the file is cut short or damaged"));
        }
        return {};
    }

    std::uint32_t sample_rate() const override { return static_cast<std::uint32_t>(info_.samplerate); }
    std::uint32_t channels() const override { return static_cast<std::uint32_t>(info_.channels); }
    ChannelOrder channel_order() const override {
        const int codec = info_.format & SF_FORMAT_SUBMASK;
        return type() == SF_FORMAT_OGG && (codec == SF_FORMAT_VORBIS || codec == SF_FORMAT_OPUS) ? ChannelOrder::Vorbis
                                                                                                 : ChannelOrder::Wave;
    }
    std::optional<std::uint64_t> claimed_frames() const override {
        if (wav_stated_frames_) return wav_stated_frames_;
        if (info_.frames < 0 || info_.frames == SF_COUNT_MAX) return std::nullopt;
        return static_cast<std::uint64_t>(info_.frames);
    }
    // FLAC states its sample count in its stream header (0 for unknown), Ogg in its last
    // page, a WAV file in the size of its data chunk.
    bool exact_length() const override {
        if (wav_stated_frames_) return true;
        return (type() == SF_FORMAT_FLAC || type() == SF_FORMAT_OGG) && claimed_frames().value_or(0) > 0;
    }

    quillon::Expected<std::size_t, std::string> read(float* out, std::size_t frames) override {
        const sf_count_t got = sf_readf_float(handle_, out, static_cast<sf_count_t>(frames));
        if (got <= 0) {
            if (sf_error(handle_) != SF_ERR_NO_ERROR) return quillon::unexpected(damaged_data(sf_strerror(handle_)));
            return std::size_t{0};
        }
        return static_cast<std::size_t>(got);
    }

    quillon::Expected<void, std::string> rewind() override {
        if (sf_seek(handle_, 0, SEEK_SET) < 0) return quillon::unexpected(std::string(sf_strerror(handle_)));
        return {};
    }

private:
    int type() const { return info_.format & SF_FORMAT_TYPEMASK; }

    static std::string open_failure(int code, std::string_view text) {
        switch (code) {
            case SF_ERR_UNRECOGNISED_FORMAT: return not_a_sound_file(text);
            case SF_ERR_UNSUPPORTED_ENCODING: return fmt::format("the sound's encoding is not supported: {}", text);
            default: return fmt::format("the file is damaged or cut short: {}", text);
        }
    }

    MemoryFile file_;
    std::optional<std::uint64_t> wav_stated_frames_;
    SF_INFO info_{};
    SNDFILE* handle_ = nullptr;
};

}  // namespace

quillon::Expected<std::unique_ptr<SoundReader>, std::string> open_sndfile(std::span<const std::uint8_t> bytes) {
    auto reader = std::make_unique<SndfileReader>(bytes);
    if (auto opened = reader->open(); !opened) return quillon::unexpected(std::move(opened).error());
    return std::unique_ptr<SoundReader>(std::move(reader));
}

}  // namespace quillon_mixer::detail
