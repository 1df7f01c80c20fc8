// `play_tween`: a definition's `TweenDef` onto an entity, and every way it can fail.
#include "quillon/tween.hpp"

#include "test_app.hpp"

#include "loaded_defs.hpp"

#include "quillon/plugins/engine_plugins.hpp"

#include <quillon_render/tween.hpp>
#include <quillon_test/log_capture.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::testing::install_defs;
using quillon::tween::play_tween;
using quillon_core::app::App;
using quillon_render::tween::Tween;
using quillon_render::tween::TweenGroup;
using quillon_render::tween::TweenSequence;
using quillon_render::tween::TweenTarget;

using quillon::testing::engine_app;

// One tween body shared by the definitions below, so that they differ only in the form that wraps
// it.
constexpr std::string_view FADE = "(target: alpha(0.0), span: ticks(10))";

// Installs one definition for each form that can be played: a single tween, a group of two and a
// sequence of one, the last written inside Repr. The fourth, still, carries a bare Tween and no
// TweenDef, which makes it a loaded definition that cannot be played. The keys are looked up with
// the demo: prefix.
void install_tween_defs(App& app) {
    install_defs(app,
                 {
                     {"fade", {{"TweenDef", "(tween: Some(" + std::string(FADE) + "))"}}},
                     {"pulse", {{"TweenDef", "(group: Some([" + std::string(FADE) + ", " + std::string(FADE) + "]))"}}},
                     {"steps", {{"TweenDef", "Repr(sequence: Some([" + std::string(FADE) + "]))"}}},
                     {"still", {{"Tween", std::string(FADE)}}},
                 });
}

TEST(PlayTween, InsertsTheComponentOfTheDefinitionsForm) {
    App app = engine_app();
    install_tween_defs(app);
    quillon_ecs::World& world = app.world();
    const quillon_ecs::Entity e = world.spawn();
    // The capture stays open to the end of the test, so the final check covers every successful
    // play above it.
    quillon_test::LogCapture log;
    // The entity comes back as the result, which is what lets calls be nested further down.
    EXPECT_EQ(play_tween(world, e, "demo:fade"), e);
    ASSERT_TRUE(world.has<Tween>(e));
    EXPECT_EQ(world.get<Tween>(e)->target, TweenTarget::alpha(0.0f));
    // A group leaves the tween in place; chained calls act on the same entity.
    play_tween(world, play_tween(world, e, "demo:pulse"), "demo:steps");
    EXPECT_TRUE(world.has<Tween>(e));
    // Both members of the pulse definition arrive, and nothing is marked done before the tween
    // systems have run.
    EXPECT_EQ(world.get<TweenGroup>(e)->members.size(), 2u);
    EXPECT_TRUE(world.get<TweenGroup>(e)->done.empty());
    EXPECT_EQ(world.get<TweenSequence>(e)->index, 0u);
    // Playing again replaces the component with a fresh one.
    world.get_mut<Tween>(e)->total = 10;
    // The total was set to 10 by hand just before, so reading 0 afterwards proves that progress is
    // not carried over.
    play_tween(world, e, "demo:fade");
    EXPECT_EQ(world.get<Tween>(e)->total, 0u);
    EXPECT_TRUE(log.lines.empty());
}

TEST(PlayTween, FailuresWarnOnceAndChangeNothing) {
    App app = engine_app();
    quillon_ecs::World& world = app.world();
    // The default tween is a marker: a failed play that inserted or replaced anything would change
    // it or add a second component.
    const quillon_ecs::Entity e = world.spawn(Tween{});
    {
        // The block closes this capture before definitions are installed. No definitions exist
        // yet, so even a key that is valid later fails here with its own message.
        quillon_test::LogCapture log;
        play_tween(world, e, "demo:fade");
        EXPECT_EQ(log.lines, std::vector<std::string>{
                                 "WARN quillon::tween play_tween('demo:fade'): [mod <runtime>] <play_tween>:1:1: no "
                                 "loaded defs: call load_content/install_content before play_tween"});
    }
    install_tween_defs(app);
    // Three distinct failures once definitions are loaded: an absent key, a definition without the
    // needed component, and text that is not shaped like a key, which is reported as an absent
    // definition too.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"demo:gone",
         "WARN quillon::tween play_tween('demo:gone'): [mod <runtime>] <play_tween>:1:1: no def "
         "'demo:gone' in the loaded set"},
        {"demo:still",
         "WARN quillon::tween play_tween('demo:still'): [mod <runtime>] <play_tween>:1:1: def "
         "'demo:still' has no TweenDef component"},
        {"not a key",
         "WARN quillon::tween play_tween('not a key'): [mod <runtime>] <play_tween>:1:1: no def 'not a "
         "key' in the loaded set"},
    };
    for (const auto& [key, line] : cases) {
        // A new capture for each case keeps earlier warnings out, and comparing the whole vector
        // also proves that exactly one line was written.
        quillon_test::LogCapture log;
        play_tween(world, e, key);
        EXPECT_EQ(log.lines, std::vector<std::string>{std::string(line)});
    }
    EXPECT_EQ(*world.get<Tween>(e), Tween{});
    // A count of 1 rules out a group or sequence having been added beside the marker tween.
    EXPECT_EQ(world.entity_components(e).size(), 1u);
}

}  // namespace
