/*
 * Runs the mixer as a whole, either offline, where the test asks for blocks with process_block, or
 * on an output device, where the engine's own thread renders. Handles to tracks, sounds and
 * listeners send commands that later blocks act on, so offline tests render before they check what
 * is heard. Allocation checks compare a running total before and after the calls under test.
 */
#include "quillon_mixer/engine.hpp"

#include "fixtures.hpp"

#include <quillon_base/panic.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

// The allocation counter shows that the mixer makes no allocation while it renders.
#include <quillon_test/allocation_counter.hpp>

namespace quillon_mixer {
namespace {

using test::RATE;
using Clock = std::chrono::steady_clock;

TEST(Engine, OfflineEngineRendersWhatIsAsked) {
    // −6.0206 dB is a factor of 0.5, so the 0.5 sound below comes out at 0.25.
    Engine engine = Engine::offline({.main_volume_db = -6.0206f}, 44'100);
    EXPECT_EQ(engine.backend(), BackendKind::Offline);
    EXPECT_EQ(engine.sample_rate(), 44'100u);
    EXPECT_FALSE(engine.output_status().device_error.has_value());
    auto sound = engine.main_track().play({.sound = test::decoded(test::constant(1000, 0.5f), 44'100)});
    // A block longer than the internal buffer is rendered in pieces.
    std::vector<Frame> out(1100, Frame{9.0f, 9.0f});
    // The buffer starts filled with 9.0, so a frame left unwritten would show. The sound fills
    // frames 0 to 999, and the rest must be overwritten with silence.
    engine.process_block(out);
    EXPECT_FLOAT_EQ(out[0].left, 0.25f);
    EXPECT_FLOAT_EQ(out[999].right, 0.25f);
    EXPECT_EQ(out[1000], Frame{});
    EXPECT_EQ(sound->state(), PlaybackState::Stopped);
}

TEST(Engine, RenderingAllocatesNothing) {
    Engine engine = Engine::offline({}, RATE);
    auto listener = engine.add_listener({}, {});
    auto bus = engine.main_track().add_sub_track({.effects = {FilterSettings{}, ReverbSettings{}}});
    auto spatial = bus->add_spatial_sub_track(*listener, {3.0f, 4.0f, 0.0f}, {});
    std::vector<SoundHandle> sounds;
    // Each sound has 2,400 frames, which at rate 1.1 last about 2,182 output frames. A round
    // renders 10 × 128 = 1,280, so the sounds end during round 1, where allocations are already
    // checked.
    for (int i = 0; i < 16; ++i) {
        sounds.push_back(*spatial->play({.sound = test::decoded(test::sine(200.0 + i, 0.05)),
                                         .settings = {.playback_rate = 1.1, .fade_in = Tween{.duration = 0.01}}}));
    }
    std::vector<Frame> block(128);
    // Rounds of commands, then blocks in which sounds fade, move, end and are handed back.
    for (int round = 0; round < 3; ++round) {
        bus->set_volume(-3.0f * round, Tween{.duration = 0.01});
        spatial->set_position({1.0f * round, 2.0f, 0.0f}, Tween{.duration = 0.005});
        listener->set_position({0.0f, 1.0f * round, 0.0f}, {});
        for (SoundHandle& sound : sounds) sound.set_panning(0.1f * round, {});
        // Read after the commands are sent, so that the count covers rendering and not the
        // sending.
        const std::uint64_t before = quillon_test::allocations();
        for (int i = 0; i < 10; ++i) engine.process_block(block);
        // The first round may grow the pool of spare commands; after it nothing allocates.
        if (round > 0) {
            EXPECT_EQ(quillon_test::allocations() - before, 0u) << "round " << round;
        }
    }
    EXPECT_EQ(sounds[0].state(), PlaybackState::Stopped);
}

// Commands sent while an offline engine renders nothing (a paused silent game) are taken
// in batches: the pool of commands stops growing, and the first block afterwards plays
// what the last of them asked, however many came before it.
TEST(Engine, CommandsWithoutBlocksAreTakenInOrderAndAllocateNothingOnceThePoolIsWarm) {
    for (const int commands : {1, 1023, 1024, 1025, 5000}) {
        SCOPED_TRACE(commands);
        Engine engine = Engine::offline({}, RATE);
        auto bus = engine.main_track().add_sub_track({});
        auto sound = bus->play({.sound = test::decoded(test::constant(1000, 0.5f))});
        // The last command asks for −6.0206 dB and the earlier ones for 0 to −39 dB, so 0.25 from
        // the very first frame shows that the last one won.
        for (int i = 0; i < commands; ++i) bus->set_volume(i + 1 == commands ? -6.0206f : -1.0f * (i % 40), {});
        std::vector<Frame> out(16);
        engine.process_block(out);
        EXPECT_NEAR(out[0].left, 0.25f, 1e-5f);
        EXPECT_NEAR(out[15].right, 0.25f, 1e-5f);
    }
    Engine engine = Engine::offline({}, RATE);
    auto bus = engine.main_track().add_sub_track({});
    // Warms the pool. No block is rendered in this part, so the commands counted below must find
    // spare ones without the help of process_block.
    for (int i = 0; i < 2000; ++i) bus->set_volume(-1.0f, {});
    const std::uint64_t before = quillon_test::allocations();
    for (int i = 0; i < 100'000; ++i) bus->set_volume(-1.0f * (i % 40), {});
    EXPECT_EQ(quillon_test::allocations() - before, 0u);
}

TEST(Engine, HandlesOutlivingTheEngineDoNothing) {
    // The optional lets the engine be destroyed by reset() while the handles are still in scope.
    std::optional<Engine> engine(Engine::offline({}, RATE));
    auto bus = engine->main_track().add_sub_track({});
    auto listener = engine->add_listener({}, {});
    auto sound = bus->play({.sound = test::decoded(test::constant(RATE, 0.5f))});
    test::render(*engine, 1);
    engine.reset();
    // One block of a one-second sound was rendered, so it can't have ended by itself: the state
    // comes from the engine's end.
    EXPECT_EQ(sound->state(), PlaybackState::Stopped);
    sound->stop({});
    bus->set_volume(-3.0f, {});
    listener->set_position({1.0f, 2.0f, 3.0f}, {});
    EXPECT_EQ(bus->play({.sound = test::decoded(test::constant(10, 0.5f))}).error(), PlayError::TrackRemoved);
    EXPECT_EQ(bus->add_sub_track({}).error(), TrackError::TrackRemoved);
}

TEST(Engine, DeviceNameComesFromTheEnvironment) {
    const std::string variable(DEVICE_ENV);
    const char* saved = std::getenv(variable.c_str());
    // A copy is needed because changing the environment may invalidate the pointer from getenv.
    // Afterwards `saved` is only compared with null, which tells an unset variable from an empty
    // one when it is restored.
    const std::string kept = saved != nullptr ? saved : "";
    ::unsetenv(variable.c_str());
    EXPECT_EQ(device_from_environment(), "default");
    ::setenv(variable.c_str(), "", 1);
    EXPECT_EQ(device_from_environment(), "default");
    ::setenv(variable.c_str(), "null", 1);
    EXPECT_EQ(device_from_environment(), "null");
    if (saved != nullptr) {
        ::setenv(variable.c_str(), kept.c_str(), 1);
    } else {
        ::unsetenv(variable.c_str());
    }
}

TEST(Engine, AMissingDeviceIsAnError) {
    auto engine = Engine::open_device({}, {.device = "quillon-test-no-such-device"});
    ASSERT_FALSE(engine.has_value());
    // rfind with position 0 matches at the start or not at all, so this tests the prefix and
    // leaves the system's own reason open.
    EXPECT_EQ(engine.error().rfind("cannot open audio device 'quillon-test-no-such-device': ", 0), 0u)
        << engine.error();
}

TEST(Engine, TheNullDeviceRunsTheOutputThreadAtRealTimePace) {
    auto engine = Engine::open_device({}, {.device = "null"});
    ASSERT_TRUE(engine.has_value()) << engine.error();
    EXPECT_EQ(engine->backend(), BackendKind::Device);
    EXPECT_EQ(engine->sample_rate(), RATE);
    const auto start = Clock::now();
    auto sound = engine->main_track().play({.sound = test::decoded(test::constant(RATE / 10, 0.5f))});
    ASSERT_TRUE(sound.has_value());
    // The state changes on the output thread, so the test polls it. The ten-second limit turns a
    // stuck thread into a failure instead of a hang.
    while (sound->state() != PlaybackState::Stopped && Clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(sound->state(), PlaybackState::Stopped);
    // The null device swallows samples at once: a tenth of a second of sound still takes
    // most of a tenth of a second, since the thread paces itself.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_FALSE(engine->output_status().device_error.has_value());
}

TEST(Engine, OfflineBlocksAreRefusedOnADevice) {
    auto engine = Engine::open_device({}, {.device = "null"});
    ASSERT_TRUE(engine.has_value());
    std::vector<Frame> out(128);
    // On a device the output thread does the rendering, so a block requested by hand must be
    // refused with a panic.
    EXPECT_THROW(engine->process_block(out), quillon::Panic);
}

TEST(Engine, StartsAndStopsRepeatedly) {
    for (int i = 0; i < 5; ++i) {
        auto engine = Engine::open_device({}, {.device = "null"});
        ASSERT_TRUE(engine.has_value());
        auto bus = engine->main_track().add_sub_track({.effects = {ReverbSettings{}}});
        // Looping keeps the sound alive, so each pass tears down the handles and then the engine,
        // in reverse order of declaration, while audio is still playing.
        auto sound = bus->play({.sound = test::decoded(test::constant(RATE, 0.5f)), .settings = {.looping = true}});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace
}  // namespace quillon_mixer
