/*
 * Builds bus graphs from small definition trees on the offline engine and judges them by the sound
 * that comes out as well as by the fields of the system. `tones` writes the tree, `installed`
 * builds its graph, `play_tone` adds a voice on one bus, and `level_after` renders and reads the
 * last frame in dB. The AudioSystem carries the state between these steps: tracks, voices, music
 * and user volumes. Audio time moves on with the rendered blocks, so a fade or a stop needs enough
 * of them before its result can be measured, and ducking follows the voices through calls of
 * `update_ducking`.
 */
#include "quillon_audio/system/bus_graph.hpp"

#include "audio_fixture.hpp"
#include "quillon_audio/system/playback.hpp"

#include <gtest/gtest.h>

namespace quillon_audio::system {
namespace {

using quillon_mixer::PlaybackState;
using test::AudioTree;
using test::db_of;
using test::installed;

// A tree with a long constant sound (0.5 full scale) on each named bus: "core:{bus}_tone".
AudioTree tones(const std::vector<std::pair<std::string, std::string>>& buses) {
    AudioTree tree;
    // One file serves all the buses. Its 4 s are 1500 blocks of 128 frames, more than a test here
    // renders, so the tone does not end by itself.
    tree.file("sounds/constant.wav", test::constant(4.0, 0.5f));
    for (const auto& [bus, body] : buses) {
        tree.bus(bus, body);
        tree.sound(bus + "_tone", R"((file: "sounds/constant.wav", bus: ")" + bus + R"("))");
    }
    return tree;
}

// Starts the tone of `bus` as a voice.
std::uint64_t play_tone(AudioSystem& system, const std::string& bus) {
    // `at` throws for a bus that `tones` gave no sound. The entry is a reference into the
    // installed library, so it is used up before a rebuild can replace that library.
    const SoundEntry& entry = system.library.sounds.at(bus + "_tone");
    auto started = start_sound(system.bus_tracks, system.listener, entry, 0.0f, {}, std::nullopt);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().to_string());
    return add_voice(system, entry.name, std::move(started->sound), std::move(started->emitter));
}

// The level in dB (relative to the 0.5 tone) of the last frame of `blocks` rendered blocks.
double level_after(AudioSystem& system, std::size_t blocks) {
    // The tone is the same on both channels, so the left one is enough. A last sample of 0.25
    // gives 20·log10(0.25 / 0.5) = −6.02 dB.
    return db_of(test::render(system, blocks).back().left, 0.5f);
}

TEST(BusGraph, TracksNestParentsFirstWithTheirLevels) {
    AudioSystem system =
        installed(tones({{"core:a", "(volume: 0.5)"}, {"core:b", R"((parent: Some("core:a"), volume: 2.0))"}}));
    ASSERT_EQ(system.bus_tracks.size(), 2u);
    EXPECT_EQ(system.bus_tracks.at("core:a").volume, 0.5f);
    // The definition's volume of 2.0 is kept apart from the user volume, which starts at 1.
    EXPECT_EQ(system.bus_tracks.at("core:b").user_volume, 1.0f);
    EXPECT_EQ(system.bus_tracks.at("core:b").duck, 1.0f);
    play_tone(system, "core:b");
    // B's sound goes through B (+6.02 dB) and then A (−6.02 dB).
    EXPECT_NEAR(level_after(system, 2), 0.0, 0.01);
    stop_all(system);
    // 200 blocks are 25,600 frames, about 0.53 s, which lets the stopped voice run out before the
    // next tone is measured alone.
    test::render(system, 200);
    play_tone(system, "core:a");
    EXPECT_NEAR(level_after(system, 2), -6.0206, 0.01);
}

TEST(BusGraph, EffectsOfTheDefinitionRunOnTheTrack) {
    const std::vector<quillon_mixer::EffectSettings> effects =
        engine_effects({defs::Reverb{.feedback = 0.2, .damping = 0.4, .mix = 0.1f},
                        defs::HighPass{.cutoff = 80.0, .resonance = 0.3, .mix = 1.0f}});
    // The settings keep the order of the definition's list, so index 0 is the reverb and index 1
    // the filter.
    ASSERT_EQ(effects.size(), 2u);
    const auto& reverb = std::get<quillon_mixer::ReverbSettings>(effects[0]);
    EXPECT_EQ(reverb.feedback, 0.2);
    EXPECT_EQ(reverb.damping, 0.4);
    // The definition names no stereo width here; the conversion supplies 1.
    EXPECT_EQ(reverb.stereo_width, 1.0f);
    EXPECT_EQ(reverb.mix, 0.1f);
    const auto& filter = std::get<quillon_mixer::FilterSettings>(effects[1]);
    EXPECT_EQ(filter.mode, quillon_mixer::FilterMode::HighPass);
    EXPECT_EQ(filter.cutoff, 80.0);
    EXPECT_EQ(filter.resonance, 0.3);

    // A full high-pass takes a constant signal away once it settled.
    AudioSystem system = installed(tones({{"core:hp", "(effects: [HighPass(cutoff: 200.0, mix: 1.0)])"}}));
    play_tone(system, "core:hp");
    // 100 blocks are about 0.27 s, time for the filter to settle. The limit of 1e-4 lies 74 dB
    // below the 0.5 tone.
    EXPECT_LT(std::fabs(test::render(system, 100).back().left), 1e-4f);
}

TEST(BusGraph, UserVolumesSurviveRebuilds) {
    const AudioTree tree = tones({{"core:a", "()"}, {"core:b", "(volume: 0.5)"}});
    AudioSystem system = installed(tree);
    ASSERT_TRUE(set_bus_volume(system, "core:b", 0.5f, 0.0f).has_value());
    EXPECT_EQ(system.bus_tracks.at("core:b").user_volume, 0.5f);
    // The rebuild makes the tracks anew from the same definitions, so the 0.5 set by the user can
    // only come from what the system remembered.
    ASSERT_TRUE(build_bus_graph(system, tree.library()).has_value());
    EXPECT_EQ(system.remembered_bus_volumes.at("core:b"), 0.5f);
    EXPECT_EQ(system.bus_tracks.at("core:b").user_volume, 0.5f);
    EXPECT_EQ(system.bus_tracks.at("core:a").user_volume, 1.0f);
    play_tone(system, "core:b");
    EXPECT_NEAR(level_after(system, 2), -12.0412, 0.01);  // 0.5 × 0.5

    // A bus that goes away and comes back gets its old user volume.
    ASSERT_TRUE(build_bus_graph(system, tones({{"core:a", "()"}}).library()).has_value());
    // The track is gone after this build, so the user volume has to outlive it in the system for
    // the next build to find it.
    EXPECT_FALSE(system.bus_tracks.contains("core:b"));
    ASSERT_TRUE(build_bus_graph(system, tree.library()).has_value());
    EXPECT_EQ(system.bus_tracks.at("core:b").user_volume, 0.5f);
}

TEST(BusGraph, SetBusVolumeClampsAndFades) {
    AudioSystem system = installed(tones({{"core:a", "()"}}));
    play_tone(system, "core:a");
    // Requests are held within 0..4. The cases run in order, and the last one leaves 0.25 behind,
    // which the level after the loop shows as 20·log10(0.25) = −12.04 dB.
    const std::pair<float, float> cases[] = {{7.0f, 4.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& [asked, stored] : cases) {
        ASSERT_TRUE(set_bus_volume(system, "core:a", asked, 0.0f).has_value());
        EXPECT_EQ(system.bus_tracks.at("core:a").user_volume, stored);
    }
    EXPECT_NEAR(level_after(system, 2), -12.0412, 0.01);
    ASSERT_TRUE(set_bus_volume(system, "core:a", -1.0f, 0.0f).has_value());
    EXPECT_EQ(test::render(system, 2).back().left, 0.0f);  // −60 dB is silence
    // A fade of 0.1 s back to 1: halfway, −30 dB.
    ASSERT_TRUE(set_bus_volume(system, "core:a", 1.0f, 0.1f).has_value());
    // 40 blocks are 5120 frames and the fade takes 4800. It runs evenly in dB from −60 to 0, so
    // frame 2400 is at −30 dB and the last frame is past the end.
    const std::vector<test::Frame> out = test::render(system, 40);
    EXPECT_NEAR(db_of(out[2400].left, 0.5f), -30.0, 0.05);
    EXPECT_NEAR(db_of(out.back().left, 0.5f), 0.0, 0.001);

    auto unknown = set_bus_volume(system, "core:nope", 1.0f, 0.0f);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().to_string(), "unknown audio bus 'core:nope'");
}

TEST(BusGraph, MasterVolumeMovesTheMainTrack) {
    AudioSystem system = installed(tones({{"core:a", "()"}}));
    play_tone(system, "core:a");
    // The master volume has the same upper limit of 4 as a bus volume.
    set_master_volume(system, 9.0f, 0.0f);
    EXPECT_EQ(system.master_volume, 4.0f);
    set_master_volume(system, 0.5f, 0.0f);
    EXPECT_EQ(system.master_volume, 0.5f);
    EXPECT_NEAR(level_after(system, 2), -6.0206, 0.01);
    // Rebuilds leave it alone.
    ASSERT_TRUE(build_bus_graph(system, tones({{"core:a", "()"}}).library()).has_value());
    EXPECT_EQ(system.master_volume, 0.5f);
}

TEST(BusGraph, DuckingLowersABusWhileItsSourcePlays) {
    AudioSystem system =
        installed(tones({{"core:voice", "()"},
                         {"core:music", R"((duck: Some((by: "core:voice", volume: 0.5, fade: 0.3))))"},
                         {"core:ambience", R"((duck: Some((by: "core:voice", volume: 0.0, fade: 0.0))))"}}));
    play_tone(system, "core:music");
    play_tone(system, "core:ambience");
    // With no voice on "core:voice" both ducks stay at 1.
    update_ducking(system);
    EXPECT_EQ(system.bus_tracks.at("core:music").duck, 1.0f);
    EXPECT_NEAR(level_after(system, 2), 6.0206, 0.01);  // two tones of 0.5

    const std::uint64_t voice = play_tone(system, "core:voice");
    update_ducking(system);
    // The stored duck is the target and changes at once; the track takes the definition's fade to
    // get there.
    EXPECT_EQ(system.bus_tracks.at("core:music").duck, 0.5f);
    EXPECT_EQ(system.bus_tracks.at("core:ambience").duck, 0.0f);
    // The voice (0.5), the music falling by 6.02 dB over 0.3 s, the ambience gone at once (−60 dB).
    const std::vector<test::Frame> out = test::render(system, 120);  // 0.32 s
    // The voice adds 0.5 and the music has barely begun to fall from 0.5, while the ambience no
    // longer counts: about 1.0 in all.
    EXPECT_NEAR(out[0].left, 1.0f, 1e-3f);
    // Frame 7200 is 0.15 s, half of the fade, so the music has fallen by half of 6.02 dB: 0.5 ×
    // 0.707 ≈ 0.354 on top of the voice's 0.5.
    EXPECT_NEAR(out[7200].left - 0.5f, 0.5f * quillon_mixer::amplitude_from_db(-3.0103f), 1e-3f);
    EXPECT_NEAR(out.back().left - 0.5f, 0.25f, 1e-4f);

    // Once the voice is stopping, both come back.
    for (Voice& v : system.voices) {
        // The stop takes a second, so the voice is still audible at the next update. The duck is
        // released when the stop begins, not when silence is reached.
        if (v.id == voice) v.sound.stop(fade_tween(1.0f));
    }
    test::render(system, 1);
    update_ducking(system);
    EXPECT_EQ(system.bus_tracks.at("core:music").duck, 1.0f);
    EXPECT_EQ(system.bus_tracks.at("core:ambience").duck, 1.0f);
    // Without the voice the music is at full level after its 0.3 s, with the ambience.
    EXPECT_NEAR(test::render(system, 400).back().left, 1.0f, 1e-4f);
}

TEST(BusGraph, AnUnchangedDuckSendsNothingAndMissingSourcesNeverDuck) {
    AudioSystem system = installed(
        tones({{"core:voice", "()"}, {"core:music", R"((duck: Some((by: "core:voice", volume: 0.3, fade: 0.25))))"}}));
    play_tone(system, "core:voice");
    update_ducking(system);
    EXPECT_EQ(system.bus_tracks.at("core:music").duck, 0.3f);
    // Changing the track's level by hand shows that a second update sends nothing.
    system.bus_tracks.at("core:music").track.set_volume(-20.0f, {});
    update_ducking(system);
    play_tone(system, "core:music");
    // The voice's 0.5 is taken off first; the music left over is 0.05, which is −20 dB. Had the
    // duck been sent again, the track would already be moving towards 0.3, about −10.5 dB, and
    // miss the tolerance.
    EXPECT_NEAR(db_of(test::render(system, 2).back().left - 0.5f, 0.5f), -20.0, 0.01);
}

TEST(BusGraph, RebuildsRestartTheMusicOrDropIt) {
    const AudioTree tree = tones({{"core:music", "()"}});
    AudioSystem system = installed(tree);
    auto first = play_music(system, "core:music_tone", 0.0f);
    ASSERT_TRUE(first.has_value());
    test::render(system, 10);
    ASSERT_TRUE(build_bus_graph(system, tree.library()).has_value());
    ASSERT_TRUE(system.music.has_value());
    // The restarted music is a new voice with a new id, and the old voice is no longer in the
    // list.
    EXPECT_NE(system.music->voice, *first);
    ASSERT_EQ(system.voices.size(), 1u);
    // The restart fades in over 0.5 s from the beginning.
    const std::vector<test::Frame> out = test::render(system, 200);
    EXPECT_LT(out[10].left, 0.01f);
    EXPECT_NEAR(db_of(out[12'000].left, 0.5f), -30.0, 0.05);
    EXPECT_FLOAT_EQ(out[25'000].left, 0.5f);
    // The position counts only the 200 blocks since the rebuild, 0.533 s. Had the music gone on,
    // the 10 blocks before it would make 0.56 s.
    EXPECT_NEAR(system.voices[0].sound.position(), 200.0 * 128 / 48'000, 1e-9);

    // The new library has no "core:music_tone", so there is nothing to restart and the music is
    // dropped with its voice.
    ASSERT_TRUE(build_bus_graph(system, tones({{"core:other", "()"}}).library()).has_value());
    EXPECT_FALSE(system.music.has_value());
    EXPECT_TRUE(system.voices.empty());
    EXPECT_EQ(test::render(system, 2).back().left, 0.0f);
}

TEST(BusGraph, CodeRegisteredSoundsSurviveAndKeepTheirNames) {
    const AudioTree tree = tones({{"core:sfx", "()"}});
    AudioSystem system = installed(tree);
    // A copy, since the name and the flag are changed before it goes back in as a second entry.
    SoundEntry beep = system.library.sounds.at("core:sfx_tone");
    beep.name = "game:beep";
    beep.code_registered = true;
    system.library.sounds.emplace("game:beep", beep);

    // The tree knows nothing of "game:beep", so the build has to carry the entry over from the
    // running library.
    ASSERT_TRUE(build_bus_graph(system, tree.library()).has_value());
    ASSERT_TRUE(system.library.sounds.contains("game:beep"));
    EXPECT_TRUE(system.library.sounds.at("game:beep").code_registered);

    SoundLibrary clashing = tree.library();
    clashing.sounds.emplace("game:beep", beep);
    // Asked before the build, because the build takes `clashing` by move. Both must give the same
    // error.
    auto rejected = reject_code_sound_names(system, clashing.sounds);
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error().to_string(), "audio def 'game:beep': a SoundDef reuses a code-registered sound name");
    auto refused = build_bus_graph(system, std::move(clashing));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), rejected.error());
    EXPECT_EQ(system.bus_tracks.size(), 1u);
}

TEST(BusGraph, TooManyBusesLeavesTheRunningGraph) {
    AudioSystem system = installed(tones({{"core:sfx", "()"}}));
    const std::uint64_t voice = play_tone(system, "core:sfx");
    AudioTree big;
    // Three digits make key order the same as number order, so the first bus that does not fit is
    // the 128th, "core:bus127".
    for (int i = 0; i < 130; ++i) big.bus(fmt::format("core:bus{:03}", i));
    auto refused = build_bus_graph(system, big.library());
    ASSERT_FALSE(refused.has_value());
    // 128 sub-tracks: the one running and 127 new ones fit.
    EXPECT_EQ(refused.error().to_string(), "audio: too many buses at 'core:bus127'");
    // A refused build leaves the old tracks, voices and library in place, and the tone goes on at
    // its old level.
    EXPECT_EQ(system.bus_tracks.size(), 1u);
    ASSERT_EQ(system.voices.size(), 1u);
    EXPECT_EQ(system.voices[0].id, voice);
    EXPECT_EQ(system.voices[0].sound.state(), PlaybackState::Playing);
    EXPECT_TRUE(system.library.sounds.contains("core:sfx_tone"));
    EXPECT_NEAR(level_after(system, 2), 0.0, 0.01);
}

}  // namespace
}  // namespace quillon_audio::system
