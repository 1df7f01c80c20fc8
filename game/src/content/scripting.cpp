/*
 * Connects the demo to the script host. The conversion helpers translate Transform2d and
 * DisplayName to and from script values, and the bridges expose those conversions under the names
 * scripts use. setup_demo_scripting loads the mods' scripts and attaches the bridges, while tick
 * carries out the window requests that scripts have queued. Conversion errors are returned as
 * text.
 */
#include "quillon_demo/scripting.hpp"

#include "log_targets.hpp"

#include "quillon_demo/def_components.hpp"
#include "quillon_demo/game_ui.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/def_file.hpp>
#include <quillon_script/host.hpp>
#include <quillon_ui/system/windows.hpp>

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace quillon_demo::scripting {

using quillon::unexpected;
using quillon_rhai::Map;
using quillon_rhai::Value;
using quillon_script::world_api::ComponentBridge;
using quillon_script::world_api::Conversions;
using Transform2d = quillon_core::transform::Transform2d;

namespace {

// The interpreter's data-type mismatch text.
std::string mismatch(const Value& value, std::string_view expected) {
    return fmt::format("Data type incorrect: {} (expecting {})", value.builtin_type_name(), expected);
}

// Accepts integers as well as floats, so a script may write x: 1 or x: 1.0. Other types give
// nullopt, and the caller words the error.
std::optional<float> number(const Value& value) {
    if (value.is_int()) return static_cast<float>(value.as_int());
    if (value.is_float()) return static_cast<float>(value.as_float());
    return std::nullopt;
}

bool finite(const Transform2d& t) {
    return std::isfinite(t.translation.x) && std::isfinite(t.translation.y) && std::isfinite(t.rotation) &&
           std::isfinite(t.scale.x) && std::isfinite(t.scale.y);
}

// Refuses NaN and infinity, as transform_from_value does, so a value produced here can be read
// back. The scale is written as a pair even when both axes are equal.
quillon::Expected<Value, std::string> transform_to_value(const Transform2d& t) {
    if (!finite(t)) return unexpected(std::string("non-finite Transform2d"));
    Map map;
    map.set("x", Value(static_cast<double>(t.translation.x)));
    map.set("y", Value(static_cast<double>(t.translation.y)));
    map.set("rotation", Value(static_cast<double>(t.rotation)));
    map.set("scale",
            Value(quillon_rhai::Array({Value(static_cast<double>(t.scale.x)), Value(static_cast<double>(t.scale.y))})));
    return Value(std::move(map));
}

// A scale of two numbers, or one number for both axes.
std::optional<quillon_core::transform::Vec2> scale_form(const Value& value) {
    // [2, 3] gives x = 2 and y = 3, and a bare 2 gives 2 on both axes. An array of another length,
    // or with an element that is not a number, is rejected.
    if (value.is_array()) {
        const auto& items = value.as_array();
        if (items.size() != 2) return std::nullopt;
        const auto x = number(items[0]);
        const auto y = number(items[1]);
        if (!x || !y) return std::nullopt;
        return quillon_core::transform::Vec2{*x, *y};
    }
    if (const auto s = number(value)) return quillon_core::transform::Vec2{*s, *s};
    return std::nullopt;
}

// Starts from a default Transform2d, so fields absent from the map keep their defaults rather than
// the entity's present values.
quillon::Expected<Transform2d, std::string> transform_from_value(const Value& value) {
    if (!value.is_map()) return unexpected(mismatch(value, "Map"));
    Transform2d t;
    // The sorted walk fixes which of several bad fields is reported, whatever order the script
    // wrote them in.
    for (const auto* entry : value.as_map().sorted()) {
        const std::string_view name = entry->key.view();
        // Maps the three plain number fields to their place in t. A null target means the name is
        // either scale, which has its own forms, or unknown.
        float* target = name == "x"          ? &t.translation.x
                        : name == "y"        ? &t.translation.y
                        : name == "rotation" ? &t.rotation
                                             : nullptr;
        if (target != nullptr) {
            const auto n = number(entry->value);
            if (!n) return unexpected(mismatch(entry->value, "f32"));
            *target = *n;
        } else if (name == "scale") {
            const auto scale = scale_form(entry->value);
            if (!scale) return unexpected(std::string("data did not match any variant of untagged enum ScaleForm"));
            t.scale = *scale;
        } else {
            return unexpected(fmt::format("unknown field `{}`, expected one of `x`, `y`, `rotation`, `scale`", name));
        }
    }
    // Checked once after the loop, which covers the fields set singly and both axes of the scale.
    if (!finite(t)) return unexpected(std::string("non-finite Transform2d"));
    return t;
}

quillon::Expected<Value, std::string> display_name_to_value(const DisplayName& name) {
    Map map;
    map.set("key", Value(std::string_view(name.key)));
    return Value(std::move(map));
}

// The map must hold exactly the field "key" with a string that parses as a localization key.
// Another field is an error, even beside a good key.
quillon::Expected<DisplayName, std::string> display_name_from_value(const Value& value) {
    if (!value.is_map()) return unexpected(mismatch(value, "Map"));
    std::optional<std::string> key;
    for (const auto* entry : value.as_map().sorted()) {
        const std::string_view name = entry->key.view();
        if (name != "key") return unexpected(fmt::format("unknown field `{}`, expected `key`", name));
        if (!entry->value.is_string()) return unexpected(mismatch(entry->value, "String"));
        auto parsed = quillon_defs::def_file::parse_loc_key(entry->value.as_string());
        if (!parsed) return unexpected(parsed.error().to_string());
        key = std::move(*parsed);
    }
    // Reached for an empty map, where the loop never ran.
    if (!key) return unexpected(std::string("missing field `key`"));
    return DisplayName{std::move(*key)};
}

}  // namespace

ComponentBridge transform_bridge() {
    ComponentBridge bridge = quillon_script::world_api::make_component_bridge<Transform2d>(
        Conversions<Transform2d>{.to_value = transform_to_value, .from_value = transform_from_value}, true);
    // Columns give access to one number without converting the whole transform. Values go out as
    // double and are narrowed to float on writing, and the columns take over the bridge's own
    // writable flag.
    bridge.columns.emplace(
        "x", quillon_script::world_api::numeric_column<Transform2d>(
                 [](const Transform2d& t) { return static_cast<double>(t.translation.x); },
                 [](Transform2d& t, double v) { t.translation.x = static_cast<float>(v); }, bridge.writable));
    bridge.columns.emplace(
        "y", quillon_script::world_api::numeric_column<Transform2d>(
                 [](const Transform2d& t) { return static_cast<double>(t.translation.y); },
                 [](Transform2d& t, double v) { t.translation.y = static_cast<float>(v); }, bridge.writable));
    return bridge;
}

ComponentBridge display_name_bridge() {
    return quillon_script::world_api::make_component_bridge<DisplayName>(
        Conversions<DisplayName>{.to_value = display_name_to_value, .from_value = display_name_from_value}, false);
}

std::shared_ptr<const quillon_script::world_api::ScriptBridges> demo_script_bridges() {
    // Built as a mutable object and returned as a pointer to const, so holders share one table
    // they cannot change through it.
    auto bridges = std::make_shared<quillon_script::world_api::ScriptBridges>();
    bridges->bridges.insert_or_assign("Transform2d", transform_bridge());
    bridges->bridges.insert_or_assign("DisplayName", display_name_bridge());
    return bridges;
}

// On success the result already carries the bridges. On failure each error is logged by itself and
// the texts are joined into one message: "a" and "b" become "a; b".
quillon::Expected<quillon_script::scripts::LoadedScripts, std::string> setup_demo_scripting(
    const quillon_vfs::AssetSource& read, const quillon_mods::ordering::ModSet& mods,
    const quillon_defs::database::DefDatabase& defs) {
    const auto script_mods = quillon_script::scripts::script_mods(mods);
    auto loaded = quillon_script::scripts::load_mod_scripts(defs, read, script_mods,
                                                            quillon_script::scripts::grant_all(), DEMO_SCRIPT_LIMITS);
    if (!loaded) {
        std::vector<std::string> texts;
        for (const auto& error : loaded.error()) {
            texts.push_back(error.to_string());
            // texts.back() is the message just added, which saves a second conversion.
            quillon::log::error(SCRIPTING_LOG, "{}", texts.back());
        }
        return unexpected(fmt::format("{}", fmt::join(texts, "; ")));
    }
    // Notices do not stop the load.
    for (const auto& notice : loaded->notices) quillon::log::warn(SCRIPTING_LOG, "{}", notice.to_string());
    loaded->bridges = demo_script_bridges();
    return std::move(*loaded);
}

void tick(quillon_ecs::World& world) {
    using quillon_script::host::ScriptUi;
    using quillon_script::host::ScriptUiRequestKind;
    // Nothing waiting: nothing is touched (not even marked changed).
    if (world.resource<ScriptUi>().requests.empty()) return;
    // Takes the list out and leaves an empty one behind, so each request is handled once and the
    // loop does not walk a list still held by the world.
    std::vector<quillon_script::host::ScriptUiRequest> requests =
        std::exchange(world.resource_mut<ScriptUi>().requests, {});
    auto& system = world.resource_mut<ui::GameUi>().ui;
    // Requests run in the order they were queued, so for one window the later request has the
    // final say.
    for (const auto& request : requests) {
        switch (request.kind) {
            case ScriptUiRequestKind::Open:
                // Opening a window the UI does not know is the script's mistake; it is logged with
                // the request's details, and the remaining requests still run.
                if (!quillon_ui::system::open_window(system, request.window)) {
                    quillon::log::warn(
                        "quillon_demo::scripting", "{}",
                        quillon_script::host::script_ui_request_error(
                            request, fmt::format("ui::open of the unknown window '{}'", request.window)));
                }
                break;
            case ScriptUiRequestKind::Close: quillon_ui::system::close_window(system, request.window); break;
            case ScriptUiRequestKind::Toggle: quillon_ui::system::toggle_window(system, request.window); break;
        }
    }
}

}  // namespace quillon_demo::scripting
