#include "quillon_demo/saves.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/save_codecs.hpp"
#include "quillon_demo/scene_state.hpp"

#include <quillon/saves.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_save/slots.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/system/popups.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

namespace quillon_demo::saves {
namespace {

SlotReport report_of(quillon::Expected<std::string, quillon_save::SaveError> outcome) {
    if (!outcome) return SlotReport{.failed = true, .message = outcome.error().display()};
    return SlotReport{.failed = false, .message = std::move(*outcome)};
}

// Model paths of the load's and the save's toasts.
constexpr std::string_view LOAD_TOAST = "toast.load";
constexpr std::string_view SAVE_TOAST = "toast.save";

// Shows a toast under `prefix` with the message `title_key` (given the slot's name) and
// `detail`; nothing without the game UI or localization.
void show_slot_toast(quillon_ecs::World& world, std::string_view prefix, std::string_view title_key,
                     std::string_view slot, std::string_view detail) {
    auto* game = world.get_resource_mut<ui::GameUi>();
    auto* localization = world.get_resource_mut<quillon_localization::Localization>();
    if (game == nullptr || localization == nullptr) return;
    quillon_fluent::Arguments arguments{{"slot", std::string(slot)}};
    // The UI's text is drawn without bidirectional isolation.
    std::string title = localization->format(title_key, &arguments).text;
    quillon_localization::strip_isolation_marks(title);
    quillon_ui::model::model_set_text(game->model, fmt::format("{}.title", prefix), title);
    quillon_ui::model::model_set_text(game->model, fmt::format("{}.detail", prefix), std::string(detail));
    if (!quillon_ui::system::push_toast(game->ui, prefix)) {
        quillon::log::warn(LOG_TARGET, "toast window '{}' is unknown", quillon_ui::system::TOAST_WINDOW);
    }
}

// Tells the player that the loaded game stands paused and how to go on.
void announce_paused_load(quillon_ecs::World& world, std::string_view slot) {
    const auto* clock = world.get_resource<quillon_core::game_clock::GameClock>();
    auto* localization = world.get_resource_mut<quillon_localization::Localization>();
    if (clock == nullptr || !clock->paused || localization == nullptr) return;
    show_slot_toast(world, LOAD_TOAST, "core:load-done", slot, localization->text("core:load-paused"));
}

// Tells the player that the save was written, or why it was not.
void announce_save(quillon_ecs::World& world, std::string_view slot, const SlotReport& report) {
    if (report.failed) {
        show_slot_toast(world, SAVE_TOAST, "core:save-failed", slot, report.message);
        return;
    }
    auto* localization = world.get_resource_mut<quillon_localization::Localization>();
    if (localization == nullptr) return;
    show_slot_toast(world, SAVE_TOAST, "core:save-done", slot, localization->text("core:save-reload"));
}

}  // namespace

void log_slot_report(const SlotReport& report) {
    if (report.failed) {
        quillon::log::warn(LOG_TARGET, "{}", report.message);
    } else {
        quillon::log::info(LOG_TARGET, "{}", report.message);
    }
}

void show_slot_report(quillon_ecs::World& world, const SlotReport& report) {
    log_slot_report(report);
    world.resource_mut<Saves>().status = report.message;
}

SlotReport save_slot_report(quillon_ecs::World& world, std::string_view slot) {
    SlotReport report = report_of(quillon::saves::save_world_to_slot(world, slot));
    announce_save(world, slot, report);
    return report;
}

SlotReport load_slot_report(quillon_ecs::World& world, std::string_view slot) {
    SlotReport report = report_of(quillon::saves::load_world_from_slot(world, slot));
    const auto* next = world.get_resource<scenes::NextScene>();
    if (!report.failed && next != nullptr && next->value.has_value()) {
        world.insert_resource(PendingSceneLoad{.slot = std::string(slot)});
    } else {
        world.remove_resource<PendingSceneLoad>();
        if (!report.failed) announce_paused_load(world, slot);
    }
    return report;
}

std::string autosave_slot(std::uint64_t age) {
    if (age == 0) return std::string(AUTO_SLOT);
    return fmt::format("{}-{}", AUTO_SLOT, age);
}

std::uint64_t autosaves_kept_from(double value) {
    if (std::isnan(value) || value < 1.0) return 1;
    // 2^64 and above do not fit: the largest count.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::optional<std::uint64_t> autosave_age(std::string_view slot) {
    if (slot == AUTO_SLOT) return 0;
    const std::string prefix = fmt::format("{}-", AUTO_SLOT);
    if (!slot.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = slot.substr(prefix.size());
    std::uint64_t age = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), age);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // "auto-01" and "auto-0" are not names an autosave is given.
    if (age == 0 || autosave_slot(age) != slot) return std::nullopt;
    return age;
}

namespace {

// Removes the autosaves at the places from `kept` to the bound's last, oldest first, so
// that a removal cut short leaves the newest of them.
quillon::Expected<void, quillon_save::SaveError> remove_autosaves_past(const quillon_vfs::UserStorage& storage,
                                                                       std::uint64_t kept) {
    auto slots = quillon_save::list_slots(storage);
    if (!slots) return quillon::unexpected(std::move(slots).error());
    std::vector<std::uint64_t> ages;
    for (const std::string& slot : *slots) {
        const auto age = autosave_age(slot);
        if (age && *age >= kept && *age < MAX_AUTOSAVES_KEPT) ages.push_back(*age);
    }
    std::sort(ages.begin(), ages.end(), std::greater<>());
    for (const std::uint64_t age : ages) {
        if (auto removed = quillon_save::delete_slot(storage, autosave_slot(age)); !removed) return removed;
    }
    return {};
}

}  // namespace

quillon::Expected<void, quillon_save::SaveError> rotate_autosaves(const quillon_vfs::UserStorage& storage,
                                                                  std::uint64_t kept) {
    kept = std::min(kept, MAX_AUTOSAVES_KEPT);
    // Without a new autosave nothing moves.
    auto fresh = quillon_save::slot_exists(storage, NEW_AUTOSAVE_SLOT);
    if (!fresh) return quillon::unexpected(std::move(fresh).error());
    if (!*fresh) {
        const std::string file = quillon_save::slot_file_name(NEW_AUTOSAVE_SLOT).value();
        return quillon::unexpected(quillon_save::save_io_error(quillon_vfs::VfsError::from_errno(file, ENOENT)));
    }
    // Places past the kept count are left over from a larger one; "auto" is always kept.
    if (auto removed = remove_autosaves_past(storage, std::max<std::uint64_t>(kept, 1)); !removed) return removed;
    // The autosaves before the first free place among the kept ones move one place back
    // into it; without one, into the oldest kept, whose autosave is dropped.
    std::uint64_t free_age = kept >= 2 ? kept - 1 : 0;
    for (std::uint64_t age = 0; age + 1 < kept; ++age) {
        auto present = quillon_save::slot_exists(storage, autosave_slot(age));
        if (!present) return quillon::unexpected(std::move(present).error());
        if (!*present) {
            free_age = age;
            break;
        }
    }
    // Each move leaves a free place for the one before it, the last one for the new autosave.
    for (std::uint64_t age = free_age; age >= 1; --age) {
        if (auto moved = quillon_save::rename_slot(storage, autosave_slot(age - 1), autosave_slot(age)); !moved) {
            return moved;
        }
    }
    return quillon_save::rename_slot(storage, NEW_AUTOSAVE_SLOT, AUTO_SLOT);
}

namespace {

// The slot a player knows a slot file of the autosave by: "auto" for the new autosave's.
std::string_view player_slot(std::string_view slot) { return slot == NEW_AUTOSAVE_SLOT ? AUTO_SLOT : slot; }

// The text of a failed save into the new autosave's file, naming the file of "auto".
std::string autosave_error_text(const quillon_save::SaveError& error) {
    std::string text = error.display();
    const std::string internal = fmt::format("'{}'", quillon_save::slot_file_name(NEW_AUTOSAVE_SLOT).value());
    const std::string shown = fmt::format("'{}'", quillon_save::slot_file_name(AUTO_SLOT).value());
    for (std::size_t at = text.find(internal); at != std::string::npos; at = text.find(internal, at + shown.size())) {
        text.replace(at, internal.size(), shown);
    }
    return text;
}

}  // namespace

SlotReport autosave(quillon_ecs::World& world) {
    const std::uint64_t kept = world.resource<Saves>().autosaves_kept;
    auto saved = quillon::saves::save_world_to_slot_file(world, AUTO_SLOT, NEW_AUTOSAVE_SLOT);
    if (!saved)
        return SlotReport{.failed = true, .message = fmt::format(AUTOSAVE_FAILED, autosave_error_text(saved.error()))};
    const std::shared_ptr<const quillon_vfs::UserStorage> storage = world.resource<quillon::saves::Saves>().storage;
    if (auto rotated = rotate_autosaves(*storage, kept); !rotated) {
        return SlotReport{.failed = true, .message = fmt::format(AUTOSAVE_NOT_MOVED, rotated.error().display())};
    }
    return SlotReport{.failed = false, .message = std::move(*saved)};
}

std::optional<SlotReport> finish_cut_short_autosave(const quillon_vfs::UserStorage& storage) {
    auto left = quillon_save::slot_exists(storage, NEW_AUTOSAVE_SLOT);
    if (!left)
        return SlotReport{.failed = true, .message = fmt::format(SAVES_FOLDER_UNREADABLE, left.error().display())};
    if (!*left) return std::nullopt;
    // The largest count: the rotation moves the older autosaves into the first free place,
    // which the one cut short left, and drops none.
    if (auto rotated = rotate_autosaves(storage, MAX_AUTOSAVES_KEPT); !rotated) {
        return SlotReport{.failed = true, .message = fmt::format(CUT_SHORT_NOT_MOVED, rotated.error().display())};
    }
    return SlotReport{.failed = false, .message = std::string(CUT_SHORT_FINISHED)};
}

std::vector<SlotReport> tidy_saves_folder(const quillon_vfs::UserStorage& storage) {
    auto unfinished = quillon_save::cut_short_slot_saves(storage);
    if (!unfinished) {
        return {
            SlotReport{.failed = true, .message = fmt::format(SAVES_FOLDER_UNREADABLE, unfinished.error().display())}};
    }
    std::vector<SlotReport> reports;
    for (const std::string& slot : *unfinished) {
        if (auto removed = quillon_save::remove_cut_short_slot_save(storage, slot); !removed) {
            reports.push_back(SlotReport{
                .failed = true,
                .message = fmt::format(UNFINISHED_SAVE_NOT_REMOVED, player_slot(slot), removed.error().display())});
        } else {
            reports.push_back(
                SlotReport{.failed = false, .message = fmt::format(UNFINISHED_SAVE_REMOVED, player_slot(slot))});
        }
    }
    if (auto finished = finish_cut_short_autosave(storage)) reports.push_back(std::move(*finished));
    return reports;
}

namespace {

// Loads the slot of a pending load again once no scene transition waits any more (the one
// the first load queued has run).
void finish_pending_load(quillon_ecs::World& world) {
    const auto* pending = world.get_resource<PendingSceneLoad>();
    if (pending == nullptr) return;
    const auto* next = world.get_resource<scenes::NextScene>();
    if (next != nullptr && next->value.has_value()) return;
    const std::string slot = pending->slot;
    world.remove_resource<PendingSceneLoad>();
    show_slot_report(world, load_slot_report(world, slot));
}

}  // namespace

void tick(quillon_ecs::World& world) {
    finish_pending_load(world);
    const auto& input = world.resource<quillon_input::state::Input>();
    const Saves& saves = world.resource<Saves>();
    const bool save_pressed = input.action_state(saves.save_quick).just_pressed;
    const bool load_pressed = input.action_state(saves.load_quick).just_pressed;

    if (save_pressed) show_slot_report(world, save_slot_report(world, QUICK_SLOT));
    if (load_pressed) show_slot_report(world, load_slot_report(world, QUICK_SLOT));

    const std::uint64_t now = world.resource<quillon_core::time::SimulationTime>().tick;
    const Saves& settings = world.resource<Saves>();
    if (settings.autosave_interval == 0) return;
    if (now < settings.autosave_interval + settings.last_autosave_tick) return;  // wraps like the tick sum
    // Recorded first, so that a failed autosave is tried again only after another interval.
    world.resource_mut<Saves>().last_autosave_tick = now;

    const SlotReport report = autosave(world);
    if (report.failed) quillon::log::warn(LOG_TARGET, "{}", report.message);
    world.resource_mut<Saves>().status = report.message;
}

quillon::Expected<void, std::string> install_saves(quillon_core::app::App& app) {
    auto& world = app.world();
    const auto& map = world.resource<quillon_input::state::Input>().map();
    auto save_quick = require_demo_action(map, "core:save_quick");
    if (!save_quick) return quillon::unexpected(std::move(save_quick).error());
    auto load_quick = require_demo_action(map, "core:load_quick");
    if (!load_quick) return quillon::unexpected(std::move(load_quick).error());

    quillon::saves::configure_saves_defaults(world);
    const auto environment = quillon_vfs::UserEnvironment::from_process();
    const std::shared_ptr<quillon_vfs::DiskUserStorage> storage =
        quillon_vfs::open_user_storage(SAVES_APP_NAME, environment);
    if (!quillon_vfs::user_dirs(SAVES_APP_NAME, environment)) {
        std::error_code error;
        const std::filesystem::path where = std::filesystem::absolute(storage->root(), error);
        quillon::log::warn(LOG_TARGET, SAVES_IN_WORKING_DIRECTORY, (error ? storage->root() : where).string());
    }
    quillon::saves::Saves::set_storage(world, storage);
    for (const SlotReport& report : tidy_saves_folder(*storage)) log_slot_report(report);
    save_codecs::register_demo_saves(app);
    world.insert_resource(Saves{.status = "", .save_quick = *save_quick, .load_quick = *load_quick});
    return {};
}

}  // namespace quillon_demo::saves
