/*
 * Converts the game clock and game time to one flat record and back. The fields carry no names or
 * tags, so the writing and reading functions must go through them in exactly the same order.
 * Loading collects the values in a SavedGameClock, checks them, builds a separate clock and puts
 * it into the world as the last step. The duration functions are shared with the simulation time
 * codec.
 */
#include "game_clock_codec.hpp"

#include "quillon_core/game_clock.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace quillon_save {

using quillon_core::Duration;
using quillon_core::u128;
using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameClockConfig;
using quillon_core::game_clock::GameTime;

void write_duration(PayloadWriter& writer, Duration duration) {
    writer.write_varint(duration.secs());
    writer.write_varint(duration.subsec_nanos());
}

Duration read_duration(PayloadReader& reader) {
    const std::uint64_t secs = reader.read_u64();
    const std::uint32_t nanos = reader.read_u32();
    if (!reader.ok()) return Duration();
    // Whole seconds hidden in the nanoseconds: 4 s with 2,500,000,000 ns has a carry of 2 and
    // means 6.5 s. The test below compares before adding, because the sum itself could wrap
    // around.
    const std::uint64_t carry = nanos / Duration::NANOS_PER_SEC;
    if (secs > std::numeric_limits<std::uint64_t>::max() - carry) {
        reader.fail_custom();
        return Duration();
    }
    return Duration(secs, nanos);
}

namespace {

constexpr std::string_view INVALID_STATE = "invalid saved game clock state";

void write_list(PayloadWriter& writer, const std::vector<std::uint32_t>& values) {
    writer.write_len(values.size());
    for (std::uint32_t value : values) writer.write_varint(value);
}

std::vector<std::uint32_t> read_list(PayloadReader& reader) {
    std::vector<std::uint32_t> values;
    const std::uint64_t count = reader.read_len();
    if (!reader.ok()) return values;
    // The count comes from the payload and is unproven, so the reservation is worked out by the
    // reader instead of using it directly.
    values.reserve(reader.reservation_for(count, sizeof(std::uint32_t)));
    // Stops at the first failed read, so a huge count in a short payload does not keep the loop
    // running.
    for (std::uint64_t i = 0; i < count && reader.ok(); ++i) values.push_back(reader.read_u32());
    return values;
}

// The bound is the number of modes and has to grow with the enum; the same holds for the 6 in
// read_request.
ClockMode read_mode(PayloadReader& reader) { return static_cast<ClockMode>(reader.read_variant_index(2)); }

void write_request(PayloadWriter& writer, const ClockRequest& request) {
    // The index in the variant is the wire tag. Reordering the alternatives would change the
    // meaning of saved requests and break the match with the cases in read_request.
    writer.write_varint(request.value.index());
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ClockRequest::SetMultiplier>) {
                writer.write_varint(r.multiplier);
            } else if constexpr (std::is_same_v<R, ClockRequest::SetMode>) {
                writer.write_varint(static_cast<std::uint32_t>(r.mode));
            } else if constexpr (std::is_same_v<R, ClockRequest::SetSpeedCap>) {
                writer.write_str(r.owner);
                writer.write_varint(r.multiplier);
            } else if constexpr (std::is_same_v<R, ClockRequest::ClearSpeedCap>) {
                writer.write_str(r.owner);
            }
        },
        request.value);
}

ClockRequest read_request(PayloadReader& reader) {
    switch (reader.read_variant_index(6)) {
        case 1: return ClockRequest::Resume{};
        case 2: return ClockRequest::SetMultiplier{reader.read_u32()};
        case 3: return ClockRequest::SetMode{read_mode(reader)};
        case 4: {
            std::string owner = reader.read_string();
            return ClockRequest::SetSpeedCap{std::move(owner), reader.read_u32()};
        }
        case 5: return ClockRequest::ClearSpeedCap{reader.read_string()};
        // Covers tag 0. A request made up after a failed read is harmless to the world, since
        // decode_game_clock tests the reader before using the list.
        default: return ClockRequest::Pause{};
    }
}

// Most fields are plain varints, so two swapped lines here would still load without an error but
// with the wrong settings. Change read_config together with this.
void write_config(PayloadWriter& w, const GameClockConfig& c) {
    w.write_varint(c.tick_game_seconds);
    w.write_varint(c.strategic_game_seconds_per_real_second);
    write_list(w, c.strategic_multipliers);
    w.write_varint(c.round_game_seconds);
    w.write_varint(c.round_real_millis);
    write_list(w, c.tactical_multipliers);
    w.write_varint(c.max_ticks_per_frame);
    write_duration(w, c.frame_budget);
    write_duration(w, c.max_frame_delta);
    w.write_varint(c.min_effective_multiplier);
    w.write_varint(c.lag_frames_before_suggestion);
    w.write_bool(c.auto_reduce_multiplier);
    w.write_varint(c.high_speed_multiplier);
}

GameClockConfig read_config(PayloadReader& r) {
    GameClockConfig c;
    c.tick_game_seconds = r.read_u32();
    c.strategic_game_seconds_per_real_second = r.read_u32();
    c.strategic_multipliers = read_list(r);
    c.round_game_seconds = r.read_u32();
    c.round_real_millis = r.read_u32();
    c.tactical_multipliers = read_list(r);
    c.max_ticks_per_frame = r.read_u32();
    c.frame_budget = read_duration(r);
    c.max_frame_delta = read_duration(r);
    c.min_effective_multiplier = r.read_u32();
    c.lag_frames_before_suggestion = r.read_u32();
    c.auto_reduce_multiplier = r.read_bool();
    c.high_speed_multiplier = r.read_u32();
    return c;
}

// Everything a save keeps of the clock and the game time, in wire order.
struct SavedGameClock {
    GameClockConfig config;
    std::uint64_t seconds = 0;
    std::uint64_t tick = 0;
    bool paused = false;
    ClockMode mode = ClockMode::Strategic;
    std::uint32_t multiplier = 0;
    std::uint32_t strategic_multiplier = 0;
    Duration backlog_quotient;
    std::uint32_t backlog_remainder = 0;
    std::map<std::string, std::uint32_t> speed_caps;
    std::vector<ClockRequest> requests;
};

bool contains(const std::vector<std::uint32_t>& values, std::uint32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The checks of the saved state against the settings' fresh clock.
bool plausible(const SavedGameClock& saved) {
    const GameClockConfig& c = saved.config;
    // The current multiplier must be in the list of the saved mode, while the strategic one is
    // checked against the strategic list in both modes. With tactical {1, 2} and strategic {1, 5},
    // a tactical save with multipliers 2 and 5 passes, and one with 5 and 5 fails.
    const auto& mode_list = saved.mode == ClockMode::Tactical ? c.tactical_multipliers : c.strategic_multipliers;
    // Leaves room for one more step of the longer kind: with a longest step of 60, seconds may be
    // at most 2^64 - 61.
    const std::uint64_t longest_step = std::max(c.tick_game_seconds, c.round_game_seconds);
    // Besides the multipliers, the remainder must be a true remainder, which also rejects a zero
    // divisor. The tick may not exceed the seconds, both are zero together or not at all, and the
    // tick must still be able to grow by one.
    return contains(mode_list, saved.multiplier) && contains(c.strategic_multipliers, saved.strategic_multiplier) &&
           saved.backlog_remainder < c.round_real_millis && saved.tick <= saved.seconds &&
           saved.tick != std::numeric_limits<std::uint64_t>::max() && (saved.tick != 0 || saved.seconds == 0) &&
           saved.seconds <= std::numeric_limits<std::uint64_t>::max() - longest_step;
}

}  // namespace

codecs::EncodeResult encode_game_clock(const quillon_ecs::World& world) {
    const GameClock* clock = world.get_resource<GameClock>();
    const GameTime* time = world.get_resource<GameTime>();
    // The two resources share one record, so having only one of them saves nothing.
    if (clock == nullptr || time == nullptr) return std::optional<Bytes>();
    PayloadWriter w;
    write_config(w, clock->config);
    w.write_varint(time->seconds);
    w.write_varint(time->tick);
    w.write_bool(clock->paused);
    w.write_varint(static_cast<std::uint32_t>(clock->mode));
    w.write_varint(clock->multiplier);
    w.write_varint(clock->strategic_multiplier);
    // The backlog in units of 1 / round_real_millis game nanoseconds, split exactly into
    // a duration of whole game nanoseconds and the units left over.
    const u128 per_nanosecond = clock->config.round_real_millis;
    // A backlog of 6,500 units at 1,000 per nanosecond gives quotient 6 and remainder 500, and
    // loading computes 1,000 * 6 + 500 again. A zero divisor yields zeros instead of a division by
    // zero.
    const u128 quotient = per_nanosecond == 0 ? 0 : clock->backlog / per_nanosecond;
    const u128 remainder = per_nanosecond == 0 ? 0 : clock->backlog % per_nanosecond;
    // A quotient too large for a duration is capped, not wrapped.
    write_duration(w, Duration::saturating_from_nanos(quotient));
    w.write_varint(static_cast<std::uint64_t>(remainder));
    w.write_len(clock->speed_caps.size());
    for (const auto& [owner, cap] : clock->speed_caps) {
        w.write_str(owner);
        w.write_varint(cap);
    }
    w.write_len(clock->requests.size());
    for (const ClockRequest& request : clock->requests) write_request(w, request);
    return std::optional<Bytes>(w.take());
}

codecs::DecodeResult decode_game_clock(quillon_ecs::World& world, ByteView payload, const LoadContext&) {
    PayloadReader r(payload);
    SavedGameClock saved;
    saved.config = read_config(r);
    saved.seconds = r.read_u64();
    saved.tick = r.read_u64();
    saved.paused = r.read_bool();  // read and not used: a loaded clock starts paused
    saved.mode = read_mode(r);
    saved.multiplier = r.read_u32();
    saved.strategic_multiplier = r.read_u32();
    saved.backlog_quotient = read_duration(r);
    saved.backlog_remainder = r.read_u32();
    const std::uint64_t caps = r.read_len();
    for (std::uint64_t i = 0; i < caps && r.ok(); ++i) {
        std::string owner = r.read_string();
        const std::uint32_t cap = r.read_u32();
        // A repeated owner keeps the last cap read, and a pair cut short by a failed read is
        // dropped.
        if (r.ok()) saved.speed_caps.insert_or_assign(std::move(owner), cap);
    }
    const std::uint64_t requests = r.read_len();
    if (r.ok()) saved.requests.reserve(r.reservation_for(requests, sizeof(ClockRequest)));
    for (std::uint64_t i = 0; i < requests && r.ok(); ++i) saved.requests.push_back(read_request(r));
    if (!r.ok()) return quillon::unexpected(r.error()->text());
    if (auto trailing = trailing_bytes_error(r.remaining())) return quillon::unexpected(std::move(*trailing));

    // The settings are judged first, so bad ones are reported with the clock's own refusal and not
    // as invalid state.
    auto created = GameClock::create(saved.config);
    if (!created) return quillon::unexpected(std::string(created.error()));
    GameClock clock = std::move(*created);
    if (!plausible(saved)) return quillon::unexpected(std::string(INVALID_STATE));
    for (const auto& [owner, cap] : saved.speed_caps) {
        // The new clock has not taken over the saved mode yet, so the mode is passed in
        // explicitly.
        auto valid = clock.validate_speed_cap(ClockRequest::SetSpeedCap{owner, cap}, saved.mode);
        if (!valid) return quillon::unexpected(std::string(valid.error()));
    }
    clock.mode = saved.mode;
    clock.multiplier = saved.multiplier;
    clock.strategic_multiplier = saved.strategic_multiplier;
    // Widened to 128 bits before multiplying, so the product is not cut to the width of the
    // setting.
    clock.backlog = u128{saved.config.round_real_millis} * saved.backlog_quotient.as_nanos() + saved.backlog_remainder;
    clock.speed_caps = std::move(saved.speed_caps);
    // Comes after mode, multipliers and caps are set, so that the queued requests meet the
    // restored clock.
    for (ClockRequest& request : saved.requests) {
        auto queued = clock.request(std::move(request));
        if (!queued) return quillon::unexpected(std::string(queued.error()));
    }
    // Setting the flag alone is not enough: a saved queue holding Resume would start the clock
    // again. The Pause queued last comes after it.
    clock.paused = true;
    (void)clock.request(ClockRequest::Pause{});  // a pause is always accepted

    // From here on nothing can return an error, which keeps clock and time from being replaced one
    // without the other.
    world.insert_resource(std::move(clock));
    world.insert_resource(GameTime{saved.seconds, saved.tick, 0});
    return {};
}

void register_game_clock_codec(codecs::SaveRegistry& registry) {
    codecs::register_resource_codec(registry, "core:clock", 1, {}, encode_game_clock, decode_game_clock);
}

}  // namespace quillon_save
