/*
 * Supplies the text, rows and console lines behind the debug panels, without drawing anything; the
 * world is taken as const wherever it is read. The filters share a case-insensitive substring test
 * built on lower_case. An edited field goes through commit_field_edit, which either keeps the
 * half-typed text in edit_buffers under its edit_key or turns it into a set line in
 * pending_commands. That is the one function here that changes the PanelState.
 */
#include "quillon_debug/panels.hpp"

#include "quillon_debug/console/parse.hpp"
#include "quillon_debug/resources.hpp"

#include <quillon_defs/database_records.hpp>

#include <fmt/format.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>

namespace quillon_debug::panels {

namespace {

/// The full Unicode lower-case form (locale-independent; "İ" becomes "i̇").
std::string lower_case(std::string_view text) {
    // Doubles as the fallback: if ICU cannot open a case map, the text comes back unchanged.
    std::string lower(text);
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
    if (U_FAILURE(status)) return lower;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first try assumes the result is no longer than the input. "İ" takes 2 bytes and its
        // lower-case form 3, so ICU reports an overflow with the needed length 3, the buffer grows
        // and the second try fits. The status is cleared each time because ICU functions do
        // nothing when handed a failed one.
        status = U_ZERO_ERROR;
        const int32_t written = ucasemap_utf8ToLower(map.get(), lower.data(), static_cast<int32_t>(lower.size()),
                                                     text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lower.resize(static_cast<std::size_t>(written));
            continue;
        }
        // The result can also be shorter than the buffer: the Kelvin sign goes from 3 bytes to the
        // single byte of "k".
        if (U_SUCCESS(status)) lower.resize(static_cast<std::size_t>(written));
        break;
    }
    return lower;
}

/// True when `name` reads back from a console line as exactly one token of itself.
bool is_plain_token(std::string_view name) {
    if (name.empty() || name.front() == '#' || name.find('"') != std::string_view::npos) return false;
    const std::vector<std::string_view> words = console::split_white_space(name);
    // One word is not enough: white space at either end leaves a single word that differs from the
    // name.
    return words.size() == 1 && words.front() == name;
}

std::string token(std::string_view name) {
    return is_plain_token(name) ? std::string(name) : console::quote_token(name);
}

}  // namespace

bool matches_filter(std::string_view filter, std::string_view text) {
    if (filter.empty()) return true;
    return lower_case(text).find(lower_case(filter)) != std::string::npos;
}

bool definition_matches(std::string_view filter, const quillon_defs::database::DefRecord& record) {
    // An empty filter already passes here, so a record without components is still kept.
    if (matches_filter(filter, record.id)) return true;
    return std::any_of(record.components.begin(), record.components.end(),
                       [&](const auto& component) { return matches_filter(filter, component.first); });
}

std::string entity_label(quillon_ecs::Entity entity) { return quillon_ecs::to_string(entity); }

std::string EntityListing::summary() const {
    return fmt::format("{} matching of {} entities (first {} listed)", matching, total, ENTITY_ROW_LIMIT);
}

EntityListing list_entities(const quillon_ecs::World& world, std::string_view filter) {
    EntityListing listing;
    const std::string lower_filter = lower_case(filter);
    // Lower-case short names per component type, made once per call.
    std::vector<std::optional<std::string>> lower_names(world.components().size());
    world.for_each_entity([&](quillon_ecs::Entity entity, std::span<const quillon_ecs::ComponentId> ids) {
        // The total is counted before the filter and the matches before the row limit, so both
        // numbers cover the whole world even when the rows stop at ENTITY_ROW_LIMIT.
        ++listing.total;
        if (!filter.empty()) {
            // An entity without components fails any non-empty filter, because any_of over an
            // empty range is false.
            const bool passes = std::any_of(ids.begin(), ids.end(), [&](quillon_ecs::ComponentId id) {
                // Filled on first use and indexed by component id, so each id must be below the
                // component count used to size the vector.
                auto& lower = lower_names[id];
                if (!lower) lower = lower_case(inspect::short_type_name(world.component_info(id).name));
                return lower->find(lower_filter) != std::string::npos;
            });
            if (!passes) return;
        }
        ++listing.matching;
        if (listing.rows.size() < ENTITY_ROW_LIMIT) listing.rows.push_back({entity});
    });
    return listing;
}

std::vector<std::string> uninspected_components(const quillon_ecs::World& world, quillon_ecs::Entity entity,
                                                const inspect::InspectRegistry* registry) {
    std::vector<std::string> names;
    for (quillon_ecs::ComponentId id : world.entity_components(entity)) {
        const std::string& type_name = world.component_info(id).name;
        // Full type names are compared, while short ones are returned. With no registry, every
        // component counts as uninspected.
        const bool inspected = registry != nullptr &&
                               std::any_of(registry->components.begin(), registry->components.end(),
                                           [&](const inspect::InspectEntry& e) { return e.type_path == type_name; });
        if (!inspected) names.emplace_back(inspect::short_type_name(type_name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string_view> resources_by_short_name(const quillon_ecs::World& world) {
    std::vector<std::string_view> names = world.present_resource_names();
    // Stable, so types that share a short name keep the order the world gave them.
    std::stable_sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        return inspect::short_type_name(a) < inspect::short_type_name(b);
    });
    return names;
}

std::optional<std::string> inspector_hint(const quillon_ecs::World& world) {
    const InspectorHotkey* hotkey = world.get_resource<InspectorHotkey>();
    // A missing resource falls back to the default key, but a resource whose key is unset gives no
    // hint at all.
    const std::optional<quillon_window::KeyCode> key = hotkey ? hotkey->key : InspectorHotkey{}.key;
    if (!key) return std::nullopt;
    return fmt::format("{} hides the inspector", quillon_window::key_code_name(*key));
}

std::optional<std::string> ui_frame_label(double delta_seconds) {
    // The negated test also refuses NaN. A delta of 0.016 gives "UI frame: 16.0 ms".
    if (!(delta_seconds > 0.0)) return std::nullopt;
    return fmt::format("UI frame: {:.1f} ms", delta_seconds * 1000.0);
}

std::string set_line(std::string_view target, std::string_view type, std::string_view field, std::string_view value) {
    // The value is quoted every time, the other parts only when they would not read back as one
    // token.
    return fmt::format("set {} {} {} {}", token(target), token(type), token(field), console::quote_token(value));
}

std::string edit_key(std::string_view target, std::string_view type, std::string_view field) {
    return fmt::format("{}/{}/{}", target, type, field);
}

void commit_field_edit(PanelState& state, std::string_view target, std::string_view type, std::string_view field,
                       FieldEdit edit) {
    const std::string key = edit_key(target, type, field);
    // Tested first because the committing frame may also report a change, which would otherwise
    // keep the buffer and queue nothing.
    if (edit.lost_focus && edit.enter_pressed) {
        state.pending_commands.push_back(set_line(target, type, field, edit.text));
        state.edit_buffers.erase(key);
    } else if (edit.has_focus || edit.changed) {
        state.edit_buffers.insert_or_assign(key, std::move(edit.text));
    } else {
        // Idle, or focus left without Enter: the typed text is dropped, so the field shows the
        // world's value again.
        state.edit_buffers.erase(key);
    }
}

}  // namespace quillon_debug::panels
