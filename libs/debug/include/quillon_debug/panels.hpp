#pragma once
// The debug panels: the "Inspector" window with the switches of the other panels, the
// hot-reload status and the hotkey hint; "Definitions", which browses the definition
// database; "Entities", which lists entities and shows their inspected components; and
// "Resources", which lists the world's resources and shows the inspected ones. The
// overlay draws them; this header holds their state and what they compute. The panels
// only read the world: every change they ask for (a field edit, the profiler's reset) is
// a console line queued in `PanelState::pending_commands`.

#include "quillon_debug/inspect.hpp"

#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_defs::database {
struct DefRecord;
}

namespace quillon_debug::panels {

/// The panels' own state, kept by the overlay; never saved. Selections are values,
/// checked again every frame.
struct PanelState {
    /// The entity whose components the Entities window shows.
    std::optional<quillon_ecs::Entity> selected_entity;
    /// The Definitions window's filter text.
    std::string definition_filter;
    /// The Entities window's component filter text.
    std::string entity_filter;
    /// Console lines queued during the frame, in the order asked for; the overlay submits
    /// them after the frame.
    std::vector<std::string> pending_commands;
    /// The id (`mod:name`) of the definition in the detail column.
    std::optional<std::string> selected_definition;
    /// The name of the inspector resource entry whose fields are shown.
    std::optional<std::string> selected_resource;
    /// Text of fields being edited, by "{target}/{type}/{field}".
    std::map<std::string, std::string, std::less<>> edit_buffers;
    bool show_definitions = false;
    bool show_entities = false;
    bool show_resources = false;
    bool show_profiler = false;
    /// The Profiler window sorts by average, largest first.
    bool slowest_first = false;
};

/// Entities the Entities window lists; the counts cover all.
inline constexpr std::size_t ENTITY_ROW_LIMIT = 300;

/// True when `filter` is empty, or the full Unicode lower-case form of `text` contains
/// that of `filter` (white space in the filter counts).
bool matches_filter(std::string_view filter, std::string_view text);

/// True when `filter` matches the definition's id or the name of one of its components.
bool definition_matches(std::string_view filter, const quillon_defs::database::DefRecord& record);

/// The entity's label: index, the letter v, generation ("12v0").
std::string entity_label(quillon_ecs::Entity entity);

/// One listed entity.
struct EntityRow {
    quillon_ecs::Entity entity;
};

/// What the Entities window lists for a filter.
struct EntityListing {
    /// The first 300 matching entities, in storage order.
    std::vector<EntityRow> rows;
    std::size_t matching = 0;
    std::size_t total = 0;
    /// "{matching} matching of {total} entities (first 300 listed)".
    std::string summary() const;
};

/// Every entity in storage order; an entity matches when the filter is empty or passes
/// on the short name of one of its components.
EntityListing list_entities(const quillon_ecs::World& world, std::string_view filter);

/// The short names of an entity's components that have no component entry in
/// `registry` (all of them without one), in byte order.
std::vector<std::string> uninspected_components(const quillon_ecs::World& world, quillon_ecs::Entity entity,
                                                const inspect::InspectRegistry* registry);

/// The type names of the resources that hold a value, sorted by short name (stable: the
/// ECS's order among equal short names).
std::vector<std::string_view> resources_by_short_name(const quillon_ecs::World& world);

/// The hint "{key} hides the inspector" for the world's `InspectorHotkey` (F3 without
/// one); nothing when it holds no key.
std::optional<std::string> inspector_hint(const quillon_ecs::World& world);

/// "UI frame: {:.1} ms" for a positive frame delta in seconds; nothing otherwise.
std::optional<std::string> ui_frame_label(double delta_seconds);

/// The console line that sets one inspected field: "set {target} {type} {field} {value}",
/// the value in quotes with " and \ escaped, so that whatever was typed stays one
/// argument and can neither start a comment nor split the line; names that would not
/// read back as one token are quoted the same way.
std::string set_line(std::string_view target, std::string_view type, std::string_view field, std::string_view value);

/// The key of a field in `PanelState::edit_buffers`: "{target}/{type}/{field}".
std::string edit_key(std::string_view target, std::string_view type, std::string_view field);

/// What happened to a field's text box in one frame.
struct FieldEdit {
    /// The box lost the keyboard focus in this frame.
    bool lost_focus = false;
    /// The frame's input holds an Enter press.
    bool enter_pressed = false;
    /// The box has the keyboard focus.
    bool has_focus = false;
    /// Its text changed in this frame.
    bool changed = false;
    /// Its text after the frame.
    std::string text;
};

/// The field grid's rule for a text box after it was drawn: losing the focus with Enter
/// queues the `set` line and drops the buffer; otherwise the text is kept while the box
/// has the focus or changed, and dropped when it has neither.
void commit_field_edit(PanelState& state, std::string_view target, std::string_view type, std::string_view field,
                       FieldEdit edit);

}  // namespace quillon_debug::panels
