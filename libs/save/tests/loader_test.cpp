#include "quillon_save/loader.hpp"

#include "chain.hpp"
#include "fixture.hpp"
#include "large_body.hpp"
#include "quillon_save/container.hpp"
#include "quillon_save/core_codecs.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_test/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon_save {
namespace {

using namespace quillon_save::testing;
using quillon_ecs::ChildOf;

// A save file of the given entities and resources, written directly so that tests can
// give it contents the writer never produces.
Bytes craft_file(const SaveBody& body, std::vector<std::string> names, std::uint32_t schema = 1,
                 std::vector<ModVersion> mods = {}) {
    SaveHeader header;
    header.schema = schema;
    header.names = std::move(names);
    header.mods = std::move(mods);
    return pack_save(header, body).value().file;
}

// The saved entities by save id with their position x and health points.
std::string saved_state(World& world) {
    std::map<std::uint64_t, std::string> by_id;
    quillon_ecs::QueryState<const SaveId, quillon_ecs::Opt<const Position>, quillon_ecs::Opt<const Health>> query;
    query.for_each(world, [&](const SaveId& id, const Position* p, const Health* h) {
        by_id[id.value] = fmt::format("{} {}", p ? p->x : -1.0f, h ? h->points : -1);
    });
    std::string text;
    for (const auto& [id, what] : by_id) text += fmt::format("{}: {}\n", id, what);
    return text;
}

class Loading : public ::testing::Test {
protected:
    Bytes save() {
        std::optional<TrackedSave> tracked;
        auto file = encode_save(world, registry, SaveInfo{{{"a", "1.0"}, {"b", "2.0"}}, "label"}, tracked);
        EXPECT_TRUE(file) << file.error().display();
        return file ? *file : Bytes{};
    }
    quillon::Expected<LoadReport, SaveError> load(const Bytes& file) {
        return decode_save(world, registry, file, context);
    }
    // Loads `file` and checks that the world did not change at all.
    void expect_refused(const Bytes& file, const SaveError& error) {
        const std::string before = describe_world(world);
        auto report = load(file);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error(), error) << report.error().display();
        EXPECT_EQ(describe_world(world), before);
    }

    World world;
    SaveRegistry registry = test_registry();
    LoadContext context;
};

TEST_F(Loading, RoundTripReplacesTheSavedPartOfTheWorld) {
    const Entity parent = world.spawn(Position{1, 2}, Health{10});
    world.spawn(Position{3, 4}, Link{parent});
    world.insert_resource(Score{42});
    const Bytes file = save();
    const std::string saved = describe_world(world);
    const std::uint64_t parent_id = world.get<SaveId>(parent)->value;

    // Change everything, then load.
    world.get_mut<Health>(parent)->points = 0;
    world.spawn(Position{9, 9});  // a new entity with a savable component but no id yet
    world.resource_mut<Score>().points = 0;
    const Entity bystander = world.spawn();  // no id, nothing savable: survives

    context.mods = {{"b", "2.1"}, {"c", "1.0"}};
    auto report = load(file);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->files, 1u);
    EXPECT_EQ(report->entities, 2u);
    EXPECT_EQ(report->migrated, 0u);
    EXPECT_EQ(report->schema, 1u);
    EXPECT_EQ(report->missing_mods, (std::vector<std::string>{"a"}));
    EXPECT_EQ(report->changed_mods, (std::vector<ChangedMod>{{"b", "2.0", "2.1"}}));
    EXPECT_EQ(report->added_mods, (std::vector<std::string>{"c"}));
    EXPECT_TRUE(report->unknown_components.empty());
    EXPECT_TRUE(world.contains(bystander));
    EXPECT_EQ(world.resource<Score>().points, 42u);

    // The loaded entities carry their ids and components, the link names the new parent.
    quillon_ecs::QueryState<Entity, const SaveId> query;
    std::map<std::uint64_t, Entity> by_id;
    query.for_each(world, [&](Entity e, const SaveId& id) { by_id[id.value] = e; });
    ASSERT_EQ(by_id.size(), 2u) << describe_world(world);
    const Entity loaded_parent = by_id.at(parent_id);
    EXPECT_EQ(*world.get<Health>(loaded_parent), Health{10});
    for (const auto& [id, entity] : by_id) {
        if (const Link* link = world.get<Link>(entity)) {
            EXPECT_EQ(link->target, loaded_parent);
        }
    }
    EXPECT_NE(describe_world(world), saved);  // new handles, same content
    EXPECT_TRUE(world.get_resource<UnknownResources>() != nullptr);
    EXPECT_TRUE(world.resource<UnknownResources>().records.empty());
    EXPECT_FALSE(entity_for_save_id(parent_id)) << "the read table is cleared";
}

// The same flag stored either way: a save must not tell them apart.
template <quillon_ecs::ComponentStorage S>
struct Flag {
    static constexpr quillon_ecs::ComponentStorage storage = S;
    static constexpr std::string_view type_path =
        S == quillon_ecs::ComponentStorage::Table ? "test::TableFlag" : "test::SparseFlag";
    std::int32_t level = 0;
    static constexpr auto save_fields() { return std::tuple{&Flag::level}; }
};
using TableFlag = Flag<quillon_ecs::ComponentStorage::Table>;
using SparseFlag = Flag<quillon_ecs::ComponentStorage::SparseSet>;

TEST_F(Loading, SparseSetComponentsSaveAndLoadAsTableOnesDo) {
    const auto build = [](World& into, auto flag) {
        using F = decltype(flag);
        into.spawn(Position{1, 0}, F{3});
        into.spawn(Position{2, 0});
        const Entity late = into.spawn(Health{4});
        into.insert(late, F{5});
    };
    World table_world;
    build(table_world, TableFlag{});
    SaveRegistry table_registry = test_registry();
    codecs::register_typed_component<TableFlag>(table_registry, "test:flag", 1, {});
    std::optional<TrackedSave> tracked;
    auto table_file =
        encode_save(table_world, table_registry, SaveInfo{{{"a", "1.0"}, {"b", "2.0"}}, "label"}, tracked);
    ASSERT_TRUE(table_file) << table_file.error().display();

    codecs::register_typed_component<SparseFlag>(registry, "test:flag", 1, {});
    build(world, SparseFlag{});
    const Bytes file = save();
    EXPECT_EQ(file, *table_file) << "the same bytes for the same values";

    const auto levels = [&] {
        std::map<std::uint64_t, std::int32_t> by_id;
        quillon_ecs::QueryState<const SaveId, quillon_ecs::Opt<const SparseFlag>> query;
        query.for_each(world, [&](const SaveId& id, const SparseFlag* f) { by_id[id.value] = f ? f->level : -1; });
        return by_id;
    };
    const std::map<std::uint64_t, std::int32_t> saved = levels();
    EXPECT_EQ(saved.size(), 3u);
    quillon_ecs::QueryState<Entity, const SparseFlag> flagged;
    std::vector<Entity> changed;
    flagged.for_each(world, [&](Entity e, const SparseFlag&) { changed.push_back(e); });
    for (const Entity e : changed) world.remove<SparseFlag>(e);
    world.spawn(Position{7, 7}, SparseFlag{9});

    auto report = load(file);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(levels(), saved) << describe_world(world);
    std::vector<std::int32_t> values;
    flagged.for_each(world, [&](Entity, const SparseFlag& f) { values.push_back(f.level); });
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::int32_t>{3, 5, 9})) << "an entity never saved keeps its own";
}

TEST_F(Loading, DamagedFilesLeaveTheWorldExactlyAsItWas) {
    world.spawn(Position{1, 2}, Health{3});
    world.insert_resource(Score{1});
    const Bytes good = save();
    world.spawn(Position{5, 5}, SaveId{77});
    world.spawn(Health{8});

    ASSERT_FALSE(good.empty());
    const Bytes cut(good.begin(), good.end() - 1);
    Bytes longer = good;
    longer.push_back(0);
    Bytes flipped = good;
    flipped[flipped.size() - 3] ^= 0x40;
    Bytes newer = good;
    newer[4] = 3;
    Bytes other(good.size(), 'x');
    expect_refused(cut, SaveError::Truncated{});
    expect_refused(longer, SaveError::corrupt("data after the body"));
    expect_refused(flipped, SaveError::ChecksumMismatch{});
    expect_refused(newer, SaveError::FormatTooNew{3, 2});
    expect_refused(other, SaveError::NotASave{});
    expect_refused(Bytes(good.begin(), good.begin() + 20), SaveError::Truncated{});

    SaveBody delta_body;
    SaveHeader delta;
    delta.kind = SaveKind::Delta;
    expect_refused(pack_save(delta, delta_body).value().file, SaveError::BrokenChain{"the chain starts with a delta"});

    SaveBody bad_name;
    bad_name.entities = {EntityRecord{1, {SavedRecord{3, 1, {}}}}};
    expect_refused(craft_file(bad_name, {"test:position"}), SaveError::corrupt("name index 3 out of range"));

    // A body large enough to be read while it is decompressed, which fails part way.
    const HeldBody large = varied_body(12'000);
    const Bytes damaged = with_a_damaged_block_in_the_middle(craft_file(large.body, {"test:position", "test:health"}));
    expect_refused(damaged, zstd_refusal(damaged));
}

TEST_F(Loading, AChainOfAFullSaveAndDeltasRestoresTheLatestState) {
    std::optional<TrackedSave> tracked;
    const Entity a = world.spawn(Position{1, 1});
    const Entity b = world.spawn(Health{2});
    world.insert_resource(Score{1});
    const Bytes full = encode_save(world, registry, SaveInfo{}, tracked).value();
    world.get_mut<Position>(a)->x = 7;
    world.despawn(b);
    const Bytes first = encode_delta_save(world, registry, SaveInfo{}, tracked).value();
    world.spawn(Health{9});
    world.resource_mut<Score>().points = 3;
    const Bytes second = encode_delta_save(world, registry, SaveInfo{}, tracked).value();
    const std::string latest = saved_state(world);

    World fresh;
    const ByteView files[] = {full, first, second};
    auto report = decode_save(fresh, registry, files, context);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->files, 3u);
    EXPECT_EQ(report->entities, 2u);
    EXPECT_EQ(saved_state(fresh), latest);
    EXPECT_EQ(fresh.resource<Score>().points, 3u);
    EXPECT_EQ(fresh.resource<SaveIds>().next, world.resource<SaveIds>().next);

    // A delta without the save it builds on is refused before anything changes.
    World untouched;
    const ByteView skipping[] = {full, second};
    auto refused = decode_save(untouched, registry, skipping, context);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<SaveError::BrokenChain>());
    EXPECT_EQ(untouched.entity_count(), 0u);
}

TEST_F(Loading, SchemaCheckAgainstTheRegistry) {
    const Bytes file = craft_file(SaveBody{}, {}, 5);
    registry.schema = 4;
    expect_refused(file, SaveError::SchemaTooNew{5, 4});
    registry.schema = 6;
    auto report = load(file);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->schema, 5u);
}

TEST_F(Loading, RecordsWithoutCodecAreKeptAndWrittenBack) {
    SaveBody body;
    const Bytes mystery = {1, 2, 3};
    const Bytes position = encode_payload(Position{1, 1}).value();
    const Bytes score = encode_payload(Score{4}).value();
    body.entities = {EntityRecord{5, {SavedRecord{0, 1, position}, SavedRecord{1, 7, mystery}}}};
    body.resources = {SavedRecord{2, 2, mystery}, SavedRecord{3, 1, score}};
    body.next_id = 6;
    const Bytes file = craft_file(body, {"test:position", "other:thing", "other:weather", "test:score"});

    auto report = load(file);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->unknown_components,
              (std::vector<UnknownNote>{{5, "other:thing", "no component with this name is registered"}}));
    EXPECT_EQ(report->unknown_resources,
              (std::vector<UnknownNote>{{std::nullopt, "other:weather", "no resource with this name is registered"}}));
    EXPECT_EQ(world.resource<Score>().points, 4u);
    EXPECT_EQ(world.resource<UnknownResources>().records,
              (std::vector<UnknownRecord>{{"other:weather", 2, mystery, "no resource with this name is registered"}}));

    // Saving again writes the kept records with their name, version and bytes.
    const Bytes again = save();
    auto reread = read_save_chain(std::vector<ByteView>{again}, 1);
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->entities.size(), 1u);
    const auto& records = reread->entities[0].records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(reread->name_of(records[1]), "other:thing");
    EXPECT_EQ(records[1].version, 7u);
    EXPECT_EQ(Bytes(records[1].data.begin(), records[1].data.end()), mystery);
    ASSERT_EQ(reread->resources.size(), 2u);
    EXPECT_EQ(reread->name_of(reread->resources[0]), "test:score");
    EXPECT_EQ(reread->name_of(reread->resources[1]), "other:weather");

    // A build that knows the codec applies the record; nothing is kept.
    SaveRegistry fuller = test_registry();
    codecs::register_typed_component<Marker>(fuller, "other:thing", 7, {});
    body.entities[0].components[1].data = {};
    auto known = decode_save(
        world, fuller, craft_file(body, {"test:position", "other:thing", "other:weather", "test:score"}), context);
    ASSERT_TRUE(known);
    EXPECT_TRUE(known->unknown_components.empty());
    quillon_ecs::QueryState<Entity, const Marker> markers;
    EXPECT_EQ(markers.count(world), 1u);
    quillon_ecs::QueryState<Entity, const Unknown> unknowns;
    EXPECT_EQ(unknowns.count(world), 0u);
}

TEST_F(Loading, CodecRecordsBeforeKeptRecordsOfTheSameName) {
    SaveBody body;
    const Bytes payload = {1};
    body.entities = {EntityRecord{1, {SavedRecord{0, 9, payload}}}};  // version 9: too new
    body.next_id = 2;
    auto report = load(craft_file(body, {"test:health"}));
    ASSERT_TRUE(report);
    ASSERT_EQ(report->unknown_components.size(), 1u);
    EXPECT_EQ(report->unknown_components[0].reason, "saved with version 9, this game knows 1");

    quillon_ecs::QueryState<Entity, const SaveId> loaded;
    const Entity entity = std::get<0>(*loaded.iter(world).begin());
    world.insert(entity, Health{4});
    const Bytes again = save();
    auto reread = read_save_chain(std::vector<ByteView>{again}, 1).value();
    ASSERT_EQ(reread.entities[0].records.size(), 2u);
    EXPECT_EQ(reread.entities[0].records[0].version, 1u);
    EXPECT_EQ(reread.entities[0].records[1].version, 9u);
}

TEST_F(Loading, MigrationsUpgradeOldRecords) {
    // Health in version 1 was one byte of points; version 2 added a byte; version 3 is
    // the zigzag varint the codec reads. Each step reshapes the payload.
    const auto to_v2 = [](ByteView p) -> quillon::Expected<Bytes, std::string> { return Bytes{p[0], 0xEE}; };
    const auto to_v3 = [](ByteView p) -> quillon::Expected<Bytes, std::string> {
        if (p.size() != 2 || p[1] != 0xEE) return quillon::unexpected(std::string("not version 2"));
        return encode_payload(std::int32_t{p[0]});
    };
    SaveBody body;
    const Bytes old_points = {21};
    const Bytes current_points = {0x04};
    body.entities = {EntityRecord{1, {SavedRecord{0, 1, old_points}}},
                     EntityRecord{2, {SavedRecord{0, 3, current_points}}}};
    body.next_id = 3;
    const Bytes file = craft_file(body, {"test:health"});

    SaveRegistry both;
    codecs::register_typed_component<Health>(both, "test:health", 3, {{1, to_v2}, {2, to_v3}});
    auto report = decode_save(world, both, file, context);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->migrated, 1u);
    EXPECT_TRUE(report->unknown_components.empty());
    quillon_ecs::QueryState<const SaveId, const Health> healths;
    std::map<std::uint64_t, std::int32_t> points;
    healths.for_each(world, [&](const SaveId& id, const Health& h) { points[id.value] = h.points; });
    EXPECT_EQ(points, (std::map<std::uint64_t, std::int32_t>{{1, 21}, {2, 2}}));

    SaveRegistry missing_step;
    codecs::register_typed_component<Health>(missing_step, "test:health", 3, {{1, to_v2}});
    auto partial = decode_save(world, missing_step, file, context);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->unknown_components,
              (std::vector<UnknownNote>{{1, "test:health", "no migration from version 2"}}));
}

TEST_F(Loading, DuplicateIdsSpawnOneEntityWithTheLaterRecords) {
    SaveBody body;
    const Bytes one = encode_payload(Health{1}).value();
    const Bytes two = encode_payload(Health{2}).value();
    body.entities = {EntityRecord{3, {SavedRecord{0, 1, one}}}, EntityRecord{3, {SavedRecord{0, 1, two}}}};
    body.next_id = 4;
    auto report = load(craft_file(body, {"test:health"}));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->entities, 1u);
    quillon_ecs::QueryState<const Health> healths;
    ASSERT_EQ(healths.count(world), 1u);
    healths.for_each(world, [](const Health& h) { EXPECT_EQ(h.points, 2); });
}

// Typed records are inserted together; a codec with a decoder of its own still sees the
// records before it applied, records apply in file order (a later one replaces), and a
// hook that runs during the load sees every loaded entity alive.
struct Mirror {
    static constexpr std::string_view type_path = "test::Mirror";
    float seen_x = -1;
};

TEST_F(Loading, RecordsApplyInFileOrderAroundDecodersOfTheirOwn) {
    codecs::register_component_codec<Mirror>(
        registry, "test:mirror", 1, {}, [](const World&, Entity) -> codecs::EncodeResult { return std::nullopt; },
        [](World& world, Entity entity, ByteView, const LoadContext&) -> codecs::DecodeResult {
            const Position* position = world.get<Position>(entity);
            world.insert(entity, Mirror{position ? position->x : -1});
            world.insert(entity, Health{100});
            return {};
        });
    world.register_component<Marker>(
        quillon_ecs::ComponentDesc{.hooks = {.on_add = [](World& w, Entity e) {
                                       w.insert(e, Health{static_cast<std::int32_t>(w.entity_count())});
                                   }}});

    SaveBody body;
    const Bytes first = encode_payload(Position{5, 0}).value();
    const Bytes second = encode_payload(Position{6, 0}).value();
    const Bytes health = encode_payload(Health{7}).value();
    const Bytes empty;
    codecs::register_typed_component<Marker>(registry, "test:marker", 1, {});
    body.entities = {
        // Position, then the mirror (sees x = 5 and inserts Health 100), then Health 7 replaces it.
        EntityRecord{1, {SavedRecord{0, 1, first}, SavedRecord{2, 1, empty}, SavedRecord{1, 1, health}}},
        // The same name twice: the later value stays.
        EntityRecord{2, {SavedRecord{0, 1, first}, SavedRecord{0, 1, second}}},
        // Health, then a component whose on_add hook replaces it (with the entity count).
        EntityRecord{3, {SavedRecord{1, 1, health}, SavedRecord{3, 1, empty}}},
    };
    body.next_id = 4;
    auto report = load(craft_file(body, {"test:position", "test:health", "test:mirror", "test:marker"}));
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_TRUE(report->unknown_components.empty());
    EXPECT_EQ(saved_state(world), "1: 5 7\n2: 6 -1\n3: -1 3\n");
    quillon_ecs::QueryState<const SaveId, const Mirror> mirrors;
    std::vector<float> seen;
    mirrors.for_each(world, [&](const SaveId&, const Mirror& m) { seen.push_back(m.seen_x); });
    EXPECT_EQ(seen, (std::vector<float>{5}));

    // Plain values first, then the hook: the entities after it are alive when it runs.
    body.entities = {
        EntityRecord{1, {SavedRecord{0, 1, first}}},
        EntityRecord{2, {SavedRecord{3, 1, empty}}},
        EntityRecord{3, {SavedRecord{0, 1, second}}},
        EntityRecord{4, {SavedRecord{0, 1, second}}},
    };
    body.next_id = 5;
    report = load(craft_file(body, {"test:position", "test:health", "test:mirror", "test:marker"}));
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(saved_state(world), "1: 5 -1\n2: -1 4\n3: 6 -1\n4: 6 -1\n");
}

TEST_F(Loading, CounterContinuesAboveEveryLoadedId) {
    struct Case {
        std::uint64_t stored;
        std::vector<std::uint64_t> ids;
        std::uint64_t next;
    };
    const std::vector<Case> cases = {
        {12, {1, 5}, 12},  // the writer's files: the stored counter
        {0, {5, 2}, 6},    // a counter below the loaded ids
        {5, {5}, 6},      {3, {}, 3}, {0, {UINT64_MAX}, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SaveBody body;
        for (std::uint64_t id : c.ids) body.entities.push_back(EntityRecord{id, {}});
        body.next_id = c.stored;
        world.insert_resource(SaveIds{1000});
        ASSERT_TRUE(load(craft_file(body, {})));
        EXPECT_EQ(world.resource<SaveIds>().next, c.next) << "stored " << c.stored;
    }
    // New ids then continue from there.
    SaveBody body;
    body.next_id = 12;
    ASSERT_TRUE(load(craft_file(body, {})));
    const Entity fresh = world.spawn();
    ensure_save_id(world, fresh);
    EXPECT_EQ(world.get<SaveId>(fresh)->value, 12u);
}

// The saved entities' save ids in entity order.
std::vector<std::uint64_t> ids_in_entity_order(World& world) {
    std::map<Entity, std::uint64_t> by_entity;
    quillon_ecs::QueryState<Entity, const SaveId> query;
    query.for_each(world, [&](Entity e, const SaveId& id) { by_entity[e] = id.value; });
    std::vector<std::uint64_t> ids;
    for (const auto& [entity, id] : by_entity) ids.push_back(id);
    return ids;
}

// A load hands out its entities so that they keep the entity order the saved ones had,
// whatever slots and generations the world has free: into a new world, into the world
// that was saved (the saved entities' slots come back a generation later) and into one
// with free slots of older generations beside new ones. Also once entities were spawned
// after a first save (new entities come before the older ones in entity order but get
// larger save ids) or in a slot freed since (after them: a later generation), and after a
// chain of a full save and a delta.
TEST_F(Loading, LoadedEntitiesKeepTheEntityOrderOfTheSavedOnes) {
    std::vector<Entity> first;
    for (int i = 0; i < 6; ++i) first.push_back(world.spawn(Position{static_cast<float>(i), 0}));
    const Bytes in_id_order = save();
    ASSERT_TRUE(std::ranges::is_sorted(ids_in_entity_order(world)));
    const std::vector<std::uint64_t> saved_first = ids_in_entity_order(world);
    std::optional<TrackedSave> tracked;
    const Bytes base = encode_save(world, registry, SaveInfo{}, tracked).value();
    for (int i = 0; i < 4; ++i) world.spawn(Position{10.0f + static_cast<float>(i), 0});
    world.despawn(first[2]);
    world.spawn(Position{20, 0});  // in the freed slot
    const Bytes delta = encode_delta_save(world, registry, SaveInfo{}, tracked).value();
    const Bytes later = save();
    const std::vector<std::uint64_t> saved_later = ids_in_entity_order(world);
    ASSERT_FALSE(std::ranges::is_sorted(saved_later)) << "the case the save ids alone cannot tell";

    struct Case {
        const char* what;
        std::vector<ByteView> chain;
        std::vector<std::uint64_t> order;
    };
    const std::vector<Case> cases = {
        {"save ids in entity order", {in_id_order}, saved_first},
        {"spawns after the first save", {later}, saved_later},
        {"a full save and a delta", {base, delta}, saved_later},
    };
    for (const Case& c : cases) {
        World fresh;
        World mixed;
        for (int i = 0; i < 4; ++i) mixed.spawn();
        const Entity gone = mixed.spawn();
        mixed.spawn();
        mixed.despawn(gone);
        World again;
        ASSERT_TRUE(decode_save(again, registry, std::span<const ByteView>(c.chain), context));
        for (World* into : {&fresh, &again, &mixed}) {
            ASSERT_TRUE(decode_save(*into, registry, std::span<const ByteView>(c.chain), context)) << c.what;
            EXPECT_EQ(ids_in_entity_order(*into), c.order) << c.what << "\n" << describe_world(*into);
        }
    }
}

// An entity order that does not name each entity once is refused before the world is
// touched; an empty one is the save id order.
TEST_F(Loading, EntityOrdersThatDoNotNameEachEntityOnceAreCorrupt) {
    SaveBody body;
    body.entities = {EntityRecord{1, {}}, EntityRecord{2, {}}, EntityRecord{3, {}}};
    body.next_id = 4;
    using Runs = std::vector<EntityOrderRun>;
    for (const Runs& order : {Runs{{0, 2}}, Runs{{0, 2}, {1, 2}}, Runs{{0, 3}, {0, 0}}, Runs{{1, 3}}, Runs{{3, 0}},
                              Runs{{0, 1}, {2, std::numeric_limits<std::uint64_t>::max()}}}) {
        body.order = order;
        expect_refused(craft_file(body, {}), SaveError::corrupt("the entity order does not name each entity once"));
    }
    body.order = {{2, 1}, {0, 2}};
    ASSERT_TRUE(load(craft_file(body, {})));
    EXPECT_EQ(ids_in_entity_order(world), (std::vector<std::uint64_t>{3, 1, 2}));
    body.order.clear();
    ASSERT_TRUE(load(craft_file(body, {})));
    EXPECT_EQ(ids_in_entity_order(world), (std::vector<std::uint64_t>{1, 2, 3}));
}

// Saved entities go at the next load with their children, saved or not, each once: a
// saved child that went with its parent is not despawned again (the framework would warn
// of an entity that does not exist).
TEST_F(Loading, LoadedEntitiesAndTheirChildrenGoAtTheNextLoad) {
    register_child_of_codec(registry);
    const Entity parent = world.spawn(Position{1, 1});
    // Its save id first: its archetype, and so the parent, then comes before its children
    // in query order.
    ensure_save_id(world, parent);
    const Entity saved_child = world.spawn(Position{2, 2}, ChildOf(parent));
    world.spawn(Position{3, 3}, ChildOf(saved_child));
    world.spawn(Position{4, 4}, ChildOf(parent));
    const Bytes file = save();
    const Entity child = world.spawn(ChildOf(parent));
    const Entity survivor = world.spawn(Health{1});  // savable but never saved: no id yet
    quillon_test::LogCapture log;
    ASSERT_TRUE(load(file));
    EXPECT_FALSE(world.contains(parent));
    EXPECT_FALSE(world.contains(saved_child));
    EXPECT_FALSE(world.contains(child)) << "a child of a despawned entity goes with it";
    EXPECT_TRUE(world.contains(survivor));
    EXPECT_EQ(world.entity_count(), 5u);
    // Again over the loaded hierarchy, whose entities are all saved.
    ASSERT_TRUE(load(file));
    EXPECT_EQ(world.entity_count(), 5u);
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

TEST_F(Loading, ParentCyclesInAFileDoNotHangTheNextLoad) {
    register_child_of_codec(registry);
    const auto parent_payload = [](std::uint64_t id) { return encode_payload(id).value(); };
    SaveBody body;
    const Bytes to2 = parent_payload(2), to3 = parent_payload(3), to1 = parent_payload(1), to9 = parent_payload(9);
    body.entities = {EntityRecord{1, {SavedRecord{0, 1, to2}}}, EntityRecord{2, {SavedRecord{0, 1, to3}}},
                     EntityRecord{3, {SavedRecord{0, 1, to1}}}, EntityRecord{4, {SavedRecord{0, 1, to9}}}};
    body.next_id = 5;
    const Bytes cycle = craft_file(body, {"core:child_of"});
    auto first = load(cycle);
    ASSERT_TRUE(first);
    // The parent that no record carries keeps the record as unknown.
    EXPECT_EQ(first->unknown_components,
              (std::vector<UnknownNote>{{4, "core:child_of", "saved entity 9 does not exist"}}));
    quillon_test::LogCapture log;
    auto second = load(cycle);
    ASSERT_TRUE(second);
    EXPECT_EQ(world.entity_count(), 4u);
    EXPECT_EQ(log.lines, std::vector<std::string>{}) << "the cycle goes once";
}

struct Level {
    static constexpr std::string_view type_path = "test::Level";
    std::int32_t value = 0;
    static constexpr auto save_fields() { return std::tuple{&Level::value}; }
};
struct Points {
    static constexpr std::string_view type_path = "test::Points";
    std::uint32_t value = 0;
    static constexpr auto save_fields() { return std::tuple{&Points::value}; }
};

// A label too long for a string's own room, so that a value left behind or destroyed twice
// shows under the sanitizers, and a reference to another entity. Reading the label "throw"
// throws; the reads are counted.
struct Tag {
    static constexpr std::string_view type_path = "test::Tag";
    std::string label;
    Entity other;
    static inline std::size_t reads = 0;
};

}  // namespace

template <>
struct Serde<Tag> {
    static void write(PayloadWriter& w, const Tag& tag) {
        write_value(w, tag.label);
        write_value(w, tag.other);
    }
    static void read(PayloadReader& r, Tag& tag) {
        ++Tag::reads;
        read_value(r, tag.label);
        if (tag.label == "throw") throw std::runtime_error("a tag that throws");
        read_value(r, tag.other);
    }
};

namespace {

// Everything a load leaves that the tests' types show: the registered components in
// order, then each entity in storage order with its components, values and kept records.
std::string full_state(const World& world) {
    std::string text;
    for (const quillon_ecs::ComponentInfo& info : world.components()) text += info.name + " ";
    text += "\n" + describe_world(world);
    world.for_each_entity([&](Entity entity, std::span<const quillon_ecs::ComponentId>) {
        if (const auto* link = world.get<Link>(entity)) text += fmt::format("{} links {}\n", entity, link->target);
        if (const auto* level = world.get<Level>(entity)) text += fmt::format("{} level {}\n", entity, level->value);
        if (const auto* points = world.get<Points>(entity))
            text += fmt::format("{} points {}\n", entity, points->value);
        if (const auto* tag = world.get<Tag>(entity)) {
            text += fmt::format("{} tag {} of {}\n", entity, tag->label, tag->other);
        }
        if (const auto* unknown = world.get<Unknown>(entity)) {
            for (const UnknownRecord& r : unknown->records) {
                text +=
                    fmt::format("{} kept {} v{} {} bytes: {}\n", entity, r.name, r.version, r.bytes.size(), r.reason);
            }
        }
        if (const auto ticks = world.component_ticks<SaveId>(entity)) {
            text += fmt::format("{} ticks {} {}\n", entity, ticks->added.get(), ticks->changed.get());
        }
    });
    return text;
}

// Loading column by column leaves the world that loading entity by entity leaves: the same
// registrations, archetypes, rows, values, kept records and report, across chunks of
// entities, runs of different kinds of entity, migrations, records without a codec and
// records a codec or its hook refuses, also when an entity part way through needs the
// entity-by-entity path (one type twice) and everything after it takes that path, and
// for entities all alike, whose payloads the decoders read where the records hold them.
TEST(ColumnLoading, LeavesTheWorldThatLoadingEntityByEntityLeaves) {
    SaveRegistry registry = test_registry();
    codecs::register_typed_component<Level>(registry, "test:level", 1, {},
                                            [](Level& level, const LoadContext&) -> codecs::DecodeResult {
                                                if (level.value < 0)
                                                    return quillon::unexpected(std::string("negative level"));
                                                return {};
                                            });
    codecs::register_typed_component<Points>(registry, "test:points", 2,
                                             {{1, [](ByteView payload) -> quillon::Expected<Bytes, std::string> {
                                                   if (payload.empty())
                                                       return quillon::unexpected(std::string("nothing to upgrade"));
                                                   return Bytes(payload.begin(), payload.end());
                                               }}});
    SaveRegistry one_by_one = registry;
    for (codecs::ComponentCodec& codec : one_by_one.components) codec.columns = {};

    // Names: 0 position, 1 health, 2 link, 3 level, 4 points, 5 a name no codec has.
    const std::vector<std::string> names = {"test:position", "test:health", "test:link",
                                            "test:level",    "test:points", "mod:gone"};
    std::vector<Bytes> payloads;  // held while the body refers to them
    const auto payload = [&](Bytes bytes) -> ByteView { return payloads.emplace_back(std::move(bytes)); };
    payloads.reserve(100'000);
    enum class Kind { Mixed, MixedWithOneTypeTwice, Alike };
    for (const Kind kind : {Kind::Mixed, Kind::MixedWithOneTypeTwice, Kind::Alike}) {
        SCOPED_TRACE(kind == Kind::Mixed ? "mixed" : kind == Kind::Alike ? "alike" : "one type twice part way");
        const std::size_t cut = kind == Kind::MixedWithOneTypeTwice ? 1500 : 0;
        SaveBody body;
        constexpr std::uint64_t COUNT = 2600;
        for (std::uint64_t i = 0; i < COUNT; ++i) {
            const auto f = static_cast<float>(i);
            const ByteView pos = payload(encode_payload(Position{f, -f}).value());
            const ByteView hp = payload(encode_payload(Health{static_cast<std::int32_t>(i)}).value());
            EntityRecord entity{100 + i, {}};
            std::vector<SavedRecord>& r = entity.components;
            // Alike entities hold a position and health each; one position is refused.
            const std::uint64_t pattern = kind != Kind::Alike ? i % 13 : i == 1500 ? 5 : 0;
            switch (pattern) {
                case 0:
                case 6: r = {{0, 1, pos}, {1, 1, hp}}; break;
                case 1: r = {{3, 1, payload(encode_payload(Level{-1}).value())}, {0, 1, pos}}; break;
                case 2: r = {{1, 1, hp}, {0, 1, pos}}; break;
                case 3: break;
                case 4: r = {{0, 1, pos}, {5, 3, payload({1, 2, 3})}}; break;
                case 5: {
                    Bytes trailing(pos.begin(), pos.end());
                    trailing.push_back(0);
                    r = {{0, 1, payload(trailing)}, {1, 1, hp}};
                    break;
                }
                case 7: r = {{3, 1, payload(encode_payload(Level{3}).value())}}; break;
                case 8: r = {{4, 1, payload(encode_payload(Points{7}).value())}}; break;
                case 9: r = {{4, 1, payload({})}, {1, 1, hp}}; break;
                case 10: r = {{2, 1, payload(encode_payload(std::uint64_t{100 + i - 1}).value())}}; break;
                case 11: {
                    const ByteView missing = payload(encode_payload(std::uint64_t{99'999}).value());
                    r = {{4, 3, payload(encode_payload(Points{8}).value())}, {2, 1, missing}};
                    break;
                }
                default: r = {{0, 1, pos}, {1, 1, hp}, {3, 1, payload(encode_payload(Level{5}).value())}}; break;
            }
            if (cut != 0 && i == cut) r.push_back(SavedRecord{0, 1, pos});
            body.entities.push_back(std::move(entity));
        }
        body.next_id = 100 + COUNT;
        const Bytes file = craft_file(body, names);

        World columns;
        World entities;
        for (World* world : {&columns, &entities}) {
            world->spawn(Health{-5});                 // not saved: stays
            world->spawn(SaveId{7}, Position{1, 1});  // saved before: goes
        }
        const LoadContext context;
        for (int round = 0; round < 2; ++round) {
            auto by_columns = decode_save(columns, registry, file, context);
            auto by_entities = decode_save(entities, one_by_one, file, context);
            ASSERT_TRUE(by_columns && by_entities);
            EXPECT_EQ(*by_columns, *by_entities);
            EXPECT_EQ(by_columns->unknown_components.size(), kind == Kind::Alike ? 1 : 6 * COUNT / 13)
                << "the kept records are there";
            EXPECT_EQ(by_columns->migrated, kind == Kind::Alike ? 0 : COUNT / 13);
            EXPECT_EQ(full_state(columns), full_state(entities));
        }
    }
}

// Alike entities whose values are read straight into the world's storage, chunk by chunk,
// leave the world that loading entity by entity leaves, each entity's reference resolved and
// each payload read once, also when a payload part way through is refused (its record is
// kept). A decoder that throws part way through makes the load throw. Either way, the
// values read before are destroyed (the sanitizers see any left behind).
TEST(ColumnLoading, AlikeEntitiesReadInPlaceLeaveNothingBehind) {
    SaveRegistry registry = test_registry();
    codecs::register_typed_component<Tag>(registry, "test:tag", 1, {});
    SaveRegistry one_by_one = registry;
    for (codecs::ComponentCodec& codec : one_by_one.components) codec.columns = {};
    const std::vector<std::string> names = {"test:position", "test:tag"};
    constexpr std::uint64_t COUNT = 3'000;  // the chunks after the first are read in place
    constexpr std::uint64_t BAD = 2'500;

    enum class Kind { AllDecode, Refused, Throws };
    for (const Kind kind : {Kind::AllDecode, Kind::Refused, Kind::Throws}) {
        SCOPED_TRACE(kind == Kind::AllDecode ? "all decode" : kind == Kind::Refused ? "refused" : "throws");
        std::vector<Bytes> payloads;
        payloads.reserve(2 * COUNT);
        SaveBody body;
        for (std::uint64_t i = 0; i < COUNT; ++i) {
            const bool bad = i == BAD;
            PayloadWriter tag;
            write_value(tag, bad && kind == Kind::Throws ? std::string("throw")
                                                         : fmt::format("a label longer than its room {}", i));
            tag.write_varint(i == 0 ? COUNT : i);  // the save id of the entity before (the first: the last)
            if (bad && kind == Kind::Refused) tag.write_u8(0);  // a byte too many
            const ByteView pos = payloads.emplace_back(encode_payload(Position{static_cast<float>(i), 1}).value());
            body.entities.push_back(EntityRecord{1 + i, {{0, 1, pos}, {1, 1, payloads.emplace_back(tag.bytes())}}});
        }
        body.next_id = 1 + COUNT;
        const Bytes file = craft_file(body, names);
        const LoadContext context;
        World columns;
        if (kind == Kind::Throws) {
            EXPECT_THROW((void)decode_save(columns, registry, file, context), std::runtime_error);
            continue;
        }
        World entities;
        for (int round = 0; round < 2; ++round) {
            Tag::reads = 0;
            auto by_columns = decode_save(columns, registry, file, context);
            if (kind == Kind::AllDecode) {
                EXPECT_EQ(Tag::reads, COUNT) << "each payload is read once";
            }
            auto by_entities = decode_save(entities, one_by_one, file, context);
            ASSERT_TRUE(by_columns && by_entities);
            EXPECT_EQ(*by_columns, *by_entities);
            EXPECT_EQ(by_columns->unknown_components.size(), kind == Kind::Refused ? 1u : 0u);
            EXPECT_EQ(full_state(columns), full_state(entities));
        }
    }
}

// The world of the stored save below: a run of alike entities, others that differ, a
// reference between entities and a resource.
void build_stored_save_world(World& world) {
    const Entity root = world.spawn(Position{1.5f, -2.25f}, Health{40});
    for (int i = 0; i < 12; ++i) {
        world.spawn(Position{static_cast<float>(i) * 0.5f, -static_cast<float>(i)}, Health{i * 7 - 20});
    }
    world.spawn(Position{3, 4});
    world.spawn(Link{root}, Health{1});
    world.spawn(Health{-3});
    world.insert_resource(Score{123456789});
}

// A save written by an earlier build (before loads decoded values in place and saves counted
// the body from the codecs' columns) of the world above, with mods "base" 1.2.0 and the
// label "stored".
constexpr std::string_view EARLIER_BUILD_SAVE =
    "5153415601000000760000000001eddbf9ccf6acddaeb4010001046261736505312e322e30040d746573743a706f7369"
    "74696f6e0b746573743a6865616c746809746573743a6c696e6b0a746573743a73636f726510018502b001ed6d9e6967"
    "755db4288d54efef462100729d9b971af6eadacdbe4109786855080673746f72656428b52ffd60050035050032c81b27"
    "90b5690cbfbe7b1df2c02a80cfbe8ac64435a47c7c8ac0ce5a04bb85a24b6fdf6ffdd68dec94024c3a1008605e8e30a8"
    "f137c5e227683a9978d4a921d6e9543dcc0383d28b0c8eca91feca406f5280a8d70812a607d050223d8aa9fc050fbd81"
    "b55cd33b75f605fd5affbaf99719190010c411b6701680ecc1601034180c820683107130e182c120683048135ce260c1"
    "f06030081a0c064183c120689ae303d77c02";

// The world that build's load left, as describe_world tells it.
constexpr std::string_view EARLIER_BUILD_LOADED =
    "15v0: test::Health quillon_save::SaveId hp(-3) id(0)\n"
    "14v0: test::Health quillon_save::SaveId test::Link hp(1) id(1)\n"
    "13v0: quillon_save::SaveId test::Position pos(3,4) id(2)\n"
    "12v0: test::Health quillon_save::SaveId test::Position pos(5.5,-11) hp(57) id(3)\n"
    "11v0: test::Health quillon_save::SaveId test::Position pos(5,-10) hp(50) id(4)\n"
    "10v0: test::Health quillon_save::SaveId test::Position pos(4.5,-9) hp(43) id(5)\n"
    "9v0: test::Health quillon_save::SaveId test::Position pos(4,-8) hp(36) id(6)\n"
    "8v0: test::Health quillon_save::SaveId test::Position pos(3.5,-7) hp(29) id(7)\n"
    "7v0: test::Health quillon_save::SaveId test::Position pos(3,-6) hp(22) id(8)\n"
    "6v0: test::Health quillon_save::SaveId test::Position pos(2.5,-5) hp(15) id(9)\n"
    "5v0: test::Health quillon_save::SaveId test::Position pos(2,-4) hp(8) id(10)\n"
    "4v0: test::Health quillon_save::SaveId test::Position pos(1.5,-3) hp(1) id(11)\n"
    "3v0: test::Health quillon_save::SaveId test::Position pos(1,-2) hp(-6) id(12)\n"
    "2v0: test::Health quillon_save::SaveId test::Position pos(0.5,-1) hp(-13) id(13)\n"
    "1v0: test::Health quillon_save::SaveId test::Position pos(0,-0) hp(-20) id(14)\n"
    "0v0: test::Health quillon_save::SaveId test::Position pos(1.5,-2.25) hp(40) id(15)\n"
    "resource test::Score\n"
    "resource quillon_save::UnknownResources\n"
    "resource quillon_save::SaveIds\n"
    "next id 16\n"
    "score 123456789\n";

Bytes bytes_of_hex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

ByteView raw_body_of(const Bytes& file, UnpackedBody& unpacked) {
    const HeaderAndBody parts = decode_save_header(file).value();
    unpacked = unpack_save_body(parts.header, parts.body).value();
    return unpacked.bytes();
}

TEST(StoredSave, AFileOfAnEarlierBuildLoadsAsItDidAndItsBodyIsWrittenAlike) {
    const SaveRegistry registry = test_registry();
    const Bytes stored = bytes_of_hex(EARLIER_BUILD_SAVE);
    World loaded;
    ASSERT_TRUE(decode_save(loaded, registry, stored, LoadContext{}));
    EXPECT_EQ(describe_world(loaded), EARLIER_BUILD_LOADED);
    int links = 0;
    loaded.for_each_entity([&](Entity entity, std::span<const quillon_ecs::ComponentId>) {
        const Link* link = loaded.get<Link>(entity);
        if (link == nullptr) return;
        ++links;
        const Position* target = loaded.get<Position>(link->target);
        ASSERT_NE(target, nullptr) << "the reference resolves to a loaded entity";
        EXPECT_EQ(*target, (Position{1.5f, -2.25f}));
    });
    EXPECT_EQ(links, 1);

    // The compressed bytes depend on the zstd release; the body they hold does not. The
    // stored file is of version 1; today's body adds the entity order, empty (the entities'
    // save ids are in entity order).
    EXPECT_EQ(decode_save_header(stored).value().version, 1u);
    World world;
    build_stored_save_world(world);
    std::optional<TrackedSave> tracked;
    const Bytes written = encode_save(world, registry, SaveInfo{{{"base", "1.2.0"}}, "stored"}, tracked).value();
    UnpackedBody stored_body;
    UnpackedBody written_body;
    const ByteView stored_raw = raw_body_of(stored, stored_body);
    const ByteView written_raw = raw_body_of(written, written_body);
    Bytes expected(stored_raw.begin(), stored_raw.end());
    expected.push_back(0x00);  // no runs
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written_raw.begin(), written_raw.end()));
    const SaveHeader stored_header = decode_save_header(stored).value().header;
    const SaveHeader written_header = decode_save_header(written).value().header;
    EXPECT_EQ(written_header.label, stored_header.label);
    EXPECT_EQ(written_header.mods, stored_header.mods);
    EXPECT_EQ(written_header.raw_size, stored_header.raw_size + 1);
}

}  // namespace
}  // namespace quillon_save
