/*
 * Checks the audio system's free functions for gain levels, fade lengths, error texts, start-up
 * and the advance of the silent output. The pure rules run over tables of cases. The start-up
 * tests choose a device through an environment variable and look at the output kind that
 * `create_audio_system` settles on, with a log sink capturing the warning. The silent output tests
 * feed `advance_silent_output` frame times and follow the frame debt it keeps in the system from
 * one call to the next.
 */
#include "quillon_audio/system.hpp"

#include "audio_fixture.hpp"

#include <quillon_base/log.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillon_audio::system {
namespace {

// The level is 20 * log10(gain) with a floor of -60 dB: a gain of 4 gives 12.0412. Zero, negative
// and NaN gains land on the floor too, and 0.0010001 sits just above it.
TEST(AudioSystem, LevelRule) {
    struct Case {
        float gain;
        float db;
        float tolerance;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f},
        {4.0f, 12.0412f, 1e-3f},
        {0.5f, -6.0206f, 1e-3f},
        {0.001f, -60.0f, 0.0f},
        {0.0f, -60.0f, 0.0f},
        {-3.0f, -60.0f, 0.0f},
        {0.0011f, -59.172f, 1e-3f},
        {0.0010001f, -59.9991f, 1e-3f},
        {std::numeric_limits<float>::quiet_NaN(), -60.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A tolerance of zero marks results that must be exact: unity gain and everything on the
        // floor.
        if (c.tolerance == 0.0f) {
            EXPECT_EQ(level_db(c.gain), c.db) << c.gain;
        } else {
            EXPECT_NEAR(level_db(c.gain), c.db, c.tolerance) << c.gain;
        }
    }
}

// Fades are held to 0 to 60 seconds: 120 becomes 60, and a negative or NaN length becomes 0.
TEST(AudioSystem, FadeRule) {
    const std::pair<float, double> cases[] = {{-1.0f, 0.0},  {0.0f, 0.0},    {0.3f, 0.3},
                                              {60.0f, 60.0}, {120.0f, 60.0}, {std::nanf(""), 0.0}};
    for (const auto& [seconds, duration] : cases) {
        const quillon_mixer::Tween tween = fade_tween(seconds);
        EXPECT_EQ(tween.start_delay, 0.0);
        // The tolerance absorbs the widening from float: 0.3f is about 1.2e-8 away from the double
        // 0.3.
        EXPECT_NEAR(tween.duration, duration, 1e-7) << seconds;
    }
}

TEST(AudioSystem, ErrorTexts) {
    const std::pair<AudioError, std::string> cases[] = {
        {AudioError(AudioError::UnknownBus{"core:click"}), "unknown audio bus 'core:click'"},
        {AudioError(AudioError::UnknownSound{"core:click"}), "unknown sound 'core:click'"},
        {AudioError(AudioError::Def{"core:click", "pitch must be within 0.25..=4"}),
         "audio def 'core:click': pitch must be within 0.25..=4"},
        {AudioError(AudioError::Engine{"cannot create the listener"}), "audio: cannot create the listener"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.to_string(), text);
        EXPECT_EQ(error.display(), text);
    }
    EXPECT_EQ(AudioError(AudioError::Def{"a:b", "m"}).debug(), R"(Def { def: "a:b", message: "m" })");
}

// Records warnings while in scope.
class Warnings : public quillon::log::Sink {
public:
    std::vector<std::string> lines;
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& r) override {
        // The record holds only views, so target and message are copied to outlive the call.
        if (r.level == quillon::log::Level::Warn)
            lines.push_back(std::string(r.target) + ": " + std::string(r.message));
    }
    void flush() override {}
};

// Sets `QUILLON_AUDIO_DEVICE` while in scope.
class DeviceVariable {
public:
    explicit DeviceVariable(const char* value) {
        // Copied into a string before `setenv`, which may invalidate the pointer that `getenv`
        // returned.
        if (const char* old = std::getenv(NAME)) saved_ = old;
        ::setenv(NAME, value, 1);
    }
    ~DeviceVariable() {
        if (saved_) {
            ::setenv(NAME, saved_->c_str(), 1);
        } else {
            ::unsetenv(NAME);
        }
    }

private:
    static constexpr const char* NAME = "QUILLON_AUDIO_DEVICE";
    // Empty when the variable was not set at all, in which case the destructor unsets it instead
    // of restoring a value.
    std::optional<std::string> saved_;
};

TEST(AudioSystem, WithoutADeviceItRunsSilentlyAndSaysWhy) {
    const DeviceVariable device("quillon-test-no-such-device");
    auto sink = std::make_shared<Warnings>();
    quillon::log::set_sink(sink);
    // The maximum level is `Off` by default, which would stop the warning before it reached the
    // sink.
    quillon::log::set_max_level(quillon::log::LevelFilter::Warn);
    auto system = create_audio_system();
    // The sink goes before the first assertion, since a failing ASSERT returns at once and would
    // leave it installed. The local pointer keeps the recorded lines readable.
    quillon::log::set_sink(nullptr);
    quillon::log::set_max_level(quillon::log::LevelFilter::Off);

    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(system->output.kind, AudioOutputKind::Silent);
    EXPECT_EQ(system->output.engine.backend(), quillon_mixer::BackendKind::Offline);
    EXPECT_EQ(system->output.engine.sample_rate(), 48'000u);
    ASSERT_EQ(sink->lines.size(), 1u);
    // `rfind` with position 0 tests for a prefix, so the reason after the last colon may vary.
    EXPECT_EQ(sink->lines[0].rfind("quillon_audio::system: No audio device, running silently: cannot open audio device "
                                   "'quillon-test-no-such-device': ",
                                   0),
              0u)
        << sink->lines[0];
    EXPECT_TRUE(system->voices.empty());
    EXPECT_TRUE(system->bus_tracks.empty());
    EXPECT_EQ(system->next_voice_id, 0u);
    EXPECT_EQ(system->silent_frame_debt, 0.0);
    EXPECT_EQ(system->master_volume, 1.0f);
}

TEST(AudioSystem, OnTheNullDeviceItPlaysToADevice) {
    const DeviceVariable device("null");
    auto system = create_audio_system();
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(system->output.kind, AudioOutputKind::Device);
    // The device advances itself: the silent advance does nothing.
    EXPECT_EQ(advance_silent_output(*system, 1, 0), 0u);
    EXPECT_EQ(system->silent_frame_debt, 0.0);
}

TEST(AudioSystem, TheSilentOutputFollowsTheFrameTime) {
    struct Step {
        std::uint64_t seconds;
        std::uint32_t nanos;
        std::uint32_t blocks;
        // Frames still owed after the step; it carries over into the next step of the same case.
        double debt;
    };
    struct Case {
        std::vector<Step> steps;
    };
    // At 48,000 frames a second, 375 blocks a second make 128 frames a block. A 60 Hz step owes
    // 800.000016 frames: 6 blocks run 768 and leave 32.000016. By the fourth step 896.000064 are
    // owed, enough for a seventh block.
    const Case cases[] = {
        {{{0, 1'000'000, 1, 48.0}}},         // 48 frames owed: the block run anyway is not charged
        {{{1, 0, 375, 0.0}}},                // one second: 375 blocks
        {{{20, 0, 4096, 0.0}}},              // 7500 owed, 4096 run, the rest dropped
        {{{0, 0, 1, 0.0}, {0, 0, 1, 0.0}}},  // no frame time: one block, no debt
        {{{0, 16'666'667, 6, 32.000016},     // a 60 Hz step: the debt grows by 32 frames
          {0, 16'666'667, 6, 64.000032},
          {0, 16'666'667, 6, 96.000048},
          {0, 16'666'667, 7, 0.000064}}},
    };
    for (const Case& c : cases) {
        AudioSystem system = test::offline_system();
        for (const Step& step : c.steps) {
            EXPECT_EQ(advance_silent_output(system, step.seconds, step.nanos), step.blocks) << step.nanos;
            EXPECT_NEAR(system.silent_frame_debt, step.debt, 1e-6) << step.nanos;
        }
    }
}

TEST(AudioSystem, SilentSoundsEndAfterTheirLengthInFrameTime) {
    AudioSystem system = test::offline_system();
    auto bus = system.output.engine.main_track().add_sub_track({});
    auto sound = bus->play({.sound = std::make_shared<const quillon_mixer::DecodedSound>(
                                quillon_mixer::DecodedSound{48'000, test::constant(0.5, 0.5f)})});
    ASSERT_TRUE(sound.has_value());
    for (int frame = 0; frame < 29; ++frame) advance_silent_output(system, 0, 16'666'667);
    EXPECT_EQ(sound->state(), quillon_mixer::PlaybackState::Playing);  // 29 frames: 0.483 s
    // Two more steps are needed: after 30 only 187 whole blocks have run, 23,936 frames, just
    // short of the sound's 24,000.
    advance_silent_output(system, 0, 16'666'667);
    advance_silent_output(system, 0, 16'666'667);
    EXPECT_EQ(sound->state(), quillon_mixer::PlaybackState::Stopped);  // 31 frames: 0.517 s
}

}  // namespace
}  // namespace quillon_audio::system
