// libsndfile reading WAV, FLAC and Ogg Vorbis from memory.

#include "sndfile_memory.hpp"
#include "sound_reader.hpp"

namespace quillon_mixer::detail {

namespace {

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
        if (handle_ == nullptr) return quillon::unexpected(std::string(sf_strerror(nullptr)));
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
    std::optional<std::uint64_t> claimed_frames() const override {
        if (info_.frames < 0 || info_.frames == SF_COUNT_MAX) return std::nullopt;
        return static_cast<std::uint64_t>(info_.frames);
    }
    // FLAC states its sample count in its stream header (0 for unknown), Ogg Vorbis in its
    // last page; a WAV file's length is taken from its size, an MPEG one is estimated.
    bool exact_length() const override {
        return (type() == SF_FORMAT_FLAC || type() == SF_FORMAT_OGG) && claimed_frames().value_or(0) > 0;
    }

    quillon::Expected<std::size_t, std::string> read(float* out, std::size_t frames) override {
        const sf_count_t got = sf_readf_float(handle_, out, static_cast<sf_count_t>(frames));
        if (got <= 0) {
            if (sf_error(handle_) != SF_ERR_NO_ERROR) return quillon::unexpected(std::string(sf_strerror(handle_)));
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

    MemoryFile file_;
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
