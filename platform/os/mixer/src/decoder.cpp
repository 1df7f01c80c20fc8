/*
 * Turns sound files held in memory into stereo frames. `Decoder::open` picks an MPEG or a
 * libsndfile reader by looking at the bytes and checks the channel count and rate; `read` then
 * pulls interleaved samples through a scratch buffer and keeps two channels of each frame.
 * `decode_sound` and `check_sound` both run a decoder to its end through `read_through`, the first
 * keeping the frames, the second only counting them. Failures come back as text, while oddities
 * that do not stop playback are gathered as warnings.
 */
#include "quillon_mixer/decoder.hpp"

#include "sound_reader.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_mixer {

namespace {

// Frames decoded per library call.
constexpr std::size_t CHUNK_FRAMES = 1024;

}  // namespace

namespace detail {

std::string not_a_sound_file(std::string_view text) {
    return fmt::format(
        "not a sound file of a known format (WAV, RF64, AIFF, AU, Wave64, FLAC, Ogg Vorbis, Ogg Opus, MP3): {}", text);
}

std::string damaged_data(std::string_view text) {
    return fmt::format("the sound data is damaged or cut short: {}", text);
}

// Chooses which two channels of a frame are heard; the others are dropped, not mixed in. Mono
// names channel 0 twice, so both sides get it. Six channels give {0, 2} in Vorbis order and {0, 1}
// otherwise.
FrontChannels front_channels(ChannelOrder order, std::uint32_t channels) {
    if (channels <= 1) return {0, 0};
    // Vorbis puts the centre between the fronts in every layout with one: 3 (L C R) and
    // 5 to 8 (L C R, surrounds, LFE); 4 is quadraphonic (FL FR RL RR).
    if (order == ChannelOrder::Vorbis && channels != 2 && channels != 4) return {0, 2};
    return {0, 1};
}

}  // namespace detail

// The reader works on a view into `bytes`, so the bytes must live at least as long; declared
// first, they are destroyed after it.
struct Decoder::State {
    SharedBytes bytes;
    std::unique_ptr<detail::SoundReader> reader;
    std::vector<float> scratch;
    detail::FrontChannels front;
    // Frames delivered since the first frame, to tell a file that ends before its stated
    // length.
    std::uint64_t position = 0;
    std::vector<std::string> warnings;
    bool longer_told = false;
};

Decoder::Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where `State` is complete, as destroying the `unique_ptr` needs its full
// definition.
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

quillon::Expected<Decoder, std::string> Decoder::open(SharedBytes bytes, const DecodeLimits& limits) {
    if (bytes == nullptr) return quillon::unexpected(std::string("no sound bytes"));
    if (bytes->empty()) return quillon::unexpected(std::string("the file is empty"));
    auto state = std::make_unique<State>();
    state->bytes = std::move(bytes);
    const std::span<const std::uint8_t> file(state->bytes->data(), state->bytes->size());
    auto reader = detail::is_mpeg_audio(file) ? detail::open_mpeg(file) : detail::open_sndfile(file);
    if (!reader) return quillon::unexpected(std::move(reader).error());
    state->reader = std::move(reader).value();
    const std::uint32_t channels = state->reader->channels();
    const std::uint32_t rate = state->reader->sample_rate();
    // Checked before the scratch buffer is sized, so a header claiming a huge channel count cannot
    // cause a huge allocation.
    if (channels < 1 || channels > limits.max_channels) {
        return quillon::unexpected(
            fmt::format("sound has {} channels; at most {} are supported", channels, limits.max_channels));
    }
    if (rate < 1 || rate > limits.max_sample_rate) {
        return quillon::unexpected(
            fmt::format("sound has a sample rate of {} Hz; it must be within 1..={} Hz", rate, limits.max_sample_rate));
    }
    // Holds interleaved samples of all channels: 1024 frames of 6 channels take 6144 floats.
    state->scratch.resize(CHUNK_FRAMES * channels);
    state->front = detail::front_channels(state->reader->channel_order(), channels);
    return Decoder(std::move(state));
}

std::uint32_t Decoder::sample_rate() const { return state_->reader->sample_rate(); }

std::uint32_t Decoder::channels() const { return state_->reader->channels(); }

std::optional<std::uint64_t> Decoder::claimed_frames() const { return state_->reader->claimed_frames(); }

// Fills `out` chunk by chunk until it is full or the reader runs dry. For a non-empty `out`, 0
// means the end. On an error the frames already written to `out` are not counted for the caller.
quillon::Expected<std::size_t, std::string> Decoder::read(std::span<Frame> out) {
    State& s = *state_;
    const std::size_t channels = s.reader->channels();
    const detail::FrontChannels front = s.front;
    std::size_t done = 0;
    bool ended = false;
    while (done < out.size()) {
        const std::size_t want = std::min(CHUNK_FRAMES, out.size() - done);
        auto got = s.reader->read(s.scratch.data(), want);
        if (!got) return quillon::unexpected(std::move(got).error());
        const float* sample = s.scratch.data();
        for (std::size_t i = 0; i < *got; ++i, sample += channels) {
            out[done++] = Frame{sample[front.left], sample[front.right]};
        }
        s.position += *got;
        // A reader that delivers less than asked has reached its end.
        if (*got < want) {
            ended = true;
            break;
        }
    }
    // The frames that are there come first; the next call reports the early end.
    if (ended && done == 0 && s.reader->exact_length()) {
        // With 48000 frames stated and 40000 present, the call that gets the last frames succeeds
        // and the next one, getting none, fails. Reading the claim without a check relies on a
        // reader with an exact length having one.
        const std::uint64_t stated = *s.reader->claimed_frames();
        if (s.position < stated) {
            return quillon::unexpected(
                fmt::format("sound ends after {} of the {} frames its header states: the file is cut short or damaged",
                            s.position, stated));
        }
        // Extra frames are only worth a warning, given once even when the sound is rewound and
        // read to its end again.
        if (s.position > stated && !s.longer_told) {
            s.longer_told = true;
            s.warnings.push_back(
                fmt::format("sound goes on for {} frames past the {} its header states; all {} are played",
                            s.position - stated, stated, s.position));
        }
    }
    return done;
}

const std::vector<std::string>& Decoder::warnings() const { return state_->warnings; }

// The position goes back to 0 only when the reader did rewind, since the length check compares it
// with the stated length. Warnings stay.
quillon::Expected<void, std::string> Decoder::rewind() {
    if (auto rewound = state_->reader->rewind(); !rewound) return rewound;
    state_->position = 0;
    return {};
}

namespace {

// Reads `decoder` to its end in pieces of the same size for every caller, so that a damaged
// file fails in the same place with the same text whether it is kept or only checked.
// `keep` receives each piece; past `max_frames` frames the file is refused.
template <typename Keep>
quillon::Expected<std::uint64_t, std::string> read_through(Decoder& decoder, std::uint64_t max_frames,
                                                           std::vector<Frame>& piece, Keep&& keep) {
    std::uint64_t total = 0;
    for (;;) {
        // Tested after each piece, so a sound of exactly `max_frames` passes. With a limit of
        // 10000 and pieces of 4096, `keep` has received 12288 frames when the sound is refused;
        // the excess stays below one piece.
        if (total > max_frames) return quillon::unexpected(fmt::format("sound is longer than {} frames", max_frames));
        auto got = decoder.read(piece);
        if (!got) return quillon::unexpected(std::move(got).error());
        if (*got == 0) break;
        keep(std::span<const Frame>(piece).first(*got));
        total += *got;
    }
    if (total > max_frames) return quillon::unexpected(fmt::format("sound is longer than {} frames", max_frames));
    return total;
}

}  // namespace

quillon::Expected<DecodedSound, std::string> decode_sound(SharedBytes bytes, const DecodeLimits& limits) {
    // Taken before `bytes` is moved into the decoder.
    const std::size_t byte_count = bytes != nullptr ? bytes->size() : 0;
    auto decoder = Decoder::open(std::move(bytes), limits);
    if (!decoder) return quillon::unexpected(std::move(decoder).error());
    DecodedSound sound;
    sound.sample_rate = decoder->sample_rate();
    // The header's length is a hint only: a damaged file may claim anything.
    const std::uint64_t hint = std::min<std::uint64_t>(
        {decoder->claimed_frames().value_or(0), limits.max_frames, static_cast<std::uint64_t>(byte_count)});
    // Bounded by the file's size in bytes too: a 1000-byte file claiming billions of frames
    // reserves at most 1000. Compressed sounds may well hold more frames than bytes, and then the
    // vector grows as usual.
    sound.frames.reserve(static_cast<std::size_t>(hint));
    std::vector<Frame> piece(CHUNK_FRAMES * 4);
    auto total = read_through(*decoder, limits.max_frames, piece, [&](std::span<const Frame> frames) {
        sound.frames.insert(sound.frames.end(), frames.begin(), frames.end());
    });
    if (!total) return quillon::unexpected(std::move(total).error());
    sound.frames.shrink_to_fit();
    // Copied only after reading, because the warning about extra frames arises at the end.
    sound.warnings = decoder->warnings();
    return sound;
}

quillon::Expected<SoundCheck, std::string> check_sound(SharedBytes bytes, const DecodeLimits& limits) {
    auto decoder = Decoder::open(std::move(bytes), limits);
    if (!decoder) return quillon::unexpected(std::move(decoder).error());
    std::vector<Frame> piece(CHUNK_FRAMES * 4);
    // The largest possible limit switches the length check off. Memory stays at one piece, however
    // long the sound is.
    auto total = read_through(*decoder, UINT64_MAX, piece, [](std::span<const Frame>) {});
    if (!total) return quillon::unexpected(std::move(total).error());
    return SoundCheck{*total, decoder->warnings()};
}

}  // namespace quillon_mixer
