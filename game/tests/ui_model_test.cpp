// The per-frame model refresh over a small world: the slot list read from a temporary
// user storage, the statistics keys, the scene label and hint, the frame rate and the
// model revision of an unchanged world.
#include "quillon_demo/ui_model.hpp"

#include "quillon_demo/audio_page.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_demo/gallery.hpp"
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/saves.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/counting_storage.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon/saves.hpp>
#include <quillon_audio/system.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_fluent/parser.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/mesh3d_math.hpp>
#include <quillon_save/container.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system/windows.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace quillon_demo;
using quillon_demo::scenes::Scene;
using quillon_ui::model::UiValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The schema given to the save registry and, by default, to the slot files. Tests write one above
// it and one below it to get a newer and an older save.
constexpr std::uint32_t GAME_SCHEMA = 3;

// Deliberately incomplete: only the 3D scene has a hint, and only some names have entries, so
// tests can see how a missing text is shown. The entry name-sprite reads the same as a component
// type name, which the duplicate test needs.
constexpr std::string_view ENGLISH = R"(ui-saves-manual = Press F5 for a quick save
ui-saves-ready = Ready to save
ui-audio-ready = Audio ready
ui-hint-mesh3d = Drag to orbit
name-ada = Ada
name-bob = Bob
name-sprite = SpriteVisual
)";

quillon_localization::Localization english() {
    quillon_localization::Localization localization("en", "en");
    auto parsed = quillon_fluent::parse_resource(ENGLISH);
    EXPECT_TRUE(parsed.errors.empty());
    localization.bundle("en", "core").add_resource(std::move(parsed.resource));
    // Texts are added straight to the bundle here, so the locale is marked as loaded by hand.
    localization.loaded_locales.insert("en");
    return localization;
}

/// A world with what the refresh requires, the engine's save service over a temporary
/// storage, and frames of a chosen length.
struct ModelWorld {
    // Declared before the world so that it is destroyed after it; the world's save service holds a
    // storage over this directory.
    quillon_test::TempDir dir;
    quillon_ecs::World world;

    // Inserts only what the refresh cannot do without. The demo's own saves, the UI scale and the
    // audio resources are left out, so tests can check the model without them and add them later.
    explicit ModelWorld(Scene scene = Scene::Sprites) {
        world.insert_resource(quillon_core::time::SimulationTime{});
        world.insert_resource(quillon_core::time::FrameTime{});
        world.insert_resource(ui::GameUi{});
        world.insert_resource(english());
        world.insert_resource(scenes::SceneState{scene});
        world.insert_resource(gallery::GalleryState{});
        quillon_save::codecs::SaveRegistry registry;
        registry.schema = GAME_SCHEMA;
        world.insert_resource(
            quillon::saves::Saves(std::move(registry), std::make_shared<quillon_vfs::DiskUserStorage>(dir.path())));
    }

    /// One refresh after a frame of `seconds`.
    void refresh(float seconds = 1.0f / 60.0f) {
        // Sets the frame length that the refresh adds to its timers. Tests steer the slot list and
        // the frame rate through this value alone, without waiting for real time.
        world.resource_mut<quillon_core::time::FrameTime>().delta = quillon_core::Duration::from_secs_f32(seconds);
        ui::refresh_ui_model(world);
    }
    // Returns null for a path that was never written. The pointer leads into the model, so fetch
    // it again after a refresh instead of keeping it.
    const UiValue* get(std::string_view path) const {
        return quillon_ui::model::model_get(world.resource<ui::GameUi>().model, path);
    }
    // A missing or differently typed value gives a marker naming the path, so a failed comparison
    // says what was absent and an empty text is not mistaken for a missing one.
    std::string text(std::string_view path) const {
        const UiValue* value = get(path);
        const auto* text = value ? value->as<UiValue::Text>() : nullptr;
        return text ? text->text : "<no text at " + std::string(path) + ">";
    }
    // The marker entry keeps a missing list apart from an empty one; otherwise a check for an
    // empty list would pass when the key was never written.
    std::vector<std::string> list(std::string_view path) const {
        const UiValue* value = get(path);
        const auto* list = value ? value->as<UiValue::List>() : nullptr;
        return list ? list->items : std::vector<std::string>{"<no list>"};
    }
    std::uint64_t revision() const { return world.resource<ui::GameUi>().model.revision(); }

    /// A slot file holding only a save header, whatever follows it; returns its size.
    std::uint64_t write_slot(const std::string& file, std::string label, std::uint64_t entities,
                             std::uint32_t schema = GAME_SCHEMA) const {
        quillon_save::SaveHeader header;
        header.schema = schema;
        header.entity_count = entities;
        header.label = std::move(label);
        // The body is empty, so the returned size is that of the header part alone. Tests use it
        // both for the size shown in the list and for counting the bytes read.
        const quillon::Bytes bytes = quillon_save::encode_save_file(header, {});
        write_file(file, std::string(bytes.begin(), bytes.end()));
        return bytes.size();
    }
    void write_file(const std::string& file, const std::string& content) const {
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the next refresh. A subdirectory in the name has to exist already.
        std::ofstream(dir.path() / file, std::ios::binary) << content;
    }
};

TEST(UiModelSlots, WithoutSlotFilesTheListIsEmptyAndTheManualLineIsTranslated) {
    ModelWorld ui;
    ui.refresh();
    EXPECT_THAT(ui.list("saves.slots"), IsEmpty());
    EXPECT_EQ(ui.text("saves.manual"), "Press F5 for a quick save");
}

// Four files qualify and four do not: a name with a space, another extension, a broken header and
// a file in a subdirectory. Each rejected one is left out silently, without stopping the rest of
// the list.
TEST(UiModelSlots, OnlySlotFilesWithReadableHeadersAreListedInNameOrder) {
    ModelWorld ui;
    const auto quick_capital = ui.write_slot("Quick.qsav", "Quick: tick 7", 12);
    const auto auto1 = ui.write_slot("auto-1.qsav", "auto: tick 600", 40);
    // One schema above the game's own: still listed, but marked as coming from a newer game. The
    // older one below gets no mark.
    const auto newer = ui.write_slot("newer.qsav", "newer: tick 9", 3, GAME_SCHEMA + 1);
    const auto older = ui.write_slot("older.qsav", "older: tick 1", 0, GAME_SCHEMA - 1);
    ui.write_slot("my slot.qsav", "blank: tick 1", 1);
    ui.write_slot("notes.sav", "other: tick 1", 1);
    ui.write_file("broken.qsav", "QSAV but nothing after it");
    std::filesystem::create_directory(ui.dir.path() / "deep");
    ui.write_slot("deep/inside.qsav", "inside: tick 1", 1);

    ui.refresh();
    // The order is by byte value, so the capital Q comes before the small letters. The label
    // "Quick: tick 7" loses its slot name, while "auto: tick 600" stays whole because its slot is
    // called auto-1.
    EXPECT_THAT(ui.list("saves.slots"), ElementsAre(fmt::format("Quick - tick 7, 12 entities, {} B", quick_capital),
                                                    fmt::format("auto-1 - auto: tick 600, 40 entities, {} B", auto1),
                                                    fmt::format("newer - tick 9, 3 entities, {} B (newer game)", newer),
                                                    fmt::format("older - tick 1, 0 entities, {} B", older)));
    // "Quick" is not the quick slot.
    EXPECT_EQ(ui.text("saves.manual"), "Press F5 for a quick save");
}

// Follows the timer of the slot list. The file is written after the first read, so it shows up
// only once the list is read again: 0.6 s is too early, and a further 0.4 s completes the second.
TEST(UiModelSlots, TheQuickSlotIsTheManualLineAndTheListIsReadOncePerSecond) {
    ModelWorld ui;
    ui.refresh(0.0f);  // the first frame reads the list
    EXPECT_THAT(ui.list("saves.slots"), IsEmpty());

    const auto size = ui.write_slot("quick.qsav", "quick: tick 120", 5);
    const std::string quick = fmt::format("quick - tick 120, 5 entities, {} B", size);
    ui.refresh(0.6f);
    EXPECT_THAT(ui.list("saves.slots"), IsEmpty()) << "read again before a second passed";
    ui.refresh(0.4f);
    EXPECT_THAT(ui.list("saves.slots"), ElementsAre(quick));
    // The slot named exactly "quick" replaces the translated prompt with the same line that the
    // list shows.
    EXPECT_EQ(ui.text("saves.manual"), quick);

    // Without the engine's save service the list is empty.
    ui.world.remove_resource<quillon::saves::Saves>();
    // A full second, so that the list is due again and the removed service takes effect.
    ui.refresh(1.0f);
    EXPECT_THAT(ui.list("saves.slots"), IsEmpty());
}

// The list reads headers, not files: a large file of another kind costs its first 12
// bytes, a save its header, and each shows with its whole size (the foreign one not at all).
TEST(UiModelSlots, TheListReadsOnlyHeaders) {
    ModelWorld ui;
    // 127 MiB. The file starts with bytes that are not those of a save, so the first few must be
    // enough to reject it.
    const std::uint64_t foreign_size = std::uint64_t{127} << 20;
    ui.dir.sparse("big.qsav", foreign_size, "PK\3\4");
    const std::uint64_t header_size = ui.write_slot("quick.qsav", "quick: tick 5", 2);
    // A body of 16 MiB after the header, as far as the list can tell.
    std::filesystem::resize_file(ui.dir.path() / "quick.qsav", header_size + (std::uint64_t{16} << 20));
    const quillon_vfs::DiskUserStorage disk(ui.dir.path());
    // Wraps the disk storage and adds up the bytes handed out, which turns reading too much into a
    // number the test can compare.
    const auto counting = std::make_shared<quillon_test::CountingStorage>(disk);
    quillon::saves::Saves::set_storage(ui.world, counting);

    // Reads one entry directly first, to pin the cost of a rejected file on its own.
    EXPECT_FALSE(ui::read_slot_entry(*counting, "big", GAME_SCHEMA).header_readable);
    EXPECT_EQ(counting->bytes_read, quillon_save::SAVE_PREAMBLE_SIZE);
    // Starts the count again, so the total below belongs to the refresh alone.
    counting->bytes_read = 0;
    ui.refresh();
    // The size is that of the whole file, 16 MiB and a small header, which rounds to 16.0.
    EXPECT_THAT(ui.list("saves.slots"), ElementsAre("quick - tick 5, 2 entities, 16.0 MiB"));
    // One preamble for the foreign file and one for the save, then the save's header part from its
    // start. The 16 MiB behind it must add nothing.
    EXPECT_EQ(counting->bytes_read, quillon_save::SAVE_PREAMBLE_SIZE + quillon_save::SAVE_PREAMBLE_SIZE + header_size);
}

// Checks the two formatters by themselves, without a world or files.
TEST(UiModelSlots, SizeTexts) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Units step by 1024 and stop at MiB, so 2^40 bytes read 1048576.0 MiB. The unit is chosen
    // before rounding: 1048575 bytes are still below one MiB and round to 1024.0 KiB.
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1024.0 KiB"},
        {1048576, "1.0 MiB"},
        {3 << 20, "3.0 MiB"},
        {(1ull << 40), "1048576.0 MiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::format_size(c.bytes), c.text) << c.bytes;

    // The slot is named once: a label that begins with it loses that beginning; any other
    // label stands whole.
    struct Entry {
        const char* slot;
        const char* label;
        bool compatible;
        const char* text;
    };
    // The beginning that is dropped is the slot name with a colon and a space. "auto-2" does not
    // match "auto: ", and "mine:" has no space after the colon, so both labels stay whole.
    for (const Entry& e : {
             Entry{"auto", "auto: tick 600", true, "auto - tick 600, 1234 entities, 1.5 KiB"},
             Entry{"quick", "quick: tick 174", false, "quick - tick 174, 1234 entities, 1.5 KiB (newer game)"},
             Entry{"auto-2", "auto: tick 600", true, "auto-2 - auto: tick 600, 1234 entities, 1.5 KiB"},
             Entry{"mine", "before the bridge", true, "mine - before the bridge, 1234 entities, 1.5 KiB"},
             Entry{"mine", "mine:", true, "mine - mine:, 1234 entities, 1.5 KiB"},
         }) {
        // The entity count is printed plainly as 1234 here, without the grouping that the
        // statistics use. An incompatible entry gets the note about a newer game at its end.
        EXPECT_EQ(ui::format_slot_entry({.slot = e.slot,
                                         .label = e.label,
                                         .entity_count = 1234,
                                         .file_size = 1536,
                                         .header_readable = true,
                                         .compatible = e.compatible}),
                  e.text)
            << e.slot << " " << e.label;
    }
}

// Groups of three are counted from the right, so the first group may be shorter, as in 12 345. The
// largest 64-bit value has 20 digits and checks that no digit is lost at the top of the range.
TEST(UiModelStats, GroupedEntityCounts) {
    struct Case {
        std::uint64_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1 000"},
        {12345, "12 345"},
        {123456, "123 456"},
        {1234567, "1 234 567"},
        {18446744073709551615ull, "18 446 744 073 709 551 615"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::format_grouped(c.value), c.text) << c.value;
}

TEST(UiModelStats, TickEntitiesAndProgressKeys) {
    ModelWorld ui;
    // Two flat entities, one solid one and one with both: 2 + 1 + 2.
    ui.world.spawn(quillon_core::transform::Transform2d{});
    ui.world.spawn(quillon_core::transform::Transform2d{});
    ui.world.spawn(quillon_render::mesh3d::math::Transform3d{});
    // Has both transforms and is counted once for each, so four entities give a count of 5.
    ui.world.spawn(quillon_core::transform::Transform2d{}, quillon_render::mesh3d::math::Transform3d{});

    struct Case {
        std::uint64_t tick;
        const char* tick_fmt;
        double progress;
        const char* progress_pct;
    };
    // The progress is the tick's remainder by 250, divided by 250. For 123456 the remainder is
    // 206, and 206 / 250 = 0.824 shows as 82%. Tick 249 rounds up to 100% although the cycle is
    // not over, and 250 starts again at 0. The tick text is padded to five digits, and longer
    // numbers are not cut.
    const Case cases[] = {
        {0, "00000", 0.0, "0%"},   {42, "00042", 42.0 / 250.0, "17%"},       {249, "00249", 249.0 / 250.0, "100%"},
        {250, "00250", 0.0, "0%"}, {123456, "123456", 206.0 / 250.0, "82%"},
    };
    for (const Case& c : cases) {
        ui.world.resource_mut<quillon_core::time::SimulationTime>().tick = c.tick;
        ui.refresh();
        EXPECT_EQ(ui.text("stats.tick_fmt"), c.tick_fmt);
        EXPECT_EQ(*ui.get("stats.tick"), UiValue::number(static_cast<double>(c.tick)));
        EXPECT_EQ(*ui.get("stats.progress"), UiValue::number(c.progress)) << c.tick;
        EXPECT_EQ(ui.text("stats.progress_pct"), c.progress_pct) << c.tick;
    }
    // Read after the loop, since changing the tick must not affect the count.
    EXPECT_EQ(*ui.get("stats.entities"), UiValue::number(5.0));
    EXPECT_EQ(ui.text("stats.entities_fmt"), "5");

    // The key holds a text and not a boolean: empty while the statistics window is closed,
    // "active" while it is open.
    EXPECT_EQ(ui.text("stats.open"), "");
    ui.world.resource_mut<ui::GameUi>().ui.open_windows.push_back(std::string(ui::STATS_WINDOW));
    ui.refresh();
    EXPECT_EQ(ui.text("stats.open"), "active");
}

TEST(UiModelScene, LabelAndHint) {
    struct Case {
        Scene scene;
        const char* label;
        const char* hint;
    };
    // Only the 3D scene has a label that differs from its capitalised name. The three bracketed
    // hints are what a key without a translation looks like, so a gap shows on screen instead of
    // an empty line.
    const Case cases[] = {
        {Scene::Mesh3d, "3D", "Drag to orbit"},
        {Scene::Ui, "Ui", "[core:ui-hint-ui]"},
        {Scene::Pathfind, "Pathfind", "[core:ui-hint-pathfind]"},
        {Scene::Sprites, "Sprites", "[core:ui-hint-sprites]"},
    };
    for (const Case& c : cases) {
        ModelWorld ui(c.scene);
        ui.refresh();
        EXPECT_EQ(ui.text("scene.label"), c.label);
        EXPECT_EQ(ui.text("scene.hint"), c.hint);
    }
}

TEST(UiModelScene, EveryTypeNameListFitsTheStatsList) {
    // Goes over the whole scene order, so a scene added there is checked too. The upper bound
    // matters because type names come first in the statistics list and a longer list would not
    // fit.
    for (Scene scene : scenes::USER_ORDER) {
        const auto names = ui::scene_type_names(scene);
        EXPECT_GE(names.size(), 2u) << scenes::scene_name(scene);
        EXPECT_LE(names.size(), ui::MAX_STATS_NAMES) << scenes::scene_name(scene);
    }
    EXPECT_THAT(ui::scene_type_names(Scene::Mesh3d),
                ElementsAre("Transform3d", "Mesh3dVisual", "ChildOf", "Camera3d", "Light3d"));
}

// Four type names take the first places and display names fill the rest. The second Ada and second
// Bob are dropped as repeats, and name-sprite reads "SpriteVisual", which is already listed. That
// leaves Ada, Bob, c and d for the last four places; e, f and g no longer fit.
TEST(UiModelStats, NamesListTheSceneTypesThenNewDisplayNames) {
    ModelWorld ui(Scene::Sprites);
    // Ten display names: repeats, one that reads as a type name, and some without a translation.
    for (const char* key : {"core:name-ada", "core:name-ada", "core:name-sprite", "core:name-bob", "core:name-bob",
                            "core:c", "core:d", "core:e", "core:f", "core:g"}) {
        ui.world.spawn(DisplayName{key});
    }
    ui.refresh();
    const std::vector<std::string> names = ui.list("stats.names");
    // An assertion, because the iterator arithmetic below needs at least four entries.
    ASSERT_EQ(names.size(), ui::MAX_STATS_NAMES);
    EXPECT_THAT(std::vector(names.begin(), names.begin() + 4),
                ElementsAre("▫ Transform2d", "▫ ChildOf", "▫ SpriteVisual", "▫ SpriteAnimator"));
    // Query order is not spawn order across tables, but every entity here is in one table.
    EXPECT_THAT(std::vector(names.begin() + 4, names.end()), ElementsAre("▫ Ada", "▫ Bob", "▫ [core:c]", "▫ [core:d]"));

    // Calls the function directly with plain strings: a display name equal to a type name is
    // dropped, and the repeated x appears once.
    const std::vector<std::string> display = {"Transform2d", "x", "x", "y"};
    EXPECT_THAT(ui::stats_names(ui::scene_type_names(Scene::Particles), display),
                ElementsAre("▫ Transform2d", "▫ ParticleEffect", "▫ x", "▫ y"));
}

TEST(UiModelFrameRate, RecomputedOnceHalfASecondHasPassed) {
    ModelWorld ui;
    ui.refresh(0.2f);
    ui.refresh(0.2f);
    // After 0.4 s there is no average yet, and the key is absent instead of showing a zero.
    EXPECT_EQ(ui.get("ui.fps"), nullptr);
    ui.refresh(0.2f);
    // The third frame brings the time to 0.6 s, and 3 frames / 0.6 s = 5.
    EXPECT_EQ(ui.text("ui.fps"), "5 fps");
    EXPECT_EQ(ui.world.resource<ui::GameUi>().fps_frames, 0u);

    // The next average starts afresh: four frames of 1/8 s.
    for (int i = 0; i < 3; ++i) ui.refresh(0.125f);
    EXPECT_EQ(ui.text("ui.fps"), "5 fps");
    // 0.125 has an exact binary value, so four frames make exactly 0.5 s and show that reaching
    // the limit is enough: 4 / 0.5 = 8.
    ui.refresh(0.125f);
    EXPECT_EQ(ui.text("ui.fps"), "8 fps");
}

TEST(UiModelRefresh, TopBarAndSavesPageKeys) {
    ModelWorld ui;
    // Given with an underscore, the locale appears with a hyphen in both keys, and the top bar
    // shows it in capitals.
    ASSERT_TRUE(ui.world.resource_mut<quillon_localization::Localization>().set_locale("de_AT"));
    ui.refresh();
    EXPECT_EQ(ui.text("ui.lang"), "DE-AT");
    EXPECT_EQ(ui.text("gallery.lang"), "de-AT");
    // The world has no UiScale yet, which counts as 100%.
    EXPECT_EQ(ui.text("ui.scale_pct"), "100%");
    EXPECT_EQ(ui.get("saves.status"), nullptr) << "written only with the demo's saves";

    ui.world.insert_resource(quillon_ui::scale::UiScale{0.756f});
    // The demo's save state, a different type from the engine's save service that ModelWorld
    // inserts under the same short name.
    saves::Saves demo_saves;
    demo_saves.autosave_interval = 600;
    demo_saves.autosaves_kept = 5;
    ui.world.insert_resource(std::move(demo_saves));
    ui.refresh();
    EXPECT_EQ(ui.text("ui.scale_pct"), "76%");
    // The status is still empty, so the translated text stands in. It is found in English although
    // the locale is now de-AT, which has no texts here.
    EXPECT_EQ(ui.text("saves.status"), "Ready to save");
    EXPECT_EQ(*ui.get("saves.autosave"), UiValue::boolean(true));
    EXPECT_EQ(*ui.get("saves.keep"), UiValue::number(5.0));

    ui.world.resource_mut<saves::Saves>().status = "Saved 'quick' at tick 0 (100 bytes)";
    // An interval of 0 means that autosaving is off.
    ui.world.resource_mut<saves::Saves>().autosave_interval = 0;
    ui.refresh();
    EXPECT_EQ(ui.text("saves.status"), "Saved 'quick' at tick 0 (100 bytes)");
    EXPECT_EQ(*ui.get("saves.autosave"), UiValue::boolean(false));
}

TEST(UiModelRefresh, AudioPageKeys) {
    ModelWorld ui;
    ui.refresh();
    EXPECT_EQ(ui.get("audio.status"), nullptr) << "written only with the audio page's state";

    ui.world.insert_resource(audio::AudioControls{});
    ui.refresh();
    EXPECT_EQ(ui.text("audio.status"), "Audio ready");
    // Without an audio system the volume key is still written, as full volume, so the page has a
    // value to show.
    EXPECT_EQ(*ui.get("audio.master"), UiValue::number(1.0)) << "no audio system";
    EXPECT_EQ(ui.text("audio.master_pct"), "100%");

    // A silent output with an offline engine, so the test needs no sound device.
    auto audio = quillon_audio::system::create_audio_system_on(quillon_audio::system::AudioOutput{
        quillon_audio::system::AudioOutputKind::Silent,
        quillon_mixer::Engine::offline(quillon_audio::system::engine_settings(), 48'000)});
    ASSERT_TRUE(audio.has_value());
    // A quarter is exact in float, so it compares equal after the conversion to the model's
    // double.
    audio->master_volume = 0.25f;
    ui.world.insert_resource(std::move(*audio));
    ui.world.resource_mut<audio::AudioControls>().status = "Music on";
    ui.refresh();
    EXPECT_EQ(ui.text("audio.status"), "Music on");
    EXPECT_EQ(*ui.get("audio.master"), UiValue::number(0.25));
    EXPECT_EQ(ui.text("audio.master_pct"), "25%");
}

// Guards against needless writes: the revision may rise only when a value really changes. The
// optional resources and a slot file are added first, so their keys take part as well.
TEST(UiModelRefresh, AnUnchangedWorldLeavesTheRevisionUnchanged) {
    ModelWorld ui(Scene::Mesh3d);
    ui.world.insert_resource(saves::Saves{});
    ui.world.insert_resource(quillon_ui::scale::UiScale{2.0f});
    ui.world.spawn(quillon_core::transform::Transform2d{}, DisplayName{"core:name-ada"});
    ui.write_slot("quick.qsav", "quick: tick 1", 1);
    ui.refresh();
    const auto revision = ui.revision();
    ASSERT_GT(revision, 0u);
    // The two refreshes together last 1/30 s, too short for a new frame rate or another read of
    // the slot list, so neither can disturb the comparison.
    ui.refresh();
    EXPECT_EQ(ui.revision(), revision);

    // A new tick changes its number, its text, the progress and the gallery's progress; 0.4 %
    // still reads 0%.
    ui.world.resource_mut<quillon_core::time::SimulationTime>().tick = 1;
    ui.refresh();
    // The revision rises once per changed value and not once per refresh, so an extra write
    // anywhere in the refresh shows up here as a wrong count.
    EXPECT_EQ(ui.revision(), revision + 4);
    EXPECT_EQ(*ui.get("gallery.progress"), UiValue::number(1.0 / 250.0));
}

}  // namespace
