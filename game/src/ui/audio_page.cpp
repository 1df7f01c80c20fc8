/*
 * Carries out the audio page's actions on the world's AudioSystem and keeps a status text that
 * tells how the last reported one went. install_audio must run first: it resolves the input
 * actions, makes sure an AudioSystem exists and inserts AudioControls, which the other functions
 * rely on. After that, tick turns key presses into the same action functions that other callers
 * can use directly. Click, ping and music toggle return an AudioOutcome, which set_audio_status
 * turns into the status text.
 */
#include "quillon_demo/audio_page.hpp"

#include "quillon_demo/actions.hpp"

#include <quillon/content.hpp>
#include <quillon_audio/library.hpp>
#include <quillon_audio/system/bus_graph.hpp>
#include <quillon_audio/system/playback.hpp>
#include <quillon_base/log.hpp>
#include <quillon_input/state/input.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_demo::audio {

namespace {

using quillon_audio::system::AudioSystem;

// The click's outcome: "Click" whether it played or its voice limit skipped it.
AudioOutcome click_at(AudioSystem& system, std::optional<std::pair<float, float>> position, std::string text) {
    auto played = quillon_audio::system::play_click(system, position, {});
    if (!played) return quillon::unexpected(std::move(played).error());
    return text;
}

bool music_playing(const AudioSystem& system) {
    if (!system.music) return false;
    // A music record alone does not count as playing: its voice must still be in the voice list.
    return std::any_of(system.voices.begin(), system.voices.end(),
                       [&](const quillon_audio::system::Voice& voice) { return voice.id == system.music->voice; });
}

// Stops the music while a voice of it plays, else starts it. A music that ended by itself
// is pruned first, so the toggle starts it again rather than "stopping" a silent voice.
AudioOutcome toggle_music(AudioSystem& system) {
    quillon_audio::system::prune_stopped_voices(system);
    if (music_playing(system)) {
        quillon_audio::system::stop_music(system, MUSIC_FADE_OUT);
        return std::string("Music off");
    }
    auto started = quillon_audio::system::play_music(system, MUSIC_SOUND, MUSIC_FADE_IN);
    if (!started) return quillon::unexpected(std::move(started).error());
    return std::string("Music on");
}

}  // namespace

// Success and failure both end up as the status text, so an error replaces the previous message;
// only the error is logged as well.
void set_audio_status(quillon_ecs::World& world, AudioOutcome outcome) {
    AudioControls& controls = world.resource_mut<AudioControls>();
    if (outcome) {
        controls.status = std::move(*outcome);
        return;
    }
    std::string text = outcome.error().to_string();
    quillon::log::warn(LOG_TARGET, "{}", text);
    controls.status = std::move(text);
}

void audio_click(quillon_ecs::World& world) {
    AudioOutcome outcome = click_at(world.resource_mut<AudioSystem>(), std::nullopt, "Click");
    set_audio_status(world, std::move(outcome));
}

void audio_music_toggle(quillon_ecs::World& world) {
    AudioOutcome outcome = toggle_music(world.resource_mut<AudioSystem>());
    set_audio_status(world, std::move(outcome));
}

void audio_volume_cycle(quillon_ecs::World& world) {
    AudioControls& controls = world.resource_mut<AudioControls>();
    // Wraps from the last level to the first. The index starts at 0, so the first press selects
    // entry 1 of a longer table, not entry 0.
    controls.volume_index = (controls.volume_index + 1) % MUSIC_VOLUMES.size();
    const float level = MUSIC_VOLUMES[controls.volume_index];
    // The level is a fraction: 0.5 reads as "Music volume 50%". The text is set before the bus
    // changes, and a failed change goes to the log only.
    controls.status = fmt::format("Music volume {:.0f}%", static_cast<double>(level) * 100.0);
    auto set =
        quillon_audio::system::set_bus_volume(world.resource_mut<AudioSystem>(), MUSIC_BUS, level, MUSIC_BUS_FADE);
    if (!set) quillon::log::warn(LOG_TARGET, "{}", set.error().to_string());
}

void audio_ping(quillon_ecs::World& world) {
    const auto& centre = world.resource<controls::Controls>().camera;
    // The offset is added to the camera's x, so the sound keeps its place relative to the view
    // wherever the camera is. The "+300" in the label is fixed text and does not follow
    // PING_OFFSET_X.
    AudioOutcome outcome =
        click_at(world.resource_mut<AudioSystem>(), std::pair{centre[0] + PING_OFFSET_X, centre[1]}, "Ping +300 right");
    set_audio_status(world, std::move(outcome));
}

void audio_stop(quillon_ecs::World& world) {
    quillon_audio::system::stop_all(world.resource_mut<AudioSystem>());
    world.resource_mut<AudioControls>().status = "Stopped";
}

void set_master_volume(quillon_ecs::World& world, double value) {
    // Leaves the status text alone, unlike the page's other actions.
    quillon_audio::system::set_master_volume(world.resource_mut<AudioSystem>(), static_cast<float>(value), MASTER_FADE);
}

void tick(quillon_ecs::World& world) {
    const auto& input = world.resource<quillon_input::state::Input>();
    const AudioControls& controls = world.resource<AudioControls>();
    // All three presses are read before any action runs, so what one action changes in the world
    // cannot affect whether another fires. Several pressed in one tick run in this order.
    const bool click = input.action_state(controls.click_action).just_pressed;
    const bool toggle = input.action_state(controls.music_toggle_action).just_pressed;
    const bool cycle = input.action_state(controls.volume_cycle_action).just_pressed;
    if (click) audio_click(world);
    if (toggle) audio_music_toggle(world);
    if (cycle) audio_volume_cycle(world);
}

std::optional<std::uint64_t> volume_index_of(float bus_volume) {
    for (std::size_t i = 0; i < MUSIC_VOLUMES.size(); ++i) {
        // Compares with a tolerance because float levels need not match bit for bit: against a
        // level of 0.5, 0.5004 matches and 0.502 does not. The first match wins, and no match
        // gives nullopt.
        if (std::fabs(MUSIC_VOLUMES[i] - bus_volume) < 0.001f) return i;
    }
    return std::nullopt;
}

// Needs Defs, ModAssets and Input in the world beforehand. A failure returns its message before
// AudioControls is inserted.
quillon::Expected<void, std::string> install_audio(quillon_core::app::App& app) {
    quillon_ecs::World& world = app.world();
    const std::shared_ptr<const quillon_defs::database::DefDatabase> defs =
        world.resource<quillon::content::Defs>().database;
    const quillon_vfs::SharedSource assets = world.resource<quillon::content::ModAssets>().source;

    const auto& map = world.resource<quillon_input::state::Input>().map();
    std::array<quillon_input::mapping::ActionId, ACTION_NAMES.size()> actions{};
    // The order of ACTION_NAMES is part of the contract: entries 0, 1 and 2 become click, music
    // toggle and volume cycle below. One missing action fails the whole installation.
    for (std::size_t i = 0; i < ACTION_NAMES.size(); ++i) {
        auto found = require_demo_action(map, ACTION_NAMES[i]);
        if (!found) return quillon::unexpected(std::move(found).error());
        actions[i] = *found;
    }

    // The content installation made the audio system when the mods carry audio
    // definitions; only content without any needs one made here.
    if (!world.contains_resource<AudioSystem>()) {
        auto system = quillon_audio::system::create_audio_system();
        if (!system) return quillon::unexpected(system.error().to_string());
        auto library = quillon_audio::library::install_sound_library(*defs, *assets);
        if (!library) return quillon::unexpected(library.error().to_string());
        // The system enters the world only once its bus graph is built, so a failure here leaves
        // no half-built AudioSystem behind.
        if (auto built = quillon_audio::system::build_bus_graph(*system, std::move(*library)); !built)
            return quillon::unexpected(built.error().to_string());
        world.insert_resource(std::move(*system));
    }
    world.insert_resource(AudioControls{
        .status = "",
        .click_action = actions[0],
        .music_toggle_action = actions[1],
        .volume_cycle_action = actions[2],
        .volume_index = 0,
    });
    return {};
}

}  // namespace quillon_demo::audio
