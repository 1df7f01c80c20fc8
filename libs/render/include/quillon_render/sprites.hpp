#pragma once
// Sprite animation and sprite collection: once per frame `collect_sprites` turns every
// drawable sprite entity into one sprite draw record of the render scene.
//
// A sprite is static (its `SpriteVisual`'s `sprite`), animated by the visual's own
// `animation` (counted from `start_tick`), or driven by a `SpriteAnimator` clip player with
// a play mode, a speed and a start tick set on first use, which reports the end of a clip
// played once with `SpriteAnimationFinished`. Time is counted in simulation or game ticks,
// never in real time. A sprite that fails (a missing asset, a bad transform) is skipped for
// the frame with one warning, target `quillon_render::sprites`.
//
//     SpriteAnimator(clip: "demo:coin_spin", mode: Some(pingpong), speed: 2.0)

#include "quillon_render/asset_defs.hpp"
#include "quillon_render/assets.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_render::sprites {

using assets::PlayMode;
using quillon_defs::DefId;

/// Plays an `AnimationDef` clip on a sprite entity.
struct SpriteAnimator {
    static constexpr std::string_view type_path = "quillon_render::sprites::SpriteAnimator";
    /// A definition with an `AnimationDef`; unresolved or not loaded: the sprite is hidden.
    quillon_defs::DefRef clip;
    /// Absent: loop when the clip loops, else once.
    std::optional<PlayMode> mode;
    /// Ticks of clip time per tick of clock time.
    float speed = 1.0f;
    /// The clock tick at which the clip started; set by the first collection that plays it.
    std::optional<std::uint64_t> start;
    /// The clip the previous collection saw (state).
    std::optional<DefId> last_clip;
    /// The current clip has reported its end (state).
    bool finished = false;
    friend bool operator==(const SpriteAnimator&, const SpriteAnimator&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<SpriteAnimator>) {
    using namespace quillon_ron;
    return record<SpriteAnimator>(
        "SpriteAnimator", field<&SpriteAnimator::clip>("clip"), field<&SpriteAnimator::mode>("mode", with_default),
        field<&SpriteAnimator::speed>("speed", with_default), field<&SpriteAnimator::start>("start", with_default));
}

/// Triggered once when an animator's clip, played once, reaches its end.
struct SpriteAnimationFinished {
    static constexpr std::string_view type_path = "quillon_render::sprites::SpriteAnimationFinished";
    quillon_ecs::Entity entity;
    /// The `AnimationDef` that finished.
    DefId clip;
};

/// When present and off, neither the sprite collection nor the particle simulation runs.
struct SpriteAutoRender {
    static constexpr std::string_view type_path = "quillon_render::sprites::SpriteAutoRender";
    bool enabled = true;
};

/// The sprite collection's cached query and reused finish queue; created by its first run.
struct CollectSprites {
    static constexpr std::string_view type_path = "quillon_render::sprites::CollectSprites";
    quillon_ecs::QueryState<quillon_ecs::Entity, const assets::SpriteVisual,
                            quillon_ecs::Opt<quillon_ecs::Mut<SpriteAnimator>>,
                            quillon_ecs::Opt<const quillon_core::transform::GlobalTransform2d>,
                            quillon_ecs::Opt<const quillon_core::transform::Transform2d>,
                            quillon_ecs::Opt<const quillon_core::transform::InheritedVisibility>,
                            quillon_ecs::Opt<const quillon_core::transform::Visibility>>
        query;
    /// Clips that finished during the current pass, in query order.
    std::vector<SpriteAnimationFinished> finished;
};

/// The current tick of `clock`: the simulation tick for ticks; for game the game tick, or
/// without a game clock the simulation tick with a warning logged once per process
/// ("AnimationDef uses the game clock but GameClock is disabled; sim ticks used").
std::uint64_t animation_clock_tick(assets::AnimationClock clock, std::uint64_t simulation_tick,
                                   std::optional<std::uint64_t> game_tick);

/// Clip time after `elapsed` clock ticks at `speed`: the product in 64-bit floats, 0 when
/// negative or NaN, cut to an integer that saturates at the largest u64.
std::uint64_t clip_ticks(float speed, std::uint64_t elapsed);

/// The placement of `visual` under the world matrix `m`: its translation; the rotation
/// atan2(−c, d) plus the visual's; the axis lengths times the visual's scale, the x one
/// signed by the determinant's sign bit.
assets::SpritePlacement sprite_placement(const quillon_core::transform::GlobalTransform2d& m,
                                         const assets::SpriteVisual& visual);

/// The frame driver: starts the frame's world sprite list (the scene's `sprites`, emptied
/// with its storage kept, so the producers after it append to this frame's list only),
/// appends one record per visible, drawable sprite entity, advancing animators, then
/// triggers `SpriteAnimationFinished` for the clips that ended. Switched off by
/// `SpriteAutoRender`, it leaves the list as it is. Needs `SimulationTime` and `RenderScene`.
void collect_sprites(quillon_ecs::World& world);

}  // namespace quillon_render::sprites

/// Reads the text and resolves `clip` by key (any definition).
template <>
struct quillon_defs::registry::DefFactory<quillon_render::sprites::SpriteAnimator> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
