#pragma once
// The effects a track can carry, applied in order to everything the track mixes before
// its level: a state-variable filter (low-pass or high-pass) and a reverb. Effects are
// built on the game thread for the engine's sample rate, with every buffer they need
// allocated there; processing them never allocates.

#include "quillon_mixer/frame.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace quillon_mixer {

/// Which band a filter keeps.
enum class FilterMode : std::uint8_t { LowPass, HighPass };

/// A second-order state-variable filter.
struct FilterSettings {
    FilterMode mode = FilterMode::LowPass;
    /// Cutoff frequency in hertz; limited to just below half the sample rate.
    double cutoff = 1000.0;
    /// 0 (a gentle knee, no peak) to 1 (a sharp resonant peak at the cutoff).
    double resonance = 0.0;
    /// Dry/wet balance: 0 leaves the signal as it is, 1 replaces it by the filtered one.
    float mix = 1.0f;
};

/// A reverb of eight parallel comb filters and four series all-pass filters per channel.
struct ReverbSettings {
    /// How long the tail rings: the comb filters' feedback, 0..1 (used up to 0.98 so
    /// that the tail always decays).
    double feedback = 0.9;
    /// How fast high frequencies fade from the tail, 0..1.
    double damping = 0.1;
    /// 0 (mono tail) to 1 (the widest stereo tail).
    float stereo_width = 1.0f;
    /// Dry/wet balance, as for the filter.
    float mix = 0.5f;
};

/// The settings of one effect.
using EffectSettings = std::variant<FilterSettings, ReverbSettings>;

/// One effect instance, owned by one track.
class Effect {
public:
    virtual ~Effect() = default;
    /// Processes `frames` in place.
    virtual void process(std::span<Frame> frames) = 0;
};

/// The filter for one sample rate. Its response is the bilinear transform of the analog
/// filter 1 / (s² + k·s + 1) (low-pass) or s² / (s² + k·s + 1) (high-pass), with
/// k = 2 − 1.9 · resonance and the cutoff pre-warped, so at frequency f the gain is
/// exactly that of the analog filter at Ω = tan(π f / rate) / tan(π cutoff / rate).
class Filter final : public Effect {
public:
    Filter(const FilterSettings& settings, std::uint32_t sample_rate);
    void process(std::span<Frame> frames) override;

    /// The damping factor k of `resonance` (clamped to 0..1).
    static double damping_of(double resonance);

private:
    double a1_ = 0.0, a2_ = 0.0, a3_ = 0.0, k_ = 2.0;
    bool high_pass_ = false;
    float mix_ = 1.0f;
    double state_[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
};

/// The reverb for one sample rate.
class Reverb final : public Effect {
public:
    Reverb(const ReverbSettings& settings, std::uint32_t sample_rate);
    void process(std::span<Frame> frames) override;

private:
    struct Comb {
        std::vector<float> buffer;
        std::size_t index = 0;
        float store = 0.0f;
    };
    struct AllPass {
        std::vector<float> buffer;
        std::size_t index = 0;
    };
    static constexpr int COMBS = 8;
    static constexpr int ALL_PASSES = 4;

    Comb combs_[2][COMBS];
    AllPass all_passes_[2][ALL_PASSES];
    float feedback_ = 0.0f, damping_ = 0.0f, wet1_ = 0.0f, wet2_ = 0.0f, mix_ = 0.0f;
};

/// A new effect of `settings` for `sample_rate`.
std::unique_ptr<Effect> make_effect(const EffectSettings& settings, std::uint32_t sample_rate);

}  // namespace quillon_mixer
