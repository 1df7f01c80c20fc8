// Fuzzing the save loader: arbitrary bytes never crash, hang or exhaust memory, a world
// that loaded from them saves and loads again, and the timers it loaded run.
//
// The first input byte chooses how the rest is used:
//   0  the whole file, as it is;
//   1  a file whose header is kept but whose digest and body size are made to match the
//      bytes after it, so that decompression and body decoding are reached;
//   2  an uncompressed body, wrapped in a valid header whose name table holds the
//      registered codec names and a few unknown ones;
//   3  an uncompressed body as in 2, loaded as a delta on top of a full save.

#include "quillon_save/codecs.hpp"
#include "quillon_save/container.hpp"
#include "quillon_save/core_codecs.hpp"
#include "quillon_save/entity_refs.hpp"
#include "quillon_save/loader.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_base/log.hpp"
#include "quillon_base/panic.hpp"
#include "quillon_core/game_clock.hpp"
#include "quillon_core/rng.hpp"
#include "quillon_core/time.hpp"
#include "quillon_core/timers.hpp"
#include "quillon_core/transform.hpp"
#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/query.hpp"
#include "quillon_ecs/world.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace quillon_save;
using codecs::SaveRegistry;
using quillon_ecs::Entity;
using quillon_ecs::World;

struct Position {
    static constexpr std::string_view type_path = "fuzz::Position";
    float x = 0, y = 0;
    static constexpr auto save_fields() { return std::tuple{&Position::x, &Position::y}; }
};

struct Inventory {
    static constexpr std::string_view type_path = "fuzz::Inventory";
    std::map<std::string, std::uint32_t> items;
    std::vector<std::optional<std::int64_t>> slots;
    std::variant<std::monostate, std::string, double> note;
    static constexpr auto save_fields() { return std::tuple{&Inventory::items, &Inventory::slots, &Inventory::note}; }
};

struct Link {
    static constexpr std::string_view type_path = "fuzz::Link";
    Entity target;
    char32_t glyph = U'a';
    static constexpr auto save_fields() { return std::tuple{&Link::target, &Link::glyph}; }
};

struct Score {
    static constexpr std::string_view type_path = "fuzz::Score";
    std::uint64_t points = 0;
    std::vector<std::uint8_t> blob;
    static constexpr auto save_fields() { return std::tuple{&Score::points, &Score::blob}; }
};

// Version 1 of Position was two f32 values in the other order; the step swaps them.
quillon::Expected<Bytes, std::string> position_from_v1(ByteView payload) {
    if (payload.size() != 8) return quillon::unexpected(std::string("expected eight bytes"));
    Bytes upgraded(payload.begin() + 4, payload.end());
    upgraded.insert(upgraded.end(), payload.begin(), payload.begin() + 4);
    return upgraded;
}

SaveRegistry fuzz_registry() {
    SaveRegistry registry;
    register_core_codecs(registry);
    codecs::register_typed_component<Position>(registry, "fuzz:position", 2, {{1, position_from_v1}});
    codecs::register_typed_component<Inventory>(registry, "fuzz:inventory", 1, {},
                                                [](Inventory& inventory, const LoadContext&) -> codecs::DecodeResult {
                                                    if (inventory.items.count("forbidden"))
                                                        return quillon::unexpected(std::string("forbidden item"));
                                                    return {};
                                                });
    codecs::register_typed_component<Link>(registry, "fuzz:link", 1, {});
    codecs::register_resource_codec(
        registry, "fuzz:score", 1, {},
        [](const World& world) -> codecs::EncodeResult {
            const Score* score = world.get_resource<Score>();
            if (score == nullptr) return std::optional<Bytes>();
            return std::optional<Bytes>(encode_payload(*score).value());
        },
        [](World& world, ByteView payload, const LoadContext&) -> codecs::DecodeResult {
            auto score = decode_payload<Score>(payload);
            if (!score) return quillon::unexpected(std::move(score).error());
            world.insert_resource(std::move(*score));
            return {};
        });
    return registry;
}

// A world with saved entities (one in a parent cycle, one holding kept records) and one
// that was never saved, with the engine's state resources.
void populate(World& world) {
    using namespace quillon_core::timers;
    const Entity a = world.spawn(SaveId{1}, Position{1, 2}, Timer::every(TimerClock::Simulation, Ticks{3}));
    const Entity b =
        world.spawn(SaveId{2}, quillon_core::transform::Transform2d{}, quillon_core::transform::Visibility::Hidden);
    world.insert(a, quillon_ecs::ChildOf(b));
    world.insert(b, quillon_ecs::ChildOf(a));
    world.spawn(Unknown{{UnknownRecord{"mod:thing", 3, {1, 2}, "kept"}}});
    world.spawn(Position{5, 5});
    world.insert_resource(SaveIds{3});
    world.insert_resource(quillon_core::time::SimulationTime{4, quillon_core::Duration::from_millis(16),
                                                             quillon_core::Duration::from_millis(64)});
    world.insert_resource(quillon_core::game_clock::GameClock::create({}).value());
    world.insert_resource(quillon_core::game_clock::GameTime{120, 2, 60});
    world.insert_resource(quillon_core::rng::SimulationRng::seed_from_u64(9));
    world.insert_resource(Timers{});
    world.resource_mut<Timers>().insert("named", Timer::once(TimerClock::Game, Seconds{90.0}));
}

// Mode 1: the file with a header that matches the bytes after it.
Bytes with_matching_digest(ByteView file) {
    auto decoded = decode_save_header(file);
    if (!decoded) return Bytes(file.begin(), file.end());
    SaveHeader header = decoded->header;
    header.body_size = decoded->body.size();
    header.digest = sha256(decoded->body);
    return encode_save_file(header, decoded->body);
}

// Modes 2 and 3: an uncompressed body in a valid container.
Bytes around_body(ByteView body, std::optional<std::uint64_t> delta_base = std::nullopt) {
    SaveHeader header;
    if (delta_base) {
        header.kind = SaveKind::Delta;
        header.base = delta_base;
    }
    header.names = {"core:child_of",  "core:transform2d", "core:visibility", "core:timer", "fuzz:position",
                    "fuzz:inventory", "fuzz:link",        "core:clock",      "core:rng",   "core:sim_time",
                    "core:timers",    "fuzz:score",       "mod:unknown"};
    header.compressed = false;
    header.raw_size = body.size();
    header.body_size = body.size();
    header.digest = sha256(body);
    header.id = save_id_of_digest(header.digest);
    return encode_save_file(header, body);
}

std::size_t saved_entity_count(World& world) {
    quillon_ecs::QueryState<Entity, const SaveId> query;
    return query.count(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        quillon::log::set_max_level(quillon::log::LevelFilter::Error);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    static const SaveRegistry registry = fuzz_registry();
    // The full save that mode 3's deltas build on: a save of the populated world.
    static const Bytes base_save = [] {
        World world;
        populate(world);
        std::optional<TrackedSave> tracked;
        return encode_save(world, registry, SaveInfo{}, tracked).value();
    }();
    const ByteView rest(data + 1, size - 1);
    Bytes file;
    std::vector<ByteView> chain;
    switch (data[0] % 4) {
        case 0: file.assign(rest.begin(), rest.end()); break;
        case 1: file = with_matching_digest(rest); break;
        case 2: file = around_body(rest); break;
        default:
            file = around_body(rest, decode_save_header(base_save).value().header.id);
            chain.push_back(base_save);
            break;
    }
    chain.push_back(file);

    LoadContext context;
    context.mods = {{"core", "1.0"}};
    // A small bound keeps the worst case of a highly compressible body within the
    // fuzzer's memory limit; the loader's default is the same check at a larger size.
    context.max_body_size = std::uint64_t{4} << 20;

    World world;
    populate(world);
    auto report = decode_save(world, registry, chain, context);
    if (!report) return 0;
    // Loaded timers, whatever their state, advance in bounded time.
    quillon_core::timers::advance_timers(world);

    // Whatever loaded saves again, and that save loads with the same entities.
    std::optional<TrackedSave> tracked;
    auto again = encode_save(world, registry, SaveInfo{}, tracked);
    if (!again) quillon::panic("a loaded world failed to save: {}", again.error().display());
    const std::size_t before = saved_entity_count(world);
    const bool ids_were_exhausted = world.resource<SaveIds>().next == UINT64_MAX;
    auto reloaded = decode_save(world, registry, *again, context);
    if (!reloaded) quillon::panic("a save of a loaded world failed to load: {}", reloaded.error().display());
    // An exhausted id counter (a file holding the id 2^64 - 1) hands that id out again.
    if (!ids_were_exhausted && saved_entity_count(world) != before) quillon::panic("the reloaded world lost entities");
    if (save_id_for(Entity::from_parts(0, 0)) || entity_for_save_id(1)) quillon::panic("reference tables left behind");
    return 0;
}
