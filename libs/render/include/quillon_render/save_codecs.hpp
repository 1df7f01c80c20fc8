#pragma once
// The render components in save files. The render plugin queues `register_render_saves`
// on `SaveCodecs`; it registers twenty component codecs, all version 1 without migrations:
//
//     render:sprite_visual     SpriteVisual      sprite, animation, color, layer, rotation,
//                                                scale, origin, start_tick, flip
//     render:sprite_animator   SpriteAnimator    clip, mode, speed, start
//     render:shape_visual      ShapeVisual       shape, color, layer, rotation, scale
//     render:particle_effect   ParticleEffect    effect, playing, repeat
//     render:tween             Tween             target, from, span, delay, easing, repeat,
//                                                yoyo, clock, total, delay_total, start, latched
//     render:tween_sequence    TweenSequence     steps (tweens), index
//     render:tween_group       TweenGroup        members (tweens), done (flags)
//     render:mesh3d_visual     Mesh3dVisual      mesh, material, tint, visible, cast_shadow,
//                                                receive_shadow
//     render:model_visual      ModelVisual       model, material, ... as Mesh3dVisual
//     render:camera2d          Camera2d          position, zoom, rotation
//     render:camera_zoom       CameraZoom        target, anchor, smoothing, min, max
//     render:camera_shake      CameraShake       decay, max_offset, max_angle, frequency, trauma
//     render:camera_follow     CameraFollow      deadzone, smoothing, offset, lookahead, target
//                                                (an option: none for the placeholder, else
//                                                the entity's save id), last_target
//     render:camera_bounds     CameraBounds      region (variant index, then the rectangle's
//                                                corners or the map's save id)
//     render:camera_def        CameraDef         zoom, follow, bounds, shake (options)
//     render:transform3d       Transform3d       translation, rotation, scale
//     render:camera3d          Camera3d          projection (variant), eye, target, up
//     render:camera3d_def      Camera3dDef       projection, target, up, orbit
//     render:active_camera3d   ActiveCamera3d    no bytes
//     render:lighting3d        Lighting3d        sun direction, colour, intensity, ambient,
//                                                hemisphere
//
// `GlobalTransform3d` is declared recomputed: the 3D propagation makes it again.
// Payloads are the fields in that order in the compact form of
// quillon_save/payload_codec.hpp; a definition reference is its "mod:name" id as a string
// (a malformed id fails the decode).
// Fields kept only while a component runs (an animator's last clip and finish mark, an
// effect's playback state) are not saved and start afresh. Tweens on the `visual` clock,
// and sequences and groups holding one, are never saved: they measure the real time of one
// run. A decode reads and checks the whole payload ("{} trailing bytes"), resolves its
// references against the load context's `quillon_defs::database::DefDatabase` ("no
// definitions available", "unknown def '{}'", "def '{}' requires component '{}'"), and
// only then inserts the component, so a failure leaves the entity as it was.
//
// Reference checks: sprite and animation, clip and shape by id alone; effect a
// `ParticleEffectDef`; mesh a `Mesh3dDef`, model a `ModelDef`, material a `Material3d`;
// a tween's `curve` easing a `CurveDef` (other easings need no definitions).

#include <quillon_save/codecs.hpp>

#include <array>
#include <string_view>

namespace quillon_render::save {

/// The render codecs' keys, in registration order.
inline constexpr std::array<std::string_view, 20> RENDER_SAVE_KEYS = {
    "render:sprite_visual", "render:sprite_animator", "render:shape_visual",    "render:particle_effect",
    "render:tween",         "render:tween_sequence",  "render:tween_group",     "render:mesh3d_visual",
    "render:model_visual",  "render:camera2d",        "render:camera_zoom",     "render:camera_shake",
    "render:camera_follow", "render:camera_bounds",   "render:camera_def",      "render:transform3d",
    "render:camera3d",      "render:camera3d_def",    "render:active_camera3d", "render:lighting3d",
};

/// The message of a decode that needs definitions when the load context has none.
inline constexpr std::string_view NO_DEFINITIONS = "no definitions available";

/// Registers the twenty render codecs in the order of `RENDER_SAVE_KEYS`; a key already in
/// the registry stops the program with "save name '{}' registered twice".
void register_render_saves(quillon_save::codecs::SaveRegistry& registry);

}  // namespace quillon_render::save
