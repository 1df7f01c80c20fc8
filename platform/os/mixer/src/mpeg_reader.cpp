// libmpg123 reading MPEG audio (layers I to III) from memory. It is used directly rather
// than through libsndfile so that its own messages, which it can only print on standard
// error (it has no hook to hand them to a program), can be silenced: its failures reach
// the program as error values, and what its warnings are about (a stream longer or
// shorter than its header states) is found by the decoder, which reports it.

#include "sound_reader.hpp"

#include <fmt/format.h>
#include <mpg123.h>

#include <sys/types.h>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace quillon_mixer::detail {

namespace {

struct MemoryStream {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

mpg123_ssize_t read_stream(void* user, void* destination, size_t count) {
    auto& stream = *static_cast<MemoryStream*>(user);
    const std::size_t n = std::min(count, stream.bytes.size() - std::min(stream.position, stream.bytes.size()));
    if (n > 0) std::memcpy(destination, stream.bytes.data() + stream.position, n);
    stream.position += n;
    return static_cast<mpg123_ssize_t>(n);
}

off_t seek_stream(void* user, off_t offset, int whence) {
    auto& stream = *static_cast<MemoryStream*>(user);
    off_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<off_t>(stream.position);
    if (whence == SEEK_END) base = static_cast<off_t>(stream.bytes.size());
    if (offset < -base) return -1;
    stream.position = static_cast<std::size_t>(base + offset);
    return static_cast<off_t>(stream.position);
}

std::optional<std::size_t> id3v2_size(std::span<const std::uint8_t> bytes);
bool frame_sync(std::span<const std::uint8_t> bytes);
bool states_frame_count(std::span<const std::uint8_t> bytes);

class MpegReader final : public SoundReader {
public:
    explicit MpegReader(std::span<const std::uint8_t> bytes) { stream_.bytes = bytes; }
    MpegReader(const MpegReader&) = delete;
    MpegReader& operator=(const MpegReader&) = delete;
    ~MpegReader() override {
        if (handle_ != nullptr) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    quillon::Expected<void, std::string> open() {
        static std::once_flag initialised;
        std::call_once(initialised, [] { mpg123_init(); });
        int error = MPG123_OK;
        handle_ = mpg123_new(nullptr, &error);
        if (handle_ == nullptr) return quillon::unexpected(std::string(mpg123_plain_strerror(error)));
        // Frames past the end a header states are decoded, not dropped: the decoder tells
        // of the difference. A change of format still ends the stream (below).
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        // 32-bit float samples at the file's own rate and channel count.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i) {
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        }
        if (mpg123_replace_reader_handle(handle_, read_stream, seek_stream, nullptr) != MPG123_OK ||
            mpg123_open_handle(handle_, &stream_) != MPG123_OK) {
            return quillon::unexpected(damaged_data(mpg123_strerror(handle_)));
        }
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate_, &channels_, &encoding) != MPG123_OK) {
            return quillon::unexpected(fmt::format(
                "no MPEG audio frame can be read: the file is cut short or damaged: {}", mpg123_strerror(handle_)));
        }
        if (encoding != MPG123_ENC_FLOAT_32) return quillon::unexpected(std::string("MPEG audio without float output"));
        // No further format: a stream that changes it ends there.
        mpg123_format_none(handle_);
        mpg123_format(handle_, rate_, channels_, encoding);
        const off_t length = mpg123_length(handle_);
        if (length >= 0) claimed_ = static_cast<std::uint64_t>(length);
        // Without a frame count in the first frame, libmpg123 estimates the length.
        stated_ = claimed_.has_value() && states_frame_count(stream_.bytes);
        return {};
    }

    std::uint32_t sample_rate() const override { return static_cast<std::uint32_t>(rate_); }
    std::uint32_t channels() const override { return static_cast<std::uint32_t>(channels_); }
    ChannelOrder channel_order() const override { return ChannelOrder::Wave; }
    std::optional<std::uint64_t> claimed_frames() const override { return claimed_; }
    bool exact_length() const override { return stated_; }

    quillon::Expected<std::size_t, std::string> read(float* out, std::size_t frames) override {
        const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(channels_);
        std::size_t done = 0;
        while (done < frames) {
            std::size_t bytes = 0;
            const int status = mpg123_read(handle_, reinterpret_cast<unsigned char*>(out) + done * frame_bytes,
                                           (frames - done) * frame_bytes, &bytes);
            done += bytes / frame_bytes;
            if (status == MPG123_DONE || status == MPG123_NEW_FORMAT) break;
            if (status != MPG123_OK) return failure();
            if (bytes == 0) break;
        }
        return done;
    }

    quillon::Expected<void, std::string> rewind() override {
        if (mpg123_seek(handle_, 0, SEEK_SET) < 0) return failure();
        return {};
    }

private:
    quillon::Unexpected<std::string> failure() const {
        return quillon::unexpected(damaged_data(mpg123_strerror(handle_)));
    }

    MemoryStream stream_;
    mpg123_handle* handle_ = nullptr;
    long rate_ = 0;
    int channels_ = 0;
    std::optional<std::uint64_t> claimed_;
    bool stated_ = false;
};

// The size of an ID3v2 tag: its 10-byte header and the body whose length it gives in four
// seven-bit bytes (and a 10-byte footer when flagged).
std::optional<std::size_t> id3v2_size(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "ID3", 3) != 0) return std::nullopt;
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) size = (size << 7) | (bytes[i] & 0x7Fu);
    const bool footer = (bytes[5] & 0x10u) != 0;
    return 10 + size + (footer ? 10 : 0);
}

bool frame_sync(std::span<const std::uint8_t> bytes) {
    // Eleven set bits, then a version other than "reserved" and a layer other than
    // "reserved".
    return bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0u) == 0xE0u && (bytes[1] & 0x18u) != 0x08u &&
           (bytes[1] & 0x06u) != 0;
}

std::uint32_t read_be32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// Whether the first layer III frame (after an ID3v2 tag) is a Xing, Info or VBRI header
// that states the stream's frame count. Xing and Info stand after the side information,
// whose size follows from the MPEG version and the channel mode; VBRI 32 bytes in.
bool states_frame_count(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> frame = bytes.subspan(std::min(id3v2_size(bytes).value_or(0), bytes.size()));
    if (!frame_sync(frame) || frame.size() < 4 || ((frame[1] >> 1) & 3u) != 1u) return false;
    const bool mpeg1 = ((frame[1] >> 3) & 3u) == 3u;
    const bool mono = ((frame[3] >> 6) & 3u) == 3u;
    const std::size_t xing = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (frame.size() >= xing + 8 &&
        (std::memcmp(frame.data() + xing, "Xing", 4) == 0 || std::memcmp(frame.data() + xing, "Info", 4) == 0)) {
        return (read_be32(frame.data() + xing + 4) & 1u) != 0;  // the frame-count flag
    }
    constexpr std::size_t VBRI = 4 + 32;
    return frame.size() >= VBRI + 18 && std::memcmp(frame.data() + VBRI, "VBRI", 4) == 0 &&
           read_be32(frame.data() + VBRI + 14) != 0;
}

}  // namespace

bool is_mpeg_audio(std::span<const std::uint8_t> bytes) {
    if (frame_sync(bytes)) return true;
    const auto tag = id3v2_size(bytes);
    if (!tag) return false;
    // Other formats may stand behind a tag too (libsndfile reads them).
    const std::span<const std::uint8_t> rest = bytes.subspan(std::min(*tag, bytes.size()));
    for (const char* magic : {"RIFF", "RIFX", "RF64", "fLaC", "OggS", "FORM"}) {
        if (rest.size() >= 4 && std::memcmp(rest.data(), magic, 4) == 0) return false;
    }
    return true;
}

quillon::Expected<std::unique_ptr<SoundReader>, std::string> open_mpeg(std::span<const std::uint8_t> bytes) {
    auto reader = std::make_unique<MpegReader>(bytes);
    if (auto opened = reader->open(); !opened) return quillon::unexpected(std::move(opened).error());
    return std::unique_ptr<SoundReader>(std::move(reader));
}

}  // namespace quillon_mixer::detail
