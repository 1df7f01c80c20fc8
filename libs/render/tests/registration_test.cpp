/*
 * Checks which component kinds `register_render_def_kinds` puts into a component registry, under
 * which names and in what order. The order is observed indirectly: a test registers one type
 * beforehand under another name, the call then fails when it reaches that type, and the names
 * found afterwards show which kinds come before it and which after. Moving a kind within the
 * registration order can therefore break these tests even when the full set stays the same. The
 * last test leaves the registry aside and spawns a render component into a world.
 */
#include "quillon_render/registration.hpp"

#include "quillon_render/asset_defs.hpp"
#include "quillon_render/lighting3d.hpp"
#include "quillon_render/tween.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace quillon_render {
namespace {

TEST(RegisterRenderDefKindsTest, RegistersEveryKindUnderItsShortName) {
    quillon_defs::registry::ComponentRegistry registry;
    ASSERT_TRUE(register_render_def_kinds(registry).has_value());
    // Pairs of short name and full type path; in each row the short name is the last part of the
    // path. The rows are sorted by name, because the vectors are compared element by element.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"ActiveCamera3d", "quillon_render::mesh3d::ecs::ActiveCamera3d"},
        {"AnimationDef", "quillon_render::assets::AnimationDef"},
        {"Billboard3d", "quillon_render::billboard::Billboard3d"},
        {"Camera2d", "quillon_render::batch::Camera2d"},
        {"Camera3d", "quillon_render::mesh3d::Camera3d"},
        {"Camera3dDef", "quillon_render::mesh3d::defs::Camera3dDef"},
        {"CameraBounds", "quillon_render::camera::CameraBounds"},
        {"CameraDef", "quillon_render::camera::CameraDef"},
        {"CameraFollow", "quillon_render::camera::CameraFollow"},
        {"CameraShake", "quillon_render::camera::CameraShake"},
        {"CameraZoom", "quillon_render::camera::CameraZoom"},
        {"Fog3d", "quillon_render::mesh3d::Fog3d"},
        {"FontDef", "quillon_render::text::FontDef"},
        {"Label3d", "quillon_render::label3d::Label3d"},
        {"Light3d", "quillon_render::mesh3d::lights::Light3d"},
        {"Lighting3d", "quillon_render::mesh3d::Lighting3d"},
        {"Material3d", "quillon_render::mesh3d::Material3d"},
        {"Mesh3dDef", "quillon_render::mesh3d::defs::Mesh3dDef"},
        {"Mesh3dVisual", "quillon_render::mesh3d::ecs::Mesh3dVisual"},
        {"ModelDef", "quillon_render::mesh3d::defs::ModelDef"},
        {"ModelVisual", "quillon_render::mesh3d::ecs::ModelVisual"},
        {"ParticleEffect", "quillon_render::particles::ParticleEffect"},
        {"ParticleEffectDef", "quillon_render::particles::ParticleEffectDef"},
        {"ProceduralTextureDef", "quillon_render::proctex::ProceduralTextureDef"},
        {"RenderLayers3d", "quillon_render::mesh3d::ecs::RenderLayers3d"},
        {"ShapeDef", "quillon_render::shapes::ShapeDef"},
        {"ShapeVisual", "quillon_render::shapes::ShapeVisual"},
        {"SpriteAnimator", "quillon_render::sprites::SpriteAnimator"},
        {"SpriteDef", "quillon_render::assets::SpriteDef"},
        {"SpriteVisual", "quillon_render::assets::SpriteVisual"},
        {"Transform3d", "quillon_render::mesh3d::math::Transform3d"},
        {"Tween", "quillon_render::tween::Tween"},
        {"TweenDef", "quillon_render::tween::TweenDef"},
        {"TweenGroup", "quillon_render::tween::TweenGroup"},
        {"TweenSequence", "quillon_render::tween::TweenSequence"},
        {"UiAnchor3d", "quillon_render::label3d::UiAnchor3d"},
        {"UiIconSetDef", "quillon_render::assets::UiIconSetDef"},
    };
    std::vector<std::pair<std::string, std::string>> registered;
    // `entries()` yields the kinds in name order, not in registration order: `SpriteDef` is the
    // first kind registered, yet it stands after `SpriteAnimator` here. A new kind needs its row
    // at the sorted place, or the comparison fails.
    for (const auto& [name, entry] : registry.entries()) registered.emplace_back(name, entry.type_path);
    EXPECT_EQ(registered, expected);
    EXPECT_TRUE(registry.graphs_of("SpriteDef").empty());
}

TEST(RegisterRenderDefKindsTest, TheFirstRefusalStopsTheRegistration) {
    // A kind registered before: the name is refused at once.
    quillon_defs::registry::ComponentRegistry taken;
    ASSERT_TRUE(quillon_defs::registry::register_def_type<assets::SpriteDef>(taken, "SpriteDef"));
    EXPECT_EQ(register_render_def_kinds(taken).error(), "component name 'SpriteDef' is empty or already registered");
    // A size of 1 means nothing was added before the refusal, so `SpriteDef` is the first kind the
    // call registers. Earlier kinds are not rolled back, so a refusal further down would leave
    // more entries.
    EXPECT_EQ(taken.size(), 1u);
    // A kind's type under another name: the kinds before it stay.
    quillon_defs::registry::ComponentRegistry renamed;
    // The name "SpriteVisual" is still free here, so the refusal comes from the check on the type,
    // and its text gives the type path instead of the short name.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<assets::SpriteVisual>(renamed, "Visual"));
    EXPECT_EQ(register_render_def_kinds(renamed).error(),
              "component type 'quillon_render::assets::SpriteVisual' is already registered");
    EXPECT_NE(renamed.find("SpriteDef"), nullptr);
    EXPECT_NE(renamed.find("AnimationDef"), nullptr);
    // The three lookups fix the order around the refused kind: `SpriteDef` and `AnimationDef` come
    // before `SpriteVisual`, `ProceduralTextureDef` after it.
    EXPECT_EQ(renamed.find("ProceduralTextureDef"), nullptr);
    // The particle and tween kinds stand in their places: a refused `Tween` (12) leaves
    // the kinds up to `TweenDef` (11) registered and none from `TweenSequence` (13) on.
    quillon_defs::registry::ComponentRegistry tween_taken;
    ASSERT_TRUE(quillon_defs::registry::register_def_type<tween::Tween>(tween_taken, "Motion"));
    EXPECT_EQ(register_render_def_kinds(tween_taken).error(),
              "component type 'quillon_render::tween::Tween' is already registered");
    for (const char* name : {"UiIconSetDef", "ParticleEffectDef", "ParticleEffect", "SpriteAnimator", "TweenDef"}) {
        EXPECT_NE(tween_taken.find(name), nullptr) << name;
    }
    // Absence proves the call stopped at `Tween`; had it skipped the refused kind and gone on,
    // these names would be found.
    for (const char* name : {"TweenSequence", "TweenGroup", "Camera2d", "FontDef"}) {
        EXPECT_EQ(tween_taken.find(name), nullptr) << name;
    }
}

TEST(RegisterRenderDefKindsTest, TheThreeDimensionalSceneKindsStandInTheirPlaces) {
    // A refused `Fog3d` (27) leaves everything up to `Light3d` (26) registered and nothing
    // from `Transform3d` (28) on.
    quillon_defs::registry::ComponentRegistry registry;
    // "Haze" collides with no name in the list, so the call runs on until it meets the type
    // `Fog3d` itself.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<mesh3d::Fog3d>(registry, "Haze"));
    EXPECT_EQ(register_render_def_kinds(registry).error(),
              "component type 'quillon_render::mesh3d::Fog3d' is already registered");
    for (const char* name : {"Material3d", "Camera3d", "Camera3dDef", "Lighting3d", "Light3d"}) {
        EXPECT_NE(registry.find(name), nullptr) << name;
    }
    for (const char* name :
         {"Transform3d", "RenderLayers3d", "ActiveCamera3d", "Label3d", "UiAnchor3d", "Mesh3dVisual"}) {
        EXPECT_EQ(registry.find(name), nullptr) << name;
    }
}

TEST(RegisterRenderDefKindsTest, RenderComponentsAddNothingElseToAnEntity) {
    quillon_ecs::World world;
    // The component is spawned alone, so a count of 1 shows that the world adds no companion
    // components for `SpriteVisual`.
    const auto e = world.spawn(assets::SpriteVisual{});
    EXPECT_EQ(world.entity_components(e).size(), 1u);
}

}  // namespace
}  // namespace quillon_render
