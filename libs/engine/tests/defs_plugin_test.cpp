// The definitions plugin: what it registers, in which order, and how a refused
// registration ends its build.
#include "quillon/plugins/defs_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/data.hpp>
#include <quillon_defs/expression.hpp>
#include <quillon_defs/scene.hpp>
#include <quillon_defs/values/curve.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::plugins::DefComponents;
using quillon::plugins::DefsPlugin;
using quillon_core::app::App;
using quillon_defs::registry::ComponentRegistry;

using quillon::testing::make_app;

// The names come out in the order of the registry's entries, which the expectations below list
// alphabetically. They therefore show which rows were registered, not in which order.
std::vector<std::string> names_of(const ComponentRegistry& registry) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : registry.entries()) names.push_back(name);
    return names;
}

using quillon::testing::build_error;

TEST(DefsPlugin, RegistersTheCoreDefinitionTypes) {
    App app = make_app();
    ASSERT_EQ(build_error<DefsPlugin>(app), "");
    const ComponentRegistry& registry = app.world().resource<DefComponents>().registry;
    EXPECT_EQ(names_of(registry), (std::vector<std::string>{"CurveDef", "FormulaDef", "SceneDef", "Transform2d",
                                                            "Visibility", "WeightedTableDef"}));
    // Each name is paired with its C++ type, so two rows registered under each other's names would
    // fail here although the list of names above would still match.
    const std::pair<const char*, quillon_ecs::TypeId> types[] = {
        {"Transform2d", quillon_ecs::type_id<quillon_core::transform::Transform2d>()},
        {"Visibility", quillon_ecs::type_id<quillon_core::transform::Visibility>()},
        {"CurveDef", quillon_ecs::type_id<quillon_defs::values::CurveDef>()},
        {"FormulaDef", quillon_ecs::type_id<quillon_defs::expression::FormulaDef>()},
        {"WeightedTableDef", quillon_ecs::type_id<quillon_defs::data::WeightedTableDef>()},
        {"SceneDef", quillon_ecs::type_id<quillon_defs::scene::SceneDef>()},
    };
    for (const auto& [name, type] : types) {
        EXPECT_EQ(registry.find(name)->type_id, type) << name;
        // The name is wrapped in a string_view because comparing it directly with the literal
        // would compare two pointers, not two texts.
        EXPECT_EQ(registry.graphs_of(name).size(), std::string_view(name) == "FormulaDef" ? 1u : 0u) << name;
    }
    EXPECT_TRUE(registry.graphs_of("FormulaDef").contains("formulas"));
    EXPECT_EQ(DefsPlugin{}.name(), "quillon::plugins::DefsPlugin");
}

// The name "WeightedTableDef" is still free here; it is the type, already held under "Tables",
// that gets refused. The build returns at that row, so SceneDef is never registered, and what was
// registered before it is not rolled back.
TEST(DefsPlugin, ANameTakenEarlierStopsTheBuildAtItsRow) {
    App app = make_app();
    ComponentRegistry& registry = DefComponents::get_or_create(app).registry;
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_defs::data::WeightedTableDef>(registry, "Tables")
                    .has_value());
    EXPECT_EQ(build_error<DefsPlugin>(app),
              "component type 'quillon_defs::data::WeightedTableDef' is already registered");
    // The rows before it stay, the formulas graph with them.
    EXPECT_EQ(names_of(registry),
              (std::vector<std::string>{"CurveDef", "FormulaDef", "Tables", "Transform2d", "Visibility"}));
    EXPECT_EQ(registry.graphs_of("FormulaDef").size(), 1u);
}

// With the type of SceneDef taken, the build fails at its row. All five other names are present by
// then, which is only possible if that row comes after theirs.
TEST(DefsPlugin, SceneDefComesLast) {
    App app = make_app();
    ComponentRegistry& registry = DefComponents::get_or_create(app).registry;
    ASSERT_TRUE(
        quillon_defs::registry::register_def_type<quillon_defs::scene::SceneDef>(registry, "Scenes").has_value());
    EXPECT_EQ(build_error<DefsPlugin>(app), "component type 'quillon_defs::scene::SceneDef' is already registered");
    EXPECT_EQ(names_of(registry), (std::vector<std::string>{"CurveDef", "FormulaDef", "Scenes", "Transform2d",
                                                            "Visibility", "WeightedTableDef"}));
}

// The refused row ends the build before any graph is attached, so the entry held under "Formula"
// stays without one. The missing WeightedTableDef and SceneDef show that their rows come after the
// one of FormulaDef.
TEST(DefsPlugin, FormulaDefUnderAnotherNameNeverGetsItsGraph) {
    App app = make_app();
    ComponentRegistry& registry = DefComponents::get_or_create(app).registry;
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_defs::expression::FormulaDef>(registry, "Formula")
                    .has_value());
    EXPECT_EQ(build_error<DefsPlugin>(app),
              "component type 'quillon_defs::expression::FormulaDef' is already registered");
    EXPECT_EQ(names_of(registry), (std::vector<std::string>{"CurveDef", "Formula", "Transform2d", "Visibility"}));
    EXPECT_TRUE(registry.graphs_of("Formula").empty());
}

TEST(DefsPlugin, BuildingTwiceRefusesTheFirstName) {
    App app = make_app();
    ASSERT_EQ(build_error<DefsPlugin>(app), "");
    // Calling build directly goes around the application's handling of repeated plugins, so the
    // second run meets the names left by the first. Both the name and the type of Transform2d are
    // taken by now, and the message shows that the name is checked first.
    auto again = DefsPlugin{}.build(app);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error()->display(), "component name 'Transform2d' is empty or already registered");
    EXPECT_EQ(again.error()->debug(), "RegistryError(\"component name 'Transform2d' is empty or already registered\")");
    // Added through the application, the plugin is built once.
    App fresh = make_app();
    ASSERT_TRUE(fresh.add_plugins(DefsPlugin{}, DefsPlugin{}).has_value());
    // A second build would have been refused at Transform2d. Success with six entries, the number
    // the first test lists, shows that the repeated plugin was skipped.
    EXPECT_EQ(fresh.world().resource<DefComponents>().registry.size(), 6u);
}

TEST(DefsPlugin, TheRegisteredFactoriesReadDefinitionTexts) {
    App app = make_app();
    ASSERT_EQ(build_error<DefsPlugin>(app), "");
    const ComponentRegistry& registry = app.world().resource<DefComponents>().registry;
    const quillon_defs::database::ComponentEntry entry{
        "(x: 2, scale: 3)",
        quillon_defs::diagnostic::SourceLocation::synthetic("core", "defs/a.ron"),
        std::nullopt,
        {}};
    auto built = quillon_defs::registry::lookup_registered_component(registry, "Transform2d", entry, {});
    ASSERT_TRUE(built.has_value());
    quillon_ecs::World world;
    const quillon_ecs::Entity entity = world.spawn();
    // The built component is moved from, because inserting it consumes it; it cannot be inserted
    // into a second entity afterwards.
    std::move(*built).insert(world, entity);
    ASSERT_NE(world.get<quillon_core::transform::Transform2d>(entity), nullptr);
    // A single number for scale applies to both axes, so "scale: 3" must also arrive in scale.y.
    EXPECT_EQ(world.get<quillon_core::transform::Transform2d>(entity)->scale.y, 3.0f);
}

}  // namespace
