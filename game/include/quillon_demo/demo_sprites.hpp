#pragma once
// The demo sprites: at the entry of the sprites, city and saves scenes, every demo
// prototype (a concrete definition that is no asset, setting or scene definition) is
// spawned and lined up as a controlled sprite, and a grid of small "core:marker" sprites
// fills the count up to the scene's sprite number (`--sprites` in the sprites scene, 3 in
// the city and saves scenes). The spawn ends with the line "Loaded {} mods, {} defs;
// spawned {} entities" on standard output (in the log while the agent answers on
// standard output, whose lines must all be JSON).
//
// A prototype that cannot be spawned or lacks its `Transform2d` or `DisplayName`, an
// unresolved prototype link and a missing or unspawnable "core:marker" are warned about and
// skipped (target "quillon_demo"); the rest of the scene still comes up.

#include "quillon_demo/scene_state.hpp"

#include <quillon_defs/database_records.hpp>
#include <quillon_ecs/fwd.hpp>

#include <array>
#include <cstdint>
#include <string_view>

namespace quillon_demo {

/// The definition of the marker grid's sprites.
inline constexpr std::string_view MARKER_KEY = "core:marker";

/// The component names of the definitions that are never spawned as demo prototypes.
inline constexpr std::array<std::string_view, 51> NON_PROTOTYPE_KINDS = {
    "Fog3d",
    "GeneDef",
    "NeedDef",
    "FontDef",
    "Light3d",
    "Label3d",
    "Scene3d",
    "TileSet",
    "CurveDef",
    "TraitDef",
    "EventDef",
    "SoundDef",
    "Camera3d",
    "ModelDef",
    "TweenDef",
    "SpriteDef",
    "ActionDef",
    "ScriptDef",
    "Mesh3dDef",
    "PathScene",
    "FormulaDef",
    "ThoughtDef",
    "BindingDef",
    "UiThemeDef",
    "Material3d",
    "Lighting3d",
    "UiAnchor3d",
    "TilesScene",
    "UiWindowDef",
    "AudioBusDef",
    "Camera3dDef",
    "Billboard3d",
    "ModelVisual",
    "Transform3d",
    "CameraScene",
    "TweensScene",
    "AnimationDef",
    "UiIconSetDef",
    "Mesh3dVisual",
    "PhysicsScene",
    "SpritesScene",
    "UiTemplateDef",
    "ContentDemoDef",
    "RenderLayers3d",
    "ActiveCamera3d",
    "CollisionScene",
    "ParticlesScene",
    "TimeSettingsDef",
    "WeightedTableDef",
    "ParticleEffectDef",
    "ProceduralTextureDef",
};

/// True for a concrete definition none of whose components is in `NON_PROTOTYPE_KINDS`.
bool is_demo_prototype(const quillon_defs::database::DefRecord& record);

/// The tint of the controlled sprite at place `k` of the row.
std::array<float, 4> controlled_color(std::size_t k);

/// The layout of a marker grid of `count` sprites: columns and rows.
struct MarkerGrid {
    std::uint64_t columns = 1;
    std::uint64_t rows = 1;
    /// The centre of marker `i`: the grid spans 900 × 470 units around the origin.
    std::array<float, 2> position(std::uint64_t i) const;
};

/// The grid for `count` markers: ceil(sqrt(count)) columns (at least 1), enough rows.
MarkerGrid marker_grid(std::uint64_t count);

/// The demo sprites of the current scene (see the top of this file); nothing outside the
/// sprites, city and saves scenes. Requires `Scenes` and the loaded definitions.
void spawn_demo_sprites(quillon_ecs::World& world);

}  // namespace quillon_demo
