// The mixer's cost per block and the decoders' speed.
//
// Mixing: 128 sounds playing at once, rendered offline one 128-frame block at a time (the
// real-time budget of a block at 48 kHz is 2.667 ms; the counter `of_budget` is the share of
// it a block takes). "OneBus": every sound on one track with a low-pass filter and a
// reverb. "SpatialBuses": eight buses with a filter and a reverb each, every sound on a
// spatial track of its own below one of them, heard from a listener. Sounds loop and play
// at pitches between 0.8 and 1.2, so that every frame is resampled. Every heap allocation
// made while a block renders is counted (`allocations`): the mixer must make none.
//
// Decoding: ten seconds of stereo sine at 48 kHz, decoded whole from memory; the counters
// are decoded frames per second and the multiple of real time.

#include <quillon_mixer/decoder.hpp>
#include <quillon_mixer/encoder.hpp>
#include <quillon_mixer/engine.hpp>

#include "alloc_counter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

using namespace quillon_mixer;

constexpr std::uint32_t RATE = 48'000;
constexpr double BLOCK_BUDGET_SECONDS = 128.0 / RATE;

std::shared_ptr<const DecodedSound> tone(double frequency, double seconds) {
    std::vector<Frame> frames(static_cast<std::size_t>(seconds * RATE));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const float v = 0.05f * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / RATE));
        frames[i] = {v, 0.8f * v};
    }
    return std::make_shared<const DecodedSound>(DecodedSound{RATE, std::move(frames)});
}

std::vector<EffectSettings> two_effects() {
    return {FilterSettings{.mode = FilterMode::LowPass, .cutoff = 2000.0, .resonance = 0.3, .mix = 0.8f},
            ReverbSettings{.feedback = 0.8, .damping = 0.2, .mix = 0.3f}};
}

SoundSettings looping(int i) { return {.playback_rate = 0.8 + 0.4 * (i % 17) / 16.0, .looping = true}; }

void render_blocks(benchmark::State& state, Engine& engine) {
    std::vector<Frame> block(128);
    for (int i = 0; i < 64; ++i) engine.process_block(block);  // settle: every sound started
    const std::uint64_t before = quillon_bench::allocations();
    for (auto _ : state) {
        engine.process_block(block);
        benchmark::DoNotOptimize(block.data());
    }
    const std::uint64_t allocations = quillon_bench::allocations() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["of_budget"] = benchmark::Counter(
        BLOCK_BUDGET_SECONDS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Mix128SoundsOneBusTwoEffects(benchmark::State& state) {
    Engine engine = Engine::offline({}, RATE);
    auto bus = engine.main_track().add_sub_track({.effects = two_effects()});
    std::vector<SoundHandle> sounds;
    for (int i = 0; i < 128; ++i)
        sounds.push_back(*bus->play({.sound = tone(110.0 + 7.0 * i, 2.0), .settings = looping(i)}));
    render_blocks(state, engine);
}
BENCHMARK(BM_Mix128SoundsOneBusTwoEffects)->Unit(benchmark::kMicrosecond);

void BM_Mix128SpatialSoundsOnEightBusesTwoEffectsEach(benchmark::State& state) {
    Engine engine = Engine::offline({.capacities = {.sub_track_capacity = 256}}, RATE);
    auto listener = engine.add_listener({}, {});
    std::vector<TrackHandle> buses;
    for (int b = 0; b < 8; ++b) buses.push_back(*engine.main_track().add_sub_track({.effects = two_effects()}));
    std::vector<SpatialTrackHandle> emitters;
    std::vector<SoundHandle> sounds;
    for (int i = 0; i < 128; ++i) {
        const float angle = static_cast<float>(i) * 0.37f;
        emitters.push_back(*buses[static_cast<std::size_t>(i % 8)].add_spatial_sub_track(
            *listener, Vec3{30.0f * std::cos(angle), 30.0f * std::sin(angle), 0.0f}, {}));
        sounds.push_back(*emitters.back().play({.sound = tone(110.0 + 7.0 * i, 2.0), .settings = looping(i)}));
    }
    render_blocks(state, engine);
}
BENCHMARK(BM_Mix128SpatialSoundsOnEightBusesTwoEffectsEach)->Unit(benchmark::kMicrosecond);

void BM_Decode(benchmark::State& state, SoundFileFormat format) {
    std::vector<Frame> frames(10 * RATE);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / RATE));
        frames[i] = {v, v};
    }
    const SharedBytes file = std::make_shared<const quillon::Bytes>(encode_sound(frames, RATE, format).value());
    std::size_t decoded = 0;
    for (auto _ : state) {
        auto sound = decode_sound(file);
        decoded = sound->frames.size();
        benchmark::DoNotOptimize(sound->frames.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(decoded) / RATE, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MiB"] = static_cast<double>(file->size()) / (1 << 20);
}
BENCHMARK_CAPTURE(BM_Decode, Wav, SoundFileFormat::Wav)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Flac, SoundFileFormat::Flac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, OggVorbis, SoundFileFormat::OggVorbis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Mp3, SoundFileFormat::Mp3)->Unit(benchmark::kMillisecond);

}  // namespace
