#pragma once
// The scene state of a run: `State<Scene>` (the current scene), `NextState<Scene>` (a
// queued change, applied at the next frame start), `StateScoped<Scene>` on every entity
// that belongs to one scene, and `Scenes`, the per-run scene settings. Entities the demo
// spawns from definitions carry the engine's `quillon::content::FromDef`; the scene entry
// scopes them to the scene it enters.

#include "quillon_demo/options.hpp"
#include "quillon_demo/scenes.hpp"

#include <quillon_core/state.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_input/mapping/action_map.hpp>
#include <quillon_render/vector/map.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_demo::scenes {

using SceneState = quillon_core::state::State<Scene>;
using NextScene = quillon_core::state::NextState<Scene>;
using SceneScoped = quillon_core::state::StateScoped<Scene>;

/// The per-run scene settings (resource), filled once when the scenes are installed.
struct Scenes {
    static constexpr std::string_view type_path = "quillon_demo::scenes::Scenes";

    Scenes() = default;
    Scenes(Scenes&&) noexcept = default;
    Scenes& operator=(Scenes&&) noexcept = default;
    Scenes(const Scenes&) = delete;
    Scenes& operator=(const Scenes&) = delete;

    /// The city's vector map while another scene runs: leaving the city parks the render
    /// scene's map here (dropping one parked before) and entering it moves it back.
    std::optional<quillon_render::vector::map::VectorMap> city_map;
    /// `--zoom`; the first city entry takes it.
    std::optional<float> zoom;
    /// `--sprites`: the demo sprites of the sprites scene.
    std::uint64_t sprite_count = 10000;
    /// Mods loaded at start, printed by the demo sprite spawn.
    std::uint64_t mod_count = 0;
    /// The action "core:scene_next".
    quillon_input::mapping::ActionId scene_next_action{};
    /// `--benchmark`: the city uses plain styles without labels.
    bool benchmark = false;
    /// `--props`: the city's tree props.
    PropsMode props = PropsMode::NotGiven;
};

/// The current scene; the program stops when the scene state is not installed.
Scene current_scene(const quillon_ecs::World& world);

/// Queues `scene` for the next frame start (a later request before then replaces it);
/// the program stops without `NextState<Scene>`.
void queue_scene(quillon_ecs::World& world, Scene scene);

}  // namespace quillon_demo::scenes
