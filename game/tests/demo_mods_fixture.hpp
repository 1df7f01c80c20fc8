#pragma once
// A copy of the repository's mods in a temporary directory, to build the demo over as it
// ships or with a file changed or removed, the demo built over it, and that demo presented
// frame by frame.

#include "quillon_demo/build.hpp"
#include "quillon_demo/entry.hpp"
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/ui_frame.hpp"

#include "quillon_test/temp_tree.hpp"

#include <quillon/content.hpp>
#include <quillon_ecs/query.hpp>

#include <gtest/gtest.h>

#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillon_demo::testing {

/// The repository's mods under `temp` / "mods".
inline std::filesystem::path copy_demo_mods(const quillon_test::TempDir& temp) {
    const std::filesystem::path target = temp / "mods";
    std::filesystem::copy(default_mods_dir(), target, std::filesystem::copy_options::recursive);
    return target;
}

/// The demo game over `mods` with the default options of a headless run.
inline DemoGame demo_game_over(const std::filesystem::path& mods, DemoOptions options = {}) {
    options.headless = true;
    auto root = quillon_vfs::DirSource::create(mods);
    EXPECT_TRUE(root);
    return make_demo_game(options, *root, mods, std::nullopt, "");
}

/// `build_demo_game` over `game` with the demo's simulation settings.
inline quillon::runtime::GameSetup::BuildResult build_over(DemoGame& game) {
    quillon_core::time::SimulationConfig config;
    config.scale_steps_by_clock = true;
    return build_demo_game(config, quillon::plugins::engine_plugins(), game);
}

/// The display text of a failed build's `Game` error (or of the run error itself).
inline std::string build_error(const quillon::runtime::GameSetup::BuildResult& built) {
    if (built) return "built";
    if (const auto* game = std::get_if<quillon::runtime::RunError::Game>(&built.error().value())) {
        return game->error->display();
    }
    return built.error().display();
}

/// How many entities were spawned from definitions.
inline std::size_t count_from_def(quillon_ecs::World& world) {
    quillon_ecs::QueryState<quillon_ecs::With<quillon::content::FromDef>> query;
    return query.count(world);
}

/// Options with the fewest demo sprites (3), starting in `scene` when given.
inline DemoOptions few_sprites(std::optional<scenes::Scene> scene = std::nullopt) {
    DemoOptions options;
    options.sprites = 3;
    options.scene = scene;
    return options;
}

/// The demo built over a fresh copy of the repository's mods, with `options` (headless).
struct BuiltDemo {
    quillon_test::TempDir temp;
    std::filesystem::path mods;
    DemoGame game;
    std::optional<quillon_core::app::App> app;

    explicit BuiltDemo(DemoOptions options = {}, std::function<void(const std::filesystem::path&)> edit = {})
        : mods(copy_demo_mods(temp)), game(edited_game(mods, std::move(options), std::move(edit))) {
        auto built = build_over(game);
        EXPECT_TRUE(built) << build_error(built);
        if (built) app.emplace(std::move(*built));
    }
    quillon_ecs::World& world() { return app->world(); }
    /// One frame of 1/60 s (the first also runs `Startup`).
    void frame() { app->step(quillon_core::Duration::from_nanos(16'666'667)); }
    /// `key` pressed for one frame, then released for one.
    void press(quillon_input::mapping::Key key) {
        world().resource_mut<quillon_input::state::Input>().push_event(quillon_input::state::KeyInput{key, true});
        frame();
        world().resource_mut<quillon_input::state::Input>().push_event(quillon_input::state::KeyInput{key, false});
        frame();
    }
    /// `events` into `Input`, then one fixed step's view of them.
    void fixed_step_with(std::initializer_list<quillon_input::state::InputEvent> events) {
        auto& input = world().resource_mut<quillon_input::state::Input>();
        for (const auto& event : events) input.push_event(event);
        input.update_fixed();
    }

private:
    static DemoGame edited_game(const std::filesystem::path& mods, DemoOptions options,
                                const std::function<void(const std::filesystem::path&)>& edit) {
        if (edit) edit(mods);
        return demo_game_over(mods, std::move(options));
    }
};

/// The demo in one scene with its game UI, presented frame by frame: a frame of the app,
/// then the presentation step over the render scene, as the windowed run's render system.
struct PresentedDemo {
    BuiltDemo demo;
    std::uint64_t presented = 0;

    explicit PresentedDemo(scenes::Scene scene) : demo(few_sprites(scene)) {}
    ui::GameUi& game_ui() { return demo.world().resource_mut<ui::GameUi>(); }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            demo.frame();
            auto& world = demo.world();
            auto scene = world.remove_resource<quillon_render::RenderScene>();
            ASSERT_TRUE(scene.has_value());
            ui::update_game_ui(++presented, world, *scene);
            world.insert_resource(std::move(*scene));
        }
    }
    /// The keys of `window`'s laid-out nodes in the last frame.
    std::set<std::string> element_keys(std::string_view window) {
        std::set<std::string> keys;
        const auto& elements = game_ui().ui.ui_elements;
        if (const auto found = elements.find(window); found != elements.end()) {
            for (const auto& element : found->second) keys.insert(element.key);
        }
        return keys;
    }
};

}  // namespace quillon_demo::testing
