/*
 * Draws the stage timing table from the world's SystemTimings, with a sort switch and a reset
 * button. The world is only read: the button queues a console line in the panel state, so the old
 * numbers remain on screen for the rest of this call. Without timings, or before any stage has
 * run, a message takes the table's place.
 */
#include "windows.hpp"

#include "quillon_debug/profiler.hpp"

#include <fmt/format.h>

namespace quillon_debug::overlay {

void profiler_window(const gui::Frame& frame, panels::PanelState& state, const quillon_ecs::World& world) {
    const auto* timings = world.get_resource<quillon_core::timings::SystemTimings>();
    if (timings == nullptr) {
        gui::label(frame, "No SystemTimings in this world");
        return;
    }
    gui::checkbox(frame, "Slowest first", &state.slowest_first);
    ImGui::SameLine();
    if (gui::button(frame, "Reset")) state.pending_commands.emplace_back("profiler reset");

    // Built after the checkbox, so a change of order applies on the same frame.
    const std::vector<profiler::ProfilerRow> rows = profiler::profiler_rows(*timings, state.slowest_first);
    if (rows.empty()) {
        gui::label(frame, "Waiting for frames (stage times are measured while this window is open)");
        return;
    }
    // Striped: the header row takes the plain background, the first data row the faint one.
    if (!ImGui::BeginTable("stages", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) return;
    // The headers are an ordinary table row, which is why they count in the striping.
    ImGui::TableNextRow();
    for (const char* header : {"stage", "calls", "last ms", "avg ms", "peak ms"}) {
        ImGui::TableNextColumn();
        gui::label(frame, header);
    }
    for (const profiler::ProfilerRow& row : rows) {
        ImGui::TableNextRow();
        // The cells must stay in the order of the headers above, five of each to match the column
        // count.
        const std::string cells[] = {std::string(quillon_core::app::to_string(row.schedule)),
                                     fmt::format("{}", row.timing.runs), profiler::format_ms(row.timing.last),
                                     profiler::format_ms(row.timing.average), profiler::format_ms(row.timing.max)};
        for (const std::string& cell : cells) {
            ImGui::TableNextColumn();
            gui::label(frame, cell);
        }
    }
    ImGui::EndTable();
}

}  // namespace quillon_debug::overlay
