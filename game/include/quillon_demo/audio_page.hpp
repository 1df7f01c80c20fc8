#pragma once
// The audio page and its keys: the UI click, the music toggle, the music volume cycle,
// the positional ping, stop-all and the master volume, over the `AudioSystem` resource.
// `AudioControls` holds the page's status line, the ids of the three bound actions and
// the music volume step; `tick` runs the bound actions once per fixed step (also while
// the game clock is paused); the UI's "audio:" actions call the operations directly.
//
//     audio_volume_cycle(world);  // status "Music volume 50%", the music bus at 0.5 over 0.3 s
//     audio_click(world);         // status "Click" (also when the click's voice limit skipped it)
//
// Audio errors never stop the game: they become the status (click, music, ping) or a
// warning (the volume's bus). A missing `AudioControls`, `AudioSystem` or `Input` when an
// operation runs is a broken invariant.

#include <quillon_audio/system.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_core/app.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_input/mapping/action_map.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_demo::audio {

/// The log target of the audio page.
inline constexpr std::string_view LOG_TARGET = "quillon_demo::audio";

/// The music volume steps that `audio_volume_cycle` walks through, by `volume_index`.
inline constexpr std::array<float, 3> MUSIC_VOLUMES = {1.0f, 0.5f, 0.0f};
/// The sound the music toggle plays.
inline constexpr std::string_view MUSIC_SOUND = "core:theme";
/// The bus whose volume the cycle sets.
inline constexpr std::string_view MUSIC_BUS = "core:audio_music";
/// Seconds of the music's fade-in and fade-out, of the bus volume change and of the
/// master volume change.
inline constexpr float MUSIC_FADE_IN = 1.5f;
inline constexpr float MUSIC_FADE_OUT = 1.0f;
inline constexpr float MUSIC_BUS_FADE = 0.3f;
inline constexpr float MASTER_FADE = 0.1f;
/// World units to the right of the view centre where the ping plays.
inline constexpr float PING_OFFSET_X = 300.0f;

/// The three bound actions, in lookup order.
inline constexpr std::array<std::string_view, 3> ACTION_NAMES = {
    "core:audio_click",
    "core:audio_music_toggle",
    "core:audio_volume_cycle",
};

/// The audio page's state (resource).
struct AudioControls {
    static constexpr std::string_view type_path = "quillon_demo::audio::AudioControls";

    /// The page's last message; empty until the first operation (the page then shows its
    /// "ready" text).
    std::string status{};
    quillon_input::mapping::ActionId click_action{};
    quillon_input::mapping::ActionId music_toggle_action{};
    quillon_input::mapping::ActionId volume_cycle_action{};
    /// Index into `MUSIC_VOLUMES` of the music bus's current step.
    std::uint64_t volume_index = 0;
};

/// What an operation reports: a status text or the audio error it met.
using AudioOutcome = quillon::Expected<std::string, quillon_audio::system::AudioError>;

/// A text becomes the status; an error is logged (warning) and its display text becomes
/// the status.
void set_audio_status(quillon_ecs::World& world, AudioOutcome outcome);

/// Plays "core:click" unless its voice limit is reached (then the audio system only
/// counts a skipped play); status "Click", or the error ("unknown sound 'core:click'").
void audio_click(quillon_ecs::World& world);

/// Fades the music out over 1 s when a voice of it still plays ("Music off"), else plays
/// "core:theme" as the music with a 1.5 s fade-in ("Music on", or the error).
void audio_music_toggle(quillon_ecs::World& world);

/// Moves to the next step of `MUSIC_VOLUMES` (status "Music volume {}%": 50, 0, 100 from
/// the start) and sets the music bus to it over 0.3 s; a bus error is only warned about.
void audio_volume_cycle(quillon_ecs::World& world);

/// Plays the click 300 world units right of the view centre (`Controls::camera`); status
/// "Ping +300 right", or the error.
void audio_ping(quillon_ecs::World& world);

/// Fades every voice out over 0.5 s and forgets the music; status "Stopped".
void audio_stop(quillon_ecs::World& world);

/// The master volume to `value` (clamped to 0..=4 by the audio system) over 0.1 s.
void set_master_volume(quillon_ecs::World& world, double value);

/// The fixed-step system `quillon_demo::audio::tick`: runs `audio_click`,
/// `audio_music_toggle` and `audio_volume_cycle`, in this order, for each of the three
/// actions just pressed; several can run in one step.
void tick(quillon_ecs::World& world);

/// The index of the first step of `MUSIC_VOLUMES` within 0.001 of `bus_volume`, if any
/// (how a loaded music bus volume finds its step again).
std::optional<std::uint64_t> volume_index_of(float bus_volume);

/// The audio step of the scene installation: looks up the three actions ("demo requires
/// ActionDef '{}'" for the first missing one), then keeps the `AudioSystem` the content
/// installation made, or, when the content had no audio, creates one over the shared
/// definitions and mod assets (its sound library and bus graph from them; their audio
/// error's text is returned and nothing is inserted); then inserts `AudioControls`.
/// `Input`, `Defs` or `ModAssets` missing is a broken invariant.
quillon::Expected<void, std::string> install_audio(quillon_core::app::App& app);

}  // namespace quillon_demo::audio
