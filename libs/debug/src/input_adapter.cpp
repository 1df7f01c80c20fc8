#include "input_adapter.hpp"

#include <cfloat>

namespace quillon_debug::overlay {

using quillon_input::mapping::code;
using quillon_input::mapping::Key;
using quillon_input::mapping::MouseButton;

namespace {

/// The index ImGui's Escape is mapped to: above every key code, never set.
constexpr int UNUSED_KEY_INDEX = 511;

/// ImGui's button number, or -1 for buttons it does not know.
int button_index(MouseButton button) {
    switch (button.kind) {
        case MouseButton::Kind::Left: return 0;
        case MouseButton::Kind::Right: return 1;
        case MouseButton::Kind::Middle: return 2;
        case MouseButton::Kind::Back: return 3;
        case MouseButton::Kind::Forward: return 4;
        case MouseButton::Kind::Other: return -1;
    }
    return -1;
}

}  // namespace

void InputAdapter::configure(ImGuiIO& io) {
    const std::pair<ImGuiKey, Key> map[] = {
        {ImGuiKey_Tab, Key::Tab},
        {ImGuiKey_LeftArrow, Key::ArrowLeft},
        {ImGuiKey_RightArrow, Key::ArrowRight},
        {ImGuiKey_UpArrow, Key::ArrowUp},
        {ImGuiKey_DownArrow, Key::ArrowDown},
        {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown},
        {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},
        {ImGuiKey_Delete, Key::Delete},
        {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},
        {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_KeyPadEnter, Key::NumpadEnter},
        {ImGuiKey_A, Key::KeyA},
        {ImGuiKey_C, Key::KeyC},
        {ImGuiKey_V, Key::KeyV},
        {ImGuiKey_X, Key::KeyX},
        {ImGuiKey_Y, Key::KeyY},
        {ImGuiKey_Z, Key::KeyZ},
    };
    for (const auto& [imgui_key, key] : map) io.KeyMap[imgui_key] = code(key);
    io.KeyMap[ImGuiKey_Escape] = UNUSED_KEY_INDEX;
}

void InputAdapter::begin_frame(ImGuiIO& io, float pixels_per_point, gui::Frame& frame) {
    // What this frame has changed so far.
    std::bitset<quillon_input::mapping::KEY_COUNT> keys_changed;
    std::bitset<5> buttons_changed;
    bool pointer_moved = false;
    const auto take = [&](const OverlayEvent& event) {
        if (const auto* e = std::get_if<KeyInput>(&event)) {
            const std::size_t k = code(e->key);
            if (keys_down_.test(k) == e->pressed) return true;  // a repeat or a stale release
            if (keys_changed.test(k)) return false;
            keys_changed.set(k);
            keys_down_.set(k, e->pressed);
            if (e->pressed) frame.pressed.set(k);
            if (e->key != Key::Escape) io.KeysDown[k] = e->pressed;
            return true;
        }
        if (const auto* e = std::get_if<TextInput>(&event)) {
            if (keys_changed.any()) return false;
            io.AddInputCharacter(static_cast<unsigned int>(e->character));
            return true;
        }
        if (std::holds_alternative<PointerMoved>(event) || std::holds_alternative<PointerLeft>(event)) {
            if (buttons_changed.any()) return false;
            const auto* moved = std::get_if<PointerMoved>(&event);
            io.MousePos =
                moved ? ImVec2(moved->x / pixels_per_point, moved->y / pixels_per_point) : ImVec2(-FLT_MAX, -FLT_MAX);
            pointer_moved = true;
            return true;
        }
        if (const auto* e = std::get_if<ButtonInput>(&event)) {
            const int b = button_index(e->button);
            if (b < 0 || io.MouseDown[b] == e->pressed) return true;
            // ImGui finds the hovered window a frame after the pointer arrives.
            if (pointer_moved || buttons_changed.test(static_cast<std::size_t>(b))) return false;
            buttons_changed.set(static_cast<std::size_t>(b));
            io.MouseDown[b] = e->pressed;
            return true;
        }
        if (const auto* e = std::get_if<WheelInput>(&event)) {
            io.MouseWheel += e->y;
            io.MouseWheelH += e->x;
            return true;
        }
        const auto& focus = std::get<FocusInput>(event);
        io.AddFocusEvent(focus.focused);
        if (!focus.focused) {
            // ImGui lets go of every key on focus loss; so do we.
            keys_down_.reset();
            for (bool& down : io.KeysDown) down = false;
            for (bool& down : io.MouseDown) down = false;
        }
        return true;
    };
    while (!queue_.empty() && take(queue_.front())) queue_.pop_front();

    const auto down = [&](Key left, Key right) { return keys_down_.test(code(left)) || keys_down_.test(code(right)); };
    io.KeyCtrl = down(Key::ControlLeft, Key::ControlRight);
    io.KeyShift = down(Key::ShiftLeft, Key::ShiftRight);
    io.KeyAlt = down(Key::AltLeft, Key::AltRight);
    io.KeySuper = down(Key::SuperLeft, Key::SuperRight);
}

}  // namespace quillon_debug::overlay
