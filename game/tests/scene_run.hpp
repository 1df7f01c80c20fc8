#pragma once
// One headless run of the demo in one scene, frame by frame as the headless loop runs it,
// with the console's save, load, pause and resume; and the comparison of two saves record
// by record.
//
// What only the `Visual` clock moves is left out of the comparison: it follows the frames
// that pass (a pause lasts as many frames as the console takes to send the next line), not
// the simulation. So the records of what a visual-clock tween animates (the transform or
// the sprite of its entity) are not compared, nor the local transforms of the 3D scene's
// body and satellite, which turn with the frames drawn; everything else is, byte for byte.
#include "demo_mods_fixture.hpp"
#include "quillon_demo/mesh3d_scene.hpp"

#include <quillon/saves.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_pathfinding/service.hpp>
#include <quillon_render/tween.hpp>
#include <quillon_save/container.hpp>
#include <quillon_save/ids.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillon_demo::testing {

using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using quillon_demo::scenes::Scene;
using quillon_render::tween::Tween;

// One headless run of the demo over the repository's mods in `scene`: frames of one fixed
// step each, as the headless loop runs them; path searches on a pool of `workers` cpu
// workers; saves in `storage`.
class SceneRun {
public:
    SceneRun(Scene scene, std::size_t workers, std::shared_ptr<quillon_vfs::DiskUserStorage> storage)
        : game_(make_game(scene)) {
        auto built = quillon_demo::testing::build_over(game_);
        if (!built) ADD_FAILURE() << quillon_demo::testing::build_error(built);
        if (built) app_.emplace(std::move(*built));
        world().insert_resource(quillon_pathfinding::service::PathService(
            quillon_tasks::TaskPool(quillon_tasks::TaskPoolDesc{.cpu_workers = workers, .io_workers = 1})));
        quillon::saves::Saves::set_storage(world(), std::move(storage));
    }

    quillon_ecs::World& world() { return app_->world(); }
    std::uint64_t tick() { return world().resource<quillon_core::time::SimulationTime>().tick; }

    void frame() {
        app_->step(quillon_core::Duration::from_nanos(16'666'667));
        app_->render_frame();
    }
    void frames_until(std::uint64_t tick_reached) {
        while (tick() < tick_reached) {
            ASSERT_FALSE(world().resource<GameClock>().paused_after_requests()) << "paused at tick " << tick();
            frame();
        }
    }
    // Runs `frames` while every worker of the path service's pool is busy with other work,
    // as on a loaded machine: searches wait in the queue as long as nobody else runs them.
    void with_workers_busy(const std::function<void()>& frames) {
        quillon_tasks::TaskPool& pool = world().resource_mut<quillon_pathfinding::service::PathService>().pool;
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::vector<std::future<void>> started;
        std::vector<quillon_tasks::TaskHandle<void>> busy;
        for (std::size_t i = 0; i < pool.worker_count(quillon_tasks::TaskClass::Cpu); ++i) {
            auto running = std::make_shared<std::promise<void>>();
            started.push_back(running->get_future());
            busy.push_back(
                pool.spawn(quillon_tasks::TaskSpec{.name = "busy"}, [running, released](quillon_tasks::TaskContext&) {
                    running->set_value();
                    released.wait();
                }));
        }
        for (auto& s : started) s.wait();
        frames();
        release.set_value();
        for (auto& b : busy) quillon_tasks::help_until_finished(pool, b);
    }
    // The console's `pause` and the frame that applies it at its end: that frame's step
    // still runs.
    void pause() {
        ASSERT_TRUE(world().resource_mut<GameClock>().request(ClockRequest::Pause{}));
        frame();
        ASSERT_TRUE(world().resource<GameClock>().paused);
    }
    // `pause`, `frames` frames in all, `resume`; only the first frame runs a step.
    void pause_for(std::size_t frames) {
        pause();
        const std::uint64_t at = tick();
        for (std::size_t i = 1; i < frames; ++i) frame();
        resume();
        ASSERT_EQ(tick(), at);
    }

    // The save of the world into `slot`, as the console's `save` writes it, with the save ids
    // of the entities whose visual-clock tweens animate a transform or a sprite.
    struct Saved {
        quillon::Bytes file;
        std::set<std::uint64_t> visual_transforms;
        std::set<std::uint64_t> visual_sprites;
        /// The 3D scene's spinning body and satellite: their turn follows the frames drawn.
        std::set<std::uint64_t> spun_3d;
    };
    Saved save(const std::string& slot) {
        Saved saved;
        auto done = quillon::saves::save_world_to_slot(world(), slot);
        if (!done) {
            ADD_FAILURE() << done.error().display();
            return saved;
        }
        auto bytes = quillon::saves::saves_mut(world()).storage->read(slot + ".qsav");
        if (bytes) saved.file = std::move(*bytes);
        const auto mark = [&](quillon_ecs::Entity entity, const Tween& tween) {
            if (tween.clock != quillon_core::timers::TimerClock::Visual) return;
            const auto* id = world().get<quillon_save::SaveId>(entity);
            if (id == nullptr) return;
            (tween.target.is_transform() ? saved.visual_transforms : saved.visual_sprites).insert(id->value);
        };
        quillon_ecs::QueryState<quillon_ecs::Entity, const Tween> tweens;
        tweens.for_each(world(), mark);
        quillon_ecs::QueryState<quillon_ecs::Entity, const quillon_render::tween::TweenSequence> sequences;
        sequences.for_each(world(), [&](quillon_ecs::Entity e, const auto& s) {
            for (const Tween& t : s.steps) mark(e, t);
        });
        quillon_ecs::QueryState<quillon_ecs::Entity, const quillon_render::tween::TweenGroup> groups;
        groups.for_each(world(), [&](quillon_ecs::Entity e, const auto& g) {
            for (const Tween& t : g.members) mark(e, t);
        });
        if (const auto* demo = world().get_resource<mesh3d::Demo3d>()) {
            for (const auto& spun : {demo->body, demo->satellite}) {
                const auto* id = spun ? world().get<quillon_save::SaveId>(*spun) : nullptr;
                if (id != nullptr) saved.spun_3d.insert(id->value);
            }
        }
        return saved;
    }
    // The console's `load`.
    void load(const std::string& slot) {
        auto done = quillon::saves::load_world_from_slot(world(), slot);
        if (!done) ADD_FAILURE() << done.error().display();
    }
    // The console's `resume` and the frame that applies it, which runs no step (a step
    // frozen in time: the fixed steps of a frame see the clock as it was when it began).
    void resume() {
        const std::uint64_t at = tick();
        ASSERT_TRUE(world().resource_mut<GameClock>().request(ClockRequest::Resume{}));
        frame();
        ASSERT_EQ(tick(), at);
    }

private:
    static DemoGame make_game(Scene scene) {
        DemoOptions options;
        options.scene = scene;
        options.sprites = 100;
        options.seed = 11;
        options.ticks = 1'000'000;  // the runs end by themselves
        return quillon_demo::testing::demo_game_over(default_mods_dir(), options);
    }

    DemoGame game_;
    std::optional<quillon_core::app::App> app_;
};

// A save's records by (entity save id or "resources", codec name), the visual ones left out.
inline std::map<std::pair<std::string, std::string>, quillon::Bytes> replay_records(const SceneRun::Saved& saved) {
    std::map<std::pair<std::string, std::string>, quillon::Bytes> out;
    auto file = quillon_save::decode_save_header(saved.file);
    if (!file) {
        ADD_FAILURE() << file.error().display();
        return out;
    }
    auto unpacked = quillon_save::unpack_save_body(file->header, file->body);
    if (!unpacked) {
        ADD_FAILURE() << unpacked.error().display();
        return out;
    }
    auto body = quillon_save::decode_save_body(unpacked->bytes());
    if (!body) {
        ADD_FAILURE() << body.error().display();
        return out;
    }
    const auto& names = file->header.names;
    const auto record_bytes = [](const quillon_save::SavedRecord& record) {
        quillon::Bytes bytes = {static_cast<std::uint8_t>(record.version)};
        bytes.insert(bytes.end(), record.data.begin(), record.data.end());
        return bytes;
    };
    for (const quillon_save::EntityRecord& entity : body->entities) {
        for (const quillon_save::SavedRecord& record : entity.components) {
            const std::string& name = names.at(record.name);
            if (name == "core:transform2d" && saved.visual_transforms.contains(entity.id)) continue;
            if (name == "render:sprite_visual" && saved.visual_sprites.contains(entity.id)) continue;
            if (name == "render:transform3d" && saved.spun_3d.contains(entity.id)) continue;
            out[{fmt::format("entity {}", entity.id), name}] = record_bytes(record);
        }
    }
    for (const quillon_save::SavedRecord& record : body->resources) {
        out[{"resources", names.at(record.name)}] = record_bytes(record);
    }
    out[{"body", fmt::format("next save id {}", body->next_id)}] = {};
    return out;
}

// Whether two saves hold the same world, naming the records that differ.
inline ::testing::AssertionResult same_saved_world(const SceneRun::Saved& a, const SceneRun::Saved& b) {
    if (a.file.empty() || b.file.empty()) return ::testing::AssertionFailure() << "no save";
    if (a.visual_transforms != b.visual_transforms || a.visual_sprites != b.visual_sprites || a.spun_3d != b.spun_3d) {
        return ::testing::AssertionFailure() << "different entities with visual-clock tweens";
    }
    const auto left = replay_records(a);
    const auto right = replay_records(b);
    std::vector<std::string> differ;
    for (const auto& [key, bytes] : left) {
        const auto other = right.find(key);
        if (other == right.end()) {
            differ.push_back(fmt::format("{} {}: only in the first", key.first, key.second));
        } else if (other->second != bytes) {
            differ.push_back(fmt::format("{} {}: different bytes", key.first, key.second));
        }
    }
    for (const auto& [key, bytes] : right) {
        if (!left.contains(key)) differ.push_back(fmt::format("{} {}: only in the second", key.first, key.second));
    }
    if (differ.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fmt::format("{}", fmt::join(differ, "\n"));
}

inline std::shared_ptr<quillon_vfs::DiskUserStorage> replay_storage(const quillon_test::TempDir& dir) {
    return std::make_shared<quillon_vfs::DiskUserStorage>(dir.path());
}

/// A scene's display name, as the name of a test over every scene.
inline std::string scene_label(const ::testing::TestParamInfo<Scene>& info) {
    return std::string(scenes::scene_display_name(info.param));
}

}  // namespace quillon_demo::testing
