/*
 * Turns component text into particle effect definitions and particle effect components for the
 * definition registry, and rewinds a running effect. Both factories parse the text first and then
 * check the references it holds, so a failure in either step ends the build with an error.
 * Rewinding only clears state; the simulation rebuilds it on its next visit.
 */
#include "quillon_render/particle_defs.hpp"

#include "quillon_render/asset_defs.hpp"

#include <quillon_defs/values/curve.hpp>

namespace quillon_render::particles {

// With `last_effect` empty, the next simulation pass sees a changed effect and sizes the emitter
// states anew. `playing` and `repeat` keep their values.
void ParticleEffect::restart() {
    last_effect.reset();
    emitter_states.clear();
    particles.clear();
    elapsed = 0.0f;
    finished = false;
    finish_reported = false;
}

void restart_particle_effect(ParticleEffect& effect) { effect.restart(); }

}  // namespace quillon_render::particles

namespace quillon_defs::registry {

using quillon_render::particles::ParticleEffect;
using quillon_render::particles::ParticleEffectDef;

FactoryResult DefFactory<ParticleEffectDef>::build(const ComponentEntry& entry, const RefContext& context) {
    auto def = read_component_text<ParticleEffectDef>(entry);
    if (!def) return quillon::unexpected(std::move(def).error());
    auto resolved = read_def_ref<quillon_render::assets::SpriteDef>(def->sprite, context, "sprite");
    // `resolved` carries the first failure through the chain of sprite, animation and curves: once
    // it holds an error, the later references are skipped and that error is the one reported.
    if (resolved && def->animation) {
        resolved = read_def_ref<quillon_render::assets::AnimationDef>(*def->animation, context, "animation");
    }
    const std::pair<std::optional<DefRef>*, std::string_view> curves[] = {
        {&def->size_curve, "size_curve"}, {&def->alpha_curve, "alpha_curve"}, {&def->color_curve, "color_curve"}};
    for (const auto& [curve, path] : curves) {
        if (resolved && curve->has_value()) {
            resolved = read_def_ref<quillon_defs::values::CurveDef>(**curve, context, path);
        }
    }
    if (!resolved) return quillon::unexpected(report_ref_error(entry, resolved.error()));
    return BuiltComponent(std::move(def).value());
}

FactoryResult DefFactory<ParticleEffect>::build(const ComponentEntry& entry, const RefContext& context) {
    auto effect = read_component_text<ParticleEffect>(entry);
    if (!effect) return quillon::unexpected(std::move(effect).error());
    if (auto resolved = read_def_ref<ParticleEffectDef>(effect->effect, context, "effect"); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return BuiltComponent(std::move(effect).value());
}

}  // namespace quillon_defs::registry
