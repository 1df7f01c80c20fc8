/*
 * Encodes known tones, decodes them and compares length, level, channels and error texts; the
 * other files are damaged or patched at known header offsets first. Files are held in memory and
 * go either through decode_sound, which returns the whole sound, or through a Decoder, which is
 * read in pieces and rewound. Many tests also hold check_sound to the same frame count, warnings
 * or error as decode_sound. Expected texts are compared word for word where the mixer writes all
 * of them, and by their beginning where a library's text follows.
 */
#include "quillon_mixer/decoder.hpp"

#include "fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>

// libsndfile 1.2.0 leaks the Vorbis stream header (one `vorbis_info`, about 6 KB) of every
// malformed Ogg Vorbis file it refuses; the damaged-file test meets that on purpose. Writing
// a multi-channel Ogg Vorbis file, libvorbisenc leaks one block of its setup (about 3 KB)
// inside libsndfile's encoder; the channel-order test writes such files.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by its name, hence the C linkage. Each line is a pattern, and
    // a leak is ignored when a function in its allocation stack matches, so other leaks still fail
    // the run.
    return "leak:vorbis_info_init\nleak:vorbis_encode_setup_init\n";
}

namespace quillon_mixer {
namespace {

using test::RATE;

struct FormatCase {
    SoundFileFormat format;
    // How far the decoded length may be from the written one (lossy codecs pad), in frames.
    std::size_t length_slack;
    // How far the level may drift, in dB.
    double level_slack;
};

// The lossless formats and Ogg Vorbis must give the exact length back. MP3 may be off by 2,400
// frames, which is 0.05 s at 48 kHz, the same tolerance the duration check uses.
const FormatCase FORMATS[] = {
    {SoundFileFormat::Wav, 0, 0.01},
    {SoundFileFormat::Flac, 0, 0.01},
    {SoundFileFormat::OggVorbis, 0, 0.2},
    {SoundFileFormat::Mp3, 2400, 0.3},
};

TEST(Decoder, DecodesASineInEveryFormat) {
    const std::vector<Frame> tone = test::sine(440.0, 1.0);
    const double level = test::rms_db(tone);
    for (const FormatCase& c : FORMATS) {
        SCOPED_TRACE(std::string(to_string(c.format)));
        auto sound = decode_sound(test::file_of(tone, c.format));
        ASSERT_TRUE(sound.has_value()) << sound.error();
        EXPECT_EQ(sound->sample_rate, RATE);
        EXPECT_LE(sound->frames.size(), tone.size() + c.length_slack);
        // The slack is added to the decoded length instead of being taken from the tone's, as the
        // sizes are unsigned and a difference below zero would wrap.
        EXPECT_GE(sound->frames.size() + c.length_slack, tone.size());
        // Lossy codecs change the single samples, so the level stands in for the content here;
        // LosslessFormatsGiveTheSamplesBack compares sample by sample.
        EXPECT_NEAR(test::rms_db(sound->frames), level, c.level_slack);
        EXPECT_NEAR(sound->duration(), 1.0, 0.05);
        // The file is encoded a second time here, so this also relies on the encoder giving the
        // same length for the same tone.
        EXPECT_EQ(check_sound(test::file_of(tone, c.format)).value().frames, sound->frames.size());
        EXPECT_TRUE(sound->warnings.empty());
    }
}

TEST(Decoder, LosslessFormatsGiveTheSamplesBack) {
    const std::vector<Frame> tone = test::sine(1000.0, 0.1);
    for (const SoundFileFormat format : {SoundFileFormat::Wav, SoundFileFormat::Flac}) {
        auto sound = decode_sound(test::file_of(tone, format));
        ASSERT_TRUE(sound.has_value());
        ASSERT_EQ(sound->frames.size(), tone.size());
        for (std::size_t i = 0; i < tone.size(); ++i) {
            // Allows one step of a 16-bit sample for rounding on the way through the file. The
            // index is printed, so a failure shows where the sound first differs.
            ASSERT_NEAR(sound->frames[i].left, tone[i].left, 1.0 / 32768.0) << i;
        }
    }
}

TEST(Decoder, MonoPlaysOnBothChannels) {
    const std::vector<Frame> tone = test::sine(220.0, 0.1);
    auto decoder = Decoder::open(test::file_of(tone, SoundFileFormat::Wav, RATE, ChannelLayout::Mono));
    ASSERT_TRUE(decoder.has_value());
    // The file's own channel count is reported, though read always gives stereo frames.
    EXPECT_EQ(decoder->channels(), 1u);
    std::vector<Frame> frames(tone.size());
    ASSERT_EQ(decoder->read(frames).value(), tone.size());
    // Exact equality is right here, because both sides come from the same sample of the file.
    for (const Frame& f : frames) ASSERT_EQ(f.left, f.right);
}

// The power of `frequency` in one channel of `frames` (Goertzel), for telling which of the
// file's channels a decoded channel carries.
double tone_power(std::span<const Frame> frames, bool right, double frequency) {
    // Radians the tone advances per frame. It is based on RATE, so `frames` must be sampled at
    // that rate.
    const double w = 2.0 * std::numbers::pi * frequency / RATE;
    double s1 = 0.0;
    double s2 = 0.0;
    for (const Frame& f : frames) {
        // The recurrence resonates at `frequency`: a tone there makes s1 and s2 grow with each
        // frame, while other tones stay small.
        const double s0 = (right ? f.right : f.left) + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The result is not scaled by the number of frames, so it only serves to compare frequencies
    // over the same span.
    return s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
}

TEST(Decoder, FilesOfMoreChannelsPlayTheirFrontsByTheFormatsChannelOrder) {
    // Each channel of the file carries a tone of its own; the decoded left and right must
    // carry the tones of the format's front left and front right.
    const auto frequency = [](std::uint32_t channel) { return 400.0 + 300.0 * channel; };
    // `left` and `right` are the indices of the file's channels expected on each side. For
    // 3-channel Vorbis they are 0 and 2, so the right side must carry 400 + 300 * 2 = 1,000 Hz;
    // for WAV it is channel 1, at 700 Hz.
    struct Case {
        SoundFileFormat format;
        std::uint32_t channels;
        std::uint32_t left;
        std::uint32_t right;
    };
    const Case cases[] = {
        // Vorbis and Opus: L C R; FL FR RL RR; FL C FR RL RR (LFE); FL C FR SL SR RC LFE; FL C FR SL SR RL RR LFE.
        {SoundFileFormat::OggVorbis, 3, 0, 2},
        {SoundFileFormat::OggVorbis, 4, 0, 1},
        {SoundFileFormat::OggVorbis, 5, 0, 2},
        {SoundFileFormat::OggVorbis, 6, 0, 2},
        {SoundFileFormat::OggVorbis, 7, 0, 2},
        {SoundFileFormat::OggVorbis, 8, 0, 2},
        {SoundFileFormat::OggOpus, 3, 0, 2},
        {SoundFileFormat::OggOpus, 4, 0, 1},
        {SoundFileFormat::OggOpus, 6, 0, 2},
        {SoundFileFormat::OggOpus, 8, 0, 2},
        // WAV and FLAC: FL FR C LFE ...
        {SoundFileFormat::Wav, 3, 0, 1},
        {SoundFileFormat::Wav, 6, 0, 1},
        {SoundFileFormat::Flac, 6, 0, 1},
        {SoundFileFormat::Flac, 8, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} with {} channels", to_string(c.format), c.channels));
        const std::size_t frames = RATE / 4;
        // Samples are interleaved: sample i * channels + channel belongs to frame i. With 6
        // channels, channel 2 of frame 10 is at index 62.
        std::vector<float> samples(frames * c.channels);
        for (std::size_t i = 0; i < frames; ++i) {
            for (std::uint32_t channel = 0; channel < c.channels; ++channel) {
                samples[i * c.channels + channel] =
                    0.2f * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency(channel) * i / RATE));
            }
        }
        auto file = encode_samples(samples, c.channels, RATE, c.format);
        ASSERT_TRUE(file.has_value()) << file.error();
        auto sound = decode_sound(std::make_shared<const quillon::Bytes>(std::move(*file)));
        ASSERT_TRUE(sound.has_value()) << sound.error();
        for (const bool right : {false, true}) {
            // Finds the channel whose tone is strongest on this side. Comparing the powers with
            // each other needs no threshold, so the losses of the Vorbis and Opus codecs do not
            // matter.
            std::uint32_t loudest = 0;
            for (std::uint32_t channel = 1; channel < c.channels; ++channel) {
                if (tone_power(sound->frames, right, frequency(channel)) >
                    tone_power(sound->frames, right, frequency(loudest))) {
                    loudest = channel;
                }
            }
            EXPECT_EQ(loudest, right ? c.right : c.left) << (right ? "right" : "left");
        }
    }
}

TEST(Decoder, ReadsInPiecesAndRewinds) {
    const std::vector<Frame> tone = test::sine(330.0, 0.25);
    // FLAC and MP3 go through different libraries.
    for (const SoundFileFormat format : {SoundFileFormat::Flac, SoundFileFormat::Mp3}) {
        SCOPED_TRACE(std::string(to_string(format)));
        const SharedBytes file = test::file_of(tone, format);
        // The whole decode is the reference for the reads in pieces below.
        const DecodedSound whole = decode_sound(file).value();
        auto decoder = Decoder::open(file);
        ASSERT_TRUE(decoder.has_value());
        EXPECT_EQ(decoder->claimed_frames(), whole.frames.size());
        std::vector<Frame> pieces;
        // A quarter of a second is 12,000 frames, so reading takes many calls, and the joins
        // between them are tested too.
        std::vector<Frame> piece(1000);
        for (;;) {
            const std::size_t n = decoder->read(piece).value();
            // A read of zero frames is the regular end of the sound, not an error.
            if (n == 0) break;
            pieces.insert(pieces.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
        }
        // The comparison is exact even for MP3: the size of the reads must not change a single
        // sample.
        EXPECT_EQ(pieces, whole.frames);
        // Rewinding is tried after the end was reached, the state in which a looping stream calls
        // it.
        ASSERT_TRUE(decoder->rewind().has_value());
        ASSERT_EQ(decoder->read(piece).value(), piece.size());
        // Frames left over from before the rewind, or a decoder that restarts a little late, would
        // show up here as a shift.
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.frames.begin()));
    }
}

TEST(Decoder, RefusesWhatIsNotASoundFile) {
    const auto bytes = [](std::string_view text) {
        return std::make_shared<const quillon::Bytes>(text.begin(), text.end());
    };
    // The last entry is a null pointer, which must give an error like the others and not be
    // dereferenced.
    for (const SharedBytes& file : {bytes(""), bytes("not a sound at all, just some text"), SharedBytes{}}) {
        auto sound = decode_sound(file);
        ASSERT_FALSE(sound.has_value());
        EXPECT_FALSE(sound.error().empty());
    }
}

TEST(Decoder, LimitsBoundWhatAFileMayAsk) {
    const std::vector<Frame> tone = test::sine(440.0, 0.1);
    struct Case {
        SharedBytes file;
        DecodeLimits limits;
        std::string message;
    };
    // Each file breaks just the one limit its case sets: the tone has 4,800 frames against 1,000,
    // 2 channels against 1, and a rate of 96,000 Hz against 48,000.
    const Case cases[] = {
        {test::file_of(tone, SoundFileFormat::Wav), {.max_frames = 1000}, "sound is longer than 1000 frames"},
        {test::file_of(tone, SoundFileFormat::Flac),
         {.max_channels = 1},
         "sound has 2 channels; at most 1 are supported"},
        {test::file_of(tone, SoundFileFormat::Wav, 96'000),
         {.max_sample_rate = 48'000},
         "sound has a sample rate of 96000 Hz; it must be within 1..=48000 Hz"},
    };
    for (const Case& c : cases) {
        auto sound = decode_sound(c.file, c.limits);
        ASSERT_FALSE(sound.has_value()) << c.message;
        EXPECT_EQ(sound.error(), c.message);
    }
    // Exactly at the frame limit is still accepted.
    EXPECT_TRUE(decode_sound(test::file_of(tone, SoundFileFormat::Wav), {.max_frames = tone.size()}).has_value());
}

TEST(Decoder, DamagedFilesFailOrDecodeWhatIsThereWithoutCrashing) {
    const std::vector<Frame> tone = test::sine(440.0, 0.5);
    for (const FormatCase& c : FORMATS) {
        SCOPED_TRACE(std::string(to_string(c.format)));
        const SharedBytes file = test::file_of(tone, c.format);
        // Cut in half, and with the second half overwritten by noise.
        auto cut = std::make_shared<quillon::Bytes>(file->begin(), file->begin() + file->size() / 2);
        auto noisy = std::make_shared<quillon::Bytes>(*file);
        // A fixed start value makes the noise the same in every run, so a failure can be repeated.
        // The top byte of the state is used because the low bits of such a generator repeat after
        // a short period.
        std::uint32_t state = 12345;
        for (std::size_t i = noisy->size() / 2; i < noisy->size(); ++i) {
            state = state * 1664525u + 1013904223u;
            (*noisy)[i] = static_cast<std::uint8_t>(state >> 24);
        }
        for (const auto& damaged : {cut, noisy}) {
            auto sound = decode_sound(damaged);
            // Both outcomes are accepted, as it depends on the format and the damage whether an
            // error is noticed. What is ruled out is a crash, or more frames than the sound ever
            // had.
            if (sound) {
                EXPECT_LE(sound->frames.size(), tone.size() + c.length_slack);
            }
        }
    }
}

// Everything written to standard error while `run` runs.
std::string standard_error_of(const std::function<void()>& run) {
    // Text still buffered from before must reach the real standard error, not the capture.
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    // The redirection works on the file descriptor, so it also catches what C libraries print by
    // themselves. The duplicate is kept to put the old target back.
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    run();
    // Flushed while the descriptor still points at the capture; later, the text would go to the
    // real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    // Writing through the descriptor left the shared file position at the end, so reading has to
    // go back to the start first.
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

// A copy of `file` cut to its first `kept` fraction of bytes.
SharedBytes cut(const SharedBytes& file, double kept) {
    // The byte count is rounded down. `kept` must lie within 0 and 1, or the end would fall
    // outside the file.
    return std::make_shared<const quillon::Bytes>(
        file->begin(), file->begin() + static_cast<std::ptrdiff_t>(static_cast<double>(file->size()) * kept));
}

TEST(Decoder, FilesCutShortFailWholeAndCheckedAlike) {
    const std::vector<Frame> tone = test::sine(440.0, 2.0);
    struct Case {
        SoundFileFormat format;
        double kept;
        // How the error begins.
        std::string error;
    };
    const std::string stated = "sound ends after ";
    // FLAC, Ogg Vorbis and Ogg Opus notice a cut by the stream itself, whereas WAV and MP3 are
    // told by comparing the frames found with a stated length. The cut to 0.999 shows that a small
    // loss is enough.
    const Case cases[] = {
        {SoundFileFormat::Flac, 0.95, "the sound data is damaged or cut short: "},
        {SoundFileFormat::Flac, 0.5, "the sound data is damaged or cut short: "},
        {SoundFileFormat::OggVorbis, 0.5, "the Ogg stream's length cannot be read: the file is cut short or damaged"},
        {SoundFileFormat::OggVorbis, 0.95, "the Ogg stream's length cannot be read: the file is cut short or damaged"},
        {SoundFileFormat::OggOpus, 0.5, "the file is damaged or cut short: "},
        // The data chunk's size, and the Xing header's frame count, state the length.
        {SoundFileFormat::Wav, 0.5, stated},
        {SoundFileFormat::Wav, 0.999, stated},
        {SoundFileFormat::Mp3, 0.5, stated},
        {SoundFileFormat::Mp3, 0.95, stated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} cut to {}", to_string(c.format), c.kept));
        const SharedBytes file = cut(test::file_of(tone, c.format), c.kept);
        // An Expected must hold something before the lambda assigns it; "not run" would appear in
        // the failure text if the assignment never happened.
        quillon::Expected<DecodedSound, std::string> whole = quillon::unexpected(std::string("not run"));
        quillon::Expected<SoundCheck, std::string> checked = quillon::unexpected(std::string("not run"));
        // The MPEG library says nothing on standard error.
        const std::string printed = standard_error_of([&] {
            whole = decode_sound(file);
            checked = check_sound(file);
        });
        // A library that prints its own diagnostics would clutter the program's output; the
        // returned error has to be the only report.
        EXPECT_EQ(printed, "");
        ASSERT_FALSE(whole.has_value()) << whole->frames.size() << " frames";
        EXPECT_TRUE(whole.error().starts_with(c.error)) << whole.error();
        if (c.error == stated) {
            // Both lengths, the stated one the whole tone's (give or take the encoder's padding).
            const std::string end = " frames its header states: the file is cut short or damaged";
            EXPECT_TRUE(whole.error().ends_with(end)) << whole.error();
            // Two seconds at 48,000 Hz are 96,000 frames, which WAV states exactly. An MP3 header
            // counts the encoder's padding too, so only the first digit is fixed: even 2,400
            // frames more make 98,400.
            EXPECT_NE(whole.error().find(c.format == SoundFileFormat::Wav ? " of the 96000" : " of the 9"),
                      std::string::npos)
                << whole.error();
        }
        ASSERT_FALSE(checked.has_value()) << checked->frames << " frames";
        EXPECT_EQ(checked.error(), whole.error());
    }
}

TEST(Decoder, AFlacFileEndingBeforeItsStatedLengthIsCutShort) {
    const std::vector<Frame> tone = test::sine(440.0, 0.1);
    auto file = std::make_shared<quillon::Bytes>(*test::file_of(tone, SoundFileFormat::Flac));
    // The stream header's sample count (36 bits from the low half of byte 21) doubled: every
    // frame is there, the stated end is not.
    ASSERT_EQ(std::memcmp(file->data(), "fLaC", 4), 0);
    // The high half of byte 21 belongs to the sample size, so it is masked off here and kept when
    // the count is written back.
    std::uint64_t total = (*file)[21] & 0x0Fu;
    for (std::size_t i = 22; i < 26; ++i) total = total << 8 | (*file)[i];
    // Proves that the right bits were found before they are changed: a tenth of a second is 4,800
    // frames.
    ASSERT_EQ(total, tone.size());
    total *= 2;
    (*file)[21] = static_cast<std::uint8_t>(((*file)[21] & 0xF0u) | (total >> 32));
    // The count is big-endian, so its lowest byte goes to byte 25 and the next ones before it.
    // 9,600 is 0x2580, which puts 80 in byte 25 and 25 in byte 24.
    for (std::size_t i = 0; i < 4; ++i) (*file)[25 - i] = static_cast<std::uint8_t>(total >> (8 * i));
    const std::string error =
        "sound ends after 4800 of the 9600 frames its header states: the file is cut short or "
        "damaged";
    EXPECT_EQ(decode_sound(file).error(), error);
    EXPECT_EQ(check_sound(file).error(), error);
    // Played, the frames that are there come first, then the error.
    auto decoder = Decoder::open(file);
    ASSERT_TRUE(decoder.has_value()) << decoder.error();
    // The 100 spare frames let a single read run into the end of the data, so the short read
    // itself is tested.
    std::vector<Frame> piece(tone.size() + 100);
    EXPECT_EQ(decoder->read(std::span<Frame>()), std::size_t{0}) << "asking for nothing is no end";
    EXPECT_EQ(decoder->read(piece), tone.size());
    // The error is held back until the frames before it have been handed out; only the next read
    // reports it.
    EXPECT_EQ(decoder->read(piece).error(), error);
}

// The offset of `tag` in `file`, which must hold it.
std::size_t offset_of(const quillon::Bytes& file, std::string_view tag) {
    // The first match counts, so `tag` must not occur earlier in the file by chance.
    const auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
    EXPECT_NE(at, file.end()) << tag;
    return static_cast<std::size_t>(at - file.begin());
}

TEST(Decoder, WavAndMp3WithoutAStatedLengthCutShortDecodeWhatIsThere) {
    const std::vector<Frame> tone = test::sine(440.0, 1.0);
    // A WAV file written to a pipe: the data chunk's size is a placeholder.
    auto wav = std::make_shared<quillon::Bytes>(*cut(test::file_of(tone, SoundFileFormat::Wav), 0.5));
    const std::uint32_t placeholder = 0xFFFFFFFFu;
    // The size follows the 4-byte tag. All its bytes are 0xFF, so the byte order of the machine
    // makes no difference.
    std::memcpy(wav->data() + offset_of(*wav, "data") + 4, &placeholder, 4);
    // An MP3 file whose first frame is no Xing header: its length is only estimated.
    auto mp3 = std::make_shared<quillon::Bytes>(*cut(test::file_of(tone, SoundFileFormat::Mp3), 0.5));
    // The replacement has the same length, so the rest of the frame stays where it was and only
    // the tag is no longer recognised.
    std::memcpy(mp3->data() + offset_of(*mp3, "Xing"), "Nope", 4);
    for (const SharedBytes& file : {SharedBytes(wav), SharedBytes(mp3)}) {
        auto sound = decode_sound(file);
        ASSERT_TRUE(sound.has_value()) << sound.error();
        // Half of the 48,000 frames should be there. The bounds of 16,000 and 32,000 leave room
        // for headers and MP3 padding, yet still rule out an empty or a full-length result.
        EXPECT_GT(sound->frames.size(), tone.size() / 3);
        EXPECT_LT(sound->frames.size(), tone.size() * 2 / 3);
        EXPECT_EQ(check_sound(file).value().frames, sound->frames.size());
    }
}

TEST(Decoder, AFileLongerThanItsHeaderStatesPlaysWholeWithAWarning) {
    const std::vector<Frame> tone = test::sine(440.0, 1.0);
    // The Xing header's frame count (after its four flag bytes) halved.
    auto mp3 = std::make_shared<quillon::Bytes>(*test::file_of(tone, SoundFileFormat::Mp3));
    // Four bytes of tag and four of flags come before the count, hence the offset of 8.
    const std::size_t count_at = offset_of(*mp3, "Xing") + 8;
    std::uint32_t frames = 0;
    for (std::size_t i = 0; i < 4; ++i) frames = frames << 8 | (*mp3)[count_at + i];
    // The count is in MPEG frames of 1,152 samples, so one second needs at least 42 of them.
    // Halved, the header states far less sound than the file holds.
    frames /= 2;
    for (std::size_t i = 0; i < 4; ++i) (*mp3)[count_at + i] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
    const DecodedSound whole = decode_sound(test::file_of(tone, SoundFileFormat::Mp3)).value();
    quillon::Expected<DecodedSound, std::string> sound = quillon::unexpected(std::string("not run"));
    const std::string printed = standard_error_of([&] { sound = decode_sound(mp3); });
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(sound.has_value()) << sound.error();
    // The result may be one MPEG frame shorter than the decode of the unchanged file, but it must
    // not stop at the halved length.
    EXPECT_GE(sound->frames.size() + 1152, whole.frames.size());
    ASSERT_EQ(sound->warnings.size(), 1u);
    EXPECT_TRUE(sound->warnings[0].starts_with("sound goes on for ")) << sound->warnings[0];
    // The number in the warning must be the number of frames actually returned.
    EXPECT_TRUE(sound->warnings[0].ends_with(fmt::format("; all {} are played", sound->frames.size())))
        << sound->warnings[0];
    EXPECT_EQ(check_sound(mp3).value().warnings, sound->warnings);
}

TEST(Decoder, ErrorsSayWhatIsWrongBeforeTheLibrarysText) {
    const auto bytes = [](std::string_view text) {
        return std::make_shared<const quillon::Bytes>(text.begin(), text.end());
    };
    const std::vector<Frame> tone = test::sine(440.0, 0.5);
    const SharedBytes mp3 = test::file_of(tone, SoundFileFormat::Mp3);
    const SharedBytes flac = test::file_of(tone, SoundFileFormat::Flac);
    const std::pair<SharedBytes, std::string> cases[] = {
        {bytes(""), "the file is empty"},
        {bytes("not a sound at all, just some text"),
         "not a sound file of a known format (WAV, RF64, AIFF, AU, Wave64, FLAC, Ogg Vorbis, Ogg Opus, MP3): "},
        {cut(mp3, 100.0 / static_cast<double>(mp3->size())),
         "no MPEG audio frame can be read: the file is cut short or damaged: "},
        {cut(flac, 0.3), "the sound data is damaged or cut short: "},
    };
    for (const auto& [file, error] : cases) {
        auto sound = decode_sound(file);
        ASSERT_FALSE(sound.has_value()) << error;
        EXPECT_TRUE(sound.error().starts_with(error)) << sound.error();
        // A message ending in a colon promises an explanation from the library, so something must
        // come after it. The empty file has none, as its message is complete.
        if (error.ends_with(": ")) {
            EXPECT_GT(sound.error().size(), error.size()) << "the library's text follows";
        }
    }
}

TEST(Decoder, AHeaderClaimingMoreThanTheFileHoldsDecodesWhatIsThere) {
    const std::vector<Frame> tone = test::sine(440.0, 0.1);
    auto file = std::make_shared<quillon::Bytes>(*test::file_of(tone, SoundFileFormat::Wav));
    // The RIFF and data chunk sizes claim about 4 GiB.
    const std::uint32_t huge = 0xFFFFFFF0u;
    // Bytes 4 to 7 of a RIFF file hold its overall size.
    std::memcpy(file->data() + 4, &huge, 4);
    // The chunks start at byte 12, after "RIFF", the size and "WAVE". The bound leaves room for a
    // tag and its size, so neither the comparison nor the copy runs past the end.
    for (std::size_t i = 12; i + 8 <= file->size(); ++i) {
        if (std::memcmp(file->data() + i, "data", 4) == 0) {
            std::memcpy(file->data() + i + 4, &huge, 4);
            break;
        }
    }
    auto sound = decode_sound(file);
    // Refusing the file is allowed too. If it is decoded, the claimed size must not add frames:
    // exactly the tone's 4,800 are expected.
    if (sound) {
        EXPECT_EQ(sound->frames.size(), tone.size());
    }
}

// Ogg files made one after the other.
SharedBytes chained(std::initializer_list<SharedBytes> links) {
    // An Ogg file may be a plain sequence of complete streams, so joining the bytes is all that is
    // needed to make a chain.
    auto out = std::make_shared<quillon::Bytes>();
    for (const SharedBytes& link : links) out->insert(out->end(), link->begin(), link->end());
    return out;
}

TEST(Decoder, EveryLinkOfAChainedOggFilePlays) {
    const std::vector<Frame> low = test::sine(440.0, 0.5);
    // Differs from the first tone in pitch, length and peak, so that a link that is missing,
    // repeated or out of order can be told.
    const std::vector<Frame> high = test::sine(880.0, 0.25, 0.25f);
    for (const SoundFileFormat format : {SoundFileFormat::OggVorbis, SoundFileFormat::OggOpus}) {
        SCOPED_TRACE(to_string(format));
        const SharedBytes first = test::file_of(low, format);
        const SharedBytes second = test::file_of(high, format);
        // The links are measured as decoded, not by the tones' lengths, so padding by a codec does
        // not upset the sum below.
        const std::size_t one = decode_sound(first).value().frames.size();
        const std::size_t two = decode_sound(second).value().frames.size();
        const SharedBytes file = chained({first, second, first});
        const auto sound = decode_sound(file);
        ASSERT_TRUE(sound) << sound.error();
        ASSERT_EQ(sound->frames.size(), 2 * one + two);
        EXPECT_TRUE(sound->warnings.empty());
        EXPECT_EQ(check_sound(file).value().frames, sound->frames.size());
        // The second link is the quieter tone, the third the first again.
        EXPECT_NEAR(test::peak(std::span(sound->frames).subspan(one + two / 4, two / 2)), 0.25f, 0.03f);
        EXPECT_NEAR(test::peak(std::span(sound->frames).subspan(one + two + one / 4, one / 2)), 0.5f, 0.03f);
        // Read in pieces across the links and rewound, it plays the same.
        auto decoder = Decoder::open(file);
        ASSERT_TRUE(decoder) << decoder.error();
        EXPECT_EQ(decoder->claimed_frames(), sound->frames.size());
        // Longer than the first link by 100 frames, so that a read has to go on into the second
        // one.
        std::vector<Frame> piece(one + 100);
        // For Vorbis the links have 24,000, 12,000 and 24,000 frames, so the reads give 24,100,
        // 24,100, 11,800 and then 0. Only the sum is compared, so the order in which the four
        // calls are evaluated does not matter.
        EXPECT_EQ(decoder->read(piece).value() + decoder->read(piece).value() + decoder->read(piece).value() +
                      decoder->read(piece).value(),
                  sound->frames.size());
        ASSERT_TRUE(decoder->rewind());
        ASSERT_EQ(decoder->read(piece).value(), piece.size());
        // The last frame of the piece is the hundredth of the second link, so it matches only if
        // the rewind went back to the first link and the join was crossed again.
        EXPECT_EQ(piece.back().left, sound->frames[piece.size() - 1].left);
    }
}

TEST(Decoder, AChainedOggFileOfUnequalLinksOrCutShortIsRefused) {
    const std::vector<Frame> tone = test::sine(440.0, 0.25);
    const SharedBytes stereo = test::file_of(tone, SoundFileFormat::OggVorbis);
    const SharedBytes slower = test::file_of(tone, SoundFileFormat::OggVorbis, 44'100);
    const SharedBytes whole = chained({stereo, stereo});
    // Only the end of the second link is lost. The first stays whole, so the error has to name
    // link 2, counting from 1.
    const SharedBytes cut_last = std::make_shared<const quillon::Bytes>(whole->begin(), whole->end() - 200);
    const std::pair<SharedBytes, std::string> cases[] = {
        {chained({stereo, slower}),
         "link 2 of the chained Ogg file has 2 channels at 44100 Hz, where the first has 2 at 48000 Hz"},
        {cut_last,
         "link 2 of the chained Ogg file: the Ogg stream's length cannot be read: the file is cut short or damaged"},
    };
    for (const auto& [file, error] : cases) {
        // One sound has one rate and channel count, so a link that differs is refused before any
        // of its frames are returned.
        EXPECT_EQ(decode_sound(file).error(), error);
        EXPECT_EQ(check_sound(file).error(), error);
    }
}

TEST(Decoder, FlacInOggIsRefusedByName) {
    // The first page of a FLAC-in-Ogg stream: a page that begins the stream, one segment, and
    // the mapping's header packet (0x7F "FLAC", version 1.0, one header packet, "fLaC").
    quillon::Bytes page = {'O', 'g', 'g', 'S', 0, 2};
    // Position, serial number, page number and checksum take 8 + 4 + 4 + 4 bytes, all left at
    // zero.
    page.insert(page.end(), 20, 0);
    page.push_back(1);
    // The single segment's length: 1 + 4 + 2 + 2 + 4 = 13 bytes of packet.
    page.push_back(13);
    // The literal is split because a hex escape takes in each hex digit that follows, and both F
    // and f are such digits. The length is given because the text holds zero bytes, at which a
    // plain string_view would stop.
    for (const char c : std::string_view("\x7F"
                                         "FLAC\x01\x00\x00\x01"
                                         "fLaC",
                                         13))
        page.push_back(static_cast<std::uint8_t>(c));
    const auto file = std::make_shared<const quillon::Bytes>(page);
    EXPECT_EQ(decode_sound(file).error(), "FLAC in Ogg is not supported: convert it to a .flac file");
}

}  // namespace
}  // namespace quillon_mixer
