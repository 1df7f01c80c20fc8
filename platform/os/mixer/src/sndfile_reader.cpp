// libsndfile reading WAV (RIFF and RF64), AIFF, AU, Wave64, FLAC, Ogg Vorbis and Ogg Opus
// from memory.

#include "ogg_pages.hpp"
#include "sndfile_memory.hpp"
#include "sound_reader.hpp"
#include "stated_length.hpp"

#include <fmt/format.h>

#include <cstring>

namespace quillon_mixer::detail {

namespace {

// The container of a libsndfile major format whose header states its length; none for the
// formats that state it in their own way (FLAC, Ogg) or not at all.
std::optional<Container> container_of(int type) {
    switch (type) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return Container::Riff;
        case SF_FORMAT_RF64: return Container::Rf64;
        case SF_FORMAT_AIFF: return Container::Aiff;
        case SF_FORMAT_AU: return Container::Au;
        case SF_FORMAT_W64: return Container::Wave64;
        default: return std::nullopt;
    }
}

// The formats read: those above, FLAC, Ogg, and MPEG audio that libsndfile was given.
bool format_read(int type) {
    return container_of(type) || type == SF_FORMAT_FLAC || type == SF_FORMAT_OGG || type == SF_FORMAT_MPEG;
}

// libsndfile's name of a major format ("VOC (Creative Labs)").
std::string format_name(int type) {
    SF_FORMAT_INFO info{};
    info.format = type;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
        return fmt::format("0x{:06X}", type);
    }
    return info.name;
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
        // Another container libsndfile opens would play short without a word when cut: its
        // length is not checked.
        if (!format_read(type())) {
            return quillon::unexpected(
                fmt::format("the {} format is not read: use WAV, AIFF, AU, Wave64, FLAC, Ogg Vorbis, Ogg Opus or MP3",
                            format_name(type())));
        }
        // libsndfile takes a container's length from what is there; its header states one.
        if (const auto container = container_of(type())) {
            auto stated = stated_length(file_.bytes, *container);
            if (!stated) return quillon::unexpected(std::move(stated).error());
            const std::uint32_t frame_bytes = sample_bytes(info_.format & SF_FORMAT_SUBMASK) * channels();
            if (stated->frames) {
                stated_frames_ = stated->frames;
            } else if (stated->data_bytes && frame_bytes != 0) {
                stated_frames_ = *stated->data_bytes / frame_bytes;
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
        if (stated_frames_) return stated_frames_;
        if (info_.frames < 0 || info_.frames == SF_COUNT_MAX) return std::nullopt;
        return static_cast<std::uint64_t>(info_.frames);
    }
    // FLAC states its sample count in its stream header (0 for unknown), Ogg in its last
    // page, the other containers in their headers.
    bool exact_length() const override {
        if (stated_frames_) return true;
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
    std::optional<std::uint64_t> stated_frames_;
    SF_INFO info_{};
    SNDFILE* handle_ = nullptr;
};

quillon::Expected<std::unique_ptr<SndfileReader>, std::string> open_one(std::span<const std::uint8_t> bytes) {
    auto reader = std::make_unique<SndfileReader>(bytes);
    if (auto opened = reader->open(); !opened) return quillon::unexpected(std::move(opened).error());
    return reader;
}

// The most links of a chained Ogg file played.
constexpr std::size_t MAX_OGG_LINKS = 1024;

// The links of a chained Ogg file played one after the other, as one sound: each checked
// once at the start (its form and length), then opened when it is reached, so that one
// decoder is open at a time.
class ChainedOggReader final : public SoundReader {
public:
    static quillon::Expected<std::unique_ptr<SoundReader>, std::string> open(
        std::vector<std::span<const std::uint8_t>> links) {
        if (links.size() > MAX_OGG_LINKS) {
            return quillon::unexpected(
                fmt::format("the chained Ogg file has {} links; at most {} are played", links.size(), MAX_OGG_LINKS));
        }
        auto chained = std::unique_ptr<ChainedOggReader>(new ChainedOggReader(std::move(links)));
        std::optional<std::uint64_t> total = 0;
        bool exact = true;
        for (std::size_t i = 0; i < chained->links_.size(); ++i) {
            auto link = open_one(chained->links_[i]);
            if (!link)
                return quillon::unexpected(fmt::format("link {} of the chained Ogg file: {}", i + 1, link.error()));
            if (i == 0) {
                chained->rate_ = (*link)->sample_rate();
                chained->channels_ = (*link)->channels();
                chained->order_ = (*link)->channel_order();
            } else if ((*link)->sample_rate() != chained->rate_ || (*link)->channels() != chained->channels_ ||
                       (*link)->channel_order() != chained->order_) {
                return quillon::unexpected(fmt::format(
                    "link {} of the chained Ogg file has {} channels at {} Hz, where the first has {} at {} Hz", i + 1,
                    (*link)->channels(), (*link)->sample_rate(), chained->channels_, chained->rate_));
            }
            const auto frames = (*link)->claimed_frames();
            total = total && frames ? std::optional<std::uint64_t>(*total + *frames) : std::nullopt;
            exact = exact && (*link)->exact_length();
            if (i == 0) chained->current_reader_ = std::move(link).value();
        }
        chained->claimed_ = total;
        chained->exact_ = exact && total;
        return std::unique_ptr<SoundReader>(std::move(chained));
    }

    std::uint32_t sample_rate() const override { return rate_; }
    std::uint32_t channels() const override { return channels_; }
    ChannelOrder channel_order() const override { return order_; }
    std::optional<std::uint64_t> claimed_frames() const override { return claimed_; }
    bool exact_length() const override { return exact_; }

    // Fills `out` across the links' ends, so that only the last link's end is a short read.
    quillon::Expected<std::size_t, std::string> read(float* out, std::size_t frames) override {
        std::size_t done = 0;
        while (done < frames && current_reader_ != nullptr) {
            auto got = current_reader_->read(out + done * channels_, frames - done);
            if (!got) return got;
            done += *got;
            if (*got > 0) continue;
            // This link has ended: the next one goes on.
            current_reader_.reset();
            if (++current_ == links_.size()) break;
            auto next = open_one(links_[current_]);
            if (!next) {
                return quillon::unexpected(
                    fmt::format("link {} of the chained Ogg file: {}", current_ + 1, next.error()));
            }
            current_reader_ = std::move(next).value();
        }
        return done;
    }

    quillon::Expected<void, std::string> rewind() override {
        const bool on_first = current_ == 0 && current_reader_ != nullptr;
        current_ = 0;
        if (!on_first) {
            auto first = open_one(links_[0]);
            if (!first) return quillon::unexpected(std::move(first).error());
            current_reader_ = std::move(first).value();
            return {};
        }
        return current_reader_->rewind();
    }

private:
    explicit ChainedOggReader(std::vector<std::span<const std::uint8_t>> links) : links_(std::move(links)) {}

    std::vector<std::span<const std::uint8_t>> links_;
    std::size_t current_ = 0;
    std::unique_ptr<SndfileReader> current_reader_;
    std::uint32_t rate_ = 0;
    std::uint32_t channels_ = 0;
    ChannelOrder order_ = ChannelOrder::Vorbis;
    std::optional<std::uint64_t> claimed_;
    bool exact_ = false;
};

}  // namespace

quillon::Expected<std::unique_ptr<SoundReader>, std::string> open_sndfile(std::span<const std::uint8_t> bytes) {
    if (is_ogg(bytes)) {
        if (ogg_carries_flac(bytes)) {
            return quillon::unexpected(std::string("FLAC in Ogg is not supported: convert it to a .flac file"));
        }
        if (auto links = ogg_links(bytes); links.size() > 1) return ChainedOggReader::open(std::move(links));
    }
    auto reader = open_one(bytes);
    if (!reader) return quillon::unexpected(std::move(reader).error());
    return std::unique_ptr<SoundReader>(std::move(reader).value());
}

}  // namespace quillon_mixer::detail
