#include "windows.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_debug::overlay {

using console_ui::ConsoleUiState;

namespace {

/// Space the output area leaves below it for the suggestions and the input line.
constexpr float BELOW_OUTPUT = 28.0f;
/// The output area's least height.
constexpr float MIN_OUTPUT_HEIGHT = 60.0f;

struct CallbackContext {
    ConsoleUiState* state;
    const console::DevConsole* console;
};

/// Tab, Up and Down while the input line has the focus; ImGui reports at most one of
/// them per frame, Tab before Up before Down.
int input_callback(ImGuiInputTextCallbackData* data) {
    auto* context = static_cast<CallbackContext*>(data->UserData);
    ConsoleUiState& state = *context->state;
    state.input.assign(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        console_ui::complete_input(state, *context->console);
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        const auto key = data->EventKey == ImGuiKey_UpArrow ? console_ui::HistoryKey::Up : console_ui::HistoryKey::Down;
        console_ui::recall_history(state, context->console->history(), key);
    } else {
        return 0;
    }
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, state.input.data(), state.input.data() + state.input.size());
    return 0;
}

}  // namespace

void console_window(const gui::Frame& frame, ConsoleUiState& state, const console::DevConsole& console) {
    if (frame.key_pressed(quillon_window::KeyCode::Escape)) state.close_request = true;

    const float height = std::max(ImGui::GetContentRegionAvail().y - BELOW_OUTPUT, MIN_OUTPUT_HEIGHT);
    if (ImGui::BeginChild("console_output", ImVec2(0.0f, height))) {
        // Read before the lines are laid out: still at the end of last frame's content.
        const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
        if (frame.font(gui::Font::Mono)) ImGui::PushFont(frame.font(gui::Font::Mono));
        const auto& output = console.output();
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(output.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const console::ReplyLine& line = output[static_cast<std::size_t>(i)];
                ImGui::PushStyleColor(ImGuiCol_Text, gui::to_imvec4(console_ui::line_color(line.level)));
                ImGui::TextUnformatted(line.text.data(), line.text.data() + line.text.size());
                ImGui::PopStyleColor();
            }
        }
        if (frame.font(gui::Font::Mono)) ImGui::PopFont();
        if (at_end) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();

    if (!state.suggestions.empty()) {
        gui::label(frame, fmt::format("{}", fmt::join(state.suggestions, "  ")), gui::Font::Mono);
    }

    // The request holds until the field has the focus: a window that appears in this
    // frame lays its items out without taking focus.
    if (state.focus_request) ImGui::SetKeyboardFocusHere();
    CallbackContext context{&state, &console};
    const gui::FieldState field = gui::text_field(
        frame, "##console_input", state.input, "command (help)", 0.0f, gui::Font::Mono,
        ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory, input_callback, &context);
    if (field.active) state.focus_request = false;
    if (field.deactivated && frame.enter_pressed()) console_ui::submit_input(state);
}

}  // namespace quillon_debug::overlay
