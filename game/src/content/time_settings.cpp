/*
 * Turns the clock settings held in the definition database into a GameClockConfig that has passed
 * its own validation. The factory at the end parses a component's text into a TimeSettingsDef, and
 * apply_time_settings later resolves that component from the record named by TIME_DEF. A missing
 * record gives an I/O style error, while an unresolved, absent or invalid component gives a
 * diagnostic, so the caller sees a single boxed error type.
 */
#include "quillon_demo/time_settings.hpp"

#include "quillon_demo/errors.hpp"

#include <quillon_defs/database.hpp>

namespace quillon_demo {

using quillon_core::game_clock::GameClockConfig;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::DiagnosticError;

namespace {

constexpr std::string_view TIME_DEF = "core:time";
constexpr std::string_view COMPONENT = "TimeSettingsDef";
constexpr std::string_view MISSING_SETTINGS = "missing time settings";

quillon::BoxedError boxed(Diagnostic diagnostic) { return quillon::make_error<DiagnosticError>(std::move(diagnostic)); }

}  // namespace

quillon::BoxedError clock_config_error(std::string_view message) {
    return quillon::make_error<ClockConfigError>(std::string(message));
}

quillon::Expected<GameClockConfig, quillon::BoxedError> apply_time_settings(
    const quillon_defs::database::DefDatabase& database) {
    const auto id = database.find(TIME_DEF);
    if (!id) return quillon::unexpected(io_error(quillon_vfs::IoErrorKind::Other, "demo requires core:time"));
    auto component = quillon_defs::database::resolve_def_component<TimeSettingsDef>(database, *id, COMPONENT);
    if (!component) return quillon::unexpected(boxed(std::move(component).error()));
    // resolve_def_component checked the index, so the record exists.
    const auto& record = database.defs[id->index];
    // Resolution can succeed and still find no component, so this case gets its own diagnostic,
    // tied to the record.
    if (!component->has_value())
        return quillon::unexpected(boxed(record.diagnostic_at(COMPONENT, "", std::string(MISSING_SETTINGS))));
    GameClockConfig settings = std::move((*component)->settings);
    // Parsing alone does not accept the values: a config that fails validate() is reported against
    // the component and never returned.
    if (auto valid = settings.validate(); !valid) {
        return quillon::unexpected(boxed(record.diagnostic_at(COMPONENT, "", std::string(valid.error()))));
    }
    return settings;
}

}  // namespace quillon_demo

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_demo::TimeSettingsDef>::build(const ComponentEntry& entry, const RefContext&) {
    auto settings = quillon_core::game_clock::read_game_clock_config(entry.text);
    if (!settings) return quillon::unexpected(report_ron_error(entry, settings.error()));
    return BuiltComponent(quillon_demo::TimeSettingsDef{std::move(*settings)});
}

}  // namespace quillon_defs::registry
