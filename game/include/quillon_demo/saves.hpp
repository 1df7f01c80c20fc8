#pragma once
// The demo's saves: the slot operations the saves page and the quick keys use, the
// saves page's state (`Saves`) and the fixed-step system `tick`, which runs the quick
// save and quick load on their actions and the periodic autosave into a rotating set of
// slots: "auto" is the newest, then "auto-1", "auto-2", ... up to "auto-{kept - 1}". A new
// autosave is written completely before any older one is dropped.
//
//     SlotReport report = save_slot_report(world, "quick");
//     // {false, "Saved 'quick' at tick 120 (5321 bytes)"}, or {true, the error's text}

#include <quillon_base/expected.hpp>
#include <quillon_core/app.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_input/mapping/action_map.hpp>
#include <quillon_save/error.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_demo::saves {

/// The log target of every save record.
inline constexpr std::string_view LOG_TARGET = "quillon_demo::saves";
/// The application name whose per-user storage holds the demo's slots.
inline constexpr std::string_view SAVES_APP_NAME = "quillon_demo";
/// The slot of the quick save and the quick load.
inline constexpr std::string_view QUICK_SLOT = "quick";
/// The slot of the newest autosave, and the base of the older ones' names.
inline constexpr std::string_view AUTO_SLOT = "auto";
/// The autosave interval the saves page's toggle turns on, in simulation ticks.
inline constexpr std::uint64_t AUTOSAVE_INTERVAL_ON = 600;
/// The most autosave slots kept. A larger count is treated as this one, so that a
/// rotation touches at most 99 numbered slots whatever count the saves page delivers
/// (slots beyond it, which no rotation makes, stay on disk untouched).
inline constexpr std::uint64_t MAX_AUTOSAVES_KEPT = 100;

/// The outcome of a slot save or load as the saves page shows it.
struct SlotReport {
    bool failed = false;
    /// The save service's message, or the error's text.
    std::string message;
    friend bool operator==(const SlotReport&, const SlotReport&) = default;
};

/// Saves the world into `slot` (`quillon::saves::save_world_to_slot`). When the world has
/// the game UI, a toast says that the slot was saved and that F9 loads it ("core:save-done",
/// "core:save-reload"), or that it was not, with the error ("core:save-failed").
SlotReport save_slot_report(quillon_ecs::World& world, std::string_view slot);
/// Loads `slot` into the world (`quillon::saves::load_world_from_slot`). A save of another
/// scene queues that scene (its "demo:scene" record) and `PendingSceneLoad`: once the scene
/// is entered, `tick` loads the slot again, so the save's entities replace the content the
/// entry spawned instead of standing beside it. A loaded clock starts paused: once nothing
/// is pending, a toast (when the world has the game UI) says that the slot was loaded and
/// that the game is paused ("core:load-done", "core:load-paused").
SlotReport load_slot_report(quillon_ecs::World& world, std::string_view slot);
/// Logs a report: a failure as a warning, else at info level.
void log_slot_report(const SlotReport& report);
/// Logs a report of a save or load the player asked for (`log_slot_report`) and shows its
/// message as the saves page's status (`Saves` must exist).
void show_slot_report(quillon_ecs::World& world, const SlotReport& report);

/// A load waiting for the scene its save was made in (resource): the slot to load again
/// after that scene's entry.
struct PendingSceneLoad {
    static constexpr std::string_view type_path = "quillon_demo::saves::PendingSceneLoad";
    std::string slot;
};

/// The saves page's state and the autosave settings (resource).
struct Saves {
    static constexpr std::string_view type_path = "quillon_demo::saves::Saves";
    /// The message of the last save or load the demo started.
    std::string status;
    /// "core:save_quick".
    quillon_input::mapping::ActionId save_quick{};
    /// "core:load_quick".
    quillon_input::mapping::ActionId load_quick{};
    /// Simulation ticks between autosaves; 0 switches the autosave off.
    std::uint64_t autosave_interval = 0;
    /// How many autosave slots exist at most, "auto" included.
    std::uint64_t autosaves_kept = 3;
    /// The simulation tick of the last autosave.
    std::uint64_t last_autosave_tick = 0;
};

/// The name of the autosave `age` steps old: "auto" for 0, else "auto-{age}".
std::string autosave_slot(std::uint64_t age);

/// The age of the autosave slot `slot`, the inverse of `autosave_slot`; nothing for a slot
/// of another name ("quick", "auto-new", "auto-01").
std::optional<std::uint64_t> autosave_age(std::string_view slot);

/// The keep count from the saves page's number field: below 1 (and NaN) gives 1, values
/// past the largest count saturate.
std::uint64_t autosaves_kept_from(double value);

/// The slot that holds a new autosave until the rotation has made room for it in "auto".
/// It is left behind only by a rotation that failed or was cut short, and is moved into
/// "auto" at the next start (`finish_cut_short_autosave`).
inline constexpr std::string_view NEW_AUTOSAVE_SLOT = "auto-new";

/// The report of an autosave that wrote nothing (every earlier autosave stays as it was),
/// with the error's text.
inline constexpr std::string_view AUTOSAVE_FAILED = "Autosave failed: {}";
/// The report of an autosave that was written but not moved into "auto", with the error's
/// text: the older autosaves are all kept, and the next start finishes the move.
inline constexpr std::string_view AUTOSAVE_NOT_MOVED =
    "Autosave written, but the older autosaves could not be moved: {}";
/// What the start reports when it moved an autosave that was cut short into "auto".
inline constexpr std::string_view CUT_SHORT_FINISHED = "The last autosave had been cut short; it is now 'auto'";
/// What the start reports when it could not, with the error's text.
inline constexpr std::string_view CUT_SHORT_NOT_MOVED =
    "The last autosave had been cut short and could not be moved: {}";
/// What the start warns when the environment names no user data folder, with the folder
/// the saves go to instead ("saves" in the working directory, made absolute).
inline constexpr std::string_view SAVES_IN_WORKING_DIRECTORY =
    "Neither HOME nor XDG_DATA_HOME with XDG_CONFIG_HOME is set: saves go to {}, in the current directory";
/// What the start reports when it cannot look into the saves folder, with the error's text.
inline constexpr std::string_view SAVES_FOLDER_UNREADABLE = "The saves folder could not be examined: {}";
/// What the start reports for a save that was cut short, once it removed the save's
/// unfinished file, with the slot the save was for.
inline constexpr std::string_view UNFINISHED_SAVE_REMOVED = "Removed the unfinished file of a save of '{}' cut short";
/// What the start reports when it could not, with the slot and the error's text.
inline constexpr std::string_view UNFINISHED_SAVE_NOT_REMOVED =
    "The unfinished file of a save of '{}' cut short could not be removed: {}";

/// Moves the new autosave, already written into `NEW_AUTOSAVE_SLOT`, into "auto". First
/// the autosaves past the kept count ("auto-{kept}" up to "auto-99", left by a larger
/// count or by a start that finished a rotation with the largest one) are removed, the
/// oldest first; "auto" is never among them. Then, with `kept` (at most
/// `MAX_AUTOSAVES_KEPT`) of 2 or more, the older autosaves up to the first free place
/// among "auto", "auto-1", ..., "auto-{kept-2}" move one place back into it, from the
/// oldest down; with no free place they move into "auto-{kept-1}", whose autosave is
/// dropped. Autosaves past the free place stay as they are.
///
/// Every step renames one slot file over a free place or the one dropped, so the bytes are
/// never read or copied, and a failure, or the process ending between any two steps,
/// loses no autosave but those that fall out of the kept count: what is moved stays
/// moved, the new autosave stays in `NEW_AUTOSAVE_SLOT`, and rotating again finishes the
/// move. Stops at the first failing slot operation with its error.
quillon::Expected<void, quillon_save::SaveError> rotate_autosaves(const quillon_vfs::UserStorage& storage,
                                                                  std::uint64_t kept);

/// Saves the world as the newest autosave: into `NEW_AUTOSAVE_SLOT` (labelled and reported
/// as "auto"), then rotated into "auto" with `Saves::autosaves_kept`. Both the timed
/// autosave and the saves page's "Autosave now" come here. A failed save touches no other
/// slot (`AUTOSAVE_FAILED`, whose text names the file of "auto", the slot the player knows,
/// where the storage's error names the new autosave's file); a failed rotation keeps every
/// autosave (`AUTOSAVE_NOT_MOVED`). Requires `Saves` and the engine's save service.
SlotReport autosave(quillon_ecs::World& world);

/// Finishes an autosave whose rotation was cut short (the process ended, or a step
/// failed): when `NEW_AUTOSAVE_SLOT` is there, rotates it into "auto" with the largest
/// count, which drops nothing. Nothing to do gives nothing; else `CUT_SHORT_FINISHED` or
/// `CUT_SHORT_NOT_MOVED`, or `SAVES_FOLDER_UNREADABLE` when it cannot be told whether
/// `NEW_AUTOSAVE_SLOT` is there.
std::optional<SlotReport> finish_cut_short_autosave(const quillon_vfs::UserStorage& storage);

/// The start's look into the saves folder, before anything is saved: removes the unfinished
/// file of every save that was cut short (`quillon_save::cut_short_slot_saves`; one
/// `UNFINISHED_SAVE_REMOVED` or `UNFINISHED_SAVE_NOT_REMOVED` each, naming "auto" for the
/// new autosave's), then `finish_cut_short_autosave`. A folder whose temporaries cannot be
/// listed gives `SAVES_FOLDER_UNREADABLE` alone. The reports in that order.
std::vector<SlotReport> tidy_saves_folder(const quillon_vfs::UserStorage& storage);

/// The fixed-step system `quillon_demo::saves::tick`: the quick save, then the quick
/// load, when their actions were just pressed; then, when the autosave is on and its
/// interval has passed since the last one, records the tick and runs `autosave`. Every
/// report goes into `status` and to the log (a failure as a warning, a successful
/// autosave not at all). Requires `Input`, `Saves` and `SimulationTime`, and the engine's
/// save service for an autosave.
void tick(quillon_ecs::World& world);

/// The saves part of the scene installation: looks up "core:save_quick" and
/// "core:load_quick" (the first missing one fails with "demo requires ActionDef '{}'"),
/// sets the game's save schema, puts the slots into the per-user storage of
/// "quillon_demo" (when the environment gives no user data folder, that is "saves" in the
/// working directory: `SAVES_IN_WORKING_DIRECTORY` is warned once; the storage is
/// tidied with `tidy_saves_folder`, its reports logged: failures as
/// warnings, the rest at info level), registers the demo's codecs and inserts `Saves` with
/// its defaults.
quillon::Expected<void, std::string> install_saves(quillon_core::app::App& app);

}  // namespace quillon_demo::saves
