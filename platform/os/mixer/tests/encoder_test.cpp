/*
 * Encodes generated frames and checks the result by its leading bytes, by its size, or by decoding
 * it again and comparing samples. Encoding yields either bytes or an error, so the tests assert
 * success before they look inside.
 */
#include "quillon_mixer/encoder.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

namespace quillon_mixer {
namespace {

TEST(Encoder, FormatNames) {
    EXPECT_EQ(to_string(SoundFileFormat::Wav), "Wav");
    EXPECT_EQ(to_string(SoundFileFormat::Flac), "Flac");
    EXPECT_EQ(to_string(SoundFileFormat::OggVorbis), "OggVorbis");
    EXPECT_EQ(to_string(SoundFileFormat::Mp3), "Mp3");
}

TEST(Encoder, WritesFilesOfTheirFormat) {
    const std::vector<Frame> tone = test::sine(440.0, 0.2);
    const std::pair<SoundFileFormat, std::string_view> magic[] = {
        {SoundFileFormat::Wav, "RIFF"}, {SoundFileFormat::Flac, "fLaC"}, {SoundFileFormat::OggVorbis, "OggS"}};
    for (const auto& [format, start] : magic) {
        auto bytes = encode_sound(tone, test::RATE, format);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        // Guards the four-byte view below, which would read past the end of a shorter result.
        ASSERT_GE(bytes->size(), 4u);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes->data()), 4), start);
    }
    // MP3 has no single four-byte signature, since a file may start with a tag or directly with an
    // audio frame, so its size is checked instead.
    auto mp3 = encode_sound(tone, test::RATE, SoundFileFormat::Mp3);
    ASSERT_TRUE(mp3.has_value()) << mp3.error();
    EXPECT_GT(mp3->size(), 1000u);
}

TEST(Encoder, ClipsAndWritesTheChannelsAsked) {
    const std::vector<Frame> loud = test::constant(4800, 2.0f);
    auto stereo = decode_sound(test::file_of(loud, SoundFileFormat::Wav));
    ASSERT_TRUE(stereo.has_value());
    EXPECT_NEAR(stereo->frames[100].left, 1.0f, 1e-4f);

    // The channels differ so that the downmix can be told apart: an average would give −0.125,
    // while the expected 0.25 is the left channel. Reading the mono file then puts that value on
    // both sides.
    std::vector<Frame> split(4800, Frame{0.25f, -0.5f});
    auto mono = Decoder::open(test::file_of(split, SoundFileFormat::Flac, test::RATE, ChannelLayout::Mono));
    ASSERT_TRUE(mono.has_value());
    EXPECT_EQ(mono->channels(), 1u);
    std::vector<Frame> frames(10);
    ASSERT_EQ(mono->read(frames).value(), 10u);
    EXPECT_NEAR(frames[5].left, 0.25f, 1e-4f);
    EXPECT_NEAR(frames[5].right, 0.25f, 1e-4f);
}

TEST(Encoder, RefusesSettingsNoFormatTakes) {
    const std::vector<Frame> tone = test::sine(440.0, 0.01);
    EXPECT_FALSE(encode_sound(tone, 0, SoundFileFormat::Wav).has_value());
}

}  // namespace
}  // namespace quillon_mixer
