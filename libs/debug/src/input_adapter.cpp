/*
 * Turns a queue of window events into the input state that ImGui samples for one GUI frame. Events
 * wait until begin_frame offers them from the front to a local function that applies or refuses
 * each, and a refusal ends the frame's share with that event still in front. The held-key set
 * outlives the frame and drives both change detection and the modifier flags, while the records of
 * what changed start empty each time. The key map must be installed on the same ImGuiIO first,
 * since key states are stored by key code.
 */
#include "input_adapter.hpp"

#include <cfloat>

namespace quillon_debug::overlay {

namespace w = quillon_window;
using w::KeyCode;

namespace {

/// The index ImGui's Escape is mapped to: above every key code, never set.
constexpr int UNUSED_KEY_INDEX = 511;
// Key codes index io.KeysDown directly, so they must stay below the slot Escape is mapped to;
// otherwise a real key could act as ImGui's Escape.
static_assert(w::KEY_CODE_COUNT < UNUSED_KEY_INDEX);

constexpr std::size_t index_of(KeyCode code) { return static_cast<std::size_t>(code); }

/// ImGui's button number, or -1 for buttons it does not know.
int button_index(w::MouseButton button) {
    switch (button.kind) {
        case w::MouseButton::Kind::Left: return 0;
        case w::MouseButton::Kind::Right: return 1;
        case w::MouseButton::Kind::Middle: return 2;
        case w::MouseButton::Kind::Back: return 3;
        case w::MouseButton::Kind::Forward: return 4;
        case w::MouseButton::Kind::Other: return -1;
    }
    // Reached only by a kind outside the enumerators; it counts as an unknown button.
    return -1;
}

}  // namespace

void InputAdapter::configure(ImGuiIO& io) {
    const std::pair<ImGuiKey, KeyCode> map[] = {
        {ImGuiKey_Tab, KeyCode::Tab},
        {ImGuiKey_LeftArrow, KeyCode::ArrowLeft},
        {ImGuiKey_RightArrow, KeyCode::ArrowRight},
        {ImGuiKey_UpArrow, KeyCode::ArrowUp},
        {ImGuiKey_DownArrow, KeyCode::ArrowDown},
        {ImGuiKey_PageUp, KeyCode::PageUp},
        {ImGuiKey_PageDown, KeyCode::PageDown},
        {ImGuiKey_Home, KeyCode::Home},
        {ImGuiKey_End, KeyCode::End},
        {ImGuiKey_Insert, KeyCode::Insert},
        {ImGuiKey_Delete, KeyCode::Delete},
        {ImGuiKey_Backspace, KeyCode::Backspace},
        {ImGuiKey_Space, KeyCode::Space},
        {ImGuiKey_Enter, KeyCode::Enter},
        {ImGuiKey_KeyPadEnter, KeyCode::NumpadEnter},
        {ImGuiKey_A, KeyCode::KeyA},
        {ImGuiKey_C, KeyCode::KeyC},
        {ImGuiKey_V, KeyCode::KeyV},
        {ImGuiKey_X, KeyCode::KeyX},
        {ImGuiKey_Y, KeyCode::KeyY},
        {ImGuiKey_Z, KeyCode::KeyZ},
    };
    // KeyMap holds indices into KeysDown, so it must use the same index_of numbering that
    // begin_frame writes with.
    for (const auto& [imgui_key, code] : map) io.KeyMap[imgui_key] = static_cast<int>(index_of(code));
    io.KeyMap[ImGuiKey_Escape] = UNUSED_KEY_INDEX;
}

// An event type added here also needs a branch in begin_frame, or it is taken from the queue
// without effect.
bool InputAdapter::takes(const w::WindowEvent& event) {
    return std::holds_alternative<w::KeyboardInput>(event) || std::holds_alternative<w::ImeCommit>(event) ||
           std::holds_alternative<w::CursorMoved>(event) || std::holds_alternative<w::CursorLeft>(event) ||
           std::holds_alternative<w::MouseInput>(event) || std::holds_alternative<w::MouseWheel>(event) ||
           std::holds_alternative<w::Focused>(event);
}

void InputAdapter::begin_frame(ImGuiIO& io, float pixels_per_point, gui::Frame& frame) {
    // What this frame has changed so far.
    std::bitset<w::KEY_CODE_COUNT> keys_changed;
    // One bit for each button number from 0 to 4; a higher number from button_index would make
    // test throw.
    std::bitset<5> buttons_changed;
    bool pointer_moved = false;
    bool command_key_pressed = false;  // a key that typed nothing (Enter, Tab, an arrow)
    // Returns false to leave the event for the next frame. It must refuse before it changes any
    // state, because the same event is offered again.
    const auto take = [&](const w::WindowEvent& event) {
        if (const auto* e = std::get_if<w::KeyboardInput>(&event)) {
            const std::optional<KeyCode> code = e->physical_key.code;
            const std::size_t k = code ? index_of(*code) : 0;
            // A repeated press of a held key is no change but may still type its text. Without a
            // key code, k is a mere placeholder that is never used.
            const bool changes = code && keys_down_.test(k) != e->pressed;
            const bool types = e->pressed && !e->text.empty() && !e->synthetic;
            // Text typed after Enter or Tab must not reach the field before them.
            if (types && command_key_pressed) return false;
            // With A pressed and released in one batch, the release waits, so ImGui sees A down
            // for one frame.
            if (changes && keys_changed.test(k)) return false;
            if (types) io.AddInputCharactersUTF8(e->text.c_str());
            if (changes) {
                keys_changed.set(k);
                keys_down_.set(k, e->pressed);
                // Modifiers that carry no text count too: Shift followed by a typed letter in one
                // batch moves the letter to the next frame.
                command_key_pressed = command_key_pressed || (e->pressed && e->text.empty());
                if (e->pressed && !e->synthetic) frame.pressed.set(k);
                if (*code != KeyCode::Escape) io.KeysDown[k] = e->pressed;
            }
            return true;
        }
        if (const auto* e = std::get_if<w::ImeCommit>(&event)) {
            if (command_key_pressed) return false;
            io.AddInputCharactersUTF8(e->text.c_str());
            return true;
        }
        if (std::holds_alternative<w::CursorMoved>(event) || std::holds_alternative<w::CursorLeft>(event)) {
            // The pointer stays where the button changed, so the click lands on the right spot.
            if (buttons_changed.any()) return false;
            const auto* moved = std::get_if<w::CursorMoved>(&event);
            // At 1.5 pixels per point, pixel 300 becomes point 200. ImGui reads -FLT_MAX as no
            // pointer at all.
            io.MousePos = moved ? ImVec2(static_cast<float>(moved->x) / pixels_per_point,
                                         static_cast<float>(moved->y) / pixels_per_point)
                                : ImVec2(-FLT_MAX, -FLT_MAX);
            pointer_moved = true;
            return true;
        }
        if (const auto* e = std::get_if<w::MouseInput>(&event)) {
            const int b = button_index(e->button);
            if (b < 0 || io.MouseDown[b] == e->pressed) return true;
            // ImGui finds the hovered window a frame after the pointer arrives.
            if (pointer_moved || buttons_changed.test(static_cast<std::size_t>(b))) return false;
            buttons_changed.set(static_cast<std::size_t>(b));
            io.MouseDown[b] = e->pressed;
            return true;
        }
        if (const auto* e = std::get_if<w::MouseWheel>(&event)) {
            // Both have y > 0 away from the user and x > 0 to the left.
            io.MouseWheel += e->y;
            io.MouseWheelH += e->x;
            return true;
        }
        if (const auto* e = std::get_if<w::Focused>(&event)) {
            io.AddFocusEvent(e->focused);
            if (!e->focused) {
                // ImGui lets go of every key on focus loss; so do we.
                keys_down_.reset();
                for (bool& down : io.KeysDown) down = false;
                for (bool& down : io.MouseDown) down = false;
            }
        }
        return true;
    };
    while (!queue_.empty() && take(queue_.front())) queue_.pop_front();

    const auto down = [&](KeyCode left, KeyCode right) {
        return keys_down_.test(index_of(left)) || keys_down_.test(index_of(right));
    };
    // Read after the queue has been drained, so the modifiers match the events just applied.
    // Releasing one Ctrl while the other is held keeps KeyCtrl true.
    io.KeyCtrl = down(KeyCode::ControlLeft, KeyCode::ControlRight);
    io.KeyShift = down(KeyCode::ShiftLeft, KeyCode::ShiftRight);
    io.KeyAlt = down(KeyCode::AltLeft, KeyCode::AltRight);
    io.KeySuper = down(KeyCode::SuperLeft, KeyCode::SuperRight);
}

}  // namespace quillon_debug::overlay
