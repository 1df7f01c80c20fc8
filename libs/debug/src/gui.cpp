/*
 * Wraps Dear ImGui widgets so that each draws in a chosen font and the interactive ones can report
 * their rectangle to the frame's probe. A font is pushed for the length of one call and popped on
 * return. ImGui's questions about the last item refer to the widget just submitted, so state and
 * rectangle are read right after it, before another item.
 */
#include "gui.hpp"

#include <imgui_stdlib.h>

#include <algorithm>

namespace quillon_debug::gui {

namespace {

/// Pushes a style's font for the life of the object.
class FontScope {
public:
    // Remembers whether a font was pushed, because the style may have none; the current font then
    // stays and nothing may be popped.
    FontScope(const Frame& frame, Font style) : pushed_(frame.font(style) != nullptr) {
        if (pushed_) ImGui::PushFont(frame.font(style));
    }
    ~FontScope() {
        if (pushed_) ImGui::PopFont();
    }
    // A copy would pop the same font a second time.
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    bool pushed_;
};

}  // namespace

void record_item(const Frame& frame, std::string_view text) {
    // The probe is optional, and calling an empty `std::function` would throw.
    if (!frame.probe) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    frame.probe(text, ItemRect{min.x, min.y, max.x, max.y});
}

ImVec4 to_imvec4(Rgba color) {
    // Maps bytes to the range 0 to 1: 255 becomes 1.0 and 128 about 0.502.
    return ImVec4(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, color[3] / 255.0f);
}

void label(const Frame& frame, std::string_view text, Font style) {
    FontScope font(frame, style);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void colored_label(const Frame& frame, std::string_view text, Rgba color, Font style) {
    FontScope font(frame, style);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(color));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

bool checkbox(const Frame& frame, const char* text, bool* value) {
    const bool changed = ImGui::Checkbox(text, value);
    record_item(frame, text);
    return changed;
}

bool button(const Frame& frame, const char* text) {
    const bool clicked = ImGui::Button(text);
    record_item(frame, text);
    return clicked;
}

bool selectable(const Frame& frame, std::string_view text, bool selected, Font style) {
    FontScope font(frame, style);
    // `Selectable` needs a terminated string, which a view does not promise.
    const std::string label(text);
    const bool clicked = ImGui::Selectable(label.c_str(), selected);
    record_item(frame, text);
    return clicked;
}

FieldState text_field(const Frame& frame, const char* id, std::string& text, const char* hint, float width, Font style,
                      ImGuiInputTextFlags flags, ImGuiInputTextCallback callback, void* user_data) {
    FontScope font(frame, style);
    // A tiny negative width makes ImGui stretch the field to the right edge.
    ImGui::SetNextItemWidth(width > 0 ? width : -FLT_MIN);
    FieldState state;
    state.changed = ImGui::InputTextWithHint(id, hint, &text, flags, callback, user_data);
    state.active = ImGui::IsItemActive();
    state.deactivated = ImGui::IsItemDeactivated();
    record_item(frame, id);
    return state;
}

void text_area(const Frame& frame, const char* id, const std::string& text) {
    FontScope font(frame, Font::Mono);
    // The last line has no newline after it, hence the extra one; empty text still gets one line.
    // The height stops growing at 16 lines, and longer text scrolls.
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
    const float height = std::min(lines, 16.0f) * ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2;
    // Read only: the buffer is never written.
    ImGui::InputTextMultiline(id, const_cast<char*>(text.c_str()), text.size() + 1, ImVec2(-FLT_MIN, height),
                              ImGuiInputTextFlags_ReadOnly);
}

}  // namespace quillon_debug::gui
