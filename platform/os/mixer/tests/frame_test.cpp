/*
 * Checks the decibel conversion, the arithmetic on stereo frames and the names of the playback
 * states against fixed tables and values.
 */
#include "quillon_mixer/frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon_mixer {
namespace {

TEST(Frame, AmplitudeFromDecibels) {
    struct Case {
        float db;
        float amplitude;
    };
    // −60 dB and below count as silence: the formula would give 0.001 at −60, but exactly 0 is
    // expected, while −59.9 still follows 10^(dB / 20). NaN must give 0 too. The tolerance of 1e-5
    // is fine enough to tell 0.001 from 0.
    const Case cases[] = {
        {0.0f, 1.0f},         {-6.0206f, 0.5f}, {6.0206f, 2.0f}, {-20.0f, 0.1f},
        {-59.9f, 0.0010116f}, {-60.0f, 0.0f},   {-90.0f, 0.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(amplitude_from_db(c.db), c.amplitude, 1e-5f) << c.db;
}

TEST(Frame, ArithmeticIsPerChannel) {
    // These values and their results are exact in binary, so the frames can be compared without a
    // tolerance.
    const Frame a{0.5f, -0.25f};
    const Frame b{0.25f, 0.5f};
    EXPECT_EQ(a + b, (Frame{0.75f, 0.25f}));
    EXPECT_EQ(a - b, (Frame{0.25f, -0.75f}));
    EXPECT_EQ(a * 2.0f, (Frame{1.0f, -0.5f}));
}

TEST(Frame, PlaybackStateNames) {
    const std::pair<PlaybackState, std::string_view> names[] = {
        {PlaybackState::Playing, "Playing"},   {PlaybackState::Pausing, "Pausing"},
        {PlaybackState::Paused, "Paused"},     {PlaybackState::WaitingToResume, "WaitingToResume"},
        {PlaybackState::Resuming, "Resuming"}, {PlaybackState::Stopping, "Stopping"},
        {PlaybackState::Stopped, "Stopped"}};
    for (const auto& [state, name] : names) EXPECT_EQ(to_string(state), name);
}

}  // namespace
}  // namespace quillon_mixer
