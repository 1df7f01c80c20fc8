/*
 * Carries the outcome of a UI frame into the game. apply_ui_events takes the frame's flags, passes
 * pointer and key claims to the controls and input, then drains the queued events through
 * apply_ui_event. Value events update the game state that depends on them and are stored in the UI
 * model under their path; action events go to dispatch_ui_action, which picks a handler by prefix
 * and leaves the rest to the script host.
 */
#include "quillon_demo/ui_events.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/audio_page.hpp"
#include "quillon_demo/gallery.hpp"
#include "quillon_demo/game_menu.hpp"
#include "quillon_demo/mesh3d_scene.hpp"
#include "quillon_demo/saves.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/scenes.hpp"

#include <quillon/drive/ui.hpp>
#include <quillon/window_state.hpp>
#include <quillon_base/log.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_script/host.hpp>
#include <quillon_ui/model.hpp>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

namespace quillon_demo::ui {
namespace {

using quillon_ui::model::model_set;
using quillon_ui::model::UiValue;
using quillon_ui::system::UiEvent;

/// The zoom factor of one camera zoom step.
constexpr float CAMERA_ZOOM_STEP = 1.25f;

quillon_ui::model::UiModel& model_of(quillon_ecs::World& world) { return world.resource_mut<GameUi>().model; }

// The text after `prefix` when `text` starts with it.
std::optional<std::string_view> after_prefix(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    return text.substr(prefix.size());
}

void scene_action(quillon_ecs::World& world, std::string_view rest) {
    const auto scene = scenes::scene_from_name(rest);
    if (!scene) {
        quillon::log::warn("quillon_demo::scenes", "unknown scene '{}'", rest);
        return;
    }
    // Picking the scene that is already running does nothing, so it is not restarted.
    if (*scene != scenes::current_scene(world)) scenes::queue_scene(world, *scene);
}

void audio_action(quillon_ecs::World& world, std::string_view rest) {
    if (rest == "ping") {
        audio::audio_ping(world);
    } else if (rest == "stop") {
        audio::audio_stop(world);
    } else if (rest == "volume") {
        audio::audio_volume_cycle(world);
    } else if (rest == "click") {
        audio::audio_click(world);
    } else if (rest == "music") {
        audio::audio_music_toggle(world);
    } else {
        quillon::log::warn("quillon_demo::audio", "unknown audio action '{}'", rest);
    }
}

void save_action(quillon_ecs::World& world, std::string_view rest) {
    // Each known branch fills the report and the last line shows it, so success and failure reach
    // the user the same way. An unknown action returns early and leaves the report on screen
    // untouched.
    saves::SlotReport report;
    if (rest == "quick") {
        report = saves::save_slot_report(world, saves::QUICK_SLOT);
    } else if (rest == "auto") {
        report = saves::autosave(world);
    } else if (rest == "load") {
        report = saves::load_slot_report(world, saves::QUICK_SLOT);
    } else if (rest == "load_selected") {
        const auto slot = picked_slot(model_of(world));
        // Without a picked slot a failed report is made here, so the user gets a message and no
        // load is tried.
        report = slot ? saves::load_slot_report(world, *slot)
                      : saves::SlotReport{.failed = true, .message = "no slot selected"};
    } else {
        quillon::log::warn(saves::LOG_TARGET, "unknown save action '{}'", rest);
        return;
    }
    saves::show_slot_report(world, report);
}

void camera_action(quillon_ecs::World& world, std::string_view rest) {
    auto& controls = world.resource_mut<controls::Controls>();
    if (rest == "reset") {
        controls.camera = {0.0f, 0.0f};
        controls.zoom = 1.0f;
        controls.selection.reset();
    } else if (rest == "in") {
        // In and out are inverse steps: 1.0 goes to 1.25 and back to 1.0, or out to 0.8. At a
        // limit the step is cut short, so the way back then does not land on the earlier value.
        controls.zoom = std::min(controls.zoom * CAMERA_ZOOM_STEP, controls.max_zoom);
    } else if (rest == "out") {
        controls.zoom = std::max(controls.zoom / CAMERA_ZOOM_STEP, controls.min_zoom);
    } else {
        quillon::log::warn("quillon_demo::controls", "unknown camera action '{}'", rest);
    }
}

void vp3d_action(quillon_ecs::World& world, std::string_view rest) {
    if (rest != "reset") {
        quillon::log::warn("quillon_demo::mesh3d", "unknown vp3d action '{}'", rest);
        return;
    }
    // The demo resource may be absent, in which case the reset has nothing to do.
    if (auto* demo = world.get_resource_mut<mesh3d::Demo3d>()) {
        mesh3d::reset_orbit(*demo);
        demo->picked.reset();
    }
}

// Game state first, then the model. For a gallery tree row the handler has rewritten the tree by
// then; the toggled row keeps its number, since only rows below it move, so the write to its path
// agrees.
void on_toggle(quillon_ecs::World& world, const UiEvent::Toggled& toggle) {
    if (toggle.path == "saves.autosave") {
        // An interval of 0 stands for autosave being off.
        world.resource_mut<saves::Saves>().autosave_interval = toggle.value ? saves::AUTOSAVE_INTERVAL_ON : 0;
    }
    gallery::on_gallery_toggle(world, toggle.path, toggle.value);
    model_set(model_of(world), toggle.path, UiValue::boolean(toggle.value));
    // Sets the override to the user's choice, false included, so it differs from the empty state
    // GameUi starts with.
    if (toggle.path == "ui.reduce_motion") world.resource_mut<GameUi>().reduce_motion_override = toggle.value;
}

void on_number(quillon_ecs::World& world, const UiEvent::NumberSet& number) {
    if (number.path == "saves.keep") {
        // Saves gets the converted count, while the model below keeps the number as the event
        // carried it.
        world.resource_mut<saves::Saves>().autosaves_kept = saves::autosaves_kept_from(number.value);
    } else if (number.path == "audio.master") {
        audio::set_master_volume(world, number.value);
    }
    model_set(model_of(world), number.path, UiValue::number(number.value));
}

void on_text_choice(quillon_ecs::World& world, const std::string& path, const std::string& text) {
    // Called for tabs as well as text choices; paths the gallery does not know pass through it and
    // are only stored.
    gallery::on_gallery_text(world, path, text);
    model_set(model_of(world), path, UiValue::text(text));
}

void on_sort(quillon_ecs::World& world, const UiEvent::SortRequested& sort) {
    quillon::log::info(LOG_TARGET, "UI sort '{}' of {} from {} ({})", sort.column, sort.table, sort.window,
                       sort.ascending ? "asc" : "desc");
    gallery::on_gallery_sort(world, sort.table, sort.column, sort.ascending);
}

void on_item_moved(quillon_ecs::World& world, const UiEvent::ItemMoved& moved) {
    // Where size_t is narrower than the event's index, a large value is held at the maximum. A
    // plain cast would wrap it to some small position in the list.
    const std::size_t index = moved.to_index > std::numeric_limits<std::size_t>::max()
                                  ? std::numeric_limits<std::size_t>::max()
                                  : static_cast<std::size_t>(moved.to_index);
    quillon_ui::model::model_move_list_item(model_of(world), moved.path, moved.item, index);
}

}  // namespace

// The picked text is a slot name that may be followed by " - " and a description: "slot2 - Harbor"
// gives "slot2". Without the separator, find returns npos and substr keeps the whole text. A
// missing, empty or non-text value gives nothing.
std::optional<std::string> picked_slot(const quillon_ui::model::UiModel& model) {
    const UiValue* pick = quillon_ui::model::model_get(model, "saves.pick");
    const auto* text = pick != nullptr ? pick->as<UiValue::Text>() : nullptr;
    if (text == nullptr || text->text.empty()) return std::nullopt;
    const std::string_view whole = text->text;
    return std::string(whole.substr(0, whole.find(" - ")));
}

// The prefixes are tested in turn and the handler gets only the part after its prefix, so
// "camera:in" arrives as "in". An action with no known prefix goes to the scripts whole, together
// with its source window.
void dispatch_ui_action(quillon_ecs::World& world, std::string_view source, std::string_view action) {
    quillon::log::info(LOG_TARGET, "UI action '{}' from {}", action, source);
    if (const auto rest = after_prefix(action, "scene:")) {
        scene_action(world, *rest);
        // A scene picked from the menu closes the menu, while the same action from another window
        // leaves it as it is.
        close_menu_after(world, source);
    } else if (const auto rest = after_prefix(action, "menu:")) {
        menu_action(world, *rest);
    } else if (const auto rest = after_prefix(action, "audio:")) {
        audio_action(world, *rest);
    } else if (const auto rest = after_prefix(action, "save:")) {
        save_action(world, *rest);
    } else if (const auto rest = after_prefix(action, "gallery:")) {
        gallery::gallery_action(world, *rest);
    } else if (const auto rest = after_prefix(action, "camera:")) {
        camera_action(world, *rest);
    } else if (const auto rest = after_prefix(action, "vp3d:")) {
        vp3d_action(world, *rest);
    } else {
        quillon_script::host::run_ui_action(world, source, action);
    }
}

void apply_ui_event(quillon_ecs::World& world, const UiEvent& event) {
    // The branch is chosen at compile time for each event type. Submitted text, clicked links and
    // closed tabs are only logged; a submitted text changes no model value, since edits are stored
    // by TextEdited.
    std::visit(
        [&world]<typename K>(const K& e) {
            if constexpr (std::is_same_v<K, UiEvent::Action>) {
                dispatch_ui_action(world, e.window, e.action);
            } else if constexpr (std::is_same_v<K, UiEvent::LinkClicked>) {
                quillon::log::info(LOG_TARGET, "UI link '{}' clicked from {}", e.target, e.window);
            } else if constexpr (std::is_same_v<K, UiEvent::TextEdited>) {
                model_set(model_of(world), e.path, UiValue::text(e.text));
            } else if constexpr (std::is_same_v<K, UiEvent::TextSubmitted>) {
                quillon::log::info(LOG_TARGET, "UI text '{}' submitted from {}: {}", e.path, e.window, e.text);
            } else if constexpr (std::is_same_v<K, UiEvent::Toggled>) {
                on_toggle(world, e);
            } else if constexpr (std::is_same_v<K, UiEvent::NumberSet>) {
                on_number(world, e);
            } else if constexpr (std::is_same_v<K, UiEvent::PairSet>) {
                // The gallery updates its readout text and the pair itself is stored afterwards,
                // as for the other value events.
                gallery::on_gallery_pair(world, e.path, e.x, e.y);
                model_set(model_of(world), e.path, UiValue::pair(e.x, e.y));
            } else if constexpr (std::is_same_v<K, UiEvent::TabSelected>) {
                on_text_choice(world, e.path, e.tab);
            } else if constexpr (std::is_same_v<K, UiEvent::TextSet>) {
                on_text_choice(world, e.path, e.text);
            } else if constexpr (std::is_same_v<K, UiEvent::SortRequested>) {
                on_sort(world, e);
            } else if constexpr (std::is_same_v<K, UiEvent::IndexSelected> ||
                                 std::is_same_v<K, UiEvent::IndexActivated>) {
                // Selecting and activating a row store the same number; this function does not
                // tell them apart.
                model_set(model_of(world), e.path, UiValue::number(e.index));
            } else if constexpr (std::is_same_v<K, UiEvent::TabClosed>) {
                quillon::log::info(LOG_TARGET, "UI tab '{}' of {} closed from {}", e.tab, e.tabs, e.window);
            } else {
                // A new event kind without a branch stops the build here instead of being dropped
                // at run time.
                static_assert(std::is_same_v<K, UiEvent::ItemMoved>, "every event kind is handled");
                on_item_moved(world, e);
            }
        },
        event.data);
}

void apply_ui_events(quillon_ecs::World& world, UiFrameOutcome outcome) {
    auto& controls = world.resource_mut<controls::Controls>();
    // A string in the outcome means the UI frame failed. The UI is then marked disabled, and the
    // pointer flag and key claims are reset, so that the last good frame's claims do not keep
    // input from the game.
    if (const auto* failure = std::get_if<std::string>(&outcome)) {
        quillon::log::error(LOG_TARGET, "UI disabled: {}", *failure);
        world.resource_mut<GameUi>().disabled = true;
        controls.pointer_over_ui = false;
        quillon::drive::ui::claim_ui_keys(world.resource_mut<quillon_input::state::Input>(), {});
        return;
    }
    const auto& flags = std::get<UiFrameFlags>(outcome);
    // Set before the events are handled, so the handlers already see this frame's pointer state.
    controls.pointer_over_ui = flags.pointer_over_ui;
    // The arrows move the player on a stage until the UI holds the focus; a page has no
    // player, so they walk its focus from the first press.
    quillon::drive::ui::claim_ui_keys(world.resource_mut<quillon_input::state::Input>(),
                                      {.text_input = flags.text_input,
                                       .focus = flags.keyboard_focus,
                                       .navigation = scenes::is_page(scenes::current_scene(world)),
                                       .leave = flags.escape_closes});
    // The window state is optional here; without it only the cursor change is skipped.
    if (auto* window = world.get_resource_mut<quillon::runtime::WindowState>()) {
        window->pointer_cursor = flags.hand_cursor;
    }

    // The queue is moved out before the loop, because handlers get the whole world and may reach
    // GameUi. An event queued meanwhile lands in the new empty list and waits for the next call,
    // so it cannot disturb the iteration.
    const std::vector<UiEvent> events = std::exchange(world.resource_mut<GameUi>().events, {});
    for (const UiEvent& event : events) apply_ui_event(world, event);
}

}  // namespace quillon_demo::ui
