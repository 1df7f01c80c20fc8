/*
 * Creates the audio system, steps it when there is no device, and holds the error texts and the
 * gain and fade conversions used for playing. create_audio_system tries a device first and
 * otherwise takes an offline engine with the same settings; either way create_audio_system_on adds
 * the listener and fills in an empty system. An offline engine moves on only when blocks are
 * processed by hand, so advance_silent_output has to be called with the time that has passed.
 */
#include "quillon_audio/system.hpp"

#include <quillon_base/error.hpp>
#include <quillon_base/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillon_audio::system {

namespace {

constexpr std::string_view LOG_TARGET = "quillon_audio::system";

}  // namespace

std::string AudioError::to_string() const {
    struct Text {
        std::string operator()(const Def& e) const { return fmt::format("audio def '{}': {}", e.key, e.message); }
        std::string operator()(const UnknownSound& e) const { return fmt::format("unknown sound '{}'", e.name); }
        std::string operator()(const UnknownBus& e) const { return fmt::format("unknown audio bus '{}'", e.name); }
        std::string operator()(const Engine& e) const { return fmt::format("audio: {}", e.message); }
    };
    return std::visit(Text{}, value_);
}

std::string AudioError::debug() const {
    using quillon::debug_quoted;
    struct Debug {
        std::string operator()(const Def& e) const {
            return fmt::format("Def {{ def: {}, message: {} }}", debug_quoted(e.key), debug_quoted(e.message));
        }
        std::string operator()(const UnknownSound& e) const { return "UnknownSound(" + debug_quoted(e.name) + ")"; }
        std::string operator()(const UnknownBus& e) const { return "UnknownBus(" + debug_quoted(e.name) + ")"; }
        std::string operator()(const Engine& e) const { return "Engine(" + debug_quoted(e.message) + ")"; }
    };
    return std::visit(Debug{}, value_);
}

float level_db(float gain) {
    // Written as a negated comparison so that NaN also ends at the floor. A gain of 1 gives 0 dB,
    // 0.5 about -6 dB, and 0.001 is the point where the formula itself reaches -60 dB.
    if (!(gain > 0.001f)) return -60.0f;
    return std::max(20.0f * std::log10(gain), -60.0f);
}

quillon_mixer::Tween fade_tween(float seconds) {
    // NaN is handled apart because std::clamp would hand it back unchanged. A fade of -1 becomes 0
    // seconds and one of 90 becomes 60.
    const float duration = std::isnan(seconds) ? 0.0f : std::clamp(seconds, 0.0f, 60.0f);
    return quillon_mixer::Tween{.start_delay = 0.0, .duration = static_cast<double>(duration)};
}

quillon_mixer::EngineSettings engine_settings() {
    return quillon_mixer::EngineSettings{
        .capacities = {.sub_track_capacity = 128, .listener_capacity = 8},
        .main_volume_db = 0.0f,
        .main_sound_capacity = 128,
        .internal_buffer_size = SILENT_BLOCK_FRAMES,
    };
}

quillon::Expected<AudioSystem, AudioError> create_audio_system_on(AudioOutput output) {
    // The listener has to be added while `output` still holds the engine, which is moved into the
    // system below.
    auto listener = output.engine.add_listener(quillon_mixer::Vec3{}, quillon_mixer::Quat{});
    if (!listener) return quillon::unexpected(AudioError(AudioError::Engine{"cannot create the listener"}));
    return AudioSystem{
        .output = std::move(output),
        .library = {},
        .voices = {},
        .music = std::nullopt,
        .listener = std::move(*listener),
        .bus_tracks = {},
        .next_voice_id = 0,
        .silent_frame_debt = 0.0,
        .remembered_bus_volumes = {},
        .master_volume = 1.0f,
        .skipped_plays = 0,
    };
}

quillon::Expected<AudioSystem, AudioError> create_audio_system() {
    const quillon_mixer::EngineSettings settings = engine_settings();
    auto device = quillon_mixer::Engine::open_device(
        settings, quillon_mixer::DeviceSettings{.device = quillon_mixer::device_from_environment(),
                                                .sample_rate = SILENT_SAMPLE_RATE,
                                                .period_frames = SILENT_BLOCK_FRAMES});
    // Having no device is not a failure: the reason is logged and the system runs silently. The
    // caller sees an error only when the listener cannot be created.
    if (device) return create_audio_system_on(AudioOutput{AudioOutputKind::Device, std::move(*device)});
    quillon::log::warn(LOG_TARGET, "No audio device, running silently: {}", device.error());
    return create_audio_system_on(
        AudioOutput{AudioOutputKind::Silent, quillon_mixer::Engine::offline(settings, SILENT_SAMPLE_RATE)});
}

std::uint32_t advance_silent_output(AudioSystem& system, std::uint64_t seconds, std::uint32_t nanos) {
    if (system.output.kind != AudioOutputKind::Silent) return 0;
    // Time is counted in frames, together with what the last call left over. If 0.25 of a block
    // was left and 1.5 blocks of time have passed, 1.75 are pending: one is rendered and 0.75 is
    // carried on.
    const double pending = (static_cast<double>(nanos) / 1e9 + static_cast<double>(seconds)) * SILENT_SAMPLE_RATE +
                           system.silent_frame_debt;
    // The upper bound is the largest 32-bit unsigned value, without which the cast below would be
    // undefined for a very long time span.
    const double whole = std::clamp(std::floor(pending / SILENT_BLOCK_FRAMES), 0.0, 4294967295.0);
    const auto blocks = static_cast<std::uint32_t>(whole);
    system.silent_frame_debt = pending - static_cast<double>(blocks) * SILENT_BLOCK_FRAMES;
    // The debt above is worked out from `blocks`, not from this count. Time beyond
    // MAX_SILENT_BLOCKS is dropped instead of being caught up later, and the one block rendered
    // when none is due is not charged against the debt.
    const std::uint32_t rendered = std::min(std::max<std::uint32_t>(blocks, 1), MAX_SILENT_BLOCKS);
    std::array<quillon_mixer::Frame, SILENT_BLOCK_FRAMES> scratch{};
    // The frames written to `scratch` are thrown away; the call is made to move the engine
    // forward.
    for (std::uint32_t i = 0; i < rendered; ++i) system.output.engine.process_block(scratch);
    return rendered;
}

}  // namespace quillon_audio::system
