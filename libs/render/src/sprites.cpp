/*
 * Turns the world's sprite entities into the render scene's sprite draw list once per collection,
 * and builds animator components from definition text. Each visible entity with a transform gets a
 * sprite, either from its animator or from its visual, and then a placement taken from its matrix;
 * validated results are appended to the list. Both clocks are read once up front, so all entities
 * of a collection see the same time. Clips that reach their end are gathered during the query and
 * triggered as events only after it.
 */
#include "quillon_render/sprites.hpp"
#include "quillon_base/math.hpp"

#include "factory_support.hpp"

#include "quillon_render/scene.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <atomic>
#include <cmath>
#include <limits>

namespace quillon_render::sprites {
namespace {

using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::InheritedVisibility;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;

constexpr std::string_view SPRITES_LOG = "quillon_render::sprites";

// Set at the first game-clock fallback, whether or not the warning passes the log filter.
std::atomic<bool> g_game_clock_warned{false};

}  // namespace

std::uint64_t animation_clock_tick(assets::AnimationClock clock, std::uint64_t simulation_tick,
                                   std::optional<std::uint64_t> game_tick) {
    if (clock == assets::AnimationClock::Ticks) return simulation_tick;
    if (game_tick) return *game_tick;
    // The exchange lets exactly one caller see false, even when several threads fall back at once.
    // Relaxed order is enough because the flag guards no other data.
    if (!g_game_clock_warned.exchange(true, std::memory_order_relaxed)) {
        quillon::log::warn(SPRITES_LOG, "AnimationDef uses the game clock but GameClock is disabled; sim ticks used");
    }
    return simulation_tick;
}

// Scales elapsed ticks by the playback speed, rounding down: speed 0.5 over 7 ticks gives 3. The
// range checks come before the cast because converting an out-of-range double to an integer is
// undefined.
std::uint64_t clip_ticks(float speed, std::uint64_t elapsed) {
    const double product = double(speed) * double(elapsed);
    // Written as a negated comparison so that a NaN product yields 0 too, along with zero and
    // negative speeds.
    if (!(product > 0.0)) return 0;
    // The bound is 2^64, one more than the largest result; larger products saturate.
    if (product >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(product);
}

// Splits the matrix into rotation and scale. The angle comes from the y column (c, d), so a
// mirrored matrix has to show its flip as a negative x scale: a = -1, d = 1 gives rotation 0 and x
// scale -1, while a = 1, d = -1 gives a half turn and x scale -1, which together flip y.
assets::SpritePlacement sprite_placement(const GlobalTransform2d& m, const assets::SpriteVisual& visual) {
    const float det = m.a * m.d - m.b * m.c;
    const float sign = std::signbit(det) ? -1.0f : 1.0f;
    const float length_x = std::sqrt(m.a * m.a + m.b * m.b);
    // The sign bit of a NaN says nothing useful, so a NaN determinant is passed on as a NaN scale
    // instead of picking a side.
    const float scale_x = std::isnan(det) ? NAN : sign * length_x * visual.scale[0];
    const float scale_y = std::sqrt(m.c * m.c + m.d * m.d) * visual.scale[1];
    return assets::SpritePlacement{m.tx,          m.ty,    quillon::math::atan2(-m.c, m.d) + visual.rotation,
                                   scale_x,       scale_y, visual.flip[0],
                                   visual.flip[1]};
}

namespace {

// The state shared by all entities of one collection. It holds references into the scene and the
// event list, so it must not outlive the scene callback that creates it.
struct Pass {
    const assets::RenderAssets& assets;
    batch::SpriteDrawList& out;
    std::vector<SpriteAnimationFinished>& finished;
    std::uint64_t simulation_tick;
    std::optional<std::uint64_t> game_tick;

    // The sprite of an animator's current frame; null when the animator hides the sprite.
    // Advances the animator's state.
    const assets::SpriteAsset* animate(quillon_ecs::Entity entity, quillon_ecs::Mut<SpriteAnimator>& animator) {
        const SpriteAnimator& state = animator.get();
        // An unresolved or unknown clip hides the sprite without a warning, and leaves the
        // animator unchanged.
        if (!state.clip.resolved) return nullptr;
        const DefId clip = *state.clip.resolved;
        const auto found = assets.animations.find(clip);
        if (found == assets.animations.end()) return nullptr;
        const assets::AnimationAsset& animation = found->second;
        const std::uint64_t now = animation_clock_tick(animation.clock, simulation_tick, game_tick);
        std::uint64_t elapsed = 0;
        // The first collection that reaches the animator fixes its start, so playback begins at
        // elapsed 0. A clock behind the start also counts as 0, since the unsigned subtraction
        // would wrap.
        if (!state.start) {
            animator.write().start = now;
        } else if (now > *state.start) {
            elapsed = now - *state.start;
        }
        const PlayMode mode = state.mode.value_or(animation.looping ? PlayMode::Loop : PlayMode::Once);
        const assets::ClipFrame frame = clip_frame(animation, mode, clip_ticks(state.speed, elapsed));
        // A new clip clears the finished flag before the end test below, so a clip that ends on
        // its very first frame is still reported.
        if (!state.last_clip || *state.last_clip != clip) {
            SpriteAnimator& w = animator.write();
            w.last_clip = clip;
            w.finished = false;
        }
        // The flag limits the event to one per clip run, however long the animator stays at the
        // end. It is recorded before the sprite lookup, so a missing frame sprite does not
        // suppress it.
        if (frame.reached_end && !animator.get().finished) {
            animator.write().finished = true;
            finished.push_back({entity, clip});
        }
        const auto sprite = assets.sprites.find(frame.sprite);
        if (sprite == assets.sprites.end()) return fail("sprite frame is not a loaded SpriteDef");
        return &sprite->second;
    }

    // The sprite of a visual without an animator, or an error message.
    const assets::SpriteAsset* visual_sprite(const assets::SpriteVisual& visual) {
        // The visual's own sprite must be loaded even when an animation supplies the frame that is
        // drawn.
        const auto own = visual.sprite.resolved ? assets.sprites.find(*visual.sprite.resolved) : assets.sprites.end();
        if (own == assets.sprites.end()) return fail("SpriteVisual.sprite must reference a concrete SpriteDef");
        if (!visual.animation) return &own->second;
        if (!visual.animation->resolved) return fail("unresolved animation");
        const auto found = assets.animations.find(*visual.animation->resolved);
        if (found == assets.animations.end()) return fail("SpriteVisual.animation must reference an AnimationDef");
        const std::uint64_t now = animation_clock_tick(found->second.clock, simulation_tick, game_tick);
        const std::uint64_t ticks = now > visual.start_tick ? now - visual.start_tick : 0;
        const auto frame = assets.sprites.find(assets::visual_animation_frame(found->second, ticks));
        if (frame == assets.sprites.end()) return fail("sprite frame is not a loaded SpriteDef");
        return &frame->second;
    }

    // Returns null so that callers can warn and skip in one statement. Nothing is remembered, so a
    // broken entity warns again on every collection.
    static const assets::SpriteAsset* fail(std::string_view message) {
        quillon::log::warn(SPRITES_LOG, "{}", message);
        return nullptr;
    }

    void entity(quillon_ecs::Entity entity, const assets::SpriteVisual& visual,
                std::optional<quillon_ecs::Mut<SpriteAnimator>> animator, const GlobalTransform2d* global,
                const Transform2d* local, const InheritedVisibility* inherited, const Visibility* visibility) {
        // The inherited flag overrides the entity's own visibility; with neither component the
        // entity is visible. Returning before the animator is touched means a hidden entity
        // neither starts its clip nor reports its end, though a clip already started keeps its
        // start tick and resumes further along.
        if (inherited != nullptr ? !inherited->visible : (visibility != nullptr && *visibility == Visibility::Hidden)) {
            return;
        }
        GlobalTransform2d matrix;
        if (global != nullptr)
            matrix = *global;
        else if (local != nullptr)
            matrix = quillon_core::transform::local_matrix(*local);
        else
            return;
        // An animator replaces both the sprite and the animation of the visual, whose scale,
        // rotation and flips still apply.
        const assets::SpriteAsset* sprite = animator ? animate(entity, *animator) : visual_sprite(visual);
        if (sprite == nullptr) return;
        auto draw = assets::validate_sprite_instance(visual, *sprite, sprite_placement(matrix, visual));
        if (!draw) {
            quillon::log::warn(SPRITES_LOG, "{}", draw.error().to_string());
            return;
        }
        out.sprites.push_back(*draw);
    }
};

}  // namespace

void collect_sprites(quillon_ecs::World& world) {
    // Without the resource, collection is on. Switched off, it returns before the clear below, so
    // the scene keeps its previous sprite list and animators do not advance.
    if (const auto* autorender = world.get_resource<SpriteAutoRender>();
        autorender != nullptr && !autorender->enabled) {
        return;
    }
    const std::uint64_t simulation_tick = world.resource<quillon_core::time::SimulationTime>().tick;
    std::optional<std::uint64_t> game_tick;
    if (const auto* game = world.get_resource<quillon_core::game_clock::GameTime>()) game_tick = game->tick;
    world.init_resource<CollectSprites>();
    world.resource_scope<CollectSprites>([&](quillon_ecs::World& w, CollectSprites& state) {
        state.finished.clear();
        with_render_scene(w, [&](quillon_ecs::World& inner, RenderScene& scene) {
            // Last frame's records were drawn; without this the list would grow every frame.
            scene.sprites.sprites.clear();
            Pass pass{scene.assets, scene.sprites, state.finished, simulation_tick, game_tick};
            state.query.for_each(inner, [&](quillon_ecs::Entity e, const assets::SpriteVisual& visual,
                                            std::optional<quillon_ecs::Mut<SpriteAnimator>> animator,
                                            const GlobalTransform2d* global, const Transform2d* local,
                                            const InheritedVisibility* inherited, const Visibility* visibility) {
                pass.entity(e, visual, animator, global, local, inherited, visibility);
            });
        });
        // Triggered once the query and the scene scope have ended, so handlers do not run in the
        // middle of the iteration.
        for (const SpriteAnimationFinished& event : state.finished) w.trigger(event);
    });
}

}  // namespace quillon_render::sprites

namespace quillon_defs::registry {

// Parses the component text, then resolves its clip reference under the field name "clip". A
// failure in either step returns that error instead of a component.
FactoryResult DefFactory<quillon_render::sprites::SpriteAnimator>::build(const ComponentEntry& entry,
                                                                         const RefContext& context) {
    auto animator = read_component_text<quillon_render::sprites::SpriteAnimator>(entry);
    if (!animator) return quillon::unexpected(std::move(animator).error());
    if (auto failed = quillon_render::detail::resolve_at(entry, animator->clip, context, "clip")) {
        return quillon::unexpected(std::move(*failed));
    }
    return BuiltComponent(std::move(animator).value());
}

}  // namespace quillon_defs::registry
