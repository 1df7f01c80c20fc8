#pragma once
// The world that bench_save and bench_save_counts save and load: 100,000 entities, each
// with a position, a velocity and a named health record, all three registered for saves.

#include "quillon_save/codecs.hpp"
#include "quillon_save/container.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_ecs/world.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace save_bench {

using quillon_ecs::World;
using quillon_save::codecs::SaveRegistry;

struct Position {
    static constexpr std::string_view type_path = "bench::Position";
    float x = 0, y = 0;
    static constexpr auto save_fields() { return std::tuple{&Position::x, &Position::y}; }
};

struct Velocity {
    static constexpr std::string_view type_path = "bench::Velocity";
    float dx = 0, dy = 0;
    static constexpr auto save_fields() { return std::tuple{&Velocity::dx, &Velocity::dy}; }
};

struct Health {
    static constexpr std::string_view type_path = "bench::Health";
    std::int32_t points = 0;
    std::uint32_t max = 0;
    std::string label;
    static constexpr auto save_fields() { return std::tuple{&Health::points, &Health::max, &Health::label}; }
};

inline constexpr int ENTITIES = 100'000;

inline SaveRegistry bench_registry() {
    SaveRegistry registry;
    quillon_save::codecs::register_typed_component<Position>(registry, "bench:position", 1, {});
    quillon_save::codecs::register_typed_component<Velocity>(registry, "bench:velocity", 1, {});
    quillon_save::codecs::register_typed_component<Health>(registry, "bench:health", 1, {});
    return registry;
}

inline void fill(World& world) {
    for (int i = 0; i < ENTITIES; ++i) {
        const float f = static_cast<float>(i);
        world.spawn(Position{f * 0.5f, f * -0.25f}, Velocity{1.0f / (f + 1.0f), 0.125f},
                    Health{i % 1000, 1000, "unit-" + std::to_string(i % 97)});
    }
}

inline std::uint64_t raw_size(const quillon_save::Bytes& file) {
    return quillon_save::decode_save_header(file).value().header.raw_size;
}

// The file of a save of the benchmark world, made with the default settings.
inline quillon_save::Bytes bench_world_file() {
    World world;
    fill(world);
    std::optional<quillon_save::TrackedSave> tracked;
    return quillon_save::encode_save(world, bench_registry(), quillon_save::SaveInfo{}, tracked).value();
}

// The encoded body of the benchmark world's save, before compression.
inline quillon_save::Bytes raw_body() {
    const quillon_save::Bytes file = bench_world_file();
    const auto decoded = quillon_save::decode_save_header(file).value();
    const auto unpacked = quillon_save::unpack_save_body(decoded.header, decoded.body).value();
    const quillon_save::ByteView bytes = unpacked.bytes();
    return quillon_save::Bytes(bytes.begin(), bytes.end());
}

}  // namespace save_bench
