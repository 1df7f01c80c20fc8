#pragma once
// The particle effect phase of the render asset build: every `ParticleEffectDef` checked
// and resolved into a `ParticleEffectAsset` (assets.hpp), which the simulation reads every
// frame without the definition database. It runs after the sprite, animation and curve
// phases, whose tables it reads.
//
// The checks run in a fixed order and the first failure ends the build, located at the
// definition's `ParticleEffectDef` and the field path of the check:
//
//     emitters            at least one, at most 65535
//     emitters[i]         max_particles > 0; rate finite, >= 0; Disk/Ring/Line parameter
//                         finite, >= 0; bursts sorted by time (stable, IEEE total order),
//                         each time finite and >= 0
//     lifetime            finite, 0 < min <= max
//     speed, spin, gravity, scale   finite; speed and spin min <= max
//     direction, spread, drag       finite; spread and drag >= 0
//     color, color_end    finite components
//     duration            finite, > 0
//     sprite, animation   a loaded sprite; an animation whose frames are loaded sprites
//     size_curve, alpha_curve, color_curve   a valid `CurveDef`

#include "quillon_render/assets.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/particle_defs.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/database_records.hpp>
#include <quillon_defs/values/curve.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon_render::assets {

/// The most emitters an effect may have (a particle names its emitter in 16 bits).
inline constexpr std::size_t MAX_EMITTERS = 65535;

/// The failure text of `record`'s `ParticleEffectDef` at `path`: its diagnostic's display.
std::string particle_def_diagnostic(const quillon_defs::database::DefRecord& record, std::string_view path,
                                    std::string_view message);

/// The effect's frames and ticks per frame: the sprite alone and 1, or the animation's
/// frames in order and its `ticks_per_frame`. "unresolved sprite reference", "must
/// reference a loaded SpriteDef" (sprite), "unresolved animation reference", "must
/// reference an AnimationDef", "frame is not a loaded SpriteDef" (animation), as
/// `particle_def_diagnostic` texts.
quillon::Expected<std::pair<std::vector<SpriteAsset>, std::uint32_t>, std::string> resolve_particle_frames(
    const quillon_defs::database::DefRecord& record, const particles::ParticleEffectDef& effect,
    const std::map<DefId, SpriteAsset>& sprites, const std::map<DefId, AnimationAsset>& animations);

/// The validated curve that `reference` names, nothing when absent. "unresolved curve
/// reference", the resolution diagnostic's text, "must reference a CurveDef" or the
/// curve's field error, as a `particle_def_diagnostic` text at `field`.
quillon::Expected<std::optional<quillon_defs::values::CurveDef>, std::string> resolve_particle_curve(
    const quillon_defs::database::DefRecord& record, const quillon_defs::database::DefDatabase& database,
    std::string_view field, const std::optional<quillon_defs::DefRef>& reference);

/// Checks `effect` (the `ParticleEffectDef` of `record`) and resolves it against the
/// sprite and animation tables of `assets`; the failure is the first check's text.
quillon::Expected<ParticleEffectAsset, std::string> build_particle_effect(
    const quillon_defs::database::DefRecord& record, const particles::ParticleEffectDef& effect,
    const quillon_defs::database::DefDatabase& database, const RenderAssets& assets);

/// The loaded sprites of an animation's frames, in frame order; the first frame that is no
/// loaded sprite fails at the effect's "animation" field with "frame is not a loaded
/// SpriteDef" (the `particle_def_diagnostic` text of particle_assets.hpp).
quillon::Expected<std::vector<assets::SpriteAsset>, RenderError> particle_animation_frames(
    std::span<const quillon_defs::DefId> frames, const std::map<quillon_defs::DefId, assets::SpriteAsset>& sprites,
    const quillon_defs::database::DefRecord& effect);

}  // namespace quillon_render::assets
