// A quick load in the physics scene: the loaded game stands paused, the player is told so,
// and what is drawn of a body (its sprite, its collider outline) stands where it was saved.
#include "quillon_demo/saves.hpp"

#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/scene_state.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/temp_tree.hpp"

#include <quillon/content.hpp>
#include <quillon/saves.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_tilemap/map.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace quillon_demo;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;

std::optional<quillon_ecs::Entity> from_def(quillon_ecs::World& world, std::string_view key) {
    std::optional<quillon_ecs::Entity> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, const quillon::content::FromDef> query;
    query.for_each(world, [&](quillon_ecs::Entity e, const quillon::content::FromDef& from) {
        if (from.key == key) found = e;
    });
    return found;
}

// The physics scene saved, left running, then quickly loaded; `locale` is set first.
struct LoadedPhysics {
    BuiltDemo demo{few_sprites(scenes::Scene::Physics)};
    quillon_test::TempDir slots;

    explicit LoadedPhysics(std::string_view locale) {
        auto& world = demo.world();
        quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(slots.path()));
        EXPECT_TRUE(world.resource_mut<quillon_localization::Localization>().set_locale(locale));
        for (int i = 0; i < 20; ++i) demo.frame();
        demo.press(quillon_input::mapping::Key::F5);
        for (int i = 0; i < 30; ++i) demo.frame();
        demo.press(quillon_input::mapping::Key::F9);
    }
    const ui::GameUi& game_ui() { return demo.world().resource<ui::GameUi>(); }
    std::string text(std::string_view path) {
        const auto* value = quillon_ui::model::model_get(game_ui().model, path);
        const auto* text = value != nullptr ? value->as<quillon_ui::model::UiValue::Text>() : nullptr;
        return text != nullptr ? text->text : "<none>";
    }
};

TEST(QuickLoad, TheLoadedGameStandsPausedAndAToastSaysSo) {
    struct Case {
        std::string_view locale, title, detail;
    };
    // Without the isolation marks around the slot's name: the UI does not draw them.
    for (const Case& c : {Case{"en", "Loaded \"quick\"", "The game is paused: Space resumes."},
                          Case{"de", "„quick“ geladen", "Das Spiel ist angehalten: Leertaste setzt fort."}}) {
        LoadedPhysics loaded(c.locale);
        EXPECT_TRUE(loaded.demo.world().resource<quillon_core::game_clock::GameClock>().paused);
        // The save's toast (still shown), then the load's.
        ASSERT_EQ(loaded.game_ui().ui.toasts.size(), 2u) << c.locale;
        EXPECT_EQ(loaded.text("toast.load.title"), c.title);
        EXPECT_EQ(loaded.text("toast.load.detail"), c.detail);
    }
}

// F5 says what it did as F9 does: the slot saved and how to load it, or why it was not.
TEST(QuickLoad, AQuickSaveToastsItsSlotOrWhyItFailed) {
    struct Case {
        std::string_view locale, title, detail, failed;
    };
    for (const Case& c :
         {Case{"en", "Saved \"quick\"", "F9 loads it again.", "Could not save \"quick\""},
          Case{"de", "„quick“ gespeichert", "F9 lädt den Stand wieder.", "„quick“ konnte nicht gespeichert werden"}}) {
        BuiltDemo demo(few_sprites(scenes::Scene::Physics));
        quillon_test::TempDir slots;
        auto& world = demo.world();
        quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(slots.path()));
        EXPECT_TRUE(world.resource_mut<quillon_localization::Localization>().set_locale(c.locale));
        demo.frame();
        EXPECT_TRUE(world.resource<ui::GameUi>().ui.toasts.empty());
        demo.press(quillon_input::mapping::Key::F5);
        ASSERT_EQ(world.resource<ui::GameUi>().ui.toasts.size(), 1u) << c.locale;
        const auto text = [&](std::string_view path) {
            const auto* value = quillon_ui::model::model_get(world.resource<ui::GameUi>().model, path);
            const auto* text = value != nullptr ? value->as<quillon_ui::model::UiValue::Text>() : nullptr;
            return text != nullptr ? text->text : std::string("<none>");
        };
        EXPECT_EQ(text("toast.save.title"), c.title);
        EXPECT_EQ(text("toast.save.detail"), c.detail);
        // A second save is a second toast: each press is told.
        demo.press(quillon_input::mapping::Key::F5);
        EXPECT_EQ(world.resource<ui::GameUi>().ui.toasts.size(), 2u) << c.locale;

        // A slots folder that is a file: the save fails, and the toast says so with the error.
        slots.write("blocked", "not a folder");
        quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(slots / "blocked"));
        demo.press(quillon_input::mapping::Key::F5);
        EXPECT_EQ(world.resource<ui::GameUi>().ui.toasts.size(), 3u) << c.locale;
        EXPECT_EQ(text("toast.save.title"), c.failed);
        EXPECT_EQ(text("toast.save.detail"), world.resource<saves::Saves>().status);
        EXPECT_NE(text("toast.save.detail"), "");
    }
}

TEST(QuickLoad, WhilePausedEveryColliderIsDrawnWhereItsBodyIs) {
    LoadedPhysics loaded("en");
    auto& world = loaded.demo.world();
    for (int i = 0; i < 3; ++i) loaded.demo.frame();
    ASSERT_TRUE(world.resource<quillon_core::game_clock::GameClock>().paused);
    const auto& entries = world.resource<quillon_collision::world::CollisionWorld>().entries;
    std::size_t colliders = 0;
    quillon_ecs::QueryState<quillon_ecs::Entity, const quillon_collision::Collider,
                            const quillon_core::transform::GlobalTransform2d>
        bodies;
    bodies.for_each(world, [&](quillon_ecs::Entity e, const quillon_collision::Collider& collider,
                               const quillon_core::transform::GlobalTransform2d& global) {
        ++colliders;
        const auto* entry = entries.find(e);
        ASSERT_NE(entry, nullptr) << fmt::format("{}", e);
        // The bob is a circle: its outline's centre is the sprite's place.
        if (std::holds_alternative<quillon_collision::shape::Circle>(collider.shape)) {
            EXPECT_EQ(entry->shape.points[0].x, global.tx) << fmt::format("{}", e);
            EXPECT_EQ(entry->shape.points[0].y, global.ty) << fmt::format("{}", e);
        }
    });
    EXPECT_GT(colliders, 0u);
    EXPECT_EQ(entries.size(), colliders) << "no outline of a replaced entity is left";
    // The bob swung on after the save: the load brought it back.
    const auto bob = from_def(world, "core:physics_bob");
    ASSERT_TRUE(bob);
    EXPECT_NE(world.get<quillon_core::transform::Transform2d>(*bob)->translation.x, 220.0f);
}

TEST(QuickLoad, ALoadThroughASceneTransitionToastsOnceAndAFailedLoadNotAtAll) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    quillon_test::TempDir slots;
    quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(slots.path()));
    demo.frame();
    demo.press(quillon_input::mapping::Key::F9);
    EXPECT_TRUE(world.resource<ui::GameUi>().ui.toasts.empty()) << "no slot 'quick' yet";

    demo.press(quillon_input::mapping::Key::F5);
    demo.press(quillon_input::mapping::Key::Tab);
    demo.press(quillon_input::mapping::Key::F9);
    for (int frame = 0; frame < 4 && world.contains_resource<saves::PendingSceneLoad>(); ++frame) demo.frame();
    ASSERT_FALSE(world.contains_resource<saves::PendingSceneLoad>());
    // The save's toast and one of the load.
    EXPECT_EQ(world.resource<ui::GameUi>().ui.toasts.size(), 2u);
}

TEST(QuickLoad, TheTilesSceneKeepsItsMapsCellForCell) {
    BuiltDemo demo(few_sprites(scenes::Scene::Tiles));
    auto& world = demo.world();
    quillon_test::TempDir slots;
    quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(slots.path()));
    for (int i = 0; i < 3; ++i) demo.frame();
    // Every cell of both maps (the courtyard's from its Tiled file), by definition.
    const auto cells = [&] {
        std::map<std::string, std::vector<std::vector<std::uint16_t>>> all;
        quillon_ecs::QueryState<const quillon::content::FromDef, const quillon_tilemap::map::TileMap> maps;
        maps.for_each(world, [&](const quillon::content::FromDef& from, const quillon_tilemap::map::TileMap& map) {
            for (const auto& layer : map.layers) all[from.key].push_back(layer.cells);
        });
        return all;
    };
    const auto saved = cells();
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_TRUE(saved.contains("core:tiles_courtyard"));
    demo.press(quillon_input::mapping::Key::F5);
    demo.press(quillon_input::mapping::Key::F9);
    EXPECT_EQ(cells(), saved);
}

}  // namespace
