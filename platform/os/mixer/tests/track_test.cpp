/*
 * Builds small track trees on an offline engine, plays known signals into them and measures what
 * reaches the output: added levels, fades, effects and spatial placement. Other tests check
 * lifetime and limits: dropping a track's handle removes the track with everything below it, and
 * places are given back once blocks have been rendered. Levels are compared in decibels, so gains
 * along a path simply add.
 */
#include "quillon_mixer/track.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

namespace quillon_mixer {
namespace {

using test::RATE;

using test::offline;

StaticSoundData tone(double frequency = 440.0, double seconds = 1.0) {
    return {.sound = test::decoded(test::sine(frequency, seconds))};
}

const double TONE_DB = 20.0 * std::log10(0.5 / std::sqrt(2.0));

TEST(Track, LevelsOfNestedTracksAdd) {
    struct Case {
        float outer_db, inner_db, main_db;
    };
    // The last case mixes a boost with cuts: 3 − 9 − 4 = −10 dB, so about −19.03 dB is expected at
    // the output.
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {-6.0f, 0.0f, 0.0f}, {-6.0f, -10.0f, 0.0f}, {3.0f, -9.0f, -4.0f}};
    for (const Case& c : cases) {
        Engine engine = offline();
        engine.main_track().set_volume(c.main_db, {});
        auto outer = engine.main_track().add_sub_track({.volume_db = c.outer_db});
        ASSERT_TRUE(outer.has_value());
        auto inner = outer->add_sub_track({.volume_db = c.inner_db});
        ASSERT_TRUE(inner.has_value());
        auto sound = inner->play(tone());
        ASSERT_TRUE(sound.has_value());
        EXPECT_NEAR(test::rms_db(test::render(engine, 100)), TONE_DB + c.outer_db + c.inner_db + c.main_db, 0.01);
    }
}

TEST(Track, VolumeFadesLinearlyInDecibels) {
    Engine engine = offline();
    auto bus = engine.main_track().add_sub_track({});
    auto sound = bus->play({.sound = test::decoded(test::constant(RATE * 2, 0.5f))});
    // Lets the sound start at full level, so that the fade begins with the first frame of `out`.
    test::render(engine, 1);
    bus->set_volume(-20.0f, Tween{.duration = 0.5});
    const std::vector<Frame> out = test::render(engine, 375);  // 1 s
    EXPECT_NEAR(out[0].left, 0.5f, 1e-3f);
    // Frame 12,000 is the middle of the 24,000-frame fade: −10 dB, or about 0.158. A fade linear
    // in amplitude would be at 0.275 here.
    EXPECT_NEAR(out[RATE / 4].left, 0.5f * amplitude_from_db(-10.0f), 1e-4f);
    // Well after the fade has ended: −20 dB of 0.5.
    EXPECT_NEAR(out[RATE * 3 / 4].left, 0.05f, 1e-6f);
}

TEST(Track, EffectsShapeWhatTheTrackMixes) {
    // The level of a tone through a track with a 500 Hz low-pass, relative to a plain track.
    const auto change_through_filter = [](double frequency) {
        double levels[2];
        for (int filtered = 0; filtered < 2; ++filtered) {
            Engine engine = offline();
            TrackBuilder builder;
            if (filtered == 1) builder.effects.push_back(FilterSettings{.cutoff = 500.0, .mix = 1.0f});
            auto bus = engine.main_track().add_sub_track(builder);
            auto sound = bus->play(tone(frequency));
            // 25,600 frames, enough for the 4,800 skipped while the filter settles and the 19,200
            // measured. Those 0.4 s hold 20 periods at 50 Hz and 1,600 at 4 kHz.
            const std::vector<Frame> out = test::render(engine, 200);
            // Whole periods of both tones, after the filter settled.
            levels[filtered] = test::rms_db(std::span<const Frame>(out).subspan(RATE / 10, 19'200));
        }
        return levels[1] - levels[0];
    };
    // A decade below the cutoff the gentle knee costs 0.086 dB; three octaves above, over 30 dB.
    EXPECT_NEAR(change_through_filter(50.0), -0.086, 0.005);
    // A gain of 1 / (1 + r²), with r the frequency over the cutoff, fits both checks: r = 0.1
    // gives −0.086 dB and r = 8 about −36 dB.
    EXPECT_LT(change_through_filter(4000.0), -30.0);
}

TEST(Track, RemovingATrackStopsEverySoundBelowIt) {
    Engine engine = offline();
    auto bus = engine.main_track().add_sub_track({});
    auto child = bus->add_sub_track({});
    // The sound handles outlive the removed track, so their states can still be read afterwards.
    auto on_bus = bus->play(tone());
    auto on_child = child->play(tone());
    test::render(engine, 2);
    EXPECT_EQ(on_bus->state(), PlaybackState::Playing);
    { auto removed = std::move(*bus); }
    // `bus` was moved into a scope that has ended, which removed the track. Both blocks must be
    // silent, so the removal has to act from the first frame on.
    const std::vector<Frame> out = test::render(engine, 2);
    EXPECT_EQ(on_bus->state(), PlaybackState::Stopped);
    EXPECT_EQ(on_child->state(), PlaybackState::Stopped);
    EXPECT_EQ(test::peak(out), 0.0f);
    // The sub-track whose parent went is removed too: it takes nothing any more.
    auto late = child->play(tone());
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error(), PlayError::TrackRemoved);
    EXPECT_EQ(child->add_sub_track({}).error(), TrackError::TrackRemoved);
}

TEST(Track, CapacitiesRefuseAndComeBackWhenFreed) {
    // Two limits apply to a new sub-track: the engine's total and the parent's own capacity. `a`
    // and `b` use up both.
    Engine engine = offline({.sub_track_capacity = 2});
    auto a = engine.main_track().add_sub_track({.sound_capacity = 1, .sub_track_capacity = 1});
    auto b = a->add_sub_track({});
    ASSERT_TRUE(a.has_value() && b.has_value());
    // The engine holds two sub-tracks, and `a` has room for one.
    EXPECT_EQ(engine.main_track().add_sub_track({}).error(), TrackError::SubTrackLimitReached);
    { auto gone = std::move(*b); }
    // The place of a dropped track is free again only after the engine has rendered, so this block
    // has to come before `c` is added.
    test::render(engine, 1);
    auto c = a->add_sub_track({});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(a->add_sub_track({}).error(), TrackError::SubTrackLimitReached);

    // 256 frames last exactly two blocks, short enough to end within the three rendered below.
    auto first = a->play({.sound = test::decoded(test::constant(256, 0.1f))});
    ASSERT_TRUE(first.has_value());
    // Refused although nothing was rendered since `first` was played: a sound takes its place in
    // `play`, not when it is first heard.
    auto second = a->play(tone());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), PlayError::SoundLimitReached);
    // Once the short sound ended, its place is free again.
    test::render(engine, 3);
    EXPECT_EQ(first->state(), PlaybackState::Stopped);
    EXPECT_TRUE(a->play(tone()).has_value());
}

TEST(Track, SpatialTracksFallOffWithDistanceAndPanByDirection) {
    struct Case {
        Vec3 position;
        float strength;
        double left_db, right_db;  // relative to the tone
    };
    // Stands for silence on both sides of the comparison: `db` returns it for an amplitude of
    // zero, where the logarithm would be minus infinity.
    constexpr double off = -1e9;  // silent
    // The default listener sits at the origin, facing +y with +x to its right. The level falls
    // linearly in decibels between the two distances, and 52.5 is the middle of 5 and 100.
    // Strength is the share taken from the far side: 0.75 to the right leaves 0.25 on the left,
    // about −12 dB, and 1.0 leaves nothing. With strength 0 the direction has no effect; (3, 4, 0)
    // is at distance 5, so the level stays full as well.
    const Case cases[] = {
        {{0.0f, 5.0f, 0.0f}, 0.75f, 0.0, 0.0},                      // at min distance, straight ahead
        {{0.0f, 0.5f, 0.0f}, 0.75f, 0.0, 0.0},                      // closer than min distance
        {{0.0f, 52.5f, 0.0f}, 0.75f, -30.0, -30.0},                 // halfway: −30 dB
        {{0.0f, 100.0f, 0.0f}, 0.75f, off, off},                    // at max distance: silent
        {{5.0f, 0.0f, 0.0f}, 0.75f, 20.0 * std::log10(0.25), 0.0},  // to the right
        {{-5.0f, 0.0f, 0.0f}, 1.0f, 0.0, off},                      // to the left, fully panned
        {{3.0f, 4.0f, 0.0f}, 0.0f, 0.0, 0.0},                       // no spatialisation
    };
    const std::vector<Frame> constant = test::constant(RATE, 0.5f);
    for (const Case& c : cases) {
        Engine engine = offline();
        auto listener = engine.add_listener({}, {});
        ASSERT_TRUE(listener.has_value());
        auto spatial = engine.main_track().add_spatial_sub_track(
            *listener, c.position,
            {.min_distance = 5.0f, .max_distance = 100.0f, .spatialization_strength = c.strength});
        ASSERT_TRUE(spatial.has_value());
        auto sound = spatial->play({.sound = test::decoded(constant)});
        const std::vector<Frame> out = test::render(engine, 4);
        // The signal is constant, so one frame is enough; this one lies in the third block, well
        // clear of the start.
        const Frame f = out[300];
        const auto db = [](float v) { return v > 0.0f ? 20.0 * std::log10(v / 0.5) : off; };
        EXPECT_NEAR(db(f.left), c.left_db, 0.01) << c.position.x << "," << c.position.y;
        EXPECT_NEAR(db(f.right), c.right_db, 0.01) << c.position.x << "," << c.position.y;
    }
}

TEST(Track, SpatialTracksFollowTheirPosition) {
    Engine engine = offline();
    auto listener = engine.add_listener({}, {});
    // At 200 units the track is out of hearing with the default distances.
    auto spatial = engine.main_track().add_spatial_sub_track(*listener, {200.0f, 0.0f, 0.0f}, {});
    auto sound = spatial->play({.sound = test::decoded(test::constant(RATE, 0.5f))});
    EXPECT_EQ(test::peak(test::render(engine, 2)), 0.0f);
    spatial->set_position({0.0f, 0.5f, 0.0f}, {});
    // The move is taken in during this block; from the first frame of the next one the sound must
    // be at full level.
    test::render(engine, 1);
    EXPECT_FLOAT_EQ(test::render(engine, 1)[0].left, 0.5f);
}

TEST(Track, ErrorTexts) {
    EXPECT_EQ(to_string(TrackError::SubTrackLimitReached),
              "Could not add a sub-track because the maximum number of sub-tracks has been reached.");
    EXPECT_EQ(to_string(TrackError::ListenerLimitReached),
              "Could not add a listener because the maximum number of listeners has been reached.");
    EXPECT_EQ(to_string(TrackError::TrackRemoved), "The track has been removed.");
}

}  // namespace
}  // namespace quillon_mixer
