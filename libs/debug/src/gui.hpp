#pragma once
// The toolkit layer the overlay's windows are written in: Dear ImGui with our fonts,
// the frame's key presses, and thin widgets that also report where they were laid out
// (an optional probe, which the overlay's tests use to aim clicks). Private to the
// library: ImGui headers stay out of the public ones.

#include <quillon_window/keys.hpp>

#include <imgui.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillon_debug::gui {

/// The text styles of the overlay.
enum class Font : std::uint8_t { Regular, Small, Strong, Italic, Heading, Mono };
inline constexpr std::size_t FONT_COUNT = 6;

/// A widget's rectangle in points.
struct ItemRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float center_x() const { return (x0 + x1) * 0.5f; }
    float center_y() const { return (y0 + y1) * 0.5f; }
};

/// Called with each interactive widget's label (its id text) and rectangle.
using ItemProbe = std::function<void(std::string_view label, ItemRect rect)>;

/// What the window bodies see of one GUI frame besides ImGui itself.
struct Frame {
    std::array<ImFont*, FONT_COUNT> fonts{};
    /// Keys that went down in this frame, by key code.
    std::bitset<quillon_window::KEY_CODE_COUNT> pressed;
    /// Seconds since the previous GUI frame; 0 on the first.
    double delta_seconds = 0.0;
    ItemProbe probe;

    bool key_pressed(quillon_window::KeyCode key) const { return pressed.test(static_cast<std::size_t>(key)); }
    /// Enter or the keypad's Enter went down.
    bool enter_pressed() const {
        return key_pressed(quillon_window::KeyCode::Enter) || key_pressed(quillon_window::KeyCode::NumpadEnter);
    }
    ImFont* font(Font style) const { return fonts[static_cast<std::size_t>(style)]; }
};

/// An RGBA colour of bytes.
using Rgba = std::array<std::uint8_t, 4>;

/// Reports the last widget's rectangle to the probe.
void record_item(const Frame& frame, std::string_view label);

/// A label in a style, optionally coloured.
void label(const Frame& frame, std::string_view text, Font style = Font::Regular);
void colored_label(const Frame& frame, std::string_view text, Rgba color, Font style = Font::Regular);

/// A check box bound to `value`; true when the user changed it.
bool checkbox(const Frame& frame, const char* text, bool* value);
/// A button; true when clicked.
bool button(const Frame& frame, const char* text);
/// A selectable label drawn highlighted when `selected`; true when clicked. The text is
/// its id, so callers push an id scope where texts may repeat.
bool selectable(const Frame& frame, std::string_view text, bool selected, Font style = Font::Regular);

/// What a text field did in a frame.
struct FieldState {
    bool changed = false;      ///< its text changed
    bool active = false;       ///< it has the keyboard focus
    bool deactivated = false;  ///< it lost the keyboard focus in this frame
};

/// A single-line text field; `width` <= 0 spans the rest of the row. `id` must be unique
/// in the window ("##name" hides the label).
FieldState text_field(const Frame& frame, const char* id, std::string& text, const char* hint, float width,
                      Font style = Font::Regular, ImGuiInputTextFlags flags = 0,
                      ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

/// A read-only multi-line monospace text area as wide as the column.
void text_area(const Frame& frame, const char* id, const std::string& text);

/// `ImVec4` colour from bytes.
ImVec4 to_imvec4(Rgba color);

}  // namespace quillon_debug::gui
