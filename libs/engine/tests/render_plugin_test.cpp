// The render plugin: its resources, frame drivers and definition kinds.
#include "quillon/plugins/render_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/save_codecs.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/sprites.hpp>
#include <quillon_save/codecs.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon::plugins::DefComponents;
using quillon::plugins::RenderPlugin;
using quillon_core::app::App;
using quillon_render::RenderScene;

using quillon::testing::make_app;

using quillon::testing::build_error;

TEST(RenderPlugin, InsertsFreshRenderResources) {
    App app = make_app();
    // Both resources start with values that differ from the defaults, zoom 5 and auto render off,
    // so the checks for 1 and true prove that the build replaced them.
    RenderScene old;
    old.camera.zoom = 5.0f;
    app.world().insert_resource(std::move(old));
    app.world().insert_resource(quillon_render::sprites::SpriteAutoRender{false});
    ASSERT_EQ(build_error<RenderPlugin>(app), "");
    const quillon_ecs::World& world = app.world();
    EXPECT_EQ(world.resource<RenderScene>().camera.zoom, 1.0f);
    EXPECT_EQ(world.resource<quillon_render::RenderDiagnostics>(), quillon_render::RenderDiagnostics{});
    EXPECT_FALSE(world.resource<quillon_render::FrameCapture>().requested);
    EXPECT_TRUE(world.resource<quillon_render::sprites::SpriteAutoRender>().enabled);
    EXPECT_EQ(RenderPlugin{}.name(), "quillon::plugins::RenderPlugin");
}

TEST(RenderPlugin, RegistersTheRenderDefinitionKinds) {
    App app = make_app();
    ASSERT_EQ(build_error<RenderPlugin>(app), "");
    const auto& registry = app.world().resource<DefComponents>().registry;
    const std::vector<std::string> kinds{
        "SpriteDef",      "AnimationDef",      "SpriteVisual",   "ProceduralTextureDef",
        "UiIconSetDef",   "ParticleEffectDef", "ParticleEffect", "SpriteAnimator",
        "ShapeDef",       "ShapeVisual",       "TweenDef",       "Tween",
        "TweenSequence",  "TweenGroup",        "Camera2d",       "CameraDef",
        "CameraFollow",   "CameraBounds",      "CameraShake",    "CameraZoom",
        "Mesh3dDef",      "Material3d",        "Camera3d",       "Camera3dDef",
        "Lighting3d",     "Light3d",           "Fog3d",          "Transform3d",
        "RenderLayers3d", "ActiveCamera3d",    "Billboard3d",    "Label3d",
        "UiAnchor3d",     "Mesh3dVisual",      "ModelDef",       "ModelVisual",
        "FontDef"};
    // Looking up the names one by one tells which is missing. The size check afterwards catches a
    // kind registered beyond the list, and it relies on make_app leaving the registry empty.
    for (const std::string& name : kinds) {
        EXPECT_NE(registry.find(name), nullptr) << name;
    }
    EXPECT_EQ(registry.size(), kinds.size());
}

TEST(RenderPlugin, QueuesTheRenderSaveCodecsLast) {
    App app = make_app();
    ASSERT_EQ(build_error<RenderPlugin>(app), "");
    const auto& queued = app.world().resource<quillon_save::codecs::SaveCodecs>().pending();
    ASSERT_EQ(queued.size(), 1u);
    // Compares the function's address: the codecs are queued as a function to be called later, not
    // registered during the build.
    EXPECT_EQ(queued[0], &quillon_render::save::register_render_saves);
    // A refused registration queues nothing.
    App refused = make_app();
    // Takes the name "SpriteDef" first, so the plugin's own registration is refused.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_render::assets::SpriteDef>(
        DefComponents::get_or_create(refused).registry, "SpriteDef"));
    EXPECT_NE(build_error<RenderPlugin>(refused), "");
    // The codec queue is not even created, because the build stops at the refused registration
    // before reaching that step.
    EXPECT_FALSE(refused.world().contains_resource<quillon_save::codecs::SaveCodecs>());
}

TEST(RenderPlugin, ANameRegisteredBeforeStopsTheBuild) {
    App app = make_app();
    auto& registry = DefComponents::get_or_create(app).registry;
    // Another type under the plugin's name: the clash is decided by the name, not by the type
    // behind it.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_render::assets::SpriteVisual>(registry, "SpriteDef"));
    EXPECT_EQ(build_error<RenderPlugin>(app), "component name 'SpriteDef' is empty or already registered");
    // Just the entry made above: the failed build left no kinds of its own behind.
    EXPECT_EQ(app.world().resource<DefComponents>().registry.size(), 1u);
    // The resources were inserted before the registrations.
    EXPECT_TRUE(app.world().contains_resource<RenderScene>());
}

TEST(RenderPlugin, TheCameraDriverRunsBeforeTheSpriteCollection) {
    App app = make_app();
    ASSERT_EQ(build_error<RenderPlugin>(app), "");
    quillon_ecs::World& world = app.world();
    // A camera made from a definition, and a sprite that finishes its clip in the first frame.
    quillon_render::camera::CameraDef rig;
    // Differs from the default zoom of 1, so the observer can tell whether the camera driver has
    // already run.
    rig.zoom = 2.0f;
    world.spawn(rig);
    RenderScene& scene = world.resource_mut<RenderScene>();
    scene.assets.sprites[quillon_defs::DefId{0}] =
        quillon_render::assets::SpriteAsset{{}, {0, 0, 1, 1}, {0, 0}, {1, 1}};
    // A clip with a single frame, sprite 0, timed by simulation ticks.
    scene.assets.animations[quillon_defs::DefId{1}] = quillon_render::assets::AnimationAsset{
        {quillon_defs::DefId{0}}, 1, false, quillon_render::assets::AnimationClock::Ticks};
    quillon_render::assets::SpriteVisual visual;
    visual.sprite = quillon_defs::DefRef{quillon_defs::DefId{0}, "demo:dot"};
    quillon_render::sprites::SpriteAnimator animator;
    animator.clip = quillon_defs::DefRef{quillon_defs::DefId{1}, "demo:blink"};
    animator.mode = quillon_render::assets::PlayMode::Once;
    animator.start = 0;
    world.spawn(visual, quillon_core::transform::Transform2d{}, animator);
    // The clip starts at tick 0 and plays once, so at tick 5 it is already over when the first
    // frame is rendered, and the finished event fires then.
    world.resource_mut<quillon_core::time::SimulationTime>().tick = 5;
    // Zero is neither the default zoom nor the rig's. A final 0 would mean that the event never
    // fired, and 1 that the sprites were handled before the camera.
    float zoom_seen = 0.0f;
    // The zoom has to be sampled inside the event. After render_frame both drivers have run, and
    // the value would say nothing about their order.
    world.add_observer<quillon_render::sprites::SpriteAnimationFinished>(
        "zoom", [&](quillon_ecs::World& w, const auto&) { zoom_seen = w.resource<RenderScene>().camera.zoom; });
    app.render_frame();
    EXPECT_EQ(zoom_seen, 2.0f);
    EXPECT_EQ(world.resource<RenderScene>().sprites.sprites.size(), 1u);
}

}  // namespace
