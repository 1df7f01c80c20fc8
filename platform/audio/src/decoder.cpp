/*
 * Decodes a sound held in memory to stereo float frames through libsndfile. Decoder::open checks
 * the header against the limits, read then converts block by block through a scratch buffer, and
 * rewind goes back to the first frame; decode_sound drives a Decoder to its end and collects the
 * whole sound. Failures come back as text in the Expected.
 */
#include "quillon_mixer/decoder.hpp"

#include "sndfile_memory.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_mixer {

namespace {

// Frames decoded per library call.
constexpr std::size_t CHUNK_FRAMES = 1024;

}  // namespace

// libsndfile keeps the address of file for its callbacks, so State lives on the heap and stays put
// when a Decoder is moved.
struct Decoder::State {
    // Shared ownership keeps the data alive that file.bytes only points into.
    SharedBytes bytes;
    detail::MemoryFile file;
    SF_INFO info{};
    SNDFILE* handle = nullptr;
    std::vector<float> scratch;

    ~State() {
        if (handle != nullptr) sf_close(handle);
    }
};

Decoder::Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The defaults stand here because unique_ptr needs the complete State to destroy it.
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

quillon::Expected<Decoder, std::string> Decoder::open(SharedBytes bytes, const DecodeLimits& limits) {
    if (bytes == nullptr) return quillon::unexpected(std::string("no sound bytes"));
    auto state = std::make_unique<State>();
    state->bytes = std::move(bytes);
    state->file.bytes = std::span<const std::uint8_t>(state->bytes->data(), state->bytes->size());
    state->handle = sf_open_virtual(&detail::memory_io(), SFM_READ, &state->info, &state->file);
    // There is no handle to ask, so sf_strerror(nullptr) gives the reason for the failed open.
    if (state->handle == nullptr) return quillon::unexpected(std::string(sf_strerror(nullptr)));
    const SF_INFO& info = state->info;
    // Testing for less than 1 first keeps a negative count from turning into a huge unsigned one.
    if (info.channels < 1 || static_cast<std::uint32_t>(info.channels) > limits.max_channels) {
        return quillon::unexpected(
            fmt::format("sound has {} channels; at most {} are supported", info.channels, limits.max_channels));
    }
    if (info.samplerate < 1 || static_cast<std::uint32_t>(info.samplerate) > limits.max_sample_rate) {
        return quillon::unexpected(fmt::format("sound has a sample rate of {} Hz; it must be within 1..={} Hz",
                                               info.samplerate, limits.max_sample_rate));
    }
    state->scratch.resize(CHUNK_FRAMES * static_cast<std::size_t>(info.channels));
    return Decoder(std::move(state));
}

std::uint32_t Decoder::sample_rate() const { return static_cast<std::uint32_t>(state_->info.samplerate); }

std::uint32_t Decoder::channels() const { return static_cast<std::uint32_t>(state_->info.channels); }

std::optional<std::uint64_t> Decoder::claimed_frames() const {
    if (state_->info.frames < 0 || state_->info.frames == SF_COUNT_MAX) return std::nullopt;
    return static_cast<std::uint64_t>(state_->info.frames);
}

quillon::Expected<std::size_t, std::string> Decoder::read(std::span<Frame> out) {
    State& s = *state_;
    const auto channels = static_cast<std::size_t>(s.info.channels);
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t want = std::min(CHUNK_FRAMES, out.size() - done);
        const sf_count_t got = sf_readf_float(s.handle, s.scratch.data(), static_cast<sf_count_t>(want));
        // Zero means the end or a failure, and only sf_error tells them apart.
        if (got <= 0) {
            if (sf_error(s.handle) != SF_ERR_NO_ERROR) return quillon::unexpected(std::string(sf_strerror(s.handle)));
            break;
        }
        const float* sample = s.scratch.data();
        for (sf_count_t i = 0; i < got; ++i, sample += channels) {
            // Mono goes to both sides; of more than two channels the first two are kept.
            out[done++] = channels == 1 ? Frame{sample[0], sample[0]} : Frame{sample[0], sample[1]};
        }
        if (static_cast<std::size_t>(got) < want) break;
    }
    return done;
}

quillon::Expected<void, std::string> Decoder::rewind() {
    if (sf_seek(state_->handle, 0, SEEK_SET) < 0) return quillon::unexpected(std::string(sf_strerror(state_->handle)));
    return {};
}

quillon::Expected<DecodedSound, std::string> decode_sound(SharedBytes bytes, const DecodeLimits& limits) {
    // Taken before bytes is moved away below.
    const std::size_t byte_count = bytes != nullptr ? bytes->size() : 0;
    auto decoder = Decoder::open(std::move(bytes), limits);
    if (!decoder) return quillon::unexpected(std::move(decoder).error());
    DecodedSound sound;
    sound.sample_rate = decoder->sample_rate();
    // The header's length is a hint only: a damaged file may claim anything.
    const std::uint64_t hint = std::min<std::uint64_t>(
        {decoder->claimed_frames().value_or(0), limits.max_frames, static_cast<std::uint64_t>(byte_count)});
    // The smallest of the three values wins: a 2,000-byte file that claims a billion frames
    // reserves at most 2,000.
    sound.frames.reserve(static_cast<std::size_t>(hint));
    for (;;) {
        const std::size_t start = sound.frames.size();
        if (start > limits.max_frames) {
            return quillon::unexpected(fmt::format("sound is longer than {} frames", limits.max_frames));
        }
        // Asks for up to one frame beyond the limit, so that a sound of exactly max_frames passes
        // and a longer one is noticed. With a limit of 10000 the requests are 4096, 4096 and 1809;
        // if all are filled, start is 10001 and the check above rejects the sound.
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_FRAMES * 4, limits.max_frames + 1 - start));
        sound.frames.resize(start + room);
        auto got = decoder->read(std::span<Frame>(sound.frames).subspan(start));
        if (!got) return quillon::unexpected(std::move(got).error());
        sound.frames.resize(start + *got);
        if (*got == 0) break;
    }
    if (sound.frames.size() > limits.max_frames) {
        return quillon::unexpected(fmt::format("sound is longer than {} frames", limits.max_frames));
    }
    sound.frames.shrink_to_fit();
    return sound;
}

}  // namespace quillon_mixer
