// The audio plugin: its definition types, its save codec and where its driver runs.
#include "quillon/plugins/audio_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_audio/defs.hpp>
#include <quillon_audio/save.hpp>
#include <quillon_audio/system.hpp>
#include <quillon_audio/system/listener.hpp>
#include <quillon_core/app.hpp>
#include <quillon_save/codecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using quillon::plugins::AudioPlugin;
using quillon::plugins::DefComponents;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;

using quillon::testing::make_app;

using quillon::testing::build_error;

using quillon::testing::registered_names;

TEST(AudioPlugin, RegistersTheAudioTypesQueuesTheCodecAndSchedulesTheDriver) {
    App app = make_app();
    ASSERT_EQ(build_error<AudioPlugin>(app), "");
    EXPECT_EQ(AudioPlugin{}.name(), "quillon::plugins::AudioPlugin");
    // The expected names are in alphabetical order, which is not the order of registration: the
    // refusal test below shows SoundDef going in before AudioListener.
    EXPECT_EQ(registered_names(app), (std::vector<std::string>{"AudioBusDef", "AudioListener", "SoundDef"}));
    const auto& registry = app.world().resource<DefComponents>().registry;
    EXPECT_EQ(registry.find("AudioBusDef")->type_path, "quillon_audio::defs::AudioBusDef");
    EXPECT_EQ(registry.find("SoundDef")->type_path, "quillon_audio::defs::SoundDef");
    EXPECT_EQ(registry.find("AudioListener")->type_path, "quillon_audio::system::AudioListener");

    // The plugin only queues its codec. Nothing reaches a SaveRegistry until the pending
    // registrations are run, which the test does itself on a local registry.
    const auto& pending = app.world().resource<quillon_save::codecs::SaveCodecs>().pending();
    ASSERT_EQ(pending.size(), 1u);
    quillon_save::codecs::SaveRegistry saves;
    quillon_save::codecs::run_registrations(pending, saves);
    EXPECT_NE(saves.find_component("audio:listener"), nullptr);

    const std::vector<std::string> systems = app.schedule(CoreSchedule::FixedUpdate).system_names();
    // Counting, not just finding, also catches a driver that was scheduled twice.
    EXPECT_EQ(std::count(systems.begin(), systems.end(), "drive_audio"), 1);
    // The plugin makes no audio system of its own.
    EXPECT_FALSE(app.world().contains_resource<quillon_audio::system::AudioSystem>());
}

TEST(AudioPlugin, ARefusedRegistrationFailsTheBuildAtTheFirstType) {
    App app = make_app();
    ASSERT_EQ(build_error<AudioPlugin>(app), "");
    // The second build meets its own first type, AudioBusDef, and stops there. The codec is queued
    // after the types, so the count of pending codecs stays at one.
    EXPECT_EQ(build_error<AudioPlugin>(app), "component name 'AudioBusDef' is empty or already registered");
    // Nothing after the refusal: still one queued codec.
    EXPECT_EQ(app.world().resource<quillon_save::codecs::SaveCodecs>().pending().size(), 1u);

    App taken = make_app();
    // Registering SoundDef under the other name "Sound" leaves the name "SoundDef" free, so the
    // refusal has to come from the type already being known and not from its name.
    auto& registry = DefComponents::get_or_create(taken).registry;
    ASSERT_TRUE(
        quillon_defs::registry::register_def_type<quillon_audio::defs::SoundDef>(registry, "Sound").has_value());
    EXPECT_EQ(build_error<AudioPlugin>(taken), "component type 'quillon_audio::defs::SoundDef' is already registered");
    // A refusal undoes nothing. AudioBusDef, registered before it, stays; AudioListener, which
    // comes after it, is missing, and the codec queue was never even created.
    EXPECT_NE(taken.world().resource<DefComponents>().registry.find("AudioBusDef"), nullptr);
    EXPECT_EQ(taken.world().resource<DefComponents>().registry.find("AudioListener"), nullptr);
    EXPECT_FALSE(taken.world().contains_resource<quillon_save::codecs::SaveCodecs>());
}

TEST(AudioPlugin, TheDriverRunsOncePerFixedStep) {
    App app = make_app();
    ASSERT_EQ(build_error<AudioPlugin>(app), "");
    // The silent output uses an offline engine at 48,000 frames per second, so the test needs no
    // sound device and the frame count depends only on the time stepped.
    auto system = quillon_audio::system::create_audio_system_on(quillon_audio::system::AudioOutput{
        quillon_audio::system::AudioOutputKind::Silent,
        quillon_mixer::Engine::offline(quillon_audio::system::engine_settings(), 48'000)});
    ASSERT_TRUE(system.has_value());
    app.world().insert_resource(std::move(*system));
    // Two fixed steps of 16,666,667 ns: 1600.000032 frames, 12 blocks, 64 frames owed.
    app.step(quillon_core::Duration::from_nanos(2 * 16'666'667));
    // The 12 blocks are 128 frames each: 1600.000032 - 12 × 128 = 64.000032. Each fixed step adds
    // 800.000016 frames, so the debt is 32.000016 after the first and 64.000032 after the second.
    // A driver that ran only once would leave 32.000016. The tolerance is finer than the 0.000032
    // remainder, so losing the fraction would fail too.
    EXPECT_NEAR(app.world().resource<quillon_audio::system::AudioSystem>().silent_frame_debt, 64.000032, 1e-6);
}

}  // namespace
