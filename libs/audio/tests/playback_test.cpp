/*
 * Plays clicks, music and positioned sounds on an offline engine and checks the rendered frames,
 * the voice list and the error texts. content() describes the sounds, installed() turns them into
 * an AudioSystem, and test::render() moves playback on by a number of blocks. An ended voice stays
 * in system.voices until prune_stopped_voices() or a later play call removes it. The expected
 * numbers rest on blocks of 128 frames at 48 kHz: a 0.1 s click is 4800 frames or 37.5 blocks, a 1
 * s song 375 blocks.
 */
#include "quillon_audio/system/playback.hpp"

#include "audio_fixture.hpp"
#include "quillon_audio/system/bus_graph.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quillon_audio::system {
namespace {

using quillon_mixer::PlaybackState;
using test::AudioTree;
using test::db_of;
using test::installed;

// Buses "core:ui" and "core:music"; the click (0.1 s), two songs (1 s) and a loop.
AudioTree content(std::uint32_t click_voices = 8) {
    // The samples are constant at 0.5, so a rendered frame divided by 0.5 is the gain at that
    // moment, whatever the playback position. Both songs share one file, which makes their levels
    // directly comparable in the cross-fade test.
    AudioTree tree;
    tree.file("sounds/short.wav", test::constant(0.1, 0.5f))
        .file("sounds/song.wav", test::constant(1.0, 0.5f))
        .file("sounds/song.flac", test::constant(1.0, 0.5f), quillon_mixer::SoundFileFormat::Flac)
        .bus("core:ui")
        .bus("core:music")
        .sound("core:click",
               R"((file: "sounds/short.wav", bus: "core:ui", max_voices: )" + std::to_string(click_voices) + ")")
        .sound("core:song", R"((file: "sounds/song.wav", bus: "core:music"))")
        .sound("core:other_song", R"((file: "sounds/song.wav", bus: "core:music"))")
        .sound("core:loop", R"((file: "sounds/short.wav", bus: "core:music", looping: true))")
        .sound("core:streamed", R"((file: "sounds/song.flac", bus: "core:music", stream: true))");
    return tree;
}

// The pointer leads into system.voices, so look the voice up again after a call that may add or
// prune voices. Null means that the id is no longer listed.
const Voice* voice_of(const AudioSystem& system, std::uint64_t id) {
    for (const Voice& voice : system.voices) {
        if (voice.id == id) return &voice;
    }
    return nullptr;
}

TEST(Playback, ClicksRespectTheirVoiceLimit) {
    AudioSystem system = installed(content(1));
    // The result has two layers: the outer one holds an error, the inner one is empty when the
    // click was skipped. Reaching max_voices is therefore a success without an id, counted in
    // skipped_plays.
    auto first = play_click(system, std::nullopt, {});
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ(**first, 0u);
    auto second = play_click(system, std::nullopt, {});
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());
    EXPECT_EQ(system.voices.size(), 1u);
    EXPECT_EQ(system.skipped_plays, 1u);
    // After the first click ended (0.1 s), the next call prunes it and plays.
    test::render(system, 40);
    auto third = play_click(system, std::nullopt, {});
    ASSERT_TRUE(third->has_value());
    EXPECT_EQ(**third, 1u);
    EXPECT_EQ(system.voices.size(), 1u);
    EXPECT_EQ(system.skipped_plays, 1u);
    EXPECT_EQ(system.voices[0].bus, "core:ui");
    EXPECT_EQ(system.voices[0].name, "core:click");
}

TEST(Playback, PositionalClicksAreHeardFromTheListener) {
    AudioSystem system = installed(content());
    // The default distances are 1..100: at 50.5 units to the right, −30 dB and panned right.
    ASSERT_TRUE(play_click(system, std::pair{50.5f, 0.0f}, {})->has_value());
    ASSERT_TRUE(system.voices[0].emitter.has_value());
    // Distance 50.5 lies (50.5 - 1) / 99 = 0.5 of the way through the range, hence half of the 60
    // dB drop. Frame 300 falls in the third block (256 to 383).
    const test::Frame heard = test::render(system, 3)[300];
    EXPECT_NEAR(db_of(heard.right, 0.5f), -30.0, 0.01);
    EXPECT_NEAR(heard.left / heard.right, 0.25f, 1e-4f);
    // The listener moves next to it: full level, centred.
    set_listener_position(system, 50.5f, 0.0f);
    // One block is rendered and discarded so that the new listener position is in effect before
    // the level is measured.
    test::render(system, 1);
    const test::Frame close = test::render(system, 1)[100];
    EXPECT_FLOAT_EQ(close.left, 0.5f);
    EXPECT_FLOAT_EQ(close.right, 0.5f);
}

TEST(Playback, OptionsAreClampedAndScaleTheEntry) {
    struct Case {
        PlayOptions options;
        double left_db;
        std::size_t blocks;  // until the 0.1 s click stopped
    };
    // The block counts follow from 4800 frames / pitch / 128, rounded up: pitch 0.5 gives 9600 /
    // 128 = 75, and 10 clamped to 4 gives 1200 / 128 = 9.4, so 10. A volume of 0.5 is 20 *
    // log10(0.5) = -6.02 dB.
    const Case cases[] = {
        {{}, 0.0, 38},
        {{.volume = 0.5f}, -6.0206, 38},
        {{.volume = -1.0f}, -1e9, 38},  // −60 dB: silent
        {{.pitch = 10.0f}, 0.0, 10},    // at most 4 times the pitch
        {{.pitch = 0.5f}, 0.0, 75},
        {{.panning = 3.0f}, -1e9, 38},  // fully right
    };
    for (const Case& c : cases) {
        AudioSystem system = installed(content());
        ASSERT_TRUE(play_click(system, std::nullopt, c.options)->has_value());
        const float left = test::render(system, 1)[64].left;
        // Silence has no finite decibel value, so a left sample of zero is mapped to the same -1e9
        // that the silent cases expect.
        EXPECT_NEAR(left > 0.0f ? db_of(left, 0.5f) : -1e9, c.left_db, 0.01);
        // Starts at 1 because the block measured above already played. The cap of 1000 ends the
        // loop if the click never stops.
        std::size_t blocks = 1;
        while (system.voices[0].sound.state() != PlaybackState::Stopped && blocks < 1000) {
            test::render(system, 1);
            ++blocks;
        }
        EXPECT_EQ(blocks, c.blocks) << c.options.pitch.value_or(1.0f);
    }
}

TEST(Playback, MusicContinuesUntilItChanges) {
    AudioSystem system = installed(content());
    auto first = play_music(system, "core:song", 0.0f);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(system.music, (CurrentMusic{*first, "core:song"}));
    test::render(system, 10);
    const double position = voice_of(system, *first)->sound.position();
    // The same music again: same voice, not restarted.
    EXPECT_EQ(play_music(system, "core:song", 2.0f).value(), *first);
    // The different fade time must have no effect: the running voice is returned as it is, its
    // position keeps growing and its level stays at 0.5.
    test::render(system, 1);
    EXPECT_GT(voice_of(system, *first)->sound.position(), position);
    EXPECT_FLOAT_EQ(test::render(system, 1)[0].left, 0.5f);  // a fade of 0 starts at full level
    // After it ended, the same call starts it anew.
    test::render(system, 400);
    // The 400 blocks outlast the 375 of the song, so the remembered music no longer plays and a
    // new id is due. One voice in the list shows that the call also pruned the ended one.
    const std::uint64_t again = play_music(system, "core:song", 0.0f).value();
    EXPECT_NE(again, *first);
    EXPECT_EQ(system.voices.size(), 1u);
}

TEST(Playback, NewMusicCrossFadesWithTheOld) {
    AudioSystem system = installed(content());
    const std::uint64_t old_song = play_music(system, "core:song", 0.0f).value();
    test::render(system, 2);
    // system.music names the new song as soon as the call returns, while the old voice stays in
    // the list, fading out, until it stops and is pruned.
    const std::uint64_t new_song = play_music(system, "core:other_song", 0.2f).value();
    EXPECT_EQ(system.music->name, "core:other_song");
    test::render(system, 1);
    EXPECT_EQ(voice_of(system, old_song)->sound.state(), PlaybackState::Stopping);
    // Halfway through the fade both are at −30 dB; together at the end, the new one alone.
    const std::vector<test::Frame> out = test::render(system, 80);
    // The 0.2 s fade is 9600 frames, so its middle is frame 4800; one block was rendered before
    // this buffer began, hence the 128 subtracted. Two songs at 0.5 and -30 dB (a factor of
    // 0.0316) add up to about 0.032.
    EXPECT_NEAR(out[4800 - 128].left, 2.0f * 0.5f * quillon_mixer::amplitude_from_db(-30.0f), 2e-3f);
    EXPECT_FLOAT_EQ(out.back().left, 0.5f);
    prune_stopped_voices(system);
    ASSERT_EQ(system.voices.size(), 1u);
    EXPECT_EQ(system.voices[0].id, new_song);
}

TEST(Playback, StoppingIsHarmlessWhenNothingPlays) {
    AudioSystem system = installed(content());
    stop_music(system, 1.0f);
    stop_all(system);
    stop_all(system);
    EXPECT_FALSE(system.music.has_value());
    ASSERT_TRUE(play_music(system, "core:song", 0.0f).has_value());
    // Stopping forgets the current music at once, but even with a fade of 0 the voice needs a
    // rendered block to reach the stopped state, and pruning before that would keep it.
    stop_music(system, 0.0f);
    EXPECT_FALSE(system.music.has_value());
    // The voice stays until its stop ended and it was pruned.
    ASSERT_EQ(system.voices.size(), 1u);
    test::render(system, 1);
    prune_stopped_voices(system);
    EXPECT_TRUE(system.voices.empty());
}

TEST(Playback, LoopsStopOnlyAfterAStopFade) {
    AudioSystem system = installed(content());
    const std::uint64_t loop = play_music(system, "core:loop", 0.0f).value();
    test::render(system, 400);  // ten times its length
    prune_stopped_voices(system);
    ASSERT_NE(voice_of(system, loop), nullptr);
    stop_all(system);
    test::render(system, 100);  // 0.27 s: still fading out over 0.5 s
    prune_stopped_voices(system);
    ASSERT_NE(voice_of(system, loop), nullptr);
    EXPECT_EQ(voice_of(system, loop)->sound.state(), PlaybackState::Stopping);
    // The 0.5 s fade is 24000 frames or 187.5 blocks. The first 100 blocks end inside it, and
    // these bring the total to 200, past its end.
    test::render(system, 100);
    prune_stopped_voices(system);
    EXPECT_EQ(voice_of(system, loop), nullptr);
}

TEST(Playback, StreamedSoundsPlayOnTheirBus) {
    AudioSystem system = installed(content());
    const std::uint64_t id = play_music(system, "core:streamed", 0.0f).value();
    // Offline rendering runs faster than real time, so the pause gives the stream time to decode
    // its first frames before they are asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FLOAT_EQ(test::render(system, 10).back().left, 0.5f);
    EXPECT_EQ(voice_of(system, id)->bus, "core:music");
}

TEST(Playback, UnknownNamesAndMissingBuses) {
    AudioSystem system = installed(content());
    EXPECT_EQ(play_music(system, "core:nothing", 0.0f).error().to_string(), "unknown sound 'core:nothing'");

    AudioSystem bare = test::offline_system();
    auto no_click = play_click(bare, std::nullopt, {});
    ASSERT_FALSE(no_click.has_value());
    EXPECT_EQ(no_click.error().to_string(), "unknown sound 'core:click'");
    // A library sound whose bus has no track.
    bare.library = content().library();
    auto no_bus = play_music(bare, "core:song", 0.0f);
    ASSERT_FALSE(no_bus.has_value());
    EXPECT_EQ(no_bus.error().to_string(), "unknown audio bus 'core:music'");
    EXPECT_TRUE(bare.voices.empty());
}

TEST(Playback, EngineRefusalsBecomeCannotPlay) {
    AudioSystem system = installed(content());
    const SoundEntry& click = system.library.sounds.at("core:click");
    std::vector<StartedSound> started;
    // The bus track has room for 128 sounds.
    for (int i = 0; i < 128; ++i) {
        // start_sound() is called directly because play_click() would stop at max_voices, which is
        // 8 here. Nothing is rendered in the loop, so no click can end and free its place.
        auto sound = start_sound(system.bus_tracks, system.listener, click, 0.0f, {}, std::nullopt);
        ASSERT_TRUE(sound.has_value());
        started.push_back(std::move(*sound));
    }
    auto refused = start_sound(system.bus_tracks, system.listener, click, 0.0f, {}, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(),
              "audio: cannot play 'core:click': Could not play a sound because the maximum number of sounds has "
              "been reached.");
    // Positional sounds need a spatial track each; the engine's 128 sub-tracks run out.
    std::vector<StartedSound> placed;
    // Runs until the first refusal; the bound of 200 below ends the test if the limit is never
    // reported.
    for (;;) {
        auto sound = start_sound(system.bus_tracks, system.listener, system.library.sounds.at("core:song"), 0.0f, {},
                                 quillon_mixer::Vec3{1.0f, 2.0f, 0.0f});
        if (!sound) {
            EXPECT_EQ(sound.error().to_string(), "audio: cannot play 'core:song': too many positional sounds");
            break;
        }
        placed.push_back(std::move(*sound));
        ASSERT_LT(placed.size(), 200u);
    }
    EXPECT_EQ(placed.size(), 126u);  // 128 less the two buses
    // A streaming sound whose bytes no longer decode.
    SoundEntry broken = system.library.sounds.at("core:streamed");
    broken.data.value = SoundData::Streaming{std::make_shared<const quillon::Bytes>(quillon::Bytes{1, 2, 3, 4})};
    broken.bus = "core:ui";
    system.voices.clear();
    auto undecodable = start_sound(system.bus_tracks, system.listener, broken, 0.0f, {}, std::nullopt);
    ASSERT_FALSE(undecodable.has_value());
    // rfind() with position 0 matches at the start of the text alone, so the rest of the message
    // is left open.
    EXPECT_EQ(undecodable.error().to_string().rfind("audio: cannot play 'core:streamed': ", 0), 0u);
}

TEST(Playback, VoiceIdsGrowAndAreNeverReused) {
    AudioSystem system = installed(content());
    // Each click is pruned before the next one plays, so the list is empty every time and an id
    // derived from its size would repeat 0.
    for (std::uint64_t expected = 0; expected < 3; ++expected) {
        EXPECT_EQ(play_click(system, std::nullopt, {})->value(), expected);
        test::render(system, 40);
        prune_stopped_voices(system);
    }
    auto started =
        start_sound(system.bus_tracks, system.listener, system.library.sounds.at("core:click"), 0.0f, {}, std::nullopt);
    // The name is not in the library, so the voice is still added with the next id, 3, but has no
    // bus to record.
    EXPECT_EQ(add_voice(system, "game:unlisted", std::move(started->sound), std::nullopt), 3u);
    EXPECT_EQ(system.voices.back().bus, "");
}

}  // namespace
}  // namespace quillon_audio::system
