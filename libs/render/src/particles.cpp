/*
 * Simulates and draws the particle effects of a frame. `simulate_particles` gathers time, budget
 * and assets, then sends each queried entity through one `Pass`, which fires bursts and the steady
 * rate, ages and moves the particles, and appends a sprite record per survivor to the scene's draw
 * list. Particles live in world space: the entity's matrix places and turns them at spawn and does
 * not touch them afterwards. The running total is shared by the effects in visiting order, so
 * spawns of earlier entities leave less budget to later ones.
 */
#include "quillon_render/particles.hpp"

#include "quillon_render/scene.hpp"
#include "quillon_render/sprites.hpp"

#include <quillon_base/math.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_render::particles {
namespace {

using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::InheritedVisibility;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::Entity;
using quillon_ecs::World;

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
// A reset reserves at most this many particles at once.
constexpr std::uint32_t RESERVE_LIMIT = 2048;

// Compares with the room left before adding, so the sum cannot wrap: a counter 3 below the maximum
// that is given 5 stops at the maximum.
void add_saturating(std::uint32_t& counter, std::uint32_t amount) {
    counter = amount > U32_MAX - counter ? U32_MAX : counter + amount;
}

// ⌊value⌋ as a u32: 0 for negative values and NaN, the largest value beyond the range.
std::uint32_t floor_u32(float value) {
    // The negated comparison also sends NaN to 0. The upper bound below is 2^32 because the
    // largest u32 has no exact float, and casting a value outside the range would be undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return U32_MAX;
    return static_cast<std::uint32_t>(value);
}

// ⌊value⌋ in 64-bit floats as a u64, saturating (0 for negative values and NaN).
std::uint64_t floor_u64(double value) {
    const double floored = std::floor(value);
    if (!(floored > 0.0)) return 0;
    if (floored >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(floored);
}

// Takes one draw even when both ends are equal, so the number of draws does not depend on the
// range.
float uniform_in(ParticleRng& rng, const std::array<float, 2>& range) {
    return range[0] + rng.uniform() * (range[1] - range[0]);
}

// The pass over all effects of one frame.
class Pass {
public:
    Pass(const assets::RenderAssets& assets, batch::SpriteDrawList& out, ParticleRng& rng, float dt, float step,
         std::uint32_t budget, ParticleStats& counts, std::vector<ParticleEffectFinished>& finished)
        : assets_(assets),
          out_(out),
          rng_(rng),
          dt_(dt),
          step_(step),
          budget_(budget),
          counts_(counts),
          finished_(finished) {}

    std::uint32_t live() const { return running_total_; }

    void entity(Entity e, quillon_ecs::Mut<ParticleEffect>& holder, const GlobalTransform2d* global,
                const Transform2d* local, const InheritedVisibility* inherited, const Visibility* visibility) {
        // Inherited visibility, when present, decides alone; the entity's own setting counts only
        // without it. A hidden effect is left as it stands: it neither ages nor draws, and its
        // particles take no share of the budget.
        if (inherited != nullptr ? !inherited->visible : (visibility != nullptr && *visibility == Visibility::Hidden)) {
            return;
        }
        GlobalTransform2d matrix;
        if (global != nullptr) {
            matrix = *global;
        } else if (local != nullptr) {
            matrix = quillon_core::transform::local_matrix(*local);
        } else {
            return;
        }
        const ParticleEffect& current = holder.get();
        if (!current.effect.resolved) return;
        const auto found = assets_.particle_effects.find(*current.effect.resolved);
        if (found == assets_.particle_effects.end()) return;
        const assets::ParticleEffectAsset& asset = found->second;
        const quillon_defs::DefId id = found->first;

        // Write access is taken only after the lookups have succeeded; an effect without a loaded
        // asset is merely read.
        ParticleEffect& effect = holder.write();
        // Must come before the count and `advance`: the reset drops particles whose emitter index
        // may not fit the new asset, and gives `emitter_states` one entry per emitter, which the
        // indexing in `advance` and `age` relies on.
        if (effect.last_effect != id || effect.emitter_states.size() != asset.emitters.size()) reset(effect, id, asset);
        add_saturating(running_total_,
                       static_cast<std::uint32_t>(std::min<std::size_t>(effect.particles.size(), U32_MAX)));
        // A paused effect skips only the simulation: its particles still count towards the total
        // and are drawn frozen.
        if (effect.playing && !effect.finished) advance(e, effect, asset, matrix, id);
        draw(effect, asset);
    }

private:
    static void reset(ParticleEffect& effect, quillon_defs::DefId id, const assets::ParticleEffectAsset& asset) {
        effect.last_effect = id;
        effect.emitter_states.assign(asset.emitters.size(), EmitterState{});
        effect.particles.clear();
        effect.elapsed = 0.0f;
        effect.finished = false;
        effect.finish_reported = false;
        if (asset.max_particles != 0) effect.particles.reserve(std::min(asset.max_particles, RESERVE_LIMIT));
    }

    // Spawns first, then ages, then tests for the end. A new particle therefore gets this frame's
    // time step at once, and room freed by particles dying in `age` is not available to this
    // effect's spawns until the next frame.
    void advance(Entity e, ParticleEffect& effect, const assets::ParticleEffectAsset& asset,
                 const GlobalTransform2d& matrix, quillon_defs::DefId id) {
        effect.elapsed += dt_;
        // Capping the time lets the expiring frame fire the bursts due up to the end and no later
        // ones. With a duration of 1.0 and 1.05 elapsed, a burst at 1.0 still fires while one at
        // 1.02 does not.
        const float time = asset.duration ? std::min(effect.elapsed, *asset.duration) : effect.elapsed;
        const bool expired = asset.duration && !(effect.elapsed <= *asset.duration);

        // The emission angle is the matrix's rotation, read from its second column: a quarter turn
        // has c = -1 and d = 0, and atan2(1, 0) gives π/2.
        SpawnTarget target{
            effect.particles, quillon::math::atan2(-matrix.c, matrix.d), matrix, rng_, running_total_, budget_,
            counts_};
        for (std::size_t j = 0; j < asset.emitters.size(); ++j) {
            const assets::EmitterAsset& emitter = asset.emitters[j];
            EmitterState& state = effect.emitter_states[j];
            const auto index = static_cast<std::uint16_t>(j);
            const std::uint64_t bursts = emitter.burst_end - emitter.burst_start;
            // `bursts_fired` is a cursor into the emitter's slice of the shared burst tables and
            // needs the times in ascending order. One long frame can fire several: with bursts at
            // 0.1, 0.2 and 0.5, time 0.3 fires the first two.
            while (state.bursts_fired < bursts && time >= asset.burst_times[emitter.burst_start + state.bursts_fired]) {
                const std::uint32_t count = asset.burst_counts[emitter.burst_start + state.bursts_fired];
                ++state.bursts_fired;
                spawn_particles(asset, index, emitter, count, state, target);
            }
            if (!expired && emitter.rate > 0.0f) {
                // The fraction is carried over so that low rates still spawn: rate 30 at a 0.05 s
                // frame gives 1.5, spawning 1 and keeping 0.5, and the next frame reaches 2. The
                // whole part is subtracted even if the limits refuse some particles, so refused
                // ones are not retried.
                state.accumulator += emitter.rate * dt_;
                const std::uint32_t n = floor_u32(state.accumulator);
                state.accumulator -= static_cast<float>(n);
                spawn_particles(asset, index, emitter, n, state, target);
            }
        }

        age(effect, asset);

        // Expiry stops the spawning, but the effect ends or repeats only when its last particle
        // has died. A repeat need not touch the `live` counts, since `age` has already lowered
        // them for each particle removed.
        if (expired && effect.particles.empty()) {
            if (effect.repeat) {
                effect.elapsed = 0.0f;
                for (EmitterState& state : effect.emitter_states) {
                    state.bursts_fired = 0;
                    state.accumulator = 0.0f;
                }
            } else {
                effect.finished = true;
                // Keeps the event to one per run; `reset` and `restart` clear the flag.
                if (!effect.finish_reported) {
                    effect.finish_reported = true;
                    add_saturating(counts_.finished, 1);
                    finished_.push_back(ParticleEffectFinished{e, id});
                }
            }
        }
    }

    // Ages every particle, removing the dead ones by moving the last particle into their
    // place (the moved one is aged in its turn), and moves the survivors.
    void age(ParticleEffect& effect, const assets::ParticleEffectAsset& asset) {
        const float gx = asset.gravity[0] * dt_;
        const float gy = asset.gravity[1] * dt_;
        // Clamped at 0 so that a long frame stops a particle instead of reversing it: drag 4 at
        // 0.5 s would give a factor of -1.
        const float k = std::max(1.0f - dt_ * asset.drag, 0.0f);
        const bool drag = asset.drag > 0.0f;
        std::vector<Particle>& particles = effect.particles;
        std::size_t i = 0;
        while (i < particles.size()) {
            Particle& p = particles[i];
            p.age += dt_;
            if (p.age >= p.lifetime) {
                // The counts are lowered before the overwrite, while `p` still names the dead
                // particle's emitter. `i` stays put so that the particle moved here is handled
                // next; if the dead one was itself the last, the pop ends the loop.
                EmitterState& state = effect.emitter_states[p.emitter];
                state.live -= 1;
                running_total_ -= 1;
                p = particles.back();
                particles.pop_back();
                continue;
            }
            p.velocity[0] += gx;
            p.velocity[1] += gy;
            if (drag) {
                p.velocity[0] *= k;
                p.velocity[1] *= k;
            }
            // Uses the velocity already changed by gravity and drag this frame, so swapping the
            // steps would alter the paths.
            p.position[0] += p.velocity[0] * dt_;
            p.position[1] += p.velocity[1] * dt_;
            p.rotation += p.spin * dt_;
            ++i;
        }
    }

    void draw(const ParticleEffect& effect, const assets::ParticleEffectAsset& asset) {
        const std::size_t frame_count = asset.frames.size();
        // Keeps the division below away from zero when the simulation step is 0.
        const float pace = std::max(step_, 1e-6f);
        for (const Particle& p : effect.particles) {
            const float t = p.age / p.lifetime;
            const float size = sample_factor_curve(asset.size_curve, t);
            const float alpha = sample_factor_curve(asset.alpha_curve, t);
            std::array<float, 4> color = asset.color;
            if (asset.color_end) {
                // The blend follows the particle's age linearly unless a colour curve yields a
                // value; a curve that fails to sample leaves the linear blend in place.
                float mix = std::clamp(t, 0.0f, 1.0f);
                if (asset.color_curve) {
                    if (auto sampled = asset.color_curve->sample(double(t))) {
                        mix = std::clamp(static_cast<float>(*sampled), 0.0f, 1.0f);
                    }
                }
                for (std::size_t c = 0; c < 4; ++c) color[c] = color[c] + ((*asset.color_end)[c] - color[c]) * mix;
            }
            std::size_t frame = 0;
            if (frame_count > 1) {
                // Frames advance by the particle's own age, counted in simulation steps, so each
                // particle starts at the first frame. With a step of 0.25, 2 ticks per frame and 3
                // frames, age 1.25 is tick 5 and frame 2, and age 1.5 is tick 6 and wraps to frame
                // 0.
                const std::uint64_t ticks = floor_u64(static_cast<double>(p.age / pace));
                frame = static_cast<std::size_t>((ticks / asset.ticks_per_frame) % frame_count);
            }
            const assets::SpriteAsset& sprite = asset.frames[frame];
            batch::SpriteDraw record;
            record.texture = sprite.texture;
            record.color = {color[0], color[1], color[2], alpha * color[3]};
            record.position = p.position;
            record.size = {sprite.size[0] * asset.scale[0] * size, sprite.size[1] * asset.scale[1] * size};
            record.origin = sprite.origin;
            record.rotation = p.rotation;
            record.layer = asset.layer;
            record.rect = sprite.rect;
            record.blend = asset.blend;
            out_.sprites.push_back(record);
        }
    }

    const assets::RenderAssets& assets_;
    batch::SpriteDrawList& out_;
    ParticleRng& rng_;
    float dt_;
    // Only paces the sprite animation; movement and ageing use `dt_`.
    float step_;
    std::uint32_t budget_;
    ParticleStats& counts_;
    std::vector<ParticleEffectFinished>& finished_;
    // Live particles of the effects visited so far, raised by spawns and lowered by deaths; the
    // spawn limit is tested against it.
    std::uint32_t running_total_ = 0;
};

}  // namespace

// Spawns as many of `count` as both the emitter's own limit and the frame's budget allow, and
// books the rest as dropped. Asked for 10 with emitter room for 3 and budget room for 1, it spawns
// 1 and drops 9. The rooms are compared before subtracting because the counts are unsigned and may
// already exceed a lowered limit.
void spawn_particles(const assets::ParticleEffectAsset& effect, std::uint16_t index,
                     const assets::EmitterAsset& emitter, std::uint32_t count, EmitterState& state,
                     SpawnTarget& target) {
    const std::uint32_t emitter_room = emitter.max_particles > state.live ? emitter.max_particles - state.live : 0;
    const std::uint32_t budget_room = target.budget > target.running_total ? target.budget - target.running_total : 0;
    const std::uint32_t allowed = std::min({count, emitter_room, budget_room});
    add_saturating(target.counts.dropped, count - allowed);
    const GlobalTransform2d& m = target.world;
    ParticleRng& rng = target.rng;
    for (std::uint32_t n = 0; n < allowed; ++n) {
        float ox = 0.0f;
        float oy = 0.0f;
        switch (emitter.shape) {
            case assets::EmitterShapeKind::Point: break;
            case assets::EmitterShapeKind::Disk: {
                // The square root spreads particles evenly over the area: a draw of 0.25 gives
                // half the radius, and that inner disk holds a quarter of the area.
                const float r = std::sqrt(rng.uniform()) * emitter.shape_param;
                const float theta = rng.uniform() * TWO_PI;
                ox = r * quillon::math::cos(theta);
                oy = r * quillon::math::sin(theta);
                break;
            }
            case assets::EmitterShapeKind::Ring: {
                const float theta = rng.uniform() * TWO_PI;
                ox = emitter.shape_param * quillon::math::cos(theta);
                oy = emitter.shape_param * quillon::math::sin(theta);
                break;
            }
            case assets::EmitterShapeKind::Line: ox = (2.0f * rng.uniform() - 1.0f) * emitter.shape_param; break;
        }
        // `spread` is a half angle: the direction varies by up to that much to either side, on top
        // of the entity's rotation.
        const float angle = target.emission_angle + effect.direction + (2.0f * rng.uniform() - 1.0f) * effect.spread;
        const float speed = uniform_in(rng, effect.speed);
        // The floor keeps the division of age by lifetime in `draw` from meeting a zero.
        const float lifetime = std::max(uniform_in(rng, effect.lifetime), 0.001f);
        const float spin = uniform_in(rng, effect.spin);
        Particle particle;
        particle.position = {m.a * ox + m.c * oy + m.tx, m.b * ox + m.d * oy + m.ty};
        particle.velocity = {quillon::math::cos(angle) * speed, quillon::math::sin(angle) * speed};
        particle.lifetime = lifetime;
        particle.spin = spin;
        particle.emitter = index;
        target.particles.push_back(particle);
        state.live += 1;
        target.running_total += 1;
        add_saturating(target.counts.spawned, 1);
    }
}

// Returns 1, which leaves the multiplied value unchanged, for an absent curve, a failed sample and
// a negative or non-finite result.
float sample_factor_curve(const std::optional<quillon_defs::values::CurveDef>& curve, float t) {
    if (!curve) return 1.0f;
    auto sampled = curve->sample(double(t));
    if (!sampled) return 1.0f;
    const auto factor = static_cast<float>(*sampled);
    return std::isfinite(factor) && factor >= 0.0f ? factor : 1.0f;
}

void simulate_particles(World& world) {
    if (!world.contains_resource<RenderScene>()) return;
    if (const auto* autorender = world.get_resource<sprites::SpriteAutoRender>();
        autorender != nullptr && !autorender->enabled) {
        return;
    }
    const auto* frame = world.get_resource<quillon_core::time::FrameTime>();
    // Without a frame time the step is 0, so particles are still drawn but do not move or age.
    const float dt = frame != nullptr ? frame->delta.as_secs_f32() : 0.0f;
    const float step = world.resource<quillon_core::time::SimulationTime>().step.as_secs_f32();
    const auto* budget = world.get_resource<ParticleBudget>();
    const std::uint32_t limit = budget != nullptr ? budget->limit : DEFAULT_PARTICLE_BUDGET;

    ParticleStats counts;
    std::vector<ParticleEffectFinished> finished;
    world.init_resource<ParticleScan>();
    world.resource_scope<ParticleScan>([&](World& w, ParticleScan& scan) {
        with_render_scene(w, [&](World& inner, RenderScene& scene) {
            if (scene.assets.particle_effects.empty()) return;
            inner.init_resource<ParticleRng>();
            inner.resource_scope<ParticleRng>([&](World& innermost, ParticleRng& rng) {
                Pass pass(scene.assets, scene.sprites, rng, dt, step, limit, counts, finished);
                scan.query.for_each(innermost, [&](Entity e, quillon_ecs::Mut<ParticleEffect> effect,
                                                   const GlobalTransform2d* global, const Transform2d* local,
                                                   const InheritedVisibility* inherited, const Visibility* visibility) {
                    pass.entity(e, effect, global, local, inherited, visibility);
                });
                counts.live = pass.live();
            });
        });
    });
    // Stats are stored and events triggered only after the scopes and the query have finished, so
    // a handler runs outside the iteration and finds this frame's counts.
    if (auto* stats = world.get_resource_mut<ParticleStats>()) *stats = counts;
    for (const ParticleEffectFinished& event : finished) world.trigger(event);
}

}  // namespace quillon_render::particles
