/*
 * Reads the game clock settings from RON text and checks that the clock can run on them. Reading
 * goes through the schemas, with durations taking their own reader so that an overflow becomes a
 * read error. validate is a separate step that tests single values first, then the multiplier
 * lists, and last the products the clock forms from them; GameClock relies on it for its 128-bit
 * arithmetic.
 */
#include "quillon_core/game_clock_config.hpp"

#include <quillon_ron/schema.hpp>

#include <limits>
#include <optional>

namespace quillon_core::game_clock {

namespace {

std::optional<u128> checked_mul(u128 a, u128 b) {
    // Dividing the maximum by a finds an overflow without causing one; a zero factor is let
    // through, as it cannot overflow and must not be the divisor.
    if (a != 0 && b > U128_MAX / a) return std::nullopt;
    return a * b;
}

// With minimum 1, {1, 2, 4} passes while {2, 4} and {1, 2, 2} fail. An accepted list has its
// smallest value in front and its largest at the back, which validate and GameClock::check_lag
// use.
bool multipliers_ok(const std::vector<std::uint32_t>& list, std::uint32_t minimum) {
    if (list.empty() || list.front() != minimum) return false;
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i] <= list[i - 1]) return false;
    }
    return true;
}

// A product of factors that must stay at or below `limit`; every partial product is checked.
bool product_within(std::initializer_list<u128> factors, u128 limit) {
    u128 product = 1;
    for (u128 factor : factors) {
        const std::optional<u128> next = checked_mul(product, factor);
        if (!next) return false;
        product = *next;
    }
    return product <= limit;
}

// The standard duration form `(secs: S, nanos: N)`; nanoseconds of a second or more carry.
struct DurationForm {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;
};

constexpr auto ron_schema(quillon_ron::Tag<DurationForm>) {
    using namespace quillon_ron;
    return record<DurationForm>("Duration", field<&DurationForm::secs>("secs"), field<&DurationForm::nanos>("nanos"));
}

void read_duration(quillon_ron::Reader& reader, Duration& out) {
    DurationForm form;
    quillon_ron::read_value(reader, form);
    if (!reader.ok()) return;
    // Nanoseconds of 2,500,000,000 carry 2 seconds. The test comes before the Duration is built,
    // and on failure `out` keeps its value.
    const std::uint64_t carry = form.nanos / Duration::NANOS_PER_SEC;
    if (form.secs > std::numeric_limits<std::uint64_t>::max() - carry) {
        reader.fail_value("overflow deserializing Duration");
        return;
    }
    out = Duration(form.secs, form.nanos);
}

}  // namespace

constexpr auto ron_schema(quillon_ron::Tag<GameClockConfig>) {
    using namespace quillon_ron;
    using C = GameClockConfig;
    return record<C>(
        "GameClockConfig", field<&C::tick_game_seconds>("tick_game_seconds", with_default),
        field<&C::strategic_game_seconds_per_real_second>("strategic_game_seconds_per_real_second", with_default),
        field<&C::strategic_multipliers>("strategic_multipliers", with_default),
        field<&C::round_game_seconds>("round_game_seconds", with_default),
        field<&C::round_real_millis>("round_real_millis", with_default),
        field<&C::tactical_multipliers>("tactical_multipliers", with_default),
        field<&C::max_ticks_per_frame>("max_ticks_per_frame", with_default),
        field_with<&C::frame_budget, read_duration>("frame_budget", false),
        field_with<&C::max_frame_delta, read_duration>("max_frame_delta", false),
        field<&C::min_effective_multiplier>("min_effective_multiplier", with_default),
        field<&C::lag_frames_before_suggestion>("lag_frames_before_suggestion", with_default),
        field<&C::auto_reduce_multiplier>("auto_reduce_multiplier", with_default),
        field<&C::high_speed_multiplier>("high_speed_multiplier", with_default));
}

quillon::Expected<void, std::string_view> GameClockConfig::validate() const {
    // A zero step length or round time would make step_cost zero, and step_due would then hold
    // with an empty backlog.
    if (round_real_millis == 0 || strategic_game_seconds_per_real_second == 0 || round_game_seconds == 0 ||
        tick_game_seconds == 0) {
        return quillon::unexpected(std::string_view("game clock steps and tempo must be positive"));
    }
    // Zero max_ticks_per_frame would block every step, and zero lag_frames_before_suggestion would
    // let check_lag suggest a lower speed without any lag.
    if (max_ticks_per_frame == 0 || frame_budget.is_zero() || max_frame_delta.is_zero() ||
        lag_frames_before_suggestion == 0 || min_effective_multiplier == 0 || high_speed_multiplier == 0) {
        return quillon::unexpected(std::string_view("game clock limits must be positive"));
    }
    // Must precede the range checks below, which call back() on both lists; that is undefined on
    // an empty one.
    if (!multipliers_ok(strategic_multipliers, min_effective_multiplier) ||
        !multipliers_ok(tactical_multipliers, min_effective_multiplier)) {
        return quillon::unexpected(std::string_view("multipliers must start at the minimum and increase strictly"));
    }
    // The largest backlog increase of one frame must fit the 128-bit backlog.
    const u128 delta = max_frame_delta.as_nanos();
    // Follows the tactical branch of GameClock::units_per_nanosecond at the highest multiplier and
    // longest frame. Its factor of 1000 is moved to the limit.
    const bool tactical_fits =
        product_within({round_game_seconds, delta, tactical_multipliers.back()}, U128_MAX / 1000);
    const bool strategic_fits = product_within(
        {strategic_game_seconds_per_real_second, delta, strategic_multipliers.back(), round_real_millis}, U128_MAX);
    if (!tactical_fits || !strategic_fits) {
        return quillon::unexpected(std::string_view("game clock tempo exceeds accumulator range"));
    }
    return {};
}

// Does not call validate itself; GameClock::create does so before it builds a clock.
quillon::Expected<GameClockConfig, quillon_ron::Error> read_game_clock_config(std::string_view text) {
    return quillon_ron::read<GameClockConfig>(text);
}

}  // namespace quillon_core::game_clock
