#pragma once
// The game clock's settings from data: the definition `core:time` carries them in its
// "TimeSettingsDef" component, one `GameClockConfig` written as a record of any of its
// thirteen keys (a key left out keeps the engine default):
//
//     "TimeSettingsDef": (tick_game_seconds: 60, tactical_multipliers: [1, 2, 4],
//                         frame_budget: (secs: 0, nanos: 8000000))
//
// `apply_time_settings` reads and checks them when the game is built and on every reload.

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_core/game_clock_config.hpp>
#include <quillon_defs/registry.hpp>

#include <string>
#include <string_view>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon_demo {

/// The component of `core:time`: the game clock's settings.
struct TimeSettingsDef {
    static constexpr std::string_view type_path = "quillon_demo::TimeSettingsDef";
    /// The settings as written (not validated).
    quillon_core::game_clock::GameClockConfig settings;
    friend bool operator==(const TimeSettingsDef&, const TimeSettingsDef&) = default;
};

/// The text of a game clock refusal as a boxed error: display the clock's message, debug
/// `ConfigError("message")`.
class ClockConfigError final : public quillon::Error {
public:
    explicit ClockConfigError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    std::string display() const override { return message_; }
    std::string debug() const override { return "ConfigError(" + quillon::debug_quoted(message_) + ")"; }

private:
    std::string message_;
};

/// A clock refusal (`GameClock::new` or `check_reconfigure`) as a boxed `ClockConfigError`.
quillon::BoxedError clock_config_error(std::string_view message);

/// The validated settings of `core:time`, or the first failure: "demo requires core:time"
/// (an error of kind other) without that definition; else a diagnostic: "missing time
/// settings" at the definition without a "TimeSettingsDef" component, the failures of
/// resolving the component ("unregistered component '{}'", "component '{}' is not
/// registered as '{}'", the factory's diagnostic, "component factory returned a mismatched
/// type"), or the clock's refusal at the component.
quillon::Expected<quillon_core::game_clock::GameClockConfig, quillon::BoxedError> apply_time_settings(
    const quillon_defs::database::DefDatabase& database);

}  // namespace quillon_demo

/// Reads the settings record (optionally named `GameClockConfig`); no value checks.
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::TimeSettingsDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
