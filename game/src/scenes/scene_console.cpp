/*
 * Connects the demo to the developer console and the inspector. Two console commands read the
 * current scene and queue a change to another, while the register functions describe components
 * and resources as lists of text fields, with a second callback where fields may be edited. The
 * write callbacks share one pattern: refuse an unknown field, parse the text, and store the value
 * only if parsing succeeded, so a rejected edit leaves the object as it was. Scene changes go
 * through NextScene and never touch SceneState directly.
 */
#include "quillon_demo/scene_console.hpp"

#include "quillon_demo/logic.hpp"
#include "quillon_demo/scene_state.hpp"

#include <quillon/window_resources.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_render/particle_defs.hpp>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace quillon_demo::scenes {

namespace {

using quillon_debug::console::CommandArgs;
using quillon_debug::console::CommandReply;
using quillon_debug::inspect::FieldKind;
using quillon_debug::inspect::InspectField;
using quillon_debug::inspect::WriteResult;

std::string bool_text(bool value) { return value ? "true" : "false"; }

// Used for unknown names and for fields that are shown but read-only, such as a particle effect's
// "alive".
WriteResult no_field(std::string_view field) {
    return quillon::unexpected(fmt::format("no editable field '{}'", field));
}

// The multisample counts the renderer can be asked for.
bool is_sample_count(std::uint32_t count) { return count == 1 || count == 2 || count == 4 || count == 8; }

}  // namespace

// Stops at the first registration error, so if "state" is refused, "state.set" is not attempted.
quillon::Expected<void, quillon_debug::console::RegisterError> register_scene_console(
    quillon_debug::console::DevConsole& console, std::span<const std::string_view> scene_names) {
    using namespace quillon_debug::console;
    if (auto added =
            console.register_command(Command{.name = "state", .description = "Print the current state"}, state_command);
        !added) {
        return added;
    }
    // The names as typed on the command line, then as `state` prints them.
    std::vector<std::string> choices(scene_names.begin(), scene_names.end());
    for (std::string_view name : scene_names) {
        // A name that scene_from_name does not know stays in the list as typed but gains no
        // display name.
        if (const auto scene = scene_from_name(name)) choices.emplace_back(scene_display_name(*scene));
    }
    return console.register_command(
        Command{.name = "state.set", .description = "Queue a state transition (applies at frame start)"}.arg(
            {.name = "value", .kind = arg::OneOf{std::move(choices)}}),
        state_set_command);
}

CommandReply state_command(quillon_ecs::World& world, const CommandArgs&) {
    const auto* state = world.get_resource<SceneState>();
    if (state == nullptr) return CommandReply::error("this world has no state of this type");
    // Prints the display name, which state.set accepts as well, so the output can be typed back
    // in.
    return CommandReply::success().line(std::string(scene_display_name(state->value)));
}

// Accepts both spellings offered by register_scene_console. The error checks come before the only
// write, so a failed command queues nothing.
CommandReply state_set_command(quillon_ecs::World& world, const CommandArgs& args) {
    const std::string_view value = args.text("value").value_or("");
    auto scene = scene_from_name(value);
    // Display names are tried only if the direct lookup failed, and the first match in USER_ORDER
    // wins.
    for (Scene candidate : USER_ORDER) {
        if (!scene && scene_display_name(candidate) == value) scene = candidate;
    }
    if (!scene) return CommandReply::error(fmt::format("unknown scene '{}'", value));
    auto* next = world.get_resource_mut<NextScene>();
    if (next == nullptr) return CommandReply::error("no NextState resource; call App::init_state first");
    // Only the request is stored here; SceneState is left alone, so "state" goes on printing the
    // old scene until the transition is applied.
    next->set(*scene);
    return CommandReply::success();
}

// Exposes only the translation; other parts of the transform can be neither seen nor edited
// through this entry.
void register_transform_entry(quillon_debug::inspect::InspectRegistry& registry) {
    using quillon_core::transform::Transform2d;
    registry.register_component<Transform2d>(
        "Transform2d",
        [](const Transform2d& t) {
            return std::vector<InspectField>{{"x", fmt::format("{}", t.translation.x), FieldKind::Float},
                                             {"y", fmt::format("{}", t.translation.y), FieldKind::Float}};
        },
        [](Transform2d& t, std::string_view field, std::string_view text) -> WriteResult {
            // The check must come first because the assignment below treats every name other than
            // "x" as y.
            if (field != "x" && field != "y") return no_field(field);
            // Refuses non-finite values as well as text that is no number.
            auto value = quillon_debug::inspect::parse_inspect_value<float>(field, text);
            if (!value) return quillon::unexpected(value.error());
            (field == "x" ? t.translation.x : t.translation.y) = *value;
            return {};
        });
}

// Mixes plain values with one action: "restart" stores nothing and exists only to be written to.
void register_particle_effect_entry(quillon_debug::inspect::InspectRegistry& registry) {
    using quillon_render::particles::ParticleEffect;
    registry.register_component<ParticleEffect>(
        "ParticleEffect",
        [](const ParticleEffect& e) {
            // The read-only kinds match the write callback, which refuses "effect" and "alive".
            // "restart" has no state behind it and therefore reads as false at all times.
            return std::vector<InspectField>{
                {"effect", e.effect.id, FieldKind::ReadOnly},
                {"playing", bool_text(e.playing), FieldKind::Bool},
                {"repeat", bool_text(e.repeat), FieldKind::Bool},
                {"alive", fmt::format("{}", e.particles.size()), FieldKind::ReadOnly},
                {"restart", "false", FieldKind::Bool},
            };
        },
        [](ParticleEffect& e, std::string_view field, std::string_view text) -> WriteResult {
            if (field != "repeat" && field != "playing" && field != "restart") return no_field(field);
            auto value = quillon_debug::inspect::parse_inspect_bool(field, text);
            if (!value) return quillon::unexpected(value.error());
            if (field == "repeat") e.repeat = *value;
            if (field == "playing") e.playing = *value;
            // Writing true restarts the effect; writing false is accepted and does nothing.
            if (field == "restart" && *value) quillon_render::particles::restart_particle_effect(e);
            return {};
        });
}

// Registered without a write callback, which fits its fields: both are counters to be looked at,
// not set.
void register_demo_state_entry(quillon_debug::inspect::InspectRegistry& registry) {
    registry.register_resource<DemoState>("DemoState", [](const DemoState& s) {
        return std::vector<InspectField>{
            {"checksum", fmt::format("{}", s.checksum), FieldKind::ReadOnly},
            {"rendered_frames", fmt::format("{}", s.rendered_frames), FieldKind::ReadOnly}};
    });
}

// Edits change only the WindowSettings resource; nothing here applies them to the window.
void register_window_settings_entry(quillon_debug::inspect::InspectRegistry& registry) {
    using quillon::runtime::WindowSettings;
    registry.register_resource<WindowSettings>(
        "WindowSettings",
        [](const WindowSettings& s) {
            return std::vector<InspectField>{{"fullscreen", bool_text(s.fullscreen), FieldKind::Bool},
                                             {"vsync", bool_text(s.vsync), FieldKind::Bool},
                                             {"msaa", fmt::format("{}", s.msaa), FieldKind::Int}};
        },
        [](WindowSettings& s, std::string_view field, std::string_view text) -> WriteResult {
            // Handled apart from the others because it is a number and the two remaining fields
            // are booleans sharing one parser.
            if (field == "msaa") {
                auto count = quillon_debug::inspect::parse_inspect_value<std::uint32_t>(field, text);
                if (!count) return quillon::unexpected(count.error());
                // Parsing as a number is not enough: "3" parses but is refused here, and the old
                // count stays.
                if (!is_sample_count(*count)) {
                    return quillon::unexpected(
                        fmt::format("field 'msaa': {} is no multisample count (1, 2, 4 or 8)", *count));
                }
                s.msaa = *count;
                return {};
            }
            // The same dependence on order as in the transform entry: past this point, a name that
            // is not "vsync" must be "fullscreen".
            if (field != "vsync" && field != "fullscreen") return no_field(field);
            auto value = quillon_debug::inspect::parse_inspect_bool(field, text);
            if (!value) return quillon::unexpected(value.error());
            (field == "vsync" ? s.vsync : s.fullscreen) = *value;
            return {};
        });
}

}  // namespace quillon_demo::scenes
