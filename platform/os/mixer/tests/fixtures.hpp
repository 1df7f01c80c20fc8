#pragma once
// Test fixtures of the mixer, all generated: sine tones, their files in every format, and
// the measures the tests compare (RMS level in decibels).

#include "quillon_mixer/decoder.hpp"
#include "quillon_mixer/encoder.hpp"
#include "quillon_mixer/engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace quillon_mixer::test {

inline constexpr std::uint32_t RATE = 48'000;

/// An engine without an output device, at RATE.
inline Engine offline(Capacities capacities = {}) { return Engine::offline({.capacities = capacities}, RATE); }

/// `seconds` of a sine of `frequency` Hz at `amplitude`, the same on both channels.
inline std::vector<Frame> sine(double frequency, double seconds, float amplitude = 0.5f, std::uint32_t rate = RATE) {
    const auto count = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<Frame> frames(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / rate));
        frames[i] = {v, v};
    }
    return frames;
}

/// A decoded sound of those frames.
inline std::shared_ptr<const DecodedSound> decoded(std::vector<Frame> frames, std::uint32_t rate = RATE) {
    return std::make_shared<const DecodedSound>(DecodedSound{rate, std::move(frames)});
}

/// A constant signal: `frames` frames of `value` on both channels.
inline std::vector<Frame> constant(std::size_t frames, float value) {
    return std::vector<Frame>(frames, {value, value});
}

/// The encoded file of `frames` in `format`.
inline SharedBytes file_of(std::span<const Frame> frames, SoundFileFormat format, std::uint32_t rate = RATE,
                           ChannelLayout layout = ChannelLayout::Stereo) {
    auto bytes = encode_sound(frames, rate, format, layout);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error());
    return std::make_shared<const quillon::Bytes>(bytes ? std::move(*bytes) : quillon::Bytes{});
}

/// RMS of the left channel, in decibels relative to full scale (−inf for silence).
inline double rms_db(std::span<const Frame> frames) {
    double sum = 0.0;
    for (const Frame& f : frames) sum += static_cast<double>(f.left) * f.left;
    return 10.0 * std::log10(sum / static_cast<double>(frames.size()));
}

/// The largest absolute sample of either channel.
inline float peak(std::span<const Frame> frames) {
    float p = 0.0f;
    for (const Frame& f : frames) p = std::max({p, std::fabs(f.left), std::fabs(f.right)});
    return p;
}

/// Renders `blocks` offline blocks of `block` frames and returns everything rendered.
inline std::vector<Frame> render(Engine& engine, std::size_t blocks, std::size_t block = 128) {
    std::vector<Frame> out(blocks * block);
    for (std::size_t b = 0; b < blocks; ++b) engine.process_block(std::span<Frame>(out).subspan(b * block, block));
    return out;
}

}  // namespace quillon_mixer::test
