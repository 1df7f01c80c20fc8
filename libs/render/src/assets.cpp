/*
 * Picks animation frames from tick counts, turns sprite visuals into checked draws, and runs the
 * visual components of a definition database through those checks. The database pass resolves each
 * component by name, hands it to its validator together with the loaded assets, and stops at the
 * first failure. Sprite validation looks up the sprite, lets the animation's first frame replace
 * it, and then shares the per-instance checks with callers that bring their own placement.
 */
#include "quillon_render/assets.hpp"

#include "quillon_render/draw3d.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_defs/database.hpp>

#include <cmath>

namespace quillon_render::assets {

RenderAssets::RenderAssets() : atlas(atlas::TextureAtlas::with_defaults()) {}

RenderAssets::RenderAssets(atlas::TextureAtlas atlas_) : atlas(std::move(atlas_)) {}

// Maps elapsed ticks to a frame and a finished flag. The animation must have at least one frame
// and a non-zero ticks_per_frame, since both are used as divisors.
ClipFrame clip_frame(const AnimationAsset& animation, PlayMode mode, std::uint64_t ticks) {
    const std::uint64_t n = animation.frames.size();
    const std::uint64_t step = ticks / animation.ticks_per_frame;
    switch (mode) {
        case PlayMode::Loop: return {animation.frames[step % n], false};
        // The finished flag rises once the last frame has had its full time. With 3 frames of 5
        // ticks, tick 14 is step 2 and still playing, while tick 15 is step 3, which holds frame 2
        // and reports finished.
        case PlayMode::Once: return {animation.frames[std::min(step, n - 1)], step >= n};
        case PlayMode::PingPong: {
            // A cycle goes up and back without repeating either end. With 4 frames the period is 6
            // and the frames run 0 1 2 3 2 1, so r = 4 gives 6 - 4 = 2.
            const std::uint64_t period = 2 * n - 2;
            // A single frame makes the period 0, which must not reach the modulo below.
            if (period == 0) return {animation.frames[0], false};
            const std::uint64_t r = step % period;
            return {animation.frames[r < n ? r : period - r], false};
        }
    }
    // Reached when mode holds a value outside the cases above; it shows the first frame.
    return {animation.frames[0], false};
}

// Works from the asset's own looping flag instead of a play mode: a looping animation wraps and
// another one holds its last frame. It has the same needs as clip_frame, a frame to show and a
// non-zero ticks_per_frame.
DefId visual_animation_frame(const AnimationAsset& animation, std::uint64_t ticks) {
    const std::uint64_t n = animation.frames.size();
    const std::uint64_t step = ticks / animation.ticks_per_frame;
    return animation.frames[animation.looping ? step % n : std::min(step, n - 1)];
}

// Combines the visual's look (color, layer, origin) with the placement's transform and the
// sprite's texture data. The visual's own scale, rotation and flip are not read here, so a caller
// that wants them must copy them into the placement, as validate_sprite_visual does.
quillon::Expected<batch::SpriteDraw, RenderError> validate_sprite_instance(const SpriteVisual& visual,
                                                                           const SpriteAsset& sprite,
                                                                           const SpritePlacement& placement) {
    float sx = placement.scale_x;
    float sy = placement.scale_y;
    bool flip_x = placement.flip_x;
    bool flip_y = placement.flip_y;
    // A negative scale becomes a mirror, so the draw size stays positive. It toggles the flip
    // instead of setting it: scale -2 with flip_x already true gives scale 2 and flip_x false.
    if (sx < 0.0f) {
        flip_x = !flip_x;
        sx = -sx;
    }
    if (sy < 0.0f) {
        flip_y = !flip_y;
        sy = -sy;
    }
    // The sign is already removed, so only zero and non-finite scales are left to reject. NaN
    // fails the comparison with zero above and is caught here.
    const bool scale_ok = std::isfinite(sx) && std::isfinite(sy) && sx != 0.0f && sy != 0.0f;
    const bool color_ok = std::isfinite(visual.color[0]) && std::isfinite(visual.color[1]) &&
                          std::isfinite(visual.color[2]) && std::isfinite(visual.color[3]);
    const bool place_ok = std::isfinite(placement.rotation) && std::isfinite(placement.x) && std::isfinite(placement.y);
    const bool origin_ok = !visual.origin || (std::isfinite((*visual.origin)[0]) && std::isfinite((*visual.origin)[1]));
    if (!(scale_ok && color_ok && place_ok && origin_ok)) {
        return quillon::unexpected(RenderError::message("invalid SpriteVisual transform/color"));
    }
    batch::SpriteDraw draw;
    draw.texture = sprite.texture;
    draw.color = visual.color;
    draw.position = {placement.x, placement.y};
    draw.size = {sx * sprite.size[0], sy * sprite.size[1]};
    // An origin on the visual overrides the one stored with the sprite.
    draw.origin = visual.origin.value_or(sprite.origin);
    draw.rotation = placement.rotation;
    draw.layer = visual.layer;
    draw.rect = sprite.rect;
    draw.flip = {flip_x, flip_y};
    draw.blend = batch::SpriteBlend::Alpha;
    return draw;
}

// Checks a visual against the loaded assets and returns its draw at position (0, 0). The visual's
// own sprite must exist even when an animation supplies the picture.
quillon::Expected<batch::SpriteDraw, RenderError> validate_sprite_visual(const SpriteVisual& visual,
                                                                         const RenderAssets& assets) {
    // An unresolved reference is mapped to end(), so it fails with the same error as an id that
    // isn't loaded.
    const auto own = visual.sprite.resolved ? assets.sprites.find(*visual.sprite.resolved) : assets.sprites.end();
    if (own == assets.sprites.end()) {
        return quillon::unexpected(RenderError::message("SpriteVisual.sprite must reference a concrete SpriteDef"));
    }
    const SpriteAsset* sprite = &own->second;
    if (visual.animation) {
        if (!visual.animation->resolved) return quillon::unexpected(RenderError::message("unresolved animation"));
        const auto animation = assets.animations.find(*visual.animation->resolved);
        if (animation == assets.animations.end()) {
            return quillon::unexpected(RenderError::message("SpriteVisual.animation must reference an AnimationDef"));
        }
        // Tick 0 selects the first frame. Frames are expected to be loaded sprites already, so a
        // missing one is treated as a broken invariant and panics instead of returning an error.
        const auto frame = assets.sprites.find(visual_animation_frame(animation->second, 0));
        if (frame == assets.sprites.end()) quillon::panic("validated animation frame");
        sprite = &frame->second;
    }
    const SpritePlacement placement{0.0f,           0.0f,          visual.rotation, visual.scale[0], visual.scale[1],
                                    visual.flip[0], visual.flip[1]};
    return validate_sprite_instance(visual, *sprite, placement);
}

namespace {

// Resolves component T of `record` and checks it; a failure is a diagnostic text.
template <typename T, typename Check>
quillon::Expected<void, RenderError> check_component(const quillon_defs::database::DefDatabase& database,
                                                     const quillon_defs::database::DefRecord& record,
                                                     std::string_view name, Check check) {
    // There are three outcomes: a resolve error is returned as text, an absent component passes,
    // and a present one goes to check.
    auto value = quillon_defs::database::resolve_def_component<T>(database, record.def_id, name);
    if (!value) return quillon::unexpected(RenderError::message(value.error().to_string()));
    if (!value->has_value()) return {};
    if (auto failed = check(**value); !failed) {
        // Only the error of the check's result is used, which lets validators that return a draw
        // and validators that return nothing share this helper.
        return quillon::unexpected(
            RenderError::message(record.diagnostic_at(name, "", failed.error().to_string()).to_string()));
    }
    return {};
}

}  // namespace

// Walks the records in database order and returns the first error, testing sprite, shape, mesh and
// model in that order within a record. The assets must be loaded beforehand, because the
// validators look things up in them.
quillon::Expected<void, RenderError> check_visual_components(const quillon_defs::database::DefDatabase& database,
                                                             const RenderAssets& assets) {
    for (const quillon_defs::database::DefRecord& record : database.defs) {
        // Abstract records are skipped before their components are resolved, so incomplete visuals
        // there raise no error.
        if (record.abstract) continue;
        auto sprite = check_component<SpriteVisual>(
            database, record, "SpriteVisual", [&](const SpriteVisual& v) { return validate_sprite_visual(v, assets); });
        if (!sprite) return sprite;
        auto shape = check_component<shapes::ShapeVisual>(
            database, record, "ShapeVisual",
            [&](const shapes::ShapeVisual& v) { return validate_shape_visual(v, assets.shapes); });
        if (!shape) return shape;
        // The 3D visuals are checked at the identity; their draws are not kept.
        auto mesh = check_component<mesh3d::ecs::Mesh3dVisual>(
            database, record, "Mesh3dVisual",
            [&](const mesh3d::ecs::Mesh3dVisual& v) -> quillon::Expected<void, RenderError> {
                auto draw = mesh3d::validate_mesh3d_visual(v, assets, mesh3d::MAT4_IDENTITY);
                if (!draw) return quillon::unexpected(std::move(draw).error());
                return {};
            });
        if (!mesh) return mesh;
        auto model = check_component<mesh3d::ecs::ModelVisual>(
            database, record, "ModelVisual", [&](const mesh3d::ecs::ModelVisual& v) {
                // The validator needs somewhere to put its draws; this list is local and dropped
                // when the check returns.
                std::vector<mesh3d::Draw3d> draws;
                return mesh3d::validate_model_visual(v, assets, mesh3d::MAT4_IDENTITY, draws);
            });
        if (!model) return model;
    }
    return {};
}

}  // namespace quillon_render::assets
