/*
 * Registers the definition and component types of the render library with a component registry, so
 * that each can be found under a text name. The work is a constant table of small functions, one
 * per type, which a single loop runs from top to bottom against the same registry. The first
 * failure ends the loop and goes back to the caller unchanged. Supporting another type means
 * adding a row here, with its header included above.
 */
#include "quillon_render/registration.hpp"

#include "proctex.hpp"
#include "quillon_render/asset_defs.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/billboard.hpp"
#include "quillon_render/camera.hpp"
#include "quillon_render/camera3d_defs.hpp"
#include "quillon_render/label3d.hpp"
#include "quillon_render/layers3d.hpp"
#include "quillon_render/lighting3d.hpp"
#include "quillon_render/lights3d.hpp"
#include "quillon_render/material3d.hpp"
#include "quillon_render/mesh3d_defs.hpp"
#include "quillon_render/mesh3d_visuals.hpp"
#include "quillon_render/particle_defs.hpp"
#include "quillon_render/shape_defs.hpp"
#include "quillon_render/sprites.hpp"
#include "quillon_render/text.hpp"
#include "quillon_render/transform3d.hpp"
#include "quillon_render/tween.hpp"

namespace quillon_render {

// Entries registered before a failure stay in the registry, because nothing here rolls them back;
// a caller that gets an error holds a partly filled registry. The error text comes from the
// failing step as it is, without the step's position or name added.
quillon::Expected<void, std::string> register_render_def_kinds(quillon_defs::registry::ComponentRegistry& registry) {
    using quillon_defs::registry::register_def_type;
    using Step = quillon::Expected<void, std::string> (*)(quillon_defs::registry::ComponentRegistry&);
    // Each generic lambda captures nothing, so it converts to the plain function pointer type
    // Step, with `auto&` deduced as ComponentRegistry&. That lets calls for unrelated types share
    // one constant array. The conversion also needs register_def_type to return exactly the
    // Expected type named in Step. In each row the string equals the C++ type name without its
    // namespaces, so renaming a type does not change its registered name unless the string is
    // edited too.
    static constexpr Step STEPS[] = {
        [](auto& r) { return register_def_type<assets::SpriteDef>(r, "SpriteDef"); },
        [](auto& r) { return register_def_type<assets::AnimationDef>(r, "AnimationDef"); },
        [](auto& r) { return register_def_type<assets::SpriteVisual>(r, "SpriteVisual"); },
        [](auto& r) { return register_def_type<proctex::ProceduralTextureDef>(r, "ProceduralTextureDef"); },
        [](auto& r) { return register_def_type<assets::UiIconSetDef>(r, "UiIconSetDef"); },
        [](auto& r) { return register_def_type<particles::ParticleEffectDef>(r, "ParticleEffectDef"); },
        [](auto& r) { return register_def_type<particles::ParticleEffect>(r, "ParticleEffect"); },
        [](auto& r) { return register_def_type<sprites::SpriteAnimator>(r, "SpriteAnimator"); },
        [](auto& r) { return register_def_type<shapes::ShapeDef>(r, "ShapeDef"); },
        [](auto& r) { return register_def_type<shapes::ShapeVisual>(r, "ShapeVisual"); },
        [](auto& r) { return register_def_type<tween::TweenDef>(r, "TweenDef"); },
        [](auto& r) { return register_def_type<tween::Tween>(r, "Tween"); },
        [](auto& r) { return register_def_type<tween::TweenSequence>(r, "TweenSequence"); },
        [](auto& r) { return register_def_type<tween::TweenGroup>(r, "TweenGroup"); },
        [](auto& r) { return register_def_type<batch::Camera2d>(r, "Camera2d"); },
        [](auto& r) { return register_def_type<camera::CameraDef>(r, "CameraDef"); },
        [](auto& r) { return register_def_type<camera::CameraFollow>(r, "CameraFollow"); },
        [](auto& r) { return register_def_type<camera::CameraBounds>(r, "CameraBounds"); },
        [](auto& r) { return register_def_type<camera::CameraShake>(r, "CameraShake"); },
        [](auto& r) { return register_def_type<camera::CameraZoom>(r, "CameraZoom"); },
        [](auto& r) { return register_def_type<mesh3d::defs::Mesh3dDef>(r, "Mesh3dDef"); },
        [](auto& r) { return register_def_type<mesh3d::Material3d>(r, "Material3d"); },
        [](auto& r) { return register_def_type<mesh3d::Camera3d>(r, "Camera3d"); },
        [](auto& r) { return register_def_type<mesh3d::defs::Camera3dDef>(r, "Camera3dDef"); },
        [](auto& r) { return register_def_type<mesh3d::Lighting3d>(r, "Lighting3d"); },
        [](auto& r) { return register_def_type<mesh3d::lights::Light3d>(r, "Light3d"); },
        [](auto& r) { return register_def_type<mesh3d::Fog3d>(r, "Fog3d"); },
        [](auto& r) { return register_def_type<mesh3d::math::Transform3d>(r, "Transform3d"); },
        [](auto& r) { return register_def_type<mesh3d::ecs::RenderLayers3d>(r, "RenderLayers3d"); },
        [](auto& r) { return register_def_type<mesh3d::ecs::ActiveCamera3d>(r, "ActiveCamera3d"); },
        [](auto& r) { return register_def_type<billboard::Billboard3d>(r, "Billboard3d"); },
        [](auto& r) { return register_def_type<label3d::Label3d>(r, "Label3d"); },
        [](auto& r) { return register_def_type<label3d::UiAnchor3d>(r, "UiAnchor3d"); },
        [](auto& r) { return register_def_type<mesh3d::ecs::Mesh3dVisual>(r, "Mesh3dVisual"); },
        [](auto& r) { return register_def_type<mesh3d::defs::ModelDef>(r, "ModelDef"); },
        [](auto& r) { return register_def_type<mesh3d::ecs::ModelVisual>(r, "ModelVisual"); },
        [](auto& r) { return register_def_type<text::FontDef>(r, "FontDef"); },
    };
    // Runs in table order, so when two rows conflict, it is the later one that meets an already
    // registered entry. Returning `done` itself passes the error on without rebuilding it.
    for (const Step step : STEPS) {
        if (auto done = step(registry); !done) return done;
    }
    // Reached once every step has succeeded; the empty braces build the success value of
    // Expected<void, ...>.
    return {};
}

}  // namespace quillon_render
