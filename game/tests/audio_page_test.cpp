// The audio page's operations over an offline audio system (rendered by hand, so sounds
// end when the test says), the fixed-step keys, and the installation's audio step, alone
// and in the demo built over the repository's mods.
#include "quillon_demo/audio_page.hpp"

#include "quillon_demo/actions.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/log_capture.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon/content.hpp>
#include <quillon_audio/defs.hpp>
#include <quillon_audio/system/bus_graph.hpp>
#include <quillon_audio/system/playback.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_mixer/decoder.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::audio;
using quillon_audio::system::AudioSystem;
using quillon_defs::DefId;
using quillon_mixer::Frame;
using ::testing::Contains;

// Shared by the sounds and the offline engine, so a sound's length in frames is also its length in
// the output.
constexpr std::uint32_t RATE = 48'000;
// Arbitrary ids that differ from one another. AudioWorld gives them to AudioControls, and press
// sets the states under the same ids, so no action definitions are needed.
constexpr DefId CLICK{7};
constexpr DefId TOGGLE{8};
constexpr DefId CYCLE{9};

// `seconds` of a constant level on both channels.
quillon_audio::system::SoundData constant_sound(double seconds) {
    auto decoded = std::make_shared<quillon_mixer::DecodedSound>();
    decoded->sample_rate = RATE;
    // 0.05 s makes 2400 frames. Both channels hold the same level, so a difference between left
    // and right in the output comes from the placing of the sound.
    decoded->frames.assign(static_cast<std::size_t>(seconds * RATE), Frame{0.5f, 0.5f});
    return {quillon_audio::system::SoundData::Static{std::move(decoded)}};
}

// Chooses what the test library contains. The defaults give a complete one, and a test switches a
// part off or lowers the voice limit to reach a particular failure.
struct Library {
    bool click = true;
    std::uint32_t click_voices = 4;
    bool theme = true;
    bool music_bus = true;
};

// Buses "core:audio_ui" (and "core:audio_music"), a 0.05 s click and a 0.05 s music that
// does not loop, on the offline engine.
AudioSystem offline_audio(const Library& content) {
    auto made = quillon_audio::system::create_audio_system_on(quillon_audio::system::AudioOutput{
        quillon_audio::system::AudioOutputKind::Silent,
        quillon_mixer::Engine::offline(quillon_audio::system::engine_settings(), RATE)});
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(made.has_value());
    quillon_audio::system::SoundLibrary library;
    library.buses.push_back({.name = "core:audio_ui"});
    if (content.music_bus) library.buses.push_back({.name = std::string(MUSIC_BUS)});
    if (content.click) {
        // The click gets distances because audio_ping plays it at a position; the music has none.
        library.sounds.emplace("core:click", quillon_audio::system::SoundEntry{.name = "core:click",
                                                                               .bus = "core:audio_ui",
                                                                               .max_voices = content.click_voices,
                                                                               .data = constant_sound(0.05),
                                                                               .min_distance = 50.0f,
                                                                               .max_distance = 1000.0f});
    }
    if (content.theme) {
        // Without the music bus the theme is routed to "core:audio_ui", so it still names a bus
        // that exists in the library.
        library.sounds.emplace(
            std::string(MUSIC_SOUND),
            quillon_audio::system::SoundEntry{.name = std::string(MUSIC_SOUND),
                                              .bus = content.music_bus ? std::string(MUSIC_BUS) : "core:audio_ui",
                                              .data = constant_sound(0.05)});
    }
    // Takes over the library, so buses and sounds must be complete before this call.
    EXPECT_TRUE(quillon_audio::system::build_bus_graph(*made, std::move(library)).has_value());
    return std::move(*made);
}

// Holds the resources the page's operations use, without an application around them. Controls is
// there for the camera position, which the ping depends on.
struct AudioWorld {
    quillon_ecs::World world;

    explicit AudioWorld(const Library& content = {}) {
        world.insert_resource(offline_audio(content));
        world.insert_resource(
            AudioControls{.click_action = CLICK, .music_toggle_action = TOGGLE, .volume_cycle_action = CYCLE});
        world.insert_resource(quillon_input::state::Input());
        world.insert_resource(controls::Controls{});
    }
    AudioSystem& system() { return world.resource_mut<AudioSystem>(); }
    const std::string& status() { return world.resource<AudioControls>().status; }
    std::uint64_t volume_index() { return world.resource<AudioControls>().volume_index; }
    void press(std::initializer_list<DefId> actions) {
        auto& input = world.resource_mut<quillon_input::state::Input>();
        // Clears the three actions before setting the requested ones, so a press from an earlier
        // call does not carry over. press({}) therefore stands for a tick without input.
        for (DefId id : {CLICK, TOGGLE, CYCLE}) input.fixed.action_states.get_or_insert(id).just_pressed = false;
        for (DefId id : actions) input.fixed.action_states.get_or_insert(id).just_pressed = true;
    }
    // `seconds` of output through the engine, returned.
    std::vector<Frame> render(double seconds) {
        // Rounds down to whole blocks of 128 frames, the size handed to the engine below. 0.2 s is
        // 9600 frames or exactly 75 blocks, while 0.05 s would give 2304 frames instead of 2400.
        std::vector<Frame> out(static_cast<std::size_t>(seconds * RATE) / 128 * 128);
        for (std::size_t at = 0; at < out.size(); at += 128)
            system().output.engine.process_block(std::span<Frame>(out).subspan(at, 128));
        return out;
    }
    std::size_t voices_named(std::string_view name) {
        std::size_t count = 0;
        for (const auto& voice : system().voices) count += voice.name == name ? 1 : 0;
        return count;
    }
};

// The index starts at 0, which is full volume, so three steps visit the other two levels and come
// back. The levels are exact in binary, which allows a plain comparison of floats.
TEST(AudioPage, VolumeCyclesThroughHalfSilentAndFull) {
    AudioWorld w;
    struct Step {
        std::string status;
        std::uint64_t index;
        float bus_volume;
    };
    for (const Step& step : std::vector<Step>{
             {"Music volume 50%", 1, 0.5f}, {"Music volume 0%", 2, 0.0f}, {"Music volume 100%", 0, 1.0f}}) {
        audio_volume_cycle(w.world);
        EXPECT_EQ(w.status(), step.status);
        EXPECT_EQ(w.volume_index(), step.index);
        EXPECT_EQ(w.system().bus_tracks.at(std::string(MUSIC_BUS)).user_volume, step.bus_volume) << step.status;
    }
}

// The page's own state moves on even though there is no bus to change; the failure shows up in the
// log and not in the status. The capture has to exist before the call to see the warning.
TEST(AudioPage, AVolumeCycleWithoutTheMusicBusKeepsItsTextAndWarns) {
    AudioWorld w({.music_bus = false});
    quillon_test::LogCapture log;
    audio_volume_cycle(w.world);
    EXPECT_EQ(w.status(), "Music volume 50%");
    EXPECT_EQ(w.volume_index(), 1u);
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo::audio unknown audio bus 'core:audio_music'"));
}

TEST(AudioPage, MusicTogglesAndStartsAgainAfterItEnded) {
    AudioWorld w;
    audio_music_toggle(w.world);
    EXPECT_EQ(w.status(), "Music on");
    ASSERT_TRUE(w.system().music.has_value());
    const std::uint64_t first = w.system().music->voice;

    audio_music_toggle(w.world);
    EXPECT_EQ(w.status(), "Music off");
    EXPECT_FALSE(w.system().music.has_value());

    audio_music_toggle(w.world);
    EXPECT_EQ(w.status(), "Music on");
    ASSERT_TRUE(w.system().music.has_value());
    // A different voice id shows that the music was started anew and that the old voice was not
    // resumed.
    EXPECT_NE(w.system().music->voice, first);

    // The 0.05 s music ends by itself (the fade-in does not lengthen it): the toggle finds
    // no voice of it and starts it again instead of reporting it stopped.
    w.render(0.2);
    audio_music_toggle(w.world);
    EXPECT_EQ(w.status(), "Music on");
    // One voice and not two: the ended one no longer counts beside its replacement.
    EXPECT_EQ(w.voices_named(MUSIC_SOUND), 1u);
}

// Nothing is rendered between the presses, so no click ends and the voices add up. With a limit of
// 2, the third and fourth press leave the count at 2 and raise skipped_plays to 1 and then 2.
TEST(AudioPage, ClickAtItsVoiceLimitStillSaysClickAndCountsTheSkip) {
    AudioWorld w({.click_voices = 2});
    struct Press {
        std::size_t voices;
        std::uint64_t skipped;
    };
    for (const Press& press : std::vector<Press>{{1, 0}, {2, 0}, {2, 1}, {2, 2}}) {
        // Emptied first, so that the text checked below must come from this press.
        w.world.resource_mut<AudioControls>().status.clear();
        audio_click(w.world);
        EXPECT_EQ(w.status(), "Click");
        EXPECT_EQ(w.voices_named("core:click"), press.voices);
        EXPECT_EQ(w.system().skipped_plays, press.skipped);
    }
}

// The click and the ping share "core:click", hence the same message for both. Each failure is
// expected as the status and as a warning with the same text.
TEST(AudioPage, UnknownSoundsBecomeTheStatus) {
    AudioWorld w({.click = false, .theme = false});
    quillon_test::LogCapture log;
    struct Case {
        void (*operation)(quillon_ecs::World&);
        std::string status;
    };
    for (const Case& c : std::vector<Case>{{audio_click, "unknown sound 'core:click'"},
                                           {audio_ping, "unknown sound 'core:click'"},
                                           {audio_music_toggle, "unknown sound 'core:theme'"}}) {
        w.world.resource_mut<AudioControls>().status.clear();
        c.operation(w.world);
        EXPECT_EQ(w.status(), c.status);
        EXPECT_THAT(log.lines, Contains("WARN quillon_demo::audio " + c.status));
    }
    EXPECT_TRUE(w.system().voices.empty());
}

// The actions are passed with the cycle first to show that the order comes from tick and not from
// the caller. Each operation overwrites the status, so the text left at the end belongs to the one
// that ran last.
TEST(AudioPage, ClickAndCycleInOneTickRunInOrder) {
    AudioWorld w;
    w.press({CYCLE, CLICK});
    audio::tick(w.world);
    EXPECT_EQ(w.voices_named("core:click"), 1u);
    EXPECT_EQ(w.status(), "Music volume 50%");  // the click ran first

    w.press({TOGGLE});
    audio::tick(w.world);
    EXPECT_EQ(w.status(), "Music on");
    // Still 1, because press cleared the cycle action and this tick ran the toggle alone.
    EXPECT_EQ(w.volume_index(), 1u);

    // A tick without a press must leave the status and the voices as they were.
    w.press({});
    audio::tick(w.world);
    EXPECT_EQ(w.status(), "Music on");
    EXPECT_EQ(w.voices_named("core:click"), 1u);
}

TEST(AudioPage, PingPlaysToTheRightOfTheViewCentre) {
    AudioWorld w;
    // The camera and the listener are put at the same point away from the origin. A ping placed
    // relative to the origin instead of the view would then be heard from a different offset.
    w.world.resource_mut<controls::Controls>().camera = {-40.0f, 25.0f};
    quillon_audio::system::set_listener_position(w.system(), -40.0f, 25.0f);
    audio_ping(w.world);
    EXPECT_EQ(w.status(), "Ping +300 right");
    ASSERT_EQ(w.system().voices.size(), 1u);
    EXPECT_TRUE(w.system().voices[0].emitter.has_value());
    double left = 0.0;
    double right = 0.0;
    // 0.04 s is 1920 frames, less than the 2400 of the click, so the voice sounds for the whole
    // render. Absolute values are summed so that samples of opposite sign could not cancel out.
    for (const Frame& frame : w.render(0.04)) {
        left += std::fabs(frame.left);
        right += std::fabs(frame.right);
    }
    EXPECT_GT(right, 0.0);
    EXPECT_GT(right, 2.0 * left);
}

TEST(AudioPage, StopForgetsTheMusicAndMasterVolumeIsClamped) {
    AudioWorld w;
    audio_music_toggle(w.world);
    audio_click(w.world);
    audio_stop(w.world);
    EXPECT_EQ(w.status(), "Stopped");
    // The music is forgotten at once, while its voice is still fading, so a toggle right after a
    // stop would start it again.
    EXPECT_FALSE(w.system().music.has_value());
    // Both voices fade out over 0.5 s and are then gone.
    w.render(0.6);
    // The render lets the fades finish; this call then takes the stopped voices off the list that
    // the next line checks.
    quillon_audio::system::prune_stopped_voices(w.system());
    EXPECT_TRUE(w.system().voices.empty());

    // The range is 0 to 4: 0.25 is kept, 9 comes down to 4 and -1 goes up to 0.
    for (const auto& [value, stored] :
         std::vector<std::pair<double, float>>{{0.25, 0.25f}, {9.0, 4.0f}, {-1.0, 0.0f}}) {
        set_master_volume(w.world, value);
        EXPECT_EQ(w.system().master_volume, stored) << value;
    }
}

// A missing resource is a programming error and panics, unlike an unknown sound, which becomes a
// status text. AudioControls is present, so it cannot be the cause of either panic.
TEST(AudioPage, OperationsWithoutTheirResourcesStopTheProgram) {
    quillon_ecs::World world;
    world.insert_resource(AudioControls{});
    EXPECT_THROW(audio_click(world), quillon::Panic);  // no audio system
    EXPECT_THROW(audio::tick(world), quillon::Panic);  // no input
}

// The steps are 1.0, 0.5 and 0.0 at indices 0, 1 and 2. 0.5004 is accepted and 0.502 is not, so
// the tolerance lies between 0.0004 and 0.002. A volume between the steps has no index.
TEST(AudioPage, VolumeStepsAreFoundWithinATolerance) {
    EXPECT_EQ(volume_index_of(1.0f), 0u);
    EXPECT_EQ(volume_index_of(0.5004f), 1u);
    EXPECT_EQ(volume_index_of(0.0f), 2u);
    EXPECT_EQ(volume_index_of(0.3f), std::nullopt);
    EXPECT_EQ(volume_index_of(0.502f), std::nullopt);
}

// An application with the engine's shared content resources over `tree` (definitions in
// "core/defs", assets in the same tree) and an input map holding `actions`.
struct InstallApp {
    // Declared before the app, so it is destroyed after it: the app's resources hold a source that
    // reads from this directory.
    quillon_test::TempDir tree;
    quillon_core::app::App app = quillon_core::app::App::create({}).value();

    // Definitions must be written to the tree before this call, since the database is built here.
    // A failed ASSERT leaves just this function, and the test goes on.
    void install_content(const std::vector<std::string>& actions) {
        auto source = quillon_vfs::DirSource::create(tree.path());
        ASSERT_TRUE(source);
        quillon_defs::registry::ComponentRegistry registry;
        ASSERT_TRUE(
            quillon_defs::registry::register_def_type<quillon_audio::defs::AudioBusDef>(registry, "AudioBusDef"));
        ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_audio::defs::SoundDef>(registry, "SoundDef"));
        // Creates the folder even when a test writes no definitions, so that the "core" mod has a
        // directory to point at.
        tree.write("core/defs/.keep", "");
        const std::vector<quillon_defs::database::ModFolder> folders = {{"core", "core/defs"}};
        auto database = quillon_defs::database::build_def_database(**source, folders, {}, std::move(registry));
        ASSERT_TRUE(database);
        app.world().insert_resource(
            quillon::content::Defs{std::make_shared<const quillon_defs::database::DefDatabase>(std::move(*database))});
        app.world().insert_resource(quillon::content::ModAssets{*source});
        quillon_input::mapping::ActionMap map;
        std::uint32_t id = 1;
        // Ids are handed out from 1 in the order of the list, so the same action can have a
        // different id in another test.
        for (const auto& name : actions) map.action_ids.emplace(name, DefId{id++});
        app.world().insert_resource(quillon_input::state::Input(std::move(map)));
    }
};

// The toggle is the one action left out. The world must hold neither resource afterwards, so a
// failed installation does not leave the page half set up.
TEST(AudioInstall, AMissingActionIsNamedAndNothingIsInserted) {
    InstallApp a;
    a.install_content({"core:audio_click", "core:audio_volume_cycle"});
    auto installed = install_audio(a.app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "demo requires ActionDef 'core:audio_music_toggle'");
    EXPECT_FALSE(a.app.world().contains_resource<AudioSystem>());
    EXPECT_FALSE(a.app.world().contains_resource<AudioControls>());
}

TEST(AudioInstall, ContentWithoutAudioGetsASystemMadeFromTheDefinitions) {
    InstallApp a;
    a.tree.write("core/defs/bus.ron", R"((id: "core:audio_music", components: {"AudioBusDef": ()}))");
    // Listed in a different order than in the other tests: here the volume cycle is 1, the toggle
    // 2 and the click 3. Controls that took ids by position instead of by name would fail the
    // checks below.
    a.install_content({"core:audio_volume_cycle", "core:audio_music_toggle", "core:audio_click"});
    ASSERT_TRUE(install_audio(a.app));
    const auto& world = a.app.world();
    ASSERT_TRUE(world.contains_resource<AudioSystem>());
    EXPECT_TRUE(world.resource<AudioSystem>().bus_tracks.contains(std::string(MUSIC_BUS)));
    const auto& map = world.resource<quillon_input::state::Input>().map();
    const auto& controls = world.resource<AudioControls>();
    EXPECT_EQ(controls.click_action, map.action_id("core:audio_click"));
    EXPECT_EQ(controls.music_toggle_action, map.action_id("core:audio_music_toggle"));
    EXPECT_EQ(controls.volume_cycle_action, map.action_id("core:audio_volume_cycle"));
    // The empty status is what makes refresh_ui_model show the translated ready text.
    EXPECT_EQ(controls.status, "");
    EXPECT_EQ(controls.volume_index, 0u);
}

// The bus exists and the actions are complete, so the missing sound file is the one thing that can
// fail. The message names the definition and the path, followed by the system's text for the
// error.
TEST(AudioInstall, ASoundLibraryErrorIsReturnedAndNoSystemInserted) {
    InstallApp a;
    a.tree.write("core/defs/bus.ron", R"((id: "core:audio_ui", components: {"AudioBusDef": ()}))");
    a.tree.write("core/defs/click.ron",
                 R"((id: "core:click", components: {"SoundDef": (file: "sounds/none.wav", bus: "core:audio_ui")}))");
    a.install_content({"core:audio_click", "core:audio_music_toggle", "core:audio_volume_cycle"});
    auto installed = install_audio(a.app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "audio def 'core:click': VFS 'sounds/none.wav': No such file or directory");
    EXPECT_FALSE(a.app.world().contains_resource<AudioSystem>());
}

// Runs the whole path from a key event through the bindings and the tick to the status, with the
// definitions of the repository's mods and not the fixture's library.
TEST(AudioInstall, TheBuiltDemoPlaysItsOwnSoundsFromItsKeys) {
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites());
    auto& world = demo.world();
    ASSERT_TRUE(world.contains_resource<AudioSystem>());
    const auto& library = world.resource<AudioSystem>().library;
    EXPECT_TRUE(library.sounds.contains("core:click"));
    EXPECT_TRUE(library.sounds.contains(std::string(MUSIC_SOUND)));
    EXPECT_TRUE(world.resource<AudioSystem>().bus_tracks.contains(std::string(MUSIC_BUS)));
    EXPECT_EQ(world.resource<AudioControls>().volume_cycle_action,
              world.resource<quillon_input::state::Input>().map().action_id("core:audio_volume_cycle"));

    demo.frame();
    struct Key {
        quillon_input::mapping::Key key;
        std::string status;
    };
    for (const Key& k : std::vector<Key>{{quillon_input::mapping::Key::KeyV, "Music volume 50%"},
                                         {quillon_input::mapping::Key::KeyB, "Music on"},
                                         {quillon_input::mapping::Key::KeyC, "Click"}}) {
        auto& input = world.resource_mut<quillon_input::state::Input>();
        // Press and release get a frame each, so the next key starts from a state with nothing
        // held. The status is read after both frames, which also shows that the release does not
        // change it.
        input.push_event(quillon_input::state::KeyInput{k.key, true});
        demo.frame();
        input.push_event(quillon_input::state::KeyInput{k.key, false});
        demo.frame();
        EXPECT_EQ(world.resource<AudioControls>().status, k.status);
    }
    EXPECT_TRUE(world.resource<AudioSystem>().music.has_value());
}

TEST(AudioInstall, TheDemoWithoutTheMusicToggleDoesNotBuild) {
    quillon_test::TempDir temp;
    const auto mods = quillon_demo::testing::copy_demo_mods(temp);
    // The binding is removed together with the action it belongs to, so that no leftover binding
    // refers to an action that is gone. The files come from the copy in temp, and the repository's
    // mods stay as they are.
    for (const char* file :
         {"core/defs/actions/audio_music_toggle.ron", "core/defs/bindings/audio_music_toggle_key.ron"})
        ASSERT_TRUE(std::filesystem::remove(mods / file)) << file;
    DemoGame game = quillon_demo::testing::demo_game_over(mods);
    // The installation's error arrives unchanged as the error of the whole build.
    EXPECT_EQ(quillon_demo::testing::build_error(quillon_demo::testing::build_over(game)),
              "demo requires ActionDef 'core:audio_music_toggle'");
}

}  // namespace
