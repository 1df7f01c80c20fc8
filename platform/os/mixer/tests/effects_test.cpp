/*
 * Feeds generated signals through the filter and the reverb and measures what comes out. Filter
 * levels are compared with a gain computed from a formula, while the reverb's tail after a
 * single-frame impulse is judged by its energy in chosen time windows. The effects overwrite the
 * buffer they are given, so a test that needs the input afterwards keeps a copy.
 */
#include "quillon_mixer/effects.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillon_mixer {
namespace {

using test::RATE;

// The gain in dB of the filter's analog prototype at `frequency` (the bilinear transform
// with pre-warping maps it exactly onto the digital filter).
double expected_gain_db(FilterMode mode, double cutoff, double resonance, double frequency) {
    // The ratio of the two pre-warped frequencies, which is 1 at the cutoff itself. There the
    // first term of the denominator vanishes and the gain is 1 / k in both modes, so a case at its
    // cutoff tests the damping alone.
    const double omega = std::tan(std::numbers::pi * frequency / RATE) / std::tan(std::numbers::pi * cutoff / RATE);
    const double k = Filter::damping_of(resonance);
    const double denominator = std::sqrt(std::pow(1.0 - omega * omega, 2.0) + std::pow(k * omega, 2.0));
    const double gain = mode == FilterMode::LowPass ? 1.0 / denominator : omega * omega / denominator;
    return 20.0 * std::log10(gain);
}

// The level change in dB that `effect` makes to a steady tone (its start-up skipped).
double measured_gain_db(Effect& effect, double frequency) {
    std::vector<Frame> tone = test::sine(frequency, 1.2);
    const std::vector<Frame> dry = tone;
    effect.process(tone);
    // Drops 0.2 s, or 9,600 of the 57,600 frames. The 48,000 left are one second, which holds
    // whole cycles of a tone of integer frequency, so no partial cycle biases the RMS.
    const std::size_t skip = RATE / 5;
    return test::rms_db(std::span<const Frame>(tone).subspan(skip)) -
           test::rms_db(std::span<const Frame>(dry).subspan(skip));
}

TEST(Filter, AttenuatesAsItsAnalogPrototype) {
    struct Case {
        FilterMode mode;
        double cutoff, resonance, frequency;
    };
    const Case cases[] = {
        {FilterMode::LowPass, 1000.0, 0.0, 100.0},   {FilterMode::LowPass, 1000.0, 0.0, 1000.0},
        {FilterMode::LowPass, 1000.0, 0.0, 4000.0},  {FilterMode::LowPass, 500.0, 0.8, 500.0},
        {FilterMode::LowPass, 20.0, 0.0, 440.0},     {FilterMode::HighPass, 1000.0, 0.0, 250.0},
        {FilterMode::HighPass, 1000.0, 0.0, 8000.0}, {FilterMode::HighPass, 5000.0, 0.5, 5000.0},
    };
    for (const Case& c : cases) {
        Filter filter(FilterSettings{.mode = c.mode, .cutoff = c.cutoff, .resonance = c.resonance, .mix = 1.0f}, RATE);
        EXPECT_NEAR(measured_gain_db(filter, c.frequency), expected_gain_db(c.mode, c.cutoff, c.resonance, c.frequency),
                    0.05)
            << (c.mode == FilterMode::LowPass ? "low" : "high") << "-pass " << c.cutoff << " Hz at " << c.frequency;
    }
    // Two octaves above a 1 kHz low-pass is well below −20 dB; the same tone through a high-pass passes.
    Filter low(FilterSettings{.cutoff = 1000.0}, RATE);
    // Pre-warped, 4000 Hz over 1000 Hz is a ratio of about 4.09, so the prototype's gain is at
    // most 1 / (4.09² − 1) ≈ 0.064, or −23.9 dB, whatever the damping.
    EXPECT_LT(measured_gain_db(low, 4000.0), -20.0);
    Filter high(FilterSettings{.mode = FilterMode::HighPass, .cutoff = 1000.0}, RATE);
    EXPECT_GT(measured_gain_db(high, 4000.0), -1.0);
}

TEST(Filter, MixBlendsDryAndWet) {
    const std::vector<Frame> dry = test::sine(3000.0, 0.05);
    std::vector<Frame> wet = dry, half = dry, none = dry;
    // Separate filters start from the same state, so the half mix must be the mean of dry and wet
    // sample by sample.
    Filter(FilterSettings{.cutoff = 500.0, .mix = 1.0f}, RATE).process(wet);
    Filter(FilterSettings{.cutoff = 500.0, .mix = 0.5f}, RATE).process(half);
    Filter(FilterSettings{.cutoff = 500.0, .mix = 0.0f}, RATE).process(none);
    EXPECT_EQ(none, dry);
    for (std::size_t i = 0; i < dry.size(); ++i) {
        ASSERT_NEAR(half[i].left, 0.5f * (dry[i].left + wet[i].left), 1e-6f) << i;
    }
}

TEST(Filter, CutoffsOutsideTheBandStayStable) {
    // 30 kHz lies above half the sample rate, where the pre-warping tangent turns negative (tan
    // 112.5° ≈ −2.41), and NaN fails ordinary range comparisons, so both need handling before
    // coefficients are derived.
    for (const double cutoff : {0.0, -5.0, 30'000.0, 1e9, std::nan("")}) {
        std::vector<Frame> tone = test::sine(1000.0, 0.2);
        Filter(FilterSettings{.cutoff = cutoff, .resonance = 1.0}, RATE).process(tone);
        for (const Frame& f : tone) ASSERT_TRUE(std::isfinite(f.left) && std::fabs(f.left) < 100.0f) << cutoff;
    }
}

// The energy of the left channel in [from, to) seconds.
double energy(std::span<const Frame> frames, double from, double to) {
    double sum = 0.0;
    for (auto i = static_cast<std::size_t>(from * RATE); i < static_cast<std::size_t>(to * RATE); ++i) {
        sum += static_cast<double>(frames[i].left) * frames[i].left;
    }
    return sum;
}

std::vector<Frame> impulse_response(const ReverbSettings& settings, double seconds) {
    std::vector<Frame> frames(static_cast<std::size_t>(seconds * RATE));
    // Silence follows this one frame, so whatever sounds later comes from the reverb. `seconds`
    // must cover at least one frame.
    frames[0] = {1.0f, 1.0f};
    Reverb(settings, RATE).process(frames);
    return frames;
}

TEST(Reverb, LeavesATailThatLongerFeedbackSustains) {
    const auto long_tail = impulse_response({.feedback = 0.9, .damping = 0.1, .mix = 1.0f}, 2.0);
    const auto short_tail = impulse_response({.feedback = 0.3, .damping = 0.1, .mix = 1.0f}, 2.0);
    // Nothing before the shortest delay line, a tail after it.
    EXPECT_EQ(energy(long_tail, 0.001, 0.004), 0.0);
    EXPECT_GT(energy(long_tail, 0.03, 0.3), 1e-4);
    // The tail decays, and slower with more feedback.
    EXPECT_LT(energy(long_tail, 1.0, 2.0), energy(long_tail, 0.03, 1.0));
    EXPECT_GT(energy(long_tail, 0.5, 1.0), 100.0 * energy(short_tail, 0.5, 1.0));
}

TEST(Reverb, WidthZeroGivesTheSameTailOnBothChannels) {
    std::vector<Frame> frames(RATE / 2);
    // The impulse is on the left channel alone, so an equal right channel has to come from the
    // reverb and not from a symmetric input.
    frames[0] = {1.0f, 0.0f};
    Reverb({.stereo_width = 0.0f, .mix = 1.0f}, RATE).process(frames);
    for (const Frame& f : frames) ASSERT_FLOAT_EQ(f.left, f.right);
}

TEST(Reverb, MixZeroIsTheDrySignalAndFullFeedbackStaysBounded) {
    const std::vector<Frame> dry = test::sine(440.0, 0.2);
    std::vector<Frame> frames = dry;
    Reverb({.mix = 0.0f}, RATE).process(frames);
    EXPECT_EQ(frames, dry);

    // A constant input is a hard case for full feedback: a loop that returned everything would add
    // the input again on each pass and keep growing. Five seconds, 240,000 frames, give such
    // growth time to show.
    std::vector<Frame> loud = test::constant(RATE * 5, 1.0f);
    Reverb({.feedback = 1.0, .damping = 0.0, .mix = 1.0f}, RATE).process(loud);
    EXPECT_LT(test::peak(loud), 100.0f);
}

TEST(Effects, MakeEffectBuildsTheKindOfItsSettings) {
    EXPECT_NE(dynamic_cast<Filter*>(make_effect(FilterSettings{}, RATE).get()), nullptr);
    EXPECT_NE(dynamic_cast<Reverb*>(make_effect(ReverbSettings{}, RATE).get()), nullptr);
}

}  // namespace
}  // namespace quillon_mixer
