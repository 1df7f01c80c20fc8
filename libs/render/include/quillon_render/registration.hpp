#pragma once
// The render library's definition kinds, registered in the render plugin's order, each
// under the last segment of its type path:
//
//     1 SpriteDef, 2 AnimationDef, 3 SpriteVisual, 4 ProceduralTextureDef, 5 UiIconSetDef,
//     6 ParticleEffectDef, 7 ParticleEffect, 8 SpriteAnimator, 9 ShapeDef, 10 ShapeVisual,
//     11 TweenDef, 12 Tween, 13 TweenSequence, 14 TweenGroup, 15 Camera2d, 16 CameraDef,
//     17 CameraFollow, 18 CameraBounds, 19 CameraShake, 20 CameraZoom, 21 Mesh3dDef,
//     22 Material3d, 23 Camera3d, 24 Camera3dDef, 25 Lighting3d, 26 Light3d, 27 Fog3d,
//     28 Transform3d, 29 RenderLayers3d, 30 ActiveCamera3d, 31 Billboard3d, 32 Label3d,
//     33 UiAnchor3d, 34 Mesh3dVisual, 35 ModelDef, 36 ModelVisual, 37 FontDef
//
// The numbers are the kinds' places among all 37 render kinds. No render component requires another
// component or has hooks.

#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>

#include <string>

namespace quillon_render {

/// Registers the kinds above in order. The first refusal of the registry ("component name
/// '{}' is empty or already registered", "component type '{}' is already registered") ends
/// the registration; the kinds before it stay registered.
quillon::Expected<void, std::string> register_render_def_kinds(quillon_defs::registry::ComponentRegistry& registry);

}  // namespace quillon_render
