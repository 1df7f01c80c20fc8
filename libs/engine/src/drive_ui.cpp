/*
 * Runs the UI for one frame: gathers input, time and viewport into a `UiInputFrame`, runs the UI
 * system with it over the render scene's sprite lists, and applies the resulting events to the
 * model. What the UI reports about focus and typing goes back to the input resource as key claims,
 * which the next gather reads to decide what reaches navigation. Key state kept between frames
 * tells a new press from a held key. When a `UiHome` is present, `drive_ui` does nothing and the
 * UI system is looked up through the home's functions, which also serve the agent access.
 */
#include "quillon/drive/ui.hpp"

#include "quillon/window_state.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/utf8.hpp>
#include <quillon_core/time.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system.hpp>
#include <quillon_ui/system/localizer.hpp>
#include <quillon_ui/system/text_measure.hpp>

#include <algorithm>
#include <variant>

namespace quillon::drive::ui {

namespace {

constexpr std::string_view TARGET = "quillon::drive::ui";

using quillon_input::mapping::GamepadButton;
using quillon_input::mapping::Key;
namespace ui = quillon_ui::system;

// Inserts a default `R` only when there is none, so state kept from earlier frames survives.
template <typename R>
R& ensure(quillon_ecs::World& world) {
    if (!world.contains_resource<R>()) world.insert_resource(R{});
    return world.resource_mut<R>();
}

/// The viewport: a virtual resolution in mode 1 (or any mode but 0 and 2), else the window.
void read_viewport(const quillon_ecs::World& world, UiInputFrame& frame) {
    const auto* virtual_resolution = world.get_resource<quillon_render::camera::VirtualResolution>();
    // Modes 0 and 2 fall through to the window. With neither source the frame keeps its default
    // size.
    if (virtual_resolution != nullptr && virtual_resolution->mode != 0 && virtual_resolution->mode != 2) {
        frame.width = static_cast<float>(virtual_resolution->width);
        frame.height = static_cast<float>(virtual_resolution->height);
        // At least 1, because `frame_args` divides the camera zoom by this value.
        frame.pixel_scale = static_cast<float>(std::max<std::uint32_t>(virtual_resolution->scale, 1));
        // The window's scale factor plays no part in a virtual resolution.
        frame.scale_factor = 1.0f;
    } else if (const auto* window = world.get_resource<runtime::WindowState>()) {
        // `pixel_scale` is not set in this branch, and `frame_args` leaves the camera zoom
        // undivided when it is empty.
        frame.width = static_cast<float>(window->width);
        frame.height = static_cast<float>(window->height);
        frame.scale_factor = static_cast<float>(window->scale_factor);
    }
}

/// One key or gamepad button of `HeldNavKeys` and what its press gives the UI.
struct NavSource {
    // Holds either a key or a button. `read_input` relies on this: when it finds no key, it reads
    // the button without a test.
    std::variant<Key, GamepadButton> source;
    /// An edit key. Backspace, Delete, Enter and Tab may also come as typed control
    /// characters: a press adds its edit key only when the frame's text did not.
    std::optional<UiKey> edit;
    /// A navigation command, given only while the UI claims it or the game does not bind it.
    std::optional<UiNav> nav;
    /// An edit key given as `nav` is: the Escape that closes and leaves.
    std::optional<UiKey> leave;
};

// Row i belongs to slot i of `HeldNavKeys`, whose size fixes the length of this table. More rows
// than slots do not compile, while fewer would leave default rows at the end, so change both
// together. Home, End, Backspace and Delete have only an edit key, and thus no claim ever starts
// from their rows.
constexpr std::array<NavSource, std::tuple_size_v<HeldNavKeys>> NAV_SOURCES = {{
    {Key::ArrowLeft, UiKey::Left, UiNav::Left, std::nullopt},
    {Key::ArrowRight, UiKey::Right, UiNav::Right, std::nullopt},
    {Key::ArrowUp, std::nullopt, UiNav::Up, std::nullopt},
    {Key::ArrowDown, std::nullopt, UiNav::Down, std::nullopt},
    {Key::Home, UiKey::Home, std::nullopt, std::nullopt},
    {Key::End, UiKey::End, std::nullopt, std::nullopt},
    {Key::Enter, UiKey::Enter, UiNav::Activate, std::nullopt},
    {Key::NumpadEnter, UiKey::Enter, UiNav::Activate, std::nullopt},
    {Key::Space, std::nullopt, UiNav::Activate, std::nullopt},
    {Key::Backspace, UiKey::Backspace, std::nullopt, std::nullopt},
    {Key::Delete, UiKey::Delete, std::nullopt, std::nullopt},
    {Key::Tab, UiKey::Tab, UiNav::Next, std::nullopt},
    {Key::Escape, std::nullopt, std::nullopt, UiKey::Escape},
    {GamepadButton::DPadLeft, std::nullopt, UiNav::Left, std::nullopt},
    {GamepadButton::DPadRight, std::nullopt, UiNav::Right, std::nullopt},
    {GamepadButton::DPadUp, std::nullopt, UiNav::Up, std::nullopt},
    {GamepadButton::DPadDown, std::nullopt, UiNav::Down, std::nullopt},
    {GamepadButton::South, std::nullopt, UiNav::Activate, std::nullopt},
    {GamepadButton::East, std::nullopt, std::nullopt, UiKey::Escape},
}};

// True while at least one pad holds the button, so several pads act as one source.
bool pad_button_held(const quillon_input::state::InputState& state, GamepadButton button) {
    return std::any_of(state.gamepads.begin(), state.gamepads.end(),
                       [&](const auto& pad) { return pad.second.buttons.contains(button); });
}

// Looks at presses instead of held buttons. This lets a press on a second pad count while the
// first pad still holds the same button.
bool pad_button_pressed(const quillon_input::state::InputState& state, GamepadButton button) {
    return std::any_of(state.gamepads.begin(), state.gamepads.end(),
                       [&](const auto& pad) { return pad.second.pressed.contains(button); });
}

/// The touch table, with a touch that began and ended since the last frame given twice:
/// began where it began, then ended.
void read_touches(const quillon_input::state::InputState& state, UiInputFrame& frame) {
    using quillon_input::state::TouchPointPhase;
    for (const auto& [touch_id, touch] : state.touch_points) {
        const auto id = touch_id;  // clang 14 lets no lambda capture a structured binding
        // Example: a finger lands at (10, 20) and lifts at (12, 21) within one frame. The table
        // has only the ended touch, so `touches_began` supplies a first entry at (10, 20), and the
        // push below adds the end at (12, 21) under the same id.
        if (touch.phase == TouchPointPhase::Ended) {
            // A structured binding is captured through a copy: clang before 16 cannot capture one.
            const auto began = std::find_if(state.touches_began.begin(), state.touches_began.end(),
                                            [id = id](const auto& entry) { return entry.first == id; });
            if (began != state.touches_began.end()) {
                frame.touches.push_back({.id = id,
                                         .x = began->second.x,
                                         .y = began->second.y,
                                         .state = static_cast<std::uint8_t>(TouchPointPhase::Began)});
            }
        }
        frame.touches.push_back(
            {.id = id, .x = touch.x, .y = touch.y, .state = static_cast<std::uint8_t>(touch.phase)});
    }
}

// These are the keys `decode_typed_text` makes out of control characters. Keep the two in
// agreement: a key decoded there but absent here would be added twice for one press.
bool typed_as_text(UiKey key) {
    return key == UiKey::Backspace || key == UiKey::Delete || key == UiKey::Enter || key == UiKey::Escape ||
           key == UiKey::Tab;
}

// The order of the steps matters. Shift is settled before the loop, which needs it for Tab, and
// the typed text is decoded before the loop, which checks its keys against the decoded ones.
// `held_keys` is read and then overwritten, so it must be the same table from frame to frame.
void read_input(const quillon_input::state::Input& input, HeldNavKeys& held_keys, UiInputFrame& frame) {
    const quillon_input::state::InputState& state = input.frame;
    read_touches(state, frame);
    const auto left = quillon_input::mapping::MouseButton::left();
    frame.pointer_down = state.mouse_buttons_held.contains(left);
    frame.pointer_went_down = state.mouse_buttons_pressed.contains(left);
    frame.pointer_went_up = state.mouse_buttons_released.contains(left);
    frame.wheel = state.wheel_delta.y;
    if (state.pointer) frame.pointer = std::array<float, 2>{state.pointer->x, state.pointer->y};
    // Shift counts when held, or pressed since the last frame (a Shift+Tab shorter than a frame).
    frame.shift = false;
    for (const Key shift : {Key::ShiftLeft, Key::ShiftRight}) {
        frame.shift = frame.shift || state.keys_held.contains(shift) || state.keys_pressed.contains(shift);
    }
    decode_typed_text(state.text, frame);
    // Marks where the keys decoded from text end. Keys pushed later lie behind it, so they do not
    // suppress each other.
    const std::size_t typed_keys = frame.keys.size();
    // The iterators are taken anew on each call, because the loop below pushes into `frame.keys`
    // and may reallocate it.
    const auto typed = [&](UiKey key) {
        return std::find(frame.keys.begin(), frame.keys.begin() + static_cast<std::ptrdiff_t>(typed_keys), key) !=
               frame.keys.begin() + static_cast<std::ptrdiff_t>(typed_keys);
    };

    for (std::size_t i = 0; i < NAV_SOURCES.size(); ++i) {
        const NavSource& entry = NAV_SOURCES[i];
        const auto* key = std::get_if<Key>(&entry.source);
        const auto* button = std::get_if<GamepadButton>(&entry.source);
        const bool held = key ? state.keys_held.contains(*key) : pad_button_held(state, *button);
        // A press since the last frame counts also when it was let go before this one.
        const bool went_down = key ? state.keys_pressed.contains(*key) : pad_button_pressed(state, *button);
        // A key held over three frames counts in the first, when its slot is still false, and not
        // in the next two. There is no repeat from holding, but a new entry in the pressed set
        // counts even if the slot is true.
        if ((held && !held_keys[i]) || went_down) {
            // Edit keys do not depend on the game's bindings. If the game binds ArrowLeft and the
            // UI has not claimed it, a press still adds the edit key Left but gives no navigation.
            if (entry.edit && !(typed_as_text(*entry.edit) && typed(*entry.edit))) frame.keys.push_back(*entry.edit);
            // A key the game binds reaches the UI's navigation only while the UI claims it.
            const bool to_ui =
                key ? state.keyboard_captured || state.ui_keys.contains(*key) || !input.bound_keys().contains(*key)
                    : state.ui_buttons.contains(*button) || !input.bound_buttons().contains(*button);
            if (to_ui && entry.nav) {
                // Shift+Tab goes back.
                frame.nav.push_back(*entry.nav == UiNav::Next && frame.shift ? UiNav::Previous : *entry.nav);
            }
            if (to_ui && entry.leave && !typed(*entry.leave)) frame.keys.push_back(*entry.leave);
        }
        // Stored whether or not the press reached the UI, so a key already held when the UI claims
        // it is not taken for a new press.
        held_keys[i] = held;
    }
}

ui::UiFrameArgs frame_args(const UiInputFrame& frame, const quillon_ui::model::UiModel& model,
                           ui::UiLocalizer& localizer, ui::TextShaper& shaper, quillon_render::RenderScene& scene) {
    ui::input::UiKeyboardInput keyboard{.typed = frame.text, .shift = frame.shift};
    // Keys and navigation commands are converted by their numeric value, so `UiKey` and `EditKey`,
    // and likewise `UiNav` and `NavCommand`, must number their entries alike.
    for (UiKey key : frame.keys) keyboard.edit_keys.push_back(static_cast<ui::input::EditKey>(key));
    for (UiNav nav : frame.nav) keyboard.commands.push_back(static_cast<ui::input::NavCommand>(nav));
    std::vector<ui::input::UiTouchPoint> touches;
    for (const UiTouch& touch : frame.touches) {
        touches.push_back({.id = touch.id, .x = touch.x, .y = touch.y, .phase = touch.state});
    }
    const quillon_render::batch::Camera2d& camera = scene.camera;
    // Brings the zoom from output pixels to virtual ones: a camera zoom of 6 at a pixel scale of 3
    // gives the UI a zoom of 2.
    const float zoom = frame.pixel_scale ? camera.zoom / *frame.pixel_scale : camera.zoom;
    // Without a pointer the position is given as (0, 0) with `present` at 0, so the position means
    // something only together with that flag.
    return ui::UiFrameArgs{
        .input = std::move(keyboard),
        .touches = std::move(touches),
        .model = model,
        .localizer = localizer,
        .text = shaper,
        .textures = scene.assets.atlas,
        .ui_list = scene.ui.sprites,
        .ui_below_list = scene.ui_below.sprites,
        .screen = {frame.width, frame.height},
        .view = {camera.position[0], camera.position[1], zoom, camera.rotation},
        .pointer = {.present = frame.pointer ? 1u : 0u,
                    .x = frame.pointer ? (*frame.pointer)[0] : 0.0f,
                    .y = frame.pointer ? (*frame.pointer)[1] : 0.0f,
                    .wheel = frame.wheel,
                    .button = frame.pointer_down ? 1u : 0u,
                    .went_down = frame.pointer_went_down,
                    .went_up = frame.pointer_went_up},
        .ui_scale = frame.scale_factor,
        .dt = frame.delta,
    };
}

std::optional<bool> optional_flag(const std::optional<bool>& flag) { return flag; }

// Copies a node and its whole subtree. `text` and `value` are reset first, so a target that was
// filled before keeps nothing old.
void convert(const ui::SemanticsNode& from, agent::UiSemanticNode& to) {
    to.id = from.key;
    to.label = from.label;
    to.text.reset();
    if (from.text_entry) {
        // A text field's own text is what was typed; its name is its placeholder.
        to.text = from.text;
    } else if (!to.label) {
        // Elsewhere a node without a label is named by its own text: a text's words, an
        // option's or list item's text, a field's shown value, a progress bar's caption.
        to.label = from.text;
    }
    to.value.reset();
    if (from.value) to.value = agent::UiNodeValue{.current = from.value->current};
    to.role = from.role;
    to.disabled = from.disabled;
    to.modal = from.modal;
    // A text field the user cannot edit is disabled; an editable one is not read-only.
    to.readonly = from.text_entry && from.disabled;
    to.actionable = from.actionable;
    to.checked = optional_flag(from.checked);
    to.selected = optional_flag(from.selected);
    to.expanded = optional_flag(from.expanded);
    to.scrolled_out = from.scrolled_out;
    // Sized before the recursion, so each child is filled in place.
    to.children.resize(from.children.size());
    for (std::size_t i = 0; i < from.children.size(); ++i) convert(from.children[i], to.children[i]);
}

}  // namespace

// Splits typed input into edit keys and printable text. For example, "a", a tab and "b" give the
// key Tab and the text "ab"; the place of the tab within the text is not kept. Both outputs are
// appended to what the frame already holds.
void decode_typed_text(std::string_view typed, UiInputFrame& frame) {
    std::size_t at = 0;
    while (at < typed.size()) {
        const std::size_t start = at;
        // Moves `at` past one character, so the bytes from `start` to `at` are that character.
        const char32_t c = quillon::next_utf8(typed, &at);
        switch (c) {
            case U'\b': frame.keys.push_back(UiKey::Backspace); continue;
            case U'\t': frame.keys.push_back(UiKey::Tab); continue;
            case U'\n':
            case U'\r': frame.keys.push_back(UiKey::Enter); continue;
            case U'\x1b': frame.keys.push_back(UiKey::Escape); continue;
            case U'\x7f': frame.keys.push_back(UiKey::Delete); continue;
            default: break;
        }
        // Drops the control characters that have no edit key: those below the space and the range
        // from U+007F to U+009F.
        if (c < U' ' || (c >= U'\x7f' && c <= U'\x9f')) continue;
        // Appends the original bytes, which avoids encoding the character again.
        frame.text.append(typed.substr(start, at - start));
    }
}

// Replaces the UI's claims in the frame state and the fixed-step state alike, so both hide the
// same keys from the game. `read_input` uses the claims in the other direction, to let a key that
// the game binds through to navigation.
void claim_ui_keys(quillon_input::state::Input& input, UiKeyClaim claim) {
    quillon_input::mapping::KeySet keys;
    quillon_input::mapping::GamepadButtonSet buttons;
    for (const NavSource& entry : NAV_SOURCES) {
        // The arrows and the D-pad; Tab moves the focus only once a node holds it.
        const bool moves = entry.nav && *entry.nav != UiNav::Activate && *entry.nav != UiNav::Next;
        // A row is claimed if one of three cases holds. Focus takes each row with a navigation
        // command or a leave key, `navigation` takes just the arrows and the D-pad, and `leave`
        // takes just Escape and the East button.
        if (!(claim.focus && (entry.nav || entry.leave)) && !(claim.navigation && moves) &&
            !(claim.leave && entry.leave)) {
            continue;
        }
        if (const auto* key = std::get_if<Key>(&entry.source)) keys.insert(*key);
        if (const auto* button = std::get_if<GamepadButton>(&entry.source)) buttons.insert(*button);
    }
    // What the UI took stays taken until it is let go: the Escape or Enter that ended the
    // focus or the typing does not reach the game's bindings as a fresh press after.
    for (const quillon_input::state::InputState* state : {&input.frame, &input.fixed}) {
        // Example: Enter ends the typing and is still down. The old capture flag is true, so Enter
        // joins `keys` although the new claim has no text input. On the next call it is found in
        // `ui_keys` and kept again, until it is no longer held.
        for (const Key key : state->keys_held) {
            if (state->keyboard_captured || state->ui_keys.contains(key)) keys.insert(key);
        }
        for (const auto& [pad, gamepad] : state->gamepads) {
            for (const GamepadButton button : gamepad.buttons) {
                if (state->ui_buttons.contains(button)) buttons.insert(button);
            }
        }
    }
    // A second pass, because the first must read the old claims of both states before either is
    // overwritten. In a single pass the frame state would miss keys found only in the fixed one.
    for (quillon_input::state::InputState* state : {&input.frame, &input.fixed}) {
        state->keyboard_captured = claim.text_input;
        state->ui_keys = keys;
        state->ui_buttons = buttons;
    }
}

// A `UiHome` with a `find` function has the last word: when it returns null, the world's own
// resource is not tried.
const ui::UiSystem* find_ui_system(const quillon_ecs::World& world) {
    if (const auto* home = world.get_resource<UiHome>(); home != nullptr && home->find != nullptr) {
        return home->find(world);
    }
    return world.get_resource<ui::UiSystem>();
}

// The same lookup for changes, which tests `find_mut` and not `find`.
ui::UiSystem* find_ui_system_mut(quillon_ecs::World& world) {
    if (const auto* home = world.get_resource<UiHome>(); home != nullptr && home->find_mut != nullptr) {
        return home->find_mut(world);
    }
    return world.get_resource_mut<ui::UiSystem>();
}

// Call it once per UI frame, since it advances `held`. Without an input resource the frame has no
// input and `held` stays as it was.
UiInputFrame gather_ui_input(const quillon_ecs::World& world, HeldNavKeys& held) {
    UiInputFrame frame;
    read_viewport(world, frame);
    if (const auto* input = world.get_resource<quillon_input::state::Input>()) read_input(*input, held, frame);
    if (const auto* time = world.get_resource<quillon_core::time::FrameTime>()) {
        // Whole seconds and the remainder are added as floats: 0 s and 16,000,000 ns give 0.016.
        frame.delta = static_cast<float>(time->delta.secs()) + static_cast<float>(time->delta.subsec_nanos()) / 1e9f;
    }
    return frame;
}

float frame_ui_scale(const quillon_ecs::World& world) {
    return quillon_ui::scale::ui_scale_for_frame(world.get_resource<quillon_ui::scale::UiScale>());
}

// Borrows the translations and the text system from the world for the length of the call and puts
// them back whether the frame succeeded or failed. The UI system and the scene come from the
// caller, so this also works when they are not resources of `world`.
quillon::Expected<ui::UiFrameOutput, std::string> run_ui_frame_in(quillon_ecs::World& world, ui::UiSystem& system,
                                                                  const quillon_ui::model::UiModel& model,
                                                                  quillon_render::RenderScene& scene,
                                                                  const UiInputFrame& frame) {
    std::optional<quillon_localization::Localization> translations =
        world.remove_resource<quillon_localization::Localization>();
    std::optional<quillon_render::text::TextSystem> text = world.remove_resource<quillon_render::text::TextSystem>();
    // A text system made here is inserted below like a borrowed one, so later frames find it.
    if (!text) text.emplace();
    text->begin_frame(scene.assets.atlas);

    // Both localizers are declared at this level because `localizer` refers to one of them until
    // the frame has run.
    std::optional<ui::TranslationLocalizer> translated;
    ui::FallbackLocalizer fallback;
    if (translations) translated.emplace(*translations);
    // The cast gives both branches the type of the common base, so the result is a reference and
    // not a temporary.
    ui::UiLocalizer& localizer = translated ? static_cast<ui::UiLocalizer&>(*translated) : fallback;
    ui::RenderTextShaper shaper(*text, scene.assets.atlas);
    ui::UiFrameArgs args = frame_args(frame, model, localizer, shaper, scene);
    auto output = ui::run_ui_frame(system, args);

    // Moved back only after the run, because the shaper works on `*text` until then.
    world.insert_resource(std::move(*text));
    if (translations) world.insert_resource(std::move(*translations));
    return output;
}

// Needs both `UiSystem` and `RenderScene` in the world, since the optionals are used without a
// test; `drive_ui` checks for them first. Taking them out lets them be passed on separately from
// the world that is still being changed.
quillon::Expected<ui::UiFrameOutput, std::string> run_scoped_ui_frame(quillon_ecs::World& world, UiInputFrame& frame) {
    std::optional<ui::UiSystem> system = world.remove_resource<ui::UiSystem>();
    std::optional<quillon_render::RenderScene> scene = world.remove_resource<quillon_render::RenderScene>();
    // Both lists are emptied so that sprites from the last frame are not drawn again.
    scene->ui.sprites.clear();
    scene->ui_below.sprites.clear();
    const quillon_ui::model::UiModel& model = ensure<quillon_ui::model::UiModel>(world);
    auto output = run_ui_frame_in(world, *system, model, *scene, frame);
    // Put back before the result is looked at. If an error skipped this, `drive_ui` would find
    // neither resource when it handles the failure or runs again.
    world.insert_resource(std::move(*scene));
    world.insert_resource(std::move(*system));
    return output;
}

// One run of the UI for a world that holds its own `UiSystem`. The scale and motion settings go in
// first, then input is gathered and the frame is run, and last the results are published to the
// model, `UiEvents`, the input claims and the window cursor.
void drive_ui(quillon_ecs::World& world) {
    if (world.contains_resource<UiHome>()) return;
    if (!world.contains_resource<ui::UiSystem>() || !world.contains_resource<quillon_render::RenderScene>()) return;
    ensure<UiDriver>(world);
    ensure<quillon_ui::model::UiModel>(world);
    ensure<UiEvents>(world);
    // Set after a failed frame, so that an error is logged once and not on each run.
    if (world.resource<UiDriver>().disabled) return;
    world.resource_mut<UiEvents>().events.clear();

    {
        const float scale = frame_ui_scale(world);
        ui::UiSystem& system = world.resource_mut<ui::UiSystem>();
        system.base_scale = scale;
        // With no preference set, animations stay on.
        system.animations_off = world.resource<UiDriver>().reduce_motion.value_or(false);
    }
    ensure<quillon_render::text::TextSystem>(world);
    // `UiDriver` serves as the held-key table here, which keeps it alive between frames.
    UiInputFrame frame = gather_ui_input(world, world.resource_mut<UiDriver>());

    auto output = run_scoped_ui_frame(world, frame);
    if (!output) {
        quillon::log::error(TARGET, "UI disabled: {}", output.error());
        world.resource_mut<UiDriver>().disabled = true;
        UiEvents& events = world.resource_mut<UiEvents>();
        events.events.clear();
        events.keyboard_captured = false;
        events.keyboard_focus = false;
        events.escape_closes = false;
        events.ui_active = false;
        // With `disabled` set, later runs return before they reach a claim, so the keyboard
        // capture must be given up here.
        if (auto* input = world.get_resource_mut<quillon_input::state::Input>()) claim_ui_keys(*input, {});
        return;
    }

    quillon_ui::model::UiModel& model = world.resource_mut<quillon_ui::model::UiModel>();
    // Must come before the move below, which takes the events out of `output`.
    for (const ui::UiEvent& event : output->events) ui::apply_ui_event(model, event);
    UiEvents& events = world.resource_mut<UiEvents>();
    events.events = std::move(output->events);
    events.keyboard_captured = output->text_input;
    events.keyboard_focus = output->keyboard_focus;
    events.escape_closes = output->escape_closes;
    events.ui_active = output->pointer_over_ui;
    events.hand_cursor = output->hand_cursor;
    if (auto* input = world.get_resource_mut<quillon_input::state::Input>()) {
        // `navigation` is not claimed here, so the arrows and the D-pad are claimed only while a
        // node has the focus or while still held from an earlier claim.
        claim_ui_keys(
            *input,
            {.text_input = events.keyboard_captured, .focus = events.keyboard_focus, .leave = events.escape_closes});
    }
    if (auto* window = world.get_resource_mut<runtime::WindowState>()) window->pointer_cursor = events.hand_cursor;
    // A missing binding is only a warning and does not disable the UI.
    for (const std::string& path : ui::take_missing_bindings(world.resource_mut<ui::UiSystem>())) {
        quillon::log::warn(TARGET, "UI binding '{}' is missing from the model", path);
    }
}

agent::UiSemantics agent_semantics(const ui::SemanticsTree& tree) {
    agent::UiSemantics out;
    out.roots.resize(tree.roots.size());
    for (std::size_t i = 0; i < tree.roots.size(); ++i) convert(tree.roots[i], out.roots[i]);
    out.focused = tree.focused;
    return out;
}

// Builds the two functions through which an agent reads and operates the UI. Both look the system
// up on each call, so the access can be made before a UI system exists.
agent::UiAccess make_ui_access(BeforeFirstFrame before) {
    return agent::UiAccess{
        .semantics = [before](const quillon_ecs::World& world) -> std::optional<agent::UiSemantics> {
            const ui::UiSystem* system = find_ui_system(world);
            if (system == nullptr) return std::nullopt;
            // The system exists but has no tree yet. `before` decides whether the caller sees an
            // empty UI or none at all.
            if (!system->semantics_tree) {
                if (before == BeforeFirstFrame::EmptyTree) return agent::UiSemantics{};
                return std::nullopt;
            }
            return agent_semantics(*system->semantics_tree);
        },
        .request =
            [](quillon_ecs::World& world, const agent::UiRequest& request) {
                ui::UiSystem* system = find_ui_system_mut(world);
                // Without a UI system the request is dropped.
                if (system == nullptr) return;
                // Requests are only queued on the system here and change nothing at once.
                std::visit(
                    [&](const auto& r) {
                        using R = std::decay_t<decltype(r)>;
                        if constexpr (std::is_same_v<R, agent::UiRequest::Focus>) {
                            system->ui_requests.push_back({ui::UiRequest::Focus{r.id}});
                        } else if constexpr (std::is_same_v<R, agent::UiRequest::Activate>) {
                            system->ui_requests.push_back({ui::UiRequest::Activate{r.id}});
                        } else {
                            // Takes whatever is neither Focus nor Activate, so a new kind of
                            // request needs its own branch above or it will act as a dismissal.
                            system->ui_requests.push_back({ui::UiRequest::Dismiss{}});
                        }
                    },
                    request.value);
            },
    };
}

}  // namespace quillon::drive::ui
