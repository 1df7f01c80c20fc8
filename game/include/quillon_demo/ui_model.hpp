#pragma once
// The per-frame model refresh: `refresh_ui_model` copies the world's state into the model
// keys the game UI's windows bind to (the top bar, the saves and audio pages, the
// statistics window and the widget gallery). Every write goes through `model_set`, so a
// world that did not change leaves the model's revision where it was.
//
//     refresh_ui_model(world);   // "scene.label" = "3D", "stats.tick_fmt" = "00042", ...
//
// The slot list is read from the engine's save storage at most once per second of frame
// time (each slot file's header only), the frame rate recomputed every half second, and display names are read for at most
// `MAX_DISPLAY_NAMES` entities a frame.

#include "quillon_demo/scenes.hpp"

#include <quillon/saves.hpp>
#include <quillon_ecs/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_demo::ui {

/// Display names translated per frame, at most.
inline constexpr std::size_t MAX_DISPLAY_NAMES = 200;
/// Entries of "stats.names", at most.
inline constexpr std::size_t MAX_STATS_NAMES = 8;
/// Frame time, in seconds, over which the frame rate is averaged.
inline constexpr float FPS_INTERVAL_SECONDS = 0.5f;
/// Frame time, in seconds, between two readings of the slot list.
inline constexpr float SLOT_LIST_INTERVAL_SECONDS = 1.0f;
/// The window whose openness "stats.open" shows.
inline constexpr std::string_view STATS_WINDOW = "core:ui_stats";
/// The prefix of every "stats.names" entry.
inline constexpr std::string_view STATS_NAME_BULLET = "▫ ";

/// One slot file as the saves page lists it.
struct SaveSlotEntry {
    /// The file's stem.
    std::string slot;
    /// The label of the save header ("{slot}: tick {tick}" as the engine writes it).
    std::string label;
    /// The header's entity count.
    std::uint64_t entity_count = 0;
    /// The file's size in bytes.
    std::uint64_t file_size = 0;
    /// False when the file or its header could not be read.
    bool header_readable = false;
    /// False when the save was written by a newer game (a higher save schema).
    bool compatible = false;
    friend bool operator==(const SaveSlotEntry&, const SaveSlotEntry&) = default;
};

/// The engine type names the statistics window lists for `scene`.
std::span<const std::string_view> scene_type_names(scenes::Scene scene);

/// The top bar's scene label: "3D" for mesh3d, else the scene's name with its first
/// character upper-cased ("Sprites", "Ui", "Pathfind").
std::string scene_label(scenes::Scene scene);

/// The slot `slot` of `storage` as an entry: its header read and decoded without the rest
/// of the file (`quillon_save::read_slot_header`: 12 bytes of a file that is no save, at
/// most 1 MiB of header); an entry that is not `header_readable` when that fails. A header
/// whose schema is above `current_schema` is not `compatible`.
SaveSlotEntry read_slot_entry(const quillon_vfs::UserStorage& storage, std::string_view slot,
                              std::uint32_t current_schema);

/// The readable slots of the engine's save-slot service in slot-name order; empty without
/// the service, without its storage or when the storage cannot be listed.
std::vector<SaveSlotEntry> read_save_slots(const quillon::saves::Saves* service);

/// A size as the slot list shows it: "1023 B", "1.5 KiB", "1.0 MiB".
std::string format_size(std::uint64_t bytes);

/// "{slot} - {label}, {entities} entities, {size}" with " (newer game)" after a slot that is
/// not compatible.
std::string format_slot_entry(const SaveSlotEntry& entry);

/// `value` in decimal with a space before every group of three digits counted from the
/// right ("999", "1 000", "1 234 567").
std::string format_grouped(std::uint64_t value);

/// The "stats.names" list: "▫ {}" of each type name, then of each display name not already
/// listed, keeping the first `MAX_STATS_NAMES`.
std::vector<std::string> stats_names(std::span<const std::string_view> type_names,
                                     std::span<const std::string> display_names);

/// Copies the world into GameUi's model (see the file comment). Requires `SimulationTime`,
/// `FrameTime`, `GameUi`, `Localization`, `GalleryState` and the scene state; the audio
/// page, the audio system, the demo's saves, the engine's save service and the UI scale are
/// optional (their keys are left alone, or defaults stand in).
void refresh_ui_model(quillon_ecs::World& world);

}  // namespace quillon_demo::ui
