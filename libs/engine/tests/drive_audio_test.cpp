// The audio driver: listener, silent output, pruning and ducking, one run at a time.
#include "drive/audio.hpp"

#include <quillon_audio/system.hpp>
#include <quillon_audio/system/bus_graph.hpp>
#include <quillon_audio/system/playback.hpp>
#include <quillon_core/time.hpp>
#include <quillon_render/scene.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using quillon::drive::audio::AudioScan;
using quillon::drive::audio::drive_audio;
using quillon_audio::system::AudioSystem;
using quillon_audio::system::SoundData;
using quillon_core::transform::GlobalTransform2d;
using quillon_ecs::World;
using quillon_mixer::Frame;

constexpr float LEVEL = 0.5f;

// A library of two buses, "core:voice" and "core:music" (ducked by the voice), and a
// constant sound of `seconds` on each: "core:line" and "core:song", and "core:click".
quillon_audio::system::SoundLibrary library(float duck_volume = 0.3f, double seconds = 2.0) {
    using namespace quillon_audio::system;
    auto frames = std::make_shared<const quillon_mixer::DecodedSound>(quillon_mixer::DecodedSound{
        48'000, std::vector<Frame>(static_cast<std::size_t>(seconds * 48'000), Frame{LEVEL, LEVEL})});
    SoundLibrary lib;
    lib.buses.push_back(BusEntry{.name = "core:voice"});
    lib.buses.push_back(
        BusEntry{.name = "core:music", .duck = DuckEntry{.by = "core:voice", .volume = duck_volume, .fade = 0.25f}});
    const auto sound = [&](std::string name, std::string bus) {
        lib.sounds.emplace(name, SoundEntry{.name = name, .bus = std::move(bus), .data = {SoundData::Static{frames}}});
    };
    sound("core:line", "core:voice");
    sound("core:song", "core:music");
    sound("core:click", "core:voice");
    return lib;
}

// A world holding a silent audio system with `lib` installed, and the given fixed step.
World world_with(std::optional<quillon_core::Duration> step, quillon_audio::system::SoundLibrary lib = library()) {
    World world;
    auto system = quillon_audio::system::create_audio_system_on(quillon_audio::system::AudioOutput{
        quillon_audio::system::AudioOutputKind::Silent,
        quillon_mixer::Engine::offline(quillon_audio::system::engine_settings(), 48'000)});
    EXPECT_TRUE(system.has_value());
    EXPECT_TRUE(quillon_audio::system::build_bus_graph(*system, std::move(lib)).has_value());
    world.insert_resource(std::move(*system));
    if (step) world.insert_resource(quillon_core::time::SimulationTime{.tick = 0, .step = *step, .elapsed = {}});
    return world;
}

AudioSystem& audio(World& world) { return world.resource_mut<AudioSystem>(); }

// One block rendered through the engine after the driver's work: what is heard now.
Frame heard(World& world) {
    std::vector<Frame> block(128);
    audio(world).output.engine.process_block(block);
    return block[100];
}

TEST(DriveAudio, WithoutAnAudioSystemNothingHappens) {
    World world;
    drive_audio(world);
    EXPECT_FALSE(world.contains_resource<AudioScan>());
}

TEST(DriveAudio, TheSilentOutputAdvancesByTheFixedStep) {
    World world = world_with(quillon_core::Duration::from_nanos(16'666'667));
    const double carries[] = {32.000016, 64.000032, 96.000048, 0.000064};
    for (const double carry : carries) {
        drive_audio(world);
        EXPECT_NEAR(audio(world).silent_frame_debt, carry, 1e-6);
    }
    EXPECT_TRUE(world.contains_resource<AudioScan>());

    // Without simulation time each run renders one block and owes nothing.
    World timeless = world_with(std::nullopt);
    ASSERT_TRUE(quillon_audio::system::play_music(audio(timeless), "core:song", 0.0f).has_value());
    for (int i = 0; i < 3; ++i) drive_audio(timeless);
    EXPECT_EQ(audio(timeless).silent_frame_debt, 0.0);
    EXPECT_NEAR(audio(timeless).voices[0].sound.position(), 3.0 * 128 / 48'000, 1e-9);
}

TEST(DriveAudio, TheListenerFollowsTheFirstListeningEntity) {
    World world = world_with(quillon_core::Duration::from_nanos(1'000'000));
    // A click 50.5 units to the right: −30 dB from the origin, full level from next to it.
    ASSERT_TRUE(quillon_audio::system::play_click(audio(world), std::pair{50.5f, 0.0f}, {})->has_value());
    // A marked entity without a world transform does not count.
    world.spawn(quillon_audio::system::AudioListener{});
    drive_audio(world);
    EXPECT_NEAR(20.0 * std::log10(heard(world).right / LEVEL), -30.0, 0.01);

    GlobalTransform2d at_click;
    at_click.tx = 50.5f;
    GlobalTransform2d far_away;
    far_away.tx = 5000.0f;
    world.spawn(quillon_audio::system::AudioListener{}, at_click);
    world.spawn(quillon_audio::system::AudioListener{}, far_away);
    drive_audio(world);
    heard(world);
    EXPECT_FLOAT_EQ(heard(world).left, LEVEL);
}

TEST(DriveAudio, WithoutAListeningEntityTheCameraListens) {
    World world = world_with(quillon_core::Duration::from_nanos(1'000'000));
    ASSERT_TRUE(quillon_audio::system::play_click(audio(world), std::pair{50.5f, 0.0f}, {})->has_value());
    quillon_render::RenderScene scene;
    scene.camera.position = {50.5f, 0.0f};
    world.insert_resource(std::move(scene));
    // A marked entity without a world transform does not count.
    world.spawn(quillon_audio::system::AudioListener{});
    drive_audio(world);
    heard(world);
    EXPECT_FLOAT_EQ(heard(world).left, LEVEL);

    // A listening entity wins over the camera.
    GlobalTransform2d origin;
    world.spawn(quillon_audio::system::AudioListener{}, origin);
    drive_audio(world);
    heard(world);
    EXPECT_NEAR(20.0 * std::log10(heard(world).right / LEVEL), -30.0, 0.01);
}

TEST(DriveAudio, WithNeitherTheListenerStays) {
    World world = world_with(quillon_core::Duration::from_nanos(1'000'000));
    ASSERT_TRUE(quillon_audio::system::play_click(audio(world), std::pair{50.5f, 0.0f}, {})->has_value());
    quillon_audio::system::set_listener_position(audio(world), 50.5f, 0.0f);
    drive_audio(world);
    drive_audio(world);
    EXPECT_FLOAT_EQ(heard(world).left, LEVEL);
}

TEST(DriveAudio, StoppedVoicesArePrunedAndBusesDuck) {
    World world = world_with(quillon_core::Duration::from_nanos(16'666'667), library(0.3f, 0.1));
    ASSERT_TRUE(quillon_audio::system::play_music(audio(world), "core:song", 0.0f).has_value());
    drive_audio(world);
    EXPECT_EQ(audio(world).bus_tracks.at("core:music").duck, 1.0f);

    ASSERT_TRUE(quillon_audio::system::play_click(audio(world), std::nullopt, {})->has_value());
    drive_audio(world);
    EXPECT_EQ(audio(world).bus_tracks.at("core:music").duck, 0.3f);
    EXPECT_EQ(audio(world).voices.size(), 2u);
    // The 0.1 s sounds end within seven 60 Hz steps; then the voices go and the duck lifts.
    for (int i = 0; i < 7; ++i) drive_audio(world);
    EXPECT_TRUE(audio(world).voices.empty());
    EXPECT_EQ(audio(world).bus_tracks.at("core:music").duck, 1.0f);
}

TEST(DriveAudio, ADuckVolumeOfZeroSilencesTheBus) {
    World world = world_with(quillon_core::Duration::from_nanos(1'000'000), library(0.0f));
    ASSERT_TRUE(quillon_audio::system::play_music(audio(world), "core:song", 0.0f).has_value());
    auto line = quillon_audio::system::play_click(audio(world), std::nullopt, {});
    ASSERT_TRUE(line.has_value());
    drive_audio(world);
    EXPECT_EQ(audio(world).bus_tracks.at("core:music").duck, 0.0f);
    // After the 0.25 s fade only the voice is heard.
    for (int i = 0; i < 100; ++i) heard(world);
    EXPECT_FLOAT_EQ(heard(world).left, LEVEL);
}

}  // namespace
