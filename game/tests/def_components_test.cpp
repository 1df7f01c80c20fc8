// Registration of the demo's definition types, and the display name component.
#include "quillon_demo/def_components.hpp"

#include "defs_fixture.hpp"
#include "quillon_demo/content_defs.hpp"

#include <quillon/plugins/def_components.hpp>
#include <quillon/plugins/engine_plugins.hpp>
#include <quillon_core/app.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using quillon_defs::registry::ComponentRegistry;
using quillon_demo::DEMO_COMPONENT_NAMES;
using quillon_demo::register_demo_def_components;
using quillon_demo::testing::build_defs;
using ::testing::HasSubstr;

// The registry the engine plugins fill, as the game build collects it.
ComponentRegistry engine_registry() {
    auto app = quillon_core::app::App::create({});
    EXPECT_TRUE(app);
    EXPECT_TRUE(app->add_plugins(quillon::plugins::engine_plugins()));
    // Null when no plugin inserted the resource. The caller then gets an empty registry, which the
    // first test rejects by its count.
    auto* components = app->world().get_resource_mut<quillon::plugins::DefComponents>();
    // The registry is moved out because the app that owns it ends with this function.
    return components ? std::move(components->registry) : ComponentRegistry{};
}

TEST(DefComponents, AddsTheTwentyOneTypesBesideTheEnginesOwn) {
    ComponentRegistry registry = engine_registry();
    const std::size_t engine_count = registry.size();
    ASSERT_GT(engine_count, 0u);
    ASSERT_TRUE(register_demo_def_components(registry));
    // The exact sum shows that each listed name added one entry and that nothing else was added.
    EXPECT_EQ(registry.size(), engine_count + DEMO_COMPONENT_NAMES.size());
    for (std::string_view name : DEMO_COMPONENT_NAMES) {
        const auto* entry = registry.find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_TRUE(entry->graphs.empty()) << name;
    }
    EXPECT_EQ(registry.find("NeedDef")->type_path, "quillon_demo::content::NeedDef");
    EXPECT_EQ(registry.find("TimeSettingsDef")->type_path, "quillon_demo::TimeSettingsDef");
}

TEST(DefComponents, ASecondRegistrationFailsOnTheFirstNameAndChangesNothing) {
    // An empty registry is enough here, since the clash comes from the demo's own names.
    ComponentRegistry registry;
    ASSERT_TRUE(register_demo_def_components(registry));
    const auto again = register_demo_def_components(registry);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "component name 'DisplayName' is empty or already registered");
    // The very first name is refused, so nothing of the second call gets in.
    EXPECT_EQ(registry.size(), DEMO_COMPONENT_NAMES.size());
}

TEST(DefComponents, ATypeTakenUnderAnotherNameStopsTheRegistrationThere) {
    ComponentRegistry registry;
    // The name "Needs" is free of clashes, but the type behind it is now taken. Registering
    // NeedDef under its usual name therefore passes the name check and fails on the type.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_demo::content::NeedDef>(registry, "Needs"));
    const auto result = register_demo_def_components(registry);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "component type 'quillon_demo::content::NeedDef' is already registered");
    // Registration goes in order and does not roll back: the types before NeedDef stay in the
    // registry, and those after it are never reached. A caller cannot take a failed registry as
    // unchanged.
    EXPECT_NE(registry.find("DisplayName"), nullptr);
    EXPECT_NE(registry.find("Scene3d"), nullptr);
    EXPECT_NE(registry.find("TimeSettingsDef"), nullptr);
    EXPECT_EQ(registry.find("ThoughtDef"), nullptr);
    EXPECT_EQ(registry.find("PrototypeLink"), nullptr);
}

TEST(DisplayName, KeepsAValidKeyAsWritten) {
    // The accepted keys cover underscore, dot and hyphen in the mod part, and a capital letter, a
    // dot and a digit in the name part.
    for (const char* key : {"core:rover", "a_b.c-d:Name.2", "core:no_translation_needed"}) {
        auto built = build_defs({{"n", std::string("\"DisplayName\": DisplayName(key: \"") + key + "\")"}});
        ASSERT_TRUE(built.database) << built.errors;
        auto name = quillon_defs::database::resolve_def_component<quillon_demo::DisplayName>(
            *built.database, *built.database->find("core:n"), "DisplayName");
        // Two checks in one: resolving succeeded, and the definition does have the component.
        ASSERT_TRUE(name && name->has_value());
        EXPECT_EQ((*name)->key, key);
    }
}

TEST(DisplayName, RefusesKeysAndRecordsOutsideItsForm) {
    const std::string key_rule = "(components.DisplayName.key): key: expected a localization key in 'mod:name' form";
    struct Case {
        std::string text;
        std::string error;
    };
    // The first six break the key rule: no colon, an empty mod, an empty name, a space, a second
    // colon and a letter outside ASCII. The last three break the record: a missing field, an
    // unknown field and a wrong struct name. For those only the path is compared, not the wording
    // after it.
    const Case cases[] = {
        {"(key: \"rover\")", key_rule},
        {"(key: \":rover\")", key_rule},
        {"(key: \"core:\")", key_rule},
        {"(key: \"core:a b\")", key_rule},
        {"(key: \"core:a:b\")", key_rule},
        {"(key: \"c\xc3\xb6re:a\")", key_rule},
        {"()", "(components.DisplayName.key): "},
        {"(key: \"core:a\", label: \"x\")", "(components.DisplayName.label): "},
        {"Name(key: \"core:a\")", "(components.DisplayName): "},
    };
    for (const Case& c : cases) {
        auto built = build_defs({{"n", "\"DisplayName\": " + c.text}});
        // A bad key is refused while the database is built, so no later step sees it.
        ASSERT_FALSE(built.database) << c.text;
        EXPECT_THAT(built.errors, HasSubstr(c.error)) << c.text;
    }
}

}  // namespace
