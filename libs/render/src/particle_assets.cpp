/*
 * Turns an authored particle effect definition into a render asset, or into a diagnostic string
 * naming the offending field. Emitters are checked and flattened first, then the scalar values are
 * checked, then the frames and curves are resolved, and only then are the remaining values copied.
 * Each step stops at its first failure, so one problem is reported at a time, and the asset is
 * returned only when all steps succeed.
 */
#include "particle_assets.hpp"

#include <quillon_defs/database.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace quillon_render::assets {
namespace {

using particles::ParticleEffectDef;
using quillon_defs::database::DefRecord;
using Failure = quillon::Unexpected<std::string>;

constexpr std::string_view COMPONENT = "ParticleEffectDef";
constexpr std::string_view MUST_BE_FINITE = "must be finite";

Failure fail(const DefRecord& record, std::string_view path, std::string_view message) {
    return quillon::unexpected(particle_def_diagnostic(record, path, message));
}

bool finite(const std::array<float, 2>& pair) { return std::isfinite(pair[0]) && std::isfinite(pair[1]); }
bool finite(const std::array<float, 4>& quad) {
    return std::all_of(quad.begin(), quad.end(), [](float c) { return std::isfinite(c); });
}

// The key of IEEE 754 total order: negative NaNs first, then -inf ... -0, +0 ... +inf, NaNs.
std::uint32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Complementing a negative value clears its top bit and reverses the order of magnitudes; a
    // positive one gets its top bit set and so ranks above. For example -1.0 (0xBF800000) becomes
    // 0x407FFFFF and 1.0 (0x3F800000) becomes 0xBF800000.
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The emitter's shape as the simulation reads it, and its parameter when it has one.
std::pair<EmitterShapeKind, std::optional<float>> shape_of(const particles::EmitterShape& shape) {
    if (const auto* disk = std::get_if<particles::EmitterDisk>(&shape)) return {EmitterShapeKind::Disk, disk->radius};
    if (const auto* ring = std::get_if<particles::EmitterRing>(&shape)) return {EmitterShapeKind::Ring, ring->radius};
    if (const auto* line = std::get_if<particles::EmitterLine>(&shape)) return {EmitterShapeKind::Line, line->half};
    return {EmitterShapeKind::Point, std::nullopt};
}

// Validates the emitters and appends to out along the way, so out holds partial data after a
// failure and must be discarded.
quillon::Expected<void, std::string> check_emitters(const DefRecord& record, const ParticleEffectDef& effect,
                                                    ParticleEffectAsset& out) {
    if (effect.emitters.empty()) return fail(record, "emitters", "an effect needs at least one emitter");
    if (effect.emitters.size() > MAX_EMITTERS) {
        return fail(record, "emitters", "an effect supports at most 65535 emitters");
    }
    std::uint32_t total = 0;
    std::vector<particles::ParticleBurst> bursts;
    for (std::size_t i = 0; i < effect.emitters.size(); ++i) {
        const particles::EmitterDef& emitter = effect.emitters[i];
        const std::string path = fmt::format("emitters[{}]", i);
        if (emitter.max_particles == 0) return fail(record, path, "max_particles must be positive");
        // This comes before the sign test because NaN < 0 is false and would slip through it.
        if (!std::isfinite(emitter.rate)) return fail(record, path, MUST_BE_FINITE);
        if (emitter.rate < 0.0f) return fail(record, path, "rate must be >= 0");
        const auto [kind, parameter] = shape_of(emitter.shape);
        if (parameter) {
            if (!std::isfinite(*parameter)) return fail(record, path, MUST_BE_FINITE);
            if (*parameter < 0.0f) return fail(record, path, "shape radius/half must be >= 0");
        }
        bursts = emitter.bursts;
        // The sort runs before the finiteness check below, so its ordering has to hold for NaN
        // too; a plain < would break the strict weak ordering that std::stable_sort requires.
        // Stability keeps bursts with the same time in authored order.
        std::stable_sort(bursts.begin(), bursts.end(),
                         [](const auto& a, const auto& b) { return total_order_key(a.at) < total_order_key(b.at); });
        // All emitters share the two flat burst arrays, and each one keeps a half-open index range
        // into them. With two bursts on the first emitter and three on the second, the ranges are
        // 0 to 2 and 2 to 5; an emitter without bursts gets an empty range.
        const std::uint64_t start = out.burst_times.size();
        for (const particles::ParticleBurst& burst : bursts) {
            if (!std::isfinite(burst.at)) return fail(record, path, MUST_BE_FINITE);
            if (burst.at < 0.0f) return fail(record, path, "burst.at must be >= 0");
            out.burst_times.push_back(burst.at);
            out.burst_counts.push_back(burst.count);
        }
        out.emitters.push_back(EmitterAsset{kind, parameter.value_or(0.0f), start, out.burst_times.size(), emitter.rate,
                                            emitter.max_particles});
        // The sum saturates instead of wrapping, and comparing against the room left keeps the
        // test itself from overflowing. With a total of 4000000000 and 500000000 more, only
        // 294967295 fit, so the total becomes 4294967295.
        total = emitter.max_particles > std::numeric_limits<std::uint32_t>::max() - total
                    ? std::numeric_limits<std::uint32_t>::max()
                    : total + emitter.max_particles;
    }
    out.max_particles = total;
    return {};
}

quillon::Expected<void, std::string> check_values(const DefRecord& record, const ParticleEffectDef& effect) {
    if (!finite(effect.lifetime)) return fail(record, "lifetime", MUST_BE_FINITE);
    // Equal bounds are accepted but a minimum of zero is not, so an accepted lifetime range is
    // strictly positive.
    if (!(0.0f < effect.lifetime[0] && effect.lifetime[0] <= effect.lifetime[1])) {
        return fail(record, "lifetime", "expected 0 < min <= max");
    }
    const std::pair<const std::array<float, 2>*, std::string_view> pairs[] = {
        {&effect.speed, "speed"}, {&effect.spin, "spin"}, {&effect.gravity, "gravity"}, {&effect.scale, "scale"}};
    for (const auto& [pair, name] : pairs) {
        if (!finite(*pair)) return fail(record, name, MUST_BE_FINITE);
    }
    if (!(effect.speed[0] <= effect.speed[1])) return fail(record, "speed", "expected min <= max");
    if (!(effect.spin[0] <= effect.spin[1])) return fail(record, "spin", "expected min <= max");
    if (!std::isfinite(effect.direction)) return fail(record, "direction", MUST_BE_FINITE);
    const std::pair<float, std::string_view> non_negative[] = {{effect.spread, "spread"}, {effect.drag, "drag"}};
    for (const auto& [value, name] : non_negative) {
        if (!std::isfinite(value)) return fail(record, name, MUST_BE_FINITE);
        if (value < 0.0f) return fail(record, name, "must be >= 0");
    }
    if (!finite(effect.color)) return fail(record, "color", "expected finite components");
    if (effect.color_end && !finite(*effect.color_end)) return fail(record, "color_end", "expected finite components");
    if (effect.duration) {
        if (!std::isfinite(*effect.duration)) return fail(record, "duration", MUST_BE_FINITE);
        if (!(*effect.duration > 0.0f)) return fail(record, "duration", "must be > 0");
    }
    return {};
}

}  // namespace

std::string particle_def_diagnostic(const DefRecord& record, std::string_view path, std::string_view message) {
    return record.diagnostic_at(COMPONENT, path, std::string(message)).to_string();
}

// The sprite reference must resolve to a loaded sprite even when an animation is given, although
// the animation's frames then replace it in the result.
quillon::Expected<std::pair<std::vector<SpriteAsset>, std::uint32_t>, std::string> resolve_particle_frames(
    const DefRecord& record, const ParticleEffectDef& effect, const std::map<DefId, SpriteAsset>& sprites,
    const std::map<DefId, AnimationAsset>& animations) {
    if (!effect.sprite.resolved) return fail(record, "sprite", "unresolved sprite reference");
    const auto sprite = sprites.find(*effect.sprite.resolved);
    if (sprite == sprites.end()) return fail(record, "sprite", "must reference a loaded SpriteDef");
    // Without an animation the sprite becomes a one-frame sequence with 1 tick per frame, so both
    // cases share one form.
    if (!effect.animation) return std::pair(std::vector<SpriteAsset>{sprite->second}, std::uint32_t{1});
    if (!effect.animation->resolved) return fail(record, "animation", "unresolved animation reference");
    const auto animation = animations.find(*effect.animation->resolved);
    if (animation == animations.end()) return fail(record, "animation", "must reference an AnimationDef");
    auto frames = particle_animation_frames(animation->second.frames, sprites, record);
    // This error already carries the record and the animation path, so it is passed on without
    // another fail().
    if (!frames) return quillon::unexpected(frames.error().to_string());
    return std::pair(std::move(*frames), animation->second.ticks_per_frame);
}

quillon::Expected<std::optional<quillon_defs::values::CurveDef>, std::string> resolve_particle_curve(
    const DefRecord& record, const quillon_defs::database::DefDatabase& database, std::string_view field,
    const std::optional<quillon_defs::DefRef>& reference) {
    using quillon_defs::values::CurveDef;
    // An omitted curve is a success with an empty optional, unlike a reference that is present but
    // unresolved, which fails.
    if (!reference) return std::optional<CurveDef>();
    if (!reference->resolved) return fail(record, field, "unresolved curve reference");
    auto curve = quillon_defs::database::resolve_def_component<CurveDef>(database, *reference->resolved, "CurveDef");
    // Two outcomes are told apart: the lookup itself can fail, or it can succeed and find no
    // CurveDef on the referenced definition.
    if (!curve) return fail(record, field, curve.error().to_string());
    if (!curve->has_value()) return fail(record, field, "must reference a CurveDef");
    // The points go through CurveDef::create so that its checks apply here, and the curve returned
    // is the one it built.
    auto valid = CurveDef::create((*curve)->points());
    if (!valid) return fail(record, field, valid.error().to_string());
    return std::optional<CurveDef>(std::move(valid).value());
}

quillon::Expected<ParticleEffectAsset, std::string> build_particle_effect(
    const DefRecord& record, const ParticleEffectDef& effect, const quillon_defs::database::DefDatabase& database,
    const RenderAssets& assets) {
    ParticleEffectAsset out;
    if (auto checked = check_emitters(record, effect, out); !checked) return quillon::unexpected(checked.error());
    if (auto checked = check_values(record, effect); !checked) return quillon::unexpected(checked.error());
    auto frames = resolve_particle_frames(record, effect, assets.sprites, assets.animations);
    if (!frames) return quillon::unexpected(std::move(frames).error());
    out.frames = std::move(frames->first);
    out.ticks_per_frame = frames->second;
    const std::pair<std::optional<quillon_defs::values::CurveDef>*, const std::optional<quillon_defs::DefRef>*>
        curves[] = {{&out.size_curve, &effect.size_curve},
                    {&out.alpha_curve, &effect.alpha_curve},
                    {&out.color_curve, &effect.color_curve}};
    // Names match the entries of curves by position and become the field path in diagnostics, so
    // both lists and the loop bound of 3 must change together.
    const std::string_view names[] = {"size_curve", "alpha_curve", "color_curve"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto curve = resolve_particle_curve(record, database, names[i], *curves[i].second);
        if (!curve) return quillon::unexpected(std::move(curve).error());
        *curves[i].first = std::move(curve).value();
    }
    out.duration = effect.duration;
    out.lifetime = effect.lifetime;
    out.speed = effect.speed;
    out.spin = effect.spin;
    out.gravity = effect.gravity;
    out.scale = effect.scale;
    out.color = effect.color;
    out.color_end = effect.color_end;
    out.direction = effect.direction;
    out.spread = effect.spread;
    out.drag = effect.drag;
    out.layer = effect.layer;
    // A blend other than Additive becomes Alpha, so a new ParticleBlend value would draw as Alpha
    // until it is handled here.
    out.blend =
        effect.blend == particles::ParticleBlend::Additive ? batch::SpriteBlend::Additive : batch::SpriteBlend::Alpha;
    return out;
}

// Looks up the frames in order and copies each sprite asset, so repeated frames stay repeated. One
// missing frame fails the whole call, and an empty frame list gives an empty result. The effect
// record serves only to label the diagnostic.
quillon::Expected<std::vector<SpriteAsset>, RenderError> particle_animation_frames(
    std::span<const quillon_defs::DefId> frames, const std::map<quillon_defs::DefId, SpriteAsset>& sprites,
    const quillon_defs::database::DefRecord& effect) {
    std::vector<SpriteAsset> loaded;
    loaded.reserve(frames.size());
    for (const quillon_defs::DefId& frame : frames) {
        const auto found = sprites.find(frame);
        if (found == sprites.end()) {
            return quillon::unexpected(
                RenderError::message(particle_def_diagnostic(effect, "animation", "frame is not a loaded SpriteDef")));
        }
        loaded.push_back(found->second);
    }
    return loaded;
}

}  // namespace quillon_render::assets
