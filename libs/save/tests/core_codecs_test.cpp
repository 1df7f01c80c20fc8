/*
 * Exercises the codecs that carry engine state through a save: parent links, transforms,
 * visibility, entity timers, the random generator, the clocks and the named timers. Most cases
 * call a codec directly, compare its bytes with a payload built by hand, then decode good and
 * damaged payloads and look at what is left in the world. Encoders answer on two levels: an outer
 * result for success, and inside it an optional that is empty when there is nothing to write. The
 * closing case runs two whole games through one save and requires them to continue in step.
 */
#include "quillon_save/core_codecs.hpp"

#include "chain.hpp"
#include "fixture.hpp"
#include "quillon_save/loader.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_core/app.hpp"
#include "quillon_core/game_clock.hpp"
#include "quillon_core/time.hpp"
#include "quillon_core/timers.hpp"
#include "quillon_core/transform.hpp"
#include "quillon_save/core_serde.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

namespace quillon_save {
namespace {

using namespace quillon_save::testing;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameTime;
using quillon_core::rng::SimulationRng;
using quillon_core::time::SimulationTime;
using quillon_core::timers::Seconds;
using quillon_core::timers::Ticks;
using quillon_core::timers::Timer;
using quillon_core::timers::TimerClock;
using quillon_core::timers::TimerFinished;
using quillon_core::timers::Timers;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::ChildOf;

// GoogleTest builds a new fixture object for each test, so world, registry and tracked start fresh
// every time. The registry member is initialised before the constructor body runs, so the child_of
// codec is added to a ready registry.
class Hierarchy : public ::testing::Test {
protected:
    Hierarchy() { register_child_of_codec(registry); }
    World world;
    SaveRegistry registry = test_registry();
    std::optional<TrackedSave> tracked;
};

TEST_F(Hierarchy, ParentLinksSurviveARoundTrip) {
    // The child is created first, so its record comes before its parent's.
    const Entity child = world.spawn(Health{1});
    const Entity parent = world.spawn(Health{2});
    // This makes the link a forward reference: record 0 names id 1, whose own record comes later
    // in the file. Decoding must therefore know both entities before it resolves the link.
    world.insert(child, ChildOf(parent));
    // Ids are handed out in call order from 0, so the child gets 0 and the parent 1. The lookups
    // by id further down depend on this order.
    ensure_save_id(world, child);
    ensure_save_id(world, parent);
    const Bytes file = encode_save(world, registry, SaveInfo{}, tracked).value();

    auto report = decode_save(world, registry, file, LoadContext{});
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_TRUE(report->unknown_components.empty());
    // Entities are found again through their saved ids, because the handles taken before the load
    // need not be the ones in use after it.
    std::map<std::uint64_t, Entity> by_id;
    quillon_ecs::QueryState<Entity, const SaveId> query;
    query.for_each(world, [&](Entity e, const SaveId& id) { by_id[id.value] = e; });
    ASSERT_EQ(by_id.size(), 2u);
    const ChildOf* link = world.get<ChildOf>(by_id.at(0));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->parent, by_id.at(1));
    // Children is the reverse side of the link. No codec for it is registered here, so it has to
    // be rebuilt when ChildOf is inserted during the load.
    const auto* children = world.get<quillon_ecs::Children>(by_id.at(1));
    ASSERT_NE(children, nullptr);
    EXPECT_TRUE(children->contains(by_id.at(0)));
}

TEST_F(Hierarchy, AParentWithoutSaveIdFailsTheSave) {
    // The parent carries no component of its own, and neither this test nor the save gives it an
    // id, so the child's link has nothing it could be written as.
    const Entity parent = world.spawn();
    world.spawn(ChildOf(parent));
    auto file = encode_save(world, registry, SaveInfo{}, tracked);
    ASSERT_FALSE(file);
    ASSERT_TRUE(file.error().is<SaveError::Encode>());
    EXPECT_EQ(file.error().get<SaveError::Encode>()->codec, "core:child_of");
    // The message has a leading part that ends at the first colon and space. It is cut off, and
    // just the reason after it is compared.
    EXPECT_EQ(file.error().get<SaveError::Encode>()->message.substr(
                  file.error().get<SaveError::Encode>()->message.find(": ") + 2),
              "referenced entity has no SaveId");
}

TEST_F(Hierarchy, DecoderFailures) {
    const Entity entity = world.spawn(SaveId{1});
    EntityRefScope scope;
    // decode_child_of is not passed an id table, so the mapping has to be installed before the
    // first call. Only saved id 1 resolves, and it resolves to the entity itself.
    install_read_table({{1, entity}});
    const LoadContext context;
    // The three failures differ in how far reading gets: 42 is a complete id with no entry in the
    // table, {1, 0} holds a good id plus one spare byte, and 0x80 has its continuation bit set
    // with no byte after it.
    EXPECT_EQ(decode_child_of(world, entity, Bytes{42}, context).error(), "saved entity 42 does not exist");
    EXPECT_EQ(decode_child_of(world, entity, Bytes{1, 0}, context).error(), "1 trailing bytes");
    EXPECT_EQ(decode_child_of(world, entity, Bytes{0x80}, context).error(), END_OF_INPUT_TEXT);
    // Checked between the failures and the success, so it shows that none of the three bad
    // payloads inserted a link, not even the one whose id was good.
    EXPECT_FALSE(world.has<ChildOf>(entity));
    EXPECT_TRUE(decode_child_of(world, entity, Bytes{1}, context));
    EXPECT_EQ(world.get<ChildOf>(entity)->parent, entity) << "a self link is kept as written";
}

// Besides collecting names in registration order, this checks that each codec is at version 1 with
// no migrations. Raising a codec's version or adding a migration makes the callers fail here, so
// the expectation has to change along with the codec.
std::vector<std::string> names_of(const auto& codecs) {
    std::vector<std::string> names;
    for (const auto& codec : codecs) {
        names.push_back(codec.name);
        EXPECT_EQ(codec.version, 1u) << codec.name;
        EXPECT_TRUE(codec.migrations.empty()) << codec.name;
    }
    return names;
}

TEST(CoreCodecs, RegisterInTheirOrder) {
    SaveRegistry registry;
    register_core_codecs(registry);
    // Components and resources are kept in separate lists, so this shows the order within each
    // list but not how the two interleave. The collision test below shows part of that.
    EXPECT_EQ(names_of(registry.components),
              (std::vector<std::string>{"core:child_of", "core:transform2d", "core:visibility", "core:timer"}));
    EXPECT_EQ(names_of(registry.resources),
              (std::vector<std::string>{"core:clock", "core:rng", "core:sim_time", "core:timers"}));
}

TEST(CoreCodecs, NamesAreClaimedClockFirstAndNeverTwice) {
    // Turns the panic into its text so that it can be compared. The registry is taken by reference
    // and keeps whatever was registered before the panic.
    const auto panic_text = [](SaveRegistry& registry) -> std::string {
        try {
            register_core_codecs(registry);
        } catch (const quillon::Panic& panic) {
            return panic.what();
        }
        return "no panic";
    };
    SaveRegistry twice;
    register_core_codecs(twice);
    // The second pass stops at the first name it tries to claim, so the name in the message also
    // shows that core:clock comes first.
    EXPECT_EQ(panic_text(twice), "save name 'core:clock' registered twice");

    // The resources claimed before core:child_of are registered when it collides.
    SaveRegistry taken;
    // Here a resource holds the name that a component codec wants. The collision shows that
    // components and resources share one set of names.
    register_typed_resource<Score>(taken, "core:child_of");
    EXPECT_EQ(panic_text(taken), "save name 'core:child_of' registered twice");
    // A panic does not undo earlier registrations: the three resources claimed before the
    // collision stay. core:timers is absent, so it is registered after core:child_of.
    EXPECT_EQ(names_of(taken.resources),
              (std::vector<std::string>{"core:child_of", "core:clock", "core:rng", "core:sim_time"}));
    EXPECT_TRUE(taken.components.empty());
}

// ---- core:rng ----------------------------------------------------------------------------

Bytes rng_payload(std::uint64_t seed, u128 position) {
    // The expected layout, written out separately from encode_rng: the seed as a varint, then the
    // word position as a 128-bit varint. A change to the saved format shows up as a mismatch with
    // these bytes.
    PayloadWriter writer;
    writer.write_varint(seed);
    writer.write_varint128(position);
    return writer.take();
}

std::vector<std::uint64_t> draw(SimulationRng& rng, int count) {
    std::vector<std::uint64_t> values;
    // Each 64-bit value uses two 32-bit words of the stream, so count draws move the word position
    // on by 2 * count.
    for (int i = 0; i < count; ++i) values.push_back(rng.next_u64());
    return values;
}

TEST(RngCodec, WritesSeedAndWordsHandedOut) {
    auto app = App::create(quillon_core::time::SimulationConfig{.seed = 42}).value();
    // The first value() unwraps the result and the second the optional payload. The seed comes
    // from the application's configuration, and creating the application uses up no words.
    EXPECT_EQ(encode_rng(app.world()).value().value(), rng_payload(42, 0)) << "before any draw";
    draw(app.world().resource_mut<SimulationRng>(), 35);  // 70 words: past the first buffer
    EXPECT_EQ(encode_rng(app.world()).value().value(), rng_payload(42, 70));

    World empty;
    // A world without a generator is not an error: encoding succeeds with an empty optional.
    EXPECT_EQ(encode_rng(empty).value(), std::nullopt);
}

TEST(RngCodec, LoadContinuesWithTheSavingRunsNextValues) {
    // Positions on both sides of a buffer boundary, an odd word, and near the wrap of the
    // 64-bit block counter, where the generator's own count leaves the 2^68 word range.
    const std::uint64_t top_block = UINT64_MAX;
    // With 16 words to a block, u128{top_block} * 16 + 5 equals 2^68 - 11. The 80 words drawn
    // below therefore run past the wrap, and from 2^68 - 1 the very first value already straddles
    // it. Starting at 63, the first value takes words 63 and 64, one from each side of the buffer
    // boundary.
    const std::vector<u128> positions = {0, 1, 63, 64, 65, 1'000'001, u128{top_block} * 16 + 5, (u128{1} << 68) - 1};
    for (const u128 position : positions) {
        SimulationRng saving = SimulationRng::seed_from_u64(0xC0FFEE);
        saving.set_word_position(position);
        World world;
        // The world gets its own copy, so saving stays at position and can serve below as the run
        // that was never interrupted.
        world.insert_resource(saving);
        const Bytes payload = encode_rng(world).value().value();
        EXPECT_EQ(payload, rng_payload(0xC0FFEE, position)) << static_cast<std::uint64_t>(position);

        World loaded;  // no generator yet: the decoder creates it
        ASSERT_TRUE(decode_rng(loaded, payload, LoadContext{}));
        SimulationRng& restored = loaded.resource_mut<SimulationRng>();
        EXPECT_EQ(restored.seed(), 0xC0FFEEu);
        // 40 values are 80 words, more than the 64-word buffer holds, so each start position goes
        // through at least one refill. Matching values show that the position within the buffer
        // was restored, not just the block.
        EXPECT_EQ(draw(restored, 40), draw(saving, 40)) << static_cast<std::uint64_t>(position);
    }
}

TEST(RngCodec, FailuresLeaveTheGeneratorAlone) {
    Bytes overlong(19, 0xFF);  // a u128 varint whose nineteenth byte is above 3
    overlong.back() = 0x04;
    // The leading 9 is a complete one-byte seed, so decoding gets past it and fails on the
    // position that follows.
    overlong.insert(overlong.begin(), 9);
    Bytes trailing = rng_payload(9, 300);
    trailing.push_back(0);
    // The first three payloads end at different points: before the seed, after the seed, and in
    // the middle of the position's varint.
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{}, std::string(END_OF_INPUT_TEXT)},
        {{9}, std::string(END_OF_INPUT_TEXT)},
        {{9, 0x80}, std::string(END_OF_INPUT_TEXT)},
        {overlong, std::string(OVERLONG_VARINT_TEXT)},
        {trailing, "1 trailing bytes"},
    };
    for (const auto& [payload, message] : cases) {
        World world;
        SimulationRng before = SimulationRng::seed_from_u64(5);
        // The generator is moved to word 6 first, so a failing decode that reset the position, and
        // not only one that replaced the seed, would break the comparison at the end.
        draw(before, 3);
        world.insert_resource(before);
        auto decoded = decode_rng(world, payload, LoadContext{});
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error(), message);
        EXPECT_EQ(world.resource<SimulationRng>(), before);
    }
}

// ---- component codecs --------------------------------------------------------------------

// A payload for a component codec's decoder and the failure it gives.
struct DecodeCase {
    Bytes payload;
    std::string error;  // empty: the decode succeeds
};

// Decodes each payload into a fresh entity: a success inserts a T, a failure nothing.
template <typename T>
void check_component_decoding(std::string_view codec_name, const std::vector<DecodeCase>& cases) {
    SaveRegistry registry;
    register_core_codecs(registry);
    // The codec is looked up by its registered name and called through the registry entry, as a
    // load would reach it, so a name tied to the wrong decoder is noticed too.
    const codecs::ComponentCodec* codec = registry.find_component(codec_name);
    // A failed ASSERT returns from this helper only, and the calling test carries on after the
    // call.
    ASSERT_NE(codec, nullptr);
    for (const DecodeCase& c : cases) {
        World world;
        // The entity starts without a T, so whether it has one afterwards depends on the decode
        // alone.
        const Entity entity = world.spawn(SaveId{1});
        auto decoded = codec->decode(world, entity, c.payload, LoadContext{});
        if (c.error.empty()) {
            EXPECT_TRUE(decoded) << codec_name << ": " << decoded.error();
            EXPECT_TRUE(world.has<T>(entity));
        } else {
            ASSERT_FALSE(decoded) << codec_name << ": " << c.error;
            EXPECT_EQ(decoded.error(), c.error) << codec_name;
            EXPECT_FALSE(world.has<T>(entity)) << codec_name << ": nothing inserted on a failure";
        }
    }
}

TEST(TransformCodec, TwentyBytesExactly) {
    // Five floats of four bytes make the 20 bytes. The rotation is a NaN with an extra low bit
    // set, so a codec that replaced it with a standard NaN would be caught.
    const Transform2d transform{{4.0f, -8.5f}, std::bit_cast<float>(0x7FC00001u), {2.0f, 2.0f}};
    World world;
    const Entity entity = world.spawn(transform);
    const Bytes payload = encode_transform2d(world, entity).value().value();
    ASSERT_EQ(payload.size(), 20u);
    EXPECT_EQ(encode_transform2d(world, world.spawn()).value(), std::nullopt);

    Bytes longer = payload;
    longer.push_back(0);
    check_component_decoding<Transform2d>("core:transform2d",
                                          {{payload, ""},
                                           {Bytes(payload.begin(), payload.end() - 1), std::string(END_OF_INPUT_TEXT)},
                                           {longer, "1 trailing bytes"},
                                           {{}, std::string(END_OF_INPUT_TEXT)}});

    World loaded;
    // The target already holds a default transform, so this decode has to overwrite a component,
    // while the helper above covers inserting a new one.
    const Entity target = loaded.spawn(Transform2d{});
    ASSERT_TRUE(decode_transform2d(loaded, target, payload, LoadContext{}));
    const Transform2d& back = *loaded.get<Transform2d>(target);
    EXPECT_EQ(back.translation, transform.translation);
    // Compared as bits, because a NaN is unequal even to itself. For the same reason the fields
    // are checked one at a time and not as a whole Transform2d.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.rotation), 0x7FC00001u) << "a NaN loads as that NaN";
    EXPECT_EQ(back.scale, transform.scale);
}

TEST(VisibilityCodec, OneIndexByte) {
    SaveRegistry registry;
    register_core_codecs(registry);
    World world;
    const Entity hidden = world.spawn(Visibility::Hidden);
    // Hidden is written as index 1. Of the indexes tried below, 2 is still accepted and 3 is
    // refused.
    EXPECT_EQ(registry.find_component("core:visibility")->encode(world, hidden).value(), Bytes{1});
    check_component_decoding<Visibility>("core:visibility", {{{2}, ""},
                                                             {{3}, std::string(READER_CUSTOM_TEXT)},
                                                             {{1, 0}, "1 trailing bytes"},
                                                             {{}, std::string(END_OF_INPUT_TEXT)}});
}

TEST(TimerCodec, VisualTimersAreNotWritten) {
    World world;
    const Entity game = world.spawn(Timer::every(TimerClock::Game, Ticks{3}));
    const Entity visual = world.spawn(Timer::once(TimerClock::Visual, Seconds{2.0}));
    EXPECT_EQ(encode_timer(world, game).value(), encode_payload(*world.get<Timer>(game)).value());
    // A visual timer gives the same empty optional as an entity with no timer at all, so the
    // caller cannot tell the two apart.
    EXPECT_EQ(encode_timer(world, visual).value(), std::nullopt);
    EXPECT_EQ(encode_timer(world, world.spawn()).value(), std::nullopt);

    // Its holder is still saved, with an id and without the timer.
    SaveRegistry registry;
    register_core_codecs(registry);
    std::optional<TrackedSave> tracked;
    const Bytes file = encode_save(world, registry, SaveInfo{}, tracked).value();
    ASSERT_NE(world.get<SaveId>(visual), nullptr);
    const std::uint64_t visual_id = world.get<SaveId>(visual)->value;
    World loaded;
    auto report = decode_save(loaded, registry, file, LoadContext{});
    ASSERT_TRUE(report) << report.error().display();
    // The world holds three entities, but the bare one spawned for the check above has nothing to
    // save and is not counted. The visual timer's holder does count, even though its timer is left
    // out.
    EXPECT_EQ(report->entities, 2u);
    quillon_ecs::QueryState<Entity, const SaveId> query;
    // The comparison works both ways: the holder of the game timer must have a timer again, and
    // the holder of the visual one must not.
    query.for_each(loaded, [&](Entity e, const SaveId& id) { EXPECT_EQ(loaded.has<Timer>(e), id.value != visual_id); });
}

TEST(TimerCodec, DecodingChecksTheWholePayload) {
    const Bytes valid = encode_payload(Timer::once(TimerClock::Visual, Ticks{4})).value();
    Bytes longer = valid;
    longer.push_back(7);
    // The visual timer decodes although encode_timer would leave it out, since that filter sits on
    // the writing side only. Among the bad payloads, the fourth byte is the clock, where 3 is
    // refused, and the 7 stands where an option tag is read.
    check_component_decoding<Timer>("core:timer", {{valid, ""},  // any clock is taken as read
                                                   {longer, "1 trailing bytes"},
                                                   {{0, 4, 0, 3, 0, 0, 0}, std::string(READER_CUSTOM_TEXT)},
                                                   {{0, 4, 0, 0, 0, 7, 0}, std::string(INVALID_OPTION_TEXT)},
                                                   {{1, 0, 0, 0}, std::string(END_OF_INPUT_TEXT)}});
}

// ---- core:timers -------------------------------------------------------------------------

TEST(TimersCodec, WritesEntriesInNameOrderWithoutVisualOnes) {
    Timers timers;
    // The names are inserted out of order with the visual timer in between, so neither the sorting
    // nor the skipping can come out right by accident.
    timers.insert("zeta", Timer::once(TimerClock::Simulation, Ticks{2}));
    timers.insert("frame", Timer::every(TimerClock::Visual, Ticks{1}));
    timers.insert("alpha", Timer::every(TimerClock::Game, Seconds{30.0}));
    World world;
    EXPECT_EQ(encode_timers(world).value(), std::nullopt);
    world.insert_resource(timers);

    PayloadWriter expected;
    // The count covers the entries written, not those held: three timers are in the map, but the
    // visual one is left out, so the length is 2. Counting it would make the decoder look for a
    // third entry.
    expected.write_len(2);
    expected.write_str("alpha");
    write_value(expected, *timers.get("alpha"));
    expected.write_str("zeta");
    write_value(expected, *timers.get("zeta"));
    EXPECT_EQ(encode_timers(world).value().value(), expected.bytes());

    World visual_only;
    visual_only.insert_resource(Timers{});
    visual_only.resource_mut<Timers>().insert("frame", Timer::every(TimerClock::Visual, Ticks{1}));
    // Timers that are all filtered out still give a payload, a lone zero count, unlike a world
    // with no Timers resource, which gives none. Loading that payload empties the resource, where
    // an absent one would have nothing to decode.
    const Bytes nothing_left = encode_timers(visual_only).value().value();
    EXPECT_EQ(nothing_left, Bytes{0});
    ASSERT_TRUE(decode_timers(visual_only, nothing_left, LoadContext{}));
    EXPECT_TRUE(visual_only.resource<Timers>().entries.empty()) << "every timer held before the load is gone";
}

TEST(TimersCodec, ARepeatedNameKeepsTheLaterEntry) {
    const Timer first = Timer::once(TimerClock::Simulation, Ticks{1});
    const Timer second = Timer::every(TimerClock::Game, Ticks{9});
    PayloadWriter payload;
    payload.write_len(2);
    payload.write_str("twice");
    write_value(payload, first);
    payload.write_str("twice");
    write_value(payload, second);
    World world;  // no Timers yet: the decoder creates it
    ASSERT_TRUE(decode_timers(world, payload.bytes(), LoadContext{}));
    // The payload claims two entries and both are read, but they share one key. A repeated name is
    // accepted, with the last entry winning, and is not reported as an error.
    EXPECT_EQ(world.resource<Timers>().entries.size(), 1u);
    EXPECT_EQ(*world.resource<Timers>().get("twice"), second);
}

TEST(TimersCodec, FailuresLeaveTheTimersAlone) {
    const Bytes timer = encode_payload(Timer::once(TimerClock::Simulation, Ticks{1})).value();
    // Builds a payload with one entry whose count is chosen freely, so the count can disagree with
    // what follows. The timer bytes are appended raw, with no length of their own.
    const auto entries = [&](std::uint64_t count, std::string_view name, const Bytes& rest) {
        PayloadWriter w;
        w.write_len(count);
        w.write_str(name);
        w.write_raw(rest);
        return w.take();
    };
    Bytes with_trailing = entries(1, "a", timer);
    with_trailing.push_back(0);
    // A count of a million fails in the same way as a count of 2: reading stops where the input
    // ends, whatever the count promised.
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{}, std::string(END_OF_INPUT_TEXT)},
        {entries(2, "a", timer), std::string(END_OF_INPUT_TEXT)},  // the count claims one more
        {entries(1'000'000, "a", timer), std::string(END_OF_INPUT_TEXT)},
        {with_trailing, "1 trailing bytes"},
        {entries(1, "\xFF", timer), std::string(INVALID_UTF8_TEXT)},
        {entries(1, "a", Bytes{0, 1, 0, 5}), std::string(READER_CUSTOM_TEXT)},  // clock 5
    };
    for (const auto& [payload, message] : cases) {
        World world;
        world.insert_resource(Timers{});
        // The timer already present is a visual one under a name that no payload uses, so a
        // decoder that cleared or partly filled the map before failing would be noticed.
        world.resource_mut<Timers>().insert("kept", Timer::every(TimerClock::Visual, Ticks{2}));
        const Timers before = world.resource<Timers>();
        auto decoded = decode_timers(world, payload, LoadContext{});
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error(), message);
        EXPECT_EQ(world.resource<Timers>(), before);
    }
}

// ---- the engine state across a save and a load -------------------------------------------

// A running game: the application with the simulation and game timers, a system that
// draws one random value per fixed step, a game clock, and a log of every timer finish
// ("what@simulation tick,game tick") and every drawn value.
class Game {
public:
    explicit Game(std::uint64_t seed) : app_(App::create(quillon_core::time::SimulationConfig{.seed = seed}).value()) {
        EXPECT_TRUE(app_.configure_game_time({}));
        app_.world().insert_resource(Timers{});
        app_.add_systems(CoreSchedule::FixedUpdate,
                         quillon_ecs::system("advance_timers", quillon_core::timers::advance_timers)
                             .in_set(SimulationSet::PreLogic));
        // One draw per fixed step makes the length of draws equal to the steps run since the last
        // clear, and ties every value to a step.
        app_.add_systems(CoreSchedule::FixedUpdate, quillon_ecs::system("draw", [this](World& world) {
                                                        draws.push_back(world.resource_mut<SimulationRng>().next_u64());
                                                    }).in_set(SimulationSet::Logic));
        world().add_observer<TimerFinished>("log", [this](World& world, const quillon_ecs::Trigger<TimerFinished>& t) {
            // An entity timer is logged under its SaveId because entity handles may differ between
            // two worlds while saved ids match. Such an entity therefore needs its id before its
            // timer can finish, which spawn_saved sees to.
            const std::string what =
                t.event.name ? *t.event.name : fmt::format("id {}", world.get<SaveId>(*t.event.entity)->value);
            finishes.push_back(
                fmt::format("{}@{},{}", what, world.resource<SimulationTime>().tick, world.resource<GameTime>().tick));
        });
    }
    // The draw system and the observer hold this pointer, so the object must stay at one address.
    // Deleting the copies also keeps the compiler from generating moves.
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    World& world() { return app_.world(); }
    void frames(int count) {
        // Each frame passes exactly one fixed step of time, so count frames run FixedUpdate count
        // times.
        for (int i = 0; i < count; ++i) app_.step(app_.config().fixed_step);
    }
    void request(ClockRequest request) { ASSERT_TRUE(world().resource_mut<GameClock>().request(std::move(request))); }
    Entity spawn_saved(Timer timer) {
        const Entity entity = world().spawn(timer);
        ensure_save_id(world(), entity);
        return entity;
    }
    void clear_logs() {
        finishes.clear();
        draws.clear();
    }
    std::vector<std::string> sorted_finishes() const {
        // Sorting a copy removes the order in which timers finished within a step. The ticks are
        // part of each entry, so a finish at the wrong time still shows.
        std::vector<std::string> sorted = finishes;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    std::vector<std::string> finishes;
    std::vector<std::uint64_t> draws;

private:
    App app_;
};

TEST(EngineState, ASaveContinuesIdenticallyAfterALoad) {
    SaveRegistry registry;
    register_core_codecs(registry);

    Game saving(42);
    // The spawn order fixes the saved ids: this timer is 0, the next three are 1 to 3, and the
    // child is 4. The log prefixes and the parent check at the end rely on these numbers.
    const Entity repeating = saving.spawn_saved(Timer::every(TimerClock::Simulation, Ticks{7}));
    saving.spawn_saved(Timer::once(TimerClock::Simulation, Seconds{1.5}));  // 90 steps
    saving.spawn_saved(Timer::every(TimerClock::Game, Ticks{3}));
    saving.spawn_saved(Timer::once(TimerClock::Game, Seconds{1800.0}));  // 30 game steps of 60 s
    const Entity child =
        saving.world().spawn(Transform2d{{3.0f, 4.0f}, 0.25f, {1.0f, 2.0f}}, Visibility::Hidden, ChildOf(repeating));
    ensure_save_id(saving.world(), child);
    Timers& named = saving.world().resource_mut<Timers>();
    named.insert("sim", Timer::every(TimerClock::Simulation, Ticks{5}));
    named.insert("game", Timer::every(TimerClock::Game, Seconds{300.0}));
    named.insert("late", Timer::once(TimerClock::Simulation, Ticks{100}));
    saving.request(ClockRequest::SetMultiplier{5});
    saving.frames(40);
    // The player pauses and saves; a loaded game starts paused too.
    saving.request(ClockRequest::Pause{});
    // One more frame runs after the pause request, so 41 steps have passed when the save is taken.
    // The one-shot timers looked for at the end are all due after that.
    saving.frames(1);
    // Makes sure that game time has really advanced before the save, since otherwise equal game
    // clocks later would prove little.
    ASSERT_GT(saving.world().resource<GameTime>().tick, 10u);
    std::optional<TrackedSave> tracked;
    auto file = encode_save(saving.world(), registry, SaveInfo{}, tracked);
    ASSERT_TRUE(file) << file.error().display();

    // Another run with its own seed, timers and progress loads the save.
    Game loading(7);
    loading.spawn_saved(Timer::every(TimerClock::Simulation, Ticks{2}));
    loading.world().resource_mut<Timers>().insert("other", Timer::every(TimerClock::Simulation, Ticks{1}));
    loading.frames(10);
    auto report = decode_save(loading.world(), registry, *file, LoadContext{});
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_TRUE(report->unknown_components.empty());
    EXPECT_TRUE(report->unknown_resources.empty());
    // The four timer entities and the child. Named timers belong to a resource and are not counted
    // as entities.
    EXPECT_EQ(report->entities, 5u);
    EXPECT_EQ(loading.world().resource<Timers>().get("other"), nullptr);

    for (Game* game : {&saving, &loading}) {
        // The two runs have different histories up to here, so the logs are emptied and just the
        // 120 steps after the save are compared.
        game->clear_logs();
        game->request(ClockRequest::Resume{});
        game->frames(120);
    }
    EXPECT_EQ(loading.draws, saving.draws);
    EXPECT_EQ(loading.draws.size(), 120u);
    EXPECT_EQ(loading.sorted_finishes(), saving.sorted_finishes());
    // The one-shot timers that were due after the save: 100 steps, 90 steps (1.5 s) and
    // 30 game steps (1800 game seconds), each counted from its first run.
    for (const char* expected : {"late@101,", "id 1@91,", "id 3@62,30"}) {
        EXPECT_TRUE(std::any_of(saving.finishes.begin(), saving.finishes.end(), [&](const std::string& f) {
            return f.starts_with(expected);
        })) << expected;
    }
    EXPECT_EQ(loading.world().resource<GameTime>(), saving.world().resource<GameTime>());
    EXPECT_EQ(loading.world().resource<SimulationTime>().tick, saving.world().resource<SimulationTime>().tick);
    EXPECT_EQ(loading.world().resource<SimulationRng>(), saving.world().resource<SimulationRng>());
    // Comparing the whole resource also covers the progress of timers that are partway through a
    // period and so have left no finish in the log.
    EXPECT_EQ(loading.world().resource<Timers>(), saving.world().resource<Timers>());

    // The child kept its transform, visibility and parent.
    quillon_ecs::QueryState<const Transform2d, const Visibility, const ChildOf> children;
    // Without this count the checks inside the callback would pass unnoticed if no entity matched
    // the query.
    int found = 0;
    children.for_each(loading.world(),
                      [&](const Transform2d& transform, const Visibility& visibility, const ChildOf& link) {
                          ++found;
                          EXPECT_EQ(transform, (Transform2d{{3.0f, 4.0f}, 0.25f, {1.0f, 2.0f}}));
                          EXPECT_EQ(visibility, Visibility::Hidden);
                          EXPECT_EQ(loading.world().get<SaveId>(link.parent)->value, 0u);
                      });
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace quillon_save
