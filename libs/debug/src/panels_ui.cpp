/*
 * Draws the inspector, resource, entity and definition panels with ImGui, once per call, from a
 * const world and a mutable PanelState. Selections, filters and half-typed text live in that state
 * between frames. Edits never touch the world here: field_grid_ui queues console lines in
 * pending_commands, and both the resource and the entity panel draw their open item through it.
 * Choosing rows, matching filters and building labels are left to the panels functions, so the
 * code here mostly decides layout, id scopes and what to show when something is absent.
 */
#include "windows.hpp"

#include "quillon_debug/resources.hpp"

#include <quillon_defs/database.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace quillon_debug::overlay {

using inspect::FieldKind;
using inspect::InspectEntry;
using inspect::InspectField;
using inspect::InspectRegistry;
using panels::PanelState;

namespace {

constexpr gui::Rgba FAILURE_COLOR = {255, 128, 128, 255};

/// Runs `body` inside an id scope keyed by `key`.
template <typename F>
void with_id(std::string_view key, F&& body) {
    // Both ends are passed because a string_view need not be null-terminated. A return inside the
    // body only leaves the body, so the PopID below still balances this push.
    ImGui::PushID(key.data(), key.data() + key.size());
    body();
    ImGui::PopID();
}

}  // namespace

void inspector_ui(const gui::Frame& frame, PanelState& state, const quillon_ecs::World& world) {
    gui::checkbox(frame, "Definitions", &state.show_definitions);
    gui::checkbox(frame, "Entities", &state.show_entities);
    gui::checkbox(frame, "Resources", &state.show_resources);
    gui::checkbox(frame, "Profiler", &state.show_profiler);
    // This line and the hint below disappear when their function returns nothing, for example on a
    // frame with a zero delta.
    if (auto line = panels::ui_frame_label(frame.delta_seconds)) gui::label(frame, *line);
    if (auto hint = panels::inspector_hint(world)) gui::label(frame, *hint);
    if (const auto* status = world.get_resource<HotReloadStatus>()) {
        ImGui::Separator();
        gui::label(frame, fmt::format("Hot reloads: {}", status->reload_count));
        if (!status->last_summary.empty()) gui::label(frame, status->last_summary, gui::Font::Small);
        if (status->last_error)
            gui::colored_label(frame, fmt::format("Reload failed: {}", *status->last_error), FAILURE_COLOR);
    }
}

// Draws one name and value row per field. The target is "resource" or an entity number, and
// together with the type it forms the table id, the edit keys and the queued set lines, so it has
// to be the same from frame to frame.
void field_grid_ui(const gui::Frame& frame, PanelState& state, std::string_view target, std::string_view type,
                   const std::vector<InspectField>& fields) {
    const std::string grid_id = fmt::format("{}/{}", target, type);
    // EndTable may only be called after a BeginTable that returned true, hence the plain return.
    if (!ImGui::BeginTable(grid_id.c_str(), 2)) return;
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    for (const InspectField& field : fields) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        gui::label(frame, field.name);
        ImGui::TableNextColumn();
        // ImGui hides a label from "##" on but still hashes it, so the box gets its own id without
        // repeating the name shown in the left column.
        const std::string id = "##" + field.name;
        switch (field.kind) {
            case FieldKind::ReadOnly: gui::label(frame, field.value); break;
            case FieldKind::Bool: {
                // Any text other than exactly "true" shows as unticked.
                bool ticked = field.value == "true";
                if (gui::checkbox(frame, id.c_str(), &ticked)) {
                    // A tick is queued at once and needs no edit buffer. The box is filled from
                    // the world's value again on the next call, so it shows the new state only
                    // once the command has taken effect.
                    state.pending_commands.push_back(
                        panels::set_line(target, type, field.name, ticked ? "true" : "false"));
                }
                break;
            }
            case FieldKind::Int:
            case FieldKind::Float:
            case FieldKind::Text: {
                const std::string key = panels::edit_key(target, type, field.name);
                const auto buffer = state.edit_buffers.find(key);
                // Half-typed text wins over the world's value. If the world says 5 and the user
                // has typed 12, the box keeps 12 on each frame until the edit is committed or
                // dropped.
                std::string text = buffer != state.edit_buffers.end() ? buffer->second : field.value;
                const gui::FieldState box = gui::text_field(frame, id.c_str(), text, "", 0.0f);
                // Must follow the text box, whose state for this frame decides whether the text is
                // queued, kept or discarded.
                panels::commit_field_edit(state, target, type, field.name,
                                          {.lost_focus = box.deactivated,
                                           .enter_pressed = frame.enter_pressed(),
                                           .has_focus = box.active,
                                           .changed = box.changed,
                                           .text = std::move(text)});
                break;
            }
        }
    }
    ImGui::EndTable();
}

// Lists the registered resources first, as rows that open to a field grid, then the resources in
// the world that no inspector covers. A registered resource is listed even when the world lacks
// it.
void resources_ui(const gui::Frame& frame, PanelState& state, const quillon_ecs::World& world) {
    const std::vector<std::string_view> present = panels::resources_by_short_name(world);
    gui::label(frame, fmt::format("{} resources", present.size()));
    const InspectRegistry* registry = world.get_resource<InspectRegistry>();
    const std::vector<std::string_view> names =
        registry ? InspectRegistry::sorted_names(registry->resources) : std::vector<std::string_view>{};
    // Unlike a table, a child window needs its EndChild even when BeginChild returns false.
    if (!ImGui::BeginChild("resources")) {
        ImGui::EndChild();
        return;
    }
    for (std::string_view name : names) {
        // Taken before the click is handled, so a click shows its effect on the next frame: a
        // newly selected row opens then, and a row being closed still draws its fields once more.
        const bool highlighted = state.selected_resource == name;
        if (gui::selectable(frame, name, highlighted)) {
            if (highlighted) {
                state.selected_resource.reset();
            } else {
                state.selected_resource = std::string(name);
            }
        }
        if (!highlighted) continue;
        with_id(name, [&] {
            ImGui::Indent();
            // The registry cannot be null here, since names is empty without one.
            const InspectEntry* entry = InspectRegistry::find(registry->resources, name);
            inspect::FieldList fields = entry ? entry->read(world) : std::nullopt;
            if (fields) {
                field_grid_ui(frame, state, "resource", entry->name, *fields);
            } else {
                gui::label(frame, "resource is not in the world");
            }
            ImGui::Unindent();
        });
    }
    for (std::string_view type_name : present) {
        const bool inspected = registry && std::any_of(registry->resources.begin(), registry->resources.end(),
                                                       [&](const InspectEntry& e) { return e.type_path == type_name; });
        if (!inspected)
            gui::label(frame, fmt::format("{} (no inspector registered)", inspect::short_type_name(type_name)));
    }
    ImGui::EndChild();
}

void entities_ui(const gui::Frame& frame, PanelState& state, const quillon_ecs::World& world) {
    // A selection whose entity has left the world is cleared before anything is drawn from it.
    if (state.selected_entity && !world.contains(*state.selected_entity)) state.selected_entity.reset();
    gui::label(frame, "Component");
    ImGui::SameLine();
    // Drawn before the listing is made, so text typed on this frame already filters this frame's
    // rows.
    gui::text_field(frame, "##entity_filter", state.entity_filter, "e.g. Transform", 0.0f);

    const panels::EntityListing listing = panels::list_entities(world, state.entity_filter);
    gui::label(frame, listing.summary());
    const InspectRegistry* registry = world.get_resource<InspectRegistry>();
    if (!ImGui::BeginChild("entities")) {
        ImGui::EndChild();
        return;
    }
    for (const panels::EntityRow& row : listing.rows) {
        // The entity's bits in decimal serve both as the id scope of the row and as the target in
        // its set lines.
        const std::string number = std::to_string(row.entity.to_bits());
        with_id(number, [&] {
            const bool highlighted = state.selected_entity == row.entity;
            // Clicking the open entity again leaves it selected; unlike the resource rows, this
            // one does not toggle.
            if (gui::selectable(frame, panels::entity_label(row.entity), highlighted))
                state.selected_entity = row.entity;
            if (!highlighted) return;
            ImGui::Indent();
            if (registry != nullptr) {
                for (const InspectEntry& entry : registry->components) {
                    inspect::FieldList fields = entry.read(world, row.entity);
                    // An entry that reads nothing from this entity is skipped without a message.
                    if (!fields) continue;
                    gui::label(frame, entry.name, gui::Font::Strong);
                    field_grid_ui(frame, state, number, entry.name, *fields);
                }
            }
            for (const std::string& name : panels::uninspected_components(world, row.entity, registry)) {
                gui::label(frame, fmt::format("{} (no inspector registered)", name));
            }
            ImGui::Unindent();
        });
    }
    ImGui::EndChild();
}

void definitions_ui(const gui::Frame& frame, PanelState& state, const quillon_defs::database::DefDatabase* database) {
    if (database == nullptr) {
        gui::label(frame, "No definition database (insert DebugDefs)");
        return;
    }
    gui::label(frame, "Filter");
    ImGui::SameLine();
    gui::text_field(frame, "##definition_filter", state.definition_filter, "name or component", 0.0f);

    // These pointers refer into the database's own records and are used only during this call.
    std::vector<const quillon_defs::database::DefRecord*> kept;
    for (const auto& record : database->defs) {
        if (panels::definition_matches(state.definition_filter, record)) kept.push_back(&record);
    }
    gui::label(frame, fmt::format("{} of {} definitions", kept.size(), database->defs.size()));

    // Two stretched columns, the list on the left and the detail on the right, each in its own
    // child window so that they scroll apart.
    if (!ImGui::BeginTable("defs_columns", 2, ImGuiTableFlags_SizingStretchSame)) return;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    if (ImGui::BeginChild("defs_list")) {
        for (const auto* record : kept) {
            // The record id scopes the row, so the "(abstract)" suffix and the italic font change
            // only how it looks.
            with_id(record->id, [&] {
                const bool highlighted = state.selected_definition == record->id;
                const std::string text = record->abstract ? fmt::format("{} (abstract)", record->id) : record->id;
                if (gui::selectable(frame, text, highlighted,
                                    record->abstract ? gui::Font::Italic : gui::Font::Regular)) {
                    state.selected_definition = record->id;
                }
            });
        }
    }
    ImGui::EndChild();
    ImGui::TableNextColumn();
    if (ImGui::BeginChild("defs_detail")) {
        // The selection is stored as a name and looked up on each call. A name the database does
        // not have ends at the prompt below, while a selected record stays shown even if the
        // filter hides its row.
        const auto id = state.selected_definition ? database->find(*state.selected_definition) : std::nullopt;
        const quillon_defs::database::DefRecord* record = id ? database->record(*id) : nullptr;
        if (record == nullptr) {
            gui::label(frame, "Select a definition");
        } else {
            gui::label(frame, record->id, gui::Font::Heading);
            gui::label(frame, fmt::format("{}: {}", record->location.mod, record->location.file));
            // Sections are keyed by component name alone, so an open one stays open for
            // the next definition that has a component of that name.
            for (const auto& [name, component] : record->components) {
                // A closed section skips its location line and text area, and the loop goes on to
                // the next component.
                if (!ImGui::CollapsingHeader(name.c_str())) continue;
                gui::label(
                    frame,
                    fmt::format("{}: {}:{}", component.location.mod, component.location.file, component.location.line),
                    gui::Font::Small);
                const std::string area_id = "##ron_" + name;
                gui::text_area(frame, area_id.c_str(), component.text);
            }
        }
    }
    ImGui::EndChild();
    ImGui::EndTable();
}

}  // namespace quillon_debug::overlay
