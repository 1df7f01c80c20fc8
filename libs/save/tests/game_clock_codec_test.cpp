/*
 * Checks the saved form of the game clock and of the simulation time, each read from and written
 * into a world's resources. ClockRecord builds clock payloads by hand, independently of the
 * encoder, so that single fields can be made invalid. Those payloads go to decode_game_clock,
 * which must either replace the clock and its time or leave both as they were. A restored clock is
 * also run beside the original to show that it continues in the same way.
 */
#include "game_clock_codec.hpp"

#include "quillon_save/core_codecs.hpp"

#include "quillon_core/game_clock.hpp"
#include "quillon_core/time.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_save {
namespace {

using quillon_core::Duration;
using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameClockConfig;
using quillon_core::game_clock::GameTime;
using quillon_ecs::World;

// The fields of a `core:clock` record, written in the record's order by `record()`;
// defaults are a valid record of the default settings.
struct ClockRecord {
    GameClockConfig config;
    // The time and tick count have to agree: the tests below have 5 seconds at tick 0, and 3 ticks
    // in 2 seconds, refused.
    std::uint64_t seconds = 120;
    std::uint64_t tick = 2;
    bool paused = false;
    // 0 is the strategic mode and 1 the tactical one. Each mode accepts its own list of
    // multipliers.
    std::uint32_t mode = 0;
    std::uint32_t multiplier = 1;
    std::uint32_t strategic_multiplier = 1;
    // The backlog is stored in three parts: whole seconds, nanoseconds, and a remainder that must
    // stay below round_real_millis.
    std::uint64_t backlog_secs = 0;
    std::uint32_t backlog_nanos = 0;
    std::uint32_t backlog_remainder = 0;
    // A vector of pairs lets a test write owners as it likes, including an empty name.
    std::vector<std::pair<std::string, std::uint32_t>> caps;
    std::vector<Bytes> requests;  // each already encoded

    Bytes record() const {
        PayloadWriter w;
        // A list is its length followed by one varint for each value.
        const auto list = [&](const std::vector<std::uint32_t>& values) {
            w.write_len(values.size());
            for (std::uint32_t v : values) w.write_varint(v);
        };
        const GameClockConfig& c = config;
        // The settings come first and the state after them. The payload has no field names, so a
        // swapped line here would be read as another field.
        w.write_varint(c.tick_game_seconds);
        w.write_varint(c.strategic_game_seconds_per_real_second);
        list(c.strategic_multipliers);
        w.write_varint(c.round_game_seconds);
        w.write_varint(c.round_real_millis);
        list(c.tactical_multipliers);
        w.write_varint(c.max_ticks_per_frame);
        write_duration(w, c.frame_budget);
        write_duration(w, c.max_frame_delta);
        w.write_varint(c.min_effective_multiplier);
        w.write_varint(c.lag_frames_before_suggestion);
        w.write_bool(c.auto_reduce_multiplier);
        w.write_varint(c.high_speed_multiplier);
        w.write_varint(seconds);
        w.write_varint(tick);
        w.write_bool(paused);
        w.write_varint(mode);
        w.write_varint(multiplier);
        w.write_varint(strategic_multiplier);
        w.write_varint(backlog_secs);
        w.write_varint(backlog_nanos);
        w.write_varint(backlog_remainder);
        w.write_len(caps.size());
        for (const auto& [owner, cap] : caps) {
            w.write_str(owner);
            w.write_varint(cap);
        }
        w.write_len(requests.size());
        // Written without a length of their own, since each request already begins with its tag.
        for (const Bytes& r : requests) w.write_raw(r);
        return w.take();
    }
};

// Tag 3 sets the mode, here to 1, tactical. Below, tag 2 sets the multiplier to 4.
const Bytes SET_MODE_TACTICAL = {3, 1};
const Bytes SET_MULTIPLIER_4 = {2, 4};

GameClock default_clock() { return GameClock::create(GameClockConfig{}).value(); }

TEST(GameClockCodec, RoundTripContinuesIdentically) {
    World world;
    GameClock clock = default_clock();
    clock.multiplier = 5;
    clock.strategic_multiplier = 5;
    // A backlog that is not a multiple of round_real_millis makes both the 7 nanoseconds and the
    // remainder 3 matter.
    clock.backlog = quillon_core::u128{7} * clock.config.round_real_millis + 3;
    clock.speed_caps = {{"battle", 2}, {"menu", 15}};
    // The request is only queued at this point, so the saved multiplier is still 5 and the 15
    // travels in the request list.
    ASSERT_TRUE(clock.request(ClockRequest::SetMultiplier{15}));
    world.insert_resource(std::move(clock));
    world.insert_resource(GameTime{3600, 60, 60});
    // The first value() takes the encoding result, the second the optional inside it, which is
    // empty when a resource is missing.
    const Bytes payload = encode_game_clock(world).value().value();

    World loaded;
    loaded.insert_resource(default_clock());
    ASSERT_TRUE(decode_game_clock(loaded, payload, LoadContext{}));
    const GameClock& original = world.resource<GameClock>();
    const GameClock& restored = loaded.resource<GameClock>();
    EXPECT_EQ(restored.config, original.config);
    EXPECT_EQ(restored.mode, original.mode);
    EXPECT_EQ(restored.multiplier, 5u);
    EXPECT_EQ(restored.strategic_multiplier, 5u);
    EXPECT_TRUE(restored.backlog == original.backlog);
    EXPECT_EQ(restored.speed_caps, original.speed_caps);
    EXPECT_TRUE(restored.paused) << "a loaded clock starts paused";
    // The pause is queued behind the saved requests, so applying the queue sets 15 first and still
    // ends paused.
    EXPECT_EQ(restored.requests, (std::vector<ClockRequest>{ClockRequest::SetMultiplier{15}, ClockRequest::Pause{}}));
    // The third field is not restored: it was 60 in the saved world and is 0 after the load.
    EXPECT_EQ(loaded.resource<GameTime>(), (GameTime{3600, 60, 0}));

    // Both clocks apply their requests, resume and take the same frame: same state after.
    GameClock& a = world.resource_mut<GameClock>();
    GameClock& b = loaded.resource_mut<GameClock>();
    a.apply_requests();
    b.apply_requests();
    EXPECT_TRUE(b.paused) << "still paused once the saved requests applied";
    // Only the loaded clock needs a resume. Without it the two would not take the 16 ms frame
    // under equal conditions.
    ASSERT_TRUE(b.request(ClockRequest::Resume{}));
    b.apply_requests();
    for (GameClock* c : {&a, &b}) c->accumulate(Duration::from_millis(16));
    EXPECT_TRUE(a.backlog == b.backlog);
    EXPECT_EQ(a.effective_multiplier(), b.effective_multiplier());
    EXPECT_EQ(a.step_due(), b.step_due());
}

TEST(GameClockCodec, NothingWithoutBothResources) {
    World world;
    world.insert_resource(GameTime{});
    // GameTime alone is not enough, and a missing clock is an empty success, not an error.
    EXPECT_EQ(encode_game_clock(world).value(), std::nullopt);
}

TEST(GameClockCodec, SavedStateIsCheckedBeforeAnythingChanges) {
    ClockRecord remainder_too_large;
    // The remainder may go up to round_real_millis - 1, so this is the smallest value refused.
    remainder_too_large.backlog_remainder = remainder_too_large.config.round_real_millis;
    ClockRecord tactical_with_strategic_speed;
    tactical_with_strategic_speed.mode = 1;
    // 5 is a strategic speed and 4, used below, a tactical one; each is placed in the other mode's
    // field.
    tactical_with_strategic_speed.multiplier = 5;
    ClockRecord strategic_with_tactical_speed;
    strategic_with_tactical_speed.strategic_multiplier = 4;
    ClockRecord ticks_without_time;
    ticks_without_time.tick = 0;
    ticks_without_time.seconds = 5;
    ClockRecord more_ticks_than_seconds;
    more_ticks_than_seconds.tick = 3;
    more_ticks_than_seconds.seconds = 2;
    ClockRecord lists_off_the_minimum;
    // The list does increase strictly, so it is refused for its first value.
    lists_off_the_minimum.config.strategic_multipliers = {2, 5};
    ClockRecord unnamed_cap;
    // The cap of 2 is a valid multiplier, which leaves the empty owner as the reason.
    unnamed_cap.caps = {{"", 2}};
    ClockRecord speed_of_another_mode;
    // The record is in strategic mode, where 4 is not offered. The same request is accepted
    // further down when a change to tactical mode precedes it.
    speed_of_another_mode.requests = {SET_MULTIPLIER_4};
    ClockRecord trailing;

    const std::vector<std::pair<Bytes, std::string>> cases = {
        {remainder_too_large.record(), "invalid saved game clock state"},
        {tactical_with_strategic_speed.record(), "invalid saved game clock state"},
        {strategic_with_tactical_speed.record(), "invalid saved game clock state"},
        {ticks_without_time.record(), "invalid saved game clock state"},
        {more_ticks_than_seconds.record(), "invalid saved game clock state"},
        {lists_off_the_minimum.record(), "multipliers must start at the minimum and increase strictly"},
        {unnamed_cap.record(), "speed cap requires an owner and a valid positive multiplier"},
        {speed_of_another_mode.record(), "unsupported game clock multiplier"},
        {[&] {
             Bytes b = trailing.record();
             b.push_back(0);
             return b;
         }(),
         "1 trailing bytes"},
        {Bytes{60}, std::string(END_OF_INPUT_TEXT)},
    };
    for (const auto& [payload, message] : cases) {
        World world;
        GameClock before = default_clock();
        // No record above has multiplier 2 or the time 7 at tick 1, so a partly applied load would
        // show in the checks below.
        before.multiplier = 2;
        world.insert_resource(std::move(before));
        world.insert_resource(GameTime{7, 1, 7});
        auto decoded = decode_game_clock(world, payload, LoadContext{});
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error(), message);
        EXPECT_EQ(world.resource<GameClock>().multiplier, 2u) << "the previous clock stays";
        EXPECT_EQ(world.resource<GameTime>(), (GameTime{7, 1, 7}));
    }
}

TEST(GameClockCodec, AcceptedEdgeStates) {
    ClockRecord fresh;
    // Tick 0 is valid together with 0 seconds, unlike tick 0 with 5 seconds above.
    fresh.tick = 0;
    fresh.seconds = 0;
    ClockRecord switching;
    // Requests are checked in sequence, each against the mode the earlier ones lead to, so the
    // order of these two matters.
    switching.requests = {SET_MODE_TACTICAL, SET_MULTIPLIER_4};
    ClockRecord backlog;
    backlog.backlog_nanos = 7;
    backlog.backlog_remainder = 3;
    for (const ClockRecord* record : {&fresh, &switching, &backlog}) {
        // The world holds no clock beforehand; the load inserts one and does not need a previous
        // one.
        World world;
        ASSERT_TRUE(decode_game_clock(world, record->record(), LoadContext{}));
        EXPECT_TRUE(world.resource<GameClock>().paused);
    }
    World world;
    ASSERT_TRUE(decode_game_clock(world, backlog.record(), LoadContext{}));
    // 7 nanoseconds times 1000 plus the remainder 3 gives 7003.
    EXPECT_TRUE(world.resource<GameClock>().backlog == quillon_core::u128{7} * 1000 + 3);
    // The same backlog is written back as it was read.
    EXPECT_EQ(encode_game_clock(world).value().value().size(), backlog.record().size() + 1)
        << "the record plus the queued pause";
}

TEST(SimulationTimeCodec, SetsTickAndElapsedAndKeepsTheStep) {
    World world;
    // The payload itself is well formed. The resource must exist because the step is taken from it
    // and not from the save.
    EXPECT_EQ(decode_sim_time(world, Bytes{1, 0, 0}, LoadContext{}).error(), "this run has no SimulationTime");
    world.insert_resource(quillon_core::time::SimulationTime{5, Duration::from_millis(10), Duration::from_millis(50)});
    PayloadWriter w;
    w.write_varint(9);
    w.write_varint(2);
    // More than one second of nanoseconds is carried over: 2 s and 1,500,000,000 ns become 3 s and
    // 500,000,000 ns.
    w.write_varint(1'500'000'000);
    ASSERT_TRUE(decode_sim_time(world, w.bytes(), LoadContext{}));
    const auto& time = world.resource<quillon_core::time::SimulationTime>();
    EXPECT_EQ(time.tick, 9u);
    EXPECT_EQ(time.elapsed, Duration(3, 500'000'000));
    EXPECT_EQ(time.step, Duration::from_millis(10));
    // The normalised duration is written, not the form that was read: tick 9, 3 seconds, then
    // 500,000,000 as a five-byte varint.
    EXPECT_EQ(encode_sim_time(world).value().value(), (Bytes{9, 3, 0x80, 0xCA, 0xB5, 0xEE, 0x01}));

    Bytes overflow = {0};
    PayloadWriter big;
    big.write_varint(UINT64_MAX);
    // The carry of one second on top of the largest 64-bit count cannot be held, so the load fails
    // instead of wrapping.
    big.write_varint(1'000'000'000);
    overflow.insert(overflow.end(), big.bytes().begin(), big.bytes().end());
    EXPECT_EQ(decode_sim_time(world, overflow, LoadContext{}).error(), READER_CUSTOM_TEXT);
    EXPECT_EQ(decode_sim_time(world, Bytes{1, 0, 0, 0}, LoadContext{}).error(), "1 trailing bytes");
}

}  // namespace
}  // namespace quillon_save
