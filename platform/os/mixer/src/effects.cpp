/*
 * Filters and reverberates stereo frames in place. Constructors turn settings into coefficients
 * and delay lengths for one sample rate, replacing values that are not finite and clamping the
 * rest; `process` then runs sample by sample and blends the result with the dry input. Filter
 * states and delay lines persist between calls, so consecutive blocks must be passed in order, and
 * one effect object can serve only one stream.
 */
#include "quillon_mixer/effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillon_mixer {

namespace {

// Values this small are set to zero, so that decaying states never turn denormal (which
// costs a hundred times the work of a normal number on most processors).
float flush_denormal(float value) { return std::fabs(value) < 1e-15f ? 0.0f : value; }
double flush_denormal(double value) { return std::fabs(value) < 1e-30 ? 0.0 : value; }

}  // namespace

// ---- Filter: the trapezoidal state-variable filter ------------------------------------------

double Filter::damping_of(double resonance) {
    // Resonance 0 gives 2.0, 0.5 gives 1.05 and 1 gives 0.1. The damping never reaches 0, where
    // the filter would ring without dying away.
    return 2.0 - 1.9 * (std::isfinite(resonance) ? std::clamp(resonance, 0.0, 1.0) : 0.0);
}

Filter::Filter(const FilterSettings& settings, std::uint32_t sample_rate)
    : k_(damping_of(settings.resonance)),
      high_pass_(settings.mode == FilterMode::HighPass),
      mix_(std::isfinite(settings.mix) ? std::clamp(settings.mix, 0.0f, 1.0f) : 1.0f) {
    const double rate = static_cast<double>(std::max<std::uint32_t>(sample_rate, 1));
    // Kept below half the rate, where the tangent below would run off to infinity: at 48 kHz the
    // highest cutoff is 23520 Hz.
    const double cutoff = std::clamp(std::isfinite(settings.cutoff) ? settings.cutoff : 1000.0, 1.0, 0.49 * rate);
    const double g = std::tan(std::numbers::pi * cutoff / rate);
    a1_ = 1.0 / (1.0 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
}

void Filter::process(std::span<Frame> frames) {
    for (Frame& frame : frames) {
        float* channel[2] = {&frame.left, &frame.right};
        for (int c = 0; c < 2; ++c) {
            double& ic1 = state_[c][0];
            double& ic2 = state_[c][1];
            const double v0 = *channel[c];
            const double v3 = v0 - ic2;
            // Both outputs are computed from the old states; updating `ic1` before `v2` is known
            // would change the filter.
            const double v1 = a1_ * ic1 + a2_ * v3;
            const double v2 = ic2 + a2_ * ic1 + a3_ * v3;
            ic1 = flush_denormal(2.0 * v1 - ic1);
            ic2 = flush_denormal(2.0 * v2 - ic2);
            // `v2` is the low-pass output and `v1` the band-pass; the high-pass is what remains of
            // the input without them. A mix of 0 returns the input.
            const double wet = high_pass_ ? v0 - k_ * v1 - v2 : v2;
            *channel[c] = static_cast<float>(v0 + (wet - v0) * mix_);
        }
    }
}

// ---- Reverb: eight combs and four all-passes per channel ------------------------------------

namespace {

// Delay lengths in frames at 44.1 kHz; the right channel's are longer by the spread.
constexpr int COMB_TUNING[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int ALL_PASS_TUNING[4] = {556, 441, 341, 225};
constexpr int STEREO_SPREAD = 23;
constexpr float INPUT_GAIN = 0.015f;
constexpr float WET_SCALE = 3.0f;
constexpr float DAMPING_SCALE = 0.4f;
constexpr float ALL_PASS_FEEDBACK = 0.5f;
// Below 1, so that what circulates in the combs dies away even at the highest setting.
constexpr double MAX_FEEDBACK = 0.98;

// At 48 kHz a tuning of 1116 becomes 1215 frames. The minimum of 1 keeps every buffer non-empty,
// as `process` reads a slot before it checks the index.
std::size_t scaled_length(int tuning, std::uint32_t sample_rate) {
    const double length = std::round(tuning * static_cast<double>(sample_rate) / 44'100.0);
    return static_cast<std::size_t>(std::max(1.0, length));
}

}  // namespace

Reverb::Reverb(const ReverbSettings& settings, std::uint32_t sample_rate) {
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < COMBS; ++i) {
            combs_[c][i].buffer.assign(scaled_length(COMB_TUNING[i] + c * STEREO_SPREAD, sample_rate), 0.0f);
        }
        for (int i = 0; i < ALL_PASSES; ++i) {
            all_passes_[c][i].buffer.assign(scaled_length(ALL_PASS_TUNING[i] + c * STEREO_SPREAD, sample_rate), 0.0f);
        }
    }
    const auto unit = [](double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; };
    feedback_ = static_cast<float>(std::min(unit(settings.feedback), MAX_FEEDBACK));
    damping_ = static_cast<float>(unit(settings.damping)) * DAMPING_SCALE;
    const float width = static_cast<float>(unit(settings.stereo_width));
    // The two gains add up to 3 at any width. Width 1 gives 3 and 0, keeping the sides apart;
    // width 0 gives 1.5 and 1.5, making both wet sides equal.
    wet1_ = WET_SCALE * (width / 2.0f + 0.5f);
    wet2_ = WET_SCALE * ((1.0f - width) / 2.0f);
    mix_ = static_cast<float>(unit(settings.mix));
}

// Both channels are fed the same mono sum; their different delay lengths make the stereo image.
// The combs run side by side and are summed, then the all-passes run one after another on that
// sum.
void Reverb::process(std::span<Frame> frames) {
    for (Frame& frame : frames) {
        const float input = (frame.left + frame.right) * INPUT_GAIN;
        float out[2] = {0.0f, 0.0f};
        for (int c = 0; c < 2; ++c) {
            for (Comb& comb : combs_[c]) {
                // The slot still holds what was written one buffer length ago, so it must be read
                // before it is overwritten.
                const float delayed = comb.buffer[comb.index];
                // A one-pole low-pass inside the loop: more damping makes high tones fade sooner
                // than low ones.
                comb.store = flush_denormal(delayed * (1.0f - damping_) + comb.store * damping_);
                comb.buffer[comb.index] = input + comb.store * feedback_;
                if (++comb.index == comb.buffer.size()) comb.index = 0;
                out[c] += delayed;
            }
            for (AllPass& pass : all_passes_[c]) {
                const float delayed = flush_denormal(pass.buffer[pass.index]);
                // Stores the stage's input, so it has to come before `out[c]` is replaced by the
                // stage's output.
                pass.buffer[pass.index] = out[c] + delayed * ALL_PASS_FEEDBACK;
                out[c] = delayed - out[c];
                if (++pass.index == pass.buffer.size()) pass.index = 0;
            }
        }
        const float wet_left = out[0] * wet1_ + out[1] * wet2_;
        const float wet_right = out[1] * wet1_ + out[0] * wet2_;
        frame.left += (wet_left - frame.left) * mix_;
        frame.right += (wet_right - frame.right) * mix_;
    }
}

std::unique_ptr<Effect> make_effect(const EffectSettings& settings, std::uint32_t sample_rate) {
    if (const auto* filter = std::get_if<FilterSettings>(&settings))
        return std::make_unique<Filter>(*filter, sample_rate);
    // Whatever is not a filter is taken for a reverb; a further kind of settings needs its own
    // branch, or `std::get` throws.
    return std::make_unique<Reverb>(std::get<ReverbSettings>(settings), sample_rate);
}

}  // namespace quillon_mixer
