/*
 * Fills a scene with its demo sprites and reports the totals. Prototypes are spawned from the
 * definition database first, then lined up as the controlled row, and markers make up the
 * difference to the scene's target count. The row is found by FromDef and SpriteVisual, which the
 * markers carry too, so it must be built before any marker exists. The final count covers every
 * entity with a Transform2d, not just the sprites made here.
 */
#include "quillon_demo/demo_sprites.hpp"

#include "log_targets.hpp"

#include "quillon_demo/controls.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_demo/markers.hpp"

#include <quillon/agent/resources.hpp>
#include <quillon/content.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_save/ids.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quillon_demo {

namespace {

using quillon_core::transform::Transform2d;
using quillon_defs::database::DefDatabase;
using quillon_render::assets::SpriteVisual;

// How many demo sprites a scene shows; none outside the sprites, city and saves scenes.
std::uint64_t sprite_target(scenes::Scene scene, std::uint64_t sprite_count) {
    // Only the sprites scene follows the configured count. City and saves ask for 3, and a target
    // of 0 makes spawn_demo_sprites return before it needs a database.
    switch (scene) {
        case scenes::Scene::Sprites: return sprite_count;
        case scenes::Scene::City:
        case scenes::Scene::Saves: return 3;
        default: return 0;
    }
}

// One prototype with its save identity and log lines; a prototype the scene cannot use is
// removed again and warned about.
void spawn_prototype(quillon_ecs::World& world, const DefDatabase& database,
                     const quillon_defs::database::DefRecord& record) {
    auto spawned = database.spawn_root(record.def_id, world);
    if (!spawned) {
        quillon::log::warn(DEMO_LOG, "prototype '{}' skipped: {}", record.id, spawned.error().to_string());
        return;
    }
    const quillon_ecs::Entity entity = *spawned;
    const auto* transform = world.get<Transform2d>(entity);
    const auto* name = world.get<DisplayName>(entity);
    // Both components are needed by the log line below, so the check has to come first. The entity
    // already exists at this point and must be despawned, or a half-usable one would stay in the
    // scene.
    if (transform == nullptr || name == nullptr) {
        quillon::log::warn(DEMO_LOG, "prototype '{}' skipped: it has no {}", record.id,
                           transform == nullptr ? "Transform2d" : "DisplayName");
        world.despawn(entity);
        return;
    }
    // Logs the position given by the definition; line_up_controlled moves sprites later.
    quillon::log::info(DEMO_LOG, "Spawned {} at ({}, {}), label={}", record.id, transform->translation.x,
                       transform->translation.y, name->key);
    // line_up_controlled finds the entity by this component, so without it the sprite would not
    // join the row.
    world.insert(entity, quillon::content::FromDef{record.id});
    quillon_save::ensure_save_id(world, entity);
    if (const auto* link = world.get<PrototypeLink>(entity)) {
        // An unset id and an id the database does not know both end as a null target. Either one
        // costs a warning, and the prototype stays.
        const auto* target = link->target.resolved ? database.record(*link->target.resolved) : nullptr;
        if (target == nullptr) {
            quillon::log::warn(DEMO_LOG, "prototype '{}': link to '{}' is unresolved", record.id, link->target.id);
        } else {
            quillon::log::info(DEMO_LOG, "  prototype -> {}", target->id);
        }
    }
}

// The row of controlled sprites: every definition-spawned sprite, 140 units apart.
std::size_t line_up_controlled(quillon_ecs::World& world) {
    // Entities are gathered first because the loop below inserts a component, which should not
    // happen while the query runs.
    std::vector<quillon_ecs::Entity> row;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon::content::FromDef>,
                            quillon_ecs::With<SpriteVisual>>
        query;
    query.for_each(world, [&](quillon_ecs::Entity entity) { row.push_back(entity); });
    for (std::size_t k = 0; k < row.size(); ++k) {
        // Gives -140, 0 and 140 for the first three sprites, so a row of three is centred on the
        // origin. Longer rows grow to the right.
        const float x = (static_cast<float>(k) - 1.0f) * 140.0f;
        auto* transform = world.get_mut<Transform2d>(row[k]);
        auto* visual = world.get_mut<SpriteVisual>(row[k]);
        if (transform == nullptr || visual == nullptr) quillon::panic("controlled sprite lost its transform or visual");
        transform->translation = {x, 0.0f};
        visual->layer = 10;
        visual->scale = {controls::CONTROLLED_SPRITE_SCALE, controls::CONTROLLED_SPRITE_SCALE};
        visual->color = controlled_color(k);
        // Stores the same position as the transform, so the two agree at the start.
        world.insert(row[k], controls::Controlled{{x, 0.0f}});
    }
    return row.size();
}

// The marker grid: the first marker spawned from its definition, the others copied from
// it and placed directly.
void spawn_markers(quillon_ecs::World& world, const DefDatabase& database, std::uint64_t count) {
    const auto marker_id = database.find(MARKER_KEY);
    if (!marker_id) {
        quillon::log::warn(DEMO_LOG, "no '{}' definition: {} marker sprites not spawned", MARKER_KEY, count);
        return;
    }
    auto first = database.spawn_root(*marker_id, world);
    if (!first) {
        quillon::log::warn(DEMO_LOG, "'{}' cannot be spawned: {}", MARKER_KEY, first.error().to_string());
        return;
    }
    if (!world.has<Transform2d>(*first) || !world.has<SpriteVisual>(*first)) {
        quillon::log::warn(DEMO_LOG, "'{}' has no Transform2d or SpriteVisual: marker sprites not spawned", MARKER_KEY);
        world.despawn(*first);
        return;
    }
    // Set before the loop so that the copies are taken from an entity that already has it.
    world.insert(*first, quillon::content::FromDef{std::string(MARKER_KEY)});
    const MarkerGrid grid = marker_grid(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Copies are taken from the first marker after it was placed and tinted, so position,
        // scale and colour are set again for each one.
        const quillon_ecs::Entity entity = i == 0 ? *first : world.clone_entity(*first);
        const auto position = grid.position(i);
        world.get_mut<Transform2d>(entity)->translation = {position[0], position[1]};
        auto* visual = world.get_mut<SpriteVisual>(entity);
        visual->scale = {0.3f, 0.3f};
        // The periods 7 and 5 share no factor, so the tints repeat after 35 markers. Red runs from
        // 0.15 to 0.45 and green from 0.3 to 0.62.
        visual->color = {0.15f + 0.05f * static_cast<float>(i % 7), 0.3f + 0.08f * static_cast<float>(i % 5), 0.7f,
                         0.85f};
    }
}

}  // namespace

// Abstract records cannot stand as entities of their own, and a single component from
// NON_PROTOTYPE_KINDS is enough to rule a record out.
bool is_demo_prototype(const quillon_defs::database::DefRecord& record) {
    if (record.abstract) return false;
    return std::none_of(NON_PROTOTYPE_KINDS.begin(), NON_PROTOTYPE_KINDS.end(),
                        [&](std::string_view kind) { return record.components.contains(kind); });
}

std::array<float, 4> controlled_color(std::size_t k) {
    constexpr std::array<std::array<float, 4>, 3> COLORS = {{
        {0.4f, 0.8f, 1.0f, 1.0f},
        {0.4f, 1.0f, 0.6f, 1.0f},
        {1.0f, 0.6f, 0.2f, 1.0f},
    }};
    return COLORS[k % 3];
}

// Picks a nearly square grid: 10 markers give ceil(3.16) = 4 columns and ceil(10 / 4) = 3 rows.
// The lower bound of 1 keeps position from dividing by zero when the count is 0.
MarkerGrid marker_grid(std::uint64_t count) {
    MarkerGrid grid;
    grid.columns =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<float>(count)))), 1);
    grid.rows = std::max<std::uint64_t>(
        static_cast<std::uint64_t>(std::ceil(static_cast<float>(count) / static_cast<float>(grid.columns))), 1);
    return grid;
}

// Fills row by row from the corner at (-450, -235). In a grid of 4 by 3, index 5 is column 1, row
// 1, at about (-225, -78.3). Dividing by the number of columns, not by one less, means the last
// column ends short of 450.
std::array<float, 2> MarkerGrid::position(std::uint64_t i) const {
    const float column = static_cast<float>(i % columns);
    const float row = static_cast<float>(i / columns);
    return {column / static_cast<float>(columns) * 900.0f - 450.0f, row / static_cast<float>(rows) * 470.0f - 235.0f};
}

void spawn_demo_sprites(quillon_ecs::World& world) {
    const scenes::Scenes& settings = world.resource<scenes::Scenes>();
    const std::uint64_t target = sprite_target(scenes::current_scene(world), settings.sprite_count);
    if (target == 0) return;
    // Copied now because settings refers into the world, which the spawning below changes.
    const std::uint64_t mod_count = settings.mod_count;
    // The handle keeps the database alive while entities are spawned from it.
    const auto database = world.resource<quillon::content::Defs>().database;
    if (!database) quillon::panic("spawn_demo_sprites: no definition database loaded");

    for (const auto& record : database->defs) {
        if (is_demo_prototype(record)) spawn_prototype(world, *database, record);
    }
    const std::size_t controlled = line_up_controlled(world);
    // The values are unsigned, so the comparison prevents a wrap to a huge count when there are
    // more controlled sprites than the target. A target of 100 with 3 controlled sprites gives 97
    // markers.
    const std::uint64_t markers = controlled >= target ? 0 : target - controlled;
    if (markers > 0) spawn_markers(world, *database, markers);

    quillon_ecs::QueryState<quillon_ecs::With<Transform2d>> placed;
    const std::size_t entities = placed.count(world);
    // While the agent speaks JSON lines on standard output the summary goes to the log.
    const auto* agent = world.get_resource<quillon::agent::AgentBridge>();
    if (agent != nullptr && agent->stdin_mode) {
        quillon::log::info(DEMO_LOG, "Loaded {} mods, {} defs; spawned {} entities", mod_count, database->defs.size(),
                           entities);
        return;
    }
    fmt::print(stdout, "Loaded {} mods, {} defs; spawned {} entities\n", mod_count, database->defs.size(), entities);
    // Pushes the line out at once, even when standard output is a buffered pipe.
    std::fflush(stdout);
}

}  // namespace quillon_demo
