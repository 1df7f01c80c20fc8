// The UI plugin: its resources, its definition types and the frame driver it adds.
#include "quillon/plugins/ui_plugin.hpp"

#include "test_app.hpp"

#include "quillon/drive/ui.hpp"
#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/render_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/screens.hpp>
#include <quillon_ui/system.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::plugins::DefComponents;
using quillon::plugins::UiPlugin;
using quillon_core::app::App;

using quillon::testing::make_app;

using quillon::testing::build_error;

TEST(UiPlugin, CreatesMissingResourcesKeepsExistingOnesAndRegistersTheFourTypes) {
    App app = make_app();
    quillon_ui::model::UiModel model;
    // One write puts the model at revision 1. That number is the mark by which the model is
    // recognised after the build, since a replacement would not carry this write.
    quillon_ui::model::model_set(model, "kept", quillon_ui::model::UiValue::number(1));
    app.world().insert_resource(std::move(model));
    ASSERT_EQ(build_error<UiPlugin>(app), "");
    EXPECT_EQ(UiPlugin{}.name(), "quillon::plugins::UiPlugin");
    EXPECT_EQ(app.world().resource<quillon_ui::model::UiModel>().revision(), 1u);
    EXPECT_TRUE(app.world().contains_resource<quillon_ui::screens::ScreenStack>());
    EXPECT_TRUE(app.world().contains_resource<quillon::drive::ui::UiEvents>());
    EXPECT_FALSE(app.world().resource<quillon::drive::ui::UiDriver>().disabled);
    // The plugin adds the driver but no UI system. Inserting one is left to other code, as the
    // next test does by hand.
    EXPECT_FALSE(app.world().contains_resource<quillon_ui::system::UiSystem>());
    const auto& registry = app.world().resource<DefComponents>().registry;
    for (std::string_view name : {"UiWindowDef", "UiThemeDef", "UiTemplateDef", "UiScreenDef"}) {
        EXPECT_NE(registry.find(name), nullptr) << name;
    }
    // Building twice on one app is an error, not a repeat without effect: the component names are
    // already in the registry, and the first of them is the one reported.
    EXPECT_EQ(build_error<UiPlugin>(app), "component name 'UiWindowDef' is empty or already registered");
}

TEST(UiPlugin, TheDriverRunsAFrameOnceAUiSystemExists) {
    App app = make_app();
    // The render plugin is added along with the UI plugin because the checks look at the atlas of
    // the render scene.
    ASSERT_TRUE(app.add_plugins(quillon::plugins::RenderPlugin{}, UiPlugin{}));
    app.render_frame();  // no UI system: nothing happens
    // The texture named ui:white serves as the trace of a driver run: absent after a frame without
    // a UI system, present after the first frame with one.
    EXPECT_FALSE(app.world().resource<quillon_render::RenderScene>().assets.atlas.texture_handle("ui:white"));
    app.world().insert_resource(quillon_ui::system::UiSystem{});
    app.render_frame();
    EXPECT_TRUE(app.world().resource<quillon_render::RenderScene>().assets.atlas.texture_handle("ui:white"));
    // A semantics tree shows that the frame was carried through on the UI system itself and did
    // not stop after preparing the atlas.
    EXPECT_TRUE(app.world().resource<quillon_ui::system::UiSystem>().semantics_tree.has_value());
}

}  // namespace
