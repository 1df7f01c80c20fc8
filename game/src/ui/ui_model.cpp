/*
 * Turns the state of the world into values for the UI's key-value model. refresh_ui_model first
 * reads ticks, frame time, entity counts, the locale, the scene, audio and saves, and then writes
 * them as text, numbers, booleans and lists under dotted keys. The helpers before it do the
 * formatting, the table lookups and the reading of save slots, and keep no state between calls.
 * Two timers kept in GameUi hold back the slot list and the frame rate, so their keys are written
 * on the frames when an interval has run out. update_game_ui calls the refresh before the UI
 * frame, which lets the windows read this frame's values.
 */
#include "quillon_demo/ui_model.hpp"

#include "quillon_demo/audio_page.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_demo/gallery.hpp"
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/saves.hpp"
#include "quillon_demo/scene_state.hpp"

#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/mesh3d_math.hpp>
#include <quillon_save/container.hpp>
#include <quillon_save/slots.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system/windows.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace quillon_demo::ui {
namespace {

using quillon_ui::model::model_set;
using quillon_ui::model::model_set_text;
using quillon_ui::model::UiValue;
using scenes::Scene;

// scene_type_names returns spans into these arrays, so they must keep static storage. Their order
// is the order of the lines in the stats list, where they stand before the display names.
constexpr std::array<std::string_view, 4> SPRITES_TYPES = {"Transform2d", "ChildOf", "SpriteVisual", "SpriteAnimator"};
constexpr std::array<std::string_view, 4> CITY_TYPES = {"VectorMap", "MarkerLayer", "Transform2d", "SpriteVisual"};
constexpr std::array<std::string_view, 3> UI_TYPES = {"UiSystem", "UiModel", "UiEvents"};
constexpr std::array<std::string_view, 3> AUDIO_TYPES = {"AudioSystem", "SoundDef", "AudioBusDef"};
constexpr std::array<std::string_view, 3> SAVES_TYPES = {"Saves", "SaveId", "SaveRegistry"};
constexpr std::array<std::string_view, 5> MESH3D_TYPES = {"Transform3d", "Mesh3dVisual", "ChildOf", "Camera3d",
                                                          "Light3d"};
constexpr std::array<std::string_view, 4> COLLISION_TYPES = {"Transform2d", "Collider", "Sensor", "CollisionStarted"};
constexpr std::array<std::string_view, 4> PHYSICS_TYPES = {"Transform2d", "RigidBody", "Collider", "Joint"};
constexpr std::array<std::string_view, 4> TILES_TYPES = {"Transform2d", "TileMap", "TileLayer", "Collider"};
constexpr std::array<std::string_view, 4> PATHFIND_TYPES = {"Transform2d", "NavGrid", "PathFollow", "PathService"};
constexpr std::array<std::string_view, 2> PARTICLES_TYPES = {"Transform2d", "ParticleEffect"};
constexpr std::array<std::string_view, 5> CAMERA_TYPES = {"Transform2d", "TileMap", "Camera2d", "CameraFollow",
                                                          "CameraBounds"};
constexpr std::array<std::string_view, 4> TWEENS_TYPES = {"Transform2d", "SpriteVisual", "Tween", "Easing"};

// The nearest integer (halves away from zero); 0 for a negative value or NaN, the largest
// u32 for anything above it.
std::uint32_t rounded_u32(double value) {
    const double rounded = std::round(value);
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // returns 0. A value such as 0.4 has already rounded to 0 and leaves here too.
    if (!(rounded > 0.0)) return 0;
    // Converting a double that does not fit the integer type is undefined behaviour, so large
    // values and infinity must be caught before the cast.
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rounded);
}

// "{}%" of a value already scaled to percent.
std::string percent_text(double percent) { return fmt::format("{}%", rounded_u32(percent)); }

std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        // Works on ASCII letters by value, independent of the C locale: "en" becomes "EN", and the
        // bytes of a multi-byte UTF-8 character pass through unchanged.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Entities with a 2D transform plus entities with a 3D one (an entity with both counts twice).
std::uint64_t count_transformed(quillon_ecs::World& world) {
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon_core::transform::Transform2d>> flat;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon_render::mesh3d::math::Transform3d>> solid;
    return static_cast<std::uint64_t>(flat.count(world)) + static_cast<std::uint64_t>(solid.count(world));
}

// The translations of the first `MAX_DISPLAY_NAMES` display names, in query order.
std::vector<std::string> translated_display_names(quillon_ecs::World& world,
                                                  quillon_localization::Localization& localization) {
    std::vector<std::string> names;
    quillon_ecs::QueryState<const DisplayName> query;
    for (auto [name] : query.iter(world)) {
        // Tested before the push, so the walk stops at exactly MAX_DISPLAY_NAMES keys however many
        // entities carry a name.
        if (names.size() == MAX_DISPLAY_NAMES) break;
        names.push_back(name.key);
    }
    // The keys are gathered first: translating touches no component, but keeps the loop short.
    for (std::string& name : names) name = localization.text(name);
    return names;
}

// The frame rate of the frames accumulated so far.
std::uint32_t frame_rate(std::uint32_t frames, float seconds) {
    // 31 frames in 0.52 s give 59.6 and so 60. Zero seconds would make the quotient infinite,
    // which rounded_u32 turns into the largest u32.
    return rounded_u32(static_cast<double>(static_cast<float>(frames) / seconds));
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// scene added without a list. A value outside the enumerators falls through to the empty span. The
// result views static arrays and stays valid after the call.
std::span<const std::string_view> scene_type_names(Scene scene) {
    switch (scene) {
        case Scene::Sprites: return SPRITES_TYPES;
        case Scene::City: return CITY_TYPES;
        case Scene::Ui: return UI_TYPES;
        case Scene::Audio: return AUDIO_TYPES;
        case Scene::Saves: return SAVES_TYPES;
        case Scene::Mesh3d: return MESH3D_TYPES;
        case Scene::Collision: return COLLISION_TYPES;
        case Scene::Physics: return PHYSICS_TYPES;
        case Scene::Tiles: return TILES_TYPES;
        case Scene::Pathfind: return PATHFIND_TYPES;
        case Scene::Particles: return PARTICLES_TYPES;
        case Scene::Camera: return CAMERA_TYPES;
        case Scene::Tweens: return TWEENS_TYPES;
    }
    return {};
}

// Mesh3d has a fixed label because raising the first letter of its name could not give "3D". For
// the others the first byte is raised if it is an ASCII lower-case letter, so "city" would become
// "City", and the rest stays as it is.
std::string scene_label(Scene scene) {
    if (scene == Scene::Mesh3d) return "3D";
    std::string label(scenes::scene_name(scene));
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

// If the header cannot be read, the entry comes back with nothing but its slot name filled in.
// header_readable is set after a successful read, and callers must test it before using the other
// fields.
SaveSlotEntry read_slot_entry(const quillon_vfs::UserStorage& storage, std::string_view slot,
                              std::uint32_t current_schema) {
    SaveSlotEntry entry;
    entry.slot = std::string(slot);
    // The header alone: the list is read every second, and a slot file may be large (or
    // not a save at all).
    auto decoded = quillon_save::read_slot_header(storage, slot);
    if (!decoded) return entry;
    entry.file_size = decoded->file_size;
    entry.label = std::move(decoded->header.label);
    entry.entity_count = decoded->header.entity_count;
    entry.header_readable = true;
    // An older or equal schema counts as compatible: with a current schema of 4, a save of schema
    // 3 passes and one of schema 5 does not. format_slot_entry marks the latter as coming from a
    // newer game.
    entry.compatible = decoded->header.schema <= current_schema;
    return entry;
}

// A missing service, a service without storage and a failed listing all give an empty list, so the
// caller cannot tell them from having no saves. A file whose header cannot be read is left out,
// while a save from a newer game stays in. The order is the one list_slots returns.
std::vector<SaveSlotEntry> read_save_slots(const quillon::saves::Saves* service) {
    std::vector<SaveSlotEntry> entries;
    if (service == nullptr || !service->storage) return entries;
    auto names = quillon_save::list_slots(*service->storage);
    if (!names) return entries;
    for (const std::string& name : *names) {
        SaveSlotEntry entry = read_slot_entry(*service->storage, name, service->registry.schema);
        if (entry.header_readable) entries.push_back(std::move(entry));
    }
    return entries;
}

// Uses binary units with one decimal from 1 KiB up: 512 gives "512 B", 1536 gives "1.5 KiB" and
// 1048576 gives "1.0 MiB". The unit is chosen before rounding, so 1048575 prints as "1024.0 KiB".
std::string format_size(std::uint64_t bytes) {
    constexpr std::uint64_t KIB = 1024;
    constexpr std::uint64_t MIB = KIB * KIB;
    if (bytes >= MIB) return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / static_cast<double>(MIB));
    if (bytes < KIB) return fmt::format("{} B", bytes);
    return fmt::format("{:.1f} KiB", static_cast<double>(bytes) / static_cast<double>(KIB));
}

std::string format_slot_entry(const SaveSlotEntry& entry) {
    // A label the game wrote begins with the slot's name ("quick: tick 174"); the entry
    // names the slot once.
    std::string_view label = entry.label;
    const std::string repeated = fmt::format("{}: ", entry.slot);
    // Moves the start of the view and leaves entry.label untouched. For slot "quick" with the
    // label "quick: tick 174", 12 entities and 1536 bytes, the line reads "quick - tick 174, 12
    // entities, 1.5 KiB". A label without the prefix is printed whole.
    if (label.starts_with(repeated)) label.remove_prefix(repeated.size());
    return fmt::format("{} - {}, {} entities, {}{}", entry.slot, label, entry.entity_count,
                       format_size(entry.file_size), entry.compatible ? "" : " (newer game)");
}

std::string format_grouped(std::uint64_t value) {
    const std::string digits = fmt::format("{}", value);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in where the number of digits still to come is a multiple of three. For
        // 1234567 that is at i = 1 (six left) and i = 4 (three left), giving "1 234 567". The i >
        // 0 test prevents a leading space for lengths such as 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(' ');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

// Type names go in first and unfiltered; display names then fill the room left up to
// MAX_STATS_NAMES.
std::vector<std::string> stats_names(std::span<const std::string_view> type_names,
                                     std::span<const std::string> display_names) {
    std::vector<std::string> names;
    for (std::string_view type_name : type_names) names.push_back(fmt::format("{}{}", STATS_NAME_BULLET, type_name));
    for (const std::string& display_name : display_names) {
        if (names.size() >= MAX_STATS_NAMES) break;
        std::string entry = fmt::format("{}{}", STATS_NAME_BULLET, display_name);
        // Compared with the bullet included, so a display name is dropped if it repeats an earlier
        // display name or a type name. Several entities with the same name therefore take one
        // line.
        if (std::find(names.begin(), names.end(), entry) == names.end()) names.push_back(std::move(entry));
    }
    // The loop above stops at the limit by itself; this cut matters when the type names alone
    // exceed it.
    if (names.size() > MAX_STATS_NAMES) names.resize(MAX_STATS_NAMES);
    return names;
}

// Resources fetched with resource or resource_mut must exist, as a missing one stops the program.
// Those fetched with get_resource are optional: without AudioControls or the demo's Saves their
// keys are not written, and the UI scale and master volume have fallback values.
void refresh_ui_model(quillon_ecs::World& world) {
    const std::uint64_t tick = world.resource<quillon_core::time::SimulationTime>().tick;
    const float dt = world.resource<quillon_core::time::FrameTime>().delta.as_secs_f32();
    auto& game_ui = world.resource_mut<GameUi>();
    auto& localization = world.resource_mut<quillon_localization::Localization>();

    // Counts and names.
    const std::uint64_t entities = count_transformed(world);
    const std::vector<std::string> display_names = translated_display_names(world, localization);

    // The slot list, at most once a second of frame time.
    std::optional<std::vector<SaveSlotEntry>> slots;
    const float slot_time = game_ui.slot_list_timer + dt;
    // The timer restarts from zero and drops the overshoot, so two reads of the storage are at
    // least one interval of frame time apart.
    if (slot_time >= SLOT_LIST_INTERVAL_SECONDS) {
        slots = read_save_slots(world.get_resource<quillon::saves::Saves>());
        game_ui.slot_list_timer = 0.0f;
    } else {
        game_ui.slot_list_timer = slot_time;
    }

    // The audio and saves pages' snapshot.
    const auto* audio_controls = world.get_resource<audio::AudioControls>();
    const auto* audio_system = world.get_resource<quillon_audio::system::AudioSystem>();
    // Full volume stands in when there is no audio system. It reaches the model if AudioControls
    // exists, since the master keys are written in that block.
    const float master_volume = audio_system ? audio_system->master_volume : 1.0f;
    const auto* demo_saves = world.get_resource<saves::Saves>();

    // The gallery's per-frame keys.
    gallery::refresh_gallery_model(game_ui.model, world.resource<gallery::GalleryState>(), tick);

    // The scene.
    const Scene scene = scenes::current_scene(world);
    const std::string hint = localization.text(fmt::format("core:ui-hint-{}", scenes::scene_name(scene)));

    // The frame rate.
    std::optional<std::uint32_t> fps;
    game_ui.fps_seconds += dt;
    game_ui.fps_frames += 1;
    if (game_ui.fps_seconds >= FPS_INTERVAL_SECONDS) {
        // The rate is an average over the whole interval and not that of the last frame, which
        // keeps the number steady enough to read.
        fps = frame_rate(game_ui.fps_frames, game_ui.fps_seconds);
        game_ui.fps_seconds = 0.0f;
        game_ui.fps_frames = 0;
    }

    // The writes, in the order the windows expect them.
    auto& model = game_ui.model;
    if (fps) model_set(model, "ui.fps", UiValue::text(fmt::format("{} fps", *fps)));
    model_set_text(model, "scene.label", scene_label(scene));
    model_set(model, "ui.lang", UiValue::text(upper_ascii(localization.locale())));
    // The gallery's language choice follows the locale, however it changed (G, the radio).
    model_set(model, "gallery.lang", UiValue::text(localization.locale()));
    model_set_text(model, "scene.hint", hint);
    const auto* scale = world.get_resource<quillon_ui::scale::UiScale>();
    // The scale is a factor, so 1.25 is shown as "125%"; without a UiScale resource the text is
    // "100%".
    model_set(model, "ui.scale_pct", UiValue::text(percent_text(scale ? scale->value * 100.0f : 100.0)));
    // An empty optional means that the slots were not read on this frame, and the keys are left
    // alone. An empty vector means that they were read and none was found, and the list is then
    // cleared.
    if (slots) {
        std::vector<std::string> items;
        items.reserve(slots->size());
        const SaveSlotEntry* quick = nullptr;
        for (const SaveSlotEntry& entry : *slots) {
            items.push_back(format_slot_entry(entry));
            // Points into *slots, which must not change until the manual text is written below.
            if (entry.slot == saves::QUICK_SLOT) quick = &entry;
        }
        model_set(model, "saves.slots", UiValue::list(std::move(items)));
        // Falls back to the translated text when there is no quick save, or when its header was
        // unreadable and read_save_slots left it out.
        model_set(model, "saves.manual",
                  UiValue::text(quick ? format_slot_entry(*quick) : localization.text("core:ui-saves-manual")));
    }
    if (audio_controls) {
        // An empty status means that no operation has reported yet, so the translated ready text
        // is shown. The saves status below follows the same rule.
        model_set(model, "audio.status",
                  UiValue::text(audio_controls->status.empty() ? localization.text("core:ui-audio-ready")
                                                               : audio_controls->status));
        model_set(model, "audio.master", UiValue::number(static_cast<double>(master_volume)));
        model_set(model, "audio.master_pct", UiValue::text(percent_text(master_volume * 100.0f)));
    }
    if (demo_saves) {
        model_set(
            model, "saves.status",
            UiValue::text(demo_saves->status.empty() ? localization.text("core:ui-saves-ready") : demo_saves->status));
        // An interval of 0 means that autosaving is off.
        model_set(model, "saves.autosave", UiValue::boolean(demo_saves->autosave_interval != 0));
        model_set(model, "saves.keep", UiValue::number(static_cast<double>(demo_saves->autosaves_kept)));
    }
    const bool stats_open = quillon_ui::system::is_window_open(game_ui.ui.open_windows, STATS_WINDOW);
    // Stored as text, "active" or empty, and not as a boolean like saves.autosave; a binding to
    // this key has to expect text.
    model_set_text(model, "stats.open", stats_open ? "active" : "");
    model_set(model, "stats.entities", UiValue::number(static_cast<double>(entities)));
    model_set(model, "stats.tick", UiValue::number(static_cast<double>(tick)));
    model_set(model, "stats.entities_fmt", UiValue::text(format_grouped(entities)));
    // Pads with zeros to at least five digits: 42 gives "00042", while 123456 keeps its six.
    model_set(model, "stats.tick_fmt", UiValue::text(fmt::format("{:05}", tick)));
    // The bar fills once in 250 ticks and starts over. Tick 125 gives 0.5 and "50%"; tick 249
    // gives 0.996, which rounds to "100%", and tick 250 is back at 0.
    const double progress = static_cast<double>(tick % 250) / 250.0;
    model_set(model, "stats.progress", UiValue::number(progress));
    model_set(model, "stats.progress_pct", UiValue::text(percent_text(progress * 100.0)));
    model_set(model, "stats.names", UiValue::list(stats_names(scene_type_names(scene), display_names)));
}

}  // namespace quillon_demo::ui
