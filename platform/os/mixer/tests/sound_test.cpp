/*
 * Plays sounds on an offline engine and compares the rendered frames with the state and position
 * the handles report. Sound time advances with the frames rendered, not with the clock, so fades,
 * pauses and ends can be expected to the block. Handle calls show their effect once a block has
 * been rendered, which is why a test renders after a call before it looks. The two streaming tests
 * also sleep, because their samples are decoded on another thread.
 */
#include "quillon_mixer/sound.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quillon_mixer {
namespace {

using test::RATE;

using test::offline;

// Blocks of 128 frames rendered until `sound` stopped, or `limit`.
std::size_t blocks_until_stopped(Engine& engine, const SoundHandle& sound, std::size_t limit = 100'000) {
    // The state is read after each block, so the result counts the block in which the sound
    // stopped. `limit + 1` means it was still not stopped after `limit` blocks.
    std::vector<Frame> block(128);
    for (std::size_t n = 1; n <= limit; ++n) {
        engine.process_block(block);
        if (sound.state() == PlaybackState::Stopped) return n;
    }
    return limit + 1;
}

TEST(Sound, StopsAfterItsLengthInBlocks) {
    // At rate 2.0 the 48,000 frames last 24,000 output frames, or 187.5 blocks, and the half block
    // counts as a whole one: 188. The source rate alone changes nothing, since the sound holds
    // `source_rate` frames and so lasts one second either way.
    struct Case {
        double rate;
        std::uint32_t source_rate;
        std::size_t blocks;
    };
    // A one-second sound: 48,000 frames are 375 blocks of 128; faster plays end sooner.
    const Case cases[] = {{1.0, RATE, 375}, {2.0, RATE, 188}, {0.5, RATE, 750}, {1.0, 24'000, 375}, {1.0, 96'000, 375}};
    for (const Case& c : cases) {
        Engine engine = offline();
        auto frames = test::constant(c.source_rate, 0.25f);
        auto sound = engine.main_track().play(
            {.sound = test::decoded(std::move(frames), c.source_rate), .settings = {.playback_rate = c.rate}});
        ASSERT_TRUE(sound.has_value());
        EXPECT_EQ(sound->state(), PlaybackState::Playing);
        EXPECT_EQ(blocks_until_stopped(engine, *sound), c.blocks) << c.rate << " " << c.source_rate;
    }
}

TEST(Sound, PlaysAtItsLevelAndPanning) {
    struct Case {
        float volume_db;
        float panning;
        double left_db, right_db;  // relative to the sound's own level
    };
    // Panning lowers the side it turns away from to 1 − |panning| and leaves the other at full
    // level: 0.5 halves the left (−6.02 dB), −0.75 leaves a quarter on the right (−12.04 dB).
    // Centred sounds keep both sides at full level.
    const Case cases[] = {{0.0f, 0.0f, 0.0, 0.0},
                          {-6.0f, 0.0f, -6.0, -6.0},
                          {-20.0f, 0.0f, -20.0, -20.0},
                          {0.0f, 0.5f, -6.0206, 0.0},
                          {0.0f, -0.75f, 0.0, -12.0412}};
    const std::vector<Frame> tone = test::sine(440.0, 0.5);
    const double level = test::rms_db(tone);
    for (const Case& c : cases) {
        Engine engine = offline();
        auto sound = engine.main_track().play(
            {.sound = test::decoded(tone), .settings = {.volume_db = c.volume_db, .panning = c.panning}});
        ASSERT_TRUE(sound.has_value());
        // 100 blocks are 12,800 frames, well inside the 24,000 of the tone, so no silence after
        // its end lowers the measured level.
        std::vector<Frame> out = test::render(engine, 100);
        std::vector<Frame> right(out.size());
        // The left level is measured on `out` itself, so the right channel is copied to both sides
        // for the same helper to measure it.
        for (std::size_t i = 0; i < out.size(); ++i) right[i] = {out[i].right, out[i].right};
        EXPECT_NEAR(test::rms_db(out) - level, c.left_db, 0.01) << c.volume_db << " " << c.panning;
        EXPECT_NEAR(test::rms_db(right) - level, c.right_db, 0.01) << c.volume_db << " " << c.panning;
    }
    // At the silence level nothing is heard.
    Engine engine = offline();
    auto quiet = engine.main_track().play({.sound = test::decoded(tone), .settings = {.volume_db = SILENCE_DB}});
    EXPECT_EQ(test::peak(test::render(engine, 10)), 0.0f);
}

TEST(Sound, ResamplesLinearly) {
    // A ramp at 24 kHz played at 48 kHz: every second output frame lies halfway.
    std::vector<Frame> ramp(100);
    // Output frame i falls on source position i / 2, hence 0.005 · i: frame 3 reads position 1.5,
    // between 0.01 and 0.02, and gives 0.015. The block reaches position 63.5, within the 100
    // frames.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = {0.01f * i, 0.01f * i};
    Engine engine = offline();
    auto sound = engine.main_track().play({.sound = test::decoded(ramp, 24'000)});
    const std::vector<Frame> out = test::render(engine, 1);
    for (std::size_t i = 0; i < 128; ++i) ASSERT_NEAR(out[i].left, 0.005f * i, 1e-6f) << i;
}

TEST(Sound, FadesInFromSilence) {
    Engine engine = offline();
    auto sound = engine.main_track().play(
        {.sound = test::decoded(test::constant(RATE, 0.5f)), .settings = {.fade_in = Tween{.duration = 0.1}}});
    const std::vector<Frame> out = test::render(engine, 75);  // 0.2 s
    EXPECT_EQ(out[0].left, 0.0f);
    // Halfway through, the level is halfway in decibels: −30 dB of 0.5.
    EXPECT_NEAR(out[2400].left, 0.5f * amplitude_from_db(-30.0f), 1e-4f);
    // Frame 4,900 lies 100 frames past the end of the 4,800-frame fade, where the full level must
    // be back.
    EXPECT_FLOAT_EQ(out[RATE / 10 + 100].left, 0.5f);
}

TEST(Sound, StopFadesOutThenStops) {
    Engine engine = offline();
    // Two seconds long, so that the fade and not the end of the samples stops the sound.
    auto sound = engine.main_track().play({.sound = test::decoded(test::constant(RATE * 2, 0.5f))});
    test::render(engine, 10);
    sound->stop(Tween{.duration = 0.1});
    // This is the first block of the fade, so the count below starts at the second and comes to 37
    // instead of 38.
    test::render(engine, 1);
    EXPECT_EQ(sound->state(), PlaybackState::Stopping);
    const double at_stop = sound->position();
    // 0.1 s are 37.5 blocks: stopping through block 37, stopped in block 38.
    EXPECT_EQ(blocks_until_stopped(engine, *sound), 37u);
    // The position halts where the fade ends, in the middle of the last block: 4,800 − 128 = 4,672
    // frames on. Running to the end of that block would make it 4,736, outside the tolerance of
    // two frames.
    EXPECT_NEAR(sound->position() - at_stop, (4800.0 - 128.0) / RATE, 2.0 / RATE);
    const double stopped_at = sound->position();
    EXPECT_EQ(test::peak(test::render(engine, 4)), 0.0f);
    EXPECT_EQ(sound->position(), stopped_at);

    // A stop without a fade silences the sound at the next block.
    auto other = engine.main_track().play({.sound = test::decoded(test::constant(RATE, 0.5f))});
    test::render(engine, 2);
    other->stop({});
    EXPECT_EQ(test::peak(test::render(engine, 1)), 0.0f);
    EXPECT_EQ(other->state(), PlaybackState::Stopped);
}

TEST(Sound, PausesAndResumesWhereItWas) {
    Engine engine = offline();
    auto sound = engine.main_track().play({.sound = test::decoded(test::constant(RATE * 2, 0.5f))});
    test::render(engine, 10);
    sound->pause({});
    // A pause with an empty tween is complete after one block; from then on the position must stay
    // exactly where it is.
    test::render(engine, 1);
    EXPECT_EQ(sound->state(), PlaybackState::Paused);
    const double paused_at = sound->position();
    EXPECT_EQ(test::peak(test::render(engine, 20)), 0.0f);
    EXPECT_EQ(sound->position(), paused_at);

    // A resume with a start delay waits, then fades back in.
    sound->resume(Tween{.start_delay = 0.01, .duration = 0.01});
    test::render(engine, 1);
    EXPECT_EQ(sound->state(), PlaybackState::WaitingToResume);
    test::render(engine, 4);
    EXPECT_EQ(sound->state(), PlaybackState::Resuming);
    test::render(engine, 4);
    EXPECT_EQ(sound->state(), PlaybackState::Playing);
    EXPECT_GT(sound->position(), paused_at);
    EXPECT_FLOAT_EQ(test::render(engine, 1)[64].left, 0.5f);
}

TEST(Sound, LoopsUntilStopped) {
    Engine engine = offline();
    auto sound = engine.main_track().play(
        {.sound = test::decoded(test::constant(RATE / 10, 0.5f)), .settings = {.looping = true}});
    const std::vector<Frame> out = test::render(engine, 375);  // ten times its length
    EXPECT_EQ(sound->state(), PlaybackState::Playing);
    EXPECT_FLOAT_EQ(out.back().left, 0.5f);
    // The position of a looping static sound starts again with each pass, so it stays below the
    // 0.1 s length although a full second was rendered.
    EXPECT_LT(sound->position(), 0.1);
    sound->stop({});
    test::render(engine, 1);
    EXPECT_EQ(sound->state(), PlaybackState::Stopped);
}

TEST(Sound, SettersMoveVolumeRateAndPanning) {
    Engine engine = offline();
    auto sound = engine.main_track().play({.sound = test::decoded(test::constant(RATE * 4, 0.5f))});
    sound->set_volume(-6.0206f, {});
    sound->set_panning(1.0f, {});
    // This block takes in both setters; the next one is measured. −6.0206 dB halves 0.5 to 0.25,
    // and panning fully right silences the left side.
    test::render(engine, 1);
    const std::vector<Frame> out = test::render(engine, 1);
    EXPECT_EQ(out[10].left, 0.0f);
    EXPECT_NEAR(out[10].right, 0.25f, 1e-4f);

    const double before = sound->position();
    sound->set_playback_rate(2.0, {});
    sound->set_playback_rate(-1.0, {});  // ignored
    // One second of output at rate 2.0 moves the position by two seconds of sound. The tolerance
    // of 1e-9 leaves no room for a glide to the new rate, nor for the negative rate to have had
    // any effect.
    test::render(engine, 375);
    EXPECT_NEAR(sound->position() - before, 2.0, 1e-9);
}

TEST(Sound, DroppingTheHandleLetsItPlayOn) {
    Engine engine = offline();
    { auto sound = engine.main_track().play({.sound = test::decoded(test::constant(RATE, 0.5f))}); }
    // The handle was gone before the first block, so the engine alone keeps the sound alive.
    EXPECT_FLOAT_EQ(test::render(engine, 10).back().left, 0.5f);
}

TEST(Sound, StreamsTheSamplesOfItsFile) {
    const std::vector<Frame> tone = test::sine(440.0, 0.2);
    const SharedBytes file = test::file_of(tone, SoundFileFormat::Flac);
    Engine engine = offline();
    auto decoder = Decoder::open(file);
    ASSERT_TRUE(decoder.has_value());
    auto sound = engine.main_track().play(StreamingSoundData{std::move(*decoder), {}});
    ASSERT_TRUE(sound.has_value());
    // Offline rendering outruns real time; give the streaming thread time to decode ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The file holds 9,600 frames, or 75 blocks; the five extra blocks let the stream reach its
    // end and report `Stopped`.
    const std::vector<Frame> out = test::render(engine, 80);
    // The decoder was moved into the sound, so the reference is decoded from the file's bytes
    // again. Comparing with that instead of `tone` leaves out any rounding done by the encoding
    // and allows exact equality.
    const DecodedSound whole = decode_sound(file).value();
    for (std::size_t i = 0; i < whole.frames.size(); ++i) ASSERT_EQ(out[i].left, whole.frames[i].left) << i;
    EXPECT_EQ(sound->state(), PlaybackState::Stopped);
    EXPECT_NEAR(sound->position(), 0.2, 1e-9);
}

TEST(Sound, LoopingStreamsGoOn) {
    const SharedBytes file = test::file_of(test::constant(RATE / 20, 0.5f), SoundFileFormat::Wav);
    Engine engine = offline();
    auto sound = engine.main_track().play(StreamingSoundData{Decoder::open(file).value(), {.looping = true}});
    ASSERT_TRUE(sound.has_value());
    std::vector<Frame> block(128);
    // 0.5 s of looping, rendered at about real speed so that the stream keeps up.
    for (int i = 0; i < 188; ++i) {
        engine.process_block(block);
        // Slightly less than the 2,667 µs that a block of 128 frames lasts.
        std::this_thread::sleep_for(std::chrono::microseconds(2600));
    }
    EXPECT_EQ(sound->state(), PlaybackState::Playing);
    // One pass is only 0.05 s long, so a position above 0.3 shows that a looping stream counts on
    // across passes, unlike the static sound above. The margin below 0.5 s leaves room for blocks
    // the stream was late for.
    EXPECT_GT(sound->position(), 0.3);
}

TEST(Sound, PlayErrorTexts) {
    EXPECT_EQ(to_string(PlayError::SoundLimitReached),
              "Could not play a sound because the maximum number of sounds has been reached.");
    EXPECT_EQ(to_string(PlayError::IntoSoundError), "An error occurred when initializing the sound.");
    EXPECT_EQ(to_string(PlayError::TrackRemoved), "The track has been removed.");
}

}  // namespace
}  // namespace quillon_mixer
